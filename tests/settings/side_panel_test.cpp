/*
 * Checks the flat list of texts and rectangles that a menu in panel mode draws for a content of
 * three rows. Each drawing test adjusts the content, passes it through one update in shown(), then
 * asks panel_items() for the list and searches it by exact text or exact rectangle. The last test
 * also passes its own text-measuring function, to control how much room the prompts take.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "settings/menu.h"

namespace q9settings {
namespace {

Content three_rows(std::string title) {
    Content content;
    content.title = std::move(title);
    Tab tab;
    tab.name = "PAINT";
    for (int32_t id = 1; id <= 3; ++id) {
        Row row;
        row.id = id;
        row.kind = kToggle;
        row.label = "ROW";
        row.help = "Some help.";
        tab.rows.push_back(row);
    }
    content.tabs.push_back(tab);
    return content;
}

// panel_items() takes no content, so the update is what hands it over; the menu must be open and
// in panel mode by then.
Menu shown(const Content& content) {
    Menu menu;
    menu.open(0);
    menu.panel = true;
    Input input;
    input.dt = 1;
    menu.update(content, input);
    return menu;
}

// The result points into items, so it lasts only as long as that vector is alive and unchanged.
const MenuItem* text_item(const std::vector<MenuItem>& items, const std::string& text) {
    for (const MenuItem& i : items)
        if (i.kind == kItemText && i.text == text) return &i;
    return nullptr;
}

// Compares floats exactly, so expected values must be the very numbers the menu produces.
bool has_rect(const std::vector<MenuItem>& items, float x, float y, float w, float h) {
    return std::any_of(items.begin(), items.end(), [&](const MenuItem& i) {
        return i.kind == kItemRect && i.x == x && i.y == y && i.width == w && i.height == h;
    });
}

TEST(SidePanel, TitleSizeAndLayoutForThreeRows) {
    struct Case {
        std::string title;
        bool dialog;
        float size;
    };
    for (const Case& c : {Case{"PLAYER 2 CAR PAINT", false, 15}, Case{"APPLIES AT THE NEXT START", true, 15},
                          Case{"CAR PAINT", false, 19}}) {
        Content content = three_rows(c.title);
        content.dialog = c.dialog;
        const auto items = shown(content).panel_items("", "", {});
        const MenuItem* title = text_item(items, c.title);
        ASSERT_NE(title, nullptr) << c.title;
        EXPECT_LE(title->height, c.size) << c.title;
        // The size is an upper limit: a title may shrink to fit, but not below three quarters,
        // 11.25 for 15 or 14.25 for 19.
        EXPECT_GE(title->height, 0.75f * c.size) << c.title;
        EXPECT_EQ(title->style, c.size == 15 ? 3 : 16);
        // The boxes stack with gaps of 4: 112 + 68 + 4 = 184, and 184 + 56 + 4 = 244.
        EXPECT_TRUE(has_rect(items, 20, 112, 272, 68));  // list box
        EXPECT_TRUE(has_rect(items, 20, 184, 272, 56));  // help box
        EXPECT_TRUE(has_rect(items, 20, 244, 272, 18));  // hint bar
        EXPECT_NE(text_item(items, "Some help."), nullptr);
    }
}

TEST(SidePanel, PresetRowShowsOutlineAndChips) {
    Content content = three_rows("CAR PAINT");
    Row& row = content.tabs[0].rows[0];
    row.kind = kChoice;
    row.values.assign(12, "C");
    row.swatches.assign(12, 0x112233);
    row.swatches[0] = kGameColour;
    row.value = 3;
    const auto items = shown(content).panel_items("", "", {});
    // Twelve chips share a width of 102, so each starts 8.5 after the one before.
    const float a = 102.0f / 12;
    // The outline of the game's colour, not current: four lines 5 high from y + 14.
    EXPECT_TRUE(has_rect(items, 168, 130, 7, 1));
    // The current chip framed, the others small; 6.5 wide before made whole.
    const float x3 = 168 + a * 3;
    // Both edges are rounded, not the width: x3 is 193.5, so the frame runs from 193 (192.5
    // rounded up) to 201 and is 8 wide.
    EXPECT_TRUE(has_rect(items, std::round(x3 - 1), 127, std::round(x3 + 7.5f) - std::round(x3 - 1), 9));
    const auto chips = std::count_if(items.begin(), items.end(), [](const MenuItem& i) {
        // The swatch 0x112233 comes out with its bytes reversed; the mask drops the top byte.
        return i.kind == kItemRect && (i.colour & 0xFFFFFF) == 0x332211 && (i.height == 4 || i.height == 7);
    });
    // Eleven of twelve, as the game's colour has an outline in place of a filled chip.
    EXPECT_EQ(chips, 11);
    EXPECT_EQ(text_item(items, "C")->height, 11);
}

TEST(SidePanel, PickerBoxesMatchTheDrawing) {
    // The argument is the top of the help box; both picker boxes start 6 below it.
    const auto boxes = Menu::picker_boxes(184);
    EXPECT_EQ(boxes[0], (std::array<float, 4>{30, 190, 150, 56}));
    EXPECT_EQ(boxes[1], (std::array<float, 4>{188, 190, 14, 56}));
    Content content = three_rows("CAR PAINT");
    content.picker.open = true;
    content.picker.fine = true;
    const auto items = shown(content).panel_items("", "", {});
    EXPECT_TRUE(has_rect(items, 30, 190, 7, 5));     // first cell of the square
    EXPECT_TRUE(has_rect(items, 188, 190, 14, 2));   // first cell of the hue bar
    // The taller box moves the bar down from 244: 184 + 68 + 4 = 256.
    EXPECT_TRUE(has_rect(items, 20, 256, 272, 18));  // hint bar under the 68-high box
}

TEST(SidePanel, PickerPromptsDropFromTheFront) {
    Content content = three_rows("CAR PAINT");
    content.picker.open = true;
    const Menu menu = shown(content);
    auto labels = [&](float label_width) {
        // Every label but CANCEL measures the same whatever its letters, so label_width alone
        // decides how many fit; texts with style bit 64 are as wide as they are high.
        const auto items = menu.panel_items("", "", [&](std::string_view t, float size, uint8_t style) {
            return (style & 64) ? size : t == "CANCEL" ? 1.0f : label_width * size / 10;
        });
        std::vector<std::string> out;
        // Keeps only the texts inside the hint bar, which runs from 256 to 274.
        for (const MenuItem& i : items)
            if (i.kind == kItemText && i.y > 256 && i.y < 274) out.push_back(i.text);
        return out;
    };
    EXPECT_EQ(labels(30), (std::vector<std::string>{"HUE", "SHADE", "FINE", "OK", "CANCEL"}));
    EXPECT_EQ(labels(60), (std::vector<std::string>{"SHADE", "FINE", "OK", "CANCEL"}));
    // However wide the labels get here, OK and CANCEL stay.
    EXPECT_EQ(labels(500), (std::vector<std::string>{"OK", "CANCEL"}));
}

}  // namespace
}  // namespace q9settings
