// The Settings page (page 3): the PC settings in the game's own tabs, then the
// launcher's tab with its update check, the data folder, Add to Steam with
// its pictures, and resetting every setting. page_settings (app/pages.h)
// draws it; the parts below are what navigation, the self-check and the
// tests call. Main thread only.
//
//   settings_page_content  the content the page shows, from the App
//   settings_tab_rows      one of the game's tabs
//   settings_launcher      LAUNCHER tab, group "Launcher": the update check
//   settings_portable      group "Data folder"
//   settings_steam         group "Steam"
//   confirm_reset          the "Reset every setting?" question
//   art_search_url         the artwork search behind "Find art online..."
#pragma once

#include <string>
#include <string_view>

#include "settings/content.h"

namespace q9launcher {

struct App;
struct Ui;

// The settings content built from the App's settings and what it knows of
// the HD pack, the imported languages and the imports, translated.
q9settings::Content settings_page_content(const App& app);

// Each draws at (x, y) with the width w, registers its widgets and returns
// the y below what it drew.
//
// The rows of a content tab, headings included; settings_lang_row becomes
// the widget index of the tab's first DJ voice or training video row (ids
// 385 to 388 and 420 to 423), or -1 when it has none.
float settings_tab_rows(App& app, Ui& ui, const q9settings::Tab& tab, float x, float y, float w);
float settings_launcher(App& app, Ui& ui, float x, float y, float w);
float settings_portable(App& app, Ui& ui, float x, float y, float w);
float settings_steam(App& app, Ui& ui, float x, float y, float w);

// Opens "Reset every setting?" with "Reset" (every PC setting back to its
// default, the whole pc_settings.ini written) and "Cancel", which is focused.
void confirm_reset(App& app);

// The artwork search for a game title: SteamGridDB's grid search, the title
// percent-escaped (every byte but ASCII letters, digits and "-._~").
std::string art_search_url(std::string_view title);

}  // namespace q9launcher
