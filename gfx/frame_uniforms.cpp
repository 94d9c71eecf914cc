/*
 * Sorts draw items into scene phases and depth passes, packs frame and item settings into the
 * float blocks the shader programs read, and works out the numbers behind line width, bloom, depth
 * of field and supersampling. The small predicates on kind, blend, late and effect come first, and
 * the phase, depth and mesh packing code builds on them. Each packer starts from a zeroed block,
 * so a slot it skips reads as 0, and several fourth components carry a flag or a scalar unrelated
 * to the vector beside them. Nothing here keeps mutable state: results depend on the arguments
 * alone.
 */
#include "gfx/frame_uniforms.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace q9gfx {

// The programs' blocks, byte for byte (the SPIR-V's offsets are checked by
// the tests).
static_assert(sizeof(VertexUniforms) == 240 && sizeof(FragmentUniforms) == 160 &&
                  sizeof(ShadowFragmentUniforms) == 256 && sizeof(CarVertexUniforms) == 848 &&
                  sizeof(CarFragmentUniforms) == 272,
              "the uniform blocks keep the programs' sizes");

namespace {

void put3(float* out, const std::array<float, 3>& v, float w) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    out[3] = w;
}

void put4(float* out, const std::array<float, 4>& v) { std::memcpy(out, v.data(), sizeof(float) * 4); }

void put16(float* out, const std::array<float, 16>& m) { std::memcpy(out, m.data(), sizeof(float) * 16); }

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

bool is_line_draw(const DrawItem& item) { return item.kind == 1 && item.shade_type == 3; }

// Kind 3 stays out even with blend 2, so it is phased and depth-written like an opaque draw.
bool is_translucent(const DrawItem& item) { return item.blend == 2 && item.kind != 3; }

// A late item writes depth even when it is a line or translucent, unless the overlay, effect or
// kind 2 test has already turned it away.
bool writes_scene_depth(const DrawItem& item) {
    if (item.kind == 2 || item.overlay || item.effect) return false;
    if (is_line_draw(item) && !item.late) return false;  // lines subtract; they never write depth
    return item.kind == 3 || !is_translucent(item) || item.late;
}

// The order of the tests decides: -1 means no phase, and late wins over effect, so an item with
// both lands in 5. Lines are tested before translucency, so a line with blend 2 still goes in
// phase 1.
int scene_phase(const DrawItem& item) {
    if (item.overlay || item.light) return -1;
    if (item.late) return 5;
    if (item.effect) return 4;
    if (item.kind == 2) return 0;
    if (is_line_draw(item)) return 1;
    if (is_translucent(item)) return 3;
    return 1;
}

// Same rule as writes_scene_depth, except that light items are refused too; a change to one
// usually belongs in the other.
bool in_depth_prepass(const DrawItem& item) {
    if (item.overlay || item.effect || item.light || item.kind == 2) return false;
    if (is_line_draw(item) && !item.late) return false;
    return item.kind == 3 || !is_translucent(item) || item.late;
}

std::array<float, 3> plain_light(const std::array<float, 3>& d) {
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that a NaN length is caught along with zero; the vector then comes
    // back undivided.
    if (!(len > 0)) return d;
    return {d[0] / len, d[1] / len, d[2] / len};
}

// A line_height of zero or less falls back to the target height. With 1080 rows the scale is 1080
// / 448, about 2.41, unless the minimum is larger.
float line_scale_for(int target_height, int line_height, float minimum) {
    const float h = float(line_height > 0 ? line_height : target_height);
    return std::max(h / 448.0f, minimum);
}

VertexUniforms mesh_vertex_uniforms(const FrameParams& f, const DrawItem& item, const DrawContext& c) {
    VertexUniforms u{};
    // Overlay items skip the camera: their model matrix alone places them in clip space.
    put16(u.view_proj, item.overlay ? kIdentity : f.view_proj);
    put16(u.model, item.model);
    put3(u.eye, f.eye, 0);
    put3(u.right, f.right, 0);
    put3(u.sun, f.sun, 0);
    u.shade[0] = item.kind == 3 ? 0.0f : float(item.kind);
    u.shade[1] = float(item.shade_type);
    u.shade[2] = item.spec_scale;
    u.shade[3] = item.spec_power;
    put4(u.inst, item.inst);
    u.flags[0] = f.no_specular ? 1.0f : 0.0f;
    u.flags[1] = item.uv_scroll;
    u.line[0] = c.target_w;
    u.line[1] = c.target_h;
    u.line[2] = c.line_scale;
    u.line[3] = f.line_fade;
    return u;
}

