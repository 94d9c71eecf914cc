// The composite widgets pages are built from: a strip of tabs, one row of
// the PC settings with its value control, a small accent heading, a label
// and text line with a coloured dot, and the run summary's line. Each draws
// at the given position, registers what can be focused in the frame's Ui
// and returns its height where callers need one. Main thread only.
//
//   tab_strip        tabs from x = 304; Left / Right / Select / click choose
//   setting_row      a heading, toggle, choice, slider or action row
//   section_heading  upper-cased accent heading; returns its height
//   bullet_row       dot, bold label, wrapped value; returns height + gap
//   summary_row      bullet_row of the run summary, or only its height
#pragma once

#include <SDL3/SDL_pixels.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/content.h"

namespace q9launcher {

struct App;
struct Ui;

// Returns 44 (0 with no labels). `selected` belongs to the caller and must
// outlive the frame: the callbacks change it between frames.
float tab_strip(App& app, Ui& ui, float x, float y, float w, const std::vector<std::string>& labels, size_t& selected,
                const std::string& hint);
// One settings row in (x, y, w, h). An empty on_change becomes the default
// handler: the edit goes into the App's settings and, when it changed them,
// pc_settings.ini gets the merged save. A locked row takes no input. With
// ui.drawing off it registers its widget and draws nothing.
void setting_row(App& app, Ui& ui, const q9settings::Row& row, float x, float y, float w, float h,
                 std::function<void(size_t)> on_change);
float section_heading(App& app, const std::string& text, float x, float y, float max_width);
float bullet_row(App& app, const std::string& label, const std::string& value, float x, float y, float w,
                 SDL_FColor dot, float gap);

// The run summary's layout state, shared with the summary's code: whether
// this pass draws or only measures, the running y, the App, the left x and
// the width.
struct SummaryLayout {
    bool& drawing;
    float& y;
    App& app;
    float& x;
    float& width;
};
// Draws a bullet_row (gap 5) and moves y below it; when measuring, moves y
// by the same height without drawing.
void summary_row(SummaryLayout& layout, const std::string& label, const std::string& value, SDL_FColor dot);

// The default change of a settings row: the LANGUAGE edit, else any other
// edit, then the merged save when the settings changed.
void apply_setting_change(App& app, int32_t row_id, uint64_t value);

// ---- Pure parts ----

// Upper case for headings: ASCII letters, the Latin-1 letters U+00E0..U+00FE
// (not U+00F7) and U+0153; every other byte as it is.
std::string ui_upper(std::string_view text);

// A settings row's value column: cw = min(0.46 w, 330), cx = x + w - cw - 14.
struct ValueColumn {
    float cx = 0;
    float cw = 0;
};
ValueColumn value_column(float x, float w);
// The value under the pointer on a slider of `count` values in that column.
uint64_t slider_value_at(float px, const ValueColumn& column, uint64_t count);
// The value a click at px gives a row of kind 1..3 (the row as drawn), or
// the row's own value when the click changes nothing; `changed` says which.
uint64_t row_click_value(const q9settings::Row& row, float px, const ValueColumn& column, bool& changed);

}  // namespace q9launcher
