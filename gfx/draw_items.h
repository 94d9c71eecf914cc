// The plain records that carry a frame from the scene builders into the
// renderer: one DrawItem per draw, the CarParams that a car's draws share,
// and the FrameParams of the frame as a whole. They hold no GPU objects, only
// the ids a Device handed out (signed, -1 none), so they are copied and kept
// freely.
//
// Matrices are 4x4 floats stored column by column (elements 12, 13, 14 are
// the translation). Colours are linear floats; in "game colour" fields 1.0
// stands for the game's 128, so values up to about 2 occur. Where a field
// feeds one component of a program's uniform block, the comment names it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace q9gfx {

using Mat4 = std::array<float, 16>;

inline constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The shading state a car's draws share (car programs).
struct CarParams {
    std::array<float, 16> sh{};                    // irradiance matrix (`sh`)
    Mat4 light = kIdentity;                        // part rotation into the lighting frame (`light`)
    float irradiance_k = 0;                        // normal-length correction (`view_dir`.w)
    std::array<float, 3> view_dir{};               // unit direction eye -> car (`view_dir`.xyz)
    std::array<float, 4> base{};                   // colour and alpha at zero irradiance, game bytes
    std::array<float, 4> full{};                   // colour and alpha at full irradiance
    std::array<float, 4> env_colour{};             // environment-map colour, game colour x 128
    uint8_t textured_alpha = 0;                    // coverage from texture x vertex alpha (`mode`.x)
    float door = 1;                                // screen-door visibility (`sun_colour`.w)
    float alpha_level = 128;                       // fixed coverage, 0..128 (`mode`.y = / 128)
    int32_t env_mode = 0;                          // 0 none, 1 environment, 2 second mode (`mode`.z)
    int32_t env_texture = -1;                      // sky environment map
    uint8_t env_bright = 0;                        // the sky map at full weight (`mode`.w)
    float refl_strength = 0;                       // (`refl`.x)
    int32_t env_capture = 0;                       // -256 / -255: captured environment 0 / 1
    float open = 0;                                // openness to the sky (`refl`.y)
    int32_t zone_count = 0;                        // damage zones in use, 0..8 (`deform`.x)
    std::array<std::array<float, 16>, 8> zones{};  // damage zone matrices
    int32_t paint_mode = 0;                        // custom paint layers as bits (`paint`.w)
    std::array<float, 3> paint{};                  // first tone
    std::array<float, 3> paint2{};                 // second tone
    std::array<float, 3> paint3{};
    std::array<float, 3> paint4{};
    float paint_scale = 1;       // paint shade normaliser (`paint2`.w)
    int32_t paint_texture = -1;  // paint mask
};

// One draw.
struct DrawItem {
    int32_t vertex_buffer = -1;
    int32_t index_buffer = -1;
    uint32_t first_index = 0;
    uint32_t index_count = 0;  // 0: draws nothing
    int32_t texture = -1;      // -1 or unknown: the device's white texture
    uint8_t blend = 0;         // 0 opaque, 1 alpha-tested, 2 translucent
    std::array<float, 4> tint{1, 1, 1, 1};
    float desaturate = 0;  // (`surf_night`.w)
    float shelter = 0;     // share of the scene's wetness kept off
    Mat4 model = kIdentity;
    float shading = 0;       // plain meshes: mix toward light by normal (`params`.y)
    float alpha_ref = 0.5f;  // plain meshes, blend 1 (`params`.x)
    uint8_t kind = 0;        // 0 plain, 1 game mesh, 2 sky, 3 car
    int32_t shade_type = 0;  // game meshes: 0 plain, 1 specular, 2 reflection-mapped, 3 lines (`shade`.y)
    float spec_scale = 0;    // (`shade`.z)
    float spec_power = 0;    // (`shade`.w)
    std::array<float, 4> inst{0, 0, 0, -1};  // per-draw vertex colour; w < 0: the vertex colours
    float gs_test = 0;                       // the game's alpha-test register (`gs`.x)
    uint8_t textured = 1;                    // (`gs`.y)
    float alpha = -1;                        // kinds 1 and 2: output alpha; negative: the game's own
    uint8_t cull = 0;
    float uv_scroll = 0;  // (`flags`.y)
    uint8_t late = 0;
    uint8_t light = 0;
    std::array<float, 4> light_shape{};
    uint8_t after_night = 0;
    uint8_t emissive = 0;  // fixture class 0..7
    uint8_t emissive_level = 0;
    std::array<uint8_t, 2> emissive_size{};
    uint8_t fixture_lit = 0;
    uint8_t fixture_alt = 0;
    std::shared_ptr<CarParams> car;  // car draws; shared, copied before a write
    uint8_t effect = 0;
    uint8_t gs_alpha = 0x44;  // the game's blend bits A, B, C, D of (A - B) x C + D
    uint8_t clamp_uv = 0;
    uint8_t overlay = 0;
    uint8_t overlay_blend = 1;
    uint8_t sun_caster = 0;
    float radius = 0;
    uint8_t overlay_depth_always = 0;
    std::array<uint8_t, 3> overlay_sampler{};  // point filtering, repeat u, repeat v
    uint8_t alpha_sharpen = 0;
    float alpha_edge = 0.5f;  // (`gs`.w)
    std::array<float, 4> scissor{};
    uint8_t overlay_depth_test = 0;
    uint8_t overlay_depth_write = 0;
    std::array<float, 3> bounds_min{1, 1, 1};  // min above max on any axis: no box
    std::array<float, 3> bounds_max{0, 0, 0};
    uint8_t keep_alpha = 0;
};

