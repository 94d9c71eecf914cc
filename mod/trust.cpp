/*
 * Decides whether the player has allowed a mod's libraries or unsafe script to run, and records
 * new consents. The covered files are listed, hashed one by one and folded into a single digest,
 * which is then looked up together with the mod's id in the consent file. A TrustCache carried
 * between calls keeps file hashes per mod folder and parsed consents per data folder, each reused
 * only while the file's identity is unchanged. The forms without a cache start from an empty one,
 * so they read everything again. An empty digest stands for failure or nothing to cover, and it
 * never matches a consent.
 */
#include "mod/trust.h"

#include <algorithm>
#include <system_error>

#include "asset/ascii.h"
#include "core/paths.h"
#include "core/sha256.h"
#include "mod/files.h"
#include "mod/text.h"

namespace fs = std::filesystem;

namespace q9mod {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string slashed(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The covered files as (relative path text, host path), in byte order of the
// text. Only names are looked at here; nothing is read.
bool covered_files(const fs::path& folder, const CodeSpec& code, const ScriptSpec& script,
                   std::map<std::string, fs::path>& out, std::string* err) {
    const bool unsafe_script = script.present && script.unsafe;
    std::string prefix;
    if (unsafe_script) {
        size_t slash = script.main.rfind('/');
        // The closing slash keeps a neighbour out: with "scripts/main.lua" the prefix is
        // "scripts/", which "scripts2/a.lua" does not begin with.
        prefix = (slash == std::string::npos ? std::string() : script.main.substr(0, slash)) + "/";
    }
    // Links to folders are not followed: a library reached through one is
    // not part of this mod's files.
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    // increment(ec) reports an error instead of throwing; the loop then ends and the check below
    // sees it.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        if (!entry.is_regular_file(type_ec)) continue;
        const std::string rel = slashed(q9launcher::utf8_of(entry.path().lexically_relative(folder)));
        const bool library = code.present && library_file_name(q9launcher::utf8_of(entry.path().filename()));
        const bool script_file = prefix.size() > 1 && rel.compare(0, prefix.size(), prefix) == 0;
        if (library || script_file) out.emplace(rel, entry.path());
    }
    // A listing that stopped halfway counts as a failure, since a digest of the files found so far
    // would leave others out.
    if (ec) {
        if (err) *err = "cannot list " + q9launcher::utf8_of(folder) + ": " + ec.message();
        out.clear();
        return false;
    }
    // The manifest is covered along with an unsafe script, so editing it changes the digest as
    // well.
    if (unsafe_script) out.emplace("mod.ini", folder / "mod.ini");
    // The library declared for this system is covered even when its name does not look like a
    // library's. The normalised text makes "libs/./a.so" the same key as "libs/a.so" from the
    // walk, and emplace then keeps the entry already there.
    if (code.present) {
        const std::string declared = code.path_for(host_system());
        FileIdentity id;
        if (!declared.empty() && regular_identity(inside_path(folder, declared), id))
            out.emplace(q9launcher::utf8_of(q9launcher::path_from_utf8(slashed(declared)).lexically_normal()),
                        inside_path(folder, declared));
    }
    return true;
}

// Gives size and SHA-256 of each covered file in the order of the map, reading only files whose
// cached entry cannot be used. True with an empty list means that the mod needs no consent; on
// failure the list is empty too.
bool cached_trust_files(TrustCache& cache, const fs::path& folder, const CodeSpec& code, const ScriptSpec& script,
                        std::vector<TrustFile>& out, std::string* err) {
    out.clear();
    if (!needs_trust(code, script)) return true;
    std::map<std::string, fs::path> covered;
    if (!covered_files(folder, code, script, covered, err)) return false;

    // A reference into the cache: assigning to it below replaces what is remembered for this
    // folder.
    std::map<fs::path, TrustCache::Hashed>& before = cache.folders[folder];
    std::map<fs::path, TrustCache::Hashed> now;
    for (const auto& [rel, host] : covered) {
        // The identity is taken before the bytes are read, so a change while
        // they are read shows as a new identity next time.
        TrustCache::Hashed h;
        const int64_t seen = now_ns();
        bool ok = regular_identity(host, h.identity);
        auto known = before.find(host);
        // An entry marked racy is hashed again even if its identity matches, because its identity
        // alone is not taken as proof of the same bytes.
        if (ok && known != before.end() && !known->second.racy && known->second.identity == h.identity) {
            h = known->second;
        } else if (ok) {
            h.racy = racy(h.identity, seen);
            q9port::Sha256Digest digest;
            ok = q9port::sha256_file(host, digest, &h.size);
            h.sha256 = q9port::sha256_hex(digest);
            // Counts bytes really read; a reused entry adds nothing.
            if (ok) cache.hashed_bytes += h.size;
        }
        if (!ok) {
            if (err) *err = "cannot read " + rel;
            out.clear();
            // The files hashed before the failure stay cached, so a retry need not read them
            // again. The one that failed is not stored.
            before = std::move(now);
            return false;
        }
        out.push_back({rel, h.size, h.sha256});
        now.emplace(host, std::move(h));
    }
    before = std::move(now);  // files no longer covered are forgotten
    return true;
}

}  // namespace

