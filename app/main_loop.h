// The main loop: once per iteration it waits for input, handles it, takes the
// results of the background jobs, draws one frame and presents it. It runs on
// the main thread from the end of start-up until the App's quit flag is set,
// and keeps no state of its own between iterations.
#pragma once

#include <cstddef>

namespace q9launcher {

struct App;

// What the loop's wait depends on.
struct LoopWaitInput {
    int page = 0;
    bool game_running = false;     // the started game is watched
    bool start_pending = false;    // a direct start waits for its second
    bool text_field_open = false;  // the open dialog has a text field
    bool own_list_open = false;    // the launcher's own file list is shown
    size_t gamepads = 0;           // controllers open
};

// Milliseconds to wait for an event: 16 while something moves or waits (the
// Controllers or Showroom page, a watched game, a pending direct start, a
// text field, the own file list) or a controller may navigate, else 100.
int loop_wait_ms(const LoopWaitInput& input);
int loop_wait_ms(const App& app);

// One iteration of the loop.
void loop_iteration(App& app);
// Iterates until quit is set (not at all when it already is); returns 0.
int run_main_loop(App& app);

// Takes a finished one-click install: joins its thread, releases the job and
// writes install_note. Nothing while no install runs or it is not done.
void take_install_result(App& app);

}  // namespace q9launcher
