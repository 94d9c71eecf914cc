// Answers of the system file dialogs, taken once a frame.
#pragma once

namespace q9launcher {

struct App;

// Takes the queued dialog answers and acts on each.
void take_dialog_result(App& app);

}  // namespace q9launcher
