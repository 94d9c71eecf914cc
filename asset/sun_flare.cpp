/*
 * Turns the sun's screen position into textured quads, and tells from a route's last characters
 * whether it has a sun. The table is filled first, from an ELF's bytes, and sun_flare then only
 * reads it. That call clips a box around the sun to the screen, takes the area left as the visible
 * fraction and dims the glow by it; the ghosts reuse the dimmed colour and the glow's size.
 * Positions are integer sixteenths of a pixel, scaled by 0.0625 on output.
 */
#include "asset/sun_flare.h"

#include <algorithm>
#include <cstring>

#include "asset/disc.h"
#include "asset/effects_fixed.h"
#include "asset/elf.h"
#include "asset/vu_float.h"

namespace q9asset {

bool sun_flare_table_from_program(Bytes file, SunFlareTable& table) {
    table = SunFlareTable{};
    std::vector<ElfSegment> segments;
    if (!elf_segments(file, segments)) return false;
    // The 288 bytes are 12 rows of 24: position, size, three colour floats and the flags. Both
    // addresses are resolved before a row is read, so a failure leaves the table as reset.
    const auto rows = elf_offset_of(segments, kSunFlareRowsAddress, 288);
    const auto enabled = elf_offset_of(segments, kSunFlareSwitchAddress, 1);
    if (!rows || !enabled) return false;
    for (int r = 0; r < 12; ++r) {
        const size_t at = *rows + 24 * size_t(r);
        SunFlareRow& row = table.rows[r];
        row.position = file.f32(at);
        row.size = file.f32(at + 4);
        for (int c = 0; c < 3; ++c) row.colour[c] = file.f32(at + 8 + 4 * size_t(c));
        row.flags = int32_t(file.u32(at + 20));
    }
    // Any nonzero byte becomes 1, because sun_flare tests bit 0 for the ghosts but nonzero for the
    // glow's texture half; a 2 would split the two.
    table.enabled = file.u8(*enabled) != 0 ? 1 : 0;
    table.loaded = 1;
    return true;
}

bool read_sun_flare_table(const std::string& path, SunFlareTable& table, std::string* error) {
    table = SunFlareTable{};
    std::vector<uint8_t> bytes;
    if (!disc::read_file(path, bytes, kProgramFileCap)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    if (!sun_flare_table_from_program(bytes, table)) {
        if (error) *error = path + ": not the retail ELF (no D_004BB610 / D_004E1978)";
        return false;
    }
    return true;
}

bool route_has_sun(const std::string& route) {
    size_t end = route.size();
    while (end > 0 && (route[end - 1] == '/' || route[end - 1] == '\\')) --end;
    // Each sunless name has eight characters: `data\eu\m2_v1/` gives `EU/M2_V1`. A shorter route
    // matches none and counts as having a sun.
    std::string tail = route.substr(end >= 8 ? end - 8 : 0, end >= 8 ? 8 : end);
    for (char& c : tail) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c == '\\') c = '/';
    }
    return tail != "EU/M2_V1" && tail != "EU/M2_V2" && tail != "US/P2_V1" && tail != "US/P2_V2";
}

