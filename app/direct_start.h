// Starting the game directly at launch, and watching the started game.
#pragma once

namespace q9launcher {

struct App;

// At start (not in a check run): decides whether the launcher opens or the
// game starts one second later, and sets the App's open_reason.
void decide_direct_start(App& app, bool launcher_option);
// Once a frame: carries out a pending direct start.
void auto_start_tick(App& app);
// Once a frame: watches the started game for its first 2.5 s.
void watch_game(App& app);

}  // namespace q9launcher
