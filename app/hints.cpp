/*
 * Draws the bottom band of a frame and the hint rows used elsewhere, in the wording and pictures
 * of the input device in use. draw_bottom_band paints the backgrounds, then the help line, then
 * the hint bar of the look in force. Rows are laid out in two passes: glyph_width and the text
 * widths measure them, then pad_glyph and Text::draw place them with the same gaps, so a gap
 * changed in one pass must change in the other. The passes share the App's glyph cache, active
 * controller and UI scale; positions are in logical pixels, while glyphs are painted and cached in
 * physical ones.
 */
#include "app/hints.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/chrome.h"
#include "app/events.h"
#include "app/frame.h"
#include "input/glyph_canvas.h"
#include "input/prompt_glyphs.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

using q9replay::PadButton;

constexpr float kLine = 21.12f;  // a 16 px line
constexpr int kControllersPage = 4;
constexpr int kSettingsPage = 3;
constexpr int kShowroomPage = 9;
constexpr SDL_FColor kWhite{1, 1, 1, 1};

uint8_t code(PadButton b) { return static_cast<uint8_t>(b); }

// Keeps the order of app.gamepads, so that active_pad is a valid index into the result wherever it
// is one into the App's list.
std::vector<PadKind> pad_kinds(const App& app) {
    std::vector<PadKind> kinds;
    kinds.reserve(app.gamepads.size());
    for (SDL_Gamepad* pad : app.gamepads) {
        kinds.push_back({static_cast<int>(SDL_GetGamepadType(pad)),
                         static_cast<int>(SDL_GetGamepadButtonLabel(pad, SDL_GAMEPAD_BUTTON_SOUTH))});
    }
    return kinds;
}

// The south label of the controller the hints follow, 0 with none open.
int active_south_label(const App& app) {
    if (app.gamepads.empty()) return SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN;
    // An active_pad past the end falls back to the first controller; the empty check above is what
    // makes index 0 valid.
    SDL_Gamepad* pad = app.gamepads[app.active_pad < app.gamepads.size() ? app.active_pad : 0];
    return static_cast<int>(SDL_GetGamepadButtonLabel(pad, SDL_GAMEPAD_BUTTON_SOUTH));
}

// ---- The help line ----

void draw_help_line(App& app) {
    if (!app.text) return;
    Text& text = *app.text;
    const bool game = app.game_look;
    const float x = game ? 40.0f : 304.0f;
    // The game look leaves 40 px on both sides. The plain look starts at 304 and ends at 304 + W -
    // 340, which is 36 px short of the right edge.
    const float wh = game ? app.ui_width - 80 : app.ui_width - 340;
    std::vector<std::string> lines = help_lines(text.wrap(widget_help_text(app), 16, wh, game));
    // Only the second line can be too long, because help_lines may have joined several wrapped
    // lines into it.
    if (lines.size() == 2) lines[1] = text.elide_end(lines[1], 16, wh, game);
    float y = help_line_y(app.ui_height, lines.size());
    for (const std::string& line : lines) {
        text.draw(line, x, y, 16, game ? palette::text_dim : palette::text, game);
        y += kLine;
    }
}

// ---- The hint bar, game look ----

void draw_button_test_line(App& app, int device, float gy, float ty) {
    Text& text = *app.text;
    const float a = text.width("To stop: hold", 16, true);
    const float b = text.width("or", 16, true);
    const float c = text.width("or Esc", 16, true);
    // Only the three texts are measured. The 186 covers the three button pictures, the plus sign
    // and 48 px of gaps (10 + 10 + 10 + 4 + 4 + 10), and 44 is the margin at the right edge.
    float x = app.ui_width - 44 - (a + b + c) - 186;
    x += text.draw("To stop: hold", x, ty, 16, palette::text_dim, true) + 10;
    // The circle's place and width are kept because the progress bar below is drawn under this
    // picture.
    const float circle_x = x;
    const float circle_w = pad_glyph(app, device, code(PadButton::circle), x, gy);
    x += circle_w + 10;
    x += text.draw("or", x, ty, 16, palette::text_dim, true) + 10;
    x += pad_glyph(app, device, code(PadButton::start), x, gy) + 4;
    x += text.draw("+", x, ty, 16, palette::text_dim, true) + 4;
    x += pad_glyph(app, device, code(PadButton::select), x, gy) + 10;
    text.draw("or Esc", x, ty, 16, palette::text_dim, true);
    // A negative time means that no hold is under way, so no bar is drawn. Half of the hold, 0.4
    // s, gives a bar half as wide as the circle picture.
    if (app.button_test_exit_since >= 0) {
        // The hold that ends the test takes 0.8 s.
        const double p = std::clamp((ui_seconds(app) - app.button_test_exit_since) / 0.8, 0.0, 1.0);
        draw::round_rect({circle_x, gy + 22 + 3, circle_w * static_cast<float>(p), 3}, 1.5f, palette::accent);
    }
}

