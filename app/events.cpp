/*
 * Turns SDL events and the polled state of the open controllers into launcher actions.
 * handle_event sends each event through a fixed chain (pending direct start, key emulator, focus
 * gate, swallowed key, waiting rebinding), where a stage may end it, and then dispatches what is
 * left by type. Sticks, the D-pad and triggers are polled by pad_navigation instead; it shares
 * pad_repeat and trigger_latch with hold_pad_until_released, so an input that was already held is
 * not taken for a new press. The other steps advance state that depends on time: the emulator's
 * ramps, the rebinding countdown, the gyro in use and the trigger test.
 */
#include "app/events.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/path_field.h"
#include "app/rebinding.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "input/gamepad_sdl.h"
#include "input/rebind_dialog.h"

// Index
//   [SECTION] Helpers
//   [SECTION] The steps before dispatch
//   [SECTION] Keys, pointer and controller buttons
//   [SECTION] handle_event
//   [SECTION] Per-frame steps

namespace q9launcher {

namespace in = q9native::input;

namespace {

// [SECTION] Helpers

constexpr int kControllersPage = 4;
constexpr int kShowroomPage = 9;

// Scancodes (USB HID usage ids, as SDL numbers them).
constexpr int kScanReturn = 40;
constexpr int kScanEscape = 41;
constexpr int kScanLeftCtrl = 224;
constexpr int kScanLeftShift = 225;
constexpr int kScanLeftGui = 227;
constexpr int kScanRightCtrl = 228;
constexpr int kScanRightShift = 229;
constexpr int kScanRightGui = 231;
// rebinding_event refuses keys up to this one while Ctrl or GUI is held: Ctrl+C arrives as C (6)
// and is ignored, while Left Ctrl itself (224) lies above the limit and can be bound.
constexpr int kLastNonModifierScan = 223;  // modifiers themselves start at 224

// Controller navigation.
constexpr float kStickPush = 0.6f;       // a stick past this is a held direction
constexpr float kTriggerPull = 0.6f;     // a trigger past this pages once
constexpr float kTriggerRelease = 0.3f;  // and must drop below this to page again
constexpr double kFirstRepeat = 0.38;
constexpr double kNextRepeat = 0.075;
constexpr double kDeleteFirstRepeat = 0.45;
constexpr double kDeleteNextRepeat = 0.06;
constexpr double kButtonTestExitHold = 0.8;
// A time the clock does not reach: a Repeat with this as `next` counts as held but never falls
// due, so only letting go of the direction clears it.
constexpr double kNever = 1e300;

// Without a window this is false, so controller input is then gated unless a check run is on.
bool window_has_focus(const App& app) {
    return app.window && (SDL_GetWindowFlags(app.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool path_entry_open(const App& app) { return app.modal_open && app.modal.text_field; }

bool button_test_running(const App& app) { return app.page == kControllersPage && app.button_test; }

// Null when no open controller has this id, as after an unplug. Callers rely on that: on_pad_added
// to avoid listing a controller twice, the gyro and trigger steps to skip one that has gone.
SDL_Gamepad* pad_by_id(const App& app, SDL_JoystickID id) {
    for (SDL_Gamepad* pad : app.gamepads) {
        if (SDL_GetGamepadID(pad) == id) return pad;
    }
    return nullptr;
}

// Takes two scancodes because SDL_KMOD_CTRL and SDL_KMOD_GUI cover the left and the right key
// alike: a binding on either one is enough.
bool key_map_binds(const App& app, int a, int b) {
    return std::any_of(app.key_pad.map.begin(), app.key_pad.map.end(),
                       [&](const in::KeyBinding& k) { return k.key == a || k.key == b; });
}

// [SECTION] The steps before dispatch

// While a direct start is pending only Shift or a controller's Back (which
// open the launcher instead) and the events that keep the App's view of the
// world right (controllers coming and going, quitting) are taken. False when
// the event ends here.
bool pass_direct_start(App& app, const SDL_Event& e) {
    const bool shift =
        e.type == SDL_EVENT_KEY_DOWN && (e.key.scancode == kScanLeftShift || e.key.scancode == kScanRightShift);
    const bool back = e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && e.gbutton.button == SDL_GAMEPAD_BUTTON_BACK;
    if (shift || back) {
        // Zero means that no start is pending, so from the next event on handle_event skips this
        // step. The press that cancelled the start goes no further and does not reach the
        // emulator.
        app.auto_start_at = 0;
        app.open_reason = SkipBlock::KeyHeld;
        std::fputs("q9launcher: Shift / Back held: the launcher opens\n", stdout);
        std::fflush(stdout);
        return false;
    }
    // Everything else is dropped here, so a click or key in that second does not act on a page
    // that is about to give way to the game.
    return e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED || e.type == SDL_EVENT_QUIT;
}

// The keyboard-to-controller emulator sees every key that goes down or up,
// except shortcuts of the system and the window: a key pressed with Ctrl or
// the GUI key held reaches it only when it binds such a key itself (so Ctrl+C
// does not press what C is bound to), and Alt+Return (full screen) never.
void feed_key_pad(App& app, const SDL_Event& e) {
    // The releases of keys still down would go to another window; without this the emulator would
    // keep them pressed.
    if (e.type == SDL_EVENT_WINDOW_FOCUS_LOST) {
        app.key_pad.release_all();
        return;
    }
    const bool down = e.type == SDL_EVENT_KEY_DOWN;
    // Repeats are dropped, but a release passes whatever modifiers are held: a key pressed before
    // Ctrl went down must still come up in the emulator.
    if (!(down && !e.key.repeat) && e.type != SDL_EVENT_KEY_UP) return;
    if (down) {
        const SDL_Keymod mod = e.key.mod;
        // With neither Ctrl key bound, Ctrl+C stops here; once Left Ctrl is bound, C goes through
        // with it, as the two may be played together.
        if ((mod & SDL_KMOD_CTRL) && !key_map_binds(app, kScanLeftCtrl, kScanRightCtrl)) return;
        if ((mod & SDL_KMOD_GUI) && !key_map_binds(app, kScanLeftGui, kScanRightGui)) return;
        if (e.key.scancode == kScanReturn && (mod & SDL_KMOD_ALT)) return;
    }
    app.key_pad.key(static_cast<uint16_t>(e.key.scancode), down);
}

// Controllers act only on the window that has the keyboard: a pad in the
// player's hands while another program is in front must not move the
// launcher. A check run drives the App without focus.
bool controller_gated(const App& app, const SDL_Event& e) {
    // Button releases are not gated, so letting go of East still resets the button test's exit
    // timer when the window has lost focus. Controllers coming and going pass as well.
    if (e.type != SDL_EVENT_GAMEPAD_AXIS_MOTION && e.type != SDL_EVENT_GAMEPAD_BUTTON_DOWN) return false;
    return !app.check_run && !window_has_focus(app);
}

// The key that a rebinding took: its repeats do nothing, and its release
// ends the swallowing. True when the event ends here.
bool swallowed(App& app, const SDL_Event& e) {
    // Zero stands for no key. It is set by rebinding_event when it takes a key.
    if (app.swallow_key == 0) return false;
    if (e.type == SDL_EVENT_KEY_UP && static_cast<int>(e.key.scancode) == app.swallow_key) {
        app.swallow_key = 0;
        return false;
    }
    // A press that is not a repeat passes even for the same key, so a release that never arrived
    // does not leave the key dead.
    return e.type == SDL_EVENT_KEY_DOWN && e.key.repeat && static_cast<int>(e.key.scancode) == app.swallow_key;
}

// A rebinding that waits for an input takes every key and controller
// button. True when the event ends here.
bool rebinding_event(App& app, const SDL_Event& e) {
    const bool wants_pad = app.rebind.device == in::Device::gamepad;
    switch (e.type) {
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: {
            const int b = e.gbutton.button;
            if (wants_pad) {
                // PadInput values lie one above SDL's button numbers: South, 0 in SDL, becomes 1.
                // Buttons past the touchpad bind nothing, yet are still consumed by the return
                // below.
                if (b <= SDL_GAMEPAD_BUTTON_TOUCHPAD) {
                    app.rebind.input(app.controls, in::pad_input(static_cast<in::PadInput>(b + 1)));
                    flow_after_input(app);
                }
            } else if (b == SDL_GAMEPAD_BUTTON_EAST || b == SDL_GAMEPAD_BUTTON_BACK) {
                // While a keyboard key is awaited, no controller button can be bound, so East and
                // Back are free to cancel; the others are ignored.
                cancel_rebinding(app);
            }
            return true;
        }
        case SDL_EVENT_KEY_UP: return true;
        case SDL_EVENT_KEY_DOWN: {
            // A key still held from before the wait began, such as the Return that started it,
            // must not become the binding.
            if (e.key.repeat) return true;
            const int scancode = e.key.scancode;
            if (scancode == kScanEscape) {
                cancel_rebinding(app);
                return true;
            }
            // Escape was handled above, so it cancels a controller rebinding too; every other key
            // is ignored there.
            if (wants_pad) return true;
            // Shortcuts such as Ctrl+C are not bindings; the modifiers are.
            if (scancode <= kLastNonModifierScan && (e.key.mod & (SDL_KMOD_CTRL | SDL_KMOD_GUI))) return true;
            // Set before the flow goes on, because the wait may end there: the repeats of a held
            // Return would then reach on_key and select something.
            app.swallow_key = scancode;
            app.rebind.input(app.controls, in::key_input(static_cast<uint16_t>(scancode)));
            flow_after_input(app);
            return true;
        }
        default: return false;
    }
}

// [SECTION] Keys, pointer and controller buttons

void on_key(App& app, const SDL_Event& e) {
    // Repeats run through here as well, so a held arrow key moves the focus at the system's repeat
    // rate rather than at kNextRepeat.
    app.pad_mode = false;
    app.touch_pointer = false;
    // The order decides who gets the key: the path entry first, then the file list unless a dialog
    // is over it, then the button test. With any other dialog open the key goes on to nav.
    if (path_entry_open(app)) {
        path_entry_take_event(app, e);
        return;
    }
    if (app.browser_open && !app.modal_open) {
        browser_take_event(app, e);
        return;
    }
    if (button_test_running(app)) {
        if (e.key.key == SDLK_ESCAPE) app.button_test = false;
        return;
    }
    // Key codes follow the keyboard layout, unlike the scancodes that the emulator and rebinding
    // use, which name positions on the keyboard.
    switch (e.key.key) {
        case SDLK_BACKSPACE:
        case SDLK_ESCAPE: nav(app, NavAction::back); break;
        case SDLK_TAB: nav(app, (e.key.mod & SDL_KMOD_SHIFT) ? NavAction::previous_page : NavAction::next_page); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: nav(app, NavAction::select); break;
        case SDLK_DELETE: widget_secondary(app); break;
        case SDLK_HOME: app.page_scroll[static_cast<size_t>(app.page)] = 0; break;
        case SDLK_PAGEUP: nav(app, NavAction::page_up); break;
        case SDLK_PAGEDOWN: nav(app, NavAction::page_down); break;
        case SDLK_UP: nav(app, NavAction::up); break;
        case SDLK_DOWN: nav(app, NavAction::down); break;
        case SDLK_LEFT: nav(app, NavAction::left); break;
        case SDLK_RIGHT: nav(app, NavAction::right); break;
        default: break;
    }
}

// Shared by motion and presses, so a press without a preceding motion still updates the position.
// SDL marks mouse events it makes from touches with SDL_TOUCH_MOUSEID; touch_pointer keeps that
// difference.
void take_pointer(App& app, float x, float y, SDL_MouseID which) {
    app.pointer_x = x;
    app.pointer_y = y;
    app.pad_mode = false;
    app.touch_pointer = which == SDL_TOUCH_MOUSEID;
    app.pointer_mode = true;
}

bool showroom_view_free(const App& app) {
    return app.page == kShowroomPage && !app.modal_open && !app.browser_open && !app.child;
}

// A press with any button inside the free Showroom view starts a drag and is not passed on as a
// click. The press must also lie between kClickTop and kClickBottomGap above the window's bottom,
// even where the view reaches further.
void on_mouse_button(App& app, const SDL_MouseButtonEvent& b) {
    take_pointer(app, b.x, b.y, b.which);
    if (showroom_view_free(app)) {
        const SDL_FRect r = showroom_view_rect(app);
        if (inside(r, b.x, b.y) && b.y >= kClickTop && b.y <= app.ui_height - kClickBottomGap) {
            set_turntable_dragging(app, true);
            app.page_focus = true;
            return;
        }
    }
    if (b.button == SDL_BUTTON_LEFT) {
        mouse_click(app, b.x, b.y);
    } else if (b.button == SDL_BUTTON_RIGHT) {
        mouse_right_click(app, b.x, b.y);
    }
}

// The turntable takes the wheel when the last known pointer position is over its view. For it a
// flipped direction is undone, so the same physical turn acts alike under either system setting;
// page scrolling keeps the system's direction.
void on_wheel(App& app, const SDL_Event& e) {
    const float v = e.wheel.y;
    if (app.page == kShowroomPage && !app.modal_open && inside(showroom_view_rect(app), app.pointer_x, app.pointer_y)) {
        turntable_wheel(app, e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -v : v);
        return;
    }
    if (app.browser_open && !app.modal_open) {
        browser_take_event(app, e);
        return;
    }
    // The page behind a dialog must stay where it is.
    if (app.modal_open) return;
    // 48 logical pixels a notch; turning up shows earlier content.
    app.page_scroll[static_cast<size_t>(app.page)] += -kWheelNotch * v;
    // Needed after each change, since the sum above may run past either end of the page.
    clamp_page_scroll(app);
    app.keep_focus_visible = false;
    app.pointer_mode = true;
}

void on_pad_button(App& app, const SDL_Event& e, double now) {
    // A system file dialog is in front: the press was meant for it.
    if (app.pending_dialogs > 0) return;
    const int b = e.gbutton.button;
    const SDL_JoystickID j = e.gbutton.which;
    app.pad_mode = true;
    // Pressing a button makes that controller the active one, which gyro_pickup follows. During
    // the button test the choice stays fixed.
    if (app.page == kControllersPage && !app.button_test) {
        for (size_t i = 0; i < app.gamepads.size(); ++i) {
            if (SDL_GetGamepadID(app.gamepads[i]) == j) app.active_pad = i;
        }
    }
    app.touch_pointer = false;
    if (button_test_running(app)) {
        // The test shows every button; only these end it.
        if (b == SDL_GAMEPAD_BUTTON_EAST) {
            // Only notes the time; pad_navigation ends the test once the hold is long enough, and
            // releasing East sets this back to -1.
            app.button_test_exit_since = now;
        } else if (b == SDL_GAMEPAD_BUTTON_BACK || b == SDL_GAMEPAD_BUTTON_START) {
            SDL_Gamepad* pad = pad_by_id(app, j);
            // Back and Start must be down together on the same controller. Whichever goes down
            // second completes the pair, so both presses lead here.
            if (pad && SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_START) &&
                SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK)) {
                app.button_test = false;
                app.button_test_exit_since = -1;
            }
        }
        // Ends every press during the test, so trying out South or a shoulder button does not
        // select or change the page.
        return;
    }
    if (path_entry_open(app) && !app.child) {
        path_entry_take_event(app, e);
        return;
    }
    // A button that the list declines falls through to the navigation below.
    if (app.browser_open && !app.child && browser_take_event(app, e)) return;
    switch (b) {
        case SDL_GAMEPAD_BUTTON_SOUTH: nav(app, NavAction::select); break;
        case SDL_GAMEPAD_BUTTON_EAST: nav(app, NavAction::back); break;
        case SDL_GAMEPAD_BUTTON_WEST: widget_secondary(app); break;
        case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: nav(app, NavAction::previous_page); break;
        case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: nav(app, NavAction::next_page); break;
        default:
            // The D-pad is polled by pad_navigation.
            break;
    }
}

// SDL counts how often a gamepad is opened. A second open would list it twice and outlive the
// single close in on_pad_removed.
void on_pad_added(App& app, SDL_JoystickID id) {
    if (pad_by_id(app, id)) return;
    // A controller that does not open is left out.
    if (SDL_Gamepad* pad = SDL_OpenGamepad(id)) app.gamepads.push_back(pad);
}

// The gyro and trigger test forget the controller first, so gyro_pickup does not try to switch off
// something on a device that has gone.
void on_pad_removed(App& app, SDL_JoystickID id) {
    if (app.gyro.pad == id) app.gyro.pad = 0;
    if (app.trigger_test.pad == id) app.trigger_test.pad = 0;
    for (auto it = app.gamepads.begin(); it != app.gamepads.end(); ++it) {
        if (SDL_GetGamepadID(*it) != id) continue;
        SDL_CloseGamepad(*it);
        // Erasing invalidates `it`, so the loop must end here. active_pad may now point past the
        // end; gyro_pickup limits it before use.
        app.gamepads.erase(it);
        break;
    }
    if (app.gamepads.empty()) app.button_test = false;
}

// [SECTION] Per-frame steps: helpers

// The directions and triggers of every open controller together.
struct PadsHeld {
    std::array<bool, 4> direction{};  // up, down, left, right
    float left_trigger = 0;
    float right_trigger = 0;
    bool east = false;
};

// Merges the controllers into one: a direction counts if any holds it, and a trigger takes the
// highest pull. With pulls of 0.4 and 0.7 the result is 0.7, which pages. With none open, nothing
// is held.
PadsHeld read_pads(const App& app) {
    PadsHeld h;
    constexpr float kAxis = 32767.0f;
    for (SDL_Gamepad* pad : app.gamepads) {
        // Scaled to about -1..1, so a raw 19661 is just past the 0.6 push. SDL's y axis grows
        // downwards, hence up is the negative side.
        const float x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX) / kAxis;
        const float y = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY) / kAxis;
        h.direction[0] = h.direction[0] || y < -kStickPush || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_UP);
        h.direction[1] = h.direction[1] || y > kStickPush || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_DOWN);
        h.direction[2] = h.direction[2] || x < -kStickPush || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT);
        h.direction[3] = h.direction[3] || x > kStickPush || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
        h.left_trigger = std::max(h.left_trigger, SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) / kAxis);
        h.right_trigger = std::max(h.right_trigger, SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) / kAxis);
        h.east = h.east || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_EAST);
    }
    return h;
}

