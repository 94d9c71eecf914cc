// Overlay::build: the overlay of the selected mods, gathered from their
// folders, with what each leaves out and why.
//
// [SECTION] Walking a mod's folders
// [SECTION] Replacement files
// [SECTION] Patches
// [SECTION] Code, script and tuning
// [SECTION] The build
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "asset/ascii.h"
#include "asset/bytes.h"
#include "asset/car.h"
#include "asset/folder_list.h"
#include "asset/host_file.h"
#include "asset/lanes.h"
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

// A mod's tree is walked no deeper than this; deeper folders are skipped.
constexpr int kMaxDepth = 64;

// One entry the walk hands on: a regular file, or a link to one. Its path
// lies in the walk's own buffer, valid during the call that receives it.
struct WalkedFile {
    std::string_view host;  // the walked folder's path text, '/', the relative path
    size_t rel_at = 0;      // where the relative path begins in it
    bool link = false;
    bool sized = false;
    uint64_t size = 0;
    // The path relative to the walked folder (its separators as on disk).
    std::string_view rel() const { return host.substr(rel_at); }
};

// What a stat told of one entry of a listing's piece.
struct EntryStat {
    bool ok = false;
    mode_t mode = 0;
    uint64_t size = 0;
};

// The rooms of a walk, one of each for every depth up to kMaxDepth: the
// listing's piece and what the stats of its entries told.
struct WalkRooms {
    std::vector<q9asset::FolderListRoom> listings = std::vector<q9asset::FolderListRoom>(kMaxDepth + 1);
    std::vector<std::vector<EntryStat>> stats = std::vector<std::vector<EntryStat>>(kMaxDepth + 1);
};

// The walk of one open folder (closed here): every entry through its
// folder's descriptor, so that no path is looked up from the root again and
// the sizes come with the walk (one fstatat per file, as `find -printf %s`
// pays). Each piece of the listing has its files' stats made one after
// another before its entries are taken in order, so that the system's work
// and the walk's own each run with their memory at hand rather than taking
// turns a file at a time. A folder is entered where the listing meets it.
template <typename Take>
bool walk_folder(int fd, std::string& host, size_t rel_at, int depth, WalkRooms& rooms, Take& take) {
    const size_t host_size = host.size();
    bool go_on = true;
    std::vector<EntryStat>& stats = rooms.stats[size_t(depth)];
    // The entries that are stat'ed: files, links and those of no told type.
    const auto wants_stat = [](unsigned type) { return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN; };
    const int failed = q9asset::list_folder_pieces(fd, rooms.listings[size_t(depth)], [&](const char* piece,
                                                                                          size_t bytes) {
        stats.clear();
        q9asset::each_listed(piece, bytes, [&](const char* c_name, unsigned type) {
            if (!wants_stat(type) || ignored_name(c_name)) return true;
            // A link to a file counts by its target; a link to a folder is not followed.
            struct stat st;
            EntryStat& e = stats.emplace_back();
            e.ok = ::fstatat(fd, c_name, &st, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
            if (e.ok) {
                e.mode = st.st_mode;
                e.size = uint64_t(st.st_size);
            }
            return true;
        });
        size_t next_stat = 0;
        return q9asset::each_listed(piece, bytes, [&](const char* c_name, unsigned type) {
            const std::string_view name = c_name;
            if (ignored_name(name)) return true;
            EntryStat seen;
            if (wants_stat(type)) seen = stats[next_stat++];
            bool followed = type == DT_LNK;  // `seen` is of the link's target
            if (type == DT_UNKNOWN) {
                if (!seen.ok) return true;
                type = S_ISDIR(seen.mode)   ? DT_DIR
                       : S_ISREG(seen.mode) ? DT_REG
                       : S_ISLNK(seen.mode) ? DT_LNK
                                            : DT_UNKNOWN;
                if (type == DT_LNK) {
                    struct stat st;
                    seen.ok = ::fstatat(fd, c_name, &st, 0) == 0;
                    seen.mode = seen.ok ? st.st_mode : 0;
                    seen.size = seen.ok ? uint64_t(st.st_size) : 0;
                    followed = true;
                }
            }
            if (type == DT_DIR) {
                if (depth >= kMaxDepth) return true;
                const int sub = ::openat(fd, c_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) return true;  // cannot be opened: skipped
                host.append(name).push_back('/');
                go_on = walk_folder(sub, host, rel_at, depth + 1, rooms, take);
                host.resize(host_size);
                return go_on;
            }
            WalkedFile file;
            if (type == DT_REG) {
                file.sized = seen.ok && S_ISREG(seen.mode);
            } else if (type == DT_LNK && followed) {
                if (!seen.ok || !S_ISREG(seen.mode)) return true;
                file.link = true;
                file.sized = true;
            } else {
                return true;
            }
            file.size = file.sized ? seen.size : 0;
            host.append(name);
            file.host = host;
            file.rel_at = rel_at;
            take(static_cast<const WalkedFile&>(file));
            host.resize(host_size);
            return true;
        });
    });
    ::close(fd);
    return go_on && failed == 0;  // a listing error ends the whole walk
}

// Calls `take(const WalkedFile&)` for every regular file below `folder` (a link to
// a file counts), skipping ignored names and not entering ignored folders or
// links to folders. Nothing when the folder is no folder.
template <typename Take>
void walk_files(const fs::path& folder, Take take) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    std::string host = folder.native();
    if (host.empty() || host.back() != '/') host.push_back('/');
    WalkRooms rooms;  // never moved while a listing uses one
    walk_folder(fd, host, host.size(), 0, rooms, take);
}

