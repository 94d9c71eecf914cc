// The update check and the installer's start-up clean-up, as the App runs them.
#pragma once

#include <filesystem>

namespace q9launcher {

struct App;

// At start: finishes or undoes an update swap that was cut short.
void clean_update_leftovers(const std::filesystem::path& launcher_dir);

// Starts the update-check job on its own thread: it reads the answer file
// (update_answer_file) when one is set, else asks the release feed when
// update_fetch allows, else fails with "no requests in a check run".
// Nothing when a job exists (running, or done and not yet polled) or the
// check is switched off.
void start_update_check(App& app);

// Once a frame: when the check's thread has stored its answer, joins it,
// drops the job and, when the check is still switched on, folds the answer
// into the update cache and saves launcher.ini (switched off meanwhile, the
// answer is dropped). While a move of the data folder runs, a finished
// check waits for it. True when a finished check was taken in this call.
bool poll_update(App& app);

}  // namespace q9launcher
