/*
 * Each widget here is rebuilt every frame: a call works out its geometry, hands a Widget with its
 * callbacks to ui_add, compares the returned index with the App's focus and then draws. The
 * callbacks run after the call has returned, so they hold copies, shared state or pointers to data
 * that outlives the frame. A setting row's drawing and its click handling both take their
 * positions from one ValueColumn, which keeps what is shown and what is hit in step. The headings
 * and bullet rows take no input; they draw and report the height that the caller moves down by.
 */
#include "app/widgets.h"

#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "app/app.h"
#include "app/refresh.h"
#include "app/row_action.h"
#include "app/ui.h"
#include "core/page_helpers.h"
#include "settings/row_edit.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

// 16 times 1.32, the line-height factor that draw_row_label and section_heading also apply to
// their own sizes.
constexpr float kLine = 21.12f;  // a 16 px line
constexpr float kStripX = 304;   // every tab strip starts at the page's left edge
constexpr float kStripH = 44;

bool locked(const q9settings::Row& row) { return (row.flags & q9settings::kLocked) != 0; }

// `index` is what ui_add returned in this frame. An open modal takes the focus mark off the page's
// widgets without changing app.focus.
bool widget_focused(const App& app, int index) { return app.page_focus && !app.modal_open && app.focus == index; }

// ---- Tab strip ----

void draw_strip_fades(float y, float w, float total, float scroll) {
    // Both ends have the background's colour and differ only in alpha, so the tabs fade out
    // without a tint in between.
    const SDL_FColor c0 = draw::alpha(palette::background, 0.92f);
    SDL_FColor c1 = palette::background;
    c1.a = 0;
    // The half pixel here and in the test for the right side keeps rounding from showing an arrow
    // when nothing is hidden.
    if (scroll > 0.5f) {
        draw::gradient({kStripX, y, 40, kStripH}, c0, c1, c0, c1);
        draw::chevron(kStripX + 12, y + 22, 12, -1, 2, palette::accent_hot);
    }
    // Compares the right end of the tabs with that of the strip. With w 800 and total 1000, scroll
    // 150 puts the tabs' end at 1154, past 1104.5, so the fade shows; at scroll 200 the end is
    // 1104 and it does not.
    if (kStripX - scroll + total > kStripX + w + 0.5f) {
        draw::gradient({kStripX + w - 40, y, 40, kStripH}, c1, c0, c1, c0);
        draw::chevron(kStripX + w - 12, y + 22, 12, 1, 2, palette::accent_hot);
    }
}

// ---- Setting row ----

// What the row's callbacks share: one copy of the row as drawn and the change.
struct RowState {
    q9settings::Row row;
    ValueColumn column;
    std::function<void(size_t)> on_change;
};

// `step` is a value and whether it differs from the row's; on_change is not called for a step that
// changes nothing.
void change_to(const RowState& s, std::pair<uint64_t, bool> step) {
    if (step.second) s.on_change(static_cast<size_t>(step.first));
}

void draw_row_label(App& app, const q9settings::Row& row, float x, float y, float h, float ty, bool focused) {
    Text& text = *app.text;
    if (app.game_look) {
        // The game look enlarges the focused label, so the label is centred from its own size and
        // `ty`, which is meant for 16 px text, is not used.
        const float s = focused ? 19.0f : 16.0f;
        const SDL_FColor colour = locked(row) ? palette::text_faint : focused ? palette::text : palette::text_dim;
        const float lw = text.draw(row.label, x + 22, y + (h - 1.32f * s) / 2, s, colour, true);
        if (focused) {
            // Marks on both sides of the focused label: a vertical bar and a short dash pointing
            // outwards. The right pair is placed by the width that drawing the label returned.
            const float lx = x + 22;
            const float m = y + h / 2 - 1;
            draw::rect({lx - 12, m, 9, 2}, palette::text);
            draw::rect({lx - 4, y + 9, 2, h - 18}, palette::text);
            draw::rect({lx + lw + 3, y + 9, 2, h - 18}, palette::text);
            draw::rect({lx + lw + 4, m, 9, 2}, palette::text);
        }
        return;
    }
    if (focused) draw::rect({x, y + 8, 3, h - 16}, palette::accent);
    text.draw(row.label, x + 18, ty, 16, locked(row) ? palette::text_faint : palette::text, focused);
}

