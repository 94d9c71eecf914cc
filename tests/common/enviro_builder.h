// Builds synthetic ENVIRO.DAT files for tests: the 0xB0-byte header of
// light and fog values and up to four rasters from the raster builder
// (gradient, clouds, sky envmap, sun corona), each at a 16-byte boundary
// after the header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/raster_builder.h"

namespace q9test {

struct EnviroSpec {
    float set_a[12] = {};
    float set_b[12] = {};
    float colour_a[4] = {};
    float colour_b[4] = {};
    float light_dir[3] = {};
    float value_a = 0;
    uint32_t word_a = 0, word_b = 0, word_c = 0;
    std::vector<uint8_t> rasters[4];  // raster bytes, or empty for none
};

inline std::vector<uint8_t> build_enviro(const EnviroSpec& s) {
    std::vector<uint8_t> b(0xB0, 0);
    const auto put_f = [&](size_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        set_u32(b, at, bits);
    };
    for (size_t i = 0; i < 12; ++i) put_f(0x00 + 4 * i, s.set_a[i]), put_f(0x30 + 4 * i, s.set_b[i]);
    for (size_t i = 0; i < 4; ++i) put_f(0x60 + 4 * i, s.colour_a[i]), put_f(0x70 + 4 * i, s.colour_b[i]);
    for (size_t i = 0; i < 3; ++i) put_f(0x80 + 4 * i, s.light_dir[i]);
    put_f(0x90, s.value_a);
    set_u32(b, 0x94, s.word_a);
    set_u32(b, 0xA8, s.word_b);
    set_u32(b, 0xAC, s.word_c);
    for (size_t r = 0; r < 4; ++r) {
        if (s.rasters[r].empty()) continue;
        while (b.size() % 16) b.push_back(0);
        set_u32(b, 0x98 + 4 * r, uint32_t(b.size()));
        b.insert(b.end(), s.rasters[r].begin(), s.rasters[r].end());
    }
    return b;
}

// A w x h CT32 raster of one GS colour (0xAABBGGRR, alpha 0x80 opaque).
inline std::vector<uint8_t> plain_raster(uint32_t w, uint32_t h, uint32_t colour, const std::string& name = "") {
    RasterSpec spec = texture(q9asset::kPsmCt32, w, h, std::vector<uint32_t>(size_t(w) * h, colour), true);
    spec.name = name;
    return build_raster(spec).bytes;
}

}  // namespace q9test
