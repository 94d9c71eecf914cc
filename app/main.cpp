// The launcher's entry point.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "selfcheck/self_check.h"

int main(int argc, char** argv) {
    const q9launcher::Outcome outcome =
        q9launcher::launcher_main(std::vector<std::string>(argv + 1, argv + argc), q9launcher::default_program_test(),
                                  q9launcher::selfcheck::screenshots);
    if (outcome.detached) {
        // A job thread was let go and may still run: no static destructor may
        // run beside it, so the process ends here once its output is out.
        std::fflush(nullptr);
        _exit(outcome.status);
    }
    return outcome.status;
}