// Sorts a mod's files by key in byte order. The keys share long beginnings
// ("DATA/D07/F1"), so each is first given its first 16 bytes as two
// big-endian numbers (zeros past its end: a key holds no zero byte), which
// settle nearly every comparison without reading the text. Those numbers
// are sorted a byte at a time from the last (a byte that is the same in
// every key costs no pass): comparisons of keys a walk lists in no order
// are a branch the processor guesses wrong half the time. Keys alike in
// their first 16 bytes, rare, are then sorted among themselves by their
// texts.
void sort_by_key(ModFileMap& map) {
    struct Order {
        uint64_t high, low;
        uint32_t file;
    };
    const std::string_view text = map.text;
    auto big_endian = [](const char* bytes) {
        uint64_t v = 0;
        std::memcpy(&v, bytes, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    };
    const size_t n = map.files.size();
    std::vector<Order> order(n);
    for (size_t i = 0; i < n; ++i) {
        const GatheredFile& f = map.files[i];
        if (f.key_size >= 16) {  // most keys: read in place
            order[i] = {big_endian(text.data() + f.at), big_endian(text.data() + f.at + 8), uint32_t(i)};
            continue;
        }
        char head[16] = {};
        std::memcpy(head, text.data() + f.at, f.key_size);
        order[i] = {big_endian(head), big_endian(head + 8), uint32_t(i)};
    }
    const auto rest_before = [&map](uint32_t a, uint32_t b) { return map.key(map.files[a]) < map.key(map.files[b]); };
    const auto prefix_before = [](const Order& a, const Order& b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    };
    constexpr size_t kRadixFrom = 64;  // fewer are sorted as they are
    if (n < kRadixFrom) {
        std::sort(order.begin(), order.end(), [&](const Order& a, const Order& b) {
            if (a.high != b.high || a.low != b.low) return prefix_before(a, b);
            return rest_before(a.file, b.file);
        });
    } else {
        // Byte d of the prefix: 0-7 the low number's from its least
        // significant, 8-15 the high number's. Only bytes that differ
        // between keys are sorted on.
        uint64_t high_or = 0, high_and = ~uint64_t(0), low_or = 0, low_and = ~uint64_t(0);
        for (const Order& o : order) {
            high_or |= o.high;
            high_and &= o.high;
            low_or |= o.low;
            low_and &= o.low;
        }
        const uint64_t high_varies = high_or ^ high_and, low_varies = low_or ^ low_and;
        std::vector<Order> other(n);
        for (unsigned d = 0; d < 16; ++d) {
            const unsigned shift = 8 * (d % 8);
            if ((((d < 8 ? low_varies : high_varies) >> shift) & 0xff) == 0) continue;
            const auto digit = [d, shift](const Order& o) { return size_t(((d < 8 ? o.low : o.high) >> shift) & 0xff); };
            std::array<uint32_t, 256> starts{};
            for (const Order& o : order) ++starts[digit(o)];
            uint32_t at = 0;
            for (uint32_t& slot : starts) at += std::exchange(slot, at);
            for (const Order& o : order) other[starts[digit(o)]++] = o;
            order.swap(other);
        }
        for (size_t i = 0; i < n;) {  // runs alike in all 16 bytes, by their texts
            size_t j = i + 1;
            while (j < n && order[j].high == order[i].high && order[j].low == order[i].low) ++j;
            if (j - i > 1)
                std::sort(order.begin() + ptrdiff_t(i), order.begin() + ptrdiff_t(j),
                          [&](const Order& a, const Order& b) { return rest_before(a.file, b.file); });
            i = j;
        }
    }
    // Files on one key are told as they are copied: keys that differ in
    // their first 16 bytes need no look at their texts.
    std::vector<GatheredFile> sorted;
    sorted.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        sorted.push_back(map.files[order[i].file]);
        sorted.back().same_key = i > 0 && order[i].high == order[i - 1].high && order[i].low == order[i - 1].low &&
                                 map.key(sorted.back()) == map.key(sorted[i - 1]);
    }
    map.files = std::move(sorted);
}