// Sits just left of the value column, from cx - 41 to cx - 9. The larger shape shows as a 1 px
// border around the colour, and the mask keeps only the low 24 bits of the swatch.
void draw_swatch(const q9settings::Row& row, const ValueColumn& c, float y, float h) {
    const bool dim = locked(row);
    draw::round_rect({c.cx - 41, y + 6, 32, h - 12}, 6, draw::alpha(palette::text, dim ? 0.15f : 0.35f));
    draw::round_rect({c.cx - 40, y + 7, 30, h - 14}, 5,
                     draw::rgba(static_cast<unsigned>(row.swatch) & 0xFFFFFF, dim ? 0.45f : 1.0f));
}

void draw_toggle(App& app, const q9settings::Row& row, float x, float y, float w, float h, float ty, bool focused) {
    const bool on = row.value != 0;
    // The switch is 52 px wide and ends 8 px before the row's right edge; it does not use the
    // value column. The knob's centre is 13 px from either end, at 13 or 39.
    const float sx = x + w - 60;
    const float sy = y + (h - 26) / 2;
    draw::round_rect({sx, sy, 52, 26}, 13,
                     on        ? palette::accent
                     : focused ? draw::rgba(0x434B5C, 1)
                               : palette::control_hot);
    if (on) {
        draw::disc(sx + 39, sy + 13, 9.5f, palette::on_accent);
    } else {
        draw::disc(sx + 13, sy + 13, 9.5f, palette::text_dim);
    }
    Text& text = *app.text;
    const char* word = on ? "On" : "Off";
    const float ww = text.width(word, 16, false);
    text.draw(word, sx - 12 - ww, ty, 16, on ? palette::text : palette::text_dim, false);
}

void draw_slider(App& app, const q9settings::Row& row, const ValueColumn& c, float y, float h, float ty, bool focused,
                 SDL_FColor value_colour) {
    // The track starts at cx + 24 and leaves 94 px on its right for the value's text.
    // slider_value_at turns a pointer position back into a value with the same 24 and 118, so they
    // must change together.
    const float track = c.cw - 118;
    // The last value is count - 1, so value 3 of 11 fills 0.3 of the track. Fewer than two values
    // would divide by zero and leave the knob at the start.
    const float f = row.count >= 2 ? static_cast<float>(row.value) / static_cast<float>(row.count - 1) : 0.0f;
    draw::round_rect({c.cx + 24, y + h / 2 - 3, track, 6}, 3, palette::control_hot);
    draw::round_rect({c.cx + 24, y + h / 2 - 3, track * f, 6}, 3, palette::accent);
    draw::disc(c.cx + 24 + track * f, y + h / 2, 8, focused ? palette::text : palette::text_dim);
    Text& text = *app.text;
    const float vw = text.width(row.value_text, 16, focused);
    text.draw(row.value_text, c.cx + c.cw - 6 - vw, ty, 16, value_colour, focused);
}

