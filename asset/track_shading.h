// The CPU emulation of the VU1 microprograms that light and project a route's
// meshes on the console: the camera record, the program a material uses, the
// constants the program reads from VU memory, one batch of vertices read out
// of VU memory and shaded (GS screen coordinates, the environment map of
// kind-2 materials, the specular term of kinds 1 and 2 in the vertex alpha,
// line fog, the strip's draw flags with back-face rejection), and the helpers
// that widen kind-3 line segments on screen.
//
// The arithmetic is the microprograms' own, integer tricks for powers and
// inverse square roots included: single precision, in the order written. The
// batches come from read_track's on_kick, the materials from its material
// list. All functions are pure except track_vu_constants, which writes into
// the memory it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "asset/track.h"

namespace q9asset {

struct VuMemory;

// The camera. `view` maps a point p to X = t0 + p.x m0 + p.y m3 + p.z m6,
// Y = t1 + p.x m1 + p.y m4 + p.z m7, depth W = t2 + p.x m2 + p.y m5 + p.z m8
// (m0 .. m8 the first nine floats, t0 .. t2 the last three).
struct ShadeScene {
    float view[12] = {};
    // Always the console's six rows; the shading uses row 0 (x and y scale,
    // line fog scale) and row 1 (x and y offset, line fog depth).
    float screen[6][4] = {};
    float eye[3] = {};
    float right[3] = {};  // the camera's horizontal right vector (x, 0, z)
    float light[3] = {};  // the light direction
    uint8_t u_scroll_on = 0;
    float u_scroll = 0;       // added to every u when u_scroll_on is not 0
    uint8_t no_specular = 0;  // bit 0: no specular term
};

struct TrackVertexIn {
    float pos[3] = {};
    float uv[2] = {};
    uint8_t colour[4] = {};
    int8_t normal[3] = {};  // 127 = 1.0
    int8_t extra = 0;       // the specular multiplier
    uint8_t no_draw = 0;
};

struct TrackVertexOut {
    float s = 0, t = 0;
    uint8_t colour[4] = {};  // kinds 1 and 2: the alpha carries the specular value
    float q = 0;             // 1 / depth
    float x = 0, y = 0;      // GS screen coordinates
    int32_t fog = -1;        // kind 3 only
    uint8_t draw = 0;        // the strip triangle closing here is drawn
};

// VU quadwords 1007 to 1009.
struct ShadeVectors {
    float light_neg[3] = {};
    float power = 0;
    float eye_raised[3] = {};
    float scale = 0;
    float side[2] = {};
    int32_t flag = 0;
};

// The camera at `eye` looking at `target` (a horizontal half angle of 0.5236
// rad, aspect 640 : 448), lit from `light`.
ShadeScene shade_scene_look_at(const float* eye, const float* target, const float* light);
ShadeVectors shade_vectors(const ShadeScene& scene, const TrackMaterialInfo& m);
// The address of the game's VU1 microprogram for the material.
uint32_t track_program(const TrackMaterialInfo& m);
// Writes quadwords 1005 to 1009 and 1013 to 1023; 1010 to 1012 stay.
void track_vu_constants(const ShadeScene& scene, const TrackMaterialInfo& m, uint32_t word, VuMemory& vu);
// The batch of `count` vertices in VU memory. Type 1 takes normals from
// quadwords 204 on, type 2 from the texture-coordinate quadwords; other
// types leave them 0. Types 1 and 2 read the colour's alpha as 0.
std::vector<TrackVertexIn> track_batch_inputs(const VuMemory& vu, unsigned count, unsigned type);
// Shades a batch; `out` becomes one output per input.
void shade_track_batch(const ShadeScene& scene, const TrackMaterialInfo& m, const std::vector<TrackVertexIn>& in,
                       std::vector<TrackVertexOut>& out);
// The specular value (about 2 scale cos^power times the multiplier
// normal4[3], at least 4) of a point seen from `eye`.
float track_specular(const float* pos, const int8_t* normal4, const float* eye, const float* light, float scale,
                     float power);

// Line segments on screen.
float track_line_width(float size);                        // max(size / 448, 1)
float track_line_coverage(float a, float b);               // b / 2 + 0.5 - |a|, in 0 .. 1
float track_line_fog(float depth, float far, float near);  // 1 when far <= near
// Moves clip-space end p (x, y, z, w) sideways by the line's half width;
// false with (0, 0, 0, 1) when both ends lie behind w = 0.001.
bool track_line_expand(const float* p, const float* q, float width, float side, float vw, float vh, float grow,
                       float* out, float* out_width);

}  // namespace q9asset
