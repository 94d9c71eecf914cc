#include "asset/car.h"

#include <cstdio>

namespace q9asset {

namespace {

constexpr size_t kVersion = 0x00;
constexpr size_t kLodOffsets = 0x4C;
constexpr int kLodBlocks = 5;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

// The smallest non-zero LOD block offset; 0 when all are 0.
uint32_t first_lod(Bytes file) {
    uint32_t first = 0;
    for (int k = 0; k < kLodBlocks; ++k) {
        uint32_t at = file.u32(kLodOffsets + 4 * size_t(k));
        if (at != 0 && (first == 0 || at < first)) first = at;
    }
    return first;
}

}  // namespace

std::string car_file_error(Bytes file) {
    if (file.size < kCarHeaderBytes) return "too short for a vehicle file header";
    const uint32_t version = file.u32(kVersion);
    if (version < 0x15 || version > 0x17)
        return "not a vehicle file (version " + hex(version) + "; 0x15 .. 0x17 are read)";
    const uint32_t lod = first_lod(file);
    if (lod != 0 && lod < kCarFirstLod)
        return "a prototype-disc car file (old layout: its first LOD block at " + hex(lod) + ", the game's at " +
               hex(kCarFirstLod) + "): not supported";
    return {};
}

}  // namespace q9asset
