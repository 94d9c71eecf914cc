// Portable mode and Add to Steam, as the App runs them.
#pragma once

#include <filesystem>

#include "ui/path_choice.h"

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

// The Settings page's PORTABLE MODE row: turns portable mode on or off
// (asks first, then starts the move).
void portable_toggle(App& app, bool on);
// "Remove the old copy...": asks whether to remove the copy a move left.
void confirm_portable_remove(App& app);
// A picture chosen with the Settings page's "Cover image...", "Background
// image..." or "Logo image..." (kind SteamCover, SteamBackground or
// SteamLogo): becomes the Steam picture of that kind; launcher.ini is saved.
void choose_steam_picture(App& app, DialogKind kind, const std::filesystem::path& file);

}  // namespace q9launcher
