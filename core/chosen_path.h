// What choosing the game data, the HD texture pack folder or the music folder
// does to the launcher's remembered state, and what it says. The App copies
// the results into its members; nothing here touches a window.
//
//   remember_game_folder   check a chosen game data path and store it in launcher.ini
//   game_chosen_note       the Game Data page's line after a choice
//   search_game_again      "Search again": the usual places, remembered when found
//   hd_chosen_note         the HD page's line after choosing the pack folder
//   music_chosen_note      the Music page's line after choosing the music folder
#pragma once

#include <filesystem>
#include <string>

#include "core/config.h"
#include "core/folder_checks.h"
#include "core/game_check.h"

namespace q9launcher {

// A game data path as remembered: the path in use, its check, and the line
// the Game Data page shows (empty: the caller says what fits).
struct RememberedGame {
    std::filesystem::path game_data;
    GameCheck check;
    std::string note;
    bool stored = false;  // launcher.ini holds the path
};

// Checks the path; when the game's files are in a folder inside it, uses that
// folder instead ("Using <path> (the game's files are in it)."). The path is
// remembered even when its check fails: config.game_dir takes it and
// launcher.ini is written durably. A failed write leaves "Cannot remember
// the folder: <reason>" (the path stays in use for this run). A path whose
// text holds a line break is not stored at all (no line of launcher.ini may
// come from a folder name), with the same kind of line.
RememberedGame remember_game_folder(const std::filesystem::path& chosen, const ProgramTest& program, Config& config,
                                    const std::filesystem::path& config_file);

// The line after a chosen game data path: the remembering's own line; else
// the check's summary when it failed; else, when the game will not run from
// it anyway, that it is remembered but cannot run (the check's warning says
// why); else "Remembered: the game starts with this folder." (or "with this
// disc image." for an image).
std::string game_chosen_note(const RememberedGame& remembered);

struct GameSearch {
    bool found = false;
    RememberedGame remembered;  // when found
    std::string note;           // the line the page shows
};
// Looks in the usual places (game or data/game beside the launcher, the
// folder it was started from). Found: remembered, "Found and remembered:
// <path>". Not found: nothing changes, "Not found in the usual places:
// choose the folder.".
GameSearch search_game_again(const std::filesystem::path& launcher_dir, const std::filesystem::path& start_dir,
                             const ProgramTest& program, Config& config, const std::filesystem::path& config_file);

// The line after choosing the HD texture pack folder, from its new check.
std::string hd_chosen_note(const HdFolderCheck& check);
// The line after choosing the music folder, from its new check.
std::string music_chosen_note(const MusicFolderCheck& check);

}  // namespace q9launcher
