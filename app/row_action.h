// The actions of the settings pages' action rows (kind 4): the language and
// DJ voice imports and the other buttons that sit in a settings row.
#pragma once

#include <cstdint>

namespace q9launcher {

struct App;

// The rows whose action this file runs.
inline constexpr int32_t kMusicFolderRow = 106;        // MUSIC FOLDER: choose it
inline constexpr int32_t kRemoveMusicFolderRow = 107;  // REMOVE MUSIC FOLDER (also the Music page's "Remove")

// Runs the action of the settings action row `row_id`.
void settings_row_action(App& app, int32_t row_id);

}  // namespace q9launcher
