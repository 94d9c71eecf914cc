// Float-to-integer conversions shared by the effect emulations: a float cut
// to a 32-bit integer, a coordinate to the GS's 12.4 fixed point (16 bits
// used) and a depth to 24 bits, with the VU's saturation at the 32-bit
// integer limits.
#pragma once

#include <cstdint>

namespace q9asset {

// f cut toward zero, saturating at the 32-bit limits; NaN gives 0.
inline int32_t trunc_i32(float f) {
    const double d = double(f);
    if (d >= 2147483647.0) return 0x7FFFFFFF;
    if (d <= -2147483648.0) return int32_t(0x80000000u);
    if (d != d) return 0;
    return int32_t(d);
}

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
