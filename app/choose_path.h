// Asking the player for a file or folder: the system's file dialog or the
// launcher's own list, and the answers of system dialogs, which may come on
// another thread and are taken once a frame.
//
//   choose_path         asks for a path of a kind; the answer reaches apply_chosen_path
//   dialog_callback     SDL's dialog callback: queues the answer, touches nothing else
//   take_dialog_result  once a frame: acts on the queued answers in order
#pragma once

#include <string>

#include "ui/path_choice.h"

namespace q9launcher {

struct App;

// Shows the system dialog for the kind (starting at `current`, the value the
// setting or page holds now; for ExportSave the proposed file name), or the
// own file list when Q9LAUNCHER_FILE_DIALOG, a controller, a touch screen,
// Steam's gamepad UI or gamescope ask for it. Returns at once. Never holds
// the dialog lock while calling SDL, which may answer from inside the call.
void choose_path(App& app, DialogKind kind, const std::string& current);

// SDL's file dialog callback; the user data carries the kind. Queues one
// DialogResult under the App's dialog lock through the process-wide App
// pointer; an answer that comes after the App is gone is dropped.
void SDLCALL dialog_callback(void* userdata, const char* const* files, int filter);

// Takes every queued answer and acts on each in the order they came: a
// chosen path goes to apply_chosen_path (several prototype car files to one
// import), a failed dialog opens the own list with the reason, a cancel does
// nothing. pending_dialogs falls by the number taken, never below 0.
void take_dialog_result(App& app);

}  // namespace q9launcher
