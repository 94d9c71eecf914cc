// Installing a mod into the mods folder from a zip archive or a folder.
//
//   InstallOptions   what the caller allows (replace, limits, a name for a pack of game files)
//   InstallResult    what happened: the mod, where it went, what to ask next, problems and notes
//   install_archive  a .zip or .q9mod archive
//   install_folder   a folder on disk
//   remove_tree, remove_tree_ex  the tree removal of asset/remove_tree.h, named here too
//   clean_install_leftovers  start-up: what killed installs left, cleared under their lock
//
// The whole pack is checked before anything is written: names (each must
// pass unsafe_entry_name and lie at most 64 folders down), links,
// encryption, compression methods, sizes and counts, names that collide,
// and where mod.ini lies. All problems of one pass come back together, and a
// refused pack leaves every file as it was. A pack without mod.ini that
// holds the game's own folders (DATA, PVEH, ...) becomes a file-replacement
// mod, with a mod.ini made for it, once the caller gives it a name
// (`files_name`); `game_files` says when to ask for one. Such a mod keeps
// those folders in its data folder, so a pack with a loose top file named
// data (any case) is refused and not offered.
//
// A pack whose files, by their recorded sizes, do not fit the free space
// where the mods folder lies is refused before anything is written:
//   "<n> bytes to unpack, but only <m> bytes are free for <mods folder>"
//
// A file that cannot be written stops the install with the system's reason:
//   "cannot write <relative name>: No space left on device"
//
// The mod is written into "<mods>/.install-<id>" (files created exclusively,
// never through a link), synced (syncfs), and published with one rename that
// never replaces ("<mods>/<id>"); the mods folder is synced after it. An
// installed mod of the same id (replaced only with `replace`) is first
// renamed to "<mods>/.remove-<id>", renamed back if publishing fails, and
// removed after success. So a failure or a crash never leaves a half-written
// mod where discover looks, and never loses the installed one; the next
// install of the id, or the start-up clean-up (clean_install_leftovers),
// clears what a crash left. A failed clean-up only adds a note and prints
// "q9mod: install <id>: <note>" on standard output.
//
// An install holds the lock of its id, an flock on "<mods>/.lock-<id>"
// (removed when let go), from before it clears an earlier install's
// leftovers to the end of the swap. While another install of the id holds
// it (in this launcher or another), an install fails with
//   "another install of <id> is running: try again when it has ended"
// and the clean-up leaves that id's work folders alone. A killed install's
// lock ends with its process.
//
// Every function runs on the caller's thread and none throws. A caller that
// runs an install on a thread of its own follows it through `progress` and
// may stop it with `cancel` (InstallOptions); a stopped install leaves the
// mods folder as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "asset/remove_tree.h"

