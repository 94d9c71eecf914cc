#include <SDL3/SDL_events.h>

#include "app/path_field.h"

namespace q9launcher {

// Will take the path-entry dialog's keys, text input, clicks on the field,
// the keyboard button and the keys, controller buttons and navigation, with
// the path-entry dialog and the on-screen keyboard. Until then the dialog
// takes nothing and behaves as an ordinary one.
bool path_entry_take_event(App&, const SDL_Event&) { return false; }
bool path_entry_take_nav(App&, NavAction) { return false; }

}  // namespace q9launcher
