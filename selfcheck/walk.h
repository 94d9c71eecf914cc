// The UI walk check of the self-check's "walk" step: on the real App and
// through the real event handling, every page state is walked by the arrow
// keys, by the virtual controller's D-pad and by the mouse (every widget
// reached, Back to the side bar from each, nothing opened or changed by
// moving, the page's end shown, every widget clickable and described under
// the pointer, the wheel scrolling); then nine dialogs by keys and by
// controller, the rebinding flow, the shortcuts editor and the button
// test's stop. One line per page state, dialog and check, then a summary.
//
// The geometry it tests is the frame's own (app/frame.h). The walk makes two
// test mods and two replay files in the data folder and removes them; it puts
// mods-state.ini and controls.ini back as they were, with their times. Main
// thread only: it calls handle_event, pad_navigation and draw_frame itself.
#pragma once

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_joystick.h>
#include <SDL3/SDL_video.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace q9launcher {

struct App;

namespace selfcheck {

// One page state or dialog: the label printed for it and what brings the
// App there.
struct WalkState {
    std::string name;
    std::function<void()> setup;
};

// What walk_moves_check finds for one page state and one input kind.
struct WalkMovesResult {
    int widgets = 0;                           // after the setup
    int reached = 0;                           // by the moves
    int not_shown = 0;                         // reached while not wholly visible
    int back_failures = 0;                     // Back did not return to the side bar
    int move_failures = 0;                     // a move opened a dialog or changed the page
    bool entry_ok = true;                      // Right entered the page (or, without widgets, did not)
    bool end_shown = true;                     // Down held scrolled to the page's end
    std::vector<int> unreached;                // ascending
    std::vector<std::string> unreached_names;  // their walk_widget_name, in the same order
    std::string detail;                        // the last failure found
};

// One part of a walk as the benchmark reads it: a page state (its keys, pad
// and mouse parts), the dialogs, the rebind flow, the shortcuts or the button
// test stop; the frames it drew and its time in milliseconds.
struct WalkPart {
    std::string name;
    long frames = 0;
    double ms = 0;
};

// What the benchmark reads of a walk: the frames it drew and each part.
struct WalkStats {
    long frames = 0;
    double draw_ms = 0;  // of the frames alone
    std::vector<WalkPart> parts;
};

// The input side of a walk: the App, the virtual controller and the window's
// id, and the frames drawn so far.
struct WalkInput {
    App* app = nullptr;
    SDL_Joystick* pad = nullptr;
    SDL_WindowID window = 0;
    long frames = 0;
    double draw_ms = 0;
};

// The whole walk; `virtual_pad` is the driver's slot (0: attach one and
// store its id). 0 when everything passed, else the failed page states and
// dialogs plus one each for a failed rebind flow, shortcuts and button test
// stop check. Without a virtual controller it prints
//   q9launcher: walk check SKIPPED (no virtual pad: <SDL's reason>)
// and returns 0, changing nothing.
int walk_checks(App& app, SDL_JoystickID& virtual_pad, WalkStats* stats = nullptr);

// One page state walked by keys (pad false) or the virtual controller.
WalkMovesResult walk_moves_check(WalkInput& in, const WalkState& state, bool pad);

// The keys or pad part of a state's line.
std::string walk_page_check(const WalkMovesResult& result);

// "#<index> \"<description>\"", the description cut to 45 bytes and "..."
// from 49 bytes on; empty past the end of the list.
std::string walk_widget_name(const App& app, int index);
std::string walk_widget_name(int index, const std::string& description);

// One move: 0 Up, 1 Down, 2 Left, 3 Right, 4 Select, 5 Back; by keys a
// key-down event handed to handle_event, by pad a walk_pad_tap.
void walk_send_move(WalkInput& in, bool pad, int move);
// Presses and releases the virtual button, each followed by the pending
// gamepad events (the rest dropped) and one pad_navigation.
void walk_pad_tap(WalkInput& in, SDL_GamepadButton button);

// ---- Shared by the walk's parts (selfcheck/walk_*.cpp) ----

// The walk draws without presenting; it flushes the renderer every this many
// frames, or a software renderer would queue the whole walk's drawing (about
// 2 GB) before rasterising any of it.
constexpr long kWalkFlushFrames = 16;

// Draws n frames, counted.
void walk_draw(WalkInput& in, int n);
// SDL_UpdateJoysticks, then every pending event: gamepad events to
// handle_event, the others dropped.
void walk_pump(WalkInput& in);
// A key-down event for the key code (its scancode from SDL), or for the
// scancode (its key code from SDL), handed to handle_event.
void walk_key(WalkInput& in, SDL_Keycode key);
void walk_scancode(WalkInput& in, SDL_Scancode scancode);
// Closes the open dialog and stops the window's text input.
void walk_close(WalkInput& in);

// The nine dialogs (selfcheck/walk_dialogs.cpp): one line each; the failed ones.
inline constexpr int kWalkDialogs = 9;
int walk_dialogs(WalkInput& in);
// The rebind flow and the shortcuts (selfcheck/walk_rebind.cpp): one line
// each; true when it passed.
bool walk_rebind_flow(WalkInput& in);
bool walk_shortcuts(WalkInput& in);
// The button test's stop, after the summary line; true when it passed.
bool walk_button_test_stop(WalkInput& in);

}  // namespace selfcheck
}  // namespace q9launcher
