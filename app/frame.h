// The frame: what the main loop draws each iteration before presenting.
#pragma once

namespace q9launcher {

struct App;

// Draws one frame into the App's renderer (not presented).
void draw_frame(App& app);

}  // namespace q9launcher
