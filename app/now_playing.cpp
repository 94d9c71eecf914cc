#include "app/now_playing.h"

namespace q9launcher {

// Will switch the now-playing poller on and off once the Music page makes one.
void step_now_playing(App&) {}

}  // namespace q9launcher
