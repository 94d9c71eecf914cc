// The player's consent for mods' code: a native library ([code]) or an unsafe
// Lua script ([script] unsafe = yes) runs only once the player allowed it,
// and the consent is bound to a digest of exactly the files that make up the
// code, so any changed, added or removed file is asked about again.
//
// What the digest covers: every regular file of the mod (links to files
// count; links to folders are not walked) named like a library of any system
// (.dll, .so, .so.<n>, .dylib, in any case), the declared library for this
// system whatever its name, and for an unsafe script every file under the
// main script's folder plus mod.ini. The text hashed is
//
//   "q9mod trust 2\n", then per file in byte order of its '/'-separated path
//   relative to the mod:  <path> 0x00 <length> ' ' <SHA-256, 64 hex> '\n'
//
// and the digest is the SHA-256 of that text as 64 lower-case hex digits. Files
// are hashed in pieces: no library is ever held in memory whole.
//
// Consents live in mods-trusted.ini in the data folder:
//
//   # Vantor 3 port: the mods' code you allowed to run (the launcher asks once per mod and set of files).
//   # The hash covers every library in the mod (and an unsafe script's files): a change to any of them is
//   # asked about again. Delete a line to be asked again.
//   [trusted]
//   <64 hex> = fast 1.2
//
// Lines are only ever appended. Per-frame callers use a TrustCache, which
// walks the mod without reading it and hashes only files whose identity
// (size, times, inode) changed, and reads the consent file again only when it
// changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mod/file_identity.h"
#include "mod/manifest.h"

namespace q9mod {

// One file a trust digest covers.
struct TrustFile {
    std::string path;    // relative to the mod folder, UTF-8, '/' between folders
    uint64_t size = 0;   // the bytes hashed
    std::string sha256;  // their SHA-256, 64 lower-case hex digits
};

// Whether the mod's code needs the player's permission: a [code] section
// (even one naming no library), or a script that is unsafe.
bool needs_trust(const CodeSpec& code, const ScriptSpec& script);

// Whether a file name looks like a native library of any system (ASCII case
// ignored): "x.dll", "x.so", "x.dylib", or a versioned "libx.so.1.2".
bool library_file_name(std::string_view name);

// The SHA-256 of one file as 64 hex digits; empty when it cannot be read.
std::string library_digest(const std::filesystem::path& file);

// The files the mod's digest covers, in byte order of their paths. True with
// an empty list when no permission is needed. False with an empty list and
//   "cannot list <folder>: <system text>", "cannot read <relative path>"
bool trust_files(const std::filesystem::path& mod_folder, const CodeSpec& code, const ScriptSpec& script,
                 std::vector<TrustFile>& out, std::string* err = nullptr);

// The digest of the trust text of the files (in any order); empty for none.
std::string trust_digest(const std::vector<TrustFile>& files);
// The mod's digest; empty when no permission is needed or the files cannot
// be listed or read.
std::string trust_digest(const std::filesystem::path& mod_folder, const CodeSpec& code, const ScriptSpec& script);

// data_folder/mods-trusted.ini
std::filesystem::path trust_file(const std::filesystem::path& data_folder);

// Whether a line of the consent file pairs the digest (64 characters; the
// file's hex in any case) with the id (exactly, as its first word). False
// when the file is missing or cannot be read.
bool trusted(const std::filesystem::path& data_folder, std::string_view id, std::string_view digest);

// The (key lower-cased, first word of the value) pair of every line of a
// consent file's text that holds a '='; the reader of trusted.
std::set<std::pair<std::string, std::string>> consent_lines(std::string_view text);

// Records the consent: the line "<digest> = <id> <version>" appended (the
// version without CR or LF), the file begun with its four header lines when
// missing or empty and given a last LF when it lacks one. An existing
// consent leaves the file untouched. The read, the append and the rename
// hold the file's lock, "mods-trusted.ini.lock" (q9asset::FileLock), so
// that two launchers adding consents at once keep both. Reasons:
//   "no digest of the mod's code"   (not 64 hex digits)
//   "not a mod id"
//   "<reader's reason>, so it is not replaced"
//                                   (it exists but cannot be read: a folder or
//                                    a FIFO in its place, or over 16 MiB; it is
//                                    left as it is, its consents kept)
//   "cannot lock <file> (...)", and those of write_whole_file.
bool add_trust(const std::filesystem::path& data_folder, std::string_view digest, std::string_view id,
               std::string_view version, std::string* err = nullptr);

// [SECTION] Cached answers for per-frame callers

// Digests of covered files and the consent file's lines, kept between calls.
// A file whose times lie within 100 ms of the moment it was looked at may
// still change without its times showing it (file times advance in coarse
// steps), so such an entry is read again on the next call. Belongs to one
// thread (the launcher's main thread).
struct TrustCache {
    struct Hashed {
        FileIdentity identity;
        bool racy = false;  // changed too recently to be taken on its identity
        uint64_t size = 0;
        std::string sha256;
    };
    struct Consents {
        FileIdentity identity;
        bool racy = false;
        std::set<std::pair<std::string, std::string>> lines;  // (lower-case key, first word of the value)
    };
    std::map<std::filesystem::path, std::map<std::filesystem::path, Hashed>> folders;  // mod folder -> file -> digest
    std::map<std::filesystem::path, Consents> consents;                                // data folder -> its file
    uint64_t hashed_bytes = 0;  // every byte hashed through this cache, so tests can see what was read
};

// trust_digest of the mod, hashing only the covered files that are new or
// whose identity changed since the last call for this folder.
std::string trust_digest(TrustCache& cache, const std::filesystem::path& mod_folder, const CodeSpec& code,
                         const ScriptSpec& script);
// trusted, reading the consent file only when its identity changed.
bool trusted(TrustCache& cache, const std::filesystem::path& data_folder, std::string_view id, std::string_view digest);

// The mod's library for this system: the mod's folder joined with the [code]
// entry for host_system(); empty without [code] or such an entry.
std::filesystem::path mod_library_path(const Mod& mod);

// Whether the mod's code may run without asking: no permission needed; or a
// [code] mod whose library for this system is not named, missing or cannot
// be looked at (there is nothing to load); otherwise its consent for the
// current digest.
bool code_trusted(TrustCache& cache, const std::filesystem::path& data_folder, const Mod& mod);

}  // namespace q9mod
