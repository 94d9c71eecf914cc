// The walk's nine dialogs, each by keys and by controller: the buttons
// reached by Right and Left, drawn where the mouse finds them and closed by
// Back; the path dialog by controller walks its on-screen keyboard instead
// (selfcheck/walk.h). No button of theirs is ever pressed.
#include <SDL3/SDL.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/bug_report_dialog.h"
#include "app/code_trust.h"
#include "app/events.h"
#include "app/language_import.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/refresh.h"
#include "app/replays.h"
#include "ui/game_data_panel.h"
#include "app/save_dialogs.h"
#include "app/settings_page.h"
#include "selfcheck/checks.h"
#include "selfcheck/pages.h"
#include "selfcheck/walk.h"

namespace q9launcher::selfcheck {

namespace {

// Each entry pairs the name that gets printed with a setup that opens the dialog. walk_dialogs
// runs every setup twice, once for keys and once for the controller, so a setup has to work again
// after its dialog was closed. The lambdas capture the pointers by value because the locals are
// gone when they run; the App and the WalkInput must outlive the list.
std::vector<WalkState> dialog_states(WalkInput& in) {
    App* a = in.app;
    WalkInput* input = &in;
    std::vector<WalkState> list;
    list.push_back({"Reset all settings?", [a] {
                        set_page(*a, kSettingsPage);
                        confirm_reset(*a);
                    }});
    list.push_back({"a message", [a] {
                        set_page(*a, kPlayPage);
                        show_notice(*a, "Walk", "A message with one button.");
                    }});
    list.push_back({"Make a bug report?", [a] {
                        set_page(*a, kPlayPage);
                        confirm_bug_report(*a);
                    }});
    list.push_back({"Replace file?", [a] {
                        set_page(*a, kSavesPage);
                        confirm_import(*a, false);
                    }});
    list.push_back({"Delete this replay?", [a] {
                        set_page(*a, kReplaysPage);
                        confirm_delete_replay(*a, 0);
                    }});
    list.push_back({"Allow this mod's code to run?", [a] {
                        set_page(*a, kModsPage);
                        // front() needs at least one mod. With an empty list no question is asked,
                        // and walk_dialogs counts the dialog as not opened.
                        if (!a->mods.empty()) ask_code_trust(*a, {&a->mods.front()}, "Allow", {});
                    }});
    list.push_back({"a binding's choices (right-click)", [a, input] {
                        set_page(*a, kControllersPage);
                        a->controls_device = 0;
                        // Drawn once before controls_first_row is read, so that the row's index
                        // belongs to the page and device just set.
                        walk_draw(*input, 1);
                        a->page_focus = true;
                        a->focus = a->controls_first_row;
                        walk_draw(*input, 2);
                        // A focus outside the current widget list has no rectangle to click.
                        // Returning here leaves the dialog closed, which is reported as a failure.
                        if (a->focus < 0 || static_cast<size_t>(a->focus) >= a->widgets.size()) return;
                        const SDL_FRect r = a->widgets[static_cast<size_t>(a->focus)].rect;
                        float x = r.x + r.w / 2, y = r.y + r.h / 2;
                        // The rectangle is in render coordinates while mouse events carry window
                        // coordinates, so the centre is converted in place. A row at x 100 and 200
                        // wide gives x 200 before the conversion.
                        if (a->renderer) SDL_RenderCoordinatesToWindow(a->renderer, x, y, &x, &y);
                        // The press and the release go straight to handle_event, in that order and
                        // at the same point, instead of through SDL's queue.
                        for (const Uint32 type : {SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP}) {
                            SDL_Event e{};
                            e.type = type;
                            e.button.windowID = input->window;
                            e.button.button = SDL_BUTTON_RIGHT;
                            e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
                            e.button.x = x;
                            e.button.y = y;
                            handle_event(*a, e);
                        }
                    }});
    list.push_back({"Remove the DJ in ...?", [a] {
                        set_page(*a, kSettingsPage);
                        confirm_dj_remove(*a, "GE", q9asset::language::Pack::dj_voice);
                    }});
    list.push_back({"Type a path (a text field)", [a] {
                        set_page(*a, kGamePage);
                        // This dialog has a text field, so walk_dialogs sends its controller pass
                        // to walk_keyboard and its keys pass to walk_buttons.
                        ask_path(*a, DialogKind::GameFolder, kGameDataTypeTitle, "/walk");
                    }});
    return list;
}

// The buttons of the open dialog by Right and Left, then Back.
std::string walk_buttons(WalkInput& in, bool pad, bool& ok) {
    App& app = *in.app;
    // Taken before any input, as the number that both the reached buttons and the drawn rectangles
    // must match at the end.
    const size_t n = app.modal.buttons.size();
    std::vector<bool> reached(n, false);
    const auto mark = [&] {
        // The clamp keeps a focus past the end inside the list: with 2 buttons and focus 5, button
        // 1 is marked. Without the test for zero, n - 1 would wrap around.
        if (n > 0) reached[std::min(app.modal.focused, n - 1)] = true;
    };
    mark();
    if (!pad && app.modal.text_field) {
        // Left and Right move the caret there.
        reached.assign(n, true);
    } else {
        // A full round of n presses each way reaches every button whether the focus wraps or stops
        // at the ends. With three buttons, focus on 1 and no wrapping, Right marks 2, and Left
        // then marks 0.
        for (const int dir : {+1, -1}) {
            for (size_t i = 0; i < n && app.modal_open; ++i) {
                if (pad)
                    walk_pad_tap(in, dir > 0 ? SDL_GAMEPAD_BUTTON_DPAD_RIGHT : SDL_GAMEPAD_BUTTON_DPAD_LEFT);
                else
                    walk_key(in, dir > 0 ? SDLK_RIGHT : SDLK_LEFT);
                if (app.modal_open) mark();
            }
        }
    }
    // Must come before Back: the rectangles are compared as this frame leaves them, and drawn also
    // requires the dialog to be still open. A dialog that closed during the presses therefore
    // fails here.
    walk_draw(in, 1);
    const bool drawn = app.modal_open && app.modal.button_rects.size() == n;
    if (pad)
        walk_pad_tap(in, SDL_GAMEPAD_BUTTON_EAST);
    else
        walk_key(in, SDLK_ESCAPE);
    const bool closed = !app.modal_open;
    bool all = true;
    for (const bool r : reached) all = all && r;
    ok = drawn && all && closed;
    // The two passes are joined on one printed line, keys first, so the controller's part brings
    // its own separator.
    std::string text = std::string(pad ? "; pad " : "keys ") + verdict(ok) + " (" + std::to_string(n) +
                       (n == 1 ? " button" : " buttons");
    if (!all) text += ", not all reached";
    if (!drawn) text += ", not all drawn for the mouse";
    text += closed ? ", Back closes it" : ", Back left it open";
    return text + ")";
}

// The open path dialog's on-screen keyboard by the D-pad, then Select.
std::string walk_keyboard(WalkInput& in, bool& ok) {
    App& app = *in.app;
    // Compared after the walk to show that moving over the keys typed nothing into the field.
    const std::string kept = app.modal.edit.text;
    const bool shown = app.modal.osk_shown;
    const int k = static_cast<int>(app.modal.osk_keys.size());
    std::vector<bool> marked(static_cast<size_t>(k), false);
    // A breadth-first search over the keys. The queue holds the keys still to be tried and, since
    // nothing is removed from it, also every key reached; its final size is the count.
    std::vector<int> queue;
    if (k > 0 && shown) {
        const int start = app.modal.osk_focus;
        if (start >= 0 && start < k) {
            marked[static_cast<size_t>(start)] = true;
            queue.push_back(start);
        }
        static constexpr SDL_GamepadButton kDirections[4] = {SDL_GAMEPAD_BUTTON_DPAD_UP, SDL_GAMEPAD_BUTTON_DPAD_DOWN,
                                                             SDL_GAMEPAD_BUTTON_DPAD_LEFT,
                                                             SDL_GAMEPAD_BUTTON_DPAD_RIGHT};
        bool closed = false;
        // Indexed rather than iterated, because push_back inside the loop can move the queue's
        // storage.
        for (size_t qi = 0; qi < queue.size() && !closed; ++qi) {
            for (const SDL_GamepadButton d : kDirections) {
                // Set back before every tap, so that all four directions are tried from the same
                // key and not from where the previous tap led.
                app.modal.osk_focus = queue[qi];
                walk_pad_tap(in, d);
                if (!app.modal_open) {
                    closed = true;
                    break;
                }
                const int to = app.modal.osk_focus;
                // Marking a key as it is queued lets it in only once, so the search ends after at
                // most k keys, or four taps for each.
                if (to >= 0 && to < k && !marked[static_cast<size_t>(to)]) {
                    marked[static_cast<size_t>(to)] = true;
                    queue.push_back(to);
                }
            }
        }
    }
    const int reached = static_cast<int>(queue.size());
    walk_draw(in, 1);
    const bool drawn = app.modal_open && static_cast<int>(app.modal.osk_key_rects.size()) == k;
    const bool unchanged = app.modal_open && app.modal.edit.text == kept;
    walk_pad_tap(in, SDL_GAMEPAD_BUTTON_BACK);
    const bool closed = !app.modal_open;
    ok = shown && unchanged && drawn && reached == k && closed;
    std::string text = std::string("; pad ") + verdict(ok) + " (" +
                       (shown ? "the on-screen keyboard: " : "NO on-screen keyboard: ") + std::to_string(reached) +
                       " of " + std::to_string(k) + " keys reached";
    if (!drawn) text += ", not all drawn for the mouse";
    if (!unchanged) text += ", the field CHANGED";
    text += closed ? ", Select closes it" : ", Select left it open";
    return text + ")";
}

}  // namespace

int walk_dialogs(WalkInput& in) {
    // Returns the number of dialogs that failed. One that fails by keys and by controller alike
    // still counts once.
    App& app = *in.app;
    int failed = 0;
    for (const WalkState& dialog : dialog_states(in)) {
        std::string text;
        bool passed = true;
        for (const bool pad : {false, true}) {
            // Closes whatever is open, so that a leftover dialog can't be taken for the one this
            // setup should open.
            walk_close(in);
            // Set before the setup, so the dialog already opens in the mode it is walked in.
            app.pad_mode = pad;
            app.touch_pointer = false;
            dialog.setup();
            walk_draw(in, 2);
            bool ok = false;
            if (!app.modal_open) {
                text += std::string(pad ? "; pad" : "keys") + " FAIL (not opened)";
            } else if (pad && app.modal.text_field) {
                text += walk_keyboard(in, ok);
            } else {
                text += walk_buttons(in, pad, ok);
            }
            passed = passed && ok;
            walk_close(in);
            // Undone after each pass, so that a value set while a dialog was open doesn't carry
            // over to the next one.
            SDL_ResetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
        }
        if (!passed) ++failed;
        std::printf("q9launcher: walk dialog \"%s\" %s: %s\n", dialog.name.c_str(), verdict(passed), text.c_str());
        // Flushed for each dialog, so that the lines so far are kept if a later one ends the
        // program.
        std::fflush(stdout);
    }
    return failed;
}

}  // namespace q9launcher::selfcheck
