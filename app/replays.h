// The Replays page's list.
#pragma once

namespace q9launcher {

struct App;

// Rescans the replays folder into the App's list.
void refresh_replays(App& app);

}  // namespace q9launcher
