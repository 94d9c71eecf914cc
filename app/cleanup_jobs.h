// The long removals as background jobs, so that the window opens at once and
// never freezes: at start-up, what an update install or a data move that was
// cut short left behind (the install folder's staging area and trash, the
// move's ".partial" folders), told by a status line; and the portable page's
// "Remove the old copy", with a progress dialog and Cancel. Main thread only;
// each thread shares only its App::RemovalJob.
//
//   StartupCleanup           what start-up leaves to the clean-up job
//   start_startup_cleanup    starts it, when there is something to remove
//   poll_startup_cleanup     once a frame: takes its end, then a portable request that waited
//   cleanup_status           the status line while it runs
//   cleanup_busy             why an update install or a move must wait for it
//   start_old_copy_removal   "Remove the old copy" as a job
//   poll_old_copy_removal    once a frame: its progress dialog, then its outcome
//   stop_cleanup_jobs        shut-down: cancels and joins both
#pragma once

#include <filesystem>
#include <string>

namespace q9launcher {

struct App;

namespace portable {
struct Record;
}

struct StartupCleanup {
    std::filesystem::path install_folder;  // an update's staging area and trash in it; empty: none
    std::filesystem::path launcher_dir;    // the ".partial" folders of a move (portable::clean_partials);
    std::filesystem::path home_data_dir;   // both empty: none
    std::filesystem::path mods_folder;     // what killed mod installs left (clean_install_leftovers); empty: none
};

// Starts the clean-up's thread when anything of it is there
// (installer::leftovers_present, portable::partials_present,
// q9mod::install_leftovers_present); nothing otherwise, and nothing while one
// runs. The thread prints one console line for the .partial folders it
// removed, one for the mods' work folders it removed or put back, and one for
// each of their notes.
void start_startup_cleanup(App& app, const StartupCleanup& cleanup);

// In the frame that finds the clean-up finished: joins its thread and drops
// the job, reads the mods again when an installed copy was put back, then
// takes the portable-mode request that waited for it
// (take_portable_request); returns true. False while it runs or when none
// exists.
bool poll_startup_cleanup(App& app);

// "Removing what an interrupted update, data move or mod install left: <n>
// items." while the clean-up runs (translated, marked verbatim); empty
// otherwise.
std::string cleanup_status(const App& app);

// Why an update install, going back to the previous version or a move of the
// data folder cannot start now: the clean-up still runs; empty otherwise.
std::string cleanup_busy(const App& app);

// Starts removing every copy the record names (the old copy, the data set
// aside, the copies of earlier moves) on a thread of its own, with the
// progress dialog "Removing the old copy" and Cancel. Nothing while a
// removal runs.
void start_old_copy_removal(App& app, const portable::Record& record);

// While the removal runs, shows its progress dialog (never over another
// dialog) and returns false. In the frame that finds it finished: joins its
// thread, drops the job, closes its dialog and tells the outcome in the
// portable page's last change, translated and marked verbatim: "The copy in
// <folder> was removed." for each copy that went, then how it ended (a whole removal also
// clears the record; a stopped or failed one keeps it without the copies that
// went, so that the rest can be removed later); returns true.
bool poll_old_copy_removal(App& app);

// Shut-down: cancels both removals and joins their threads; what they left
// is removed at the next start or by the next "Remove the old copy".
void stop_cleanup_jobs(App& app);

}  // namespace q9launcher
