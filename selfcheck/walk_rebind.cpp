// The walk's checks of the Controllers page's editor, driven as a player
// would: a rebinding started and cancelled by keys and by controller, a
// controller button that runs into a conflict, the shortcuts list from the
// default controls, and how the button test stops (selfcheck/walk.h). The
// App's controls are put back after each; controls.ini, which the editor
// writes on the way, is put back by the walk at its end.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "app/app.h"
#include "app/events.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "input/bindings.h"
#include "input/defaults.h"
#include "input/port_actions.h"
#include "selfcheck/checks.h"
#include "selfcheck/pages.h"
#include "selfcheck/walk.h"

namespace q9launcher::selfcheck {

namespace in = q9native::input;

namespace {

// Used for the printed line alone. Changing it doesn't change how long B must be held, but
// kHeldPast has to stay above the real hold.
constexpr double kButtonTestHeld = 0.8;  // the hold that ends the button test, as printed
constexpr double kHeldPast = 0.85;       // moved this far into the past: past the hold

// The description's first bytes of the button that resets every control.
constexpr const char* kResetAllStart = "Everything back to the original layout";

bool waiting(const App& app) { return app.rebind.state == in::FlowState::waiting; }
bool asking(const App& app) { return app.rebind.state == in::FlowState::conflict; }
// Also true when no rebinding was ever started, so the checks pair it with an earlier waiting or
// asking, or with the state of the dialog and the controls.
bool finished(const App& app) { return !waiting(app) && !asking(app); }

// The position of cross in the action order, counted from 0. Callers add controls_first_row to get
// a widget index: first row 4 and position 2 give widget 6.
int cross_row() {
    const auto& order = in::action_order();
    const auto it = std::find(order.begin(), order.end(), in::Ds2::cross);
    return static_cast<int>(it - order.begin());
}

void focus_on(WalkInput& w, int widget, int frames) {
    w.app->page_focus = true;
    w.app->focus = widget;
    walk_draw(w, frames);
}

void press_button_down(WalkInput& w, SDL_GamepadButton button, bool down) {
    // The button stays in this state until it is set again, unlike a tap, which is what lets the
    // button test hold two at once.
    SDL_SetJoystickVirtualButton(w.pad, button, down);
    walk_pump(w);
}

}  // namespace

// Rebinds cross three times: a key binding started by Enter, the same one started by the
// controller, and then a controller binding. Each result is gathered from the flow's state
// together with the dialog's, so a flow that ends with its dialog still open fails.
bool walk_rebind_flow(WalkInput& w) {
    App& app = *w.app;
    // A full copy, used both to prove that nothing changed and to restore the controls at the end.
    const in::Controls kept = app.controls;
    app.rebind.cancel();
    set_page(app, kControllersPage);
    app.controls_device = 0;
    app.controls_context = 0;
    walk_draw(w, 1);
    const int row = app.controls_first_row + cross_row();
    focus_on(w, row, 2);

    walk_key(w, SDLK_RETURN);
    bool keys = app.modal_open && waiting(app);
    walk_key(w, SDLK_ESCAPE);
    keys = keys && finished(app) && !app.modal_open;

    // Focused again so that the controller starts from the same row, wherever Escape left the
    // focus.
    app.focus = row;
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_SOUTH);
    bool pad = app.modal_open && waiting(app);
    // The flow waits for a key here, so B is free to cancel. In the controller's view below, the
    // same button is taken as the new binding and runs into a conflict first.
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_EAST);
    pad = pad && finished(app) && !app.modal_open;

    // The controller's view has its layout row above the bindings: the
    // row's widget as this frame lists it.
    app.controls_device = 1;
    walk_draw(w, 2);
    app.focus = app.controls_first_row + cross_row();
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_SOUTH);
    bool controller = app.modal_open && waiting(app);
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_EAST);
    controller = controller && app.modal_open && asking(app);
    // The second B answers the conflict. The result is read only after rebinding_timeout has run.
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_EAST);
    rebinding_timeout(app);
    controller = controller && finished(app) && !app.modal_open;

    // Must be read before the controls are put back below, or it would always be true.
    const bool unchanged = app.controls == kept;
    const bool ok = keys && pad && controller && unchanged;
    std::printf(
        "q9launcher: walk rebind flow %s (keys: Enter waits, Esc cancels %s; pad: A waits, B cancels %s; a "
        "controller's: A waits, B taken (a conflict), B closes it %s; controls %s)\n",
        verdict(ok), verdict(keys), verdict(pad), verdict(controller), unchanged ? "unchanged" : "CHANGED");
    std::fflush(stdout);

    // Drops a rebinding that a failed step left waiting, before the dialog is closed and the
    // controls are restored.
    app.rebind.cancel();
    walk_close(w);
    app.controls = kept;
    app.controls_device = 0;
    return ok;
}

