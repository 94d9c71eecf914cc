/*
 * Fills the uniform blocks of the night, emissive, beam, motion blur and lens drop passes from
 * FrameParams, and settles on the CPU which draws take part, which pixels are touched and which
 * blend or sampler applies. The functions share no mutable state and work from their arguments
 * alone. Blocks start zeroed, so a lane that is not written reads 0. When the view-projection
 * cannot be inverted, the night block falls back to the identity, while the beam and motion
 * functions return false and leave a zeroed block, so their result has to be checked before use.
 */
#include "gfx/pass_uniforms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/matrix.h"

namespace q9gfx {

// The blocks are handed over as raw bytes, so a field added or resized here must be matched in the
// shader programs. The night block, for example, is one 64-byte matrix and eight 16-byte vectors:
// 64 + 128 = 192.
static_assert(sizeof(NightUniforms) == 192 && sizeof(EmissiveUniforms) == 64 && sizeof(BeamUniforms) == 2080 &&
                  sizeof(MotionUniforms) == 1072 && sizeof(DropUniforms) == 432,
              "the uniform blocks keep the programs' sizes");

namespace {

void put3(float* out, const std::array<float, 3>& v, float w) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    out[3] = w;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// m x (x, y, z, 1) for a column-major matrix.
std::array<float, 4> transform(const float* m, const float* p, float w = 1) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r) out[size_t(r)] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * w;
    return out;
}

// The step through int32_t matters: converting a negative float straight to an unsigned type is
// undefined. A cell of -1 becomes 0xFFFFFFFF, and fractions are cut towards zero.
uint32_t lane(float v) { return uint32_t(int32_t(v)); }

}  // namespace

std::array<float, 3> cell_hash(const std::array<float, 3>& cell, int stream) {
    uint32_t v[3] = {lane(cell[0]), lane(cell[1]), lane(cell[2])};
    // The stream shifts the three lanes by different amounts, so one cell can give several
    // unrelated triples. Stream 0 adds nothing and so equals a negative stream.
    if (stream >= 0) {
        const uint32_t s = uint32_t(stream);
        v[0] += s * 2654435769u;
        v[1] += s * 2135587861u;
        v[2] += s * 2246822507u;
    }
    for (uint32_t& x : v) x = x * 1664525u + 1013904223u;
    // The order of these lines is part of the hash: the second uses the new v[0], and the third
    // uses both new values. Products and sums wrap modulo 2^32.
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    for (uint32_t& x : v) x ^= x >> 16;
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    // A float holds 24 bits exactly, so the low 8 are dropped first. The largest result is
    // 16777215 / 16777216, which keeps the range at 0 up to but not including 1.
    return {float(v[0] >> 8) / 16777216.0f, float(v[1] >> 8) / 16777216.0f, float(v[2] >> 8) / 16777216.0f};
}

// -- night -------------------------------------------------------------------

NightUniforms night_uniforms(const FrameParams& f, int mode, float kept) {
    NightUniforms u{};
    // mat4_invert leaves its output untouched on failure, which would leave a matrix of zeros
    // here.
    if (!mat4_invert(f.view_proj.data(), u.inv)) std::memcpy(u.inv, kIdentity.data(), sizeof u.inv);
    u.a[0] = mode == 1 ? 1.0f : 0.0f;
    u.a[1] = f.night_saturation;
    u.a[2] = f.night_gamma;
    u.a[3] = std::max(f.night_scale, 0.01f);
    put3(u.tint, f.night_tint, f.night_cloud);
    put3(u.sky, f.night_sky, f.night_stars);
    put3(u.zenith, f.night_zenith, 0);
    put3(u.horizon, f.night_horizon, 0);
    const float moon_sum = f.moon_colour[0] + f.moon_colour[1] + f.moon_colour[2];
    // A moon without colour gets size 0, whatever size the frame asks for.
    put3(u.moon, f.moon_dir, moon_sum > 0 ? f.moon_size : 0.0f);
    put3(u.moon_col, f.moon_colour, f.moon_glow);
    // The fourth lane carries kept only in mode 0, capped at 1. A negative kept, like any other
    // mode, gives 0.
    put3(u.eye, f.eye, mode == 0 && kept >= 0 ? std::min(kept, 1.0f) : 0.0f);
    return u;
}

