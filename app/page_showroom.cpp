#include "app/pages.h"

namespace q9launcher {

// Will draw the Showroom page: the cars of the disc on a turntable.
// Until then the page draws nothing and its page end stays at its top.
void page_showroom(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
