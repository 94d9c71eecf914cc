// Reads arbitrary bytes as a texture dictionary and decodes its first
// rasters, as the launcher does when it looks a texture up by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static q9asset::GsMemory gs;
    const q9asset::Bytes b(data, size);
    std::vector<q9asset::TxdEntry> entries;
    std::string err;
    if (!q9asset::read_txd(b, entries, &err)) {
        if (!entries.empty() || err.empty()) __builtin_trap();
        return 0;
    }
    if (entries.size() * 16 > size) __builtin_trap();
    for (size_t i = 0; i < entries.size() && i < 8; ++i) {
        q9asset::RasterHeader h;
        if (!q9asset::read_raster_header(b, size_t(entries[i].offset), h, &err)) continue;
        q9asset::DecodedRaster out;
        q9asset::decode_raster(b, size_t(entries[i].offset), gs, out, int(i % 3), &err);
    }
    return 0;
}
