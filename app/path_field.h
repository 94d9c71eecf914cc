// The path-entry dialog: typing or pasting a path instead of browsing, and
// its text field, drawn inside the dialog.
#pragma once

#include <SDL3/SDL_rect.h>

#include <string>

#include "ui/path_choice.h"

namespace q9launcher {

struct App;
struct Modal;

// Opens the dialog with the title and the text to start from; an accepted
// text goes to apply_chosen_path with the kind.
void ask_path(App& app, DialogKind kind, const std::string& title, const std::string& text);

// Draws the dialog's text field (frame, text, caret, keyboard button) into
// rect and records the field's rectangles in the dialog.
void draw_path_field(App& app, Modal& modal, const SDL_FRect& rect);

}  // namespace q9launcher
