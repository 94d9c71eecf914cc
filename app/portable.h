// Portable mode and Add to Steam, as the App runs them.
#pragma once

namespace q9launcher {

struct App;

// Whether this run can switch portable mode (never from an AppImage or a
// Flatpak).
bool portable_offered();
// At start: takes a portable-mode request the game left, or asks about an
// old copy.
void take_portable_request(App& app);
// Once a frame: the data move's progress and result.
void poll_portable(App& app);
// After a present while steam_requested is set: adds the game to Steam and
// clears the flag.
void add_to_steam(App& app);

}  // namespace q9launcher
