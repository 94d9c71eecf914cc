// Overlay::build: the overlay of the selected mods, gathered from their
// folders, with what each leaves out and why.
//
// [SECTION] Walking a mod's folders
// [SECTION] Replacement files
// [SECTION] Patches
// [SECTION] Code, script and tuning
// [SECTION] The build
#include <algorithm>
#include <set>
#include <system_error>

#include "asset/ascii.h"
#include "asset/bytes.h"
#include "asset/car.h"
#include "asset/host_file.h"
#include "mod/mod_hash.h"
#include "mod/overlay.h"
#include "mod/patch.h"
#include "mod/text.h"

namespace fs = std::filesystem;

namespace q9mod {

namespace {

constexpr std::string_view kPatchSuffix = ".q9patch";

// Whether `path` lies in `root` (both canonical), compared part by part.
bool within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // a root written with a final '/'
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// What "inside the mod" is judged on: the mod folder's canonical path.
struct ModPlace {
    fs::path canonical;
    bool inside(const fs::path& path) const {
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(path, ec);
        return !ec && within(real, canonical);
    }
};

ModPlace place_of(const fs::path& folder) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(folder, ec);
    return {ec ? folder : canonical};
}

// ---------------------------------------------------------------- [SECTION] Walking a mod's folders

// Calls `take(host, relative path with '/', is_link)` for every regular file
// below `folder` (a link to a file counts), skipping ignored names and not
// entering ignored folders or links to folders. Stops at the first error of
// the walk; a folder that cannot be opened is skipped.
template <typename Take>
void walk_files(const fs::path& folder, Take take) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    const size_t prefix = folder.native().size() + (folder.native().back() == '/' ? 0 : 1);
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string& native = entry.path().native();
        const size_t slash = native.rfind('/');
        const std::string_view name = std::string_view(native).substr(slash == std::string::npos ? 0 : slash + 1);
        std::error_code type_ec;
        if (ignored_name(name)) {
            if (entry.is_directory(type_ec)) it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(type_ec)) continue;
        std::string rel = path_utf8(fs::path(native.substr(std::min(prefix, native.size()))));
        std::replace(rel.begin(), rel.end(), '\\', '/');
        take(entry.path(), std::move(rel), entry.is_symlink(type_ec));
    }
}

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           q9asset::ascii_equal_nocase(text.substr(text.size() - suffix.size()), suffix);
}

std::string keep_label(std::string_view folder_text, std::string_view rel) {
    std::string label(folder_text);
    label += '/';
    label += rel;
    return label;
}

// Whether every file the walk of `folder` found is inside the mod: a file
// that is not a link lies where the walk found it, below the walked folder,
// so only links need their own canonical path.
struct WalkPlace {
    const ModPlace& mod;
    bool folder_inside;
    bool inside(const GatheredFile& file) const { return file.link ? mod.inside(file.host) : folder_inside; }
};

// The size of the regular file (links followed); false when it cannot be read.
bool file_size(const fs::path& path, uint64_t& size) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(path, ec);
    if (ec) return false;
    size = uint64_t(n);
    return true;
}

// ---------------------------------------------------------------- [SECTION] Replacement files

void add_replacement_files(ActiveMod& active, const ModFileMap& files, const WalkPlace& place, bool hash_files) {
    for (const auto& [key, found] : files) {
        if (found.size() > 1) {
            active.notes.push_back(key + ": " + std::to_string(found.size()) +
                                   " files whose names differ only in case: all left out");
            continue;
        }
        const GatheredFile& file = found.front();
        if (!place.inside(file)) {
            active.notes.push_back(key + ": a link out of the mod's folder: left out");
            continue;
        }
        // The size first: a file no disc file can match is never read.
        uint64_t size = 0, fnv = 0;
        bool readable = file_size(file.host, size);
        if (readable && size < kPatchTargetCap && hash_files) readable = hash_file(file.host, fnv, size);
        if (!readable) {
            active.notes.push_back(key + ": cannot be read: left out");
            continue;
        }
        if (size >= kPatchTargetCap) {
            active.notes.push_back(key + ": larger than 4 GB (no disc file is): left out");
            continue;
        }
        if (hash_files) {
            const std::string reason = check_mod_car_file(key, file.host);
            if (!reason.empty()) {
                active.notes.push_back(key + ": " + reason + ": left out (the game uses its own " + key + ")");
                continue;
            }
        }
        OverlayFile out;
        out.key = key;
        out.source = file.host;
        out.size = size;
        out.fnv = fnv;
        active.files.push_back(std::move(out));
    }
}

// ---------------------------------------------------------------- [SECTION] Patches

// One patch's outcome: the file to add, or F, the reason the mod is off.
struct PatchOutcome {
    bool ok = false;
    OverlayFile file;
    std::string failure;
    bool keep = true;  // may be taken again while nothing changed
};

