// The update check and the installer's start-up clean-up, as the App runs them.
#pragma once

#include <filesystem>

namespace q9launcher {

struct App;

// At start: finishes or undoes an update swap that was cut short.
void clean_update_leftovers(const std::filesystem::path& launcher_dir);
// Starts the update-check job; nothing when one exists or checks are off.
void start_update_check(App& app);
// Once a frame: takes the update check's result.
void poll_update(App& app);

}  // namespace q9launcher
