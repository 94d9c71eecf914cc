#include "app/pages.h"

namespace q9launcher {

// Will draw the Saves page: the save slots and their actions.
// Until then the page draws nothing and its page end stays at its top.
void page_saves(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
