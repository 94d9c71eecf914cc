#include "app/pages.h"

namespace q9launcher {

// Will draw the Stats page: each profile's stats and achievements.
// Until then the page draws nothing and its page end stays at its top.
void page_stats(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
