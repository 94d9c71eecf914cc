#include "app/dialog_draw.h"

namespace q9launcher {

// Will draw the keyboard panel (title, field, keys, hints) and record the
// keys' rectangles, with the on-screen keyboard. Until then the keyboard is
// never shown, so nothing reaches here.
void draw_keyboard_dialog(App&) {}

}  // namespace q9launcher
