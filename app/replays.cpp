#include "app/replays.h"

namespace q9launcher {

// Will rescan the replays folder and keep the page's selection in range.
void refresh_replays(App&) {}

}  // namespace q9launcher