PatchOutcome failed(std::string text, bool keep = true) {
    PatchOutcome out;
    out.failure = std::move(text);
    out.keep = keep;
    return out;
}

// Reads, checks and applies one patch (the steps after the checks on names).
PatchOutcome check_patch(const std::string& key, const GatheredFile& patch, bool hash_files, const PatchEnv* env,
                         uint64_t& hashed) {
    const std::string& label = patch.label;
    std::vector<uint8_t> bytes;
    if (!q9asset::read_host_file(patch.host, bytes, kPatchFileCap)) return failed(label + ": cannot be read", false);
    PatchInfo info;
    std::string reason;
    if (!read_patch_info(bytes, info, &reason)) return failed(label + ": " + reason);

    PatchOutcome out;
    out.file.key = key;
    out.file.patch = patch.host;
    out.file.patch_size = bytes.size();
    out.file.patch_fnv = fnv1a64(bytes.data(), bytes.size());
    hashed += bytes.size();
    out.file.size = info.target_size;
    out.file.fnv = info.target_fnv;

    if (!env || !env->read) {
        if (hash_files) return failed(label + ": patches are applied to the disc's files, and no disc was given");
        out.ok = true;  // listed unapplied: found, but the disc's own file is read
        return out;
    }
    std::vector<uint8_t> disc;
    if (!env->read(key, disc)) return failed(label + ": your disc has no " + key + " to apply it to", false);
    const uint64_t disc_fnv = fnv1a64(disc.data(), disc.size());
    hashed += disc.size();
    if (disc.size() != info.source_size || disc_fnv != info.source_fnv)
        return failed(label + " was made from another version of " + key + " than your disc's (it needs " +
                      std::to_string(info.source_size) + " bytes, FNV-1a " + hex64(info.source_fnv) + "; yours is " +
                      std::to_string(disc.size()) + " bytes, " + hex64(disc_fnv) +
                      "): another region or version of the game, or a modified file");
    if (env->cache.empty()) return failed(label + ": no folder to keep the patched file in", false);
    fs::path result;
    if (!patch_through_cache(env->cache, bytes, out.file.patch_fnv, disc, disc_fnv, info, result, &reason, &hashed))
        return failed(label + ": " + reason, false);
    out.file.source = result;
    reason = check_mod_car_file(key, result);
    if (!reason.empty()) return failed(label + ": the result is " + reason);
    out.ok = true;
    return out;
}

// The outcome of the patch from an earlier build when nothing it depends on
// changed, else a fresh check, kept for the next build when it may be.
PatchOutcome patch_outcome(const std::string& key, const GatheredFile& patch, bool hash_files, const PatchEnv* env) {
    PatchChecks* checks = env && env->read && env->disc_file ? env->checks : nullptr;
    uint64_t hashed = 0;
    if (!checks) return check_patch(key, patch, hash_files, env, hashed);

    const int64_t seen = now_ns();
    PatchChecks::Outcome now;
    now.disc = env->disc_file(key);
    now.cache = env->cache;
    const bool known_files = regular_identity(patch.host, now.patch) && !now.disc.empty() &&
                             regular_identity(now.disc, now.disc_identity);
    const auto at = std::make_pair(key, patch.host);
    if (known_files) {
        auto it = checks->outcomes.find(at);
        if (it != checks->outcomes.end()) {
            const PatchChecks::Outcome& was = it->second;
            FileIdentity result;
            const bool same = !was.racy && was.patch == now.patch && was.disc == now.disc &&
                              was.disc_identity == now.disc_identity && was.cache == now.cache &&
                              (!was.failure.empty() ||
                               (regular_identity(was.file.source, result) && result == was.result));
            if (same) {
                PatchOutcome out;
                out.ok = was.failure.empty();
                out.failure = was.failure;
                out.file = was.file;
                return out;
            }
        }
    }
    PatchOutcome out = check_patch(key, patch, hash_files, env, hashed);
    checks->hashed_bytes += hashed;
    if (!known_files || !out.keep) {
        checks->outcomes.erase(at);
        return out;
    }
    now.failure = out.failure;
    now.racy = racy(now.patch, seen) || racy(now.disc_identity, seen);
    if (out.ok) {
        now.file = out.file;
        if (out.file.source.empty() || !regular_identity(out.file.source, now.result)) {
            checks->outcomes.erase(at);
            return out;
        }
        now.racy = now.racy || racy(now.result, seen);
    }
    checks->outcomes[at] = std::move(now);
    return out;
}

