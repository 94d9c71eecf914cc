// The launcher program from its command line to its exit status: what main
// runs. Start-up, the main loop or the check run, and shut-down.
#pragma once

#include <string>
#include <vector>

#include "core/game_check.h"

namespace q9launcher {

struct Outcome {
    int status = 0;         // the exit status
    bool detached = false;  // a job thread still runs: end with _exit
};

// The arguments after the program name. `program_test` is what the game-data
// check accepts as the disc's program file: the build's own settings, except
// in a test build of the launcher made to accept a synthetic disc.
Outcome launcher_main(const std::vector<std::string>& args, const ProgramTest& program_test = default_program_test());

}  // namespace q9launcher
