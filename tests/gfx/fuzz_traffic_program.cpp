// Walks arbitrary bytes as the game's program file for the traffic
// vehicles' name table.
#include <cstddef>
#include <cstdint>

#include "gfx/car_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto indices = q9launcher::showroom::traffic_name_indices(q9asset::Bytes(data, size));
    if (indices && size < 160) __builtin_trap();
    return 0;
}
