#include "app/imports.h"

namespace q9launcher {

// Will rescan the data folder's cars/custom into the App.
void rescan_custom_cars(App&) {}

}  // namespace q9launcher
