// What the last run of the game did, and the first reason, if any, that keeps
// the launcher open instead of starting the game directly.
#pragma once

#include <cstdint>
#include <string>

#include "settings/run_state.h"

namespace q9launcher {

struct RunSummary {
    int32_t kind = 0;  // 0 no run yet, 1 clean, 2 unclean once, 3 safe mode next
    std::string text;
};

// The facts gathered at start. The game-data fields are plain values taken
// from the game-data check so that this decision needs nothing else of it.
struct SkipInput {
    bool launcher_at_start = false;   // the launcher_at_start setting is on
    bool launcher_option = false;     // started with --launcher
    bool key_held = false;            // Shift or a controller's Back / Select held
    bool game_data_ok = false;        // every required item of the game data found
    bool game_data_wont_run = false;  // the check names a problem with the program
    bool program_present = false;     // the game program lies beside the launcher
    int32_t last_run = 0;             // RunSummary::kind of the last run
};

// Integer values are shared with the application.
enum class SkipBlock : int32_t {
    None = 0,
    LauncherAtStart = 1,
    LauncherOption = 2,
    KeyHeld = 3,
    GameDataMissing = 4,
    GameDataWontRun = 5,
    ProgramMissing = 6,
    UncleanRun = 7,
    PortableAnswer = 8,  // set by the application, never by skip_launcher
    UnreadFile = 9,      // likewise: a file of the data folder is there but cannot be read
};

// Describes the stored run state; `stored` false means no run_state.ini.
RunSummary summarize_run(const q9settings::RunState& state, bool stored);
// The first reason that keeps the launcher open, else None.
SkipBlock skip_launcher(const SkipInput& input);
// The sentence the Play page shows for a reason; empty for None and
// LauncherAtStart (the player chose it) and for unknown values.
std::string skip_block_text(SkipBlock reason);

}  // namespace q9launcher