bool fixture_draw(const DrawItem& item, int mode) {
    // The two kinds of pass select by different fields: the lit mode by fixture_lit, the others by
    // a non-zero emissive class. A draw can therefore belong to one, both or neither.
    if (mode == kLitFixtures ? !item.fixture_lit : item.emissive == 0) return false;
    return !item.overlay && !item.effect && !item.late && item.textured && item.index_count != 0 && item.kind == 1;
}

EmissiveUniforms emissive_uniforms(const FrameParams& f, const DrawItem& item, int mode) {
    EmissiveUniforms u{};
    const int cls = item.emissive;
    u.a[0] = mode == kLitFixtures ? f.fixture_level : f.fixture_night_level;
    // Classes above 1 replace the frame's two edges by a fixed pair below zero; classes 0 and 1
    // keep the frame's.
    u.a[1] = cls > 1 ? -2.0f : f.fixture_edges[0];
    u.a[2] = cls > 1 ? -1.0f : f.fixture_edges[1];
    u.a[3] = item.blend == 1 ? item.alpha_ref : 0.0f;
    if (cls == 3)
        put3(u.b, {f.fixture_tint[0], f.fixture_tint[1], f.fixture_tint[2]}, std::clamp(f.fixture_tint[3], 0.0f, 1.0f));
    else
        put3(u.b, {1, 1, 1}, 1);
    // In the lit mode 8 takes the place of the class, so the class itself does not reach the
    // shader through this lane.
    u.c[0] = mode == kLitFixtures ? 8.0f : float(cls);
    u.c[1] = float(item.emissive_level) / 255.0f;
    u.c[2] = float(std::max<int>(item.emissive_size[0], 1));
    u.c[3] = float(std::max<int>(item.emissive_size[1], 1));
    const bool second = mode == kLitFixtures && f.fixture_style > 1;
    // Four styles come from two flags: the alternate fixtures get 1, or 2 with the second style;
    // the others get 0, or 3 with it. The second style counts in the lit mode only.
    const float style = item.fixture_alt ? (second ? 2.0f : 1.0f) : (second ? 3.0f : 0.0f);
    put3(u.d, f.eye, style);
    return u;
}

// -- night light pass -------------------------------------------------------

float ambient_share(const FrameParams& f) { return std::clamp(f.night_ambient * f.night_ambient_scale, 0.0f, 1.0f); }

// The counts are clamped as in beam_uniforms, so a negative count means none. Ambient light alone
// does not make this true.
bool night_lights_in_use(const FrameParams& f) {
    return std::clamp(f.beam_count, 0, 8) > 0 || std::clamp(f.lamp_count, 0, 32) > 0 ||
           std::clamp(f.glow_count, 0, 16) > 0;
}

