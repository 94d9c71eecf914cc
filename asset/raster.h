// Game rasters: the checked 200-byte raster header, texture dictionary
// entries, and a decoded texture with its mip levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/image.h"

namespace q9asset {

// One texture of a dictionary.
struct TxdEntry {
    uint32_t key = 0;     // as stored
    uint64_t offset = 0;  // position of the raster header in the same buffer
};

// The fields read from a raster header at position `offset` of its buffer.
struct RasterHeader {
    uint64_t offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint8_t cType = 0;
    uint8_t format = 0;
    uint32_t upload_offset = 0;
    uint64_t tex0 = 0;
    uint32_t clut_base = 0;
    uint32_t mip_levels = 0;
    uint64_t miptbp1 = 0;
    uint64_t miptbp2 = 0;
    uint8_t aux = 0;
    uint8_t palette_count = 0;
    std::string name;
    uint32_t transfer_count = 0;
};

struct DecodedRaster {
    RasterHeader header;
    std::vector<Image> levels;  // level 0 first; the HD levels once replaced
    uint8_t max_alpha = 0;      // largest GS alpha of level 0 (128 is opaque)
    bool has_low_alpha = false;
    // Written only by the HD replacer; the decoder resets them.
    bool hd_applied = false;
    std::vector<Image> ps2_levels;
};

}  // namespace q9asset