void draw_choice(App& app, const q9settings::Row& row, const ValueColumn& c, float y, float h, float ty, bool focused,
                 SDL_FColor value_colour) {
    const SDL_FColor can = palette::text_dim;
    const SDL_FColor cannot = draw::alpha(palette::text_faint, 0.4f);
    // An arrow is dimmed at its end of the list, and both are dimmed on a locked row.
    const bool left = row.value != 0 && !locked(row);
    // Written as value + 1 < size because size - 1 would wrap round on an empty list.
    const bool right = !locked(row) && row.value + 1 < row.values.size();
    draw::chevron(c.cx + 10, y + h / 2, 12, -1, 2, left ? can : cannot);
    draw::chevron(c.cx + c.cw - 10, y + h / 2, 12, 1, 2, right ? can : cannot);
    Text& text = *app.text;
    // A value outside the list shows as an empty name instead of reading past the end.
    const std::string name = row.value < row.values.size() ? row.values[row.value] : std::string();
    // Keeps 24 px free on each side for the arrows.
    const std::string shown = text.elide(name, 16, c.cw - 48, false);
    const float nw = text.width(shown, 16, focused);
    text.draw(shown, c.cx + c.cw / 2 - nw / 2, ty, 16, value_colour, focused);
    const size_t n = row.values.size();
    // One small mark per value, 6 px wide with gaps of 4, centred in the column. Three values take
    // 26 px, so the first starts 13 px left of the centre and the others follow at 10 px steps.
    // Lists longer than 12 get no marks.
    if (n >= 2 && n <= 12) {
        const float start = c.cx + c.cw / 2 - (6.0f * n + 4.0f * (n - 1)) / 2;
        for (size_t i = 0; i < n; ++i) {
            draw::round_rect({start + 10.0f * i, y + h - 9, 6, 3}, 1.5f,
                             i == row.value ? palette::accent : palette::control_hot);
        }
    }
}

void draw_action(App& app, const q9settings::Row& row, const ValueColumn& c, float x, float y, float w, float h,
                 float ty, bool focused) {
    Text& text = *app.text;
    // An action row carries its button's label as the first of its values.
    const std::string label = row.values.empty() ? std::string() : row.values.front();
    if (locked(row)) {
        // Information: the text alone, right-aligned.
        const std::string shown = text.elide(label, 16, c.cw, false);
        text.draw(shown, x + w - 18 - text.width(shown, 16, false), ty, 16, palette::text_dim, false);
        return;
    }
    // Measured in the regular weight whether focused or not, so the button keeps its size when the
    // focus moves. The label is measured again below in the weight it is drawn in, to stay
    // centred.
    const float bw = std::min(text.width(label, 16, false) + 36, c.cw);
    const SDL_FRect b{x + w - 14 - bw, y + 7, bw, h - 14};
    draw::round_rect(b, 7, focused ? palette::accent : palette::control_hot);
    const float lw = text.width(label, 16, focused);
    text.draw(label, b.x + b.w / 2 - lw / 2, b.y + (b.h - kLine) / 2, 16, focused ? palette::on_accent : palette::text,
              focused);
}

}  // namespace

// ---- Pure parts ----

std::string ui_upper(std::string_view text) {
    // Works in place: each replacement has as many bytes as the original, so the length never
    // changes.
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        // Through unsigned char, since std::toupper is undefined for negative values other than
        // EOF, which a plain char above 0x7F can be.
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(std::toupper(c));
        } else if (i + 1 < out.size()) {
            const auto n = static_cast<unsigned char>(out[i + 1]);
            // U+00E0..U+00FE are C3 A0..C3 BE; U+00F7 (division sign) is C3 B7.
            if (c == 0xC3 && n >= 0xA0 && n <= 0xBE && n != 0xB7) {
                // Upper case lies 32 below in this range: é is C3 A9 and becomes C3 89, É. The
                // extra ++i steps over the byte just written. ß (C3 9F) and ÿ (C3 BF) fall outside
                // the range and stay as they are.
                out[i + 1] = static_cast<char>(n - 32);
                ++i;
            } else if (c == 0xC5 && n == 0x93) {
                // œ is C5 93 and Œ is C5 92.
                out[i + 1] = static_cast<char>(0x92);
                ++i;
            }
        }
    }
    return out;
}

ValueColumn value_column(float x, float w) {
    // A row 600 px wide gets a column of 276; from about 717 px on the 330 limit holds, so at 800
    // the column starts at x + 456.
    const float cw = std::min(0.46f * w, 330.0f);
    return {x + w - cw - 14, cw};
}

