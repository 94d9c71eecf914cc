// The main loop: once per iteration it waits for input, handles it, takes the
// results of the background jobs and, when the screen would change, draws one
// frame and presents it: an idle window draws nothing. It runs on the main
// thread from the end of start-up until the App's quit flag is set, and keeps
// no state of its own between iterations.
#pragma once

namespace q9launcher {

struct App;

// What the loop's wait depends on.
struct LoopWaitInput {
    int page = 0;
    bool game_running = false;        // the started game is watched
    bool start_pending = false;       // a direct start waits for its second
    bool controllers_moving = false;  // on the Controllers page something moves by itself
    bool pads_polled = false;         // the iteration reads a controller by itself (a held direction's repeat)
};

// Milliseconds to wait for an event: 16 while something moves or waits (a
// watched game, a pending direct start, what moves on the Controllers page)
// or the iteration reads a controller by itself (a held direction's or the
// on-screen keyboard's delete's repeats, a rebinding's analog input), else
// 100. An open controller that nobody touches waits as long as none: while
// the loop waits, App::pad_reader reads the controllers (every 16 ms while
// they are in use, every 50 ms once they rest) and a change ends the wait as
// its event. A text field, the own file list and an
// untouched Controllers page wait as long as any page: their changes come as
// events, and a caret's blink ends the wait by itself (want_frame_at). So
// does the Showroom: its view's news come as events, and a turning car asks
// for its next frame.
int loop_wait_ms(const LoopWaitInput& input);
int loop_wait_ms(const App& app);

// Whether the screen changes by itself in every frame, without input: an
// animation (the starting overlay while the game runs or a direct start waits, a countdown of a rebinding; on the
// Controllers page the keyboard's ramps while they move, the button test's
// exit ring while East is held and the trigger test while it runs), the
// on-screen keyboard's held delete, a background job with its progress, what
// another music app plays on the Music page, or a controller's held
// direction that repeats. An untouched controller, the own file list and a
// text field move nothing: a controller's change comes as an event, and a
// caret asks for the frame of its next blink (want_frame_at). Nor does the
// Showroom: a turning car asks for its frames, at most ten a second, and the
// view's pictures come as events.
bool frame_moves(const App& app);

// Asks for a frame at `when` (seconds on the App's clock, ui_seconds(app)):
// for a picture that changes at a time known in advance while nothing else
// moves. Drawing asks again for its next change each time it draws: a drawn
// frame clears the request, and the earliest of those made since counts. The
// loop's wait ends by then. A page whose picture moves in every frame may ask
// for its own clock's now.
void want_frame_at(App& app, double when);
// The same for the open text field's caret, whose blink changes its dialog
// alone: when nothing else asks for a frame, the blink draws only the dialog
// over the rest of the frame drawn last (draw_blink, app/frame.h).
void want_blink_at(App& app, double when);

// One iteration of the loop; true when it drew and presented a frame. An
// iteration draws only when the frame may differ from the one on screen:
// after input or any other event (but a controller's that no frame shows: a
// resting stick's jitter within the byte of the game's report, a still
// DualSense's sensor readings that leave the written gyro reading as it is), while something moves (frame_moves, before
// or after the iteration's steps), when a step changed the page, the focus,
// a dialog or the started game, when App::redraw asks for it, or once the
// time asked for through want_frame_at or want_blink_at has come.
bool loop_iteration(App& app);
// Iterates until quit is set (not at all when it already is); returns 0.
int run_main_loop(App& app);

// Takes a finished one-click install: joins its thread, releases the job and
// writes install_note. Nothing while no install runs or it is not done.
void take_install_result(App& app);

}  // namespace q9launcher