void draw_game_hint_bar(App& app) {
    const int device = hint_device(app);
    const float h = app.ui_height;
    const float gy = h - 44 + 11;
    const float ty = h - 44 + 11.44f;
    if (app.page == kControllersPage && app.button_test) {
        draw_button_test_line(app, device, gy, ty);
        return;
    }
    Text& text = *app.text;
    const std::vector<ButtonHint> hints = game_hints(app.page, app.button_test, device == 0);
    std::vector<float> measure;
    float total = 0;
    for (const ButtonHint& hint : hints) {
        float m = 0;
        // glyph_width answers in physical pixels, hence the division by the scale. The 4 here and
        // the 6 after the label are the gaps of the drawing loop below.
        for (uint8_t b : hint.buttons) m += glyph_width(device, b, app.ui_scale) / app.ui_scale + 4;
        m += text.width(hint.label, 17, true) + 6;
        measure.push_back(m);
        total += m + 34;
    }
    // The total counts a 34 px gap after the last hint too, and adding 34 takes it out again. Two
    // hints of 100 give a total of 268 and a start of W - 274, so the row ends at W - 40.
    float start = app.ui_width - 40 - total + 34;
    for (size_t i = 0; i < hints.size(); ++i) {
        float x = start;
        for (uint8_t b : hints[i].buttons) x += pad_glyph(app, device, b, x, gy) + 4;
        text.draw(hints[i].label, x + 6, ty - 1, 17, palette::text_dim, true);
        start += measure[i] + 34;
    }
}

// ---- The hint bar, plain look ----

void draw_plain_hint_bar(App& app) {
    Text& text = *app.text;
    const auto pairs =
        plain_hint_pairs(app.page, app.pad_mode, app.button_test, active_south_label(app), active_pad_type(app));
    float x = 304;
    const float y = app.ui_height - 38 + 10.09f;
    for (const auto& [key, action] : pairs) {
        // The start, the limit and the gaps of 7 and 22 are those of plain_hints_shown, which
        // answers how many pairs this loop draws; change them together.
        if (x > app.ui_width - 56) break;
        x += text.draw(key, x, y, 13.5f, palette::text_dim, true) + 7;
        if (!action.empty()) x += text.draw(action, x, y, 13.5f, palette::text_faint, false) + 22;
    }
}

}  // namespace

// ---- Glyphs ----

q9replay::PromptKeys launcher_prompt_keys() {
    // L1 and R1 share one key, which is why game_hints names only R1 for the keyboard.
    q9replay::PromptKeys keys;
    keys.keys[q9replay::idx(PadButton::cross)] = 40;   // Return
    keys.keys[q9replay::idx(PadButton::circle)] = 41;  // Escape
    keys.keys[q9replay::idx(PadButton::l1)] = 43;      // Tab
    keys.keys[q9replay::idx(PadButton::r1)] = 43;
    keys.keys[q9replay::idx(PadButton::l2)] = 75;  // Page Up
    keys.keys[q9replay::idx(PadButton::r2)] = 78;  // Page Down
    return keys;
}

// A scale of 1.5 gives 33. A scale of 0.25 gives 5.5, rounded to 6 and then raised to 8.
int glyph_pixel_size(float ui_scale) { return std::max(8, static_cast<int>(std::lround(22.0f * ui_scale))); }

// Only the painter's returned width is used, and the canvas is dropped. The size is not rounded
// here, while pad_glyph paints at glyph_pixel_size, so the measured and the drawn width can differ
// by a little.
float glyph_width(int device, int button, float ui_scale) {
    q9replay::glyph::Canvas canvas(1, 1);
    return q9replay::paint_prompt_glyph(canvas, 4, 4, 22.0f * ui_scale, static_cast<q9replay::PromptDevice>(device),
                                        static_cast<PadButton>(button), launcher_prompt_keys());
}

