// The launcher program from its command line to its exit status: what main
// runs. Start-up, the main loop or the check run, and shut-down.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/game_check.h"

namespace q9launcher {

struct App;

struct Outcome {
    int status = 0;         // the exit status
    bool detached = false;  // a job thread still runs: end with _exit
};

// The self-check run (--screenshot DIR) on the built App, in place of the
// main loop: its exit status. It lives above the App (selfcheck/), so the
// program hands it in.
using CheckRun = int (*)(App& app, const std::filesystem::path& folder);

// The arguments after the program name. `program_test` is what the game-data
// check accepts as the disc's program file: the build's own settings, except
// in a test build of the launcher made to accept a synthetic disc. Without a
// `check_run` a check run says the self-check is not in this program and
// fails.
Outcome launcher_main(const std::vector<std::string>& args, const ProgramTest& program_test = default_program_test(),
                      CheckRun check_run = nullptr);

}  // namespace q9launcher
