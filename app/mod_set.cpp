#include "app/mod_set.h"

#include "app/app.h"
#include "mod/mod_set.h"
#include "mod/order.h"
#include "mod/state.h"

namespace q9launcher {

void refresh_mods(App& app) {
    q9mod::ModsOnDisk disk = q9mod::read_mods(app.data_dir);
    // The selection points into `mods`: drop it before `mods` is replaced, so
    // nothing can reach the old list even for a moment.
    app.mod_selection = {};
    app.mods = std::move(disk.mods);
    app.mod_order = std::move(disk.order);
    update_mod_set(app);
    app.mod_states = q9mod::load_state(app.data_dir);
    app.mod_settings = q9mod::code_mod_settings(app.data_dir, app.mod_states);
}

void update_mod_set(App& app) {
    app.mod_selection = q9mod::selection_of(app.mods, app.mod_order);
    // Building the overlay from the selection (with the disc's files for
    // patches while the game data passes its check) comes with the overlay
    // builder; until then nothing is replaced and nothing conflicts.
    app.overlay = {};
    app.mod_conflicts = q9mod::conflicts(app.overlay);
}

}  // namespace q9launcher