// Reads each line with a '=' as a pair of digest and id. The key is lowered, so a digest typed in
// capitals still matches a lower-case one. The value ends at its first blank: "<digest> = fast
// 1.2" gives the id "fast", and the version is there only for people to read. "[trusted]" has no
// '=' and is passed over, and pairs given twice collapse in the set.
std::set<std::pair<std::string, std::string>> consent_lines(std::string_view text) {
    std::set<std::pair<std::string, std::string>> lines;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        std::string_view line =
            trim_blanks(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        size_t eq = line.find('=');
        if (eq != std::string_view::npos) {
            std::string key = q9asset::ascii_lower(trim_blanks(line.substr(0, eq)));
            std::string_view value = trim_blanks(line.substr(eq + 1));
            lines.emplace(std::move(key), std::string(value.substr(0, value.find_first_of(" \t"))));
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return lines;
}

namespace {

// Starts a missing or empty consent file. No line here holds a '=', so consent_lines takes nothing
// from it.
constexpr std::string_view kTrustHeader =
    "# Vantor 3 port: the mods' code you allowed to run (the launcher asks once per mod and set of files).\n"
    "# The hash covers every library in the mod (and an unsafe script's files): a change to any of them is\n"
    "# asked about again. Delete a line to be asked again.\n"
    "[trusted]\n";

}  // namespace

bool needs_trust(const CodeSpec& code, const ScriptSpec& script) {
    return code.present || (script.present && script.unsafe);
}

bool library_file_name(std::string_view name) {
    const std::string n = q9asset::ascii_lower(name);
    auto ends = [&](std::string_view suffix) {
        return n.size() >= suffix.size() && std::string_view(n).substr(n.size() - suffix.size()) == suffix;
    };
    // The sizes must be larger than the suffix, so a file named just ".dll" or ".so" is not a
    // library.
    if ((n.size() > 4 && ends(".dll")) || (n.size() > 3 && ends(".so")) || (n.size() > 6 && ends(".dylib")))
        return true;
    // Versioned names: in "libfast.so.1.2" the rest after ".so." is "1.2", only digits and dots,
    // so it counts. "libfast.so.txt" does not, nor does "libfast.so." with nothing after the last
    // dot.
    const size_t so = n.rfind(".so.");
    if (so == std::string::npos || so == 0 || so + 4 >= n.size()) return false;
    return std::all_of(n.begin() + std::ptrdiff_t(so + 4), n.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The hash of one file in hex, or an empty text when it cannot be read.
std::string library_digest(const fs::path& file) {
    q9port::Sha256Digest digest;
    if (!q9port::sha256_file(file, digest)) return {};
    return q9port::sha256_hex(digest);
}

bool trust_files(const fs::path& mod_folder, const CodeSpec& code, const ScriptSpec& script,
                 std::vector<TrustFile>& out, std::string* err) {
    TrustCache fresh;
    return cached_trust_files(fresh, mod_folder, code, script, out, err);
}

std::string trust_digest(const std::vector<TrustFile>& files) {
    if (files.empty()) return {};
    // Sorting pointers leaves the caller's list as it is and makes the digest independent of its
    // order.
    std::vector<const TrustFile*> sorted;
    for (const TrustFile& f : files) sorted.push_back(&f);
    std::sort(sorted.begin(), sorted.end(), [](const TrustFile* a, const TrustFile* b) { return a->path < b->path; });
    q9port::Sha256 text;
    // This first line is part of what is hashed. Changing it, or the layout of the records below,
    // changes every digest, so consents already given would no longer match.
    text.update("q9mod trust 2\n");
    for (const TrustFile* f : sorted) {
        text.update(f->path);
        // A zero byte cannot occur in a path, so it marks clearly where the path ends. The length
        // is given because "\0" taken as a C string would be empty.
        text.update(std::string_view("\0", 1));
        text.update(std::to_string(f->size) + " " + f->sha256 + "\n");
    }
    return q9port::sha256_hex(text.finish());
}

std::string trust_digest(const fs::path& mod_folder, const CodeSpec& code, const ScriptSpec& script) {
    TrustCache fresh;
    return trust_digest(fresh, mod_folder, code, script);
}

std::string trust_digest(TrustCache& cache, const fs::path& mod_folder, const CodeSpec& code,
                         const ScriptSpec& script) {
    std::vector<TrustFile> files;
    // The reason is dropped; the empty digest returned here is turned down by the length check in
    // trusted.
    if (!cached_trust_files(cache, mod_folder, code, script, files, nullptr)) return {};
    return trust_digest(files);
}

fs::path trust_file(const fs::path& data_folder) { return data_folder / "mods-trusted.ini"; }

bool trusted(const fs::path& data_folder, std::string_view id, std::string_view digest) {
    TrustCache fresh;
    return trusted(fresh, data_folder, id, digest);
}

bool trusted(TrustCache& cache, const fs::path& data_folder, std::string_view id, std::string_view digest) {
    // A SHA-256 in hex has 64 digits. The id must not be empty because a line such as "<digest> ="
    // parses to an empty id.
    if (digest.size() != 64 || id.empty()) return false;
    const fs::path file = trust_file(data_folder);
    FileIdentity identity;
    // Taken before the identity, and the identity before the read, so that a change made meanwhile
    // is not mistaken for the state that was read.
    const int64_t seen = now_ns();
    if (!regular_identity(file, identity)) {
        // Without the file no consent holds, so the parsed lines must not outlive it.
        cache.consents.erase(data_folder);
        return false;
    }
    auto known = cache.consents.find(data_folder);
    if (known == cache.consents.end() || known->second.racy || !(known->second.identity == identity)) {
        std::string text;
        if (!read_whole_file(file, text)) {
            cache.consents.erase(data_folder);
            return false;
        }
        TrustCache::Consents c;
        c.identity = identity;
        c.racy = racy(identity, seen);
        c.lines = consent_lines(text);
        known = cache.consents.insert_or_assign(data_folder, std::move(c)).first;
    }
    // Digest and id must stand on the same line: the same files under another id need a consent of
    // their own.
    return known->second.lines.count({std::string(digest), std::string(id)}) > 0;
}

bool add_trust(const fs::path& data_folder, std::string_view digest, std::string_view id, std::string_view version,
               std::string* err) {
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), is_hex)) {
        if (err) *err = "no digest of the mod's code";
        return false;
    }
    if (!valid_id(id)) {
        if (err) *err = "not a mod id";
        return false;
    }
    // Answers without taking the lock or writing. It is not asked again under the lock, so two
    // writers may both add the same line, which consent_lines merges.
    if (trusted(data_folder, id, digest)) return true;

    const fs::path file = trust_file(data_folder);
    // Two launchers allowing code at once would each append to what it read:
    // one consent would be lost without the lock from the read to the rename.
    std::error_code ec;
    fs::create_directories(data_folder, ec);  // the lock says why when it cannot be made
    const q9asset::FileLock lock(file);
    if (!lock.held()) {
        if (err) *err = lock.error();
        return false;
    }
    std::string text, why;
    // Read again under the lock, since the file may have changed after the check above. Only an
    // unreadable file stops here; a missing one goes on with empty text and gets the header.
    if (q9asset::read_host_file_found(file, text, kSmallFileCap, &why) == q9asset::Found::unreadable) {
        // Starting again from the header would throw away every consent the
        // player gave: leave the file to the player.
        if (err) *err = q9asset::not_replaced_reason(why);
        return false;
    }
    // A last line without LF, as an editor may leave it, is closed first; otherwise the new
    // consent would run into it.
    if (text.empty())
        text = kTrustHeader;
    else if (text.back() != '\n')
        text += '\n';
    text += std::string(digest) + " = " + std::string(id) + " ";
    // Line breaks are dropped, so a version text cannot start a second consent line.
    for (char c : version)
        if (c != '\r' && c != '\n') text += c;
    text += '\n';
    // `lock` lives until the function returns, so this write still falls under it.
    return write_whole_file(file, text, err);
}

// Empty when the mod has no code or names no library for this system. A path given back has not
// been checked to exist.
fs::path mod_library_path(const Mod& mod) {
    if (!mod.manifest.code.present) return {};
    const std::string entry = mod.manifest.code.path_for(host_system());
    if (entry.empty()) return {};
    return inside_path(mod.folder, entry);
}

bool code_trusted(TrustCache& cache, const fs::path& data_folder, const Mod& mod) {
    const Manifest& m = mod.manifest;
    if (!needs_trust(m.code, m.script)) return true;
    if (m.code.present) {
        const fs::path library = mod_library_path(mod);
        if (library.empty()) return true;
        std::error_code ec;
        const fs::file_status status = fs::status(library, ec);
        if (ec || status.type() == fs::file_type::not_found) return true;
    }
    // The costly step comes last: the mod folder is listed on each call that gets here, but
    // unchanged files are not hashed again.
    return trusted(cache, data_folder, m.id, trust_digest(cache, mod.folder, m.code, m.script));
}

}  // namespace q9mod
