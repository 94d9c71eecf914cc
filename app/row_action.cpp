#include "app/row_action.h"

#include "app/app.h"
#include "app/choose_path.h"
#include "app/refresh.h"
#include "music/folder_panel.h"

namespace q9launcher {

namespace {

void remove_music_folder(App& app) {
    app.settings.music_folder.clear();
    save_settings(app, false);
    refresh_music_folder(app, true);
    app.music_note = q9music::kFolderRemovedNote;
}

}  // namespace

// The language and DJ voice imports and the other row actions come with the
// language import; the rows not named here do nothing until then.
void settings_row_action(App& app, int32_t row_id) {
    switch (row_id) {
        case kMusicFolderRow: choose_path(app, DialogKind::MusicFolder, app.settings.music_folder); break;
        case kRemoveMusicFolderRow: remove_music_folder(app); break;
        default: break;
    }
}

}  // namespace q9launcher
