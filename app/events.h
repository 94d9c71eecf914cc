// Event handling and the per-frame input steps of the main loop.
#pragma once

#include <SDL3/SDL_events.h>

namespace q9launcher {

struct App;

// One SDL event. Handled so far: quit, and the window getting the focus
// back (a refresh: files may have changed meanwhile).
void handle_event(App& app, const SDL_Event& event);
// Steps the keyboard-to-controller emulator by 1/60 s.
void step_key_pad(App& app);
// Ends a rebinding that waited too long for an input.
void rebinding_timeout(App& app);
// Whether a rebinding is in progress (no controller navigation then).
bool rebinding_active(const App& app);
// Moves the focus by controller: directions with repeat, triggers, buttons.
void pad_navigation(App& app);
// Marks the four directions as held and both triggers as latched, so that a
// stick or button held while the window had no focus does nothing until it
// is released.
void hold_pad_until_released(App& app);
// Follows the gyro of the controller in use; `closing` at shut-down.
void gyro_pickup(App& app, bool closing);

}  // namespace q9launcher
