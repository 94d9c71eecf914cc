// The own file list's share of event handling and navigation: while it is
// open and no dialog is over it, keys, clicks, the wheel, four controller
// buttons and the navigation actions act on it, and nothing behind it. The
// event handler has already noted the input mode (pad, pointer, touch) and
// the pointer position of the event; only the list's own effects are here.
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_mouse.h>

#include "app/app.h"
#include "app/file_browser_dialog.h"
#include "app/nav.h"

namespace q9launcher {

namespace {

bool listening(const App& app) { return app.browser_open && !app.modal_open; }

// The started game is watched, or a direct start is pending: the list does
// not move then.
bool held_back(const App& app) { return app.child.has_value() || app.auto_start_at > 0; }

// Keys that move the focus as the navigation actions do.
bool moving_key(SDL_Keycode key) {
    switch (key) {
        case SDLK_UP:
        case SDLK_DOWN:
        case SDLK_LEFT:
        case SDLK_RIGHT:
        case SDLK_PAGEUP:
        case SDLK_PAGEDOWN: return true;
        default: return false;
    }
}

void take_key(App& app, const SDL_KeyboardEvent& key) {
    if (moving_key(key.key)) {
        if (held_back(app)) return;
        app.pointer_mode = false;  // the focus shows for keyboard use again
    }
    act_on_browser(app, browser_key(app.browser, key.key, app.program_test));
}

void take_click(App& app, const SDL_MouseButtonEvent& button) {
    if (app.child.has_value()) return;
    if (button.button == SDL_BUTTON_LEFT) {
        act_on_browser(app, browser_click(app.browser, button.x, button.y, app.program_test));
    } else if (button.button == SDL_BUTTON_RIGHT) {
        act_on_browser(app, browser_right_click(app.browser, button.y, app.ui_height, app.program_test));
    }
}

bool take_pad_button(App& app, const SDL_GamepadButtonEvent& pad) {
    // Behind an open system dialog the press was meant for the dialog.
    if (app.pending_dialogs > 0) return true;
    if (app.child.has_value()) return false;
    BrowserState& s = app.browser;
    switch (pad.button) {
        case SDL_GAMEPAD_BUTTON_WEST: act_on_browser(app, browser_type_path(s)); return true;
        case SDL_GAMEPAD_BUTTON_NORTH: s.column = 1 - s.column; return true;
        case SDL_GAMEPAD_BUTTON_BACK: close_file_browser(app); return true;
        case SDL_GAMEPAD_BUTTON_START:
            if (s.choose_folder) {
                act_on_browser(app, browser_choose(s));
            } else if (s.column == 1) {
                act_on_browser(app, browser_open_entry(s, app.program_test));
            }
            return true;
        default: return false;  // South, East, the shoulders and directions come as navigation actions
    }
}

}  // namespace

bool browser_take_event(App& app, const SDL_Event& event) {
    if (!listening(app)) return false;
    switch (event.type) {
        case SDL_EVENT_KEY_DOWN: take_key(app, event.key); return true;
        case SDL_EVENT_MOUSE_BUTTON_DOWN: take_click(app, event.button); return true;
        case SDL_EVENT_MOUSE_WHEEL:
            browser_wheel(app.browser, event.wheel.y);
            app.pointer_mode = true;
            return true;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: return take_pad_button(app, event.gbutton);
        default: return false;
    }
}

bool browser_take_nav(App& app, NavAction action) {
    if (!listening(app)) return false;
    if (held_back(app)) return true;
    BrowserState& s = app.browser;
    s.keep_in_view = true;
    switch (action) {
        case NavAction::up: browser_step(s, BrowserStep::Up); break;
        case NavAction::down: browser_step(s, BrowserStep::Down); break;
        case NavAction::left: browser_step(s, BrowserStep::Left); break;
        case NavAction::right: browser_step(s, BrowserStep::Right); break;
        case NavAction::select: act_on_browser(app, browser_open_entry(s, app.program_test)); break;
        case NavAction::back: act_on_browser(app, browser_back(s, app.program_test)); break;
        case NavAction::previous_page:
        case NavAction::page_up: browser_step(s, BrowserStep::PageUp); break;
        case NavAction::next_page:
        case NavAction::page_down: browser_step(s, BrowserStep::PageDown); break;
    }
    return true;
}

}  // namespace q9launcher