// Starts from the default controls, because the steps build on each other: Left Ctrl goes to
// shortcut 2, is then asked for by shortcut 1, and Delete on 2 must bring back exactly the
// defaults.
bool walk_shortcuts(WalkInput& w) {
    App& app = *w.app;
    const in::Controls kept = app.controls;
    const in::Controls defaults = in::default_controls();
    app.controls = defaults;
    app.rebind.cancel();
    walk_close(w);
    set_page(app, kControllersPage);
    app.controls_whose = 2;
    app.controls_device = 0;
    walk_draw(w, 1);
    const int first = app.controls_first_row;
    // Counts the widgets from the first row to the end of the page: 40 widgets with the first row
    // at 6 give 34. A negative first row counts as none, and the verdict needs at least 30.
    const int rows = first < 0 ? 0 : std::max(static_cast<int>(app.widgets.size()) - first, 0);
    // A reference, so the checks below see each change the editor makes to app.controls.
    const auto& keys = app.controls.port.keys;

    focus_on(w, first + 2, 2);
    walk_key(w, SDLK_RETURN);
    const bool enter_waits =
        waiting(app) && app.rebind.port && static_cast<int>(app.rebind.port_action) == 2 && app.modal_open;

    walk_scancode(w, SDL_SCANCODE_LCTRL);
    const bool modifier = finished(app) && keys[2] == std::vector<uint16_t>{SDL_SCANCODE_LCTRL};

    // Shortcut 1 asks for the key that shortcut 2 now holds, so exactly one conflict is expected,
    // and it must be with another shortcut.
    app.focus = first + 1;
    walk_key(w, SDLK_RETURN);
    walk_scancode(w, SDL_SCANCODE_LCTRL);
    const bool taken_asks =
        asking(app) && app.modal_open && app.rebind.conflicts.size() == 1 && app.rebind.conflicts.front().port;

    walk_key(w, SDLK_ESCAPE);
    rebinding_timeout(app);
    // Both sides are checked: shortcut 2 keeps Left Ctrl and shortcut 1 still has its default
    // keys.
    const bool esc_keeps = finished(app) && !app.modal_open && keys[2] == std::vector<uint16_t>{SDL_SCANCODE_LCTRL} &&
                           keys[1] == in::default_port().keys[1];

    app.focus = first + 2;
    walk_key(w, SDLK_DELETE);
    // Only shortcut 2 differed, so resetting that one row makes all the controls equal the
    // defaults again.
    const bool delete_resets = app.controls == defaults;

    app.focus = first + 2;
    walk_key(w, SDLK_RETURN);
    walk_scancode(w, SDL_SCANCODE_ESCAPE);
    const bool esc_never = finished(app) && !app.modal_open && app.controls == defaults;

    app.controls_device = 1;
    walk_draw(w, 1);
    focus_on(w, first, 2);
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_SOUTH);
    const bool a_waits = waiting(app) && app.rebind.port && app.rebind.device == in::Device::gamepad;
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_EAST);
    const bool button_asks = asking(app) && app.modal_open;
    walk_pad_tap(w, SDL_GAMEPAD_BUTTON_EAST);
    rebinding_timeout(app);
    const bool b_cancels = finished(app) && !app.modal_open && app.controls == defaults;

    // Controls that differ from the defaults, for the reset of all.
    app.controls_device = 0;
    // One shortcut and one key of the second player are changed, so the reset has to restore both
    // parts to pass.
    app.controls.port.keys[2] = {SDL_SCANCODE_KP_PERIOD};
    app.controls.players[1].keys[static_cast<size_t>(in::Ds2::cross)] = {
        in::ActionKey{SDL_SCANCODE_Q, in::KeyCtx::both}};
    walk_draw(w, 1);
    const bool open_before = app.modal_open;
    std::function<void()> reset_all;
    // Searches from the last widget back; testing before the decrement keeps the unsigned index
    // from wrapping on an empty list.
    for (size_t i = app.widgets.size(); i-- > 0;) {
        const Widget& widget = app.widgets[i];
        // 38 is the length of kResetAllStart, so only the beginning of the description is
        // compared. The number must change along with that text.
        if (widget.on_press && widget.description.compare(0, 38, kResetAllStart) == 0) {
            // Copied out of the widget, so that it can be called twice even if the list is rebuilt
            // in between.
            reset_all = widget.on_press;
            break;
        }
    }
    bool reset_asks = false;
    if (reset_all) {
        reset_all();
        const bool asked = !open_before && app.modal_open && app.controls != defaults;
        walk_key(w, SDLK_ESCAPE);
        const bool kept_them = asked && !app.modal_open && app.controls != defaults;
        // Asked again after Escape has left the changes alone; this time the first button is
        // pressed and the defaults must return.
        reset_all();
        if (app.modal_open) press_first_button(app);
        reset_asks = kept_them && app.controls == defaults;
    }

    const bool ok = enter_waits && modifier && taken_asks && esc_keeps && delete_resets && esc_never && a_waits &&
                    button_asks && b_cancels && reset_asks && rows > 29;
    std::printf(
        "q9launcher: walk shortcuts %s (Enter waits %s, a modifier key taken %s, a taken key asks %s, Esc keeps %s, "
        "Delete resets one %s, Esc is never taken %s; controller: A waits %s, a taken button asks %s, B cancels %s; "
        "Reset all asks first %s; %d rows)\n",
        verdict(ok), verdict(enter_waits), verdict(modifier), verdict(taken_asks), verdict(esc_keeps),
        verdict(delete_resets), verdict(esc_never), verdict(a_waits), verdict(button_asks), verdict(b_cancels),
        verdict(reset_asks), rows);
    std::fflush(stdout);

    app.rebind.cancel();
    walk_close(w);
    app.controls = kept;
    app.controls_whose = 0;
    app.controls_device = 0;
    return ok;
}

