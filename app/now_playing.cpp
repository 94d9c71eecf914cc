/*
 * Recomputes the reader's enabled state on each call, so leaving the Music page switches it off.
 */
#include "app/now_playing.h"

#include "app/app.h"

namespace q9launcher {

namespace {
constexpr int kMusicPage = 6;
}  // namespace

void step_now_playing(App& app) {
    if (!app.now_playing) return;
    app.now_playing->set_enabled(app.page == kMusicPage && app.settings.other_music_apps != 0);
}

}  // namespace q9launcher
