// The game program's own settings menu: its state, input handling and
// navigation over a Content (tabs of rows) on a fixed 640 x 448 canvas.
// The game builds the Content and the Input every frame and applies the
// returned edits; the launcher never uses it. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "settings/content.h"
#include "settings/menu_draw.h"

namespace q9settings {

// One frame's input. Buttons are 1 while held; pointer positions are in
// canvas coordinates.
struct Input {
    uint8_t up = 0, down = 0, left = 0, right = 0;
    uint8_t confirm = 0, back = 0, previous_tab = 0, next_tab = 0;
    uint8_t previous_section = 0, next_section = 0;
    uint8_t reset = 0;
    float pointer_x = 0, pointer_y = 0;
    uint8_t pointer_active = 0;   // bit 0: the mouse is in use this frame
    uint8_t pointer_moved = 0;    // 1: it moved this frame
    uint8_t pointer_pressed = 0;  // the button went down this frame
    uint8_t pointer_held = 0;     // bit 0: the button is down
    int32_t wheel = 0;            // positive: towards the top of the list
    float dt = 0;                 // seconds since the last frame
};

struct Frame {
    std::vector<Edit> edits;  // in the order they happened
    bool close = false;       // back was pressed
};

struct Menu {
    // One held direction with key repeat.
    struct Repeat {
        bool held = false;
        bool blocked = false;  // ignored until released
        bool first = false;    // this frame's fire is the press itself
        float held_time = 0, next_time = 0;
        // Whether the direction fires this frame.
        bool step(bool down, float dt, bool block, bool accelerate);
    };
    struct Remembered {
        int32_t id = 0;
        bool valid = false;
    };

    static constexpr unsigned long kVisibleRows = 10;

    Content content;
    unsigned long tab = 0, focus = 0, top = 0;
    int32_t focus_id = 0;
    bool focus_valid = false;
    std::vector<Remembered> remembered;
    std::vector<std::string> tab_names;
    bool previous_confirm = false, previous_back = false, previous_tab_held = false, previous_next_tab_held = false,
         previous_reset = false;
    Repeat up, down, left, right, previous_section, next_section;
    bool dragging = false;
    int32_t drag_id = 0;
    bool panel = false;  // pointer hit tests use the side panel's geometry
    float open_time = 0, tab_time = 0, clock = 0;
    int32_t tab_direction = 0;
    mutable std::vector<float> tab_edges;  // written by items(), tabs + 1 x positions

    void open(unsigned long tab);
    Frame update(const Content& content, const Input& input);
    void hold_until_released();
    void set_clock(float seconds);

    std::span<const Row> tab_rows() const;
    unsigned long first_selectable() const;

    void focus_row(unsigned long index, bool show_heading);
    void switch_tab(unsigned long tab);
    void section_step(int dir);
    void scroll(int rows);

    void set_value(unsigned long index, Frame& frame);
    void change(int dir, Frame& frame);
    void activate(Frame& frame);
    void handle_pointer(const Input& input, Frame& frame);

    // The full-screen menu's draw list; an empty measure uses fallback_measure.
    std::vector<MenuItem> items(const std::string& header, const std::string& image_folder,
                                const MenuMeasure& measure) const;
    // The side panel's draw list (set `panel` while it is shown).
    std::vector<MenuItem> panel_items(const std::string& header, const std::string& image_folder,
                                      const MenuMeasure& measure) const;
    // The picker's square and hue bar (x, y, width, height) under a panel whose
    // picker box starts at `top` (20 x visible rows + 124).
    static std::array<std::array<float, 4>, 2> picker_boxes(float top);

private:
    Row* focused_row();
    unsigned long scroll_top(unsigned long row, bool show_heading) const;
};

// Rebindable action rows: controls that take REBIND, ADD, REMOVE and DEFAULT.
bool rebindable_row(const Row& row);

}  // namespace q9settings
