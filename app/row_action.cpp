/*
 * Turns the id of a pressed settings row into its action: opening a folder chooser, forgetting a
 * folder, moving to another page or running a language pack action. Fixed ids are matched first,
 * and what is left is tried against two runs of rows that have one row per language. Forgetting a
 * folder changes the App's settings, saves them and then re-checks that folder.
 */
#include "app/row_action.h"

#include "app/app.h"
#include "app/choose_path.h"
#include "app/language_import.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "imports/language.h"
#include "music/folder_panel.h"

namespace q9launcher {

namespace {

namespace lang = q9asset::language;

// The setting is cleared before the save and the forced re-check, as both work from its present
// value. The note is set last, so it is what stands after them.
void remove_hd_folder(App& app) {
    app.settings.hd_pack_dir.clear();
    save_settings(app, false);
    refresh_hd_folder(app, true);
    app.hd_note = "No HD pack from the next start.";
}

void remove_music_folder(App& app) {
    app.settings.music_folder.clear();
    save_settings(app, false);
    refresh_music_folder(app, true);
    app.music_note = q9music::kFolderRemovedNote;
}

// Another page, with the focus inside it.
void open_page(App& app, int page) {
    set_page(app, page);
    app.page_focus = true;
}

// A DJ VOICE or TRAINING VIDEOS row: its language is its place after the first row.
bool language_pack_row(App& app, int32_t row_id, int32_t first, lang::Pack kind) {
    // With DJ VOICE rows 385 to 388, row 387 gives 387 - 385 = 2, the third code; row 420 gives
    // 35, past the end, so the caller tries the next run.
    const auto& codes = lang::dj_codes();
    if (row_id < first || row_id >= first + static_cast<int32_t>(codes.size())) return false;
    dj_row_action(app, codes[static_cast<size_t>(row_id - first)], kind);
    return true;
}

}  // namespace

void settings_row_action(App& app, int32_t row_id) {
    switch (row_id) {
        case kHdPackRow: choose_path(app, DialogKind::HdPack, app.settings.hd_pack_dir); return;
        case kRemoveHdPackRow: remove_hd_folder(app); return;
        case kMusicFolderRow: choose_path(app, DialogKind::MusicFolder, app.settings.music_folder); return;
        case kRemoveMusicFolderRow: remove_music_folder(app); return;
        case kImportLanguagesRow:
            choose_path(app, DialogKind::LanguageDisc, utf8_of(app.game_dir.parent_path()));
            return;
        case kButtonsAndKeysRow:
            open_page(app, 4);
            app.pads_tab = 1;  // BINDINGS; TEST is 0
            return;
        case kMusicPageRow: open_page(app, 6); return;
        case kHdPageRow: open_page(app, 5); return;
        default: break;
    }
    // An id in neither run does nothing.
    if (!language_pack_row(app, row_id, kDjVoiceRow, lang::Pack::dj_voice))
        language_pack_row(app, row_id, kTrainingVideosRow, lang::Pack::training_videos);
}

}  // namespace q9launcher