bool ends_with_nocase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           q9asset::ascii_equal_nocase(text.substr(text.size() - suffix.size()), suffix);
}

// "<folder text>/<relative path>", with '/' between the relative path's parts.
std::string keep_label(std::string_view folder_text, std::string_view rel) {
    std::string label(folder_text);
    label += '/';
    const size_t at = label.size();
    label += rel;
    std::replace(label.begin() + ptrdiff_t(at), label.end(), '\\', '/');
    return label;
}

// Whether every file the walk of `folder` found is inside the mod: a file
// that is not a link lies where the walk found it, below the walked folder,
// so only links need their own canonical path.
struct WalkPlace {
    const ModPlace& mod;
    bool folder_inside;
    bool inside(bool link, std::string_view host) const { return link ? mod.inside(host) : folder_inside; }
};

// The size of the regular file (links followed); false when it cannot be read.
bool file_size(const fs::path& path, uint64_t& size) {
    std::error_code ec;
    const uintmax_t n = fs::file_size(path, ec);
    if (ec) return false;
    size = uint64_t(n);
    return true;
}

// Calls `group(key, first, count)` for each run of files on one key, in a
// map as sort_by_key left it.
template <typename Group>
void for_each_key(const ModFileMap& map, Group group) {
    const std::vector<GatheredFile>& files = map.files;
    for (size_t i = 0; i < files.size();) {
        size_t j = i + 1;
        while (j < files.size() && files[j].same_key) ++j;
        group(map.key(files[i]), files[i], j - i);
        i = j;
    }
}

// Whether a sorted run of records has the key.
template <typename It, typename Key>
bool has_key(It first, It last, std::string_view key, Key key_of) {
    auto it = std::lower_bound(first, last, key, [&](const auto& r, std::string_view k) { return key_of(r) < k; });
    return it != last && key_of(*it) == key;
}

// ---------------------------------------------------------------- [SECTION] Replacement files

