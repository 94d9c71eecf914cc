// Drawing the open dialog over everything else: the window dimmed, then the
// ordinary dialog (title, wrapped body, progress bar, text field, rows of
// buttons) or the path-entry dialog with its on-screen keyboard. Drawing
// records the rectangles the mouse uses in the Modal. Main thread only.
#pragma once

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace q9launcher {

struct App;

// Draws the App's open dialog (nothing when none is open).
void draw_dialog(App& app);
// The window dimmed and the opaque panel of a dialog that covers much of it
// (the on-screen keyboard, the own file list): the control colour, laid over
// the background colour where that one is translucent; the dimming is left
// out where the panel hides it. Returns the panel's colour.
SDL_FColor draw_dialog_panel(App& app, const SDL_FRect& panel);
// The path-entry dialog while its on-screen keyboard is shown: the panel
// with title, field, keys and hints; the Modal's button rectangles stay empty.
void draw_keyboard_dialog(App& app);
// Its panel, where draw_keyboard_dialog puts it in the App's window.
SDL_FRect keyboard_panel(const App& app);
// The part of the window that the open dialog's opaque panel will cover
// this frame (short of its rounded corners), for what is drawn under it to
// leave out; none when no dialog is open or its panel is translucent.
std::optional<SDL_FRect> dialog_cover(const App& app);

// ---- Pure parts ----

// Where everything of an ordinary dialog goes in a W x H window.
struct DialogLayout {
    float pw = 0, tw = 0;                   // panel width, text width (pw - 56)
    float ph = 0;                           // panel height
    float px = 0, py = 0;                   // panel's top-left
    std::vector<std::vector<size_t>> rows;  // button indices, row by row
    size_t body_shown = 0;                  // body lines that fit with the buttons inside the window
    float body_y = 0;                       // the first body line's top
    float progress_y = 0;                   // the progress track's top (when shown)
    float field_y = 0;                      // the text field's top (when shown)
    std::vector<SDL_FRect> buttons;         // in button order
};
// `button_widths`: each max(label's bold width at 16 + 40, 120).
DialogLayout dialog_layout(float ui_width, float ui_height, size_t body_lines, const std::vector<float>& button_widths,
                           bool text_field, float progress);
// The progress fill's width: max(tw x min(progress, 1), 10).
float progress_fill(float tw, float progress);

}  // namespace q9launcher