// The controller's East held on the on-screen keyboard deletes again and
// again; the press itself deleted once already.
void delete_repeat(App& app, const PadsHeld& held, double now) {
    Repeat& r = app.osk_delete_repeat;
    if (app.gamepads.empty()) {
        r.held = false;
        return;
    }
    if (!(held.east && path_entry_open(app) && app.modal.osk_shown)) {
        r.held = false;
        return;
    }
    if (!r.held) {
        // The first frame only arms the timer. Held from 0 s, East deletes at 0 (the press), at
        // about 0.45 and then about every 0.06 s.
        r = Repeat{true, now + kDeleteFirstRepeat};
    } else if (now >= r.next) {
        // Counted from now and not from the missed time, so a slow frame deletes one character
        // instead of catching up with several.
        r.next = now + kDeleteNextRepeat;
        app.modal.edit.erase_back();
    }
}

// The gap between the two limits stops a trembling trigger from paging twice: 0.7 pages, a drop to
// 0.5 and back to 0.65 does nothing, and only a value below 0.3 clears `latch` for the next pull.
void trigger_page(App& app, bool& latch, float value, NavAction action) {
    if (value > kTriggerPull && !latch) {
        latch = true;
        app.pad_mode = true;
        nav(app, action);
    } else if (value < kTriggerRelease) {
        latch = false;
    }
}