// Adds the usable files to the mod in key order; the keys of those left out
// go to `left_out` (in key order), so that a patch for such a key is still
// told apart.
void add_replacement_files(ActiveMod& active, FileTexts& texts, const ModFileMap& files, const WalkPlace& place,
                           bool hash_files, std::vector<std::string>& left_out) {
    active.files.reserve(files.files.size());
    texts.reserve(files.text.size());  // every file's key and path: those taken need no more
    for_each_key(files, [&](std::string_view key, const GatheredFile& file, size_t count) {
        const auto leave_out = [&](const std::string& note) {
            active.notes.push_back(note);
            left_out.emplace_back(key);
        };
        const std::string_view host = files.host(file);
        if (count > 1) {
            leave_out(std::string(key) + ": " + std::to_string(count) +
                      " files whose names differ only in case: all left out");
            return;
        }
        if (!place.inside(file.link, host)) {
            leave_out(std::string(key) + ": a link out of the mod's folder: left out");
            return;
        }
        // The size first (from the walk): a file no disc file can match is never read.
        uint64_t size = file.size, fnv = 0;
        bool readable = file.sized;
        if (readable && size < kPatchTargetCap && hash_files) readable = hash_file(fs::path(host), fnv, size);
        if (!readable) {
            leave_out(std::string(key) + ": cannot be read: left out");
            return;
        }
        if (size >= kPatchTargetCap) {
            leave_out(std::string(key) + ": larger than 4 GB (no disc file is): left out");
            return;
        }
        if (hash_files) {
            const std::string reason = check_mod_car_file(key, fs::path(host));
            if (!reason.empty()) {
                leave_out(std::string(key) + ": " + reason + ": left out (the game uses its own " + std::string(key) +
                          ")");
                return;
            }
        }
        // Copied into the mod's texts in key order, for those who read the
        // files one after another. A path that ends in its key (names in the
        // disc's own spelling, as most are) holds the key too; otherwise the
        // key and the path lie side by side in the walk's text, one copy.
        if (host.ends_with(key)) {
            const std::string_view kept = texts.keep(host);
            active.files.push_back({kept.substr(kept.size() - key.size()), kept, size, fnv, {}, 0, 0});
        } else {
            const std::string_view kept = texts.keep(std::string_view(key.data(), key.size() + host.size()));
            active.files.push_back({kept.substr(0, key.size()), kept.substr(key.size()), size, fnv, {}, 0, 0});
        }
    });
}

// ---------------------------------------------------------------- [SECTION] Patches

// One patch's outcome: the file to add, or F, the reason the mod is off.
struct PatchOutcome {
    bool ok = false;
    PatchChecks::File file;
    std::string failure;
    bool keep = true;  // may be taken again while nothing changed
};

// A patch file as its checks name it.
struct PatchFile {
    std::string host;   // the .q9patch file's path
    std::string label;  // "<folder text>/<relative path>"
};

PatchOutcome failed(std::string text, bool keep = true) {
    PatchOutcome out;
    out.failure = std::move(text);
    out.keep = keep;
    return out;
}

// Reads, checks and applies one patch (the steps after the checks on names).
PatchOutcome check_patch(const std::string& key, const PatchFile& patch, bool hash_files, const PatchEnv* env,
                         uint64_t& hashed) {
    const std::string& label = patch.label;
    std::vector<uint8_t> bytes;
    if (!q9asset::read_host_file(patch.host, bytes, kPatchFileCap)) return failed(label + ": cannot be read", false);
    PatchInfo info;
    std::string reason;
    if (!read_patch_info(bytes, info, &reason)) return failed(label + ": " + reason);

    PatchOutcome out;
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
    out.file.source = result.native();
    reason = check_mod_car_file(key, result);
    if (!reason.empty()) return failed(label + ": the result is " + reason);
    out.ok = true;
    return out;
}

