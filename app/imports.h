// The custom-car, language, DJ voice and prototype-car imports, as the
// App's per-frame steps and refreshes reach them.
#pragma once

#include <string>
#include <vector>

namespace q9launcher {

struct App;

// Rescans the custom cars (cars/custom) into the App (app/custom_cars.cpp).
void rescan_custom_cars(App& app);
// Once a frame: the DJ voice / training-video import's progress, and its
// result once it ended (true in the frame that took it).
// (app/language_import.cpp)
bool poll_dj_import(App& app);
// Once a frame: the prototype-car import's progress and result
// (app/prototype_import.cpp).
void poll_beta_import(App& app);
// Imports the prototype car files (UTF-8 paths) as one job, with the donors
// answered so far (app/prototype_import.cpp).
void start_beta_files(App& app, const std::vector<std::string>& paths);

}  // namespace q9launcher
