#include "app/portable.h"

#include "app/app.h"

namespace q9launcher {

// Portable mode is offered once the data move is built (unless APPIMAGE or
// FLATPAK_ID is set); until then it is offered nowhere.
bool portable_offered() { return false; }

// Will take portable-request.txt and ask the removal question.
void take_portable_request(App&) {}

// Will show the move's progress dialog and its result.
void poll_portable(App&) {}

// Will add the game to Steam's library with its artwork.
void add_to_steam(App& app) { app.steam_requested = false; }

// Will ask and start the move of the data folder, with portable mode. The
// page never offers the row before then.
void portable_toggle(App&, bool) {}

// Will ask whether to remove the old copy of a move, with portable mode.
void confirm_portable_remove(App&) {}

// Will take the chosen picture into launcher.ini, with Add to Steam.
void choose_steam_picture(App&, DialogKind, const std::filesystem::path&) {}

}  // namespace q9launcher
