#include "asset/vu_float.h"

namespace q9asset {

namespace {

int32_t order_key(float f) {
    const int32_t b = int32_t(float_bits(f));
    return b ^ ((b >> 31) & 0x7FFFFFFF);
}

}  // namespace

float vu_cut(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    const uint32_t sign = uint32_t(b >> 32) & 0x80000000u;
    const int e = int(b >> 52 & 0x7FF);
    // Biased double exponents 897 .. 1150 are the single range 2^-126 .. 2^128.
    if (e < 897) return bits_float(sign);
    if (e > 1150) return bits_float(sign | kVuMaxBits);
    const uint32_t mantissa = uint32_t(b >> 29) & 0x7FFFFF;
    return bits_float(sign | uint32_t(e - 896) << 23 | mantissa);
}

float vu_min(float a, float b) { return order_key(b) < order_key(a) ? b : a; }
float vu_max(float a, float b) { return order_key(b) > order_key(a) ? b : a; }

float vu_div_single(float n, float d) {
    if ((float_bits(d) >> 23 & 0xFF) == 0)
        return bits_float(((float_bits(n) ^ float_bits(d)) & 0x80000000u) | kVuMaxBits);
    return vu_in(vu_in(n) / vu_in(d));
}

float vu_div_double(float n, float d) {
    if ((float_bits(d) >> 23 & 0xFF) == 0)
        return bits_float(((float_bits(n) ^ float_bits(d)) & 0x80000000u) | kVuMaxBits);
    return vu_cut(double(vu_in(n)) / double(vu_in(d)));
}

int32_t vu_ftoi(float x, bool fraction4) {
    double v = double(vu(x));
    if (fraction4) v *= 16.0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return int32_t(0x80000000u);
    return int32_t(v);
}

}  // namespace q9asset