// The state is cleared even when the controller has gone or reports an error; otherwise
// gyro_pickup would try again every frame.
void end_trigger_test(App& app) {
    if (SDL_Gamepad* pad = pad_by_id(app, app.trigger_test.pad)) {
        std::string err;
        if (!in::end_trigger_effects(pad, &err)) {
            std::fprintf(stderr, "q9launcher: the trigger test did not end on the controller: %s\n", err.c_str());
        }
    }
    app.trigger_test.pad = 0;
    app.trigger_test.status.clear();
}

}  // namespace

// [SECTION] handle_event

double ui_seconds() { return static_cast<double>(SDL_GetTicksNS()) / 1e9; }
// The forms below without a time use ui_seconds() directly, so setting App::clock does not move
// them; a test must pass `now`.
double ui_seconds(const App& app) { return app.clock ? app.clock() : ui_seconds(); }

void handle_event(App& app, const SDL_Event& event) { handle_event(app, event, ui_seconds()); }

// The order matters. The pending start comes first, so the key that cancels it does nothing else.
// The emulator comes before the swallowing and rebinding steps, so it still sees the keys that
// these consume.
void handle_event(App& app, const SDL_Event& original, double now) {
    // A copy, because the conversion below rewrites the coordinates in place. Without a renderer
    // they stay as SDL gave them.
    SDL_Event e = original;
    if (app.renderer) SDL_ConvertEventToRenderCoordinates(app.renderer, &e);
    if (app.auto_start_at > 0 && !pass_direct_start(app, e)) return;
    feed_key_pad(app, e);
    if (controller_gated(app, e)) return;
    if (swallowed(app, e)) return;
    // Events other than keys and controller buttons come back false and go on, so the mouse and
    // quitting still work during the wait.
    if (app.rebind.state == in::FlowState::waiting && rebinding_event(app, e)) return;

    switch (e.type) {
        case SDL_EVENT_QUIT: app.quit = true; break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
            // Files may have changed while the launcher was in the background.
            refresh_behind(app, false);
            break;
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: bake_text_ahead_when_rescaled(app); break;
        case SDL_EVENT_KEY_DOWN: on_key(app, e); break;
        case SDL_EVENT_TEXT_INPUT:
            if (path_entry_open(app)) path_entry_take_event(app, e);
            break;
        case SDL_EVENT_MOUSE_MOTION:
            take_pointer(app, e.motion.x, e.motion.y, e.motion.which);
            // The drag uses relative motion and is not bound to the view: it goes on outside until
            // a button is released.
            if (turntable_dragging(app)) turntable_drag(app, e.motion.xrel, e.motion.yrel);
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN: on_mouse_button(app, e.button); break;
        case SDL_EVENT_MOUSE_BUTTON_UP: set_turntable_dragging(app, false); break;
        case SDL_EVENT_MOUSE_WHEEL: on_wheel(app, e); break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: on_pad_button(app, e, now); break;
        case SDL_EVENT_GAMEPAD_BUTTON_UP:
            if (e.gbutton.button == SDL_GAMEPAD_BUTTON_EAST) app.button_test_exit_since = -1;
            break;
        case SDL_EVENT_GAMEPAD_ADDED: on_pad_added(app, e.gdevice.which); break;
        case SDL_EVENT_GAMEPAD_REMOVED: on_pad_removed(app, e.gdevice.which); break;
        case SDL_EVENT_GAMEPAD_SENSOR_UPDATE:
            // A gyro.pad of 0 means none is followed; readings from any other controller are
            // ignored.
            if (app.gyro.pad != 0 && e.gsensor.which == app.gyro.pad) in::gyro_sensor_event(app.gyro.steer, e);
            break;
        default:
            // Controller axes are read by pad_navigation.
            break;
    }
}

