// Work the window does not wait for, frame by frame (counting folders,
// reading mods and replays, baking glyphs, removing what an interrupted
// update left), runs on threads that give way to the main thread and to the
// display server: on a machine with few cores those threads, busy on all of
// them, otherwise hold up the display server's answer to the window's
// present, and with it the frame.
#pragma once

namespace q9launcher {

// How far the calling thread's niceness is raised: a nice-0 thread then
// gets about ten times the processor a background thread gets while both
// want it, and the background thread all of it while the window is idle.
inline constexpr int kBackgroundNiceness = 10;

// Lowers the calling thread's scheduling priority to kBackgroundNiceness
// above the process's (never further, never back: an unprivileged process
// cannot raise it again). Threads it starts inherit it. Best effort: where
// the system refuses, the thread runs as before.
void make_this_a_background_thread();

}  // namespace q9launcher
