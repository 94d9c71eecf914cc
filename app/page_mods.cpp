#include "app/pages.h"

namespace q9launcher {

// Will draw the Mods page: the installed mods, their order and settings.
// Until then the page draws nothing and its page end stays at its top.
void page_mods(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