// [SECTION] Per-frame steps

void step_key_pad(App& app) {
    const in::Ds2Report before = app.key_pad.sample();
    // A fixed step: how fast a ramp runs depends on the number of calls, not on the time passed
    // between them.
    app.key_pad.step(1.0f / 60.0f);
    app.key_pad_moving = app.key_pad.sample() != before;
}

bool rebinding_active(const App& app) { return app.rebind.state == in::FlowState::waiting; }

void rebinding_timeout(App& app) { rebinding_timeout(app, ui_seconds()); }

void rebinding_timeout(App& app, double now) {
    if (!app.rebind.active()) return;
    if (!app.modal_open) {
        // Its dialog was closed by something else.
        cancel_rebinding(app);
        return;
    }
    if (app.rebind.state != in::FlowState::waiting) return;
    // Kept from before the tick, to see further down whether the displayed second changed.
    const float e0 = app.rebind.elapsed;
    app.rebind.tick(static_cast<float>(now - app.rebind_tick));
    app.rebind_tick = now;
    // Read before the controllers are polled, since flow_after_input may change the state as well;
    // true here means that the tick itself ended the wait.
    const bool timed_out = app.rebind.state == in::FlowState::cancelled;

    if (app.rebind.device == in::Device::gamepad) {
        for (SDL_Gamepad* pad : app.gamepads) {
            // Each controller has its own arming, made on first sight by operator[], so one that
            // rests at the centre does not arm another whose stick is already pushed.
            in::AnalogArming& arming = app.rebind_arming[SDL_GetGamepadID(pad)];
            // Once one controller has supplied the input, or the time is up, the rest are skipped
            // and cannot bind a second one.
            if (app.rebind.state != in::FlowState::waiting) continue;
            if (in::feed_analog(app.rebind, app.controls, arming, in::read_gamepad_state(pad))) flow_after_input(app);
        }
    }
    if (app.rebind.state == in::FlowState::waiting) {
        const auto left = [](float elapsed) { return std::ceil(in::kRebindTimeout - elapsed); };
        // Compares whole seconds left, so the dialog is rebuilt about once a second and not every
        // frame. With a timeout of 6 s, going from 1.99 to 2.01 elapsed turns 5 into 4.
        if (left(app.rebind.elapsed) != left(e0)) flow_modal(app);
    }
    if (timed_out) cancel_rebinding(app, true);
}