// The inverse of draw_slider's knob position. With cw 330 the track is 212 px long; a pointer 70
// px along it, with 11 values, gives 0.33 * 10 = 3.3, rounded to 3. Positions before or after the
// track clamp to the first or last value. The column must be wider than 118 for the division to
// make sense.
uint64_t slider_value_at(float px, const ValueColumn& c, uint64_t count) {
    if (count < 2) return 0;
    const float f = std::clamp((px - (c.cx + 24)) / (c.cw - 118), 0.0f, 1.0f);
    return static_cast<uint64_t>(std::lround(f * static_cast<float>(count - 1)));
}

uint64_t row_click_value(const q9settings::Row& row, float px, const ValueColumn& c, bool& changed) {
    std::pair<uint64_t, bool> step;
    // A toggle, or a click on the label side of another row, acts like a press: one step forward.
    if (row.kind == q9settings::kToggle || px < c.cx) {
        step = step_value(row, +1, true);
    } else if (row.kind == q9settings::kCounted && px < c.cx + c.cw) {
        const uint64_t v = slider_value_at(px, c, row.count);
        // Pressing where the knob already stands counts as no change, so nothing is applied or
        // saved for it.
        step = {v, v != row.value && !locked(row)};
    } else {
        // On a choice the column's left half steps back and the right half forward. A slider gets
        // here only from the margin right of its column, which steps it forward.
        step = step_value(row, px < c.cx + c.cw / 2 ? -1 : +1, true);
    }
    changed = step.second;
    return changed ? step.first : row.value;
}

// ---- Widgets ----

float tab_strip(App& app, Ui& ui, float /*x*/, float y, float w, const std::vector<std::string>& labels,
                size_t& selected, const std::string& hint) {
    if (labels.empty()) return 0;
    const size_t n = labels.size();
    // Written back to the caller, so an index left over from a longer list of labels becomes the
    // last tab before it is used.
    selected = std::min(selected, n - 1);
    std::vector<float> widths;
    widths.reserve(n);
    // Measured in bold, the weight the labels are drawn in.
    for (const std::string& label : labels) widths.push_back(app.text ? app.text->width(label, 16, true) : 0);
    const StripLayout layout = strip_layout(widths, w, selected);

    Widget widget;
    widget.rect = {kStripX, y, w, kStripH};
    widget.description = hint;
    size_t* sel = &selected;
    // Adding twice the tab count before the modulo keeps a backward step from going negative: with
    // 4 tabs, from 0, a step of -1 gives 7 % 4 = 3, the last tab.
    widget.on_step = [sel, n](int d) { *sel = (*sel + static_cast<size_t>(d + 2 * static_cast<int>(n))) % n; };
    // Holds a copy of the layout as drawn, so a press is matched against the tabs the user saw.
    widget.on_press_at = [sel, layout, w](float px, float) {
        // Tabs scrolled beyond the strip still have positions in the layout; a press outside the
        // visible part must not choose them.
        if (px < kStripX || px >= kStripX + w) return;
        // Goes from the last tab to the first, so where two overlap the one drawn later wins. A
        // press that meets no tab leaves the selection alone.
        for (size_t i = layout.tabs.size(); i-- > 0;) {
            const float left = kStripX + layout.tabs[i].x;
            if (px >= left && px < left + layout.tabs[i].width) {
                *sel = i;
                return;
            }
        }
    };
    widget.on_press = [sel, n] { *sel = (*sel + 1) % n; };
    const int index = ui_add(ui, std::move(widget));
    const bool focused = widget_focused(app, index);

    // The panel ends with the last tab when all fit, and fills the width otherwise.
    const float shown = std::min(layout.total, w);
    draw::round_rect({kStripX, y, shown, kStripH}, 10, palette::panel);
    if (focused) draw::round_rect_outline({kStripX - 3, y - 3, shown + 6, 50}, 13, 2, palette::accent);

    // Only a strip that overflows is clipped. A clip already set is kept to be put back
    // afterwards, and the new one is intersected with it so that tabs cannot show outside the
    // surrounding area.
    std::optional<SDL_Rect> old_clip;
    if (layout.overflow && app.renderer) {
        if (SDL_RenderClipEnabled(app.renderer)) {
            SDL_Rect r;
            SDL_GetRenderClipRect(app.renderer, &r);
            old_clip = r;
        }
        SDL_Rect clip{static_cast<int>(kStripX), static_cast<int>(y), static_cast<int>(shown),
                      static_cast<int>(kStripH)};
        if (old_clip) SDL_GetRectIntersection(&clip, &*old_clip, &clip);
        SDL_SetRenderClipRect(app.renderer, &clip);
    }
    for (size_t i = 0; i < n; ++i) {
        const float tx = kStripX + layout.tabs[i].x;
        const float tw = layout.tabs[i].width;
        const bool is_selected = i == selected;
        if (is_selected) draw::round_rect({tx + 4, y + 4, tw - 8, 36}, 8, palette::accent);
        if (app.text) {
            // 11.44 is (44 - 21.12) / 2, which centres a 16 px line in the strip.
            app.text->draw(labels[i], tx + tw / 2 - widths[i] / 2, y + 11.44f, 16,
                           is_selected ? palette::on_accent : palette::text_dim, true);
        }
    }
    if (layout.overflow && app.renderer) {
        // A null rectangle turns clipping off, the state found when there was no earlier clip. The
        // fades follow the tabs because they have to cover them.
        SDL_SetRenderClipRect(app.renderer, old_clip ? &*old_clip : nullptr);
        draw_strip_fades(y, w, layout.total, layout.scroll);
    }
    return kStripH;
}

