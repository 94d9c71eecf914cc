// The frame renderer's arithmetic, kept apart from the GPU so that it can be
// checked on its own: which phase of the scene pass a draw belongs to, the
// uniform blocks draw_item fills for the mesh and car programs, and the
// numbers of the post passes and of the render scale.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/draw_items.h"
#include "gfx/shader_uniforms.h"

namespace q9gfx {

// draw_item's modes.
inline constexpr int kDrawScene = 0;
inline constexpr int kDrawOcclusion = 1;
inline constexpr int kDrawDepthOnly = 256;

// A game line list (kind 1, shade type 3): subtracts from the picture.
bool is_line_draw(const DrawItem& item);
// A translucent draw of the scene's rules: blend 2 on anything but a car.
bool is_translucent(const DrawItem& item);
// Whether a draw writes the scene's depth into the second target: opaque
// draws and cars, translucent ones only when late; never sky, overlays,
// effects.
bool writes_scene_depth(const DrawItem& item);
// The phase of the scene pass that draws an item (0 sky, 1 opaque and
// lines, 3 translucent, 4 effects, 5 late), -1 for overlays, light glows and
// whatever no phase takes.
int scene_phase(const DrawItem& item);
// Whether the depth pre-pass draws an item.
bool in_depth_prepass(const DrawItem& item);

// The plain-mesh light direction: `light_dir` normalised, unchanged when
// its length is 0.
std::array<float, 3> plain_light(const std::array<float, 3>& light_dir);
// max((line_height > 0 ? line_height : target height) / 448, minimum).
float line_scale_for(int target_height, int line_height, float minimum);

// What a draw's uniforms need beyond the frame and the item.
struct DrawContext {
    float target_w = 0, target_h = 0;
    float line_scale = 1;
    std::array<float, 3> light{0, 1, 0};  // the plain-mesh light direction
    int mode = kDrawScene;
    bool writes_depth = false;  // bound in its two-target form
    bool capture = false;       // an environment capture
    bool night = false;         // the night pass runs this frame
};

VertexUniforms mesh_vertex_uniforms(const FrameParams& f, const DrawItem& item, const DrawContext& c);
FragmentUniforms mesh_fragment_uniforms(const FrameParams& f, const DrawItem& item, const DrawContext& c);
// The record of a car draw without one: all zero (texture ids none).
const CarParams& no_car();
// `env_map`: the car's sky map is a valid texture; `world_map`: a captured
// world environment is bound; `paint`: the paint mask applies.
CarVertexUniforms car_vertex_uniforms(const FrameParams& f, const DrawItem& item);
CarFragmentUniforms car_fragment_uniforms(const FrameParams& f, const CarParams& car, bool env_map, bool world_map,
                                          bool paint, bool night);

// -- post passes -----------------------------------------------------------

// Taps per side of the bloom's bright pass for an h-line scene.
int bright_taps(int h, bool low_res);

// The bloom persistence step.
struct Persistence {
    bool run = false;
    float fresh = 1;    // weight of the new bloom
    float history = 0;  // weight of the history
    int mode = 0;       // 0 blend, 1 the new image, 2 the history
};
Persistence bloom_persistence(const FrameParams& f, bool history_valid);

// The depth of field's largest radius in half-size pixels of an h-line
// scene; the pass is off below 0.5.
float dof_radius(float dof_size, int h);

// -- render scale ----------------------------------------------------------

// The supersampling budget (MB): Q9_SUPERSAMPLE_MB's value when it parses
// to a positive number, else a quarter of the device-local memory clamped to
// 512..4096, else 1024 when the memory is not known (0).
double supersample_budget_mb(const char* env, double local_mb);

struct ScaleInput {
    float requested = 1;
    int w = 0, h = 0;
    int samples = 1;
    bool lean_bloom = false;
    bool photo_blur = true;  // the photo blur's targets are counted
    bool mirror = false;
    double budget_mb = 1024;
    int shadow_texels = 0;   // 0: no shadow map
    double other_bytes = 0;  // the window's scaled set, for another set
    bool failed = false;     // the output set is marked failed
};
// Bytes a pixel of a scaled set takes.
int scaled_bytes_per_pixel(const ScaleInput& in);
// The budget left for this set in bytes.
double scale_budget_bytes(const ScaleInput& in);
// Steps 1 and 4 of the effective scale (without the second-set check and
// the logs). A set for which no budget is left gets 1.
float capped_scale(const ScaleInput& in);

}  // namespace q9gfx
