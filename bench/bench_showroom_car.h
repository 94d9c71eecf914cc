// The showroom benchmarks' car: a synthetic game folder (DATA/GLOBAL.TXD,
// TRACKS/US/C3_V1/ENVIRO.DAT) and one car of about 6000 triangles with a
// 256 x 256 8-bit texture of four palettes (shaded paint around an
// unchanging livery). Included by one source of a program: it brings the
// test builders' sources along.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "gfx/car_list.h"
#include "tests/common/car_builder.cpp"
#include "tests/common/files.h"
#include "tests/common/raster_builder.cpp"
#include "tests/gfx/scene_support.cpp"

namespace q9bench {

// A 256 x 256 texture of 8-bit indices: paint shades 1..16 in a gradient,
// livery stripes (indices 32..35) that keep their colour in every palette.
inline std::vector<uint8_t> car_texture() {
    std::vector<uint32_t> texels(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            const bool stripe = (x / 16) % 5 == 2 || (y > 100 && y < 120);
            texels[y * 256 + x] = stripe ? 32 + (x / 4) % 4 : 1 + (x + y) / 32;
        }
    const uint32_t hues[4][3] = {{40, 60, 220}, {220, 40, 30}, {40, 200, 60}, {230, 200, 40}};
    std::vector<std::vector<uint32_t>> palettes(4, std::vector<uint32_t>(256, 0x80000000));
    for (size_t k = 0; k < 4; ++k) {
        for (uint32_t s = 1; s <= 16; ++s) {
            uint32_t c = 0x80000000;
            for (int i = 0; i < 3; ++i) c |= (hues[k][i] * (8 + s) / 24) << (8 * i);
            palettes[k][s] = c;
        }
        for (uint32_t i = 32; i < 36; ++i) palettes[k][i] = 0x80101010u * (i - 30) | 0x80000000;
    }
    q9test::RasterSpec s = q9test::texture(q9asset::kPsmT8, 256, 256, texels, true, q9asset::kPsmCt32, palettes[0]);
    s.name = "car";
    for (uint32_t k = 1; k < 4; ++k) {
        s.uploads.push_back(q9test::palette_upload(q9asset::kPsmT8, q9asset::kPsmCt32, q9test::kTestClutBase + 0x10 * k,
                                                   palettes[k], false));
        s.palette_offsets[k] = uint16_t(0x10 * k);
    }
    s.palette_count = 4;
    return q9test::build_raster(s).bytes;
}

// A rounded body: 60 bands of strips around a squashed ellipsoid 4.4 long,
// 1.8 wide and 1.3 high, each band one list entry of two batches.
inline std::vector<uint8_t> bench_car() {
    q9test::CarList list;
    constexpr int kBands = 60, kSteps = 48;
    for (int b = 0; b < kBands; ++b) {
        std::vector<std::vector<q9test::CarVertex>> batches(2);
        for (int half = 0; half < 2; ++half)
            for (int i = 0; i <= kSteps / 2; ++i) {
                const int step = half * kSteps / 2 + i;
                for (int edge = 0; edge < 2; ++edge) {
                    const float phi = 3.1415927f * float(b + edge) / kBands - 1.5707964f;
                    const float theta = 6.2831855f * float(step) / kSteps;
                    const float nx = std::cos(phi) * std::cos(theta), ny = std::sin(phi),
                                nz = std::cos(phi) * std::sin(theta);
                    q9test::CarVertex v;
                    v.x = 2.2f * nx;
                    v.y = 0.65f + 0.65f * ny;
                    v.z = 0.9f * nz;
                    v.nx = uint8_t(128 + 127 * nx), v.ny = uint8_t(128 + 127 * ny), v.nz = uint8_t(128 + 127 * nz);
                    v.u = uint16_t(4095 * step / kSteps);
                    v.v = uint16_t(4095 * (b + edge) / kBands);
                    batches[size_t(half)].push_back(v);
                }
            }
        q9test::CarMeshEntry e;
        e.packet = q9test::dma_ret_packet(q9test::car_vif(batches));
        e.flags = 1;
        list.entries.push_back(e);
    }
    q9test::CarSpec spec;
    spec.lods.push_back({3, {list}});
    spec.raster = car_texture();
    return q9test::build_car(spec).bytes;
}

// The synthetic game of the fixtures in `root` (the global textures, a route
// and the one car), and the car's entry.
inline q9launcher::showroom::CarEntry write_showroom_game(const std::filesystem::path& root) {
    q9test::write_scene_game(root);
    q9test::write_bytes(root / "PVEH" / "COMP" / "CAR1.VGV", bench_car());
    q9launcher::showroom::CarEntry car;
    car.class_code = "COMP";
    car.number = 1;
    car.path = (root / "PVEH" / "COMP" / "CAR1.VGV").string();
    car.display_name = "Bench car";
    return car;
}

}  // namespace q9bench
