#include "app/pages.h"

namespace q9launcher {

// Will draw the Settings page: the PC settings' tabs and the launcher's own tab.
// Until then the page draws nothing and its page end stays at its top.
void page_settings(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