bool beam_uniforms(const FrameParams& f, int w, int h, bool shadows, int shadow_texels, BeamUniforms* out) {
    BeamUniforms& u = *out;
    u = BeamUniforms{};
    if (!mat4_invert(f.view_proj.data(), u.inv)) return false;
    // The clamped counts drive both the loops below and the counts sent in the block (eye, srange
    // and bshape), so the shader reads no more entries than were filled.
    const int beams = std::clamp(f.beam_count, 0, 8), lamps = std::clamp(f.lamp_count, 0, 32),
              glows = std::clamp(f.glow_count, 0, 16);
    put3(u.eye, f.eye, float(beams));
    std::memcpy(u.shape, f.beam_cone.data(), sizeof u.shape);
    put3(u.core, f.beam_core, 0);
    u.range[0] = f.beam_range[0];
    u.range[1] = f.beam_range[1];
    u.range[2] = 1.0f / float(std::max(w, 1));
    u.range[3] = 1.0f / float(std::max(h, 1));
    put3(u.tint, f.beam_tint, 0);
    u.tun[0] = ambient_share(f);
    u.tun[1] = f.ambient_range[0];
    u.tun[2] = f.ambient_range[1];
    u.tun[3] = std::clamp(f.wetness, 0.0f, 1.0f);
    for (int i = 0; i < beams; ++i) {
        const BeamLight& b = f.beam_lights[size_t(i)];
        put3(u.lpos[i], b.position, std::clamp(b.level, 0.0f, 2.0f));
        put3(u.ldir[i], b.direction, 0);
    }
    // Without shadows the sun matrix and sun_p stay zero, including the map size in sun_p[0].
    if (shadows) {
        std::memcpy(u.sun_vp, f.sun_vp.data(), sizeof u.sun_vp);
        u.sun_p[0] = float(shadow_texels);
        u.sun_p[1] = f.sun_extent * std::clamp(f.sun_fade, 0.05f, 1.0f);
        u.sun_p[2] = f.shadow_wide == 1 ? 1.0f : 0.0f;
        u.sun_p[3] = std::clamp(f.shadow_strength, 0.0f, 1.0f);
    }
    // The first elements of lamp_shape go into sshape; elements 4 and 5 follow separately in
    // srange.
    std::memcpy(u.sshape, f.lamp_shape.data(), sizeof u.sshape);
    u.srange[0] = f.lamp_shape[4];
    u.srange[1] = f.lamp_shape[5];
    u.srange[2] = float(lamps);
    for (int i = 0; i < lamps; ++i) {
        const Lamp& l = f.lamps[size_t(i)];
        put3(u.spos[i], l.position, std::clamp(l.level, 0.0f, 1.0f));
        put3(u.scol[i], l.colour, std::clamp(l.scale, 0.25f, 4.0f));
    }
    put3(u.bshape, f.glow_shape, float(glows));
    for (int i = 0; i < glows; ++i) {
        const Glow& g = f.glows[size_t(i)];
        put3(u.bpos[i], g.position, std::max(g.size, 0.5f));
        put3(u.bdir[i], g.direction, std::clamp(g.level, 0.0f, 1.0f));
    }
    return true;
}

PixelRect beam_scissor(const FrameParams& f, int w, int h, bool shadows) {
    PixelRect full;
    // The rectangle below bounds the beams alone. Lamps, glows, a noticeable ambient share or
    // shadows can change pixels outside it, so they need the whole target.
    if (std::clamp(f.lamp_count, 0, 32) > 0 || std::clamp(f.glow_count, 0, 16) > 0 || ambient_share(f) > 0.001f ||
        shadows)
        return full;
    const int beams = std::clamp(f.beam_count, 0, 8);
    if (beams == 0) return full;
    const float reach = f.beam_range[1];
    const float c = f.beam_cone[1];
    const float s = std::sqrt(std::max(1 - c * c, 0.0f));
    // beam_cone[1] is used as the cosine of the half angle, so this is reach times its tangent. A
    // cosine of 0.8 and a reach of 100 give 100 * 0.6 / 0.8 = 75. The floor of 0.05 keeps the
    // divisor positive.
    const float half = reach * s / std::max(c, 0.05f);
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    auto add = [&](const float* p) {
        const auto k = transform(f.view_proj.data(), p);
        // A point beside or behind the camera has no usable projection, so it makes the caller
        // give up the bound. The negated test also catches NaN.
        if (!(k[3] >= 0.05f)) return false;
        const float x = (0.5f + 0.5f * k[0] / k[3]) * float(w), y = (0.5f - 0.5f * k[1] / k[3]) * float(h);
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        return true;
    };
    for (int i = 0; i < beams; ++i) {
        const BeamLight& b = f.beam_lights[size_t(i)];
        float d[3] = {b.direction[0], b.direction[1], b.direction[2]};
        const float len = std::sqrt(dot3(d, d));
        if (len > 0)
            for (float& x : d) x /= len;
        // Two axes across the direction, from the world's up (or x) axis.
        const float ref[3] = {std::fabs(d[1]) >= 0.9f ? 1.0f : 0.0f, std::fabs(d[1]) >= 0.9f ? 0.0f : 1.0f, 0};
        float a1[3] = {d[1] * ref[2] - d[2] * ref[1], d[2] * ref[0] - d[0] * ref[2], d[0] * ref[1] - d[1] * ref[0]};
        const float l1 = std::sqrt(dot3(a1, a1));
        if (l1 > 0)
            for (float& x : a1) x /= l1;
        const float a2[3] = {d[1] * a1[2] - d[2] * a1[1], d[2] * a1[0] - d[0] * a1[2], d[0] * a1[1] - d[1] * a1[0]};
        // The beam is enclosed by a pyramid: its apex here and four corners at full reach. A
        // convex shape lying wholly in front of the camera projects inside the box of its
        // projected corners, so five points are enough.
        if (!add(b.position.data())) return full;
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                float p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = b.position[size_t(k)] + d[k] * reach + a1[k] * half * float(sx) + a2[k] * half * float(sy);
                if (!add(p)) return full;
            }
    }
    PixelRect r;
    r.full = false;
    // Clamped as floats first: a point near the camera's plane lands far off.
    const int x0 = int(std::clamp(std::floor(lo[0]) - 2, 0.0f, float(w)));
    const int y0 = int(std::clamp(std::floor(lo[1]) - 2, 0.0f, float(h)));
    const int x1 = int(std::clamp(std::ceil(hi[0]) + 2, 0.0f, float(w)));
    const int y1 = int(std::clamp(std::ceil(hi[1]) + 2, 0.0f, float(h)));
    r.x = x0;
    r.y = y0;
    r.w = std::max(x1 - x0, 0);
    r.h = std::max(y1 - y0, 0);
    // A beam wholly off the target is clamped to zero width or height. Both are then cleared, with
    // full left false, so the result means no pixels and not the whole target.
    if (r.w == 0 || r.h == 0) r.w = r.h = 0;
    return r;
}

