// The self-check and screenshot mode (--screenshot DIR).
#pragma once

#include <filesystem>

namespace q9launcher {

struct App;

// Runs the self-check on the App in place of the main loop; its exit status.
int screenshots(App& app, const std::filesystem::path& folder);

}  // namespace q9launcher
