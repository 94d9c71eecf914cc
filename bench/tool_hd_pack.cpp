// The HD pack index as a program of its own, for bench_hd to time as a
// process beside `find | sort`: it opens the pack folder given as the
// launcher does and prints how many files it indexed. It links the HD
// library alone, so that the comparison is of the work and not of loading a
// benchmark library.
#include <cstdio>

#include "hd/hd_pack.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <pack folder>\n", argv[0]);
        return 2;
    }
    // Never destroyed, as find and sort free nothing before they exit: the
    // time is the open's.
    auto* pack = new q9asset::HdPack;
    if (!pack->open(argv[1])) return 1;
    std::printf("%zu\n", pack->index.size());
    return 0;
}