// -- sun ----------------------------------------------------------------------

int shadow_map_size(int texels) { return std::clamp(texels, 256, 4096); }

int car_caster_coverage(const CarParams& car) {
    // A door strictly between 0 and 1 casts nothing. A negative door scales the coverage by its
    // magnitude, and 0 or 1 and above count as full.
    if (car.door > 0 && car.door < 1) return 0;
    const float g = car.door < 0 ? -car.door : 1.0f;
    const float t = std::clamp((car.open - 0.18f) / 0.14f, 0.0f, 1.0f);
    // The coverage rises smoothly while open goes from 0.18 to 0.32, then is rounded to 0..255.
    // With door 0 and open 0.215, t is 0.25 and the result is 0.15625 * 255, rounded to 40.
    return int(std::floor(g * t * t * (3 - 2 * t) * 255 + 0.5f));
}

bool caster_in_sun_square(const Mat4& sun_vp, const Mat4& model, float radius, bool car) {
    const float origin[3] = {model[12], model[13], model[14]};
    const auto q = transform(sun_vp.data(), origin);
    for (int r = 0; r < 2; ++r) {
        float limit = 1.25f;
        if (!car) {
            const float row[3] = {sun_vp[size_t(r)], sun_vp[size_t(4 + r)], sun_vp[size_t(8 + r)]};
            // The row's length is how far one world unit can move a point along this clip axis, so
            // the square grows by the radius in clip units. A scale of 0.01 and a radius of 10
            // give a limit of 1.1. The model's own scale is not applied to the radius.
            limit = std::sqrt(dot3(row, row)) * radius + 1;
        }
        // There is no division by w, so the test holds for a sun matrix whose w stays 1. Written
        // as a negated comparison, it rejects NaN.
        if (!(std::fabs(q[size_t(r)]) <= limit)) return false;
    }
    return true;
}

bool sun_box_valid(const std::array<float, 4>& box) { return box[2] > box[0] && box[3] > box[1]; }

Mat4 sun_box_view_proj(const Mat4& view_proj, const std::array<float, 4>& box) {
    // The box must have passed sun_box_valid, or hx and hy could be 0 as divisors. The box is
    // stretched to -1..1: for x from 0 to 0.5 the scale is 4 and the offset -1, so 0 maps to -1
    // and 0.5 to 1.
    const float cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    const float hx = (box[2] - box[0]) / 2, hy = (box[3] - box[1]) / 2;
    Mat4 zoom = kIdentity;
    zoom[0] = 1 / hx;
    zoom[5] = 1 / hy;
    zoom[12] = -cx / hx;
    zoom[13] = -cy / hy;
    Mat4 out{};
    // The zoom goes on the left, after the projection. Its offset is then multiplied by clip w,
    // which keeps it right under perspective.
    mat4_mul(zoom.data(), view_proj.data(), out.data());
    return out;
}

