/*
 * Turns an emitter's recorded points into a two-sided triangle strip and projects that strip to GS
 * vertices with the VU's arithmetic. The guest block is first reduced to twelve words, which
 * trail_ribbon reads back as width, age and colour terms, so both must agree on the word layout.
 * The ribbon holds world-space vertices, two per point; trail_project applies a camera to them and
 * leaves the ribbon unchanged. Nothing is kept between calls.
 */
#include "asset/effects_trail.h"

#include <cmath>
#include <cstring>

#include "asset/bytes.h"
#include "asset/effects_fixed.h"
#include "asset/vu_float.h"

namespace q9asset {

namespace {

// Maps a float's bits to an integer that sorts like the float, by flipping the lower 31 bits of
// negative values. Unlike a float comparison it puts -0 (key -1) just below +0 (key 0) and orders
// NaN patterns beyond the finite values of their sign.
int32_t key(float f) {
    const int32_t b = int32_t(float_bits(f));
    return b ^ ((b >> 31) & 0x7FFFFFFF);
}

uint32_t exponent(uint32_t bits) { return bits >> 23 & 0xFF; }

}  // namespace

void trail_vu_params(const uint8_t* block, uint32_t* out) {
    uint32_t p[20];
    for (int i = 9; i < 20; ++i) p[i] = le32(block + 4 * i);
    const float p9 = bits_float(p[9]), p19 = bits_float(p[19]);
    out[0] = float_bits(vu_in(vu_in(p9) * 0.5f));
    const float d = vu_sub(bits_float(p[10]), p9);
    float q;
    // A divisor with a zero exponent counts as zero, denormals included. The quotient is then the
    // largest VU value, signed by the XOR of both operands' signs.
    if (exponent(p[19]) != 0)
        q = vu_in(vu_in(d) / vu_in(p19));
    else
        q = bits_float(((float_bits(d) ^ p[19]) & 0x80000000u) | kVuMaxBits);
    out[1] = float_bits(vu_in(q * 0.5f));
    out[2] = exponent(p[19]) != 0 ? float_bits(vu_in(1.0f / vu_in(p19))) : (p[19] | kVuMaxBits);
    out[3] = 0;
    for (int k = 0; k < 4; ++k) {
        out[4 + k] = p[11 + k];
        // Storing differences leaves trail_ribbon one multiply and one add per channel: 128 fading
        // to 0 is kept as 128 and -128, which gives 64 at a = 0.5.
        out[8 + k] = float_bits(vu_sub(bits_float(p[15 + k]), bits_float(p[11 + k])));
    }
}

TrailEmitterInput trail_emitter_from_guest(int8_t count, const uint8_t* record) {
    TrailEmitterInput in;
    in.count = count;
    // All 16 slots are copied whatever the count, which trail_ribbon limits later. The points fill
    // 16 x 16 = 256 bytes, so the directions start there.
    for (int i = 0; i < kTrailPoints; ++i) {
        for (int c = 0; c < 4; ++c) in.points[i][c] = bits_float(le32(record + 16 * i + 4 * c));
        std::memcpy(in.directions[i], record + 256 + 3 * i, 3);
    }
    return in;
}

TrailRibbon trail_ribbon(const uint32_t* params, float time, const TrailEmitterInput& input) {
    TrailRibbon ribbon;
    auto p = [&](int i) { return bits_float(params[i]); };
    // The guest count is an int8: more than 16 points are never recorded.
    const int n = input.count > kTrailPoints ? kTrailPoints : input.count;
    int used = 0;
    // Drops trailing points that were not recorded later than point 0. With times 5, 6, 5 the span
    // is 0 for m = 3 and 1 for m = 2, so two points are used.
    for (int m = n; m >= 2; --m) {
        const float span = vu_sub(input.points[m - 1][3], input.points[0][3]);
        if (float_bits(span) != 0 && !(float_bits(span) & 0x80000000u)) {
            used = m;
            break;
        }
    }
    if (used < 2) return ribbon;
    const float c = bits_float(0x3C010204);  // the single nearest to 1/127
    // Dividing the widths by 127 here lets the raw direction bytes serve as components: a byte of
    // 127 gives the full half width.
    const float hw0 = vu_mul(p(0), c), hs = vu_mul(p(1), c), T = vu_mul(time, p(2));
    const int32_t one_key = key(1.0f);
    for (int i = 0; i < used; ++i) {
        const float* pt = input.points[i];
        const float age = vu_sub(T, vu_mul(p(2), pt[3]));
        // Age is limited from above only, so a negative age passes through.
        const float a = key(age) < one_key ? age : 1.0f;
        float dir[3];
        for (int k = 0; k < 3; ++k) {
            const int8_t byte = input.directions[i][k];
            // The first point has no width: a signed zero of the byte's sign.
            dir[k] = i == 0 ? (byte < 0 ? -0.0f : 0.0f) : float(byte);
        }
        int32_t colour[4];
        for (int k = 0; k < 4; ++k) colour[k] = vu_ftoi(vu_add(p(4 + k), vu_mul(p(8 + k), a)));
        const float hw = vu_add(hw0, vu_mul(hs, a));
        for (int side = 0; side < 2; ++side) {
            TrailRibbonVertex v;
            for (int k = 0; k < 3; ++k) {
                const float offset = vu_mul(hw, dir[k]);
                v.position[k] = vu_add(side == 0 ? offset : -offset, pt[k]);
            }
            v.u = float(i & 1);
            v.v = float(side);
            for (int k = 0; k < 4; ++k) {
                v.colour[k] = colour[k];
                // Keeps the low byte without clamping: 300 becomes 44.
                v.colour_bytes[k] = uint8_t(colour[k]);
            }
            v.kick = ribbon.vertices.size() >= 2 ? 1 : 0;
            v.point = i;
            v.side = side;
            ribbon.vertices.push_back(v);
        }
    }
    ribbon.count = used;
    return ribbon;
}

int trail_project(const TrailCamera& camera, const TrailRibbon& ribbon, std::vector<TrailGsVertex>& out) {
    out.clear();
    if (ribbon.count < 2) return 0;
    auto w = [&](int i) { return bits_float(camera.w[i]); };
    float d[4][4];
    for (int r = 0; r < 4; ++r) {
        // Takes half of W from x and y before the scale, which after the division by W is a
        // constant shift. Z and W share one column, so g.Z equals g.W.
        const float wr = w(4 * r + 3);
        d[r][0] = vu_mul(vu_sub(w(4 * r), vu_mul(0.5f, wr)), w(16));
        d[r][1] = vu_mul(vu_sub(w(4 * r + 1), vu_mul(0.5f, wr)), w(17));
        d[r][2] = wr;
        d[r][3] = wr;
    }
    if (ribbon.vertices.empty()) return 1;
    const int32_t zero_key = key(0.0f), top_key = key(255.0f);
    int all = 63, any = 0;
    out.reserve(ribbon.vertices.size());
    for (const TrailRibbonVertex& rv : ribbon.vertices) {
        float v[4];
        for (int l = 0; l < 4; ++l) {
            v[l] = vu_add(d[3][l], vu_mul(d[0][l], rv.position[0]));
            v[l] = vu_add(v[l], vu_mul(d[1][l], rv.position[1]));
            v[l] = vu_add(v[l], vu_mul(d[2][l], rv.position[2]));
        }
        TrailGsVertex g;
        g.X = v[0];
        g.Y = v[1];
        g.Z = v[2];
        g.W = v[3];
        const float cx = vu_mul(w(25), g.X), cy = vu_mul(w(29), g.Y), cz = vu_add(w(26), vu_mul(w(30), g.W));
        const float A = std::fabs(g.W);
        g.clip = (cx > A ? 1 : 0) | (cx < -A ? 2 : 0) | (cy > A ? 4 : 0) | (cy < -A ? 8 : 0) | (cz > A ? 16 : 0) |
                 (cz < -A ? 32 : 0);
        // A bit survives in `all` only if every vertex is outside that plane. Clip codes 1 and 2
        // leave all = 0 and any = 3, so the result is 3. Vertices are written even when the result
        // is 1.
        all &= g.clip;
        any |= g.clip;
        const float inv = vu_div_double(1.0f, g.W);
        g.x = gs_xy_fixed(vu_add(vu_mul(g.X, inv), w(20)));
        g.y = gs_xy_fixed(vu_add(vu_mul(g.Y, inv), w(21)));
        g.z = gs_z_fixed(vu_add(vu_mul(inv, w(18)), w(22)));
        g.S = vu_mul(rv.u, inv);
        g.T = vu_mul(rv.v, inv);
        g.Q = inv;
        float f = vu_sub(vu_mul(g.W, w(19)), vu_mul(w(23), w(19)));
        if (key(f) <= zero_key) f = 0.0f;
        if (key(f) >= top_key) f = 255.0f;
        // Fog has four fraction bits here: 100.5 becomes 1608, and the shift gives 100. After the
        // clamp the word is at most 4080.
        const int32_t word = vu_ftoi(vu_mul(f, 16.0f));
        g.fog = uint8_t((word >> 4) & 0xFF);
        g.adc = uint8_t((word >> 15) & 1);
        std::memcpy(g.colour, rv.colour_bytes, 4);
        out.push_back(g);
    }
    if (all != 0) return 1;
    return any != 0 ? 3 : 2;
}

uint64_t trail_alpha_reg(uint32_t word) { return uint64_t(word & 0xFF) | uint64_t((word >> 24) & 0xFF) << 32; }

}  // namespace q9asset
