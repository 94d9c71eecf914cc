// Track shading. The microprograms' arithmetic: single precision in the order
// written, their integer approximations of powers and inverse square roots,
// and the GS's PRIM and GIF tag layouts from the GS manual.
#include "asset/track_shading.h"

#include <cmath>

#include "asset/vif.h"
#include "asset/vu_float.h"

namespace q9asset {

namespace {

// The horizontal half angle of the view, 0.5236 rad as the game stores it.
const float kHalfAngle = bits_float(0x3F060AA6);
// 2 / 127^2: one normal byte product back to a unit.
const float kNormalSquare = bits_float(0x39020610);

constexpr uint32_t kScreenBits[6][4] = {
    {0x44200000, 0x43E00000, 0x4A800000, 0xBE911111}, {0x45000000, 0x45000000, 0, 0x447A0000},
    {0x43A28000, 0x3B49A634, 0xBF800000, 0x447A0000}, {0x43650000, 0x3B8F177A, 0x3F8020C5, 0x3F000000},
    {0x44D7FDFF, 0x3A17B58E, 0xBF800000, 0x447A0000}, {0x44E3FDFF, 0x3A0FB967, 0x3F8020C5, 0x3F000000}};

constexpr uint32_t kGifStrip = 0x30264000;  // PACKED, 3 registers, PRE, PRIM 0x4C
constexpr uint32_t kGifLine = 0x3074C000;   // PRIM 0xE9
constexpr uint32_t kGifTexture = 0x80000;   // PRIM's texture-mapping bit
constexpr uint32_t kGifRegisters = 0x412;   // ST, RGBAQ, XYZF2
constexpr uint16_t kNoCull = 0x20;

// The float with the bits of a value cut toward zero and clamped to the
// signed range; an all-ones exponent becomes the largest float of its sign.
float float_of_integer_bits(float v) {
    // The range tests come before the cast because converting NaN or a float outside int32_t is
    // undefined in C++; 2147483520 is the largest float below 2^31.
    int32_t i;
    if (std::isnan(v)) {
        i = 0;
    } else if (v <= -2147483648.0f) {
        i = int32_t(0x80000000u);
    } else if (v >= 2147483520.0f) {
        i = 2147483520;
    } else {
        i = int32_t(v);
    }
    const uint32_t b = uint32_t(i);
    if ((b >> 23 & 0xFF) == 0xFF) return bits_float((b & 0x80000000u) | kVuMaxBits);
    return bits_float(b);
}

// The console's inverse square root from the float's bits.
float inv_sqrt_bits(float x) { return float_of_integer_bits(1598029824.0f - float(int32_t(float_bits(x))) / 2.0f); }

// Cuts toward zero to a step of 1/4096, the same 12 fraction bits the batch's texture coordinates
// have: 0.3 gives 1228/4096 = 0.2998.
float cut4096(float x) { return std::trunc(x * 4096.0f) / 4096.0f; }

// The specular value of a vertex at D (seen from the reference point, r its
// inverse length) with normal N and multiplier `extra`.
float specular_value(const float* D, float r, const float* N, float extra, const float* L, float scale, float power,
                     bool lower_limit) {
    // kNormalSquare already holds the factor 2 of a mirror reflection, so rf is L - 2(L.n)n with n
    // = N / 127, without normalizing N first.
    const float k = -kNormalSquare;
    const float s = (L[0] * k) * N[0] + (L[1] * k) * N[1] + (L[2] * k) * N[2];
    float rf[3];
    for (int i = 0; i < 3; ++i) rf[i] = L[i] + s * N[i];
    float cosine = (D[0] * rf[0] + D[1] * rf[1] + D[2] * rf[2]) * r;
    // Keeps the cosine above zero for a positive power, since the next step treats its bits as a
    // logarithm; power 10 gives a floor of 0.1.
    const float floor = 0.01f * power;
    if (cosine < floor) cosine = floor;
    // Raises the cosine to a power through float bits, which grow almost linearly with log2;
    // 1065353216 is the bit pattern of 1.0. With scale 1, power 10 and cosine 0.5, the exponent
    // fields give 128 - 1270 + 1260 = 118, which is 2^-9, or 2 x 0.5^10. Values between powers of
    // two are approximate.
    const float j = (float(int32_t(float_bits(2.0f * scale))) + power * -1065353216.0f) +
                    power * float(int32_t(float_bits(cosine)));
    float v = float_of_integer_bits(j) * extra;
    if (lower_limit && v < 4.0f) v = 4.0f;
    return v;
}

// The GS takes the low byte of a colour word.
uint8_t specular_byte(float v) {
    // Values outside the integer range take the low byte of the saturated integer, 0x80000000 or
    // 0x7FFFFFFF. Inside it the byte wraps rather than clamps: 300 becomes 44.
    if (std::isnan(v) || v <= -2147483648.0f) return 0;
    if (v >= 2147483520.0f) return 255;
    return uint8_t(int32_t(v) & 0xFF);
}

void put(VuMemory& vu, uint32_t q, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    vu.q[q][0] = x;
    vu.q[q][1] = y;
    vu.q[q][2] = z;
    vu.q[q][3] = w;
}

}  // namespace

// Builds forward f, horizontal right r and up u from the two points. The target must differ from
// the eye and must not lie straight above or below it, because the lengths n and h are divisors.
ShadeScene shade_scene_look_at(const float* e, const float* g, const float* light) {
    ShadeScene s;
    const float c = std::tan(kHalfAngle);
    const float o = 2.0f * (c * 448.0f / 640.0f);
    float d[3] = {g[0] - e[0], g[1] - e[1], g[2] - e[2]};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float f[3] = {d[0] / n, d[1] / n, d[2] / n};
    const float h = std::sqrt(f[2] * f[2] + f[0] * f[0]);
    const float r[3] = {-f[2] / h, 0.0f, f[0] / h};
    const float u[3] = {-(f[0] / h) * f[1], h, -(f[2] / h) * f[1]};
    // The added 0.5 f puts the view's centre at X / W = Y / W = 0.5. At the right edge r.p = c W,
    // so X / W = 0.5 + 0.5 = 1; at the top edge u.p = W o / 2, so Y / W = 0.
    for (int k = 0; k < 3; ++k) {
        s.view[3 * k + 0] = r[k] / (2.0f * c) + 0.5f * f[k];
        s.view[3 * k + 1] = 0.5f * f[k] - u[k] / o;
        s.view[3 * k + 2] = f[k];
    }
    // Chosen so that the eye itself maps to X = Y = W = 0.
    for (int col = 0; col < 3; ++col)
        s.view[9 + col] = -(e[0] * s.view[col] + e[1] * s.view[3 + col] + e[2] * s.view[6 + col]);
    for (int row = 0; row < 6; ++row)
        for (int k = 0; k < 4; ++k) s.screen[row][k] = bits_float(kScreenBits[row][k]);
    for (int k = 0; k < 3; ++k) {
        s.eye[k] = e[k];
        s.right[k] = r[k];
        s.light[k] = light[k];
    }
    return s;
}

ShadeVectors shade_vectors(const ShadeScene& scene, const TrackMaterialInfo& m) {
    const uint32_t k = m.kind;
    const bool shiny = k == 1 || k == 2;
    ShadeVectors v;
    for (int i = 0; i < 3; ++i) v.light_neg[i] = -scene.light[i];
    v.power = shiny ? m.shade_power : 10.0f;
    // Adding 0.0f is not idle: it turns -0.0 into +0.0, which changes the bits track_vu_constants
    // stores.
    v.eye_raised[0] = scene.eye[0] + 0.0f;
    v.eye_raised[1] = scene.eye[1] + (k == 2 ? 0.0f : 10.0f);
    v.eye_raised[2] = scene.eye[2] + 0.0f;
    v.scale = shiny ? m.shade_scale : 1.0f;
    if (k == 2) {
        v.side[0] = scene.right[0];
        v.side[1] = scene.right[2];
    } else if (k == 1) {
        v.side[0] = 4.0f;
    }
    // The same condition as `plain` in shade_track_batch, turned round; keep the two in step.
    v.flag = k == 2 && m.shade_scale > 0 ? 1 : 0;
    return v;
}

// The no-cull flag picks between two programs only for kinds 1, 2 and the default; kinds 3, 4, 5
// and 7 have one program each, whatever the flag.
uint32_t track_program(const TrackMaterialInfo& m) {
    const bool no_cull = (m.flags & kNoCull) != 0;
    switch (m.kind) {
        case 1: return no_cull ? 0x472EB0 : 0x470650;
        case 2: return no_cull ? 0x4803F0 : 0x481DD0;
        case 3: return 0x476130;
        case 4:
        case 5: return 0x471FA0;
        case 7: return 0x47E300;
        default: return no_cull ? 0x4745C0 : 0x46F0D0;
    }
}

void track_vu_constants(const ShadeScene& scene, const TrackMaterialInfo& m, uint32_t word, VuMemory& vu) {
    const ShadeVectors v = shade_vectors(scene, m);
    put(vu, 1005, scene.u_scroll_on, float_bits(scene.u_scroll), 0, 0);
    uint32_t tag = m.kind == 3 ? kGifLine : kGifStrip;
    // Addition works as setting the bit because both tags have it clear. Kind 2 sets it even
    // without a texture index, as its coordinates come from the reflection.
    if (m.kind == 2 || m.texture >= 0) tag += kGifTexture;
    put(vu, 1006, 0, tag, kGifRegisters, 0);
    put(vu, 1007, float_bits(v.light_neg[0]), float_bits(v.light_neg[1]), float_bits(v.light_neg[2]),
        float_bits(v.power));
    put(vu, 1008, float_bits(v.eye_raised[0]), float_bits(v.eye_raised[1]), float_bits(v.eye_raised[2]),
        float_bits(v.scale));
    put(vu, 1009, float_bits(v.side[0]), float_bits(v.side[1]), uint32_t(v.flag), 0);
    put(vu, 1013, word, 0, scene.no_specular, 1);
    // The third column is repeated so that a transformed point carries its depth in both z and w.
    // Row 3 is the translation.
    for (uint32_t row = 0; row < 4; ++row) {
        const float* r = scene.view + 3 * row;
        put(vu, 1014 + row, float_bits(r[0]), float_bits(r[1]), float_bits(r[2]), float_bits(r[2]));
    }
    for (uint32_t row = 0; row < 6; ++row)
        put(vu, 1018 + row, float_bits(scene.screen[row][0]), float_bits(scene.screen[row][1]),
            float_bits(scene.screen[row][2]), float_bits(scene.screen[row][3]));
}

std::vector<TrackVertexIn> track_batch_inputs(const VuMemory& vu, unsigned count, unsigned type) {
    std::vector<TrackVertexIn> out(count);
    for (unsigned i = 0; i < count; ++i) {
        TrackVertexIn& v = out[i];
        const uint32_t q = 3 * i;
        for (int k = 0; k < 3; ++k) v.pos[k] = vu.f(q, k);
        v.no_draw = (vu.q[q % VuMemory::kQuadwords][3] >> 15) & 1;
        const uint32_t* t = vu.q[(q + 1) % VuMemory::kQuadwords];
        v.uv[0] = float(int32_t(t[0])) * (1.0f / 4096.0f);
        v.uv[1] = float(int32_t(t[1])) * (1.0f / 4096.0f);
        const uint32_t* c = vu.q[(q + 2) % VuMemory::kQuadwords];
        for (int k = 0; k < 4; ++k) v.colour[k] = uint8_t(c[k]);
        // shade_track_batch fills this alpha with the specular value, or leaves it 0.
        if (type == 1 || type == 2) v.colour[3] = 0;
        // Normals are packed by fours: one quadword holds the same component for four vertices.
        // Vertex 5 (g = 1, w = 1) reads word 1 of quadwords 208 to 211 for type 1, and of 13, 16,
        // 19 and 22 for type 2. A last group of fewer than four still reads all its quadwords, so
        // type 2 can reach past the batch's own vertices.
        const uint32_t g = i / 4, w = i % 4;
        uint32_t source[4];
        for (uint32_t k = 0; k < 4; ++k) source[k] = type == 1 ? 204 + 4 * g + k : 12 * g + 1 + 3 * k;
        if (type == 1 || type == 2) {
            for (int k = 0; k < 3; ++k) v.normal[k] = int8_t(uint8_t(vu.q[source[k] % VuMemory::kQuadwords][w]));
            v.extra = int8_t(uint8_t(vu.q[source[3] % VuMemory::kQuadwords][w]));
        }
    }
    return out;
}

void shade_track_batch(const ShadeScene& scene, const TrackMaterialInfo& m, const std::vector<TrackVertexIn>& in,
                       std::vector<TrackVertexOut>& out) {
    out.assign(in.size(), TrackVertexOut());
    const uint32_t k = m.kind;
    // Must match eye_raised in shade_vectors, which hands the same point to the microprogram.
    const float E[3] = {scene.eye[0] + 0.0f, scene.eye[1] + (k == 2 ? 0.0f : 10.0f), scene.eye[2] + 0.0f};
    float A = 0, B = 0;
    bool plain = true;
    if (k == 2) {
        A = scene.right[0] * 0.25f;
        B = scene.right[2] * 0.25f;
        plain = m.shade_scale <= 0;
    }
    const float* t = scene.view + 9;
    const float* mv = scene.view;
    for (size_t j = 0; j < in.size(); ++j) {
        const TrackVertexIn& v = in[j];
        TrackVertexOut& o = out[j];
        const float* p = v.pos;
        const float X = ((t[0] + p[0] * mv[0]) + p[1] * mv[3]) + p[2] * mv[6];
        const float Y = ((t[1] + p[0] * mv[1]) + p[1] * mv[4]) + p[2] * mv[7];
        const float W = ((t[2] + p[0] * mv[2]) + p[1] * mv[5]) + p[2] * mv[8];
        o.q = 1.0f / W;
        // Subtracting W / 2 takes out the centring built into the view matrix, so a point on the
        // view axis lands exactly on row 1's offset.
        o.x = scene.screen[1][0] + o.q * ((X - W * 0.5f) * scene.screen[0][0]);
        o.y = scene.screen[1][1] + o.q * ((Y - W * 0.5f) * scene.screen[0][1]);
        for (int c = 0; c < 4; ++c) o.colour[c] = v.colour[c];
        o.s = v.uv[0] + (scene.u_scroll_on ? scene.u_scroll : 0.0f);
        o.t = v.uv[1];

        if (k == 3) {
            float fog = (W - scene.screen[1][3]) * scene.screen[0][3];
            // Also catches NaN, which must not reach the integer cast below.
            if (!(fog > 0)) fog = 0;
            if (fog > 255) fog = 255;
            o.fog = int32_t(fog);
        } else if (k == 2 || k == 1) {
            const float D[3] = {p[0] - E[0], p[1] - E[1], p[2] - E[2]};
            const float N[3] = {float(v.normal[0]), float(v.normal[1]), float(v.normal[2])};
            const bool no_spec = scene.no_specular & 1;
            if (k == 2) {
                // The factor 2 in kNormalSquare makes (a, w, b) the mirrored view vector: D = (3,
                // -4, 0) with N = (0, 127, 0) gives about (3, 4, 0).
                const float c = (D[0] * N[0] + D[1] * N[1] + D[2] * N[2]) * kNormalSquare;
                const float a = D[0] - c * N[0], w = D[1] - c * N[1], b = D[2] - c * N[2];
                // inv_sqrt_bits is exact at powers of four (4 gives 0.5) and rough between (2
                // gives 0.75, not 0.707). For a vertical reflection a = b = 0, where it returns a
                // large finite number, so the product is 0 and s is 0.5 instead of NaN.
                o.s = cut4096(((A * a + B * b) * inv_sqrt_bits(a * a + b * b)) + 0.5f);
                if (plain || no_spec) {
                    o.t = cut4096(0.5f - (w * 0.5f) * inv_sqrt_bits(b * b + (a * a + w * w)));
                    o.colour[3] = 0;
                } else {
                    // Mirroring keeps the length, so the inverse length of D also scales w, and
                    // specular_value reuses it.
                    const float r = 1.0f / std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                    o.t = cut4096(0.5f - r * (w * 0.5f));
                    o.colour[3] = specular_byte(
                        specular_value(D, r, N, float(v.extra), scene.light, m.shade_scale, m.shade_power, false));
                }
            } else if (no_spec) {
                o.colour[3] = 0;
            } else {
                const float r = 1.0f / std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                o.colour[3] = specular_byte(
                    specular_value(D, r, N, float(v.extra), scene.light, m.shade_scale, m.shade_power, true));
            }
        }

        // The first two vertices of a strip close no triangle.
        if (j < 2) {
            o.draw = 0;
            continue;
        }
        o.draw = uint8_t(1 - (v.no_draw ? 1 : 0));
        if (v.no_draw == 0 && !(m.flags & kNoCull) && k != 3) {
            const float x1 = out[j - 1].x, y1 = out[j - 1].y, x2 = out[j - 2].x, y2 = out[j - 2].y;
            // Winding alternates along a strip, so the rejected sign does too. Points (0, 0), (10,
            // 0), (0, 10) give cross = 100: dropped when the last has an even index, kept when
            // odd. Zero area is kept.
            const float cross = (x1 - x2) * (o.y - y1) - (y1 - y2) * (o.x - x1);
            if (j % 2 == 1 ? cross < 0 : cross > 0) o.draw = 0;
        }
    }
}

// Takes the eye as given; to match kind 1 in shade_track_batch, pass it already raised by 10.
float track_specular(const float* pos, const int8_t* normal4, const float* eye, const float* light, float scale,
                     float power) {
    const float D[3] = {pos[0] - eye[0], pos[1] - eye[1], pos[2] - eye[2]};
    const float r = 1.0f / std::sqrt((D[0] * D[0] + D[1] * D[1]) + D[2] * D[2]);
    const float N[3] = {float(normal4[0]), float(normal4[1]), float(normal4[2])};
    return specular_value(D, r, N, float(normal4[3]), light, scale, power, true);
}

float track_line_width(float size) { return std::fmax(size / 448.0f, 1.0f); }

// With b = 3 the result is 1 up to |a| = 1 and falls to 0 at |a| = 2.
float track_line_coverage(float a, float b) {
    const float c = b * 0.5f + 0.5f - std::fabs(a);
    return c < 0 ? 0 : c > 1 ? 1 : c;
}

float track_line_fog(float depth, float far, float near) {
    // Also keeps the division below from a zero range.
    if (far <= near) return 1.0f;
    const float f = (far - depth) / (far - near);
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

// Only p is moved; q just gives the direction. The sign of width selects the side, so a quad's two
// corners at one end pass opposite signs.
bool track_line_expand(const float* p_in, const float* q_in, float width, float side, float vw, float vh, float grow,
                       float* out, float* out_width) {
    constexpr float kNear = 0.001f;
    if (out_width) *out_width = 0;
    float p[4] = {p_in[0], p_in[1], p_in[2], p_in[3]};
    float q[4] = {q_in[0], q_in[1], q_in[2], q_in[3]};
    if (p[3] < kNear && q[3] < kNear) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        return false;
    }
    const float p0[4] = {p[0], p[1], p[2], p[3]};
    // At most one end is cut, since both behind returned above. With w of -1 and 1, t is 1.001 / 2
    // = 0.5005 and p lands on w = 0.001.
    if (p[3] < kNear) {
        const float t = (kNear - p[3]) / (q[3] - p[3]);
        for (int k = 0; k < 4; ++k) p[k] = p[k] + (q[k] - p[k]) * t;
    }
    if (q[3] < kNear) {
        const float t = (kNear - q[3]) / (p0[3] - q[3]);
        // z is left out because q's depth is not used afterwards.
        for (int k : {0, 1, 3}) q[k] = q[k] + (p0[k] - q[k]) * t;
    }
    const float P[2] = {vw * (p[0] / p[3]) * 0.5f, vh * (p[1] / p[3]) * 0.5f};
    const float Q[2] = {vw * (q[0] / q[3]) * 0.5f, vh * (q[1] / q[3]) * 0.5f};
    float dir[2] = {Q[0] - P[0], Q[1] - P[1]};
    // At the segment's other end p and q swap roles, which reverses the direction; flipping it
    // back keeps both ends' offsets on the same side.
    if (side > 0.5f) {
        dir[0] = -dir[0];
        dir[1] = -dir[1];
    }
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    if (len > 0.000001f) {
        dir[0] /= len;
        dir[1] /= len;
    } else {
        // Ends that meet on screen have no direction, so a fixed one stands in and avoids dividing
        // by zero.
        dir[0] = 1;
        dir[1] = 0;
    }
    const float w = width * (grow * 0.5f + 1.0f);
    // Turns a pixel offset into clip space: 2 / vw undoes the half-viewport scale, and p[3]
    // cancels the later perspective divide. Two pixels at vw = 640 add 0.00625 x p[3].
    out[0] = p[0] + (2.0f / vw) * (-dir[1] * w) * p[3];
    out[1] = p[1] + (2.0f / vh) * (dir[0] * w) * p[3];
    out[2] = p[2];
    out[3] = p[3];
    if (out_width) *out_width = w;
    return true;
}

}  // namespace q9asset
