// The Showroom page's state, as start-up, page switches and shut-down reach it.
#pragma once

namespace q9launcher {

struct App;

// Makes the Showroom page rebuild its car list on its next visit.
void forget_showroom_list(App& app);
// At shut-down, before the renderer goes: the showroom's texture and view.
void destroy_showroom_view(App& app);

}  // namespace q9launcher
