// The own file list's share of event handling and navigation: while it is
// open and no dialog is over it, keys, clicks, the wheel, four controller
// buttons and the navigation actions act on it, and nothing behind it.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_mouse.h>
#include <SDL3/SDL_touch.h>

#include "app/app.h"
#include "app/file_browser.h"

namespace q9launcher {

namespace {

bool listening(const App& app) { return app.browser_open && !app.modal_open; }

// The started game is watched, or a direct start is pending: the list does
// not move then.
bool held_back(const App& app) { return app.child.has_value() || app.auto_start_at > 0; }

// Keys that move the focus like the navigation actions do.
bool moving_key(SDL_Keycode key) {
    switch (key) {
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
        return true;
    default:
        return false;
    }
}

bool take_key(App& app, const SDL_KeyboardEvent& key) {
    app.pad_mode = false;
    app.touch_pointer = false;
    if (moving_key(key.key)) {
        if (held_back(app)) return true;
        app.pointer_mode = false;  // the focus shows for keyboard use again
    }
    act_on_browser(app, browser_key(app.browser, key.key, app.program_test));
    return true;
}

bool take_click(App& app, const SDL_MouseButtonEvent& button) {
    app.pointer_x = button.x;
    app.pointer_y = button.y;
    app.pad_mode = false;
    app.touch_pointer = button.which == SDL_TOUCH_MOUSEID;
    app.pointer_mode = true;
    if (app.child.has_value()) return true;
    if (button.button == SDL_BUTTON_LEFT) {
        act_on_browser(app, browser_click(app.browser, button.x, button.y, app.program_test));
    } else if (button.button == SDL_BUTTON_RIGHT) {
        act_on_browser(app, browser_right_click(app.browser, button.y, app.ui_height, app.program_test));
    }
    return true;
}

bool take_pad_button(App& app, const SDL_GamepadButtonEvent& pad) {
    // Behind an open system dialog the press is ignored.
    if (app.pending_dialogs > 0) return true;
    if (app.child.has_value()) return false;
    BrowserState& s = app.browser;
    BrowserOutcome outcome;
    switch (pad.button) {
    case SDL_GAMEPAD_BUTTON_WEST:
        outcome = browser_type_path(s);
        break;
    case SDL_GAMEPAD_BUTTON_NORTH:
        s.column = 1 - s.column;
        break;
    case SDL_GAMEPAD_BUTTON_BACK:
        outcome.action = BrowserOutcome::Close;
        break;
    case SDL_GAMEPAD_BUTTON_START:
        if (s.choose_folder) {
            outcome = browser_choose(s);
        } else if (s.column == 1) {
            outcome = browser_open_entry(s, app.program_test);
        }
        break;
    default:
        return false;  // Select, Back and the shoulders come as navigation actions
    }
    app.pad_mode = true;
    app.touch_pointer = false;
    act_on_browser(app, outcome);
    return true;
}

}  // namespace

bool browser_take_event(App& app, const SDL_Event& event) {
    if (!listening(app)) return false;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        return take_key(app, event.key);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        return take_click(app, event.button);
    case SDL_EVENT_MOUSE_WHEEL:
        browser_wheel(app.browser, event.wheel.y);
        app.pointer_mode = true;
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        return take_pad_button(app, event.gbutton);
    default:
        return false;
    }
}

bool browser_take_nav(App& app, NavAction action) {
    if (!listening(app)) return false;
    if (held_back(app)) return true;
    BrowserState& s = app.browser;
    s.keep_in_view = true;
    // The values of the navigation actions: Up, Down, Left, Right, Select,
    // Back, previous page, next page, PageUp, PageDown.
    switch (static_cast<int>(action)) {
    case 0:
        browser_step(s, BrowserStep::Up);
        break;
    case 1:
        browser_step(s, BrowserStep::Down);
        break;
    case 2:
        browser_step(s, BrowserStep::Left);
        break;
    case 3:
        browser_step(s, BrowserStep::Right);
        break;
    case 4:
        act_on_browser(app, browser_open_entry(s, app.program_test));
        break;
    case 5:
        act_on_browser(app, browser_back(s, app.program_test));
        break;
    case 6:
    case 8:
        browser_step(s, BrowserStep::PageUp);
        break;
    case 7:
    case 9:
        browser_step(s, BrowserStep::PageDown);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace q9launcher
