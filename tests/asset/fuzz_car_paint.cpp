// Reads arbitrary bytes as a vehicle file and computes its paint map: every
// palette decoded, the parts' atlas triangles, the classes, areas and shade.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/car_paint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q9asset::CarPaintMap m;
    std::string err;
    if (!q9asset::car_paint_map(q9asset::Bytes(data, size), m, &err)) {
        if (err.empty()) __builtin_trap();
        return 0;
    }
    const uint64_t texels = uint64_t(m.width) * m.height;
    if (texels == 0 || m.mask.rgba.size() != texels * 4) __builtin_trap();
    if (m.mask.width != int32_t(m.width) || m.mask.height != int32_t(m.height)) __builtin_trap();
    if (m.paints < 2 || m.paints > 8 || m.main < 0 || m.main >= m.paints) __builtin_trap();
    if (!(m.brightness > 0.0019607844f && m.brightness <= 1.0f)) __builtin_trap();
    if (m.main_texels == 0 || uint64_t(m.main_texels) + m.other_texels > texels) __builtin_trap();
    if (m.marked_texels > texels) __builtin_trap();
    for (uint64_t i = 0; i < texels; ++i) {
        const uint8_t* p = &m.mask.rgba[4 * i];
        if (p[0] != 0 && p[1] != 0) __builtin_trap();  // main and other paint exclude each other
    }
    return 0;
}