// The mod's patches in key order, up to the first that fails; that failure
// (F) turns the whole mod off and is returned.
std::string add_patches(ActiveMod& active, const ModFileMap& patches, const ModFileMap& files,
                        const WalkPlace& place, const std::string& root_text, bool hash_files, const PatchEnv* env) {
    for (const auto& [key, found] : patches) {
        if (found.size() > 1)
            return key + ": " + std::to_string(found.size()) + " patches whose names differ only in case";
        const GatheredFile& patch = found.front();
        if (files.count(key))
            return patch.label + " and a file for " + key + " in " + root_text + "/: a mod has one or the other";
        if (!place.inside(patch)) return patch.label + ": a link out of the mod's folder";
        PatchOutcome out = patch_outcome(key, patch, hash_files, env);
        if (!out.ok) return out.failure;
        active.files.push_back(std::move(out.file));
        ++active.patched;
    }
    return {};
}

// ---------------------------------------------------------------- [SECTION] Code, script and tuning

// The size and hash of a file of the mod: the hash only with hashing (0
// otherwise). False when it cannot be read.
bool measure(const fs::path& file, bool hash_files, uint64_t& size, uint64_t& fnv) {
    fnv = 0;
    if (hash_files) return hash_file(file, fnv, size);
    FileIdentity identity;
    if (!regular_identity(file, identity)) return false;
    size = identity.size;
    return true;
}

void add_code(ActiveMod& active, const Mod& mod, const ModPlace& place, bool hash_files) {
    const CodeSpec& code = mod.manifest.code;
    if (!code.present) return;
    active.code = code;
    for (std::string_view word : {"windows", "linux", "macos"}) {
        const std::string text = code.path_for(word);
        if (text.empty()) continue;
        const fs::path library = inside_path(mod.folder, text);
        std::string reason;
        uint64_t size = 0, fnv = 0;
        if (!place.inside(library))
            reason = ": leads out of the mod's folder";
        else if (!measure(library, hash_files, size, fnv))
            reason = ": no such file";
        const std::string head = "code " + std::string(word) + " " + text;
        const bool this_system = word == host_system();
        if (reason.empty()) {
            active.code_text += head + " " + std::to_string(size) + " " + hex64(fnv) + "\n";
            if (this_system) {
                std::error_code ec;
                active.library = fs::absolute(library, ec);
                if (ec) active.library = library;
            }
        } else {
            active.code_text += head + " missing\n";
            if (this_system) active.notes.push_back("[code] " + std::string(word) + " = " + text + reason);
        }
    }
}

void add_script(ActiveMod& active, const Mod& mod, const ModPlace& place, bool hash_files) {
    const ScriptSpec& script = mod.manifest.script;
    if (!script.present) return;
    active.script = script;
    const size_t slash = script.main.rfind('/');
    const std::string folder_text = slash == std::string::npos ? std::string() : script.main.substr(0, slash);
    bool found_main = false;
    if (!folder_text.empty()) {
        const fs::path folder = inside_path(mod.folder, folder_text);
        std::map<std::string, GatheredFile> files;  // byte order of the path in the mod
        walk_files(folder, [&](const fs::path& host, std::string rel, bool link) {
            std::string path = folder_text + "/" + rel;
            files.emplace(path, GatheredFile{host, path, link});
        });
        const WalkPlace walk{place, place.inside(folder)};
        for (const auto& [path, file] : files) {
            uint64_t size = 0, fnv = 0;
            if (!walk.inside(file)) {
                active.notes.push_back("[script] " + path + ": a link out of the mod's folder: left out");
                continue;
            }
            if (!measure(file.host, hash_files, size, fnv)) {
                active.notes.push_back("[script] " + path + ": cannot be read: left out");
                continue;
            }
            active.script_text += "script " + path + " " + std::to_string(size) + " " + hex64(fnv) + "\n";
            if (path == script.main) found_main = true;
        }
    }
    if (!found_main) {
        active.script_text += "script " + script.main + " missing\n";
        active.notes.push_back("[script] main = " + script.main + ": no such file");
    }
}

void add_tuning(ActiveMod& active, const Mod& mod, bool hash_files) {
    const std::string& preset = mod.manifest.preset;
    if (preset.empty()) return;
    active.tuning = inside_path(mod.folder, preset);
    active.tuning_text = preset;
    uint64_t size = 0, fnv = 0;
    if (hash_files) {
        if (!hash_file(active.tuning, fnv, size)) size = fnv = 0;
    } else if (!file_size(active.tuning, size)) {
        size = 0;
    }
    active.tuning_size = size;
    active.tuning_fnv = fnv;
    const std::string line = "tuning " + preset + " " + std::to_string(size) + " " + hex64(fnv) + "\n";
    active.hash = fnv1a64(line.data(), line.size(), active.hash);
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] The build

bool ignored_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return true;
    return q9asset::ascii_equal_nocase(name, "thumbs.db") || q9asset::ascii_equal_nocase(name, "desktop.ini");
}

