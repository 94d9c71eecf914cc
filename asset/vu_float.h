// The PS2 VU's single-precision float rules, for the CPU emulations of the
// game's VU programs (track animation, particles, flares, trails). They are
// not IEEE rules:
//
//   vu_in          an operand as the VU reads it: exponent 0 is a zero of its
//                  sign, exponent 255 the largest finite float of its sign
//   vu_cut         a double result taken back to 32 bits by truncation: below
//                  2^-126 a zero, from 2^128 on the largest finite float, else
//                  the top 23 mantissa bits (rounding toward zero)
//   vu             a stored value alone: vu_cut(vu_in(x))
//   vu_add/sub/mul one operation, done in double on the normalised operands
//   vu_min/max     compare the raw patterns (not the normalised values)
//   vu_div_single  IEEE single division on the normalised operands
//   vu_div_double  division in double, then vu_cut
//   vu_ftoi        float to integer by truncation, saturating
//
// A sum of several terms is written as nested calls in its stated order, each
// step passing through vu_cut. Every function is pure and safe on any thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace q9asset {

inline uint32_t float_bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
inline float bits_float(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The largest finite float's pattern (3.4028235e38), without its sign.
inline constexpr uint32_t kVuMaxBits = 0x7F7FFFFF;

// The operand as the VU reads it.
inline float vu_in(float x) {
    const uint32_t b = float_bits(x);
    const uint32_t e = b >> 23 & 0xFF;
    if (e == 0) return bits_float(b & 0x80000000u);
    if (e == 255) return bits_float((b & 0x80000000u) | kVuMaxBits);
    return x;
}

// A double taken back to a VU single by truncation (a NaN counts as too
// large and keeps its sign bit).
float vu_cut(double d);

inline float vu(float x) { return vu_cut(vu_in(x)); }
inline float vu_add(float a, float b) { return vu_cut(double(vu_in(a)) + double(vu_in(b))); }
inline float vu_sub(float a, float b) { return vu_cut(double(vu_in(a)) - double(vu_in(b))); }
inline float vu_mul(float a, float b) { return vu_cut(double(vu_in(a)) * double(vu_in(b))); }

// The winning raw pattern of the two, comparing each pattern as a signed
// integer with its magnitude bits flipped when negative.
float vu_min(float a, float b);
float vu_max(float a, float b);

// n / d. A divisor whose exponent field is 0 gives the largest finite float
// with the sign of n XOR d.
float vu_div_single(float n, float d);
float vu_div_double(float n, float d);

// vu(x), times 16 when `fraction4` (four fraction bits), cut toward zero:
// 2147483647 or more gives 0x7FFFFFFF, -2147483648 or less 0x80000000.
int32_t vu_ftoi(float x, bool fraction4 = false);

}  // namespace q9asset
