#include "app/showroom.h"

#include "app/app.h"

namespace q9launcher {

void forget_showroom_list(App& app) { app.showroom_key.clear(); }

// Will destroy the showroom's picture texture and its 3D view.
void destroy_showroom_view(App&) {}

// Will choose the previous or next car of the series, with the Showroom page.
void step_showroom_car(App&, int) {}

// Will be the App's view_rect, with the Showroom page; until then the page
// draws no view, so no press or wheel turn lands in it.
SDL_FRect showroom_view_rect(const App&) { return SDL_FRect{}; }

// Will be the turntable's dragging flag, drag and wheel, with the Showroom page.
bool turntable_dragging(const App&) { return false; }
void set_turntable_dragging(App&, bool) {}
void turntable_drag(App&, float, float) {}
void turntable_wheel(App&, float) {}

}  // namespace q9launcher
