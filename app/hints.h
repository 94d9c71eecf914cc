// What to press, shown as the player's controller labels it: controller
// glyph textures cached per (device, button, size), rows of hints (buttons
// and a label), and the bottom band of every frame: the help line and the
// hint bar.
//
//   pad_glyph          draws one button picture (painted once, then cached)
//   draw_hints         lays out hint rows, wrapping and optionally centred
//   widget_help_text   the help line's text: pointer, focus, else the page
//   draw_bottom_band   the help line and the hint bar of the frame
//   destroy_glyph_cache  at shut-down, before the renderer goes
//
// The pure parts (sizes, device choice, hint lists, line breaking) are
// tested without a window. Main thread only: the textures belong to the
// renderer's thread.
#pragma once

#include <SDL3/SDL_render.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "input/prompt.h"

namespace q9launcher {

struct App;

// One entry of a hint row: the buttons (q9replay::PadButton codes) and what
// they do (translated when drawn).
struct ButtonHint {
    std::vector<uint8_t> buttons;
    std::string label;
};

// The glyph cache: {device, button, pixel size} to the texture (may be null
// when it could not be made) and the picture's width in physical pixels.
struct GlyphKey {
    int32_t device = 0;
    int32_t button = 0;
    int32_t size = 0;
    auto operator<=>(const GlyphKey&) const = default;
};
struct GlyphEntry {
    SDL_Texture* texture = nullptr;
    float width = 0;
};
using GlyphCache = std::map<GlyphKey, GlyphEntry>;

// Draws the picture of `button` for `device` with its top-left at (x, y);
// returns its width in logical pixels, also when no texture could be made.
float pad_glyph(App& app, int device, int button, float x, float y);
// Draws the hints from (x, y) in lines within `width`, 30 px apart.
void draw_hints(App& app, const std::vector<ButtonHint>& hints, bool centred, float x, float y, float width);
// Destroys every cached glyph texture and empties the cache.
void destroy_glyph_cache(App& app);

// The help line's text: with a dialog or the own file list open, none; in
// pointer mode the description of the last widget under the pointer in the
// page area; else the focused widget's; on the page list the page's
// description with how to enter the page.
std::string widget_help_text(App& app);
// The frame's bottom band: help line, then the hint bar, in the App's look.
void draw_bottom_band(App& app);

// ---- Pure parts ----

// The keys the keyboard device shows: Return for cross, Escape for circle,
// Tab for L1 and R1, Page Up for L2, Page Down for R2.
q9replay::PromptKeys launcher_prompt_keys();
// round(22 x scale), at least 8.
int glyph_pixel_size(float ui_scale);
// A picture's width in physical pixels at 22 x scale (not rounded), painted
// on a throw-away 1 x 1 canvas.
float glyph_width(int device, int button, float ui_scale);

// A controller as the hints see it: SDL's gamepad type and south label.
struct PadKind {
    int type = 0;
    int south_label = 0;
};
// The device whose glyphs show: with pad_mode and a controller open, the one
// at `active` (the first when out of range); else the keyboard (0).
int hint_device(bool pad_mode, const std::vector<PadKind>& pads, size_t active);
// The same for the App's controllers.
int hint_device(const App& app);

// Which hints share a line: [first, end) index pairs. A line takes hints
// while total + 26 + the next width stays within `width`; its first always.
std::vector<std::pair<size_t, size_t>> hint_lines(const std::vector<float>& widths, float width);

// The help text cut to at most two lines: lines three and on are joined to
// the second with single spaces (markers dropped) and marked verbatim; the
// caller elides that second line.
std::vector<std::string> help_lines(std::vector<std::string> wrapped);
// The first help line's top: H - 92 + max((48 - n x 21.12) / 2, 2).
float help_line_y(float ui_height, size_t lines);

// How the button test ends on a controller of SDL's gamepad type, in that
// pad's own button names: the right face button to hold ("Circle", "B",
// "A"; "B / Circle" for a type of no known family), with its hint "hold
// <name>", and the two buttons to press together ("Options + Create" on a
// DualSense), names printed on the pad that are never translated.
struct TestStopButtons {
    std::string hold;      // English, translated when shown
    std::string hold_key;  // "hold " + hold: the hint bar's key
    std::string together;  // the pad's printed names, never translated
};
TestStopButtons test_stop_buttons(int sdl_gamepad_type);
// SDL's gamepad type of the controller at active_pad, 0 with none open.
int active_pad_type(const App& app);

// The plain look's hint pairs {key, action} for the page, input mode and
// the south label of the controller at active_pad (SDL_GamepadButtonLabel;
// 0 when no controller is open); during the button test, in the names of
// that controller's type (SDL_GamepadType).
std::vector<std::pair<std::string, std::string>> plain_hint_pairs(int page, bool pad_mode, bool button_test,
                                                                  int south_label, int pad_type = 0);
// How many pairs fit: each is drawn while its start x is not past W - 56.
// Widths are {key, action} without the gaps; an action below 0 is none.
size_t plain_hints_shown(const std::vector<std::pair<float, float>>& widths, float ui_width);
// The game look's hints (outside the button test).
std::vector<ButtonHint> game_hints(int page, bool button_test, bool keyboard_device);

}  // namespace q9launcher
