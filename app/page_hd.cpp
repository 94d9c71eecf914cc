#include "app/pages.h"

namespace q9launcher {

// Will draw the HD Textures page: the texture pack folder, its cache and the Xbox import.
// Until then the page draws nothing and its page end stays at its top.
void page_hd(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