// Looks the picture up by device, button and pixel size, and paints it on the first request only.
// A changed UI scale that gives another pixel size makes a new entry, while the old ones stay
// until destroy_glyph_cache.
float pad_glyph(App& app, int device, int button, float x, float y) {
    const int p = glyph_pixel_size(app.ui_scale);
    const GlyphKey key{device, button, p};
    auto it = app.glyphs.find(key);
    if (it == app.glyphs.end()) {
        // The canvas is five times as wide as it is high, 110 x 22 at scale 1. A wider picture is
        // cut at that edge, and its width is capped to match.
        const int cw = 5 * p;
        q9replay::glyph::Canvas canvas(cw, p);
        const float wg = q9replay::paint_prompt_glyph(canvas, 0, 0, static_cast<float>(p),
                                                      static_cast<q9replay::PromptDevice>(device),
                                                      static_cast<PadButton>(button), launcher_prompt_keys());
        const float width = std::min(wg, static_cast<float>(cw));
        // Rounded up so that a partly covered last column is kept, and at least 1 because a
        // texture cannot have zero width.
        const int tw = std::max(1, static_cast<int>(std::ceil(width)));
        // The painter's own colours (a dark base with a light symbol) go into
        // the texture as they are, coverage as alpha.
        std::vector<uint8_t> full(static_cast<size_t>(cw) * static_cast<size_t>(p) * 4);
        canvas.store(full.data(), full.size(), cw, 0, 0, 0, -1);
        std::vector<uint8_t> tight(static_cast<size_t>(tw) * static_cast<size_t>(p) * 4);
        // Rows in `full` are cw pixels apart, but the texture is only tw wide. The left tw pixels
        // of each row are packed together, so the pitch given to SDL_UpdateTexture is tw * 4.
        for (int row = 0; row < p; ++row) {
            std::copy_n(full.begin() + static_cast<ptrdiff_t>(row) * cw * 4, tw * 4,
                        tight.begin() + static_cast<ptrdiff_t>(row) * tw * 4);
        }
        SDL_Texture* texture = nullptr;
        if (app.renderer) {
            texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, tw, p);
        }
        if (texture) {
            SDL_UpdateTexture(texture, nullptr, tight.data(), tw * 4);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
        }
        // A texture that could not be made stays null: the picture is not
        // drawn but keeps its width, and it is not tried again.
        it = app.glyphs.emplace(key, GlyphEntry{texture, width}).first;
    }
    const GlyphEntry& entry = it->second;
    if (entry.texture) {
        // The picture is drawn at the texture's whole width, but the caller advances by the
        // unrounded one. A width of 30.4 at scale 2 is drawn 15.5 wide and returns 15.2.
        draw_image(app, entry.texture,
                   {x, y, std::ceil(entry.width) / app.ui_scale, static_cast<float>(p) / app.ui_scale}, kWhite, 0, 0, 1,
                   1);
    }
    return entry.width / app.ui_scale;
}

void destroy_glyph_cache(App& app) {
    for (auto& [key, entry] : app.glyphs) {
        // Entries whose texture could not be made hold null and are skipped. Once the map is
        // cleared, a later pad_glyph paints its picture afresh.
        if (entry.texture) SDL_DestroyTexture(entry.texture);
    }
    app.glyphs.clear();
}

int hint_device(bool pad_mode, const std::vector<PadKind>& pads, size_t active) {
    if (!pad_mode || pads.empty()) return static_cast<int>(q9replay::PromptDevice::keyboard);
    const PadKind& pad = pads[active < pads.size() ? active : 0];
    return static_cast<int>(q9replay::prompt_device_for_pad(pad.type, pad.south_label));
}

int hint_device(const App& app) {
    // Answers for the keyboard before SDL is asked about each controller.
    if (!app.pad_mode || app.gamepads.empty()) return 0;
    return hint_device(app.pad_mode, pad_kinds(app), app.active_pad);
}

// Greedy: each line takes its first width unconditionally, so the loop moves on even when one hint
// is wider than the line. Widths 100, 100, 100 within 250 give [0, 2) and [2, 3), since 226 fits
// and 352 does not.
std::vector<std::pair<size_t, size_t>> hint_lines(const std::vector<float>& widths, float width) {
    std::vector<std::pair<size_t, size_t>> lines;
    size_t i = 0;
    while (i < widths.size()) {
        const size_t first = i;
        float total = widths[i++];
        while (i < widths.size() && total + 26 + widths[i] <= width) total += 26 + widths[i++];
        lines.emplace_back(first, i);
    }
    return lines;
}

