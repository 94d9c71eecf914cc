#include "app/path_field.h"

namespace q9launcher {

// Will open the path-entry dialog, with typing a path. Until then "Type a
// path..." does nothing.
void ask_path(App&, DialogKind, const std::string&, const std::string&) {}

// Will draw the field, its text from field_scroll, the caret and the keyboard
// button, with typing a path.
void draw_path_field(App&, Modal&, const SDL_FRect&) {}

}  // namespace q9launcher
