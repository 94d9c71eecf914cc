#include "app/pages.h"

namespace q9launcher {

// Will draw the Credits page: the port, the libraries and the update check.
// Until then the page draws nothing and its page end stays at its top.
void page_credits(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
