// Portable mode: the move of the whole data folder that a Plan describes.
//
// The data is copied into the Plan's ".partial" folder, every copied file is
// read back and compared with what was written (FNV-1a 64 of its bytes and
// their count), the source is listed again to see that nothing changed while
// it was copied (a file's size, modification and change times and inode
// number), and only then is the copy synced to storage and renamed into
// place. Nothing of the player's data is changed or removed before that. The
// folder the data came from is not deleted: it is renamed to a dated name
// ("native.moved-20261120-120000"); when turning off over a per-user folder
// that already holds data, that data is renamed to a dated "aside" name. The
// two are never mixed. A cut at any moment leaves either the old data in use
// and a ".partial" folder (deleted at the next start, portable_record.h), or
// the checked copy in use.
//
// Every rename refuses to replace what is at its target (renameat2
// RENAME_NOREPLACE) and syncs the folders it changed. Regular files keep
// their bytes, permission bits and times; folders keep their times and their
// permission bits (a read-only folder stays read-only): while the copy is
// written and checked its folders are the owner's to write, and their own
// bits are set once nothing more is checked, just before the copy is synced.
// A copy that is not put in place is removed with remove_copy, which opens
// such folders first. Links are copied as links; pipes, sockets and devices
// are skipped and never opened.
//
//   Keep, Progress, Fault, Result   what the caller chooses, sees and gets
//   move                            the move itself
//   stamp_now                       the stamp of the dated names
//   rebase_saves_dir                a saves-folder setting after a move
//   remove_copy                     a copy that was not put in place, removed
//   dated_name, rename_retry, list_files   the move's steps, for tests
//
// Every function runs on the caller's thread (move on the launcher's move
// thread) and none throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "portable_steam/portable_plan.h"

namespace q9asset {
struct RemoveProgress;
}

namespace q9launcher::portable {

// Which data wins when both places hold data.
enum class Keep : int {
    portable = 0,       // the data being moved; turning off over data sets that data aside
    this_computer = 1,  // turning off only: nothing is copied and the appdata folder is set aside
};

// Shared by the move's thread and the UI thread.
struct Progress {
    std::atomic<uint64_t> done{0};    // bytes copied plus bytes read back while checking
    std::atomic<uint64_t> total{0};   // twice Plan::bytes
    std::atomic<int32_t> stage{0};    // 0 copying, 1 checking the copy, 2 putting it in place
    std::atomic<bool> cancel{false};  // set by the UI; honoured before each file until stage 2
};

// The points where a fault hook may force a failure, with the path it gets:
// copy_file and check_file the file's path relative to the source,
// put_in_place the partial folder, set_old_aside the old folder,
// source_changed the source.
enum class Fault : int { copy_file = 0, check_file = 1, put_in_place = 2, set_old_aside = 3, source_changed = 4 };
using FaultHook = std::function<bool(Fault, const std::filesystem::path&)>;

struct Result {
    bool ok = false;              // the data is in its new place
    std::string error;            // why not; exactly "cancelled" when stopped by the cancel flag
    std::filesystem::path old;    // where the old folder now is (its dated moved name), or empty
    std::filesystem::path aside;  // where this computer's earlier data now is (dated aside name), or empty
    std::string note;             // a warning to show with a successful move, or empty
    uint64_t files = 0;           // regular files copied and checked
    uint64_t bytes = 0;           // their bytes
};

// Carries out the Plan; decides nothing about where data goes. `stamp` goes
// into the dated names. `progress` may be null (no progress, no cancel);
// `fault` is for tests: returning true makes that step fail as if the file
// system had. Failures (the Result's error), in the order of the steps:
//   "not enough free space where the data goes (<n> MB needed, <m> MB free)"
//   "cannot remove <partial> (left by an earlier try)"
//   "cannot make <folder>[: <reason>]", "cannot list <source>: <reason>"
//   "cannot copy the link <path>: <reason>", "cannot read <path>: <reason>",
//   "cannot write <path>: <reason>", "cannot write <path> (a test's failure)", "cancelled"
// (<reason>: the system's message, "No space left on device", or "not a
// regular file" for a file that turned into a pipe since it was listed)
//   "the copy of <file> does not match the original (<folder>): nothing was moved"
//   "files in <source> changed while they were copied[ (<file>)]: nothing was moved; close the game and try again"
//   "cannot sync <folder>: <reason>"
//   "cannot set <root> aside", "<path> is there already",
//   "cannot rename <from> to <name>[: <reason>]"
//   "... (is a file in it open?): nothing was moved" (turning off, appdata not renamed)
// Turning on, an old folder that cannot be renamed is a success with a note.
Result move(const Plan& plan, Keep keep, const std::string& stamp, Progress* progress = nullptr,
            const FaultHook& fault = {});

// The local time as "%Y%m%d-%H%M%S" ("20261120-120000").
std::string stamp_now();

// The saves-folder setting to use after the data folder moved from old_data
// to new_data: the same place below new_data when the setting lies in
// old_data (new_data itself when it is old_data), else the setting unchanged
// (also when it is empty, relative, or reaches outside through "..").
std::string rebase_saves_dir(std::string_view saves_dir, const std::filesystem::path& old_data,
                             const std::filesystem::path& new_data);

// Beside the folder: its name, ".", the tag, "-" and the stamp, then "-2" up
// to "-999" when taken; empty when all are taken.
std::filesystem::path dated_name(const std::filesystem::path& folder, std::string_view tag, std::string_view stamp);

// Renames without ever replacing (renameat2 RENAME_NOREPLACE), up to five
// attempts, then syncs the folders that changed. Reasons:
//   "<to> is there already", "cannot rename <from> to <name of to>: <reason>"
bool rename_retry(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error = nullptr);

// Removes the folder and everything in it (links not followed), first giving
// the owner read, write and search on each folder in it, so that a copy's
// read-only folders do not keep their files. True when nothing is left.
bool remove_copy(const std::filesystem::path& folder, q9asset::RemoveProgress* progress = nullptr);

// A regular file as listed: its size, modification and change times
// (nanoseconds) and inode number. A file rewritten in place with the same
// size and modification time (a writer that puts the time back) still has a
// new change time; one replaced by a rename has a new inode.
struct FileStamp {
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};
// Every regular file under the folder by its relative path (folder links are
// not followed, links not listed); empty with no error when it is not a
// folder. A listing error stops the walk and sets the reason.
std::map<std::filesystem::path, FileStamp> list_files(const std::filesystem::path& folder,
                                                      std::string* error = nullptr);

}  // namespace q9launcher::portable
