#include "app/self_check.h"

#include <cstdio>

namespace q9launcher {

// Will drive every page through its scripted steps; until then a check run
// says so and fails, so that no check can pass without running.
int screenshots(App&, const std::filesystem::path&) {
    std::fputs("q9launcher: --screenshot: the self-check is not built yet\n", stderr);
    return 1;
}

}  // namespace q9launcher
