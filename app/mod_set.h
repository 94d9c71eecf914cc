// The App's installed mods, their order and the overlay they build.
#pragma once

namespace q9launcher {

struct App;

// Re-reads the installed mods and rebuilds the enabled set and the overlay.
void refresh_mods(App& app);

}  // namespace q9launcher
