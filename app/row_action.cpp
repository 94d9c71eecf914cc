#include "app/row_action.h"

namespace q9launcher {

// Will start the language and DJ voice imports and the other row actions,
// with the language import.
void settings_row_action(App&, int32_t) {}

}  // namespace q9launcher
