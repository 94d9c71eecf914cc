// Adding the launcher to the library of every Steam account on the computer
// as a non-Steam shortcut, with its grid pictures, and the one paragraph the
// player reads about it.
//
// Careful with Steam's own file: a list that exists but cannot be read is
// never written; a list that is a link is written through only to a file
// that is there, inside the account's own folder (userdata/<n>); the first
// version of each list is kept beside it
// ("shortcuts.vdf.q9backup", made once, never replaced); every write goes
// through a temporary beside its target, synced, and a rename; an entry that
// is there already is not written again, only its pictures are. Steam must
// not run meanwhile (the caller checks).
//
// For a Steam folder <root> and an account <n>:
//   <root>/userdata/<n>/config/shortcuts.vdf   the list
//   <root>/userdata/<n>/config/grid/            the pictures (grid_name)
//
// Main thread; no state is kept between calls; never throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "portable_steam/steam_shortcuts.h"

namespace q9launcher::steam {

// Lists larger than this are not read.
inline constexpr uint64_t kListCap = 64ull << 20;

// One grid picture: its kind, the extension it is written under ("png" or
// "jpg") and the file's bytes.
struct ArtFile {
    Art kind = Art::cover;
    std::string ext;
    ByteList bytes;
};

struct Request {
    NewShortcut shortcut;
    std::vector<std::filesystem::path> roots;  // Steam folders, in visiting order
    std::vector<ArtFile> art;                  // in writing order
};

// What happened in one account.
struct AccountResult {
    std::filesystem::path config_dir;
    std::string account;
    bool ok = false;        // the shortcut is in the list now (added or found)
    bool added = false;     // a new entry was written
    uint32_t appid = 0;     // the appid the pictures are named after
    std::string error;      // why the account failed; empty when ok
    std::string art_error;  // "Could not write <path> (<system message>)." for the first picture that failed
};

struct Result {
    bool found = false;  // the request named at least one Steam folder
    std::vector<AccountResult> accounts;

    int ok_count() const;
    int added_count() const;
};

// Adds the shortcut to every account of every root, and writes the
// pictures. Prints one line per account on standard output
//   "q9launcher: Add to Steam: account 1001: added (appid 3522921025)"
// and, for a list that does not read or a link that is refused, one on
// standard error.
Result add(const Request& request);

// The paragraph for the player: "Added to Steam (2 accounts). Start Steam to
// see it.", the not-found and no-accounts sentences, or "Not added to
// Steam. " and the first account's error. An account that had the shortcut
// already counts as "its pictures were updated" only when every picture was
// written ("not all of its pictures could be written" otherwise); the first
// error and the first picture's error follow, each naming its file.
std::string summary(const Result& result);

// The whole regular file into `out` (emptied first). False when it cannot be
// opened, is not a regular file, a read fails, or it holds more than `cap`
// bytes; `reason` then gets why ("Permission denied", "not a regular file",
// "larger than <cap> bytes").
bool read_file(const std::filesystem::path& path, ByteList& out, uint64_t cap, std::string* reason = nullptr);

// Writes the bytes through a unique temporary beside the path, synced, then
// renamed over it. On failure the temporary is gone and `error` gets the
// path and the system's reason, "<path> (No space left on device)", whatever
// step failed (the temporary is the writer's own and is never named).
bool write_atomic(const std::filesystem::path& path, const ByteList& bytes, std::string* error = nullptr);

// <path>.q9backup
std::filesystem::path backup_path(const std::filesystem::path& path);

// Copies the file to backup_path(path), synced, when the file exists and
// the backup does not. False only when that copy fails, with `error` the
// backup's path and why: "<backup> (<system message>)", "<backup> (cannot
// read <path>: <reason>)"; an absent file or an existing backup is success.
bool backup_once(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace q9launcher::steam
