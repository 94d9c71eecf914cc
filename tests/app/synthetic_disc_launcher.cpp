// A test-only build of the launcher whose game-data check accepts the tests'
// synthetic disc (tests/common/game_disc.h) in place of the real program
// file, so that end-to-end tests can reach the direct start. The shipped
// q9launcher reads no such override.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "tests/common/game_disc.h"

int main(int argc, char** argv) {
    const q9launcher::Outcome outcome =
        q9launcher::launcher_main(std::vector<std::string>(argv + 1, argv + argc), q9test::accepting_program());
    if (outcome.detached) {
        std::fflush(nullptr);
        _exit(outcome.status);
    }
    return outcome.status;
}
