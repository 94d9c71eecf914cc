// GS fixed-point conversions shared by the effect emulations: a float
// coordinate to 12.4 fixed point (16 bits used) and a depth to 24 bits, with
// the VU's saturation at the 32-bit integer limits.
#pragma once

#include <cstdint>

namespace q9asset {

// t = c x 16 (exact); t >= 2147483647 gives 0xFFFF, t <= -2147483648 gives 0,
// otherwise the low 16 bits of t cut toward zero.
inline uint32_t gs_xy_fixed(float c) {
    const double t = double(c) * 16.0;
    if (t >= 2147483647.0) return 0xFFFF;
    if (t <= -2147483648.0) return 0;
    return uint32_t(int32_t(t)) & 0xFFFF;
}

// The same thresholds giving 0xFFFFFF and 0; otherwise t cut toward zero,
// shifted right arithmetically by 4, 24 bits kept.
inline uint32_t gs_z_fixed(float c) {
    const double t = double(c) * 16.0;
    if (t >= 2147483647.0) return 0xFFFFFF;
    if (t <= -2147483648.0) return 0;
    return uint32_t(int32_t(t) >> 4) & 0xFFFFFF;
}

}  // namespace q9asset
