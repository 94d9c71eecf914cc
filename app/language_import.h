// The App's side of the language imports: the text languages of a chosen
// European disc (the IMPORT LANGUAGES row), what that disc offers besides
// (DJ voices and training videos), the language rows of the Settings page,
// the DJ import's job and its removal dialog. Main thread only; the import
// job's thread touches only its job record.
//
//   import_languages_from_disc  a chosen European disc: its text languages, then its offer
//   offer_disc_languages        lists the disc's DJ voices and training videos
//   refresh_language_rows       rebuilds the DJ VOICE and TRAINING VIDEOS rows
//   dj_row_action               a press on one of those rows: cancel, remove or import
//   start_dj_import             starts the import job of one offered pack
//   confirm_dj_remove           the question before an imported pack is deleted
//   language_tab_index          the Settings tab with the LANGUAGE row
// (poll_dj_import, app/imports.h, takes the job's progress and result.)
#pragma once

#include <string>
#include <vector>

#include "imports/language.h"

namespace q9launcher {

struct App;

// The first DJ VOICE row and the first TRAINING VIDEOS row; a language's row
// is its place in q9asset::language::dj_codes() after these.
inline constexpr int32_t kDjVoiceRow = 385;
inline constexpr int32_t kTrainingVideosRow = 420;

void import_languages_from_disc(App& app, const std::string& disc);
// Appends " The disc also has the DJ's voice in ..." and " And the race
// training videos in ..." to language_note for what the disc offers.
void offer_disc_languages(App& app, const std::string& disc);
// "Français (French) (301 MB), Deutsch (German) (12 MB)"
std::string offer_list_text(const std::vector<q9asset::language::DiscLanguagePack>& packs);
void refresh_language_rows(App& app);
void dj_row_action(App& app, const std::string& code, q9asset::language::Pack kind);
void start_dj_import(App& app, const std::string& code, q9asset::language::Pack kind);
// Opens "Remove the DJ in <name>?" (or the training videos), "Cancel" focused.
void confirm_dj_remove(App& app, const std::string& code, q9asset::language::Pack kind);
size_t language_tab_index(const App& app);

}  // namespace q9launcher
