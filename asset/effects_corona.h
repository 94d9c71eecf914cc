// Coronas: the glow sprites around lamps that the game's VU1 program projects
// and fades, computed on the host with the VU's float rules (asset/vu_float.h)
// so that a native renderer draws exactly the console's sprites.
//
//   corona_camera   the program's constants out of a VU1 data memory image
//   corona_sprites  one GS-ready sprite per visible corona slot
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace q9asset {

// 36 words: four camera rows (x, y, z, normalised z), the spans, depth and
// screen values of the program, the colour floor 8.0 and a GIF tag template.
struct CoronaCamera {
    uint32_t w[36] = {};
    float f(int i) const;
};

// One corona as the game keeps it: position x, y, z, range, colour R, G, B
// at distance 0 (0..255 scale), size.
struct CoronaSlotWords {
    float w[8] = {};
};

struct CoronaSprite {
    int32_t slot = 0;              // index in the input list
    uint32_t x0 = 0, x1 = 0;       // left and right x, GS 12.4 fixed point
    uint32_t y0 = 0, y1 = 0;       // top and bottom y
    uint32_t z0 = 0, z1 = 0;       // depths of the two corners (24 bits)
    float s0 = 0, t0 = 0, q0 = 0;  // corner 0: 0, 0, q
    float s1 = 0, t1 = 0, q1 = 0;  // corner 1: q, q, q
    int32_t r = 0, g = 0, b = 0;   // faded colour
    uint8_t rgba[4] = {};          // its low bytes, alpha 128
    float w = 0;                   // the point's homogeneous w
    float near = 0;                // w minus half the size
};

// The constants from a VU1 data memory image (at least 0x220 bytes).
CoronaCamera corona_camera(const uint8_t* vu);

// The visible slots' sprites, in slot order.
std::vector<CoronaSprite> corona_sprites(const CoronaCamera& camera, const std::vector<CoronaSlotWords>& slots);

}  // namespace q9asset