void pad_navigation(App& app) { pad_navigation(app, ui_seconds()); }

void pad_navigation(App& app, double now) {
    const PadsHeld held = read_pads(app);
    delete_repeat(app, held, now);

    if (app.pending_dialogs >= 1) {
        // What is held now must be let go before it moves anything once the
        // dialog is gone.
        for (size_t i = 0; i < 4; ++i) {
            // Only what is held now is blocked. A direction pressed first after the dialog has
            // gone moves at once.
            if (held.direction[i]) app.pad_repeat[i] = Repeat{true, kNever};
        }
        // The lower limit is used on purpose: a trigger resting at 0.4 is latched too, so pulling
        // it on to 0.7 afterwards does not page until it has dropped below 0.3.
        if (held.left_trigger > kTriggerRelease) app.trigger_latch[0] = true;
        if (held.right_trigger > kTriggerRelease) app.trigger_latch[1] = true;
        return;
    }
    if (button_test_running(app)) {
        for (Repeat& r : app.pad_repeat) r.held = false;
        // A negative value means East is not down. Pressed at 10.0 s, the test still runs at 10.5
        // and has ended by 10.9.
        if (app.button_test_exit_since >= 0 && now - app.button_test_exit_since > kButtonTestExitHold) {
            app.button_test = false;
            app.button_test_exit_since = -1;
        }
        return;
    }
    // In the order of PadsHeld::direction and App::pad_repeat, which share the index; changing one
    // means changing all three.
    static constexpr NavAction kDirections[4] = {NavAction::up, NavAction::down, NavAction::left, NavAction::right};
    for (size_t i = 0; i < 4; ++i) {
        Repeat& r = app.pad_repeat[i];
        if (!held.direction[i]) {
            r.held = false;
        } else if (!r.held) {
            r = Repeat{true, now + kFirstRepeat};
            app.pad_mode = true;
            nav(app, kDirections[i]);
        } else if (now >= r.next) {
            // As with deleting, counted from now: a frame 0.3 s late gives one move, not four.
            r.next = now + kNextRepeat;
            nav(app, kDirections[i]);
        }
    }
    trigger_page(app, app.trigger_latch[0], held.left_trigger, NavAction::page_up);
    trigger_page(app, app.trigger_latch[1], held.right_trigger, NavAction::page_down);
}

