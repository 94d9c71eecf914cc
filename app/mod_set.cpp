#include "app/mod_set.h"

#include <system_error>

#include "app/app.h"
#include "asset/disc.h"
#include "core/paths.h"
#include "mod/discover.h"
#include "mod/mod_set.h"
#include "mod/order.h"
#include "mod/overlay.h"
#include "mod/patch.h"
#include "mod/state.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// The disc's files for patches, from the checked game data: a key is looked
// up without regard to case, inside a folder or a disc image alike.
q9mod::PatchEnv patch_env(App& app) {
    q9mod::PatchEnv env;
    const std::string game = utf8_of(app.game_dir);
    env.read = [game](std::string_view key, std::vector<uint8_t>& out) {
        const std::string path = q9asset::disc::resolve_ci(game, std::string(key));
        return !path.empty() && q9asset::disc::read_file(path, out, q9mod::kPatchTargetCap);
    };
    env.cache = q9mod::patch_cache(q9mod::mods_folder(app.data_dir));
    // What stands for a disc file's content: a disc image as a whole, or the
    // file itself in a folder. While it keeps its size and times, the patch
    // outcomes of the last rebuild hold.
    const fs::path game_path = app.game_dir;
    env.disc_file = [game, game_path](std::string_view key) -> fs::path {
        std::error_code ec;
        if (fs::is_regular_file(game_path, ec)) return game_path;
        const std::string path = q9asset::disc::resolve_ci(game, std::string(key));
        return path.empty() ? fs::path() : path_from_utf8(path);
    };
    env.checks = &app.patch_checks;
    return env;
}

}  // namespace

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
    // Patches are applied only to game data that passed its check, the same
    // data a start of the game would use; otherwise the overlay lists them
    // unapplied. The launcher never hashes the mods' files.
    if (app.game_check.ok) {
        const q9mod::PatchEnv env = patch_env(app);
        app.overlay = q9mod::Overlay::build(app.mod_selection.mods, false, &env);
    } else {
        app.overlay = q9mod::Overlay::build(app.mod_selection.mods, false, nullptr);
    }
    for (const std::string& note : app.overlay.notes) app.mod_selection.left_out.push_back(note);
    app.mod_conflicts = q9mod::conflicts(app.overlay);
}

}  // namespace q9launcher
