#include "app/imports.h"

namespace q9launcher {

// Will show the Xbox import's progress and take its result; an import that
// ends (and a removal) then calls refresh_xbox_status and raises
// hd_generation, so the Showroom indexes its HD folders again.
void poll_xbox(App&) {}

}  // namespace q9launcher
