// SAVES (the in-game save file, only while one is in use) and MODS.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"

namespace q9settings {

// Reads only env. Rows keep the order they are pushed in, and the last one is added only when
// there is a result to tell.
Tab saves_tab(const Env& env) {
    Tab tab{"SAVES", {}};
    auto& rows = tab.rows;
    const std::string file = std::to_string(env.save_file);

    rows.push_back(action_row(110, "SAVE FILE IN USE", "File " + file,
                              "The game saves by itself to profile-" + file +
                                  ".sav in the save folder (its three profiles). Copy the file to take them to "
                                  "another computer."));

    std::vector<std::string> files;
    // The index is zero-based and the label one-based: i = 2 gives "File 3", with " (new)" when
    // its flag is not set. The count here and the upper bound of the clamp below must stay equal,
    // or a choice could point past the list.
    for (int i = 0; i < 5; ++i)
        files.push_back("File " + std::to_string(i + 1) + (env.save_files_present[i] ? "" : " (new)"));
    // A start file below 1 falls back to the file in use. With 0 and file 3 in use, start is 3 and
    // the row selects index 2; a 9 is clamped to 5, index 4.
    const int32_t start = env.start_save_file < 1 ? env.save_file : env.start_save_file;
    rows.push_back(choice_row(103, "SAVE FILE AT START", std::move(files), std::clamp(start, 1, 5) - 1,
                              "Each save file holds three profiles of its own: more files, more profiles. Applies "
                              "at the next start."));

    rows.push_back(pressable(action_row(102, "SAVE FOLDER", "Open", env.save_folder)));
    rows.push_back(
        pressable(action_row(100, "EXPORT SAVE", "Export", "Writes this profile to a .sav file of your choice.")));
    rows.push_back(pressable(action_row(101, "IMPORT SAVE", "Import",
                                        "Replaces this profile with a saved game: a .sav, a PS2 save (.psu, .max) or "
                                        "a PCSX2 memory card (.ps2, or a folder card). PCSX2's card is usually "
                                        "Mcd001.ps2 in its memcards folder. Applies at the next start.")));
    // The outcome is read from the text itself: "FAILED" in capitals anywhere in it shows
    // "Failed", any other wording "Done". The whole text becomes the row's help.
    if (!env.save_result.empty())
        rows.push_back(action_row(112, "LAST RESULT",
                                  env.save_result.find("FAILED") != std::string::npos ? "Failed" : "Done",
                                  env.save_result));
    return tab;
}

Tab mods_tab(const Settings& s, const Env& env) {
    // Starts from a copy of env's mod rows, so the developer rows follow them and are there even
    // when that list is empty.
    Tab tab{"MODS", env.mod_rows};
    tab.rows.push_back(heading_row(heading_id(0x12), "DEVELOPER"));
    tab.rows.push_back(toggle_row(170, "DEVELOPER MODS", s.developer_mods != 0,
                                  "On: the tuning console. A DEVELOPER tab here and F9 in a race show the game's "
                                  "tuning values and let you change them (that changes gameplay; replays keep the "
                                  "changes). Applies at the next start."));
    return tab;
}

}  // namespace q9settings
