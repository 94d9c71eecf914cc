// The arithmetic of the game's own passes of the frame renderer, apart from
// the GPU so that it can be checked on its own: the uniform blocks of the
// night, fixture, night light, photo blur and lens drop programs, which
// draws each pass takes, the night light pass's scissor, the sun shadow's
// casters and the sun box's culling, the overlays' blend table and scissor,
// the split-screen rectangles and the environment capture's faces.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/draw_items.h"
#include "gfx/shader_uniforms.h"

namespace q9gfx {

// A rectangle of pixels; `full` marks the whole target (x, y, w, h unused).
struct PixelRect {
    bool full = true;
    int x = 0, y = 0, w = 0, h = 0;
};

// The integer cell hash of the programs (pcg3d over the cell's lanes as
// signed, then unsigned, integers; the upper 24 bits of each lane x 2^-24),
// with the stream's odd vector added first when stream >= 0.
std::array<float, 3> cell_hash(const std::array<float, 3>& cell, int stream = -1);

// -- night -------------------------------------------------------------------

// The night program's block for mode 0 (grading; `kept` the share of the
// day colour kept, min(kept, 1) when not negative, else 0) or 1 (sky). The
// inverse view-projection is the identity when it has none.
NightUniforms night_uniforms(const FrameParams& f, int mode, float kept);

// Pass modes of the fixture pass.
inline constexpr int kNightFixtures = 0;
inline constexpr int kLitFixtures = 1;

// Whether a draw gets the fixture pass of a mode (buffers aside): a
// textured game mesh, neither overlay, effect nor late, with indices, of a
// fixture class (mode 0) or marked `fixture_lit` (mode 1).
bool fixture_draw(const DrawItem& item, int mode);
EmissiveUniforms emissive_uniforms(const FrameParams& f, const DrawItem& item, int mode);

// -- night light pass -------------------------------------------------------

// clamp(night_ambient x night_ambient_scale, 0, 1).
float ambient_share(const FrameParams& f);
// Whether any headlight, street lamp or glow is in use.
bool night_lights_in_use(const FrameParams& f);
// The beam program's block for a w x h target; `shadows` when the pass takes
// the sun shadow of an n-texel map. False when view_proj has no inverse.
bool beam_uniforms(const FrameParams& f, int w, int h, bool shadows, int shadow_texels, BeamUniforms* out);
// The pass's scissor: the rectangle of the headlight cones when they are the
// only lights, else the whole target; w = 0 when the rectangle is empty.
PixelRect beam_scissor(const FrameParams& f, int w, int h, bool shadows);

// -- sun shadows, occlusion and flares -----------------------------------------

// shadow_texels clamped to 256..4096.
int shadow_map_size(int texels);
// A car's shadow coverage byte 0..255 (0 casts nothing) from its door and
// openness.
int car_caster_coverage(const CarParams& car);
// Whether the model's origin lies within `limit` of the sun clip square on
// the first two rows of sun_vp (limit < 0: the prop rule |row| x radius + 1).
bool caster_in_sun_square(const Mat4& sun_vp, const Mat4& model, float radius, bool car);
// sun_box valid: x1 > x0 and y1 > y0.
bool sun_box_valid(const std::array<float, 4>& box);
// view_proj zoomed so that the sun box fills the clip square.
Mat4 sun_box_view_proj(const Mat4& view_proj, const std::array<float, 4>& box);
// Whether a draw occludes the sun: not overlay, effect or sky; opaque, a car
// or late.
bool sun_occluder(const DrawItem& item);
// Whether the sun-box test leaves a draw out: a draw with a box (not a
// non-late line draw) whose eight corners (grown by 0.5 for cars) all lie
// beyond one side of the zoomed view, or all behind it.
bool outside_sun_box(const Mat4& zoomed, const DrawItem& item);

// -- photo motion blur --------------------------------------------------------

// blur_frames clamped to 1..64.
int blur_frame_count(int frames);
// The sub-frame offset of the n-th sub-frame: (its lowest four bits in
// reverse order + 0.5) / 16.
float blur_subframe_offset(int n);
// The motion program's block for a w x h target with mode and sub-frame
// values 0; false when view_proj has no inverse.
bool motion_uniforms(const FrameParams& f, int w, int h, MotionUniforms* out);

// -- lens drops -----------------------------------------------------------------
DropUniforms drop_uniforms(const FrameParams& f);

// -- overlays -------------------------------------------------------------------

// The overlay pipeline's key: gs_alpha | depth always << 8 | no blend << 9
// | depth test << 10 | depth write << 11.
int overlay_key(const DrawItem& item);

enum class BlendFactor { kZero, kOne, kSrcAlpha, kOneMinusSrcAlpha, kDstAlpha, kOneMinusDstAlpha };
enum class BlendOp { kAdd, kReverseSubtract };
struct OverlayBlend {
    BlendFactor src = BlendFactor::kOne;
    BlendFactor dst = BlendFactor::kZero;
    BlendOp op = BlendOp::kAdd;
    bool operator==(const OverlayBlend& o) const { return src == o.src && dst == o.dst && op == o.op; }
};
// The colour blend of an overlay key (the game's (A - B) x C + D).
OverlayBlend overlay_blend(int key);
// Blending on, compare not forced to always, and A zero, B source, D
// destination: may leave negative colour.
bool subtractive_overlay(const DrawItem& item);
// The pixel scissor of an overlay's box on a W x H target; full when the
// box is empty.
PixelRect overlay_scissor(const std::array<float, 4>& box, int w, int h);
// The device's sampler slot for the overlay flags (point, repeat u, repeat
// v): 3 none, 1 point alone, 4..9 the others.
int overlay_sampler_slot(const std::array<uint8_t, 3>& flags);
// The overlays of a part: 0 all, 1 those up to and including the last with
// overlay_depth_test, 2 those after it. Indices into draws, in order.
std::vector<size_t> overlay_part(const std::vector<DrawItem>& draws, int part);

// -- split screen -----------------------------------------------------------------

// A view's pixel rectangle on a W x H output: corners rounded, each side at
// least 1.
PixelRect split_rect(float x0, float y0, float x1, float y1, int w, int h);

// -- environment capture ---------------------------------------------------------

// The view-projection of cube face 0..5 seen from eye: a reverse-Z
// perspective whose inner size - 2 pixels span 90 degrees.
Mat4 capture_face_view_proj(const std::array<float, 3>& eye, float near, float far, int size, int face);
// Whether draw i is drawn on face f (an empty mask list: every draw on
// every face).
bool capture_on_face(const std::vector<uint8_t>& masks, size_t i, int face);

}  // namespace q9gfx
