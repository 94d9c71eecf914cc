// Looks the shared car textures up in arbitrary bytes taken as GLOBAL.TXD.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/car_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q9asset::DecodedRaster rasters[5];
    std::string err;
    const int found = q9view::decode_car_globals(q9asset::Bytes(data, size), rasters, &err);
    if (found < 0 || found > 4) __builtin_trap();
    if (found < 4 && err.rfind("GLOBAL.TXD has no ", 0) != 0) __builtin_trap();
    if (!rasters[0].levels.empty()) __builtin_trap();
    return 0;
}
