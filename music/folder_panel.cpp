/*
 * Turns the state of the music folder into toned sentences, panel positions and button entries,
 * drawing nothing itself. The songs and radio lines reach the layout ready made, and their wrapped
 * heights push down whatever follows. Positions come from one running y, so the order of the steps
 * in the layout is the order on screen.
 */
#include "music/folder_panel.h"

#include <algorithm>

namespace q9music {

PanelLine songs_line(bool folder_set, bool folder_found, uint64_t songs, std::string_view problem) {
    PanelLine line;
    if (!folder_set) {
        return {"Choose a folder of MP3, FLAC, Ogg Vorbis or WAV files (subfolders too).", Tone::faint};
    }
    if (!folder_found) {
        line = {"The folder is not there (moved, or on a drive that is not connected).", Tone::danger};
    } else if (songs == 0) {
        line = {"No MP3, FLAC, Ogg Vorbis or WAV files in it or its subfolders.", Tone::warning};
    } else {
        line.tone = Tone::good;
        line.text = std::to_string(songs) + (songs == 1 ? " song" : " songs") +
                    " found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included).";
        // 200 songs get no note, 201 do.
        if (songs > kGameListedSongs) line.text += " The game's VU VOZU page lists the first 200.";
    }
    // Joins whichever sentence was chosen above, the missing-folder one included; the full stop is
    // added here, so the problem text should come without one.
    if (!problem.empty()) line.text += " Not every folder could be read: " + std::string(problem) + ".";
    return line;
}

PanelLine radio_line(int playlist_mode, bool songs_of_yours) {
    if (playlist_mode <= 0) {
        PanelLine line{"VU Vozu only: the game's own songs (your music is off).", Tone::faint};
        if (songs_of_yours) line.text += " Choose Custom only or Mixed in PLAYLIST below to hear your songs.";
        return line;
    }
    // Modes of 0 and below have returned already; 1 is custom only and every higher value reads as
    // mixed.
    const bool custom_only = playlist_mode == 1;
    if (!songs_of_yours) {
        return {std::string(custom_only ? "Custom only" : "Mixed") +
                    ", but there are no songs of yours to play: the game's VU VOZU songs play.",
                Tone::warning};
    }
    return {std::string(custom_only ? "Custom only: the songs of your music folder."
                                    : "Mixed: your songs and the game's VU VOZU songs.") +
                " Each song plays as set on the game's VU VOZU page.",
            Tone::good};
}

// With top 100, heading size 12.5 and one-line texts, the heading is at 120, the folder at 142.5,
// the rows at 174.26 and 205.38, and the bottom at 246.5.
FolderPanel folder_panel(float top, float left, float width, float heading_size, std::string_view folder,
                         const PanelLine& songs, const PanelLine& radio, std::string_view last_change,
                         const LineCount& lines) {
    FolderPanel p;
    p.x = left + 24;
    p.width = width - 48;
    float y = top + 20;
    p.heading_y = y;
    y += heading_size * 1.32f + 6;

    p.folder = folder.empty() ? PanelLine{kNoFolderText, Tone::dim} : PanelLine{std::string(folder), Tone::text, true};
    p.folder_y = y;
    // Without a line counter every text counts as one line; a count below 1 is raised so that the
    // rows cannot move up into the folder text.
    p.folder_lines = std::max(lines ? lines(p.folder, 18, true, p.width) : 1, 1);
    y += float(p.folder_lines) * kFolderLine + 8;

    auto add_row = [&](const char* label, const PanelLine& value) {
        PanelRow row{label, value, y, lines ? lines(value, 16, false, p.width - kValueColumnInset) : 1};
        // The row has stored its y before this moves on. Three lines take 63.36 + 10; a count of 0
        // still takes one line's height, though row.lines keeps the 0.
        y += std::max(float(row.lines) * kRowLine, kRowLine) + 10;
        p.rows.push_back(std::move(row));
    };
    add_row("Songs", songs);
    add_row("Radio", radio);
    if (!last_change.empty()) add_row("Last change", PanelLine{std::string(last_change), Tone::dim});
    p.bottom = y + 10;
    return p;
}

std::vector<FolderButton> folder_buttons(bool folder_set, bool folder_found) {
    // Remove needs only a set folder, so one that has gone missing can still be cleared.
    return {
        {"Choose folder...", 0, 230, true,
         "A folder of your music: MP3, FLAC, Ogg Vorbis or WAV files (subfolders too). In the game: MUSIC FOLDER. "
         "With a controller: the launcher's own folder list."},
        {"Type a path...", 1, 190, true,
         "Type or paste the folder's path instead. With a controller: an on-screen keyboard."},
        {"Open", 1, 130, folder_set && folder_found, "Opens the folder in the file manager."},
        {"Remove", 2, 150, folder_set,
         "Stop using the chosen folder (the files stay). In the game: REMOVE MUSIC FOLDER."},
    };
}

}  // namespace q9music
