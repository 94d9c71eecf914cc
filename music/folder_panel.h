// What the launcher's Music page shows about the player's music folder,
// computed apart from the drawing: the sentences about the songs found and
// what the radio plays, the folder panel's layout (the same for the measuring
// and the drawing pass), and the four folder buttons. Texts are English and
// translated when drawn; colours are tones that the page maps to its palette.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace q9music {

enum class Tone { text, dim, faint, good, warning, danger };

struct PanelLine {
    std::string text;
    Tone tone = Tone::faint;
    bool verbatim = false;  // the player's own text (a path): shown as it is, never translated
};

constexpr const char* kMusicFolderTitle = "Music folder";  // the panel's heading, the path dialog's title
constexpr const char* kNoFolderText = "None chosen.";
constexpr const char* kFolderRemovedNote = "No music folder: the game's VU VOZU songs.";
// The game's VU VOZU page lists this many songs.
constexpr uint64_t kGameListedSongs = 200;

// The "Songs" row: what the music folder check found. `problem` is the
// check's text about folders that could not be read (empty when none).
PanelLine songs_line(bool folder_set, bool folder_found, uint64_t songs, std::string_view problem);

// The "Radio" row: what the game's radio plays in that playlist mode (0 the
// game's songs only, 1 custom only, 2 mixed) with or without songs of yours
// (a folder is set and holds at least one song).
PanelLine radio_line(int playlist_mode, bool songs_of_yours);

// The number of lines a text takes wrapped to `width` at `size` px, regular
// or bold; the page passes its text renderer's wrapping.
using LineCount = std::function<int(const PanelLine& text, float size, bool bold, float width)>;

struct PanelRow {
    std::string label;  // "Songs", "Radio", "Last change"
    PanelLine value;
    float y = 0;
    int lines = 1;  // of the value, wrapped at 16 px to the value column
};

// The folder panel laid out: everything at x, `width` wide, from the heading
// down. The page draws a rounded rectangle from the panel's top to `bottom`
// (radius 12, the panel colour), then the heading at heading_y, the folder
// text at folder_y (bold, 18 px, wrapped to width) and the rows.
struct FolderPanel {
    float x = 0;
    float width = 0;
    float heading_y = 0;
    float folder_y = 0;
    PanelLine folder;  // the folder (verbatim, in the text colour) or "None chosen." (dim)
    int folder_lines = 1;
    std::vector<PanelRow> rows;
    float bottom = 0;  // the y just below the panel
};

constexpr float kRowLine = 21.12f;             // 16 px text x 1.32
constexpr float kFolderLine = 23.76f;          // 18 px text x 1.32
constexpr float kValueColumnInset = 22 + 150;  // the narrowest value column of a bullet row is width - this

// `heading_size`: 14 when the App draws its headings at 14 px (the game's
// look), else 12.5. `folder` is the music folder setting (empty: none);
// `last_change` the page's last-change text, a row only when not empty.
FolderPanel folder_panel(float top, float left, float width, float heading_size, std::string_view folder,
                         const PanelLine& songs, const PanelLine& radio, std::string_view last_change,
                         const LineCount& lines);

struct FolderButton {
    std::string label;
    int style = 1;  // 0 accent, 1 plain, 2 danger
    float min_width = 0;
    bool enabled = true;
    std::string description;  // the help line of the button
};

// "Choose folder...", "Type a path...", "Open" (a folder is set and the last
// check found it) and "Remove" (a folder is set), in this order.
std::vector<FolderButton> folder_buttons(bool folder_set, bool folder_found);

}  // namespace q9music
