/*
 * Divides by the VU's rules, with the quotient formed in single or in double precision.
 */
#include "asset/vu_float.h"

namespace q9asset {

float vu_div_single(float n, float d) {
    // Tested before dividing, so 0 / 0 never yields a NaN.
    if ((float_bits(d) >> 23 & 0xFF) == 0)
        return bits_float(((float_bits(n) ^ float_bits(d)) & 0x80000000u) | kVuMaxBits);
    return vu_in(vu_in(n) / vu_in(d));
}

float vu_div_double(float n, float d) {
    if ((float_bits(d) >> 23 & 0xFF) == 0)
        return bits_float(((float_bits(n) ^ float_bits(d)) & 0x80000000u) | kVuMaxBits);
    return vu_cut(double(vu_in(n)) / double(vu_in(d)));
}

}  // namespace q9asset
