/*
 * Reads the environment file's header values and rasters and derives from them what the sky and
 * fog need. The sky domes come from a fixed table, while the backdrop is a small image sampled
 * from the decoded gradient for a view direction and a time. fog_model builds a depth mapping and
 * a 256-entry table, and fog_amount looks a distance up through both. read_enviro has to fill the
 * Enviro before build_backdrop or fog_model can use it.
 */
#include "asset/enviro.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "asset/gs_memory.h"

namespace q9asset {

// -- reading ------------------------------------------------------------------

namespace {

void read_floats(Bytes b, size_t at, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = b.f32(at + 4 * size_t(i));
}

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

// On failure `out` keeps the header values and the rasters decoded before the failing one, so
// callers must go by the result.
bool read_enviro(Bytes file, GsMemory& gs, Enviro& out, std::string* err) {
    out = Enviro();
    if (file.size < kEnviroHeaderSize) {
        if (err) *err = "ENVIRO.DAT shorter than its 0xB0-byte header";
        return false;
    }
    read_floats(file, 0x00, out.set_a, 12);
    read_floats(file, 0x30, out.set_b, 12);
    read_floats(file, 0x60, out.colour_a, 4);
    read_floats(file, 0x70, out.colour_b, 4);
    read_floats(file, 0x80, out.light_dir, 3);
    // A zero component becomes -0: the sign is flipped, not subtracted.
    for (int i = 0; i < 3; ++i) out.light_dir_neg[i] = -out.light_dir[i];
    out.value_a = file.f32(0x90);
    out.word_a = file.u32(0x94);
    out.word_b = file.u32(0xA8);
    out.word_c = file.u32(0xAC);

    struct Slot {
        size_t at;
        const char* name;
        DecodedRaster* raster;
    };
    const Slot slots[] = {{0x98, "gradient", &out.gradient},
                          {0x9C, "clouds", &out.clouds},
                          {0xA0, "sky envmap", &out.sky_envmap},
                          {0xA4, "sun corona", &out.sun_corona}};
    for (const Slot& s : slots) {
        const uint32_t offset = file.u32(s.at);
        // A zero offset means the raster is absent. It stays empty and is no error.
        if (offset == 0) continue;
        std::string reason;
        if (!decode_raster(file, offset, gs, *s.raster, 0, &reason)) {
            if (err) *err = std::string("ENVIRO.DAT ") + s.name + ": " + reason;
            return false;
        }
    }
    return true;
}

bool find_txd_raster(Bytes txd, const std::string& name, GsMemory& gs, DecodedRaster& out) {
    std::vector<TxdEntry> entries;
    if (!read_txd(txd, entries)) return false;
    const std::string wanted = lower_ascii(name);
    // The game cut some names to 15 characters: such a name stands for the
    // one longer name it begins.
    const bool prefix_rule = wanted.size() == 15;
    size_t candidates = 0;
    uint64_t candidate = 0;
    for (const TxdEntry& e : entries) {
        RasterHeader h;
        if (e.offset > SIZE_MAX || !read_raster_header(txd, size_t(e.offset), h)) continue;
        const std::string have = lower_ascii(h.name);
        // An exact match, ignoring ASCII case, wins at once, even after a prefix candidate was
        // seen; that is why candidates are only noted below and decoded after the loop.
        if (have == wanted) return decode_raster(txd, size_t(e.offset), gs, out, 0);
        if (prefix_rule && have.size() >= 16 && have.compare(0, 15, wanted) == 0) {
            ++candidates;
            candidate = e.offset;
        }
    }
    // Two longer names with the same 15-character start are ambiguous, so neither is taken.
    if (candidates != 1) return false;
    return decode_raster(txd, size_t(candidate), gs, out, 0);
}

// -- sky domes ------------------------------------------------------------------

namespace {

// One dome's shape. v runs from v_rim on the first ring to v_top on the last, except that flat_v
// leaves it 0 throughout; u_repeat is how often the texture goes round.
struct SkyRow {
    float extent, height, u_repeat, v_rim, v_top;
    int segments, rings;
    bool flat_v, translucent;
};
constexpr SkyRow kSkyRows[6] = {
    {1.0f, -1.0f, 1.0f, 0.765625f, 1.015625f, 32, 12, false, false},
    {1.0f, 1.0f, 1.0f, 0.765625f, 0.015625f, 32, 12, false, false},
    {0.75f, 1.0f, 2.0f, 1.0f, 0.0f, 64, 12, false, true},
    {1.0f, -1.0f, 1.0f, 0.765625f, 1.015625f, 8, 6, false, false},
    {1.0f, 1.0f, 1.0f, 0.765625f, 0.015625f, 8, 6, false, false},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 8, 6, true, true},
};

}  // namespace

SkyLayer build_sky_layer(int layer, float u_offset) {
    SkyLayer out;
    out.index = layer;
    // The unsigned comparison also rejects negative layers, which return without vertices.
    if (unsigned(layer) > 5) return out;
    const SkyRow& r = kSkyRows[layer];
    float b = 0, c = 0;
    if (!r.flat_v) {
        const float a = r.extent;
        const float mmax = 2 * a - a * a;
        // Solves v = b + c x m for v_rim at m = 0 and v_top at m = mmax. For layer 2, extent 0.75
        // gives mmax = 0.9375, b = 1 and c = -1 / 0.9375.
        b = (1.0f / mmax) * (mmax * r.v_rim + r.v_top * -0.0f);
        c = (1.0f / mmax) * (r.v_top - r.v_rim);
    }
    const float u0 = layer == 2 ? u_offset : 0.0f;
    out.vertices.reserve(size_t(r.segments + 1) * size_t(r.rings + 1));
    // The last column repeats the first one's positions with u advanced by u_repeat, so the
    // texture does not run backwards across the seam.
    for (int i = 0; i <= r.segments; ++i) {
        const float f = float(i) / float(r.segments);
        const float theta = f * 6.2831855f;
        const float s = std::sin(theta), co = std::cos(theta);
        const float u = u0 + f * r.u_repeat;
        for (int j = 0; j <= r.rings; ++j) {
            const float l = (r.extent * float(j)) / float(r.rings);
            const float m = 2 * l - l * l;
            // Radius k shrinks as height m grows: l = 0.5 gives 0.75 for both. An extent of 1
            // closes the dome to a point, while 0.75 leaves an opening of radius 0.4375.
            const float k = 1 - l * l;
            out.vertices.push_back({co * k, m * r.height, s * k, u, b + c * m});
        }
    }
    const uint32_t ring = uint32_t(r.rings + 1);
    for (int i = 0; i < r.segments; ++i)
        for (int j = 0; j < r.rings; ++j) {
            // Vertices are stored column by column, so p + 1 is the next ring and p + ring the
            // next segment.
            const uint32_t p = uint32_t(i) * ring + uint32_t(j);
            for (uint32_t v : {p, p + ring, p + 1, p + ring, p + ring + 1, p + 1}) out.indices.push_back(v);
        }
    if (r.translucent) {
        const uint8_t colour[4] = {64, 64, 64, 128};
        std::copy(colour, colour + 4, out.colour);
        out.blend = 1;
        out.layer_word = 0xFF000000u;
    } else {
        const uint8_t colour[4] = {128, 128, 128, uint8_t(layer == 0 ? 32 : 0)};
        std::copy(colour, colour + 4, out.colour);
    }
    out.scrolls = layer == 2;
    return out;
}

// For t from 0 up the result lies in [-1, 0) and repeats every half unit: t = 0.7 gives 1.4 - 2 =
// -0.6. For negative t truncation goes the other way, and the result lies in (-2, -1].
float cloud_u_offset(float t) {
    const float s = 2 * t;
    // Truncated to a 32-bit integer as the game does; saturated out of range.
    float whole;
    if (!(s > -2147483648.0f))
        whole = std::isnan(s) ? 0.0f : -2147483648.0f;
    else if (s >= 2147483648.0f)
        whole = 2147483647.0f;
    else
        whole = float(int32_t(s));
    return s - (whole + 1);
}

// -- backdrop ------------------------------------------------------------------

namespace {

struct Rgbaf {
    float c[4] = {};
};

// Bilinear sample in texel units: columns wrap, rows clamp.
Rgbaf sample(const Image& img, float x, float y) {
    Rgbaf out;
    const int w = img.width, h = img.height;
    if (w < 1 || h < 1 || img.rgba.size() < size_t(w) * size_t(h) * 4) return out;
    const float fx = std::floor(x), fy = std::floor(y);
    // fmod keeps the sign of its argument, hence the added width: column -1 of 64 becomes 63.
    // Non-finite input gives column 0.
    const auto wrap = [w](double n) {
        double m = std::fmod(n, double(w));
        if (m < 0) m += w;
        return std::isfinite(m) ? std::min(int(m), w - 1) : 0;
    };
    const auto clamp_row = [h](double n) {
        if (!(n > 0)) return 0;
        return n >= h - 1 ? h - 1 : int(n);
    };
    const int x0 = wrap(fx), x1 = wrap(double(fx) + 1);
    const int y0 = clamp_row(fy), y1 = clamp_row(double(fy) + 1);
    const float tx = x - fx, ty = y - fy;
    const auto p = [&](int row, int col, int ch) {
        return float(img.rgba[(size_t(row) * size_t(w) + size_t(col)) * 4 + size_t(ch)]) / 255.0f;
    };
    for (int ch = 0; ch < 4; ++ch)
        out.c[ch] = (1 - ty) * ((1 - tx) * p(y0, x0, ch) + tx * p(y0, x1, ch)) +
                    ty * ((1 - tx) * p(y1, x0, ch) + tx * p(y1, x1, ch));
    return out;
}

// NaN fails the first test and becomes 0, so to_byte receives a value from 0 to 1.
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

uint8_t to_byte(float v01) { return uint8_t(std::lround(v01 * 255.0f)); }

}  // namespace

// Each row blends two gradient colours, p and q, by a mask b taken from the gradient's alpha along
// the horizon; b is also stored as the pixel's alpha. Without a gradient the image stays all zero.
Image build_backdrop(const Enviro& env, const float* d, float time) {
    constexpr int kW = 64, kH = 32;
    Image out;
    out.width = kW;
    out.height = kH;
    out.rgba.assign(size_t(kW) * kH * 4, 0);
    if (env.gradient.levels.empty()) return out;
    const Image& g = env.gradient.levels[0];
    const float W = float(g.width), H = float(g.height);

    // Time moves u0 from 1/64 to 31/64 and u1 stays half a texture further on, so each keeps to
    // its own half. Time 0.5 gives 0.25 and 0.75.
    const float u0 = time < 0 ? 1.0f / 64 : std::min(time, 1.0f) * 0.46875f + 1.0f / 64;
    const float u1 = u0 + 0.5f;
    // Inverts the domes' height curve m = 2l - l x l, mirrored below the horizon: 0.75 gives 0.5
    // and -0.75 gives -0.5. The max calls keep the root real when d[1] slightly exceeds unit
    // length.
    const float e = d[1] < 0 ? std::sqrt(std::max(d[1] + 1, 0.0f)) - 1 : 1 - std::sqrt(std::max(1 - d[1], 0.0f));
    float az = std::atan2(d[2], d[0]) / 6.2831855f;
    if (az < 0) az += 1;
    // The middle of the image samples u = 16 - az, which wraps to -az; the whole turns only keep u
    // positive.
    const float us = 15.5f - az;
    const auto gn = [&](int n) {
        // The upper limit keeps the curve at or below 24/32 = 0.75. There is no lower limit
        // because sample clamps rows: e = 0 and n = 0 give -0.375, which reads the first row.
        return std::min(24 * ((e + (std::sqrt(float(n) / 24) - 1)) + 0.5f), 24.0f) * 0.03125f;
    };

    for (int r = 0; r < kH; ++r) {
        const float row = ((float(r) + 0.5f) * 0.03125f + 0.015625f) * H - 0.5f;
        const Rgbaf p = sample(g, u0 * W - 0.5f, row);
        const Rgbaf q = sample(g, u1 * W - 0.5f, row);
        float vr;
        if (r < 24) {
            const int n = r & ~1;
            const float a = gn(n), b = gn(n + 2);
            // The curve is evaluated at even rows only and is linear between them. Row 5 uses n =
            // 4 and weight (5.5 - 4) / 2 = 0.75.
            vr = (a + (b - a) * (float(r) + 0.5f - float(n)) / 2) * H - 0.5f;
        } else {
            // The last eight rows do not depend on the direction: v goes from 0.78125 at row 24 to
            // 1 at row 31.
            vr = ((float(r) + 0.5f - 24) * 0.25f * 0.125f + 0.765625f) * H - 0.5f;
        }
        for (int k = 0; k < kW; ++k) {
            const float uk = (us + ((us + 1) - us) * (float(k) + 0.5f) * (1.0f / 64)) * W - 0.5f;
            const float b = clamp01(sample(g, uk, vr).c[3]);
            uint8_t* px = &out.rgba[(size_t(r) * kW + size_t(k)) * 4];
            for (int ch = 0; ch < 3; ++ch) px[ch] = to_byte(clamp01(p.c[ch] + b * (q.c[ch] - p.c[ch])));
            px[3] = to_byte(b);
        }
    }
    return out;
}

// -- fog ------------------------------------------------------------------

namespace {

// Scales 1.0 to 128, the unit fog_amount divides by, and rounds to nearest.
uint8_t fog_entry(float value) {
    const float v = value * 128 + 0.5f;
    if (!(v >= 1)) return 0;  // cut toward zero, below 0 clamped (NaN too)
    if (v >= 255) return 255;
    return uint8_t(int(v));
}

}  // namespace

FogModel fog_model(const Enviro& env) {
    const float* s = env.set_a;
    FogModel f;
    f.density = s[4] * 0.0003f;
    if (f.density > 0.4f) f.density = 0.4f;
    if (f.density < 0.003f) f.density = 0.003f;
    f.range = 10000.0f;
    // Depth is z_offset + z_scale / z, with density serving as the near distance and 0.0001 as 1 /
    // range. The two constants are the difference and the sum of the end depths, so z = density
    // maps to about 16775537 and z = 10000 to about 1678.
    f.z_scale = -16773859.0f / (0.0001f - 1 / f.density);
    f.z_offset = (16777215.0f - (1 / f.density + 0.0001f) * f.z_scale) * 0.5f;
    f.strength = s[5];
    f.base = s[6];
    for (int i = 0; i < 3; ++i) f.colour[i] = s[i];
    f.table[0] = fog_entry(f.base);
    for (int i = 1; i < 12; ++i) f.table[i] = fog_entry(f.strength);
    for (int i = 12; i < 256; ++i) {
        const float t = float(i - 12) / 243.0f;
        // q falls from 1 at entry 12 to 0 at entry 255. The two curves below meet at q = 0.75,
        // where both give 0.75, so the table has no step there.
        const float q = (1.4f / (t + 0.4f) - 1) / 2.5f;
        float shape = q < 0.75f ? (4.0f / 3.0f) * q * q : 1 - 4 * (1 - q) * (1 - q);
        if (i == 253) shape = 7.4604477e-6f;
        if (i == 254) shape = 1.8542245e-6f;
        f.table[i] = fog_entry(f.strength * shape);
    }
    return f;
}

float fog_amount(const FogModel& fog, float z) {
    // Also keeps the division below away from zero.
    if (z <= 0) return 0;
    const float x = fog.z_offset + fog.z_scale / z;
    // Depth grows towards the viewer, so large values mean no fog. With density 0.03, z = 50 gives
    // about 11692 and entry 45, while z = 10000 gives about 1678 and entry 6, which holds full
    // strength.
    if (x >= 65535.0f) return 0;
    int i = 0;
    if (x >= 256.0f) i = std::min(int(x) >> 8, 255);  // below 256 (and NaN) the first entry
    return float(fog.table[i]) / 128.0f;
}

}  // namespace q9asset
