#include <cstddef>
#include <cstdint>

#include "save/sav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string err;
    auto dirs = q9native::save::read_sav(data, size, &err);
    if (dirs) {
        // What reads must write back to bytes that read the same.
        const std::vector<uint8_t> again = q9native::save::write_sav(*dirs);
        auto back = q9native::save::read_sav(again);
        if (!back || *back != *dirs) __builtin_trap();
    }
    return 0;
}
