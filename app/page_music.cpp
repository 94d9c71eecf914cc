#include "app/pages.h"

namespace q9launcher {

// Will draw the Music page: the music folder, its songs and the music settings.
// Until then the page draws nothing and its page end stays at its top.
void page_music(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