SunFlareOutput sun_flare(const SunFlareInput& in, const SunFlareTable& table, int32_t texture_width,
                         int32_t texture_height) {
    SunFlareOutput out;
    const float x = in.x, y = in.y;
    const int64_t W = trunc_i32(in.width), H = trunc_i32(in.height);
    // Negated so that a NaN position is rejected too.
    if (!(x > -6.5f && y > -6.5f && x < float(W) + 6.5f && y < float(H) + 6.5f)) return out;
    out.visible = 1;
    const int64_t xi = trunc_i32(16.0f * x), yi = trunc_i32(16.0f * y);
    const int64_t W16 = 16 * W, H16 = 16 * H;
    const int64_t left = std::max<int64_t>(xi, 112) - 112, top = std::max<int64_t>(yi, 112) - 112;
    const int64_t right = std::min<int64_t>(W16, xi + 112), bottom = std::min<int64_t>(H16, yi + 112);
    // An unclipped box is 224 x 224 sixteenths, 50176 / 256 = 196, so the fraction is 1; a sun at
    // x = 0 keeps 112 x 224, which gives 98 and 0.5.
    const float vis = float((right - left) * (bottom - top) / 256) / 196.0f;
    out.fraction = vis;
    out.box[0] = float(uint32_t(left & ~int64_t(15))) * 0.0625f;
    out.box[1] = float(uint32_t(top & ~int64_t(15))) * 0.0625f;
    out.box[2] = float(uint32_t((right + 15) & ~int64_t(15))) * 0.0625f;
    out.box[3] = float(uint32_t((bottom + 15) & ~int64_t(15))) * 0.0625f;

    const float s = in.half_width * 16.0f, t = s * in.height_factor;
    const int64_t si = trunc_i32(s), ti = trunc_i32(t);
    const float A = float(texture_width), B = float(texture_height);
    SunFlareQuad glow;
    glow.left = float(xi - si) * 0.0625f;
    glow.top = float(yi - ti) * 0.0625f;
    glow.right = float(si + xi) * 0.0625f;
    glow.bottom = float(ti + yi) * 0.0625f;
    glow.u_left = 0.5f / A;
    glow.v_top = 0.5f / B;
    glow.u_right = (A - 0.5f) / A;
    const float V = table.enabled != 0 ? B / 2 : B;
    glow.v_bottom = (V - 0.5f) / B;
    const int32_t C[3] = {trunc_i32(in.colour[0] * vis), trunc_i32(in.colour[1] * vis), trunc_i32(vis * in.colour[2])};
    std::memcpy(glow.colour, C, sizeof C);
    out.quads.push_back(glow);

    if (table.loaded != 1 || (table.enabled & 1) == 0) return out;
    const float k = 0.9345678687095642f;
    const float d = vu_in(in.seed);
    const float a = vu_mul(d, k), b = vu_mul(d, a);
    float f = vu_sub(b, float(trunc_i32(b)));
    const int64_t cx = W16 >> 1, cy = H16 >> 1;
    const float ox = float(xi - cx), oy = float(yi - cy);
    const float sx = float(si), sy = float(ti);
    for (const SunFlareRow& row : table.rows) {
        // f carries over from row to row, so each ghost's flicker depends on the rows before it
        // and their order matters.
        f = vu_sub(f, k);
        f = vu_mul(f, f);
        const uint32_t bits = float_bits(f);
        const int64_t h = ((bits >> 16) ^ (bits >> 8) ^ bits) & 0xFF;
        // g runs from 65280 down to 48960, so the flicker dims a ghost by a quarter at most: with
        // h = 255 a glow colour of 128 becomes 96.
        const int64_t g = 65280 - 64 * h;
        const int64_t mx = cx + trunc_i32(ox * row.position), my = cy + trunc_i32(oy * row.position);
        const int64_t hw = trunc_i32(sx * row.size), hh = trunc_i32(sy * row.size);
        SunFlareQuad q;
        q.left = float(mx - hw) * 0.0625f;
        q.top = float(my - hh) * 0.0625f;
        q.right = float(mx + hw) * 0.0625f;
        q.bottom = float(my + hh) * 0.0625f;
        for (int i = 0; i < 3; ++i) q.colour[i] = trunc_i32(row.colour[i] * float((g * C[i]) / 65280));
        // A ghost cell is half the texture wide and a quarter high, in the lower half. For 128 x
        // 128 and flags 3, U is 64.5 and Vc is 96.5, as `flags & 2` yields 2 and 2 x 0.125 is a
        // quarter.
        const float U = A * float(row.flags & 1) * 0.5f + 0.5f;
        const float Vc = B / 2 + B * float(row.flags & 2) * 0.125f + 0.5f;
        q.u_left = U / A;
        q.v_top = Vc / B;
        q.u_right = (A * 0.5f + U - 0.5f) / A;
        q.v_bottom = (B * 0.25f + Vc - 0.5f) / B;
        out.quads.push_back(q);
    }
    return out;
}

}  // namespace q9asset
