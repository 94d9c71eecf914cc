// The path-entry dialog: typing or pasting a path instead of browsing, its
// text field drawn inside the dialog, the launcher's on-screen keyboard in
// it, and the input that the dialog takes.
//
//   ask_path           opens the dialog; an accepted text goes to apply_chosen_path
//   open_osk           shows the on-screen keyboard in the open dialog
//   osk_key            presses one of its keys
//   path_pad_button    one controller button while the keyboard is shown
//   path_field_key     a key press or text input
//   finish_path_entry  closes the dialog, accepted or not
//   draw_path_field    the field: frame, text, caret and keyboard button
//
// SDL text input is on while the dialog is open; every way the dialog goes
// (finishing, or another dialog taking its place) turns it off and resets
// the screen-keyboard hint. Main thread only.
#pragma once

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_rect.h>

#include <climits>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ui/path_choice.h"

union SDL_Event;

namespace q9launcher {

struct App;
struct Modal;
enum class NavAction : int;

// The dialog's body text.
inline constexpr const char* kPathEntryBody = "Type or paste (Ctrl+V) the full path.";
// The longest text the field takes: a path the system can open is shorter
// than PATH_MAX with its final NUL. An edit or paste that would make the text
// longer is refused and the dialog shows kPathTooLong in place of its body
// (on the keyboard panel, in place of its help line).
inline constexpr size_t kPathFieldMax = PATH_MAX - 1;
inline constexpr const char* kPathTooLong = "That is longer than any path can be (4,095 bytes): nothing was added.";
// The keyboard panel's help line with the keyboard and mouse.
inline constexpr const char* kKeyboardHelp = "Click the keys, or type.   Enter: OK   Esc: cancel   Ctrl+V: paste";

// Opens the dialog with the title and the text to start from (the cursor at
// its end), in place of any open dialog; in pad or touch mode with the
// keyboard shown. An accepted non-empty text goes to apply_typed_path with
// the kind.
void ask_path(App& app, DialogKind kind, const std::string& title, const std::string& text);

// A typed path, its "~/" made the home folder, goes to apply_chosen_path;
// but for the game data, a path that fails its check (with no game inside
// it) while the data in use passes is not taken: game_note says so and why.
void apply_typed_path(App& app, DialogKind kind, const std::string& typed);

// Shows the keyboard in the open path-entry dialog, built anew: lower case,
// the focus on "q". Nothing when no path-entry dialog is open.
void open_osk(App& app);
// Presses key `index` of the open dialog's keyboard and carries out what the
// press asks for (accept, cancel, paste, the system's own keyboard).
void osk_key(App& app, int index);
// One controller button while the keyboard is shown.
void path_pad_button(App& app, SDL_GamepadButton button);
// A key-down or text-input event while the dialog is open.
void path_field_key(App& app, const SDL_Event& event);
// Closes the dialog; with `accept`, then hands a non-empty text on. Nothing
// when no dialog is open.
void finish_path_entry(App& app, bool accept);
// Turns SDL text input off, resets the screen-keyboard hint and stops the
// held-B delete repeat: what a path-entry dialog leaves behind when it goes.
void end_text_input(App& app);

// Draws the dialog's text field (frame, text, caret, keyboard button) into
// rect and records the field's rectangles in the dialog.
void draw_path_field(App& app, Modal& modal, const SDL_FRect& rect);

// ---- Input while a path-entry dialog is open (Modal::text_field) ----
//
// Events arrive in the renderer's logical coordinates. The event handler
// calls path_entry_take_event with:
//   - every key-down and every text input; they end with the dialog;
//   - every controller button press while no started game is watched (the
//     keyboard's buttons, or opening the keyboard); it ends with the dialog;
//   - a left mouse press from mouse_click; when the dialog does not take it
//     (false), the click goes on to the dialog's buttons.
// True when the dialog took the event.
bool path_entry_take_event(App& app, const SDL_Event& event);
// One navigation action (modal_nav); when the dialog does not take it
// (false), it moves the focus over the dialog's buttons as for any dialog.
bool path_entry_take_nav(App& app, NavAction action);

// ---- Pure parts ----

// The typed text with a leading "~" or "~/" replaced by `home` (its
// trailing slashes dropped); as typed without a home, or for "~name".
std::string expand_home(std::string_view typed, const char* home);

// The field's first shown byte for the cursor at `cursor` in a text area
// `area` wide, from the one shown before: back to the cursor when it lies
// before; forward a code point at a time while the text from there to the
// cursor is wider than area - 4; then back while the text from the code
// point before to the end fits the area. `width` measures a piece of text.
size_t field_scroll_for(std::string_view text, size_t cursor, size_t scroll, float area,
                        const std::function<float(std::string_view)>& width);
// The code point boundary, from `scroll` to the end, whose x (left + the
// width of the text from `scroll` to it) is nearest to `x`; the first of
// equals. Where a click in the field puts the cursor.
size_t field_cursor_at(std::string_view text, size_t scroll, float left, float x,
                       const std::function<float(std::string_view)>& width);

}  // namespace q9launcher
