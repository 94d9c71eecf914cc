// The Replays page's list and what its buttons do: rescanning the replays
// folder, playing a replay in the game program, and the delete confirmation.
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
