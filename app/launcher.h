// The launcher program from its command line to its exit status: what main
// runs. Start-up, the main loop or the check run, and shut-down.
#pragma once

#include <string>
#include <vector>

namespace q9launcher {

struct Outcome {
    int status = 0;         // the exit status
    bool detached = false;  // a job thread still runs: end with _exit
};

// The arguments after the program name.
Outcome launcher_main(const std::vector<std::string>& args);

}  // namespace q9launcher
