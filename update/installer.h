// Installing an update into the launcher's own folder, in place, with a swap
// journal; the start-up clean-up that undoes a swap cut short; going back to
// the previous version; and what the launcher must know before it offers an
// install.
//
//   install          a verified release package into the install folder
//   clean_leftovers  at start-up: undoes a swap cut short, removes staging and trash
//   The install lock: what keeps two launchers from working on one folder at once
//   roll_back        the previous version back (and the current one kept aside)
//   can_roll_back / previous_version   whether going back is possible, and to what
//   installed_version / read_version_file   the VERSION.txt of a folder
//   install_blocker  why the install folder cannot update itself
//   The journal:     SwapStep, plan and log texts, swap, undo_swap, the manifest
//
// The install folder's names that the updater owns: ".update-staging" (the
// unpacked package "files", the plan "swap-plan", the log "swap-done", the new
// manifest), ".update-trash" (things to delete), "previous-version" (the
// files the last update replaced, with its ".update-manifest") and the probe
// ".update-write-test", and the lock ".update-lock". A swap is a list of steps, each one rename or folder
// creation; the plan is written and synced before the first, every step is
// logged after it, the log is synced at the end of each group of steps
// (swap_groups) before the next group begins, and the plan's removal is the
// moment an update becomes final. A plan still present at the next start means: undo,
// never finish. Renames never replace (renameat2 RENAME_NOREPLACE).
//
// Paths in steps, journal and manifest are UTF-8 relative paths with '/'.
// Every function runs on the caller's thread and none throws. install runs on
// the one-click install job's thread; the others on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "update/package_reader.h"

namespace q9asset {
struct RemoveProgress;
}

