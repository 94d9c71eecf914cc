// Starting the game directly at launch, and watching the started game.
//
// At start-up the launcher decides whether it opens or the game starts one
// second later by itself ("OPEN THE LAUNCHER AT START" off); Shift or a
// controller's Back / Select held in that second keeps the launcher open.
// Once the game is started, the launcher watches it for 2.5 s: a game that
// ends in that time is reported with its exit code and the end of its log;
// one still running then is let go, and the launcher quits while it runs on.
// Main thread only; nothing here waits for the game.
#pragma once

#include <string>

#include "core/run_summary.h"

namespace q9launcher {

struct App;

// Seconds from the decision to the direct start, and of the watch.
inline constexpr double kDirectStartDelay = 1.0;
inline constexpr double kWatchSeconds = 2.5;
// The lines of the run log's end that the early-end notice shows.
inline constexpr size_t kLogTailLines = 8;

// The facts of the decision: the setting, --launcher, `held`, the game
// check, the game program beside the launcher (any kind of file) and the
// last run's kind.
SkipInput skip_launcher_decision(App& app, bool launcher_option, bool held);
// Whether Shift is held (SDL's keyboard state) or any open controller holds
// its Back button.
bool shift_or_back_held(const App& app);

// At start (not in a check run): sets open_reason; when nothing keeps the
// launcher open (and no portable-mode question waits, nor a request that
// waits for the start-up clean-up), shows the Play page
// and schedules the direct start one second from now.
void decide_direct_start(App& app, bool launcher_option);
// Once a frame: cancels a pending direct start while Shift or Back is held,
// else starts the game when it is due (unless starts are suppressed).
void auto_start_tick(App& app);
// Once a frame while the game is watched: lets it go and quits after 2.5 s,
// or, when it ended before, refreshes and shows "The game ended at once".
void watch_game(App& app);

// ---- Pure parts ----

// The early-end notice's body: "dadezo_zovi ended with code <code>. The end
// of its log (<log>):\n\n" and the lines, its sentences translated into
// `language` (the log's path and lines as they are).
std::string game_ended_body(int code, const std::string& log, const std::string& lines, const std::string& language);

}  // namespace q9launcher
