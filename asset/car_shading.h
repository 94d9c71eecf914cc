// The car lighting of the game's VU1 car program as plain functions: the
// renderer computes the same per-part and per-mesh constants on the CPU and
// hands them to its car programs, and the whole per-vertex program can run
// on the CPU (car_batch).
//
//   car_irradiance_matrix / car_irradiance_k   spherical-harmonics light
//   car_mesh_input / car_mesh_constants        a mesh's colours and modes
//   rear_lamp_level / car_mesh_constants_level a rear lamp lit part way
//   car_part_constants / car_batch             the game's per-vertex program
//
// Single-precision arithmetic in the order written. A "saturated" value is a
// float cut toward zero to a signed 32-bit integer, 2^31 and above giving
// 2147483647, -2^31 and below -2147483648 (NaN too). Pure functions.
#pragma once

#include <cstdint>
#include <vector>

namespace q9asset {

struct VuMemory;

// The irradiance environment map constants of Ramamoorthi and Hanrahan.
inline constexpr float kShC1 = 0.429043f;
inline constexpr float kShC2 = 0.511664f;
inline constexpr float kShC3 = 0.743125f;
inline constexpr float kShC4 = 0.886227f;
inline constexpr float kShC5 = 0.247708f;

// The frame's car lighting and view.
struct CarScene {
    // A world point p gives x = p.x view[0] + p.y view[3] + p.z view[6] +
    // view[9]; y from view[1, 4, 7, 10], w from view[2, 5, 8, 11].
    float view[12] = {};
    // Screen X = offset[0] + scale[0] (x/w - 0.5), Y likewise, Z = offset[2]
    // + scale[2] / w.
    float scale[3] = {};
    float offset[3] = {};
    float guard[4] = {};  // the guard band: gx, gz0, gy, gz1
    float eye[3] = {};
    float up[3] = {};
    float sh[9] = {};  // L00, L1-1, L10, L11, L2-2, L2-1, L20, L21, L22
    float alpha_level = 0;
    float colour_level = 0;
    float level_scale = 0;
    // The console program's screen, depth and guard constants, two switches
    // and the pose's shading value, kept as the renderer hands them over;
    // the functions here do not read them.
    float program[22] = {};
    float switches[2] = {};
    float shading = 0;
};

// One car part for car_part_constants and car_batch.
struct CarPartInput {
    float rows[3][3] = {};  // rotation rows R0, R1, R2
    float position[3] = {};
    float centre[3] = {};         // the point the view direction is taken to
    uint8_t use_scene_light = 0;  // 1: the light matrix from the scene's sh
    float light[16] = {};         // else this one
    float normal_bias = 0;        // subtracted from the unpacked normal
    uint8_t clip_flags = 0;       // bit 1 (2): the guard-band test
    uint32_t deform = 0;          // non-zero: zone deformation
    // Zone z: a 3 x 3 matrix by columns (a0..a8) and a translation (a9..a11).
    float zones[8][12] = {};
};

struct CarPartConstants {
    float part[16] = {};   // (R0, 0), (R1, 0), (R2, 0), (T, 0)
    float light[16] = {};  // row-major, in part space
    float view_dir[3] = {};
    float normal_bias = 0;
    float basis[12] = {};  // per k: -(s.Rk), -(t.Rk), f.Rk, e.Rk
};

struct CarMeshInput {
    uint16_t flags = 0;  // the low half of the draw flags
    uint8_t kind = 0;    // flags bits 16..23
    uint8_t group = 0;   // flags bits 24..31; 1..4 name a shared car texture
    uint8_t alpha = 0;   // bits 8..15 of the mesh's word
    uint8_t zero = 0;
    uint16_t lamps = 0;  // the car's lamp switches
};

struct CarMeshConstants {
    float base[4] = {};  // colour and alpha at light 0, 128 = 1.0
    float full[4] = {};  // at light 1
    int32_t values[4] = {};
    int32_t kind = 0;
    int32_t alpha_value = 0;
    int32_t blend = 0;  // 68, 84, 88 or 106
    int32_t mode = 0;   // 0, or 2: no reflection
};

struct CarVertexOut {
    int32_t colour[4] = {};
    float uv[2] = {};  // already times q
    float q = 0;       // 1 / w
    float screen[3] = {};
    uint8_t flags = 0;  // 1: draws nothing
    float env_uv[2] = {};
    float position[3] = {};
    float normal[3] = {};
    float light = 0;
};

// The symmetric 4 x 4 irradiance matrix of nine coefficients, row by row.
void car_irradiance_matrix(const float* sh, float out[4][4]);
// 0.5 (n M3 n - m[2][2]) with n the unit direction (a zero one as it is).
float car_irradiance_k(const float m[4][4], const float* dir);

CarMeshInput car_mesh_input(uint32_t flags, uint32_t value, uint16_t lamps);
CarMeshConstants car_mesh_constants(const CarScene& scene, const CarMeshInput& in);
// A rear lamp's level: with flag 0x10 the larger of the two, with 0x8 the
// tail level, else -1 (no rear lamp).
float rear_lamp_level(uint16_t flags, float tail, float other);
// The constants of a lamp lit to `level` (0..1): unlit, lit, or part way.
CarMeshConstants car_mesh_constants_level(const CarScene& scene, const CarMeshInput& in, float level);

CarPartConstants car_part_constants(const CarScene& scene, const CarPartInput& in);
// Runs the per-vertex program over the `count` vertices of a batch in VU
// memory (the car reader's layout); `out` is resized to `count` and filled.
void car_batch(const VuMemory& mem, uint32_t count, const CarScene& scene, const CarPartConstants& part,
               const CarMeshConstants& mesh, const CarPartInput& in, std::vector<CarVertexOut>& out);

// x cut toward zero to 32 bits, saturating.
int32_t saturated(float x);

}  // namespace q9asset