FragmentUniforms mesh_fragment_uniforms(const FrameParams& f, const DrawItem& item, const DrawContext& c) {
    FragmentUniforms u{};
    const bool line = is_line_draw(item);
    const bool scene = c.mode == kDrawScene && !c.capture;
    u.tint[0] = item.tint[0];
    u.tint[1] = item.tint[1];
    u.tint[2] = item.tint[2];
    u.tint[3] = (item.kind == 1 || item.kind == 2) ? item.alpha : item.tint[3];
    if (c.mode == kDrawScene)
        put3(u.light_dir, c.light, c.capture ? 1.0f : (c.writes_depth ? -1.0f : 0.0f));
    else
        put3(u.light_dir, {0, 1, 0}, 0);
    u.params[0] = item.blend == 1 ? item.alpha_ref : 0.0f;
    u.params[1] = item.shading;
    u.params[2] = item.blend == 2 ? 1.0f : 0.0f;
    u.params[3] = line ? 4.0f : (item.kind == 3 ? 0.0f : float(item.kind));
    u.gs[0] = item.gs_test;
    u.gs[1] = item.textured ? 1.0f : 0.0f;
    u.gs[2] = (item.effect || item.blend == 2) ? 1.0f : 0.0f;
    u.gs[3] = item.overlay && item.alpha_sharpen ? item.alpha_edge : 0.0f;
    put4(u.fog, f.fog);
    put3(u.fog_colour, f.fog_colour, (item.overlay || item.late) ? 0.0f : f.fog_on);

    const bool plain_game = item.kind == 1 && !item.effect && !item.overlay && !item.late && !line;
    const bool sun_set = f.sun[0] != 0 || f.sun[1] != 0 || f.sun[2] != 0;
    // Wetness counts only with a non-zero sun vector, while relief or sheen is enough without one.
    // When this is false the surf slots stay 0.
    const bool surface = scene && plain_game && item.textured && item.blend != 2 && item.shade_type != 2 &&
                         (f.relief > 0 || f.sheen > 0 || (f.wetness > 0 && sun_set));
    if (surface) {
        u.surf[0] = f.relief;
        u.surf[1] = f.sheen;
        u.surf[2] = std::max(f.relief_distance, 1.0f);
        u.surf[3] = f.relief_up;
        put3(u.surf_sun, plain_light(f.sun), f.fresnel);
        put3(u.surf_eye, f.eye, f.surface_debug ? 1.0f : 0.0f);
        u.surf_night[0] = c.night ? f.surf_face : 0.0f;
        u.surf_night[2] = f.wetness * (1 - clamp01(item.shelter));
    }
    // Set outside the surface block, so untextured or translucent plain draws get it at night as
    // well.
    if (scene && c.night && plain_game && f.surf_compress > 0) u.surf_night[1] = f.surf_compress;
    u.surf_night[3] = item.desaturate;
    return u;
}

const CarParams& no_car() {
    static const CarParams kNone = [] {
        CarParams z;
        z.light = {};
        z.door = 0;
        z.alpha_level = 0;
        z.paint_scale = 0;
        return z;
    }();
    return kNone;
}

CarVertexUniforms car_vertex_uniforms(const FrameParams& f, const DrawItem& item) {
    const CarParams& car = item.car ? *item.car : no_car();
    CarVertexUniforms u{};
    put16(u.view_proj, f.view_proj);
    put16(u.model, item.model);
    put16(u.light, car.light);
    put16(u.sh, car.sh);
    put3(u.eye, f.eye, 0);
    put3(u.view_dir, car.view_dir, car.irradiance_k);
    put4(u.base, car.base);
    put4(u.full, car.full);
    // Any positive count copies all eight matrices, while deform[0] holds the count clamped to
    // 0..8.
    if (car.zone_count > 0)
        for (int i = 0; i < 8; ++i) put16(u.zone[i], car.zones[size_t(i)]);
    u.deform[0] = float(std::clamp(car.zone_count, 0, 8));
    return u;
}

CarFragmentUniforms car_fragment_uniforms(const FrameParams& f, const CarParams& car, bool env_map, bool world_map,
                                          bool paint, bool night) {
    CarFragmentUniforms u{};
    put4(u.env_colour, car.env_colour);
    u.mode[0] = car.textured_alpha ? 1.0f : 0.0f;
    u.mode[1] = car.alpha_level / 128.0f;
    u.mode[2] = float(car.env_mode);
    u.mode[3] = env_map ? (car.env_bright ? 2.0f : 1.0f) : 0.0f;
    put3(u.to_sun, f.sun, f.car_sun);
    put3(u.sun_colour, f.car_sun_colour, car.door);
    put4(u.fog, f.fog);
    put3(u.fog_colour, f.fog_colour, f.fog_on);
    // The look array is scattered: entries 1 and 2 go to refl, 3 to 14 fill look0 to look2 in
    // fours, 15 and 16 open look3, and entry 0 ends it.
    const auto& k = f.car_look;
    u.refl[0] = car.refl_strength;
    u.refl[1] = car.open;
    u.refl[2] = k[1];
    u.refl[3] = k[2];
    for (int i = 0; i < 4; ++i) {
        u.look0[i] = k[size_t(3 + i)];
        u.look1[i] = k[size_t(7 + i)];
        u.look2[i] = k[size_t(11 + i)];
    }
    u.look3[0] = k[15];
    u.look3[1] = k[16];
    u.look3[2] = world_map ? 1.0f : 0.0f;
    u.look3[3] = k[0];
    if (paint) {
        put3(u.paint, car.paint, float(car.paint_mode));
        put3(u.paint2, car.paint2, car.paint_scale);
        put3(u.paint3, car.paint3, 0);
        put3(u.paint4, car.paint4, 0);
    }
    if (night) put3(u.night, f.car_night, 1);
    put3(u.moon, f.car_moon, clamp01(f.wetness));
    return u;
}

