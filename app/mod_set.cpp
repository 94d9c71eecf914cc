#include "app/mod_set.h"

namespace q9launcher {

// Will re-read the mods, mods.ini and mods-state.ini and rebuild the overlay.
void refresh_mods(App&) {}

}  // namespace q9launcher
