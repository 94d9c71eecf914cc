// The actions of the settings pages' action rows (kind 4): choosing and
// forgetting folders, other pages, and the language and DJ voice imports.
#pragma once

#include <cstdint>

namespace q9launcher {

struct App;

// The rows whose action this file runs (and the DJ VOICE rows 385 to 388 and
// TRAINING VIDEOS rows 420 to 423, app/language_import.h).
inline constexpr int32_t kHdPackRow = 104;             // HD TEXTURE PACK: choose the folder
inline constexpr int32_t kRemoveHdPackRow = 105;       // REMOVE HD PACK
inline constexpr int32_t kMusicFolderRow = 106;        // MUSIC FOLDER: choose it
inline constexpr int32_t kRemoveMusicFolderRow = 107;  // REMOVE MUSIC FOLDER (also the Music page's "Remove")
inline constexpr int32_t kImportLanguagesRow = 271;    // IMPORT LANGUAGES: choose a European disc
inline constexpr int32_t kButtonsAndKeysRow = 380;     // BUTTONS AND KEYS: the Controllers page's BINDINGS
inline constexpr int32_t kMusicPageRow = 381;          // MUSIC FOLDER: the Music page
inline constexpr int32_t kHdPageRow = 382;             // HD TEXTURE PACK: the HD Textures page

// Runs the action of the settings action row `row_id`.
void settings_row_action(App& app, int32_t row_id);

}  // namespace q9launcher
