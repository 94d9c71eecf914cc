// The self-check's last two steps: "skip" runs the launcher's real decision
// between showing itself and starting the game directly in set situations,
// the two ways of stopping a pending direct start, and the Play page's switch
// through pc_settings.ini; "start" drops that pending start and, in a check
// run, starts the game only when Q9LAUNCHER_SHOT_START begins with "1".
#pragma once

#include "core/run_summary.h"

namespace q9launcher {

struct App;

namespace selfcheck {

struct Run;

// The name a skip check line gives a decision ("start", "setting", ...).
const char* skip_block_name(SkipBlock block);
// The decision a clean start with the setting off comes to: 4 without game
// data, 5 when it will not run, 0 with the game program beside the launcher,
// else 6.
SkipBlock expected_clean_start(App& app);

// Step "skip": nine PASS / FAIL / SKIPPED lines; one failure when any failed.
void skip_step(Run& run);
// Step "start".
void start_step(Run& run);

}  // namespace selfcheck
}  // namespace q9launcher
