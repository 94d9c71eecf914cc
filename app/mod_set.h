// The App's installed mods, their order and what they lay over the disc.
#pragma once

namespace q9launcher {

struct App;

// Reads the mods folder, mods.ini, mods-state.ini and the code mods' settings
// files again, then rebuilds the enabled set. Writes nothing.
void refresh_mods(App& app);

// Rebuilds the enabled set, the overlay and the conflicts from the mods and
// the order in memory (after the Mods page changes the order).
void update_mod_set(App& app);

}  // namespace q9launcher
