#include "app/pages.h"

namespace q9launcher {

// Will draw the Play page: START GAME, safe mode, the run summary.
// Until then the page draws nothing and its page end stays at its top.
void page_play(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
