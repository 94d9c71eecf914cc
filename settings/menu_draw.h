// The in-game menu's draw list: rectangles, texts and pictures in the
// 640 x 448 canvas that the game renders in list order, and the builders and
// the text-width estimate both the full menu and the side panel use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace q9settings {

enum MenuItemKind : uint8_t { kItemHeader = 0, kItemRect = 1, kItemText = 2, kItemPicture = 3 };

struct MenuItem {
    uint8_t kind = kItemHeader;
    uint8_t style = 0;                          // a rectangle's shape, or a text's style bits
    float x = 0, y = 0, width = 0, height = 0;  // a text's height is its pixel size
    uint32_t colour = 0;                        // red in the lowest byte, alpha in the highest
    std::string text;
    bool operator==(const MenuItem&) const = default;
};

// Width in canvas pixels of a text at a pixel size and style.
using MenuMeasure = std::function<float(std::string_view, float, uint8_t)>;

// The estimate used when the game gives no measuring function.
float fallback_measure(std::string_view text, float size, uint8_t style);

struct MenuColour {
    uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

namespace menu_colour {
inline constexpr MenuColour kBackdrop{6, 12, 32, 255};
inline constexpr MenuColour kGrid{70, 120, 210, 26};
inline constexpr MenuColour kHeaderBand{20, 52, 128, 70};
inline constexpr MenuColour kTitleBand{28, 84, 196, 255};
inline constexpr MenuColour kOrange{255, 176, 32, 255};
inline constexpr MenuColour kTabButton{10, 22, 56, 230};
inline constexpr MenuColour kGrey{108, 124, 156, 255};
inline constexpr MenuColour kTabSelected{44, 112, 232, 255};
inline constexpr MenuColour kTab{18, 40, 92, 230};
inline constexpr MenuColour kPale{176, 196, 232, 255};
inline constexpr MenuColour kList{16, 36, 84, 214};
inline constexpr MenuColour kBorder{70, 130, 230, 150};
inline constexpr MenuColour kFocus{38, 104, 224, 255};  // alpha pulses
inline constexpr MenuColour kDark{6, 14, 38, 220};
inline constexpr MenuColour kPaleBlue{150, 178, 226, 255};
inline constexpr MenuColour kActionButton{26, 60, 136, 240};
inline constexpr MenuColour kInk{16, 20, 40, 255};
inline constexpr MenuColour kHelpBox{10, 24, 60, 220};
inline constexpr MenuColour kHintBar{8, 18, 46, 220};
inline constexpr MenuColour kMessageBox{20, 50, 120, 250};
inline constexpr MenuColour kWhite{255, 255, 255, 255};
inline constexpr MenuColour kBlack{0, 0, 0, 255};
constexpr MenuColour with_alpha(MenuColour c, uint8_t alpha) { return {c.red, c.green, c.blue, alpha}; }
constexpr MenuColour dimmed(MenuColour c) { return with_alpha(c, 77); }
}  // namespace menu_colour

// e(t) = t^2 (3 - 2t) with t clamped to 0..1.
float menu_ease(float t);

// Appends items to a list; every alpha is scaled by the opacity.
struct DrawList {
    std::vector<MenuItem>& items;
    MenuMeasure measure;  // never empty
    std::string image_folder;
    float opacity = 1;

    void add_rect(MenuColour colour, uint8_t shape, float x, float y, float width, float height);
    void add_picture(const std::string& name, MenuColour colour, float x, float y, float width, float height);
    void add_text(std::string_view text, MenuColour colour, uint8_t style, float x, float y, float width, float size);
    std::vector<std::string> wrap_lines(std::string_view text, int max_lines, float width, float size) const;
    uint32_t pack(MenuColour colour) const;
};

// Starts the items of a menu picture in `out`: the header item first (white,
// carrying `header`), with room for `reserve` items. The list fades in over
// the menu's first 0.22 s open; an empty measure becomes fallback_measure.
DrawList begin_menu_items(std::vector<MenuItem>& out, std::size_t reserve, const std::string& header,
                          const std::string& image_folder, const MenuMeasure& measure, float open_time);

}  // namespace q9settings
