// The Game Data page's card (the game data in use, its check marks, its
// summary and the page's last message) laid out without drawing, and the
// page's buttons and paragraph as data. The page draws what this gives.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_check.h"

namespace q9launcher {

// Colours by role, mapped to the palette by the drawing.
enum class Tone { Text, Dim, Faint, Good, Warning, Danger };

// One paragraph: its text, top-left corner, wrap width and size.
struct PanelText {
    std::string text;
    float x = 0, y = 0, width = 0, size = 16;
    bool bold = false;
    Tone tone = Tone::Text;
};

struct PanelDot {
    float x = 0, y = 0, radius = 5;  // centre
    Tone tone = Tone::Good;
};

// One checked item: a mark (a check when found, else a cross) centred at
// (mark_x, mark_y), 16 px with a 2.4 px stroke; its name at (name_x, y) in
// 16 px bold; 9 px after the name its detail (`what`, with "(optional)"
// after it when optional) in 16 px regular, dim.
struct PanelItem {
    float mark_x = 0, mark_y = 0;
    bool found = false;
    Tone mark = Tone::Good;
    float name_x = 0, y = 0;
    std::string name;
    Tone name_tone = Tone::Text;
    std::string what;
    bool optional = false;
};

struct GameDataPanel {
    float heading_x = 0, heading_y = 0;  // "Folder or disc image"
    PanelText value;                     // the path (verbatim), or "Not found."
    std::vector<PanelItem> items;
    std::vector<PanelDot> dots;
    std::vector<PanelText> lines;  // the summary, the program problem, the page's message
    float bottom = 0;              // the card's bottom
};

// The number of lines a text wraps into at a size, weight and width (the
// Text renderer's wrap).
using LineCount = std::function<size_t(std::string_view text, float size, bool bold, float width)>;

// The card at (x, y), w wide, for the game data in use, its check and the
// page's last message.
GameDataPanel game_data_panel(const std::filesystem::path& game_data, const GameCheck& check, const std::string& note,
                              float x, float y, float w, const LineCount& lines);

// One button of the page: label, style (0 primary, 1 normal, 2 danger),
// enabled, minimum width and the help line's description.
struct PageButton {
    const char* label;
    int style;
    bool enabled;
    float min_width;
    const char* description;
};
// Choose folder, Choose disc image, Type a path, Search again, Open (only
// while the check is usable).
std::array<PageButton, 5> game_data_buttons(const GameCheck& check);

// The title of the "Type a path" dialog of the page.
inline constexpr const char* kGameDataTypeTitle = "Game data folder or disc image";
// The paragraph below the buttons, 13.5 px, faint.
inline constexpr const char* kGameDataParagraph =
    "You need your own copy of Vantor 3: Ruckmar (USA, SLUS-58291). The port includes no game data. Choose your "
    "disc's image (a .iso as disc dumping tools make it, or a raw .bin), or copy everything on the disc into one "
    "folder and choose that folder. A .chd image of the disc works too. The game reads its files from it each start "
    "(dadezo_zovi --game). Nothing in it is changed.";
inline constexpr float kGameDataParagraphSize = 13.5f;

// What "Open" opens: a disc image's folder, else the path itself.
std::filesystem::path game_folder_to_open(const std::filesystem::path& game_data);

}  // namespace q9launcher
