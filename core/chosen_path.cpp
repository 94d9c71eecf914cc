/*
 * Turns a choice of game data, HD pack or music folder into remembered state and the one line a
 * page shows. search_game_again finds a path and hands it to remember_game_folder, which checks it
 * and stores it through save_config; game_chosen_note words the outcome of such a remembering. The
 * HD and music functions only turn a finished check into text.
 */
#include "core/chosen_path.h"

#include <system_error>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

RememberedGame remember_game_folder(const fs::path& chosen, const ProgramTest& program, Config& config,
                                    const fs::path& config_file) {
    RememberedGame r;
    r.game_data = chosen;
    r.check = check_game_folder(chosen, program);
    if (!r.check.ok && !r.check.found_in.empty()) {
        r.note = "Using " + utf8_of(r.check.found_in) + " (the game's files are in it).";
        // The inner folder is checked afresh, so that r.check describes the path that gets stored
        // and not the one first chosen.
        r.game_data = r.check.found_in;
        r.check = check_game_folder(r.game_data, program);
    }
    const std::string text = utf8_of(r.game_data);
    if (text.find_first_of("\r\n") != std::string::npos) {
        // Returning here leaves config.game_dir and launcher.ini as they were, while r.game_data
        // still carries the path.
        r.note = "Cannot remember the folder: its path holds a line break";
        return r;
    }
    config.game_dir = text;
    std::string err;
    r.stored = save_config(config_file, config, &err);
    // A failed save replaces an earlier "Using ..." note.
    if (!r.stored) r.note = "Cannot remember the folder: " + err;
    return r;
}

std::string game_chosen_note(const RememberedGame& remembered) {
    // A note outranks the check, so a failed save is reported even when the check failed too.
    if (!remembered.note.empty()) return remembered.note;
    if (!remembered.check.ok) return remembered.check.summary;
    // The check's own warning, just above the note, says why it will not run.
    if (!remembered.check.program_problem.empty()) {
        return "Remembered, but this port cannot run the game from it (see above).";
    }
    std::error_code ec;
    // With ec given, a path that cannot be examined does not throw; it gets the folder wording.
    return fs::is_regular_file(remembered.game_data, ec) ? "Remembered: the game starts with this disc image."
                                                         : "Remembered: the game starts with this folder.";
}

GameSearch search_game_again(const fs::path& launcher_dir, const fs::path& start_dir, const ProgramTest& program,
                             Config& config, const fs::path& config_file) {
    GameSearch s;
    const fs::path found = find_game_folder("", launcher_dir, start_dir, program);
    if (found.empty()) {
        s.note = "Not found in the usual places: choose the folder.";
        return s;
    }
    s.found = true;
    s.remembered = remember_game_folder(found, program, config, config_file);
    s.note = "Found and remembered: " + utf8_of(found);
    return s;
}

std::string hd_chosen_note(const HdFolderCheck& check) {
    if (!check.is_folder) return "That folder is not there.";
    // This must come before the plain zero test: count 0 with unused 3 means images are there but
    // under other names.
    if (check.count == 0 && check.unused > 0)
        return "Chosen, but its .dds / .png images are not named for the game's textures, so none is used.";
    if (check.count == 0) return "Chosen, but no .dds / .png images were found in it.";
    return "Folder chosen: in use from the next start.";
}

std::string music_chosen_note(const MusicFolderCheck& check) {
    if (!check.is_folder) return "That folder is not there.";
    if (check.total == 0) return "Chosen, but no MP3, FLAC, Ogg Vorbis or WAV files were found in it.";
    if (check.total == 1) return "1 song found: in use from the next song (PLAYLIST: Custom only or Mixed).";
    return std::to_string(check.total) + " songs found: in use from the next song (PLAYLIST: Custom only or Mixed).";
}

}  // namespace q9launcher
