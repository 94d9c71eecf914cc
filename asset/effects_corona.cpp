/*
 * Packs camera words into a block and uses it to turn corona slots into screen-space sprites.
 * corona_camera copies matrix rows, screen sizes and scales out of a raw memory image;
 * corona_sprites reads them back by the same indices, so the two must change together. Each slot
 * is transformed, then dropped if it lies outside the view volume, out of range or too dim.
 * Survivors become two-corner sprites with fixed-point positions, texture coordinates and faded
 * colour.
 */
#include "asset/effects_corona.h"

#include "asset/bytes.h"
#include "asset/effects_fixed.h"
#include "asset/vu_float.h"

namespace q9asset {

float CoronaCamera::f(int i) const { return bits_float(w[i]); }

// The highest word read is at 0x21C, so vu must cover at least 0x220 bytes.
CoronaCamera corona_camera(const uint8_t* vu) {
    CoronaCamera c;
    auto word = [&](uint32_t at) { return le32(vu + at); };
    for (int r = 0; r < 4; ++r) {
        const uint32_t at = 0xE0 + 0x10 * uint32_t(r);
        c.w[4 * r] = word(at);
        c.w[4 * r + 1] = word(at + 4);
        c.w[4 * r + 2] = word(at + 8);
        // The row's third word also feeds the fourth column, which makes W the transformed third
        // component.
        c.w[4 * r + 3] = float_bits(vu_add(bits_float(word(at + 8)), 0.0f));
    }
    c.w[16] = float_bits(vu_add(bits_float(word(0x218)), 64.0f));
    c.w[17] = float_bits(vu_add(bits_float(word(0x21C)), 64.0f));
    c.w[18] = word(0x198);
    c.w[19] = word(0x188);
    c.w[20] = word(0x170);
    c.w[21] = word(0x174);
    c.w[22] = word(0x178);
    c.w[23] = word(0x168);
    c.w[24] = word(0x218);
    c.w[25] = word(0x21C);
    c.w[26] = word(0x200);
    c.w[27] = word(0x204);
    c.w[28] = float_bits(8.0f);
    c.w[29] = word(0x21C);
    c.w[30] = word(0x208);
    c.w[31] = word(0x204);
    // NLOOP 0, PRE 1, PRIM 0x56, PACKED, NREG 5: ST, RGBAQ, XYZ2, ST, XYZ2.
    c.w[32] = 0x00000000;
    c.w[33] = 0x502B4000;
    c.w[34] = 0x00042412;
    c.w[35] = 0x00000000;
    return c;
}

std::vector<CoronaSprite> corona_sprites(const CoronaCamera& cam, const std::vector<CoronaSlotWords>& slots) {
    std::vector<CoronaSprite> out;
    auto w = [&](int i) { return cam.f(i); };
    // Widens the clip volume by the 64 added to the screen size: for a width of 640, kx is
    // 1280/704, so x/W passes from -0.05 to 1.05. Multiplying by ax (352) later cancels the
    // widening.
    const float kx = vu_mul(vu_mul(2.0f, w(24)), vu_div_double(1.0f, w(16)));
    const float ky = vu_mul(vu_mul(2.0f, w(25)), vu_div_double(1.0f, w(17)));
    const float hx = vu_mul(vu_mul(w(24), vu_div_double(1.0f, vu_mul(2.0f, w(26)))), 0.5f);
    const float hy = vu_mul(vu_mul(w(25), vu_div_double(1.0f, vu_mul(2.0f, w(27)))), 0.5f);
    const float ax = vu_mul(w(16), 0.5f);
    const float ay = vu_mul(w(17), 0.5f);
    const float floor_level = bits_float(float_bits(vu(w(28))) & 0x7FFFFFFFu);
    float d[4][4];
    for (int r = 0; r < 4; ++r) {
        const float x = w(4 * r), y = w(4 * r + 1), wr = vu(w(4 * r + 3));
        d[r][0] = vu_mul(vu_sub(x, vu_mul(0.5f, wr)), kx);
        d[r][1] = vu_mul(vu_sub(y, vu_mul(0.5f, wr)), ky);
        // Only the translation row takes the offset, so Z comes out as W * w(18) + w(19).
        d[r][2] = r == 3 ? vu_add(vu_mul(wr, w(18)), w(19)) : vu_mul(wr, w(18));
        d[r][3] = wr;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        const float* s = slots[i].w;
        float v[4];
        for (int l = 0; l < 4; ++l) {
            v[l] = vu_add(d[3][l], vu_mul(d[0][l], s[0]));
            v[l] = vu_add(v[l], vu_mul(d[1][l], s[1]));
            v[l] = vu_add(v[l], vu_mul(d[2][l], s[2]));
        }
        const float X = v[0], Y = v[1], Z = v[2], W = v[3];
        const float A = W < 0 ? -W : W;
        if (!(X >= -A && X <= A && Y >= -A && Y <= A && Z >= -A && Z <= A)) continue;
        const float range = vu_mul(w(30), s[3]);
        // Passing this makes range positive and larger than |W|, so the division below has a
        // nonzero divisor.
        if (!(range > A)) continue;
        const float f = vu_div_double(W, range);
        float c[3];
        bool bright = false;
        for (int k = 0; k < 3; ++k) {
            // Linear fade: at W 50 and range 100, a channel of 100 becomes 50.
            c[k] = vu_sub(s[4 + k], vu_mul(f, s[4 + k]));
            if (c[k] > floor_level) bright = true;
        }
        if (!bright) continue;
        const float near = vu_sub(W, vu_mul(0.5f, s[7]));
        const float inv = vu_div_double(1.0f, W);
        const float sx = vu_mul(X, inv), sy = vu_mul(Y, inv), sz = vu_div_double(w(23), near);
        const float k = vu_mul(s[7], inv);
        const float n[3] = {sx, sy, sz}, a[3] = {ax, ay, 1.0f}, h[3] = {hx, hy, 1.0f}, o[3] = {w(20), w(21), w(22)};
        float low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
            const float centre = vu_add(o[axis], vu_mul(n[axis], a[axis]));
            const float extent = vu_mul(k, h[axis]);
            low[axis] = vu_sub(centre, extent);
            high[axis] = vu_add(centre, extent);
        }
        const float q = vu_mul(hx, k);
        CoronaSprite sp;
        // Culled slots leave no gap in the output, so the input index is kept here.
        sp.slot = int32_t(i);
        sp.x0 = gs_xy_fixed(low[0]);
        sp.x1 = gs_xy_fixed(high[0]);
        sp.y0 = gs_xy_fixed(low[1]);
        sp.y1 = gs_xy_fixed(high[1]);
        sp.z0 = gs_z_fixed(low[2]);
        sp.z1 = gs_z_fixed(high[2]);
        sp.s0 = 0.0f;
        sp.t0 = 0.0f;
        sp.q0 = q;
        // Equal q at both corners makes s/q and t/q run from 0 to 1.
        sp.s1 = sp.t1 = sp.q1 = q;
        sp.r = vu_ftoi(c[0]);
        sp.g = vu_ftoi(c[1]);
        sp.b = vu_ftoi(c[2]);
        // The cast keeps the low 8 bits: 300 would become 44.
        sp.rgba[0] = uint8_t(sp.r);
        sp.rgba[1] = uint8_t(sp.g);
        sp.rgba[2] = uint8_t(sp.b);
        sp.rgba[3] = 128;
        sp.w = W;
        sp.near = near;
        out.push_back(sp);
    }
    return out;
}

}  // namespace q9asset
