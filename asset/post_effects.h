// Two computations of the game's post effects, in plain single precision:
//
//   bloom_gains         the bloom cut level and up to three pass gains
//                       (128 = 1.0: the PS2 blends multiply by a byte)
//   directional_motion  whether the camera's motion calls for the radial
//                       motion blur, and its centre, scale and strength
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>

namespace q9asset {

struct BloomGains {
    int32_t cut = 0;       // 0..254
    int32_t gain[3] = {};  // 0..255 each
};

struct DirectionalMotion {
    bool active = false;
    float centre_x = 0.5f, centre_y = 0.5f;  // screen fractions
    float scale = 0.9998999834060669f;
    float strength = 0.0f;
};

// threshold: a brightness 0..1.
BloomGains bloom_gains(float threshold);

// point: three floats; t0 < t1 the earlier and later times; camera: rows
// 0..2 its axes, row 3 its position.
DirectionalMotion directional_motion(const float* point, float t0, float t1, const float (*camera)[3],
                                     bool scale_strength, float factor);

}  // namespace q9asset
