// The game's particle effects on VU1, run on the host with the VU's float
// rules (asset/vu_float.h): the "popcorn" particles (one sprite each) and the
// sparks (a band between a spark's positions at two recorded frames). The
// records are read from the game's emulated PS2 memory (guest memory) and
// the results are ready for the GS. Batching, DMA chains and VIF packets are
// in asset/effects_packets.h.
//
// Popcorn, one frame:
//   popcorn_params_from_guest, popcorn_camera_from_guest
//   popcorn_vu_static    the constant block at VU quadword 0x3F0
//   popcorn_setup        the words the microprogram derives from it
//   popcorn_st_start     the texture toggle to begin the frame with
//   per batch: popcorn_particles, then popcorn_project (same toggle state)
//   popcorn_fade, popcorn_alpha, popcorn_view_half_extent: helpers
//
// Sparks, one frame:
//   spark_frame_set (or spark_frame_from_guest), spark_vu_static
//   per batch and segment number b below spark_intervals:
//   spark_segments, then spark_project (spark_st gives the band's T and S)
//
// Free functions without state; safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace q9asset {

// Bytes of one group of four particles: birth times, then per particle its
// start vector and velocity.
constexpr uint32_t kParticleGroupBytes = 144;
constexpr uint32_t kParticleGroupWords = 36;

// ---------------------------------------------------------------- popcorn

struct PopcornParams {
    uint32_t p[20] = {};
    float f(uint32_t offset) const;  // the float at a byte offset
};

struct PopcornCamera {
    uint32_t c[17] = {};
};

struct PopcornVuStatic {
    uint32_t q[16][4] = {};
};

struct PopcornSetup {
    float s[47] = {};
};

struct PopcornParticle {
    int32_t index = 0;  // 4 x group + k, from the first group passed
    float position[4] = {};
    float age2 = 0;
    float colour[4] = {};
};

struct PopcornSprite {
    int32_t index = 0;
    float clip[4] = {};
    int32_t corner0[3] = {};  // X, Y, Z with four fraction bits
    int32_t corner1[3] = {};
    float st0[2] = {};  // texture coordinate of the first corner
    float st1[2] = {};
    int32_t rgba[4] = {};
};

// The texture toggle: current S and T, then the S and T last written.
struct PopcornStState {
    float s = 0, t = 0, last_s = 0, last_t = 0;
};

PopcornParams popcorn_params_from_guest(const uint8_t* record);  // 80 bytes
PopcornCamera popcorn_camera_from_guest(const uint8_t* record);  // offsets 0x20..0x84

// Float arguments are bit patterns; the three screen vectors are 4 words each.
PopcornVuStatic popcorn_vu_static(const PopcornParams& params, const PopcornCamera& camera, uint32_t gravity,
                                  const uint32_t* screen_scale, const uint32_t* screen_offset,
                                  const uint32_t* screen_offset2, uint32_t time, uint32_t spare);
PopcornSetup popcorn_setup(const PopcornVuStatic& block);

// The table entry at p2; 0 when p2 lies outside the table.
uint64_t popcorn_alpha(const uint64_t* table, uint32_t table_size, const PopcornParams& params);

// The live particles of `groups` (36 words each), appended to `out` after
// clearing it. `override_start` (4 words, may be null) replaces group 0
// particle 1's start vector.
void popcorn_particles(const PopcornSetup& setup, const uint32_t* groups, int32_t group_count,
                       const uint32_t* override_start, std::vector<PopcornParticle>& out);

void popcorn_fade(const PopcornSetup& setup, uint32_t distance, float* out4);
PopcornStState popcorn_st_start(const PopcornSetup& setup);
// Plain single precision: sqrt(|distance|) x s30.
float popcorn_view_half_extent(const PopcornSetup& setup, float distance);

// Sprites of the particles that pass the clip test; the culled indices go to
// `culled` when given. Both lists are cleared first.
void popcorn_project(const PopcornSetup& setup, const std::vector<PopcornParticle>& particles, PopcornStState& st,
                     std::vector<PopcornSprite>& out, std::vector<int32_t>* culled = nullptr);

// ---------------------------------------------------------------- sparks

constexpr int kSparkFrames = 18;
constexpr int kSparkSegments = 17;

struct SparkParams {
    uint32_t p[31] = {};
    float f(uint32_t offset) const;
};

// One frame's camera: clip matrix f0..f15, band scales f16, f17, screen
// scales f18, f19, time f20, three carried words.
struct SparkFrame {
    float f[24] = {};
};

struct SparkVuStatic {
    uint32_t q[112][4] = {};
    float word(int i) const;          // word i of the block
    float frame(int k, int i) const;  // word i of frame k
};

struct SparkSegment {
    int32_t index = 0;
    float end0[4] = {};  // position at frame b
    float end1[4] = {};  // position at frame b + 1
};

struct SparkVertex {
    int32_t x = 0, y = 0, z = 0;  // four fraction bits
    float t = 0, s = 0, q = 1.0f;
    int32_t no_kick = 0;
};

struct SparkQuad {
    int32_t index = 0;
    float clip0[4] = {};
    float clip1[4] = {};
    float corners[4][3] = {};  // x, y, w before projection
    SparkVertex vertices[4];
};

SparkFrame spark_frame_from_guest(const uint8_t* record);  // 96 bytes
// A new frame from the guest camera record, carrying words 21..23 of `previous`.
SparkFrame spark_frame_set(const uint8_t* camera, float time, const SparkFrame& previous);
// Segments to draw, 1..17, from the 18 frames and a time limit (bits).
int spark_intervals(const SparkFrame* frames, uint32_t time_limit);
SparkVuStatic spark_vu_static(const SparkParams& params, uint32_t itop_time_scale, int32_t caller_value,
                              const uint32_t* screen_offset, const uint32_t* further, const SparkFrame* frames);
// The words at 0x170, 0x174, 0x178, 0x168 of a guest record.
void spark_cam914_from_record(const uint8_t* record, uint32_t* out4);
bool spark_array_renderable(const SparkParams& params, uint32_t age, uint32_t first_limit, uint32_t second_limit,
                            bool second_test, bool* second_out = nullptr);
// The visible segments between frames b and b + 1 (none for b outside 0..16).
void spark_segments(const SparkVuStatic& block, int b, uint32_t itop, const uint32_t* groups, int32_t group_count,
                    std::vector<SparkSegment>& out);
void spark_st(const SparkVuStatic& block, int b, float* t2, float* s2);
void spark_project(const SparkVuStatic& block, int b, const std::vector<SparkSegment>& segments,
                   std::vector<SparkQuad>& out, std::vector<int32_t>* culled = nullptr, bool screen = true);

}  // namespace q9asset
