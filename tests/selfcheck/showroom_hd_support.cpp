// The showroom HD check's test car, shared by its tests and the self-check
// run's game fixture.
#include "tests/selfcheck/showroom_hd_support.h"

#include "asset/gs_memory.h"
#include "tests/common/car_builder.h"
#include "tests/common/raster_builder.h"

namespace q9test {

namespace {

// One side of the box: a strip of four from `corner` along `a`, then `b`,
// with the normal given as bytes (128 is 0).
std::vector<CarVertex> side(const float (&corner)[3], const float (&a)[3], const float (&b)[3],
                            const uint8_t (&normal)[3]) {
    std::vector<CarVertex> v(4);
    for (int i = 0; i < 4; ++i) {
        const float s = (i & 1) ? 1.0f : 0.0f, t = (i & 2) ? 1.0f : 0.0f;
        v[size_t(i)].x = corner[0] + s * a[0] + t * b[0];
        v[size_t(i)].y = corner[1] + s * a[1] + t * b[1];
        v[size_t(i)].z = corner[2] + s * a[2] + t * b[2];
        v[size_t(i)].nx = normal[0], v[size_t(i)].ny = normal[1], v[size_t(i)].nz = normal[2];
        v[size_t(i)].u = uint16_t(s * 4095), v[size_t(i)].v = uint16_t(t * 4095);
    }
    return v;
}

}  // namespace

// A car that passes the car checks: the front, the back, the top and both sides of a
// box 2 wide, 1 high and 4 long, with a 16 x 16 8-bit texture of one index
// whose two palettes give it a light blue-grey and a dark red paint.
std::vector<uint8_t> two_paint_car(int palettes) {
    CarList list;
    list.index = 0;
    const std::vector<std::vector<CarVertex>> sides = {
        side({-1, 0, 2}, {2, 0, 0}, {0, 1, 0}, {128, 128, 255}),   // front (+z)
        side({-1, 1, 2}, {2, 0, 0}, {0, 0, -4}, {128, 255, 128}),  // top
        side({1, 0, 2}, {0, 0, -4}, {0, 1, 0}, {255, 128, 128}),   // right (+x)
        side({-1, 0, -2}, {0, 0, 4}, {0, 1, 0}, {0, 128, 128}),    // left (-x)
        side({1, 0, -2}, {-2, 0, 0}, {0, 1, 0}, {128, 128, 0}),    // back (-z)
    };
    for (const std::vector<CarVertex>& s : sides) {
        CarMeshEntry e;
        e.packet = dma_ret_packet(car_vif({s}));
        e.flags = 1;  // drawn with the car's texture
        list.entries.push_back(e);
    }
    CarSpec spec;
    spec.lods.push_back({0, {list}});
    spec.lods.push_back({3, {list}});
    std::vector<uint32_t> palette(256, 0x80000000), second(256, 0x80000000);
    palette[1] = 0x80C0B0A0;  // GS CT32 is 0xAABBGGRR
    second[1] = 0x80202090;
    RasterSpec r = texture(q9asset::kPsmT8, 16, 16, std::vector<uint32_t>(256, 1), true, q9asset::kPsmCt32, palette);
    r.name = "car";
    if (palettes == 2) {
        r.uploads.push_back(palette_upload(q9asset::kPsmT8, q9asset::kPsmCt32, kTestClutBase + 0x10, second, false));
        r.palette_count = 2;
        r.palette_offsets[1] = 0x10;
    }
    spec.raster = build_raster(r).bytes;
    spec.pad_to = 16384;
    return build_car(spec).bytes;
}

}  // namespace q9test