// Rounds h / 224 up, within 2 to 8: 448 rows give 2, 449 give 3 and 1080 give 5.
int bright_taps(int h, bool low_res) {
    if (low_res) return 2;
    const int n = std::clamp((h + 223) / 224, 2, 8);
    return n < 3 ? 2 : n;
}

// Folds several persistence steps into one: history is persist^power and fresh is the matching
// geometric sum. With persist 0.5 and power 2, history is 0.25 and fresh is 0.75 / 0.5 = 1.5. At
// the 0.9999 clamp the sum is replaced by its limit, power. Without valid history the pass always
// runs, in mode 1.
Persistence bloom_persistence(const FrameParams& f, bool history_valid) {
    Persistence p;
    p.run = !(history_valid && f.bloom_persist_power <= 0 && f.bloom_persist_mode == 0);
    const float persist = std::clamp(f.bloom_persist, 0.0f, 0.9999f);
    const float power = f.bloom_persist_power > 0 ? f.bloom_persist_power : 1.0f;
    const float l = std::pow(persist, power);
    p.fresh = persist < 0.9999f ? (1 - l) / (1 - persist) : power;
    p.history = l;
    p.mode = !history_valid || f.bloom_persist_mode == 1 ? 1 : (f.bloom_persist_mode == 2 ? 2 : 0);
    return p;
}

// The size is a fraction of half the height, rounded up: 0.1 at 1080 rows gives 54.
float dof_radius(float dof_size, int h) {
    const int half = std::max((h + 1) / 2, 1);
    return std::clamp(dof_size, 0.0f, 0.1f) * float(half);
}

double supersample_budget_mb(const char* env, double local_mb) {
    if (env && *env) {
        char* end = nullptr;
        const double v = std::strtod(env, &end);
        // The whole string must parse as a positive finite number; "512MB" is ignored and the
        // memory-based budget applies.
        if (end != env && *end == '\0' && v > 0 && std::isfinite(v)) return v;
    }
    // A quarter of local memory, held to 512..4096: 8192 gives 2048. Unknown memory falls through
    // to 1024.
    if (local_mb > 0) return std::clamp(local_mb / 4, 512.0, 4096.0);
    return 1024;
}

int scaled_bytes_per_pixel(const ScaleInput& in) {
    const int s = std::max(in.samples, 1);
    int bytes = 35 + 12 * s;
    if (s > 1) bytes += in.lean_bloom ? 16 : 8;
    if (in.photo_blur) bytes += 16;
    if (in.mirror) bytes += 8;
    return bytes;
}

double scale_budget_bytes(const ScaleInput& in) {
    const double mb = 1048576.0;
    const double shadow = double(in.shadow_texels) * double(in.shadow_texels) * 8;
    // The shadow map can't push the budget below one megabyte, but other_bytes comes off
    // afterwards, so the result may be negative; capped_scale clamps that before its square root.
    return std::max(in.budget_mb * mb - shadow, mb) - in.other_bytes;
}

// Requests up to 1 skip the budget, and zero, negative or NaN becomes 1. Larger ones are limited
// to 2, to 16384 pixels a side and to what memory allows, but never drop below 1.
float capped_scale(const ScaleInput& in) {
    if (!(in.requested > 1)) return in.requested > 0 ? in.requested : 1.0f;
    if (in.failed || in.w <= 0 || in.h <= 0) return 1;
    double s = std::min({double(in.requested), 2.0, 16384.0 / in.w, 16384.0 / in.h});
    // Nothing left beside another set: nothing more fits.
    const double budget = std::max(scale_budget_bytes(in), 0.0);
    // Memory grows with the square of the scale, hence the root. At 3840x2160 with 4 samples and
    // 91 bytes per pixel, a full 1024 MB budget gives about 1.192, floored to 1.19.
    s = std::min(s, std::sqrt(budget / (double(scaled_bytes_per_pixel(in)) * double(in.w) * double(in.h))));
    // Rounds down to hundredths to stay within budget; the tiny offset keeps a value such as 1.15
    // from losing a step to floating-point error.
    s = std::floor(s * 100 + 1e-6) / 100;
    return float(std::max(s, 1.0));
}

}  // namespace q9gfx
