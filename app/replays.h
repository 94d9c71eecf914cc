// The Replays page's list and what its buttons do: rescanning the replays
// folder (on the main thread or on a job), playing a replay in the game program, and the delete confirmation.
// Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>

#include "save/replay.h"

namespace q9launcher {

struct App;

// Rescans the data folder's replays folder into the App's list; the chosen
// row goes back to 0 when it is no longer in the list.
void refresh_replays(App& app);
// The same on a job, for entering the Replays page: 1,000 headers take
// longer than a frame to read. It waits a few milliseconds for the job, so
// that a folder of a few replays shows at once; otherwise the page shows
// that it is reading until poll_replays_read takes the list. A read asked
// while one runs is that one. A self-check run, which draws its pages at
// once, reads the folder at once.
void read_replays_behind(App& app);
// Whether a job reads the replays folder.
bool replays_reading(const App& app);
// Once an iteration: takes the list a job read, as refresh_replays would
// (dropped when the folder was read on the main thread meanwhile), and joins
// its thread; true when it took it.
bool poll_replays_read(App& app);
// Shut-down: waits for a read under way; what it read is dropped.
void stop_replays_read(App& app);

// What a replay must match here: the disc the game-data check accepts and
// this build's version.
q9native::save::ReplayTarget replay_target(const App& app);

// Starts the game program with "--replay" and the replay: its full path when
// that is plain ASCII, else its bare name when it lies in the replays folder
// and the name is plain ASCII; otherwise a notice says why it cannot.
void play_replay(App& app, const std::filesystem::path& path);

// Asks before deleting the replay at that index of the list (nothing for an
// index past its end); the answer's outcome goes to the page's status line.
void confirm_delete_replay(App& app, size_t index);

}  // namespace q9launcher
