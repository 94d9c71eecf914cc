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
//   vu_sub/mul_n   the same on operands already normalised
//   vu_*_d         the same on normalised values held in doubles
//   vu_min/max     compare the raw patterns (not the normalised values)
//   vu_div_single  IEEE single division on the normalised operands
//   vu_div_double  division in double, then vu_cut
//   vu_ftoi        float to integer by truncation, saturating
//
// A sum of several terms is written as nested calls in its stated order, each
// step passing through vu_cut. Every function is pure and safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The operand as the VU reads it. Written with float compares, not bit
// tests, so that values stay in the vector registers (every emulated
// operation reads two operands through it).
inline float vu_in(float x) {
    const float a = std::fabs(x);
    if (a < 0x1p-126f) return std::copysign(0.0f, x);                       // exponent 0
    if (!(a <= 0x1.fffffep127f)) return std::copysign(0x1.fffffep127f, x);  // exponent 255
    return x;
}

// A double taken back to a VU single by truncation (a NaN counts as too
// large and keeps its sign bit). Inline: every emulated operation ends here.
// In the single range the double's low 29 mantissa bits are cleared, which
// cuts it toward zero to 24 significant bits; the conversion is then exact.
inline float vu_cut(double d) {
    const double a = std::fabs(d);
    if (__builtin_expect((a >= 0x1p-126) & (a < 0x1p128), 1)) {
#if defined(__SSE2__)
        const __m128d cut =
            _mm_and_pd(_mm_set_sd(d), _mm_castsi128_pd(_mm_set1_epi64x(int64_t(0xFFFFFFFFE0000000ull))));
        return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), cut));
#else
        uint64_t b;
        std::memcpy(&b, &d, 8);
        b &= 0xFFFFFFFFE0000000ull;
        double t;
        std::memcpy(&t, &b, 8);
        return float(t);
#endif
    }
    if (a < 0x1p-126) return std::signbit(d) ? -0.0f : 0.0f;
    return std::signbit(d) ? -0x1.fffffep127f : 0x1.fffffep127f;
}

inline float vu(float x) { return vu_cut(vu_in(x)); }
inline float vu_add(float a, float b) { return vu_cut(double(vu_in(a)) + double(vu_in(b))); }
inline float vu_sub(float a, float b) { return vu_cut(double(vu_in(a)) - double(vu_in(b))); }
inline float vu_mul(float a, float b) { return vu_cut(double(vu_in(a)) * double(vu_in(b))); }

// Subtraction and product on operands known to be normalised already
// (results of the operations above, or values passed through vu_in): the
// operand check is an identity there, so the hot loops skip it.
inline float vu_sub_n(float a, float b) { return vu_cut(double(a) - double(b)); }
inline float vu_mul_n(float a, float b) { return vu_cut(double(a) * double(b)); }

// The same cut kept in double precision, for chains of operations held in
// doubles (every VU single is exactly a double): the result is the double
// of vu_cut(d). Saves the conversions on the way through a long chain.
inline double vu_cut_d(double d) {
    const double a = std::fabs(d);
    if (__builtin_expect((a >= 0x1p-126) & (a < 0x1p128), 1)) {
#if defined(__SSE2__)
        return _mm_cvtsd_f64(
            _mm_and_pd(_mm_set_sd(d), _mm_castsi128_pd(_mm_set1_epi64x(int64_t(0xFFFFFFFFE0000000ull)))));
#else
        return double(vu_cut(d));
#endif
    }
    return double(vu_cut(d));
}
inline double vu_add_d(double a, double b) { return vu_cut_d(a + b); }
inline double vu_sub_d(double a, double b) { return vu_cut_d(a - b); }
inline double vu_mul_d(double a, double b) { return vu_cut_d(a * b); }

// The winning raw pattern of the two, comparing each pattern as a signed
// integer with its magnitude bits flipped when negative.
inline int32_t vu_order_key(float f) {
    const int32_t b = int32_t(float_bits(f));
    return b ^ ((b >> 31) & 0x7FFFFFFF);
}
inline float vu_min(float a, float b) { return vu_order_key(b) < vu_order_key(a) ? b : a; }
inline float vu_max(float a, float b) { return vu_order_key(b) > vu_order_key(a) ? b : a; }

// n / d. A divisor whose exponent field is 0 gives the largest finite float
// with the sign of n XOR d.
float vu_div_single(float n, float d);
float vu_div_double(float n, float d);

// vu(x), times 16 when `fraction4` (four fraction bits), cut toward zero:
// 2147483647 or more gives 0x7FFFFFFF, -2147483648 or less 0x80000000.
inline int32_t vu_ftoi(float x, bool fraction4 = false) {
    double v = double(vu(x));
    if (fraction4) v *= 16.0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return int32_t(0x80000000u);
    return int32_t(v);
}

}  // namespace q9asset
