// The overlay build as a program of its own, for bench_overlay to time as a
// process beside find: it discovers the mods of the folder given, builds
// their overlay as the launcher does before a start (sizes, no hashing) and
// prints how many files it took. It links what the build needs and nothing
// else, as find does, so that the comparison is of the work and not of
// loading a benchmark library.
#include <cstdio>
#include <vector>

#include "mod/discover.h"
#include "mod/overlay.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <mods folder>\n", argv[0]);
        return 2;
    }
    const std::vector<q9mod::Mod> mods = q9mod::discover(argv[1]);
    std::vector<const q9mod::Mod*> order;
    for (const q9mod::Mod& m : mods) order.push_back(&m);
    // Never destroyed, as find frees nothing before it exits: the time is
    // the build's.
    const auto* overlay = new q9mod::Overlay(q9mod::Overlay::build(order, false));
    size_t files = 0;
    for (const q9mod::ActiveMod& a : overlay->active) files += a.files.size();
    std::printf("%zu\n", files);
    return 0;
}
