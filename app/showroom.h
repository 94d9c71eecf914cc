// The Showroom page's state, as start-up, page switches, navigation, the
// pointer, the page itself, the self-check and shut-down reach it. Main
// thread only; loading a car blocks the frame that asks for it.
//
//   data_fingerprint     rebuilds the car list when the game data or language changed
//   showroom_select_car  chooses a car and the series that names it
//   showroom_sync_view   the view in step with the HD folders, the paint and the choice
//   showroom_order       the same by the view's thread, and the picture it draws meanwhile
//   step_showroom_car    the previous / next car of the series (PgUp / PgDn, LT / RT)
//   step_showroom_series the previous / next series, remembered in launcher.ini
//   showroom_paint       the player's own paint as the view takes it
//   showroom_picture     where the picture goes and its size in pixels
//   release_idle_showroom lets the view's GPU device go after a while on other pages
#pragma once

#include <SDL3/SDL_rect.h>

#include <cstddef>

#include "gfx/showroom_view.h"
#include "settings/settings.h"

namespace q9launcher {

struct App;

// Makes the Showroom page rebuild its car list on its next visit.
void forget_showroom_list(App& app);
// At shut-down, before the renderer goes: the showroom's texture and view.
void destroy_showroom_view(App& app);

// Seconds on other pages after which the showroom's view, its GPU device and
// its picture are let go.
inline constexpr double kShowroomKeptSeconds = 30;
// Once a loop iteration: when the Showroom page has not been drawn for
// kShowroomKeptSeconds (by the App's clock), destroys its view, texture and
// pixels, so that the device's memory (100 MB and more) goes back; the next
// visit prepares the view again and loads the chosen car. The view's own
// thread destroys the device: the view goes at the first iteration after
// that thread has ended (its news wakes the loop). Nothing while the page is
// shown (unless its view is being let go) or nothing is kept.
void release_idle_showroom(App& app);

// The key "<game data>|ok|<language>" ("|no" when the game check failed);
// when it differs from showroom_key, rebuilds the car list, its series and
// the warnings, chooses the remembered series (else the first) and its first
// car, and forgets the loaded car. A failed check leaves the lists empty and
// config.showroom_series as it was.
void data_fingerprint(App& app);
// Chooses car `index` and the last series that names its series; an index
// past the list does nothing.
void showroom_select_car(App& app, size_t index);
// Makes the view (on first use), hands it the HD folders and the paint, and
// loads the chosen car when the choice, the paint, the HD folders or the
// custom switch changed since the last load. Nothing without cars. The
// check run's way: the frame waits for the view.
void showroom_sync_view(App& app);
// The player's way, once a Showroom frame with a view whose device is made:
// orders the view's thread to load the chosen car when showroom_sync_view
// would load it, and to draw the turntable at pw x ph; takes the outcome of
// the last load ordered once it is done (view_error, the paint it used) and
// the newest picture into view_pixels. `moving`: the car turns or is
// dragged, and its picture is drawn with one sample a pixel. True, with the picture's size, when
// a picture of the last load ordered came; the frame waits for nothing.
bool showroom_order(App& app, int pw, int ph, bool moving, int& picture_w, int& picture_h);

// PageUp (-1) and PageDown (+1) on the Showroom page: the previous or next car
// of the series, wrapping round; the paint goes back to the first.
void step_showroom_car(App& app, int step);
// The previous (step < 0) or next series, its first car and paint; writes
// showroom_series to launcher.ini. Nothing with fewer than two series.
void step_showroom_series(App& app, int step);
// The view's paint from the PC settings: custom when CAR PAINT is 1, the
// colour 0xRRGGBB (each part clamped to 0..255), the decals, the finish 0..3.
showroom::View::Paint showroom_paint(const q9settings::Settings& settings);

// The picture of a page at (x, top) with the column `width`, in a window
// `window_height` high (logical pixels) at `scale` device pixels a unit: 16:9
// of the column as high as the window leaves room for above the rows, at
// least 220 high; its pixels at most 1920 x 1080.
struct ShowroomPicture {
    SDL_FRect rect{};
    int pixel_w = 0;
    int pixel_h = 0;
};
ShowroomPicture showroom_picture(float x, float top, float width, float window_height, float scale);

// Where the page last drew its 3D view (logical pixels); empty before that.
SDL_FRect showroom_view_rect(const App& app);
// The turntable: whether the pointer drags it, starting and ending a drag,
// a drag's motion (logical pixels) and a wheel turn (notches, up positive).
bool turntable_dragging(const App& app);
void set_turntable_dragging(App& app, bool dragging);
void turntable_drag(App& app, float dx, float dy);
void turntable_wheel(App& app, float notches);

}  // namespace q9launcher