namespace q9mod {

struct InstallOptions {
    bool replace = false;                           // an installed mod with the same id may be replaced
    uint64_t max_file_bytes = uint64_t(2) << 30;    // largest item; also the read limit of every copy
    uint64_t max_total_bytes = uint64_t(16) << 30;  // largest sum of the items' sizes (folders and repeats too)
    uint64_t max_entries = 100000;                  // most entries in an archive, items in a folder
    std::string files_name;  // UTF-8 name of a file-replacement mod made from a pack of game files; empty: none
    // Free bytes where the mods folder lies; empty: the file system's count
    // for unprivileged writers (statvfs). A seam for tests.
    std::function<uint64_t(const std::filesystem::path& mods_folder)> free_bytes;
    // Told the bytes written so far and the bytes to write in all, after each
    // piece of a file; empty: not told. Called on the installing thread.
    std::function<void(uint64_t done, uint64_t total)> progress;
    // Read between entries of a folder's walk and between pieces of a file,
    // up to the rename that publishes the mod: once true, the install stops,
    // removes what it staged and fails with the one problem "cancelled".
    const std::atomic<bool>* cancel = nullptr;
};

struct InstallResult {
    bool ok = false;                    // the new folder is in place
    std::string id;                     // from mod.ini, or made for a file-replacement mod
    std::string version;                // from mod.ini; "1" for a file-replacement mod
    std::string name;                   // from mod.ini; the cleaned files_name ("Files" when blank)
    std::string folder;                 // UTF-8 path of the installed folder, on success
    uint64_t files = 0;                 // files written (not folders, not a made mod.ini)
    uint64_t bytes = 0;                 // their bytes
    bool replaced = false;              // an installed mod with the same id was replaced
    bool exists = false;                // a mod with the same id is installed and replace was false
    std::vector<std::string> problems;  // why it was not installed, in the order found
    std::vector<std::string> notes;     // what did not stop it: mod.ini notes, clean-up failures
    bool game_files = false;            // no mod.ini, but the game's own folders: can become a file-replacement mod
    bool cancelled = false;             // stopped by the cancel flag: nothing was changed
};

// Installs the mod in the archive. Its own problems, all collected before
// anything is written: the reader's reason when it cannot be opened, and per
// entry (in directory order; "__MACOSX" and what lies under it is passed over
// silently but counted)
//   "<name>: a link (not allowed in a mod)"
//   "<name>: encrypted (not supported)"
//   "<name>: compression method <m> (only stored and deflate)"
// with "<n> entries: more than <max_entries>" put first; then, when there
// were none, entries whose bytes overlap (ZipReader::check_apart's reasons:
// a few bytes that would unpack to gigabytes). Then the checks, placing and
// swap described at the top.
InstallResult install_archive(const std::filesystem::path& archive, const std::filesystem::path& mods_folder,
                              const InstallOptions& options = {});

// Installs the mod in the folder, walked without following links. Its own
// problems (paths as given):
//   "<folder> is not a folder"
//   "<folder> is inside the mods folder: it is installed already (Look again finds it)"
//   "<relative name>: a link (not allowed in a mod)", "<relative name>: not a plain file"
//   "cannot list <folder>: <system message>", "more than <max_entries> entries"
// Files are read with O_NOFOLLOW during the copy: a file that turned into a
// link or a pipe since the walk is not followed ("cannot read <path>: Too
// many levels of symbolic links", "cannot read <path>: not a regular file"),
// one that grew past the limit stops with "<path>: over the limit".
InstallResult install_folder(const std::filesystem::path& folder, const std::filesystem::path& mods_folder,
                             const InstallOptions& options = {});

// The tree removal is the host-file layer's (asset/remove_tree.h); the
// install, its clean-up and their callers name it here too.
using q9asset::remove_tree;
using q9asset::remove_tree_ex;
using q9asset::RemoveProgress;

// What clean_install_leftovers did.
struct LeftoverCleanup {
    unsigned removed = 0;            // work folders (or links, files at their names) removed whole
    unsigned restored = 0;           // installed copies set aside by a killed install, moved back
    unsigned running = 0;            // ids whose install still runs: their work folders left alone
    std::vector<std::string> notes;  // what could not be done, one sentence each
};

// Clears what installs that were killed (or whose clean-up failed) left in
// the mods folder: for each id that a ".install-<id>", ".remove-<id>" or
// ".lock-<id>" names (at most 1,000 ids a call, the rest at the next), under
// that id's lock, taken without waiting (an id whose install runs is passed
// over), it removes ".install-<id>"; and ".remove-<id>", the installed copy
// that the install set aside, goes back to "<mods>/<id>" when no mod of the
// id is installed, else is removed. Nothing is followed through a link: a
// link at one of those names is removed itself, never put back. Notes:
//   "could not remove all of <path> (a file in it open?): delete it by hand"
//   "the installed copy of <id> that an interrupted install set aside stays in <path>: it cannot go back to
//    <mods>/<id> (<system message>)"
//   "cannot lock <mods>/.lock-<id>: <reason>"
// With `progress`, the removals count into it and stop when its cancel flag
// is set (the rest waits for the next call).
LeftoverCleanup clean_install_leftovers(const std::filesystem::path& mods_folder, RemoveProgress* progress = nullptr);
// Whether the mods folder holds a name clean_install_leftovers looks at.
bool install_leftovers_present(const std::filesystem::path& mods_folder);

// A seam for tests: when set, it is asked before each rename of the swap,
// with the step ("aside", "publish", "back"), and before two removals
// ("clear": a staging folder an earlier install left; "drop": the replaced
// copy after the swap); a non-zero answer fails that rename with the answer
// as its errno, or that removal. Not for use while another thread installs.
using InstallFaultHook = int (*)(std::string_view step);
void set_install_fault_hook(InstallFaultHook hook);

}  // namespace q9mod
