// Where every chosen path ends: a path picked in the system dialog or the
// launcher's own list, or typed, goes to apply_chosen_path with what it is
// for, which stores it, exports or imports a save, or hands it on, and
// leaves its outcome in the status line of the page that asked.
#pragma once

#include <filesystem>
#include <string>

#include "ui/path_choice.h"

namespace q9launcher {

struct App;

// Acts on a chosen path (UTF-8) by its kind, then, for every kind but the
// saves folder, the Steam pictures, the Xbox import and the prototype cars,
// re-reads what the pages show (refresh_behind: the mods on a job). A chosen
// HD pack or music folder is counted on a job (check_chosen_folder).
void apply_chosen_path(App& app, DialogKind kind, const std::string& path);

// Checks the game data path and stores it in launcher.ini, switching to the
// folder inside it where the game's files are; leaves its own line in
// game_note when it switched or could not store the path (the path is then
// used for this run).
void remember_game_folder(App& app, const std::filesystem::path& path);

}  // namespace q9launcher
