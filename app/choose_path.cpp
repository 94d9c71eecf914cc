#include "app/choose_path.h"

namespace q9launcher {

// Will empty the dialog-result queue and act on each chosen path, once
// choosing a path is built; until then no system dialog is ever opened.
void take_dialog_result(App&) {}

}  // namespace q9launcher
