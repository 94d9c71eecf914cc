/*
 * Splits a bloom gain into up to three byte-sized multipliers, and turns a point's displacement
 * from the camera over a time step into a blur centre, scale and strength. Neither function keeps
 * state, so calls are independent.
 */
#include "asset/post_effects.h"

#include <cmath>

#include "asset/effects_fixed.h"

namespace q9asset {

namespace {

// A gain cut at 255, reading the integer as unsigned (a negative one too).
int32_t cap255(int32_t v) { return uint32_t(v) >= 255 ? 255 : v; }

}  // namespace

BloomGains bloom_gains(float threshold) {
    BloomGains g;
    int32_t cut = trunc_i32(threshold * 255.0f + 0.5f);
    // Read as unsigned, a negative cut becomes 254 too, so 255 - cut below is at least 1.
    if (uint32_t(cut) >= 254) cut = 254;
    g.cut = cut;
    const float total = 32768.0f / float(255 - cut) * 1.05f;
    // Threshold 0.5 gives cut 128 and total about 270.9: the first gain caps at 255, the remaining
    // 136.0 gives 136, and the last comes to 128, a neutral 1.0.
    g.gain[0] = cap255(trunc_i32(total + 0.9999f));
    const float rest = total * (128.0f / float(g.gain[0]));
    g.gain[1] = cap255(trunc_i32(rest + 0.9999f));
    g.gain[2] = cap255(trunc_i32(rest * (128.0f / float(g.gain[1])) + 0.9999f));
    return g;
}

DirectionalMotion directional_motion(const float* point, float t0, float t1, const float (*camera)[3],
                                     bool scale_strength, float factor) {
    const DirectionalMotion inactive;
    const float dt = t1 - t0;
    if (!(dt > 0)) return inactive;
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = point[k] - camera[3][k];
    auto along = [&](int r) { return (camera[r][0] * d[0] + camera[r][1] * d[1]) + camera[r][2] * d[2]; };
    const float inv = 1.0f / dt;
    float vx = along(0) * inv, vy = along(1) * inv, vz = (along(2) - 10.0f) * inv;
    float s = (std::sqrt(vx * vx + vy * vy + vz * vz) - 1.0f) * 0.020408163f;
    if (!(s >= 0.007843138f)) return inactive;
    s = std::fmin(s, 1.0f);
    // Flipping all three signs leaves vx / vz as it was, and lets the 0.01 floor below work on a
    // positive vz.
    if (vz < 0) {
        vx = -vx;
        vy = -vy;
        vz = -vz;
    }
    const float k = 0.998f / std::fmax(vz, 0.01f);
    const float ux = vx * k, uy = vy * k;
    DirectionalMotion m;
    m.active = true;
    m.centre_x = ux + 0.5f;
    m.centre_y = uy + 0.5f;
    // Offset from the centre to the farthest screen corner; each part is at least 0.5 in size, so
    // the division below cannot be by zero.
    const float ex = ux + 0.5f - (ux > 0 ? 0.0f : 1.0f), ey = uy + 0.5f - (uy > 0 ? 0.0f : 1.0f);
    m.scale = ((s * 0.5f + 0.5f) * -0.012f) / std::sqrt(ex * ex + ey * ey) + 1.0f;
    m.strength = scale_strength ? factor * s : s;
    return m;
}

}  // namespace q9asset
