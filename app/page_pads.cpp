#include "app/pages.h"

namespace q9launcher {

// Will draw the Controllers page: the controllers, the button test and the bindings.
// Until then the page draws nothing and its page end stays at its top.
void page_pads(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
