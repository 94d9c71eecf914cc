// The text field of the path-entry dialog, drawn inside the dialog.
#pragma once

#include <SDL3/SDL_rect.h>

namespace q9launcher {

struct App;
struct Modal;

// Draws the dialog's text field (frame, text, caret, keyboard button) into
// rect and records the field's rectangles in the dialog.
void draw_path_field(App& app, Modal& modal, const SDL_FRect& rect);

}  // namespace q9launcher
