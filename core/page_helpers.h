// What the launcher's pages draw from, computed apart from the drawing: they
// hold no state and draw nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/bindings.h"

namespace q9launcher {

struct KeyRow {
    uint16_t key = 0;     // keyboard scancode
    std::string menus;    // the pad buttons the key stands for in menus
    std::string driving;  // the driving actions it stands for
};

struct StripLayout {
    struct Tab {
        float x = 0, width = 0;
    };
    std::vector<Tab> tabs;
    float total = 0;   // the width of all tabs
    float scroll = 0;  // how far the strip is moved left
    bool overflow = false;
};

// The now-playing line and its kind (0 neutral, 1 playing, 2 a problem).
std::string now_playing_status(bool on, bool supported, bool ready, bool reader_ok, std::string_view error,
                               std::string_view playing, int* kind_out);

// "1023 bytes", "2 KB" (the nearest whole KiB), "1.0 MB".
std::string format_bytes(uint64_t n);
// The local time as "YYYY-MM-DD HH:MM".
std::string format_time(int64_t t);

// The pad button's name in menus (the 16 buttons) and what the action does
// while driving (the first 20 actions); empty for the others.
std::string menu_name(q9native::input::Ds2 action);
std::string drive_name(q9native::input::Ds2 action);
// One row per distinct key, in the order the keys first appear.
std::vector<KeyRow> key_rows(const std::vector<q9native::input::KeyBinding>& bindings);

// Tabs of the given widths laid out in the available width, the selected one
// scrolled into view when they do not fit.
StripLayout strip_layout(const std::vector<float>& widths, float available, size_t selected);
// The first window size for a display of the given size (unknown when < 1).
std::pair<int, int> default_window_size(int display_w, int display_h);

}  // namespace q9launcher
