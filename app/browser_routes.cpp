#include <SDL3/SDL_events.h>

#include "app/file_browser.h"

namespace q9launcher {

// Will route keys, the wheel, clicks, controller buttons and navigation to
// the open list, with the launcher's own file list. Until then the list is
// never open, so nothing reaches here.
bool browser_take_event(App&, const SDL_Event&) { return false; }
bool browser_take_nav(App&, NavAction) { return false; }

}  // namespace q9launcher
