#include "app/direct_start.h"

namespace q9launcher {

// Will ask skip_launcher and schedule the start; until starting the game is
// built the launcher always opens (open_reason keeps its start value).
void decide_direct_start(App&, bool) {}

// Will start the game when the pending direct start comes due.
void auto_start_tick(App&) {}

// Will report a game that ends at once, or let it go and quit after 2.5 s.
void watch_game(App&) {}

}  // namespace q9launcher
