// A test-only build of the launcher with its self-check whose game-data check
// accepts the program file named by Q9TEST_GAME_PROGRAM (the synthetic disc's
// linked game program) in place of the real one. The shipped q9launcher reads
// no such override.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "selfcheck/self_check.h"
#include "tests/common/game_art_fixture.h"

int main(int argc, char** argv) {
    const char* program = std::getenv("Q9TEST_GAME_PROGRAM");
    const q9launcher::ProgramTest test =
        program && *program ? q9test::program_test_of(program) : q9launcher::default_program_test();
    const q9launcher::Outcome outcome = q9launcher::launcher_main(std::vector<std::string>(argv + 1, argv + argc), test,
                                                                  q9launcher::selfcheck::screenshots);
    if (outcome.detached) {
        std::fflush(nullptr);
        _exit(outcome.status);
    }
    return outcome.status;
}