bool sun_occluder(const DrawItem& item) {
    if (item.overlay || item.effect || item.kind == 2) return false;
    // Blend 2 casts no shadow here unless the draw is of kind 3 or late.
    return item.blend != 2 || item.kind == 3 || item.late;
}

bool outside_sun_box(const Mat4& zoomed, const DrawItem& item) {
    const auto& lo = item.bounds_min;
    const auto& hi = item.bounds_max;
    // Inverted bounds say nothing about the extent, so the draw is kept. False is the cautious
    // answer throughout this function.
    if (lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]) return false;
    if (item.kind == 1 && item.shade_type == 3 && !item.late) return false;
    const float grow = item.kind == 3 ? 0.5f : 0.0f;
    Mat4 m{};
    mat4_mul(zoomed.data(), item.model.data(), m.data());
    int left = 0, right = 0, below = 0, above = 0, behind = 0;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the low or high side on each axis, which visits all eight
        // corners. Kind 3 is widened by half a model unit on each side.
        const float p[3] = {(i & 1) ? hi[0] + grow : lo[0] - grow, (i & 2) ? hi[1] + grow : lo[1] - grow,
                            (i & 4) ? hi[2] + grow : lo[2] - grow};
        const auto c = transform(m.data(), p);
        for (float v : c)
            if (!std::isfinite(v)) return false;
        // The margin grows with w, so rounding cannot push a corner that lies on a plane outside.
        const float e = std::fabs(c[3]) * 0.001f + 1e-6f;
        left += c[0] < -c[3] - e;
        right += c[0] > c[3] + e;
        below += c[1] < -c[3] - e;
        above += c[1] > c[3] + e;
        behind += c[3] < -e;
    }
    // All eight corners must lie beyond the same plane. Corners spread over several planes may
    // still span the box, so such a draw is kept.
    return left == 8 || right == 8 || below == 8 || above == 8 || behind == 8;
}

// -- photo motion blur --------------------------------------------------------

int blur_frame_count(int frames) { return std::clamp(frames, 1, 64); }

float blur_subframe_offset(int n) {
    int r = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (n & (1 << bit)) r |= 8 >> bit;
    // The low four bits of n are reversed and centred in sixteenths, so successive frames spread
    // over the interval: 0, 1, 2 and 3 give 0.03125, 0.53125, 0.28125 and 0.78125. n and n + 16
    // share an offset.
    return (float(r) + 0.5f) / 16.0f;
}

bool motion_uniforms(const FrameParams& f, int w, int h, MotionUniforms* out) {
    MotionUniforms& u = *out;
    u = MotionUniforms{};
    if (!mat4_invert(f.view_proj.data(), u.inv)) return false;
    std::memcpy(u.vp, f.view_proj.data(), sizeof u.vp);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            u.rm[r][k] = f.blur_rot_open[size_t(r * 3 + k)];
            u.rp[r][k] = f.blur_rot_close[size_t(r * 3 + k)];
        }
    put3(u.eye, f.blur_eye, 0);
    put3(u.cam, f.blur_shift, 0);
    const int boxes = std::clamp(f.blur_box_count, 0, 8);
    u.a[1] = float(boxes);
    // The longest blur in pixels is at most half the height. At h = 1080 that is 540, and c[1]
    // becomes ceil(540 / 32) = 17.
    const float longest = std::clamp(f.shutter, 0.0f, 0.5f) * float(h);
    u.b[0] = longest;
    u.b[1] = float(w);
    u.b[2] = float(h);
    u.b[3] = 8;
    u.c[0] = 32;
    u.c[1] = std::ceil(longest / 32);
    // The target is counted in blocks of 32 pixels, rounded up so that a partial block counts:
    // 1920 x 1080 gives 60 x 34.
    u.c[2] = float(std::max((w + 31) >> 5, 1));
    u.c[3] = float(std::max((h + 31) >> 5, 1));
    for (int k = 0; k < boxes; ++k) {
        const BlurBox& b = f.blur_boxes[size_t(k)];
        // A box takes six vectors of the block: three rows of four floats from elements 0..11,
        // then three rows of three from 12..20. The last lane of the latter three stays 0.
        for (int r = 0; r < 3; ++r) std::memcpy(u.bx[6 * k + r], &b[size_t(4 * r)], sizeof(float) * 4);
        for (int r = 0; r < 3; ++r) std::memcpy(u.bx[6 * k + 3 + r], &b[size_t(12 + 3 * r)], sizeof(float) * 3);
    }
    return true;
}