namespace q9launcher::installer {

inline constexpr const char* kStaging = ".update-staging";
inline constexpr const char* kTrash = ".update-trash";
inline constexpr const char* kPrevious = "previous-version";
inline constexpr const char* kLock = ".update-lock";

// The refusal of an install or a roll-back while another holds the lock.
inline constexpr const char* kBusy = "another launcher is installing an update or going back in this folder right now";

struct Result {
    bool ok = false;
    std::string error;   // empty when ok
    uint64_t count = 0;  // the files placed (install) or moved (roll_back)
};

// ---------------------------------------------------------------------------
// Installing, going back, clean-up and facts
// ---------------------------------------------------------------------------

// Puts a release package (zip or tar.gz) into the install folder. The
// package is opened once, never through a link, and the bytes that are
// unpacked are the bytes hashed: when their SHA-256 (lower-case hex) differs
// from `signed_sha256`, the staging area is discarded before anything moves
// ("the package does not match its signed checksum"). The install lock is
// held from the staging to the end of the swap (kBusy when another holds
// it), and the package a shared flock while it is read. On failure the
// install folder is as it was, unless the text ends in "the launcher tries
// again at its next start" (the journal then stays for clean_leftovers).
Result install(const std::filesystem::path& package, const std::filesystem::path& install_folder, const Limits& limits,
               std::string_view signed_sha256);

// Undoes a swap that was cut short (from its plan and log) and removes the
// staging area and the trash, holding the install lock. A journal it cannot
// read or undo stays in place; while another launcher holds the lock (its
// install or roll-back runs), or while the staging area or the trash is not
// a folder of the install folder (a link: see work_folders_fault), nothing
// is touched and a console line says why.
// With `progress`, the removal of the staging area and the trash counts into
// it and stops when its cancel flag is set (the rest goes at the next start).
void clean_leftovers(const std::filesystem::path& install_folder, q9asset::RemoveProgress* progress = nullptr);
// Whether clean_leftovers would find anything to do: the staging area, the
// trash or the lock file is there.
bool leftovers_present(const std::filesystem::path& install_folder);

// Swaps "previous-version" and the files it replaced back; count: the
// manifest entries whose files moved. Refused with kBusy while another holds
// the install lock.
Result roll_back(const std::filesystem::path& install_folder);
bool can_roll_back(const std::filesystem::path& install_folder);
// The version going back would install ("unknown" when unnamed), or empty.
std::string previous_version(const std::filesystem::path& install_folder);

// The first line of the folder's VERSION.txt (at most 4096 bytes), without
// "Vantor 3 native port ", at most 100 bytes; empty when unusable.
std::string read_version_file(const std::filesystem::path& folder);
std::string installed_version(const std::filesystem::path& install_folder);

// Empty when the folder can update itself, else the reason. Leaves no
// ".update-write-test" behind.
std::string install_blocker(const std::filesystem::path& install_folder, bool appimage, bool flatpak);

// ---------------------------------------------------------------------------
// The install lock
// ---------------------------------------------------------------------------

// An flock on ".update-lock" in the install folder, taken without waiting.
// install, roll_back and clean_leftovers hold it while they work, so that a
// second launcher (a double-click during an install) never undoes or
// discards a swap that is still running. The file is removed, still locked,
// when the holder lets go; a taker checks that the file it locked is still
// the one of that name.
class InstallLock {
public:
    explicit InstallLock(const std::filesystem::path& install_folder);
    ~InstallLock();
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Why it is not held: kBusy, or "cannot lock <file>: <reason>".
    const std::string& error() const { return error_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::string error_;
};

// ---------------------------------------------------------------------------
// The swap journal and the manifest
// ---------------------------------------------------------------------------

// The work of clean_leftovers, for a caller that holds the install lock.
void undo_leftovers(const std::filesystem::path& install_folder, q9asset::RemoveProgress* progress = nullptr);

struct SwapStep {
    char kind = 0;  // 'C' folder needed, 'N' new previous-version, 'D' set aside, 'R' move
    std::string first;
    std::string second;  // empty for C and N
};

struct UndoState {
    uint64_t done = 0;          // steps the log counts as done
    std::set<uint64_t> undone;  // step indexes logged as undone
};

struct ManifestEntry {
    std::string path;
    bool kept = false;     // previous-version holds the earlier file at path
    bool present = false;  // the installed version has this file
};

struct Manifest {
    std::string installed;
    std::string previous;
    std::vector<ManifestEntry> entries;
};

// The plan's text ("vantor3-native swap plan 1", then one line per step) and
// its parser (false on any bad line; every path must pass unsafe_entry_name).
std::string plan_text(const std::vector<SwapStep>& steps);
bool parse_plan(std::string_view text, std::vector<SwapStep>& steps);
// The log's lines: "<i>" a step done, "u <j>" a step undone; a last line
// without its '\n' is not counted.
UndoState parse_log(std::string_view text);

std::string manifest_text(const Manifest& manifest);
// The manifest's text checked: header, versions, at least one entry, safe,
// distinct (ASCII case ignored) paths that the updater does not keep.
bool parse_manifest(std::string_view text, Manifest& out);
// previous-version/.update-manifest of the install folder, read and checked.
bool read_manifest(const std::filesystem::path& install_folder, Manifest& out);
// Every kept file is there in previous-version (not as a folder).
bool previous_complete(const std::filesystem::path& install_folder, const Manifest& manifest);

// Empty when the staging area and the trash are each absent or a folder of
// the install folder (looked at, never followed); else why not: "<name> is
// a link, not a folder of the install folder", "<name> in the install folder
// is not a folder", "cannot look at <name>: <system>". Neither is then used.
std::string work_folders_fault(const std::filesystem::path& install_folder);
// Readies an empty staging area with its "files" folder (after the clean-up);
// the caller holds the install lock. Refused with work_folders_fault's text.
bool prepare_staging(const std::filesystem::path& install_folder, std::string* err = nullptr);
// Moves the staging area into the trash and deletes the trash (counting into
// `progress` and stopping on its flag, when given).
void discard_staging(const std::filesystem::path& install_folder, q9asset::RemoveProgress* progress = nullptr);
// Carries out the steps with the journal; `what` names the operation in the
// error texts ("the update", "going back").
Result swap(const std::filesystem::path& install_folder, const std::vector<SwapStep>& steps, uint64_t count,
            std::string_view what);
// Undoes, last first, every step up to the end of the group that holds the
// first step the log does not count (the moves of that group may have been
// kept by a crash that lost their log lines), each only where the files show
// it done.
bool undo_swap(const std::filesystem::path& install_folder, const std::vector<SwapStep>& steps, const UndoState& state,
               std::string* err = nullptr);
// Where each group of steps ends (exclusive indexes, in order, the last one
// steps.size()): at most 256 steps, and a new group wherever a step's first
// path is one an earlier step of its group moved or made, so that undoing a
// step of the group that was not carried out changes nothing.
std::vector<size_t> swap_groups(const std::vector<SwapStep>& steps);
// The first free name below the trash for a base: ".update-trash/" + base,
// then base-2, base-3, ...; empty when none is free.
std::string trash_name(const std::filesystem::path& install_folder, std::string_view base);
// A rename inside the install folder that never replaces.
bool move_in_install(const std::filesystem::path& install_folder, std::string_view from, std::string_view to,
                     std::string* err = nullptr);

// The whole file (truncating); true when every write and the close succeeded.
bool write_text_file(const std::filesystem::path& path, std::string_view text);
// The same, with the file's bytes synced before it is closed.
bool write_text_file_synced(const std::filesystem::path& path, std::string_view text);
// The whole file when its size is at most `limit`.
bool read_limited(const std::filesystem::path& path, uint64_t limit, std::string& out);

}  // namespace q9launcher::installer