// Calls pad_navigation by hand after the button changes, so each answer is read at a known moment.
bool walk_button_test_stop(WalkInput& w) {
    App& app = *w.app;
    set_page(app, kControllersPage);
    app.page_focus = true;
    app.button_test = true;
    app.button_test_exit_since = -1;

    press_button_down(w, SDL_GAMEPAD_BUTTON_START, true);
    pad_navigation(app);
    const bool start_alone = app.button_test;
    // Start is still down from the step before, so this makes the pair.
    press_button_down(w, SDL_GAMEPAD_BUTTON_BACK, true);
    pad_navigation(app);
    const bool start_back = !app.button_test;
    // Not pumped by itself: the pump in the next call takes in both releases.
    SDL_SetJoystickVirtualButton(w.pad, SDL_GAMEPAD_BUTTON_START, false);
    press_button_down(w, SDL_GAMEPAD_BUTTON_BACK, false);

    app.button_test = true;
    app.button_test_exit_since = -1;
    press_button_down(w, SDL_GAMEPAD_BUTTON_EAST, true);
    pad_navigation(app);
    const bool b_tap = app.button_test;
    walk_draw(w, 1);
    // Moves the start of the hold back instead of waiting: a start at 100.00 becomes 99.15, so the
    // next look finds B held for at least 0.85 seconds. A negative value means no hold is being
    // timed and is left as it is.
    if (app.button_test_exit_since >= 0) app.button_test_exit_since -= kHeldPast;
    pad_navigation(app);
    const bool b_held = !app.button_test;
    press_button_down(w, SDL_GAMEPAD_BUTTON_EAST, false);
    pad_navigation(app);

    const bool ok = start_alone && start_back && b_tap && b_held;
    std::printf(
        "q9launcher: button test stop check %s (Start alone kept it %s; Start + Back stopped it %s; a B tap kept it "
        "%s; B held %.1f s stopped it %s)\n",
        verdict(ok), verdict(start_alone), verdict(start_back), verdict(b_tap), kButtonTestHeld, verdict(b_held));
    std::fflush(stdout);
    app.button_test = false;
    set_page(app, kPlayPage);
    app.page_focus = true;
    return ok;
}

}  // namespace q9launcher::selfcheck