// -- lens drops -----------------------------------------------------------------

DropUniforms drop_uniforms(const FrameParams& f) {
    DropUniforms u{};
    u.a[0] = float(std::clamp(f.drop_count, 0, 24));
    u.a[1] = f.drop_aspect;
    u.a[2] = f.night_fixtures ? 1.0f : 0.0f;
    u.g[0] = f.night_saturation;
    u.g[1] = f.night_gamma;
    u.g[2] = std::max(f.night_scale, 0.01f);
    put3(u.tint, f.night_tint, 0);
    // All 24 slots are copied whatever the count is; a[0] tells how many of them count.
    for (size_t i = 0; i < 24; ++i) std::memcpy(u.d[i], f.drops[i].data(), sizeof(float) * 4);
    return u;
}

// -- overlays -------------------------------------------------------------------

int overlay_key(const DrawItem& item) {
    // Packs the state that tells overlay pipelines apart into one integer. The low byte is
    // gs_alpha and bits 8 to 11 are flags. Bit 9 is inverted: it is set when blending is off,
    // which overlay_blend relies on.
    return int(item.gs_alpha) | (item.overlay_depth_always ? 1 << 8 : 0) | (item.overlay_blend ? 0 : 1 << 9) |
           (item.overlay_depth_test ? 1 << 10 : 0) | (item.overlay_depth_write ? 1 << 11 : 0);
}

OverlayBlend overlay_blend(int key) {
    using F = BlendFactor;
    // The byte holds four two-bit fields for (a - b) * c + d, where 0 stands for the source
    // colour, 1 for the target and 2 for zero. The value 0x44 gives a 0, b 1, c 0, d 1, the usual
    // alpha blend; 0x48 gives an additive one.
    const int a = key & 3, b = (key >> 2) & 3, c = (key >> 4) & 3, d = (key >> 6) & 3;
    // Any c other than 1 is taken as the source alpha.
    const F x = c == 1 ? F::kDstAlpha : F::kSrcAlpha;
    const F not_x = c == 1 ? F::kOneMinusDstAlpha : F::kOneMinusSrcAlpha;
    if ((key & (1 << 9)) || (d == 0 && a == 2 && b == 2)) return {F::kOne, F::kZero, BlendOp::kAdd};
    // With a equal to b the product vanishes and d alone remains: source, target or black.
    if (a == b && d <= 2) {
        if (d == 0) return {F::kOne, F::kZero, BlendOp::kAdd};
        if (d == 1) return {F::kZero, F::kOne, BlendOp::kAdd};
        return {F::kZero, F::kZero, BlendOp::kAdd};
    }
    if (d == 1 && a == 0 && b == 1) return {x, not_x, BlendOp::kAdd};
    if (d == 1 && a == 0 && b == 2) return {x, F::kOne, BlendOp::kAdd};
    // Here the source is subtracted from the target, hence the reversed operation.
    if (d == 1 && a == 2 && b == 0) return {x, F::kOne, BlendOp::kReverseSubtract};
    if (a == 0 && b == 2 && d == 2) return {x, F::kZero, BlendOp::kAdd};
    return {x, not_x, BlendOp::kAdd};
}

bool subtractive_overlay(const DrawItem& item) {
    // The mask leaves out the two bits of c, so 0x42 and 0x52 both match: a 2, b 0, d 1, the
    // subtracting case of overlay_blend.
    return item.overlay_blend && !item.overlay_depth_always && (item.gs_alpha & 0xCF) == 0x42;
}

