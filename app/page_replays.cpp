#include "app/pages.h"

namespace q9launcher {

// Will draw the Replays page: the recorded sessions.
// Until then the page draws nothing and its page end stays at its top.
void page_replays(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
