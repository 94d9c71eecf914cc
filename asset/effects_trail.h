// Trails: the ribbons that the game's VU1 program builds from an emitter's
// recorded points (width and colour changing with each point's age) and
// projects for the GS, computed on the host with the VU's float rules.
//
//   trail_vu_params           the 12 trail parameters from the guest block
//   trail_emitter_from_guest  an emitter copied out of guest memory
//   trail_ribbon              the world-space triangle strip at a time
//   trail_project             the strip as GS vertices, with a clip summary
//   trail_alpha_reg           the trail's GS ALPHA register
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace q9asset {

constexpr int kTrailPoints = 16;

struct TrailEmitterInput {
    int32_t count = 0;                   // valid points
    float points[kTrailPoints][4] = {};  // x, y, z, recording time
    int8_t directions[kTrailPoints][3] = {};
};

struct TrailRibbonVertex {
    float position[3] = {};
    float u = 0;  // 0 for even points, 1 for odd ones
    float v = 0;  // the side
    int32_t colour[4] = {};
    uint8_t colour_bytes[4] = {};
    uint8_t kick = 0;  // the strip already held two vertices
    int32_t point = 0;
    int32_t side = 0;
};

struct TrailRibbon {
    int32_t count = 0;  // points used
    std::vector<TrailRibbonVertex> vertices;
};

// Four camera rows (x, y, z, w) then the scale, fog, offset and clip words.
struct TrailCamera {
    uint32_t w[32] = {};
};

struct TrailGsVertex {
    float X = 0, Y = 0, Z = 0, W = 0;
    int32_t clip = 0;  // bits 0..5: x > w, x < -w, y > w, y < -w, z > w, z < -w
    uint32_t x = 0, y = 0, z = 0;
    uint8_t fog = 0;
    float S = 0, T = 0, Q = 0;
    uint8_t colour[4] = {};
    uint8_t adc = 0;
};

// Words 9..19 of the guest parameter block at `block` into out[0..11].
void trail_vu_params(const uint8_t* block, uint32_t* out);

// The 304-byte guest emitter record with its count (the game's int8).
TrailEmitterInput trail_emitter_from_guest(int8_t count, const uint8_t* record);

// The strip at `time`. At most 16 points are used, whatever the count says.
TrailRibbon trail_ribbon(const uint32_t* params, float time, const TrailEmitterInput& input);

// 0 fewer than 2 points; 1 no vertices, or all outside one clip plane; 2 all
// inside; 3 otherwise. `out` is emptied first.
int trail_project(const TrailCamera& camera, const TrailRibbon& ribbon, std::vector<TrailGsVertex>& out);

// Selectors from the word's low byte, FIX from its top byte.
uint64_t trail_alpha_reg(uint32_t word);

}  // namespace q9asset