// The draw's own CarParams, ready to be written: made when it has none,
// copied first when another draw shares it.
CarParams& unique_car(DrawItem& item);

// One sun flare sprite.
struct Flare {
    std::array<float, 4> rect{};  // clip-space corners x0, y0, x1, y1
    std::array<float, 4> uv{};    // texture corners
    std::array<float, 4> rgb{};   // colour; w ignored
};

// One street lamp, headlight or glow of the night light pass.
struct BeamLight {
    std::array<float, 3> position{};
    std::array<float, 3> direction{0, 0, 1};
    float level = 0;
};
struct Lamp {
    std::array<float, 3> position{};
    std::array<float, 3> colour{1, 1, 1};
    float level = 1;
    float scale = 1;
};
struct Glow {
    std::array<float, 3> position{};
    std::array<float, 3> direction{0, 1, 0};
    float size = 4;
    float level = 1;
};

// One moving box of the photo motion blur: three rows of its world-to-box
// transform, its low and high corners and its travel over half the exposure.
using BlurBox = std::array<float, 21>;

// One frame's parameters; default construction gives every default.
struct FrameParams {
    float fixture_level = 0;
    int32_t fixture_style = 1;
    std::array<float, 18> car_look{0.5f,  4, 0.1f, 1.6f,  0,    1,     1.5f, 0.9f, 0.8f,
                                   0.05f, 0, 0.3f, 0.65f, 1.8f, 0.45f, 0.2f, 1,    0.55f};
    uint8_t mirror = 0;
    Mat4 view_proj{};  // reverse Z (near = 1)
    std::array<float, 4> clear_colour{0.1f, 0.11f, 0.13f, 1};
    std::array<float, 3> light_dir{0.4f, 0.8f, 0.3f};
    std::array<float, 3> eye{};
    std::array<float, 3> right{1, 0, 0};
    std::array<float, 3> sun{0, 1, 0};
    uint8_t no_specular = 0;
    std::array<float, 3> sun_colour{};
    float colour_scale = 1;
    float line_fade = 10000;
    std::array<float, 4> fog{};
    std::array<float, 3> fog_colour{};
    float fog_on = 0;
    std::array<float, 3> car_sun_colour{};
    float car_sun = 0;
    std::vector<Flare> flares;  // at most 13 drawn
    int32_t flare_texture = -1;
    std::array<float, 4> sun_box{};
    uint8_t sun_occlusion = 1;
    // masked zoom blur
    std::array<float, 2> zoom_centre{0.5f, 0.5f};
    std::array<float, 2> zoom_mask_size{1, 1};
    std::array<float, 2> zoom_step{1, 1};
    float zoom_gain = 1;
    float zoom_strength = 0;
    uint8_t zoom_mirror = 0;
    int32_t zoom_mask = -1;
    uint8_t low_res = 0;
    // plain zoom blur
    std::array<float, 2> spin_centre{0.5f, 0.5f};
    std::array<float, 2> spin_step{1, 1};
    float spin_strength = 0;
    // bloom
    uint8_t bloom = 0;
    uint8_t bloom_soft = 0;
    std::array<float, 4> bloom_curve{};
    float bloom_strength = 0;
    float bloom_persist = 0;
    int32_t bloom_persist_mode = 0;
    float bloom_persist_power = 1;
    uint8_t bloom_reset = 0;
    // depth of field
    uint8_t dof = 0;
    float dof_size = 0;
    float dof_focus = 0;
    float dof_focus_scale = 1;
    std::array<float, 2> dof_point{0.5f, 0.5f};
    // lens drops
    int32_t drop_count = 0;
    float drop_aspect = 1;
    std::array<std::array<float, 4>, 24> drops{};
    // photo motion blur
    uint8_t photo_blur = 0;
    std::array<float, 3> blur_eye{};
    std::array<float, 3> blur_shift{};
    std::array<float, 9> blur_rot_open{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::array<float, 9> blur_rot_close{1, 0, 0, 0, 1, 0, 0, 0, 1};
    float shutter = 0.12f;
    int32_t blur_frames = 16;
    int32_t blur_box_count = 0;
    std::array<BlurBox, 8> blur_boxes{};
    // night
    uint8_t night = 0;
    std::array<float, 3> night_tint{1, 1, 1};
    float night_saturation = 1;
    float night_gamma = 1;
    float night_scale = 0.5f;
    std::array<float, 3> night_sky{1, 1, 1};
    std::array<float, 3> night_zenith{};
    std::array<float, 3> night_horizon{};
    float night_cloud = 0;
    float night_stars = 0;
    std::array<float, 3> moon_dir{0, 1, 0};
    std::array<float, 3> moon_colour{};
    float moon_size = 0.03f;
    float moon_glow = 0;
    std::array<float, 3> car_moon{};
    std::array<float, 3> car_night{1, 1, 0};
    float surf_face = 0;
    float surf_compress = 0;
    // night lights
    uint8_t beams = 0;
    int32_t beam_count = 0;
    std::array<BeamLight, 8> beam_lights{};
    std::array<float, 3> beam_tint{1, 0.94f, 0.82f};
    std::array<float, 4> beam_cone{0.978f, 0.883f, 16, 2.2f};
    std::array<float, 3> beam_core{0.9986f, 0.9877f, 5};
    std::array<float, 2> beam_range{45, 75};
    float night_ambient = 0;
    float night_ambient_scale = 0.8f;
    std::array<float, 2> ambient_range{60, 140};
    float fixture_night_level = 1;
    std::array<float, 2> fixture_edges{0.6f, 0.8f};
    uint8_t night_fixtures = 1;
    std::array<float, 4> fixture_tint{1, 0.9f, 0.76f, 0};
    int32_t lamp_count = 0;
    std::array<Lamp, 32> lamps{};
    std::array<float, 6> lamp_shape{0.707f, 0.309f, 7, 2.2f, 14, 24};
    int32_t glow_count = 0;
    std::array<Glow, 16> glows{};
    std::array<float, 3> glow_shape{0.9925f, 0.956f, 7};
    // sun shadows
    std::array<float, 3> shadow_light{0, 1, 0};
    uint8_t shadow_moon = 0;
    uint8_t sun_shadows = 0;
    Mat4 sun_vp{};
    float sun_extent = 80;
    float sun_fade = 1;
    float shadow_strength = 0;
    float shadow_floor = 0.75f;
    int32_t shadow_texels = 2048;
    int32_t shadow_wide = 0;
    uint8_t prop_shadows = 0;
    // surfaces
    float relief = 0;
    float sheen = 0;
    float relief_distance = 60;
    float relief_up = 0.35f;
    float fresnel = 2;
    float ao = 0;
    float ao_radius = 1.2f;
    float wetness = 0;
    uint8_t surface_debug = 0;
};

}  // namespace q9gfx
