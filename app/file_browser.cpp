#include "app/file_browser.h"

namespace q9launcher {

// Will draw the places, the entries and the list's buttons, with the
// launcher's own file list.
void draw_file_browser(App&) {}

}  // namespace q9launcher