void apply_setting_change(App& app, int32_t row_id, uint64_t value) {
    q9settings::Edit edit;
    edit.id = static_cast<uint32_t>(row_id);
    edit.value = value;
    q9settings::Env env;
    env.languages = app.languages;
    // The language edit is tried first, and the general edit runs only when that one returns
    // false. The save follows when either reports a change.
    if (q9settings::language_edit(app.settings, env, edit) || q9settings::apply_edit(app.settings, edit)) {
        save_settings(app, false);
    }
}

void setting_row(App& app, Ui& ui, const q9settings::Row& row, float x, float y, float w, float h,
                 std::function<void(size_t)> on_change) {
    const ValueColumn column = value_column(x, w);
    Widget widget;
    widget.rect = {x, y, w, h};
    widget.description = row.help;
    // A locked row is still registered, so it can show its help, but it has no callbacks.
    if (!locked(row)) {
        if (row.kind == q9settings::kAction) {
            App* a = &app;
            const int32_t id = row.id;
            widget.on_press = [a, id] { settings_row_action(*a, id); };
        } else {
            if (!on_change) {
                // The pointer and the id are copied because `row` is a reference that need not
                // last until the callback runs.
                App* a = &app;
                const int32_t id = row.id;
                on_change = [a, id](size_t v) { apply_setting_change(*a, id, v); };
            }
            // One copy of the row as drawn, shared by the callbacks: a value
            // stepped twice before the next frame steps from the same value.
            auto s = std::make_shared<const RowState>(RowState{row, column, std::move(on_change)});
            widget.on_step = [s](int d) { change_to(*s, step_value(s->row, d, false)); };
            widget.on_press = [s] { change_to(*s, step_value(s->row, +1, true)); };
            // Decides from the shared row and column, so the click is judged by the geometry of
            // the drawn frame.
            widget.on_press_at = [s](float px, float) {
                bool changed = false;
                const uint64_t v = row_click_value(s->row, px, s->column, changed);
                if (changed) s->on_change(static_cast<size_t>(v));
            };
        }
    }
    const int index = ui_add(ui, std::move(widget));
    // Comes after ui_add, so a pass without drawing registers the same widgets.
    if (!ui.drawing) return;
    const bool focused = widget_focused(app, index);
    // Hover counts only while the pointer is in use and no modal is open; a focused row keeps its
    // focus colour when hovered.
    const bool hovered = app.pointer_mode && !app.modal_open && inside({x, y, w, h}, app.pointer_x, app.pointer_y);

    draw::round_rect({x, y, w, h}, 8, focused ? palette::control_hot : hovered ? palette::control : palette::panel);
    if (!app.text) return;
    const float ty = y + (h - kLine) / 2;
    draw_row_label(app, row, x, y, h, ty, focused);
    const SDL_FColor value_colour = locked(row) ? palette::text_faint : palette::text;
    if (row.swatch != q9settings::kNoColour) draw_swatch(row, column, y, h);
    switch (row.kind) {
        case q9settings::kToggle: draw_toggle(app, row, x, y, w, h, ty, focused); break;
        case q9settings::kCounted: draw_slider(app, row, column, y, h, ty, focused, value_colour); break;
        case q9settings::kChoice: draw_choice(app, row, column, y, h, ty, focused, value_colour); break;
        case q9settings::kAction: draw_action(app, row, column, x, y, w, h, ty, focused); break;
        default: break;  // a heading: the background, the label and a swatch
    }
}