// The outcome of the patch from an earlier build when nothing it depends on
// changed, else a fresh check, kept for the next build when it may be.
PatchOutcome patch_outcome(const std::string& key, const PatchFile& patch, bool hash_files, const PatchEnv* env) {
    PatchChecks* checks = env && env->read && env->disc_file ? env->checks : nullptr;
    uint64_t hashed = 0;
    if (!checks) return check_patch(key, patch, hash_files, env, hashed);

    const int64_t seen = now_ns();
    PatchChecks::Outcome now;
    now.disc = env->disc_file(key);
    now.cache = env->cache;
    const bool known_files =
        regular_identity(patch.host, now.patch) && !now.disc.empty() && regular_identity(now.disc, now.disc_identity);
    const auto at = std::make_pair(key, fs::path(patch.host));
    if (known_files) {
        auto it = checks->outcomes.find(at);
        if (it != checks->outcomes.end()) {
            const PatchChecks::Outcome& was = it->second;
            FileIdentity result;
            const bool same =
                !was.racy && was.patch == now.patch && was.disc == now.disc && was.disc_identity == now.disc_identity &&
                was.cache == now.cache &&
                (!was.failure.empty() || (regular_identity(was.file.source, result) && result == was.result));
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
// (F) turns the whole mod off and is returned. The files' texts are kept in
// `texts`.
std::string add_patches(ActiveMod& active, FileTexts& texts, const ModFileMap& patches,
                        const std::vector<std::string>& left_out, const WalkPlace& place, const std::string& root_text,
                        bool hash_files, const PatchEnv* env) {
    // The replacement files' keys: those taken (the files so far) and those left out.
    const size_t taken = active.files.size();
    auto has_file = [&](std::string_view key) {
        return has_key(active.files.begin(), active.files.begin() + ptrdiff_t(taken), key,
                       [](const OverlayFile& f) -> std::string_view { return f.key; }) ||
               has_key(left_out.begin(), left_out.end(), key,
                       [](const std::string& k) -> std::string_view { return k; });
    };
    std::string failure;
    for_each_key(patches, [&](std::string_view key_view, const GatheredFile& found, size_t count) {
        if (!failure.empty()) return;
        const std::string key(key_view);
        const PatchFile patch{std::string(patches.host(found)), std::string(patches.label(found))};
        if (count > 1)
            failure = key + ": " + std::to_string(count) + " patches whose names differ only in case";
        else if (has_file(key))
            failure = patch.label + " and a file for " + key + " in " + root_text + "/: a mod has one or the other";
        else if (!place.inside(found.link, patch.host))
            failure = patch.label + ": a link out of the mod's folder";
        if (!failure.empty()) return;
        PatchOutcome out = patch_outcome(key, patch, hash_files, env);
        if (!out.ok) {
            failure = out.failure;
            return;
        }
        const PatchChecks::File& f = out.file;
        active.files.push_back({texts.keep(key_view), texts.keep(f.source), f.size, f.fnv,
                                texts.keep(patches.host(found)), f.patch_size, f.patch_fnv});
        ++active.patched;
    });
    return failure;
}

// ---------------------------------------------------------------- [SECTION] Code, script and tuning

// The size and hash of a file of the mod: the hash only with hashing (0
// otherwise). False when it cannot be read.
// One file of a script's folder.
struct ScriptFile {
    std::string host;
    bool link = false;
    bool sized = false;
    uint64_t size = 0;
};

bool measure(const ScriptFile& file, bool hash_files, uint64_t& size, uint64_t& fnv) {
    fnv = 0;
    if (hash_files) return hash_file(file.host, fnv, size);
    size = file.size;
    return file.sized;
}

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
        std::map<std::string, ScriptFile> files;  // by the path in the mod, in byte order
        walk_files(folder, [&](const WalkedFile& found) {
            ScriptFile file;
            file.host = found.host;
            file.link = found.link;
            file.sized = found.sized;
            file.size = found.size;
            files.emplace(keep_label(folder_text, found.rel()), std::move(file));
        });
        const WalkPlace walk{place, place.inside(folder)};
        for (const auto& [path, file] : files) {
            uint64_t size = 0, fnv = 0;
            if (!walk.inside(file.link, file.host)) {
                active.notes.push_back("[script] " + path + ": a link out of the mod's folder: left out");
                continue;
            }
            if (!measure(file, hash_files, size, fnv)) {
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
    walk_files(folder, [&](const WalkedFile& found) {
        std::string_view name = found.rel();
        if (patch_mode) {
            if (name.size() <= kPatchSuffix.size() || !ends_with_nocase(name, kPatchSuffix)) {
                mod.notes.push_back(keep_label(folder_text, found.rel()) + ": not a " + std::string(kPatchSuffix) +
                                    " file: left out");
                return;
            }
            name.remove_suffix(kPatchSuffix.size());
        }
        // The key, the host path and the label, one after another in the map's text.
        const size_t at = map.text.size();
        if (!append_disc_key(name, map.text)) {
            mod.notes.push_back(keep_label(folder_text, found.rel()) + ": not a disc path: left out");
            return;
        }
        const std::string_view key = std::string_view(map.text).substr(at);
        if (fixed_key(key)) {
            mod.notes.push_back(std::string(key) +
                                ": the game program is not replaced by files (code mods: the SDK, DESIGN.md §2): "
                                "left out");
            map.text.resize(at);
            return;
        }
        const uint32_t key_size = uint32_t(key.size());
        map.text += found.host;
        uint32_t label_size = 0;
        if (patch_mode) {  // only patches' texts name it
            const std::string label = keep_label(folder_text, found.rel());
            map.text += label;
            label_size = uint32_t(label.size());
        }
        // Written in place: a record put together beside it and copied
        // would be read back in wider pieces than it was written in, which
        // makes the processor wait for the writes.
        GatheredFile& file = map.files.emplace_back();
        file.at = at;
        file.key_size = key_size;
        file.host_size = uint32_t(found.host.size());
        file.label_size = label_size;
        file.link = found.link;
        file.sized = found.sized;
        file.size = found.size;
    });
    // Files that fall on one key are all left out together: their order among
    // themselves does not matter.
    sort_by_key(map);
}

std::string check_mod_car_file(std::string_view key, const fs::path& host) {
    if (key.substr(0, 5) != "PVEH/" || !(ends_with_nocase(key, ".VGV") || ends_with_nocase(key, ".VTV"))) return {};
    std::string head;
    if (!q9asset::read_host_head(host, head, q9asset::kCarHeaderBytes)) head.clear();
    return q9asset::car_file_error(q9asset::Bytes(reinterpret_cast<const uint8_t*>(head.data()), head.size()));
}

namespace {

// One mod's share of a build. Its walks and everything that reads only its
// own folder run in a lane of their own; patches, which may read the disc
// and the patch checks of earlier builds, are taken in load order on the
// calling thread.
struct ModBuild {
    const Mod* mod = nullptr;
    ActiveMod active;
    std::shared_ptr<FileTexts> texts;  // the mod's, written while it is built (active.texts reads it)
    ModPlace place;
    ModFileMap patches;
    std::vector<std::string> left_out;  // keys whose files were left out
    std::string failure;                // a patch's fault: the mod is off for this run
    std::exception_ptr error;           // what a lane threw (no memory), thrown again by the caller
};

// The files of the mod and the walk of its patches; `files` is the lane's
// list, kept from mod to mod so that its room is made once.
void gather_mod(ModBuild& b, const std::shared_ptr<BuildRoom>& room, bool hash_files, ModFileMap& files) {
    const Manifest& m = b.mod->manifest;
    ActiveMod& active = b.active;
    active.id = m.id;
    active.version = m.version;
    active.name = m.name;
    active.folder = b.mod->folder;
    active.files_root = inside_path(b.mod->folder, m.root);
    b.place = place_of(b.mod->folder);
    b.texts = std::make_shared<FileTexts>(room);
    active.texts = b.texts;
    active.files = OverlayFiles(RoomAllocator<OverlayFile>(room));
    files.clear();
    overlay_add_mod_files(active, active.files_root, m.root, false, files);
    add_replacement_files(active, *b.texts, files, {b.place, b.place.inside(active.files_root)}, hash_files,
                          b.left_out);
    overlay_add_mod_files(active, inside_path(b.mod->folder, m.patches), m.patches, true, b.patches);
}

// What follows the patches: the order of the files, the texture pack, code
// and script (the mod's hash and its tuning follow for every mod at once).
void finish_mod(ModBuild& b, bool hash_files) {
    const Manifest& m = b.mod->manifest;
    ActiveMod& active = b.active;
    if (active.patched != 0)  // replacement files come sorted; patches join them
        std::sort(active.files.begin(), active.files.end(),
                  [](const OverlayFile& x, const OverlayFile& y) { return x.key < y.key; });
    if (!m.pack.empty()) {
        const fs::path pack = inside_path(b.mod->folder, m.pack);
        std::error_code ec;
        if (fs::is_directory(pack, ec)) active.texture_pack = pack;
    }
    add_code(active, *b.mod, b.place, hash_files);
    add_script(active, *b.mod, b.place, hash_files);
}

// Runs step(b, files) for every mod, side by side in the process's lanes
// (`files` a list each lane keeps for the mods it takes): each
// mod's folders are its own, and a walk spends most of its time in the file
// system, one call after another. Each lane takes the next mod not yet
// taken, so that mods of unlike sizes keep every lane busy. What a step
// throws is thrown again here, on the caller's thread.
template <typename Step>
void each_mod(std::vector<ModBuild>& builds, Step step) {
    std::atomic<size_t> next{0};
    const size_t lanes = std::min(builds.size(), size_t(q9asset::lane_helpers()) + 1);
    q9asset::run_in_lanes(lanes, [&](size_t) {
        ModFileMap files;  // the lane's, for every mod it takes
        for (size_t i = next++; i < builds.size(); i = next++) {
            try {
                step(builds[i], files);
            } catch (...) {
                builds[i].error = std::current_exception();
            }
        }
    });
    for (ModBuild& b : builds)
        if (b.error) std::rethrow_exception(b.error);
}

}  // namespace

Overlay Overlay::build(const std::vector<const Mod*>& mods, bool hash_files, const PatchEnv* env) {
    Overlay overlay;
    std::vector<ModBuild> builds;
    std::set<std::string> taken;
    for (const Mod* mod : mods) {
        if (!mod || !mod->manifest.problems.empty() || !taken.insert(mod->manifest.id).second) continue;
        builds.emplace_back().mod = mod;
    }
    // Every mod's files and texts and the index share one room.
    const auto room = std::make_shared<BuildRoom>();
    each_mod(builds, [&](ModBuild& b, ModFileMap& files) { gather_mod(b, room, hash_files, files); });

    // Patches in load order; a mod with a faulty one is off for the run.
    for (ModBuild& b : builds) {
        const Manifest& m = b.mod->manifest;
        const fs::path patch_folder = inside_path(b.mod->folder, m.patches);
        b.failure = add_patches(b.active, *b.texts, b.patches, b.left_out, {b.place, b.place.inside(patch_folder)},
                                m.root, hash_files, env);
        b.patches = ModFileMap();
        if (!b.failure.empty()) {
            overlay.notes.push_back(m.id + ": " + b.failure + ": the mod is off for this run");
            overlay.off.push_back(m.id);
        }
    }
    builds.erase(std::remove_if(builds.begin(), builds.end(), [](const ModBuild& b) { return !b.failure.empty(); }),
                 builds.end());
    each_mod(builds, [&](ModBuild& b, ModFileMap&) { finish_mod(b, hash_files); });
    std::vector<const ActiveMod*> finished;
    for (const ModBuild& b : builds) finished.push_back(&b.active);
    const std::vector<uint64_t> hashes = mod_hashes(finished);
    for (size_t i = 0; i < builds.size(); ++i) builds[i].active.hash = hashes[i];
    // The tuning line continues each mod's hash.
    each_mod(builds, [&](ModBuild& b, ModFileMap&) { add_tuning(b.active, *b.mod, hash_files); });

    std::vector<const Mod*> sources;  // the Mod of each active entry, for its requirements
    for (ModBuild& b : builds) {
        overlay.active.push_back(std::move(b.active));
        sources.push_back(b.mod);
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

    overlay.index = index_of(overlay.active, room);
    if (!overlay.active.empty()) {
        const std::string text = set_hash_text(overlay.active);
        overlay.set_hash = fnv1a64(text.data(), text.size());
    }
    return overlay;
}

}  // namespace q9mod
