// SHA-512, Ed25519 verification and SSHSIG signatures.
//
// [SECTION] SHA-512
// [SECTION] The field GF(2^255 - 19)
// [SECTION] Points and the curve constants
// [SECTION] Ed25519 verification
// [SECTION] Base64, SSH strings and key lines
// [SECTION] SSHSIG
#include "update/sign.h"

#include <cstring>
#include <mutex>

namespace q9launcher::sign {

namespace {

// ---------------------------------------------------------------- [SECTION] SHA-512

// FIPS 180-4, section 4.2.3: the first 64 bits of the fractional parts of
// the cube roots of the first 80 primes.
constexpr uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Section 5.3.5: the initial hash value.
constexpr uint64_t kInitial[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                  0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// n must lie between 1 and 63: a shift by 64 bits is undefined in C++. The rotations below pass
// constants from 1 to 61.
inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Mixes exactly 128 bytes into state. Padding is the caller's task, and blocks must arrive in
// message order because each result feeds the next call.
void sha512_block(uint64_t state[8], const uint8_t* block) {
    uint64_t w[80];
    for (int t = 0; t < 16; ++t) {
        uint64_t v = 0;
        // Builds the word from its most significant byte down, so the result does not depend on
        // the byte order of the machine.
        for (int i = 0; i < 8; ++i) v = (v << 8) | block[8 * t + i];
        w[t] = v;
    }
    for (int t = 16; t < 80; ++t) {
        const uint64_t s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
        const uint64_t s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
        // Each new word needs words up to 16 places back, so the schedule has to be filled in
        // ascending order. The sums wrap modulo 2^64, as SHA-512 requires and unsigned arithmetic
        // guarantees.
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 80; ++t) {
        const uint64_t t1 = h + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
        const uint64_t t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        // The registers move down from the last to the first, so each is read before it is
        // overwritten. t1 and t2 are taken beforehand because they need the old values.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The block's result is added to the previous state rather than replacing it. This
    // feed-forward keeps the compression from being simply run backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// ---------------------------------------------------------------- [SECTION] The field GF(2^255 - 19)

// Five limbs of 51 bits (radix 2^51). Limbs may exceed 51 bits by a little
// between operations; every product and sum below is carried back.
struct Fe {
    // The value is v[0] + 2^51 v[1] + 2^102 v[2] + 2^153 v[3] + 2^204 v[4], modulo p. One value
    // can have several limb patterns, so compare through fe_equal and not limb by limb.
    // fe_from_bytes relies on the zero start.
    uint64_t v[5] = {0, 0, 0, 0, 0};
};

constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

// n goes into limb 0 without a carry, so it should stay below 2^51; the largest constant passed
// here is 121666.
Fe fe_small(uint64_t n) {
    Fe r;
    r.v[0] = n;
    return r;
}

// One pass from low to high. What leaves limb 4 has weight 2^255 and returns to limb 0 times 19: a
// lone 2^51 in limb 4 becomes 19 in limb 0. That last step can push limb 0 slightly past 51 bits
// again.
void carry(Fe& a) {
    for (int i = 0; i < 4; ++i) {
        a.v[i + 1] += a.v[i] >> 51;
        a.v[i] &= kMask51;
    }
    a.v[0] += 19 * (a.v[4] >> 51);
    a.v[4] &= kMask51;
}

Fe add(const Fe& a, const Fe& b) {
    Fe r;
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
    carry(r);
    return r;
}

// a - b as a + 4p - b, so that no limb goes below zero.
Fe sub(const Fe& a, const Fe& b) {
    Fe r;
    // kMask51 - 18 is 2^51 - 19, the lowest limb of p; the other limbs of p are kMask51. For 0 - 1
    // the limbs start as 2^53 - 77 and four times 2^53 - 4, and the carry turns them into 2^51 -
    // 20 and four times 2^51 - 1, which is p - 1.
    r.v[0] = a.v[0] + 4 * (kMask51 - 18) - b.v[0];
    for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + 4 * kMask51 - b.v[i];
    carry(r);
    return r;
}

// Schoolbook multiplication. Two 51-bit limbs times 19 need about 107 bits, so the column sums are
// kept in 128 bits; the inputs must be carried for this headroom to hold.
Fe mul(const Fe& a, const Fe& b) {
    using u128 = unsigned __int128;
    const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
    const uint64_t b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
    // 2^255 = 19 (mod p): the parts above limb 4 come back times 19.
    const uint64_t b1_19 = 19 * b1, b2_19 = 19 * b2, b3_19 = 19 * b3, b4_19 = 19 * b4;
    // Limbs i and j multiply into column i + j. From column 5 on, the product moves down five
    // columns times 19, so a1 * b4 lands here in column 0.
    u128 r0 = (u128)a0 * b0 + (u128)a1 * b4_19 + (u128)a2 * b3_19 + (u128)a3 * b2_19 + (u128)a4 * b1_19;
    u128 r1 = (u128)a0 * b1 + (u128)a1 * b0 + (u128)a2 * b4_19 + (u128)a3 * b3_19 + (u128)a4 * b2_19;
    u128 r2 = (u128)a0 * b2 + (u128)a1 * b1 + (u128)a2 * b0 + (u128)a3 * b4_19 + (u128)a4 * b3_19;
    u128 r3 = (u128)a0 * b3 + (u128)a1 * b2 + (u128)a2 * b1 + (u128)a3 * b0 + (u128)a4 * b4_19;
    u128 r4 = (u128)a0 * b4 + (u128)a1 * b3 + (u128)a2 * b2 + (u128)a3 * b1 + (u128)a4 * b0;
    // The columns are carried in ascending order so that r4 has received everything before its own
    // excess is wrapped. With carried inputs each shifted column fits in 64 bits.
    r1 += static_cast<uint64_t>(r0 >> 51);
    r2 += static_cast<uint64_t>(r1 >> 51);
    r3 += static_cast<uint64_t>(r2 >> 51);
    r4 += static_cast<uint64_t>(r3 >> 51);
    Fe r;
    r.v[0] = static_cast<uint64_t>(r0) & kMask51;
    r.v[1] = static_cast<uint64_t>(r1) & kMask51;
    r.v[2] = static_cast<uint64_t>(r2) & kMask51;
    r.v[3] = static_cast<uint64_t>(r3) & kMask51;
    r.v[4] = static_cast<uint64_t>(r4) & kMask51;
    // The wrapped part can make limb 0 several bits too wide, which is why another carry follows
    // before the value is returned.
    r.v[0] += 19 * static_cast<uint64_t>(r4 >> 51);
    carry(r);
    return r;
}

// The fully reduced value, 32 bytes little-endian (bit 255 clear).
std::array<uint8_t, 32> fe_bytes(Fe a) {
    // A single pass may leave limb 0 too wide through the wrap from limb 4, so the passes are
    // repeated until the limbs have settled; the test against p below depends on that.
    carry(a);
    carry(a);
    carry(a);
    // Now a < 2^255 + a little: subtract p once when a >= p, which is when
    // a + 19 reaches 2^255.
    uint64_t q = (a.v[0] + 19) >> 51;
    // Follows the carry of a + 19 through all limbs. For a = p, limb 0 gives 2^51 and hence q = 1,
    // and each limb of 2^51 - 1 passes the 1 on; for a = p - 1 the chain stops at limb 0 with q =
    // 0.
    for (int i = 1; i < 5; ++i) q = (a.v[i] + q) >> 51;
    a.v[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        a.v[i + 1] += a.v[i] >> 51;
        a.v[i] &= kMask51;
    }
    // Here the bit of weight 2^255 is dropped, not wrapped. Adding 19 and dropping 2^255 is the
    // same as subtracting p.
    a.v[4] &= kMask51;
    std::array<uint8_t, 32> out{};
    int bit = 0;
    for (int i = 0; i < 5; ++i) {
        // Limbs do not end on byte boundaries, so the bits are placed one at a time. Bit 0 of limb
        // 1 is bit 51 overall and lands in byte 6, bit 3.
        for (int j = 0; j < 51; ++j, ++bit) {
            if ((a.v[i] >> j) & 1) out[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
    return out;
}

// The low 255 bits of 32 little-endian bytes (bit 255 is ignored).
Fe fe_from_bytes(const uint8_t* bytes) {
    // No reduction takes place: an input from p to 2^255 - 1 is kept as it is, and decode_point
    // detects it by comparing with the reduced bytes.
    Fe r;
    for (int bit = 0; bit < 255; ++bit) {
        if ((bytes[bit / 8] >> (bit % 8)) & 1) r.v[bit / 51] |= uint64_t{1} << (bit % 51);
    }
    return r;
}

// Both sides are fully reduced first, since 0 and p, for example, have different limbs but are the
// same element.
bool fe_equal(const Fe& a, const Fe& b) { return fe_bytes(a) == fe_bytes(b); }
bool fe_is_zero(const Fe& a) { return fe_bytes(a) == std::array<uint8_t, 32>{}; }
// Parity has meaning for the reduced value alone: p is odd, yet stands for 0.
int fe_parity(const Fe& a) { return fe_bytes(a)[0] & 1; }

// x to the power of a 256-bit exponent (little-endian bytes), square and
// multiply from the highest bit.
Fe fe_pow(const Fe& x, const std::array<uint8_t, 32>& exponent) {
    // Starting at 1 makes leading zero bits harmless, as they just square 1. For the exponent 5,
    // binary 101, r goes from 1 to x, x^2, x^4 and then x^5.
    Fe r = fe_small(1);
    for (int bit = 255; bit >= 0; --bit) {
        r = mul(r, r);
        if ((exponent[bit / 8] >> (bit % 8)) & 1) r = mul(r, x);
    }
    return r;
}

// 2^255 - 19 - k as little-endian bytes, for the exponents below.
std::array<uint8_t, 32> p_minus(uint8_t k) {
    std::array<uint8_t, 32> e;
    e.fill(0xFF);
    e[31] = 0x7F;
    // The bytes of p are 0xED, thirty times 0xFF and 0x7F. k is taken from the lowest byte without
    // a borrow, so it must not exceed 0xED.
    e[0] = static_cast<uint8_t>(0xED - k);
    return e;
}

// A little-endian number shifted right by `n` bits (n < 8).
std::array<uint8_t, 32> shift_right(const std::array<uint8_t, 32>& a, int n) {
    std::array<uint8_t, 32> r{};
    for (int i = 0; i < 32; ++i) {
        // The low bits of the next byte fill the top of this one, and zeros enter above byte 31.
        // For p - 5 shifted by 3, the lowest bytes 0xE8 and 0xFF give 0x1D | 0xE0 = 0xFD.
        const unsigned high = i + 1 < 32 ? a[i + 1] : 0;
        r[i] = static_cast<uint8_t>((a[i] >> n) | (high << (8 - n)));
    }
    return r;
}

// By Fermat's little theorem x^(p-1) is 1 for nonzero x, so x^(p-2) is the inverse.
Fe invert(const Fe& x) { return fe_pow(x, p_minus(2)); }  // x^(p-2); 0 stays 0

// ---------------------------------------------------------------- [SECTION] Points and the curve constants

// Extended twisted Edwards coordinates: x = X/Z, y = Y/Z, x y = T/Z.
struct Point {
    // Scaling X, Y, Z and T by one nonzero factor leaves the point unchanged, so points are
    // compared through encode_point. Code that builds a Point must keep X Y = Z T, because
    // point_add uses T.
    Fe X, Y, Z, T;
};

struct Curve {
    Fe d, d2, sqrt_m1;
    Point base;
    // Stays false unless the base point decodes; ed25519_verify then rejects every signature.
    bool ok = false;
};

// Written once inside call_once. Read it through curve(), which makes sure the constants are set
// and visible to the calling thread.
Curve g_curve;
std::once_flag g_curve_once;

// Takes the curve as a parameter because set_up_curve calls it while call_once is still running,
// where a call to curve() would wait on itself. It needs d and sqrt_m1 already set, and leaves out
// untouched on failure.
bool decode_point(const uint8_t* bytes, const Curve& curve, Point& out) {
    const int sign = bytes[31] >> 7;
    const Fe y = fe_from_bytes(bytes);
    // A y that is not below p is a second encoding of a smaller one: refused.
    std::array<uint8_t, 32> plain;
    std::memcpy(plain.data(), bytes, 32);
    // The top bit is the sign of x and no part of y, so it is cleared before the comparison.
    plain[31] &= 0x7F;
    if (fe_bytes(y) != plain) return false;
    const Fe y2 = mul(y, y);
    // The curve equation -x^2 + y^2 = 1 + d x^2 y^2, solved for x^2, gives (y^2 - 1) / (d y^2 +
    // 1), that is u / v.
    const Fe u = sub(y2, fe_small(1));
    const Fe v = add(mul(curve.d, y2), fe_small(1));
    const Fe w = mul(u, invert(v));  // x^2
    // The candidate root w^((p+3)/8), taken as w^((p-5)/8) times w.
    Fe x = mul(fe_pow(w, shift_right(p_minus(5), 3)), w);
    // As p is 5 modulo 8, the candidate squares to w or -w whenever w has a root. In the second
    // case multiplying by sqrt(-1) corrects the sign; if that fails too, no point has this y.
    if (!fe_equal(mul(x, x), w)) {
        x = mul(x, curve.sqrt_m1);
        if (!fe_equal(mul(x, x), w)) return false;
    }
    // Zero is its own negative, so no odd x exists here, and a set sign bit would be a second
    // encoding of the same point.
    if (fe_is_zero(x) && sign == 1) return false;
    // The roots are x and p - x. Since p is odd, one of them is even and the other odd, so the
    // sign bit selects exactly one.
    if (fe_parity(x) != sign) x = sub(fe_small(0), x);
    out.X = x;
    out.Y = y;
    out.Z = fe_small(1);
    out.T = mul(x, y);
    return true;
}

// Dividing by Z removes the scaling, so equal points give equal bytes however they were computed.
std::array<uint8_t, 32> encode_point(const Point& p) {
    const Fe zi = invert(p.Z);
    const Fe x = mul(p.X, zi);
    const Fe y = mul(p.Y, zi);
    std::array<uint8_t, 32> out = fe_bytes(y);
    out[31] |= static_cast<uint8_t>(fe_parity(x) << 7);
    return out;
}

// RFC 8032, section 5.1.4; doubling is the same addition.
Point point_add(const Point& p, const Point& q, const Curve& curve) {
    // These formulas are complete on this curve: they also hold for equal points and for the
    // identity. scalar_mul depends on this, as it begins by doubling the identity.
    const Fe a = mul(sub(p.Y, p.X), sub(q.Y, q.X));
    const Fe b = mul(add(p.Y, p.X), add(q.Y, q.X));
    const Fe c = mul(mul(p.T, curve.d2), q.T);
    const Fe d = mul(add(p.Z, p.Z), q.Z);
    const Fe e = sub(b, a);
    const Fe f = sub(d, c);
    const Fe g = add(d, c);
    const Fe h = add(b, a);
    // The products keep the rule for T: X Y and Z T are both e f g h.
    return {mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point identity() { return {fe_small(0), fe_small(1), fe_small(1), fe_small(0)}; }

// [scalar]P by plain double-and-add over all 256 bits, from bit 255 down.
Point scalar_mul(const uint8_t* scalar, const Point& p, const Curve& curve) {
    // Starting from the identity makes leading zero bits harmless and gives the identity for a
    // zero scalar.
    Point r = identity();
    for (int bit = 255; bit >= 0; --bit) {
        r = point_add(r, r, curve);
        if ((scalar[bit / 8] >> (bit % 8)) & 1) r = point_add(r, p, curve);
    }
    return r;
}

// The constants from their definitions in RFC 8032, section 5.1.
void set_up_curve() {
    Curve c;
    // d = -121665 / 121666
    c.d = mul(sub(fe_small(0), fe_small(121665)), invert(fe_small(121666)));
    // point_add multiplies by 2d, so the doubled constant is kept ready.
    c.d2 = add(c.d, c.d);
    // sqrt(-1) = 2^((p-1)/4)
    c.sqrt_m1 = fe_pow(fe_small(2), shift_right(p_minus(1), 2));
    // B: y = 4/5, x even.
    const std::array<uint8_t, 32> by = fe_bytes(mul(fe_small(4), invert(fe_small(5))));
    // The bytes from fe_bytes have bit 255 clear, which makes decode_point choose the even x. d
    // and sqrt_m1 must be set before this call.
    c.ok = decode_point(by.data(), c, c.base);
    g_curve = c;
}

// The first caller does the set-up while others arriving meanwhile wait for it; later calls just
// return the reference.
const Curve& curve() {
    std::call_once(g_curve_once, set_up_curve);
    return g_curve;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493,
// little-endian.
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Whether the 32 little-endian bytes are below L, compared from the top.
bool below_order(const uint8_t* s) {
    for (int i = 31; i >= 0; --i) {
        if (s[i] != kOrder[i]) return s[i] < kOrder[i];
    }
    // All bytes matched, so the number is L itself, which is not below L.
    return false;
}

// A number of up to 264 bits as 33 little-endian bytes, for the reduction.
using Wide = std::array<uint16_t, 33>;  // 16-bit cells keep the carries simple

bool wide_at_least_order(const Wide& r) {
    // A nonzero top cell means at least 2^256, which is far above L.
    if (r[32] != 0) return true;
    for (int i = 31; i >= 0; --i) {
        if (r[i] != kOrder[i]) return r[i] > kOrder[i];
    }
    // Equality counts as at least L, so a remainder of exactly L is reduced to 0.
    return true;
}

// Requires r to be at least L, so that no borrow is left at the end. A cell of 5 minus 0xed gives
// -232, stored as 24 with a borrow of 1.
void wide_subtract_order(Wide& r) {
    int borrow = 0;
    for (int i = 0; i < 33; ++i) {
        int v = static_cast<int>(r[i]) - (i < 32 ? kOrder[i] : 0) - borrow;
        borrow = v < 0;
        r[i] = static_cast<uint16_t>(v < 0 ? v + 256 : v);
    }
}

// The 64-byte little-endian number modulo L: byte by byte from the most
// significant, the remainder times 256 plus the byte, L subtracted while the
// remainder is at least L (at most 256 times a byte, as the remainder stays
// below 256 L).
std::array<uint8_t, 32> reduce_mod_order(const uint8_t* digest) {
    Wide r{};
    for (int i = 63; i >= 0; --i) {
        // Moving every cell up by one multiplies by 256. It runs from the top so no cell is
        // overwritten before it is copied, and nothing is lost at cell 32, since a remainder below
        // L fits in 32 bytes.
        for (int j = 32; j > 0; --j) r[j] = r[j - 1];
        r[0] = digest[i];
        while (wide_at_least_order(r)) wide_subtract_order(r);
    }
    std::array<uint8_t, 32> out{};
    for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(r[i]);
    return out;
}

}  // namespace

// The whole message is copied into memory for padding, so the cost in memory grows with its
// length.
Sha512Digest sha512(const void* data, size_t length) {
    // One buffer: the message, 0x80, zeros, and the length in bits in the
    // last 16 bytes, big-endian, rounded up to whole 128-byte blocks.
    const size_t total = (length + 17 + 127) / 128 * 128;
    std::vector<uint8_t> buffer(total, 0);
    // An empty message may come with a null pointer, which must not be passed to memcpy.
    if (length) std::memcpy(buffer.data(), data, length);
    // The marker byte and the 16 length bytes need 17 bytes of room: 111 message bytes fill one
    // block exactly, while 112 need a second one.
    buffer[length] = 0x80;
    const unsigned __int128 bits = static_cast<unsigned __int128>(length) * 8;
    for (int i = 0; i < 16; ++i) buffer[total - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    uint64_t state[8];
    std::memcpy(state, kInitial, sizeof state);
    for (size_t at = 0; at < total; at += 128) sha512_block(state, buffer.data() + at);
    Sha512Digest out;
    for (int i = 0; i < 8; ++i) {
        // Each state word is written with its highest byte first, matching how sha512_block reads
        // words.
        for (int j = 0; j < 8; ++j) out[8 * i + j] = static_cast<uint8_t>(state[i] >> (56 - 8 * j));
    }
    return out;
}

// ---------------------------------------------------------------- [SECTION] Ed25519 verification

bool ed25519_verify(const uint8_t* public_key, const uint8_t* message, size_t length, const uint8_t* signature) {
    const Curve& c = curve();
    // The set-up result is checked first because the steps below rely on these constants.
    if (!c.ok) return false;
    Point a, r;
    if (!decode_point(public_key, c, a)) return false;
    if (!decode_point(signature, c, r)) return false;
    const uint8_t* s = signature + 32;
    // S + L would satisfy the same equation as S, because the base point has order L; the range
    // check leaves one accepted form.
    if (!below_order(s)) return false;

    // The hash covers R, the public key and the message in that order, using the encoded bytes as
    // they were received.
    std::vector<uint8_t> hashed(length + 64);
    std::memcpy(hashed.data(), signature, 32);
    std::memcpy(hashed.data() + 32, public_key, 32);
    if (length) std::memcpy(hashed.data() + 64, message, length);
    const Sha512Digest h = sha512(hashed.data(), hashed.size());
    // The 512-bit hash must be brought below L to fit the 32-byte scalar that scalar_mul reads.
    const std::array<uint8_t, 32> k = reduce_mod_order(h.data());

    const Point sb = scalar_mul(s, c.base, c);
    const Point rka = point_add(r, scalar_mul(k.data(), a, c), c);
    // The two sides generally carry different Z values, so they are compared in their encoded
    // form.
    return encode_point(sb) == encode_point(rka);
}

// ---------------------------------------------------------------- [SECTION] Base64, SSH strings and key lines

bool base64_decode(std::string_view text, std::vector<uint8_t>& out) {
    // When decoding fails later, out may still hold the bytes decoded up to that point, so callers
    // must check the result.
    out.clear();
    uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (const char ch : text) {
        int value;
        if (ch >= 'A' && ch <= 'Z') {
            value = ch - 'A';
        } else if (ch >= 'a' && ch <= 'z') {
            value = ch - 'a' + 26;
        } else if (ch >= '0' && ch <= '9') {
            value = ch - '0' + 52;
        } else if (ch == '+') {
            value = 62;
        } else if (ch == '/') {
            value = 63;
        } else if (ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ') {
            // Layout characters leave the bit buffer alone, so an armoured block can be passed
            // with its line breaks.
            continue;
        } else if (ch == '=') {
            if (++padding > 2) return false;
            continue;
        } else {
            return false;
        }
        // Reached by alphabet characters alone, so a letter after padding is refused while a line
        // break after it is accepted.
        if (padding > 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        // count is the number of bits waiting. "TW" holds 19 and 22, or 12 bits: the top eight
        // give 0x4D, and four bits of value 6 wait for the next character.
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
            // Used bits are cleared, so at most six remain between characters and the 32-bit
            // buffer cannot overflow.
            bits &= (uint32_t{1} << count) - 1;
        }
    }
    return true;
}

// out is a view into bytes, not a copy, so the underlying buffer must outlive it.
bool read_ssh_string(std::span<const uint8_t> bytes, size_t& pos, std::span<const uint8_t>& out) {
    // pos is tested first because the unsigned subtraction would wrap if it lay past the end.
    if (pos > bytes.size() || bytes.size() - pos < 4) return false;
    const uint32_t n = (uint32_t{bytes[pos]} << 24) | (uint32_t{bytes[pos + 1]} << 16) |
                       (uint32_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
    // Comparing with what remains, instead of adding n to pos, avoids overflow for a huge length
    // field.
    if (n > bytes.size() - pos - 4) return false;
    out = bytes.subspan(pos + 4, n);
    pos += 4 + static_cast<size_t>(n);
    return true;
}

// The 11 bytes of "ssh-ed25519" are written as 00 00 00 0b and then the text. The length field has
// 32 bits, so bytes must be shorter than 2^32.
void write_ssh_string(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    const auto n = static_cast<uint32_t>(bytes.size());
    out.push_back(static_cast<uint8_t>(n >> 24));
    out.push_back(static_cast<uint8_t>(n >> 16));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The sizes are compared first, and empty input skips memcmp because its pointer may be null.
bool equals(std::span<const uint8_t> bytes, std::string_view text) {
    return bytes.size() == text.size() && (text.empty() || std::memcmp(bytes.data(), text.data(), text.size()) == 0);
}

constexpr std::string_view kKeyType = "ssh-ed25519";

}  // namespace

bool ed25519_key_from_blob(std::span<const uint8_t> blob, Ed25519Key& key) {
    size_t pos = 0;
    std::span<const uint8_t> type, bytes;
    if (!read_ssh_string(blob, pos, type) || !equals(type, kKeyType)) return false;
    // pos must end exactly at the blob's size, so extra bytes are refused. key is written after
    // all checks and keeps its old value on failure.
    if (!read_ssh_string(blob, pos, bytes) || bytes.size() != 32 || pos != blob.size()) return false;
    std::memcpy(key.data(), bytes.data(), 32);
    return true;
}

bool parse_ssh_ed25519(std::string_view line, Ed25519Key& key) {
    size_t start = 0;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    line.remove_prefix(start);
    constexpr std::string_view kPrefix = "ssh-ed25519 ";
    if (line.size() < 12 || line.substr(0, kPrefix.size()) != kPrefix) return false;
    line.remove_prefix(kPrefix.size());
    // The base64 must be cut at the first blank, since base64_decode skips blanks and would read
    // the comment as more data. Without a comment, end is npos and substr takes the rest.
    const size_t end = line.find_first_of(" \t\n\r");
    std::vector<uint8_t> blob;
    if (!base64_decode(line.substr(0, end), blob)) return false;
    return ed25519_key_from_blob(blob, key);
}

// ---------------------------------------------------------------- [SECTION] SSHSIG

bool verify_sshsig(std::string_view armour, std::string_view text, std::string_view name_space, const Ed25519Key& key,
                   std::string* err) {
    // Returns false so that a refusal fits in one return statement. err may be null, and it is not
    // written on success.
    auto refuse = [err](const char* why) {
        if (err) *err = why;
        return false;
    };
    constexpr std::string_view kBegin = "-----BEGIN SSH SIGNATURE-----";
    constexpr std::string_view kEnd = "-----END SSH SIGNATURE-----";
    const size_t begin = armour.find(kBegin);
    const size_t end = armour.find(kEnd);
    // The last test refuses an END marker that comes before or overlaps BEGIN; otherwise the
    // length computed below would wrap around.
    if (begin == std::string_view::npos || end == std::string_view::npos || end < begin + kBegin.size()) {
        return refuse("not an SSH signature");
    }
    std::vector<uint8_t> blob;
    if (!base64_decode(armour.substr(begin + kBegin.size(), end - begin - kBegin.size()), blob)) {
        return refuse("the signature is not valid base64");
    }
    constexpr std::string_view kMagic = "SSHSIG";
    if (blob.size() <= 9 || std::memcmp(blob.data(), kMagic.data(), kMagic.size()) != 0) {
        return refuse("not an SSHSIG signature");
    }
    // The spans read from here on point into blob, so blob must not be changed or resized while
    // they are in use.
    const std::span<const uint8_t> all(blob);
    size_t pos = kMagic.size();
    if (all.size() - pos < 4) return refuse("a damaged signature");
    const uint32_t version =
        (uint32_t{all[pos]} << 24) | (uint32_t{all[pos + 1]} << 16) | (uint32_t{all[pos + 2]} << 8) | all[pos + 3];
    pos += 4;
    std::span<const uint8_t> key_blob, found_space, reserved, hash, sig_blob;
    // The strings must be read in this order: each call moves pos to the next one, and || stops at
    // the first failure.
    if (version != 1 || !read_ssh_string(all, pos, key_blob) || !read_ssh_string(all, pos, found_space) ||
        !read_ssh_string(all, pos, reserved) || !read_ssh_string(all, pos, hash) ||
        !read_ssh_string(all, pos, sig_blob)) {
        return refuse("a damaged signature");
    }
    Ed25519Key signer;
    if (!ed25519_key_from_blob(key_blob, signer)) return refuse("not an Ed25519 signature");
    // The key inside the signature is compared with the caller's key and gains no authority of its
    // own; the final check uses the caller's key.
    if (signer != key) return refuse("signed by another key");
    // Ties the signature to its purpose: one made by the same key under another namespace is
    // refused.
    if (!equals(found_space, name_space)) return refuse("signed for another purpose (namespace)");
    if (!equals(hash, "sha512")) return refuse("not a SHA-512 signature");
    size_t at = 0;
    std::span<const uint8_t> sig_type, sig;
    // The signature field is itself a pair of SSH strings, the key type and the 64 bytes of R and
    // S, so it is read with its own position.
    if (!read_ssh_string(sig_blob, at, sig_type) || !equals(sig_type, kKeyType) ||
        !read_ssh_string(sig_blob, at, sig) || sig.size() != 64) {
        return refuse("a damaged signature");
    }
    // Rebuilds the bytes that were signed: the magic without a length, then namespace, reserved
    // field, hash name and digest as SSH strings. Order and framing must match exactly, or valid
    // signatures fail.
    std::vector<uint8_t> signed_data(kMagic.begin(), kMagic.end());
    write_ssh_string(signed_data, bytes_of(name_space));
    // The reserved field is covered by the signature, so it is copied exactly as found.
    write_ssh_string(signed_data, reserved);
    write_ssh_string(signed_data, hash);
    // The signature covers the digest of the text, not the text itself; Ed25519 then hashes the
    // rebuilt data once more.
    const Sha512Digest digest = sha512(text.data(), text.size());
    write_ssh_string(signed_data, digest);
    if (!ed25519_verify(key.data(), signed_data.data(), signed_data.size(), sig.data())) {
        return refuse("the signature does not match");
    }
    return true;
}

}  // namespace q9launcher::sign