float section_heading(App& app, const std::string& text, float x, float y, float max_width) {
    const float size = app.game_look ? 14.0f : 12.5f;
    // 24.48 px in the game look and 22.5 otherwise. It does not depend on the text, so the height
    // is the same when no text can be drawn.
    const float height = size * 1.32f + 6;
    if (!app.text) return height;
    // Upper-cased after translating, and marked so that it is not translated again.
    std::string shown = verbatim(ui_upper(tr_text(*app.text, text)));
    // A max_width of 0 or less means no limit.
    if (max_width > 0) shown = app.text->elide(shown, size, max_width, true);
    app.text->draw(shown, x, y, size, palette::accent, true);
    return height;
}

float bullet_row(App& app, const std::string& label, const std::string& value, float x, float y, float w,
                 SDL_FColor dot, float gap) {
    draw::disc(x + 6, y + 11, 5, dot);
    if (!app.text) return kLine + gap;
    app.text->draw(label, x + 22, y, 16, palette::text, true);
    // Values start at least 150 px after the label's left edge, so rows with short labels line up:
    // a label 100 px wide still gets 150, one of 200 gets 214.
    const float c = std::max(app.text->width(label, 16, true) + 14, 150.0f);
    const float h = draw_paragraph(app, value, false, x + 22 + c, y, w - 22 - c, 16, palette::text_dim);
    // An empty or one-line value still takes a full line, the height of the label.
    return std::max(h, kLine) + gap;
}

void summary_row(SummaryLayout& layout, const std::string& label, const std::string& value, SDL_FColor dot) {
    // `y` is a reference to the summary's own counter, so both branches move the caller's
    // position.
    if (layout.drawing) {
        layout.y += bullet_row(layout.app, label, value, layout.x, layout.y, layout.width, dot, 5);
        return;
    }
    float lines = 0;
    if (Text* text = layout.app.text) {
        // Repeats bullet_row's label column and wrapping width. The two must stay equal, or the
        // measured height would differ from the drawn one.
        const float c = std::max(text->width(label, 16, true) + 14, 150.0f);
        lines = static_cast<float>(text->wrap(value, 16, layout.width - 22 - c, false).size());
    }
    // Three wrapped lines give 63.36 + 5 = 68.36; the 5 is the gap that the drawing branch passes
    // to bullet_row. Without text, one line is counted.
    layout.y += std::max(lines * kLine, kLine) + 5;
}

}  // namespace q9launcher
