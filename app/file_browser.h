// The launcher's own file list, drawn over the whole window while it is open.
#pragma once

namespace q9launcher {

struct App;

// Draws the open file list and records the rectangles the pointer hits.
void draw_file_browser(App& app);

}  // namespace q9launcher