void overlay_add_mod_files(ActiveMod& mod, const fs::path& folder, std::string_view folder_text, bool patch_mode,
                           ModFileMap& map) {
    walk_files(folder, [&](const fs::path& host, std::string rel, bool link) {
        std::string label = keep_label(folder_text, rel);
        std::string_view name = rel;
        if (patch_mode) {
            if (rel.size() <= kPatchSuffix.size() || !ends_with_nocase(rel, kPatchSuffix)) {
                mod.notes.push_back(label + ": not a " + std::string(kPatchSuffix) + " file: left out");
                return;
            }
            name.remove_suffix(kPatchSuffix.size());
        }
        std::string key = disc_key(name);
        if (key.empty()) {
            mod.notes.push_back(label + ": not a disc path: left out");
            return;
        }
        if (fixed_key(key)) {
            mod.notes.push_back(key +
                                ": the game program is not replaced by files (code mods: the SDK, DESIGN.md §2): "
                                "left out");
            return;
        }
        map[std::move(key)].push_back({host, std::move(label), link});
    });
}

std::string check_mod_car_file(std::string_view key, const fs::path& host) {
    if (key.substr(0, 5) != "PVEH/" || !(ends_with_nocase(key, ".VGV") || ends_with_nocase(key, ".VTV"))) return {};
    std::string head;
    if (!q9asset::read_host_head(host, head, q9asset::kCarHeaderBytes)) head.clear();
    return q9asset::car_file_error(q9asset::Bytes(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
}

Overlay Overlay::build(const std::vector<const Mod*>& mods, bool hash_files, const PatchEnv* env) {
    Overlay overlay;
    std::vector<const Mod*> sources;  // the Mod of each active entry, for its requirements
    std::set<std::string> taken;
    for (const Mod* mod : mods) {
        if (!mod || !mod->manifest.problems.empty() || !taken.insert(mod->manifest.id).second) continue;
        const Manifest& m = mod->manifest;
        ActiveMod active;
        active.id = m.id;
        active.version = m.version;
        active.name = m.name;
        active.folder = mod->folder;
        active.files_root = inside_path(mod->folder, m.root);
        const ModPlace place = place_of(mod->folder);

        ModFileMap files;
        overlay_add_mod_files(active, active.files_root, m.root, false, files);
        add_replacement_files(active, files, {place, place.inside(active.files_root)}, hash_files);

        ModFileMap patches;
        const fs::path patch_folder = inside_path(mod->folder, m.patches);
        overlay_add_mod_files(active, patch_folder, m.patches, true, patches);
        const std::string failure =
            add_patches(active, patches, files, {place, place.inside(patch_folder)}, m.root, hash_files, env);
        if (!failure.empty()) {
            overlay.notes.push_back(m.id + ": " + failure + ": the mod is off for this run");
            overlay.off.push_back(m.id);
            continue;
        }
        std::sort(active.files.begin(), active.files.end(),
                  [](const OverlayFile& a, const OverlayFile& b) { return a.key < b.key; });

        if (!m.pack.empty()) {
            const fs::path pack = inside_path(mod->folder, m.pack);
            std::error_code ec;
            if (fs::is_directory(pack, ec)) active.texture_pack = pack;
        }
        add_code(active, *mod, place, hash_files);
        add_script(active, *mod, place, hash_files);
        active.hash = mod_hash(active.files, active.code_text, active.script_text);
        add_tuning(active, *mod, hash_files);
        overlay.active.push_back(std::move(active));
        sources.push_back(mod);
    }

    // A mod that needs a mod turned off goes too, and so on down the chain.
    auto is_off = [&](const std::string& id) {
        return std::find(overlay.off.begin(), overlay.off.end(), id) != overlay.off.end();
    };
    for (bool again = !overlay.off.empty(); again;) {
        again = false;
        for (size_t i = 0; i < overlay.active.size() && !again; ++i) {
            for (const Requirement& req : sources[i]->manifest.requirements) {
                if (!is_off(req.id)) continue;
                const std::string id = overlay.active[i].id;
                overlay.notes.push_back(id + ": it requires " + req.id + ", which is off for this run: left out");
                overlay.off.push_back(id);
                overlay.active.erase(overlay.active.begin() + ptrdiff_t(i));
                sources.erase(sources.begin() + ptrdiff_t(i));
                again = true;
                break;
            }
        }
    }

    overlay.index.max_load_factor(1.0f);
    for (size_t m = 0; m < overlay.active.size(); ++m)
        for (size_t f = 0; f < overlay.active[m].files.size(); ++f)
            overlay.index.try_emplace(overlay.active[m].files[f].key, m, f);
    if (!overlay.active.empty()) {
        const std::string text = set_hash_text(overlay.active);
        overlay.set_hash = fnv1a64(text.data(), text.size());
    }
    return overlay;
}

}  // namespace q9mod
