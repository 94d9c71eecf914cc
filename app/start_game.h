// Starting the game program `dadezo_zovi` that lies beside the launcher: the
// one place that does it (START GAME, safe mode, the direct start, the
// code-trust dialog's "Allow and start"). Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

struct App;

// Starts the game, or says in a dialog why it does not, in this order: an
// update being installed, the data folder being moved (the mods' overlay
// still being built: the start waits for it, app/mod_set.h), enabled mods whose
// code is not allowed yet (unless safe: the consent dialog, whose "Allow and
// start" calls this again), the game program missing, the game data not
// passing its check. The command line is
//   <launcher folder>/dadezo_zovi --game <absolute game data> [--safe-mode]
//   <extra...> [--log <data folder>/logs/run-YYYYMMDD-HHMMSS[-N].log]
// with "--log" only for a plain ASCII path that no earlier run of the same
// second took. The game starts in the launcher's folder with /dev/null for
// its standard streams and no other descriptor of the launcher; on success
// the App holds the child and its start time, which watch_game takes from
// the next frame on.
void start_game(App& app, bool safe, const std::vector<std::string>& extra);

// Whether the game program is there to start: its status can be read, links
// followed, as any kind of file (a dangling link is not there). The direct
// start, the Play page and start_game all ask this one question.
bool game_program_there(const std::filesystem::path& program);

// ---- Pure parts ----

// Every byte below 0x80.
bool plain_ascii(std::string_view text);

}  // namespace q9launcher
