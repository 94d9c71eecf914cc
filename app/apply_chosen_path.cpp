/*
 * Turns a chosen path into its effect. A switch on the dialog kind stores the text as a setting,
 * exports or imports the active slot's save, or passes the path to another part of the launcher.
 * The helpers share the App: they change its settings or game fields first, then run the checks
 * that depend on them, and leave the outcome in game_note or in saves_note with saves_note_failed.
 * The refresh comes after the switch, so it sees what the handler stored.
 */
#include "app/apply_chosen_path.h"

#include <ctime>
#include <system_error>

#include "app/app.h"
#include "app/custom_cars.h"
#include "app/game_look.h"
#include "app/imports.h"
#include "app/language_import.h"
#include "app/mod_set.h"
#include "app/portable.h"
#include "app/prototype_import.h"
#include "app/refresh.h"
#include "app/save_dialogs.h"
#include "app/xbox_job.h"
#include "core/chosen_path.h"
#include "core/paths.h"
#include "save/any_save.h"
#include "save/import.h"
#include "save/profile.h"
#include "save/sav.h"
#include "save/save_card.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

namespace save = q9native::save;

// The note is cleared first because remember_game_folder writes game_note only when it has
// something to say. Without that, a line from an earlier choice would be passed to
// game_chosen_note as if it belonged to this one.
void choose_game_data(App& app, const fs::path& path) {
    app.game_note.clear();
    remember_game_folder(app, path);
    app.game_note = game_chosen_note({app.game_dir, app.game_check, app.game_note});
    load_game_look(app);
}

// The setting keeps the text as it was given, with no trip through fs::path. It is saved before
// the check starts; true selects the HD pack, and choose_music_folder passes false.
void choose_hd_folder(App& app, const std::string& text) {
    app.settings.hd_pack_dir = text;
    save_settings(app, false);
    check_chosen_folder(app, true);
}

void choose_music_folder(App& app, const std::string& text) {
    app.settings.music_folder = text;
    save_settings(app, false);
    check_chosen_folder(app, false);
}

// The active slot's game save, written alone to the path (".sav" added
// when it has no extension).
void export_save(App& app, fs::path target) {
    const auto failed = [&](const std::string& err) {
        app.saves_note = "EXPORT FAILED: " + err;
        app.saves_note_failed = true;
    };
    // "progress" becomes "progress.sav", while "progress.bak" keeps its name and skips the check
    // below. A name such as ".sav" counts as having no extension and becomes ".sav.sav".
    if (!target.has_extension()) {
        target += ".sav";
        // The player did not see this name when choosing: a file already
        // there under it is theirs, and is not replaced.
        std::error_code ec;
        // symlink_status looks at the name itself, so a link that leads nowhere still counts as
        // taken. A status that cannot be read also stops the export, since only not_found passes.
        if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
            failed(utf8_of(target) + " is there already");
            return;
        }
    }
    const fs::path saves = saves_folder(app.data_dir, app.config.saves_dir);
    const int slot = save::read_active_slot(saves);
    std::string err;
    // Loading the profile and finding the game save in it both come before the write, so a failure
    // in either leaves the target untouched. Each step reports through the same err.
    const auto profile = save::load_profile(saves, slot, &err);
    if (!profile) return failed(err);
    const auto game = save::game_save(profile->directories, &err);
    if (!game) return failed(err);
    if (!save::write_sav_file(target, *game, &err)) return failed(err);
    app.saves_note = "Exported file " + std::to_string(slot) + " to " + utf8_of(target);
    app.saves_note_failed = false;
}

// The save file or folder card replaces the active slot's profile.
void import_save(App& app, const fs::path& source) {
    const fs::path saves = saves_folder(app.data_dir, app.config.saves_dir);
    const int slot = save::read_active_slot(saves);
    std::string err;
    // The default saves folder may be made; a chosen one must be there.
    const bool ready = save::saves_root_ready(saves, app.config.saves_dir.empty(), &err);
    // The import is not tried when the saves root is not ready, and err then holds the reason from
    // saves_root_ready.
    if (!ready || !save::import_profile(saves, slot, source, static_cast<int64_t>(std::time(nullptr)), &err)) {
        app.saves_note = "IMPORT FAILED: " + err;
        app.saves_note_failed = true;
        return;
    }
    const std::string n = std::to_string(slot);
    app.saves_note = "Imported into file " + n + " (the old one kept as profile-" + n +
                     ".sav.bak). The game loads it at the next start.";
    app.saves_note_failed = false;
}

}  // namespace

// The call with four arguments picks another overload, which does the work; this one copies its
// result into the App. game_note is replaced only by a non-empty note, so a caller that wants no
// old line clears it first.
void remember_game_folder(App& app, const fs::path& path) {
    const RememberedGame r = remember_game_folder(path, app.program_test, app.config, config_file(app.data_dir));
    app.game_dir = r.game_data;
    app.game_check = r.check;
    if (!r.note.empty()) app.game_note = r.note;
}

// Some handlers take the UTF-8 text and others the path made from it. The switch has no default: a
// kind without a case would go straight to the refresh test.
void apply_chosen_path(App& app, DialogKind kind, const std::string& text) {
    const fs::path path = path_from_utf8(text);
    switch (kind) {
        case DialogKind::HdPack: choose_hd_folder(app, text); break;
        case DialogKind::GameFolder:
        case DialogKind::GameImage: choose_game_data(app, path); break;
        case DialogKind::ExportSave: export_save(app, path); break;
        case DialogKind::ImportSave:
        case DialogKind::ImportFolderCard: import_save(app, path); break;
        case DialogKind::MusicFolder: choose_music_folder(app, text); break;
        case DialogKind::PrototypeCar: start_beta_files(app, {text}); break;
        case DialogKind::SaveFolder: choose_saves_folder(app, path); break;
        // The three kinds share one call, so kind goes along to tell which picture was chosen.
        case DialogKind::SteamCover:
        case DialogKind::SteamBackground:
        case DialogKind::SteamLogo: choose_steam_picture(app, kind, path); break;
        // Choosing /games/mods/a.zip leaves "/games/mods/" as the next starting folder, set
        // whether or not add_mod accepts the mod.
        case DialogKind::ModFile:
        case DialogKind::ModFolder:
            // The next "Add mod..." or "Add folder..." starts where this one was found.
            app.mod_source_folder = utf8_of(path.parent_path()) + "/";
            add_mod(app, path, false, {});
            break;
        case DialogKind::PrototypeImage: start_beta_import(app, path); break;
        case DialogKind::PrototypeFolder: start_beta_folder(app, path); break;
        case DialogKind::LanguageDisc: import_languages_from_disc(app, text); break;
        case DialogKind::XboxImage: start_xbox_import(app, path); break;
        case DialogKind::CarModFolder: import_custom_cars(app, path); break;
        case DialogKind::CarPack: read_car_pack(app, path); break;
    }
    // The mods are read on a job, as when a page is entered.
    if (refreshes_after_choice(kind)) refresh_behind(app, false);
}

}  // namespace q9launcher
