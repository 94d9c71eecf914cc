// The update check and the installer's start-up clean-up, as the App runs them.
#pragma once

#include <filesystem>

#include "update/installer.h"

namespace q9launcher {

struct App;

// At start: undoes an update swap that was cut short (never finishes it) and
// removes the staging area and the trash.
void clean_update_leftovers(const std::filesystem::path& launcher_dir);

// "Undo the last update" of the Settings page: brings the previous version
// back into the launcher's folder (installer::roll_back); a failure is also
// printed on the console. The page calls this when installer::can_roll_back
// holds, sets a restart as pending on success and shows the error text
// otherwise.
installer::Result undo_last_update(const App& app);

// "Restart now": starts the launcher that is now in place and quits.
void restart_launcher(App& app);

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
