// Event handling and the per-frame input steps of the main loop: SDL events
// and the state of the open controllers become the launcher's actions. Keys
// and controller buttons become NavActions for nav, mouse presses go to
// mouse_click and mouse_right_click (app/nav.h). On the way the handler feeds
// the keyboard-to-controller emulator, cancels a pending direct start, serves
// a rebinding in progress (app/rebinding.h), routes input to the path-entry
// dialog and the own file list, drives the Controllers page's button test and
// the Showroom's turntable, and keeps the list of open controllers.
//
// Times are seconds, SDL_GetTicksNS() / 10^9; each step also has a form that
// takes the time, so that tests drive it with a clock of their own. Main
// thread only.
#pragma once

#include <SDL3/SDL_events.h>

namespace q9launcher {

struct App;

// Seconds since SDL started: the UI's clock.
double ui_seconds();
// The App's clock for what the frame draws (App::clock when set, else ui_seconds).
double ui_seconds(const App& app);

// One SDL event, in SDL's order (also the self-check's own events).
// Positions are taken in the renderer's logical coordinates.
void handle_event(App& app, const SDL_Event& event);
void handle_event(App& app, const SDL_Event& event, double now);
// Steps the keyboard-to-controller emulator by 1/60 s and notes in
// key_pad_moving whether that changed its report (a ramp is under way).
void step_key_pad(App& app);
// Once a frame: ticks a rebinding that waits for an input, binds the first
// stick or trigger pushed past 0.6 after resting below 0.3, refreshes the
// countdown, and ends the rebinding after 6 s without input or when its
// dialog was closed by something else.
void rebinding_timeout(App& app);
void rebinding_timeout(App& app, double now);
// Whether a rebinding waits for an input: the controllers do not navigate
// then (a stick or D-pad push is an input to bind).
bool rebinding_active(const App& app);
// Once a frame while the window has input focus: the held directions of every
// controller's D-pad and left stick move once, then after 0.38 s every
// 0.075 s; the triggers page; the on-screen keyboard's held delete repeats;
// the button test ends after East is held 0.8 s.
void pad_navigation(App& app);
void pad_navigation(App& app, double now);
// Marks the four directions as held and both triggers as latched, so that a
// stick or button held while the window had no focus does nothing until it
// is released.
void hold_pad_until_released(App& app);
// Whether a controller's held direction will move the focus again without a
// new event (a repeat is due; not a press waiting to be released).
bool pad_repeating(const App& app);
// Once a frame (`closing` at shut-down): follows the gyro of the controller
// in use on the Controllers page when the page's player has a gyro mode, and
// ends the trigger test when its time is up (or at shut-down).
void gyro_pickup(App& app, bool closing);
void gyro_pickup(App& app, bool closing, double now);

}  // namespace q9launcher