PixelRect overlay_scissor(const std::array<float, 4>& box, int w, int h) {
    PixelRect r;
    if (!(box[2] > box[0] && box[3] > box[1])) return r;
    r.full = false;
    r.x = std::max(int(std::floor(box[0] * float(w) + 0.5f)), 0);
    r.y = std::max(int(std::floor(box[1] * float(h) + 0.5f)), 0);
    // The width is taken from the rounded right edge, not rounded by itself, so boxes that share
    // an edge meet without a gap. A box past the target ends with width 0.
    r.w = std::max(std::min(w, int(std::floor(box[2] * float(w) + 0.5f))) - r.x, 0);
    r.h = std::max(std::min(h, int(std::floor(box[3] * float(h) + 0.5f))) - r.y, 0);
    return r;
}

int overlay_sampler_slot(const std::array<uint8_t, 3>& flags) {
    const bool point = flags[0] != 0, ru = flags[1] != 0, rv = flags[2] != 0;
    // The slot numbers must agree with the order in which the samplers are created. Once flags[1]
    // or flags[2] is set, the point slots 7 to 9 lie three above their counterparts 4 to 6.
    if (!ru && !rv) return point ? 1 : 3;
    if (!point) return ru ? (rv ? 6 : 5) : 4;
    return ru ? (rv ? 9 : 8) : 7;
}

std::vector<size_t> overlay_part(const std::vector<DrawItem>& draws, int part) {
    size_t last = draws.size();  // none
    for (size_t i = 0; i < draws.size(); ++i)
        if (draws[i].overlay && draws[i].overlay_depth_test) last = i;
    std::vector<size_t> out;
    for (size_t i = 0; i < draws.size(); ++i) {
        if (!draws[i].overlay) continue;
        // The list is cut after the last depth-tested overlay, and untested ones before it stay in
        // part 1, so part 1 followed by part 2 keeps the drawing order. Without a depth-tested
        // overlay part 1 is empty and part 2 holds them all.
        const bool early = last < draws.size() && i <= last;
        if (part == 0 || (part == 1 && early) || (part == 2 && !early)) out.push_back(i);
    }
    return out;
}

// -- split screen -----------------------------------------------------------------

PixelRect split_rect(float x0, float y0, float x1, float y1, int w, int h) {
    PixelRect r;
    r.full = false;
    r.x = int(std::floor(x0 * float(w) + 0.5f));
    r.y = int(std::floor(y0 * float(h) + 0.5f));
    // Both edges are rounded and then subtracted, so neighbouring views neither overlap nor leave
    // a gap. A width of 1279 split at 0.5 gives 640 and 639.
    r.w = std::max(int(std::floor(x1 * float(w) + 0.5f)) - r.x, 1);
    r.h = std::max(int(std::floor(y1 * float(h) + 0.5f)) - r.y, 1);
    return r;
}

// -- environment capture ---------------------------------------------------------

Mat4 capture_face_view_proj(const std::array<float, 3>& eye, float near, float far, int size, int face) {
    float forward[3], right[3], up[3], view[16];
    env_face(face, forward, right, up);
    mat4_look(eye.data(), forward, up, view);
    Mat4 proj{};
    // The field of view is slightly wider than 90 degrees, so the true face fills all but a border
    // of one texel on each side. At size 128 the scale is 126 / 128. The size must be above 2.
    const float s = float(size - 2) / float(size);
    proj[0] = s;
    proj[5] = s;
    // This is reverse Z with a finite far plane: depth is 1 at near and 0 at far, so the two must
    // differ.
    proj[10] = near / (far - near);
    proj[11] = -1;
    proj[14] = near * far / (far - near);
    Mat4 out{};
    mat4_mul(proj.data(), view, out.data());
    return out;
}

bool capture_on_face(const std::vector<uint8_t>& masks, size_t i, int face) {
    if (masks.empty()) return true;
    // Bit number face of the draw's mask decides, so a mask of 5 means faces 0 and 2. A draw
    // beyond the end of a non-empty list is on no face.
    return i < masks.size() && (masks[i] >> face) & 1;
}

}  // namespace q9gfx
