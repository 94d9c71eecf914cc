/*
 * Checks the menu's draw list as plain data. A Content goes through one update, so that the menu
 * has it and the fade is over, and items then returns the rectangles, texts and colours that are
 * compared. Coordinates lie in a space of 640 by 448 and are matched exactly for rectangles.
 * tab_edges belongs to the menu and is read after items has run. The last test paints a list into
 * pixels and looks for a slider's knob.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "asset/png.h"
#include "settings/menu.h"

namespace q9settings {
namespace {

Row toggle(int32_t id, std::string label = "ROW") {
    Row row;
    row.id = id;
    row.kind = kToggle;
    row.label = std::move(label);
    row.help = "Help text.";
    return row;
}

Content with_tabs(std::vector<std::string> names, size_t rows) {
    Content content;
    for (const std::string& name : names) {
        Tab tab;
        tab.name = name;
        for (size_t i = 0; i < rows; ++i) tab.rows.push_back(toggle(static_cast<int32_t>(i + 1)));
        content.tabs.push_back(std::move(tab));
    }
    return content;
}

// A menu shown long enough to be fully faded in.
Menu shown(const Content& content) {
    Menu menu;
    menu.open(0);
    Input input;
    input.dt = 1;
    menu.update(content, input);
    return menu;
}

bool has_rect(const std::vector<MenuItem>& items, float x, float y, float w, float h) {
    return std::any_of(items.begin(), items.end(), [&](const MenuItem& i) {
        return i.kind == kItemRect && i.x == x && i.y == y && i.width == w && i.height == h;
    });
}

TEST(MenuDraw, TabEdgesFillTheStrip) {
    Menu one = shown(with_tabs({"A"}, 1));
    const auto items = one.items("hdr", "", {});
    EXPECT_EQ(one.tab_edges, (std::vector<float>{78, 562}));
    EXPECT_EQ(items[0], (MenuItem{kItemHeader, 0, 0, 0, 0, 0, 0xFFFFFFFFu, "hdr"}));

    Menu many = shown(with_tabs(std::vector<std::string>(10, "A VERY LONG TAB NAME"), 1));
    many.items("", "", {});
    ASSERT_EQ(many.tab_edges.size(), 11u);
    EXPECT_EQ(many.tab_edges.back(), 562);
    for (size_t i = 1; i < many.tab_edges.size(); ++i) EXPECT_GT(many.tab_edges[i], many.tab_edges[i - 1]);
}

TEST(MenuDraw, ScrollThumb) {
    Menu menu = shown(with_tabs({"A"}, 11));
    // Ten rows fit, so 11 rows scroll by one at most: top 1 is the end, and the thumb's bottom
    // lies at 128 + 184 = 312.
    menu.top = 1;
    EXPECT_TRUE(has_rect(menu.items("", "", {}), 595, 128, 4, 184));
    Menu long_menu = shown(with_tabs({"A"}, 300));
    // In proportion, ten of 300 rows on the track from 110 to 312 would give a thumb under 7 high;
    // 12 is expected instead, as a minimum.
    EXPECT_TRUE(has_rect(long_menu.items("", "", {}), 595, 110, 4, 12));
}

TEST(MenuDraw, TextsShrinkToAFloorAndLongHelpIsCut) {
    std::vector<MenuItem> out;
    DrawList list{out, [](std::string_view t, float size, uint8_t) { return t.size() * size; }, "", 1};
    list.add_text("abcd", {}, 1, 0, 10, 30, 10);      // 40 wide in 30: 7.5
    list.add_text("abcdefgh", {}, 1, 0, 10, 30, 10);  // 80 wide: floor 7.5 as well
    list.add_text("ab", {}, 1, 0, 10, 30, 10);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0].height, 7.5f);
    // 10 * 30 / 40 gives size 7.5, and the 2.5 saved is split above and below: 10 + 2.5 / 2 =
    // 11.25.
    EXPECT_FLOAT_EQ(out[0].y, 11.25f);
    // Fitting would take size 3.75, but shrinking stops at three quarters of the asked size, so
    // this text stays wider than its box.
    EXPECT_FLOAT_EQ(out[1].height, 7.5f);
    EXPECT_FLOAT_EQ(out[2].height, 10);

    // 3000 bytes of two-byte characters after one ASCII byte: cut at 1023.
    std::string help = "x";
    while (help.size() < 3000) help += "\xC3\xA9";
    out.clear();
    list.add_text(help, {}, 1, 0, 0, 1e9f, 10);
    ASSERT_EQ(out.size(), 1u);
    // 1 + 511 * 2 = 1023 ends on a whole character; a 1024th byte would be the first half of a
    // pair.
    EXPECT_EQ(out[0].text.size(), 1023u);

    Content content = with_tabs({"A"}, 1);
    std::string words;
    for (int i = 0; i < 500; ++i) words += "word ";
    content.tabs[0].rows[0].help = words;
    Menu menu = shown(content);
    const auto items = menu.items("", "", {});
    const auto lines = std::count_if(items.begin(), items.end(), [](const MenuItem& i) {
        return i.kind == kItemText && i.x == 46 && i.width == 548;
    });
    EXPECT_EQ(lines, 3);
}

TEST(MenuDraw, PromptsDropInPriorityOrder) {
    // A measure that makes one label far too wide.
    Content content = with_tabs({"A"}, 1);
    Row heading;
    heading.id = heading_id(1);
    content.tabs[0].rows.insert(content.tabs[0].rows.begin(), heading);
    content.tabs[0].rows.push_back(heading);
    content.tabs[0].rows[1].kind = kChoice;
    content.tabs[0].rows[1].values = {"A", "B"};
    Menu menu = shown(content);
    // Prompts are picked out by their y. The lambda holds menu by reference, so it also reads the
    // menu assigned further down.
    auto labels = [&](float wide_width) {
        const auto items = menu.items("", "", [&](std::string_view t, float size, uint8_t style) {
            return t == "CLOSE AND SAVE" ? wide_width : fallback_measure(t, size, style);
        });
        std::vector<std::string> out;
        for (const MenuItem& i : items)
            if (i.kind == kItemText && i.y > 404 && i.y < 426) out.push_back(i.text);
        return out;
    };
    EXPECT_EQ(labels(10), (std::vector<std::string>{"MOVE", "CHANGE", "SECTION", "CLOSE AND SAVE"}));
    // As the last label widens, SECTION goes first, then MOVE, then CHANGE; the way out of the
    // menu stays even when it is wider than the screen.
    EXPECT_EQ(labels(350), (std::vector<std::string>{"MOVE", "CHANGE", "CLOSE AND SAVE"}));
    EXPECT_EQ(labels(420), (std::vector<std::string>{"CHANGE", "CLOSE AND SAVE"}));
    EXPECT_EQ(labels(2000), (std::vector<std::string>{"CLOSE AND SAVE"}));

    // Mouse prompts: CLICK stays.
    content.device = 2;
    menu = shown(content);
    EXPECT_EQ(labels(2000).front(), "CLICK");
}

TEST(MenuDraw, FadeInAndMessageOnTop) {
    Content content = with_tabs({"A"}, 3);
    Menu menu;
    menu.open(0);
    menu.update(content, {});
    // The top byte of a colour is its alpha: 0 at the start of the fade, except for the header,
    // which keeps 255.
    for (const MenuItem& i : menu.items("", "", {})) EXPECT_EQ(i.colour >> 24, i.kind == kItemHeader ? 255u : 0u);
    content.message = "Please wait.";
    menu = shown(content);
    const auto items = menu.items("", "", {});
    const auto veil = std::find_if(items.begin(), items.end(), [](const MenuItem& i) {
        return i.kind == kItemRect && i.width == 640 && i.height == 448 && i.colour == 0x96000000u;
    });
    ASSERT_NE(veil, items.end());
    EXPECT_EQ(items.back().text, "Please wait.");
    // Items are painted in list order, so the veil (black at alpha 0x96, 150 of 255) has to follow
    // the rows to dim them, and the message has to follow the veil.
    EXPECT_GT(veil - items.begin(), 20);
}

// Fills the rectangles and text boxes of a list into an RGBA canvas, checks
// one shape in it and writes it as a PNG for a person to look at (the path is
// printed).
TEST(MenuDraw, RendersForALook) {
    Content content = with_tabs({"DISPLAY", "GRAPHICS", "AUDIO"}, 14);
    content.tabs[0].rows[2].kind = kCounted;
    content.tabs[0].rows[2].count = 11;
    content.tabs[0].rows[2].value = 4;
    content.tabs[0].rows[2].value_text = "40%";
    content.tabs[0].rows[3].kind = kChoice;
    content.tabs[0].rows[3].values = {"Low", "Mid", "High"};
    Menu menu = shown(content);
    const auto items = menu.items("", "", {});
    std::vector<uint8_t> rgba(640 * 448 * 4, 0);
    for (const MenuItem& i : items) {
        if (i.kind != kItemRect && i.kind != kItemText) continue;
        const float h = i.kind == kItemText ? i.height * 0.7f : i.height;
        const float w = i.kind == kItemText ? std::min(i.width, fallback_measure(i.text, i.height, i.style)) : i.width;
        const float a = static_cast<float>(i.colour >> 24) / 255;
        for (int y = std::max(0, static_cast<int>(i.y)); y < std::min(448, static_cast<int>(i.y + h)); ++y)
            for (int x = std::max(0, static_cast<int>(i.x)); x < std::min(640, static_cast<int>(i.x + w)); ++x)
                for (int c = 0; c < 3; ++c) {
                    uint8_t& p = rgba[(y * 640 + x) * 4 + c];
                    // Ordinary alpha blend with red in the lowest byte: white at alpha 150 over
                    // black gives about 150.
                    p = static_cast<uint8_t>(p * (1 - a) + ((i.colour >> (8 * c)) & 0xFF) * a);
                }
    }
    // Blending leaves the fourth byte at 0, which would make the picture transparent.
    for (size_t k = 3; k < rgba.size(); k += 4) rgba[k] = 255;

    // One known shape: the counted row at 4 of 0..10 puts its white knob 40%
    // along the 212-pixel track under its value (from x 336, third row), with
    // the pale fill on its left and the dark track on its right.
    const int y = 92 + 24 * 2 + 19;
    const auto pixel = [&](int x) { return &rgba[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4]; };
    const auto brightness = [&](int x) { return pixel(x)[0] + pixel(x)[1] + pixel(x)[2]; };
    int knob_left = -1, knob_right = -1;
    for (int x = 336; x < 336 + 212; ++x) {
        // A pixel counts as knob when its darkest channel is above 230, a level the pale fill has
        // to stay under. The scan keeps to the track, so white text elsewhere is not taken for the
        // knob.
        if (std::min({pixel(x)[0], pixel(x)[1], pixel(x)[2]}) > 230) {
            if (knob_left < 0) knob_left = x;
            knob_right = x;
        }
    }
    ASSERT_GE(knob_left, 0) << "no knob on the track";
    EXPECT_LE(knob_right - knob_left, 5) << "the knob is 4 pixels wide";
    // knob_right is the last white pixel, hence the + 1 for the centre. The target is 336 + 84.8 =
    // 420.8, with some room for painting in whole pixels.
    EXPECT_NEAR((knob_left + knob_right + 1) / 2.0, 336 + 0.4 * 212, 1.5);
    EXPECT_GT(brightness(knob_left - 20), brightness(knob_right + 20) + 200) << "fill left of the knob, track right";

    // Written into the test's build folder for a person to look at.
    const auto path = std::filesystem::absolute("menu_draw.png");
    ASSERT_TRUE(q9asset::write_png_rgba(path.string(), 640, 448, rgba.data()));
    std::printf("[menu] draw list rendered to %s\n", path.c_str());
}

}  // namespace
}  // namespace q9settings
