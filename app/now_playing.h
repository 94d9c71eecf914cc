// The reader of what another music app plays, as the main loop drives it.
#pragma once

namespace q9launcher {

struct App;

// Enables the reader only on the Music page with the setting on.
void step_now_playing(App& app);

}  // namespace q9launcher
