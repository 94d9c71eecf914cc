#include "app/update_jobs.h"

namespace q9launcher {

// Will run the installer's clean_leftovers on the launcher's folder.
void clean_update_leftovers(const std::filesystem::path&) {}

// Will start the update-check thread against the release feed.
void start_update_check(App&) {}

// Will take the finished check's answer into launcher.ini and the pages.
void poll_update(App&) {}

}  // namespace q9launcher
