#include "app/events.h"

#include "app/app.h"
#include "app/refresh.h"

namespace q9launcher {

void handle_event(App& app, const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_QUIT:
        app.quit = true;
        break;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        refresh(app);
        break;
    default:
        // Keys, mouse, controllers and text input: handled once navigation is built.
        break;
    }
}

// Will step the keyboard-to-controller emulator once the App holds one.
void step_key_pad(App&) {}

// Will end a rebinding after 6 s without input, once rebinding is built.
void rebinding_timeout(App&) {}

// No rebinding can run before the Controllers page exists.
bool rebinding_active(const App&) { return false; }

// Will move the focus by controller once the widget registry exists.
void pad_navigation(App&) {}

void hold_pad_until_released(App& app) {
    for (Repeat& r : app.pad_repeat) r = Repeat{true, 1e300};
    app.trigger_latch = {true, true};
}

// Will choose the controller whose gyro is followed, and close it at shut-down.
void gyro_pickup(App&, bool) {}

}  // namespace q9launcher