// Marking everything is harmless for inputs that are not held: the next pad_navigation that
// reaches the directions and triggers clears them, as it finds the direction up or the trigger
// below 0.3.
void hold_pad_until_released(App& app) {
    for (Repeat& r : app.pad_repeat) r = Repeat{true, kNever};
    app.trigger_latch = {true, true};
}

bool pad_repeating(const App& app) {
    for (const Repeat& r : app.pad_repeat) {
        if (r.held && r.next < kNever) return true;
    }
    return false;
}

void gyro_pickup(App& app, bool closing) { gyro_pickup(app, closing, ui_seconds()); }

// Works out which controller should be followed (0 for none) and acts only when that differs from
// gyro.pad, so the sensors are not switched every frame. `closing` leaves it at 0, which turns
// them off.
void gyro_pickup(App& app, bool closing, double now) {
    SDL_JoystickID follow = 0;
    if (!closing && app.page == kControllersPage && !app.gamepads.empty() &&
        app.controls.players[app.controls_whose != 0 ? 1 : 0].gyro.mode != in::GyroMode::off) {
        // The list is known not to be empty here, so size() - 1 does not wrap; the limit covers an
        // active_pad left over from an unplugged controller.
        SDL_Gamepad* pad = app.gamepads[std::min(app.active_pad, app.gamepads.size() - 1)];
        if (in::pad_has_gyro(pad)) follow = SDL_GetGamepadID(pad);
    }
    if (follow != app.gyro.pad) {
        // The old sensors go off before the new ones go on. Either lookup may be null, when that
        // controller has gone or none is meant.
        if (SDL_Gamepad* old = pad_by_id(app, app.gyro.pad); old && app.gyro.pad != 0) in::set_gyro_sensors(old, false);
        if (SDL_Gamepad* pad = pad_by_id(app, follow); pad && follow != 0) in::set_gyro_sensors(pad, true);
        app.gyro.pad = follow;
        // Starts afresh, so motion gathered from the previous controller does not carry over into
        // the new one.
        app.gyro.steer = q9native::pad::gyro_pickup_reset();
    }
    if (app.trigger_test.pad != 0 && (closing || now > app.trigger_test.ends_at)) end_trigger_test(app);
}

}  // namespace q9launcher