void draw_hints(App& app, const std::vector<ButtonHint>& hints, bool centred, float x, float y, float width) {
    if (!app.text || hints.empty()) return;
    Text& text = *app.text;
    const int device = hint_device(app);
    std::vector<float> widths;
    widths.reserve(hints.size());
    for (const ButtonHint& hint : hints) {
        // The 4 is the gap between the last button and the label, added again when the label is
        // drawn below.
        float w = 4;
        for (uint8_t b : hint.buttons) w += glyph_width(device, b, app.ui_scale) / app.ui_scale + 4;
        widths.push_back(w + text.width(hint.label, 16, true));
    }
    for (const auto& [first, end] : hint_lines(widths, width)) {
        float total = 0;
        for (size_t i = first; i < end; ++i) total += (i > first ? 26 : 0) + widths[i];
        // The total has gaps only between hints, so the centring is exact: 300 within 400 starts
        // at x + 50. The 26 added after the last label below has no effect, as `o` is set anew for
        // each line.
        float o = centred ? x + (width - total) / 2 : x;
        for (size_t i = first; i < end; ++i) {
            for (uint8_t b : hints[i].buttons) o += pad_glyph(app, device, b, o, y + 4) + 4;
            o += 4 + text.draw(hints[i].label, o + 4, y + 4.44f, 16, palette::text_dim, true) + 26;
        }
        y += 30;
    }
}

// ---- The help line's text ----

std::string widget_help_text(App& app) {
    if (app.modal_open || app.browser_open) return {};
    std::string result;
    if (app.pointer_mode && !app.widgets.empty() && app.pointer_y > 90 && app.pointer_y < app.ui_height - 98) {
        // In order, so that the last widget under the pointer wins, even with
        // an empty description.
        for (const Widget& w : app.widgets) {
            if (inside(w.rect, app.pointer_x, app.pointer_y)) result = w.description;
        }
    }
    // The focused widget is also asked when the pointer is over a widget without a description.
    // The focus can be -1 or past the end of the widget list, so both bounds are checked before it
    // is used as an index.
    if (result.empty() && app.page_focus && app.focus >= 0 && static_cast<size_t>(app.focus) < app.widgets.size()) {
        result = app.widgets[static_cast<size_t>(app.focus)].description;
    }
    if (result.empty() && !app.page_focus) {
        const std::string description = page_info(app.page).description;
        const std::string enter = "Press Enter / A (or click) to go into the page.";
        if (app.text && !app.text->language.empty()) {
            // Translated as two texts: the joined one is in no table.
            result = verbatim(app.text->tr(description) + "  " + app.text->tr(enter));
        } else {
            result = description + "  " + enter;
        }
    }
    return result;
}

std::vector<std::string> help_lines(std::vector<std::string> wrapped) {
    // Three lines "a", "b", "c" become "a" and "b c"; one or two lines are returned untouched,
    // with their markers.
    if (wrapped.size() <= 2) return wrapped;
    std::string joined;
    for (size_t i = 1; i < wrapped.size(); ++i) {
        std::string_view line = wrapped[i];
        // A marker counts only at the front of a text, so one left on a joined line would end up
        // inside it; verbatim marks the whole line once at the end.
        if (!line.empty() && line.front() == '\x01') line.remove_prefix(1);
        if (i > 1) joined += ' ';
        joined += line;
    }
    wrapped.resize(2);
    wrapped[1] = verbatim(joined);
    return wrapped;
}

float help_line_y(float ui_height, size_t lines) {
    // Centres the lines in the 48 px strip. One line starts 13.44 below its top and two start 2.88
    // below; from three on the difference is negative and the 2 px minimum holds.
    return ui_height - 92 + std::max((48 - static_cast<float>(lines) * kLine) / 2, 2.0f);
}

TestStopButtons test_stop_buttons(int sdl_gamepad_type) {
    const auto stop = [](const char* hold, const char* together) {
        return TestStopButtons{hold, std::string("hold ") + hold, together};
    };
    switch (static_cast<SDL_GamepadType>(sdl_gamepad_type)) {
        case SDL_GAMEPAD_TYPE_PS5: return stop("Circle", "Options + Create");
        case SDL_GAMEPAD_TYPE_PS4: return stop("Circle", "Options + Share");
        case SDL_GAMEPAD_TYPE_PS3: return stop("Circle", "Start + Select");
        case SDL_GAMEPAD_TYPE_XBOX360: return stop("B", "Start + Back");
        case SDL_GAMEPAD_TYPE_XBOXONE: return stop("B", "Menu + View");
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return stop("A", "(+) + (\xE2\x88\x92)");
        // Also reached with no controller open, as active_pad_type then gives the unknown type; so
        // the name covers both families.
        default: return stop("B / Circle", "Start + Back");
    }
}

int active_pad_type(const App& app) {
    if (app.gamepads.empty()) return SDL_GAMEPAD_TYPE_UNKNOWN;
    // Falls back to the first controller just as active_south_label does, so that the type and the
    // label describe the same one.
    return static_cast<int>(SDL_GetGamepadType(app.gamepads[app.active_pad < app.gamepads.size() ? app.active_pad : 0]));
}

