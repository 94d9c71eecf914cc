// The path-entry dialog: typing or pasting a path instead of browsing, its
// text field drawn inside the dialog, and the input that the dialog takes.
#pragma once

#include <SDL3/SDL_rect.h>

#include <string>

#include "ui/path_choice.h"

union SDL_Event;

namespace q9launcher {

struct App;
struct Modal;
enum class NavAction : int;

// Opens the dialog with the title and the text to start from; an accepted
// text goes to apply_chosen_path with the kind.
void ask_path(App& app, DialogKind kind, const std::string& title, const std::string& text);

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
// (false), it moves, closes or presses the dialog's buttons as for any
// dialog.
bool path_entry_take_nav(App& app, NavAction action);

}  // namespace q9launcher
