#include "app/showroom.h"

namespace q9launcher {

// Will empty showroom_key so that the car list is read again.
void forget_showroom_list(App&) {}

// Will destroy the showroom's picture texture and its 3D view.
void destroy_showroom_view(App&) {}

}  // namespace q9launcher