std::vector<std::pair<std::string, std::string>> plain_hint_pairs(int page, bool pad_mode, bool button_test,
                                                                  int south_label, int pad_type) {
    // Tested before the input mode, so the ways to stop the test show in keyboard mode too. An
    // empty action is drawn as nothing and adds no gap.
    if (page == kControllersPage && button_test) {
        const TestStopButtons stop = test_stop_buttons(pad_type);
        return {{"To stop the test:", ""}, {stop.hold_key, "or"}, {verbatim(stop.together), "or"}, {"Esc", ""}};
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (pad_mode) {
        std::string south = "A", east = "B";
        // Where the south button is labelled B, the east one is A, so the two names swap: B
        // selects and A goes back. Any label other than B or Cross keeps A and B.
        if (south_label == SDL_GAMEPAD_BUTTON_LABEL_B) {
            south = "B";
            east = "A";
        } else if (south_label == SDL_GAMEPAD_BUTTON_LABEL_CROSS) {
            south = "Cross";
            east = "Circle";
        }
        pairs = {{"D-pad / stick", "move"}, {south, "select"}, {east, "back"}, {"LB / RB", "pages"}};
        if (page == kSettingsPage) pairs.emplace_back("LT / RT", "tabs");
        if (page == kShowroomPage) {
            pairs.emplace_back("LT / RT", "cars");
            pairs.emplace_back("R stick", "turn");
        }
        return pairs;
    }
    pairs = {{"Arrows", "move"}, {"Enter", "select"}, {"Esc", "back"}, {"Tab", "pages"}};
    if (page == kSettingsPage) pairs.emplace_back("PgUp / PgDn", "tabs");
    if (page == kShowroomPage) {
        pairs.emplace_back("PgUp / PgDn", "cars");
        pairs.emplace_back("Drag", "turn");
    }
    pairs.emplace_back("Mouse", page == kControllersPage ? "click, right-click, wheel" : "click, wheel");
    return pairs;
}

// With W = 500 the limit is 444. Two pairs of {100, 50} count as 1: the first starts at 304 and
// moves x to 483, which is past the limit.
size_t plain_hints_shown(const std::vector<std::pair<float, float>>& widths, float ui_width) {
    float x = 304;
    size_t shown = 0;
    for (const auto& [key, action] : widths) {
        // The test is made before each key only: the last action may run past.
        if (x > ui_width - 56) break;
        x += key + 7;
        if (action >= 0) x += action + 22;
        ++shown;
    }
    return shown;
}

std::vector<ButtonHint> game_hints(int page, bool button_test, bool keyboard_device) {
    std::vector<ButtonHint> hints = {{{code(PadButton::cross)}, "Choose"}, {{code(PadButton::circle)}, "Go back"}};
    if (keyboard_device) {
        hints.push_back({{code(PadButton::r1)}, "Pages"});
    } else {
        hints.push_back({{code(PadButton::l1), code(PadButton::r1)}, "Pages"});
    }
    // The Controllers page loses its tab hint during the button test, while the Settings page
    // always has it.
    if (page == kSettingsPage || (page == kControllersPage && !button_test)) {
        hints.push_back({{code(PadButton::l2), code(PadButton::r2)}, "Tabs"});
    }
    return hints;
}

// ---- The band ----

void draw_bottom_band(App& app) {
    const float w = app.ui_width;
    const float h = app.ui_height;
    if (app.game_look) {
        // Both fills are translucent and must come before the texts, or they would tint them. The
        // help strip is 48 px high, and the hint bar takes the last 44.
        const SDL_FColor band = draw::rgba(0x01040C, 0.6f);
        draw::rect({0, h - 92, w, 48}, band);
        draw::rect({0, h - 92, w, 2}, draw::alpha(palette::accent, 0.75f));
        draw::rect({0, h - 44, w, 44}, draw::rgba(0x01040C, 0.78f));
        draw::rect({0, h - 44, w, 2}, draw::alpha(palette::accent, 0.75f));
        draw_help_line(app);
        if (app.text) draw_game_hint_bar(app);
        return;
    }
    // The plain band starts at 268, and its hint bar is 38 px high. draw_help_line checks for a
    // missing Text itself, but the hint bars use it unchecked, hence the test before each call.
    draw::rect({268, h - 92, w - 268, 1}, palette::divider);
    draw_help_line(app);
    draw::rect({268, h - 38, w - 268, 38}, palette::sidebar);
    if (app.text) draw_plain_hint_bar(app);
}

}  // namespace q9launcher
