// The Showroom page's state, as start-up, page switches, navigation, the
// pointer and shut-down reach it.
#pragma once

#include <SDL3/SDL_rect.h>

namespace q9launcher {

struct App;

// Makes the Showroom page rebuild its car list on its next visit.
void forget_showroom_list(App& app);
// At shut-down, before the renderer goes: the showroom's texture and view.
void destroy_showroom_view(App& app);

// PageUp (-1) and PageDown (+1) on the Showroom page: the previous or next car.
void step_showroom_car(App& app, int step);
// Where the page last drew its 3D view (logical pixels); empty before that.
SDL_FRect showroom_view_rect(const App& app);
// The turntable: whether the pointer drags it, starting and ending a drag,
// a drag's motion (logical pixels) and a wheel turn (notches, up positive).
bool turntable_dragging(const App& app);
void set_turntable_dragging(App& app, bool dragging);
void turntable_drag(App& app, float dx, float dy);
void turntable_wheel(App& app, float notches);

}  // namespace q9launcher
