// Crash-mode game data: GAMEDATA.VGD, the directory of the crash mode's
// stages with each stage's reference points, pickups and ramps, and the
// geometry the game draws for ramps and pickups.
//
//   read_game_data         the whole file (held in memory) into stages
//   crash_ramp_corners     a ramp's six corners from its axes and type
//   crash_ramp_vertices    the ramp's 18 vertices (six triangles)
//   crash_pickup_vertices  a pickup's 6 vertices (two triangles)
//
// Pure functions, safe on any thread; failures are texts, never exceptions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"

namespace q9asset {

struct CrashPickup {
    float x = 0, y = 0, z = 0;
    uint32_t kind = 0;  // the record's byte
    int32_t value = 0;  // its signed byte
};

struct CrashRamp {
    uint32_t type = 0;
    float axes[4][3] = {};     // X, Y, Z, then the position P
    float corners[6][3] = {};  // crash_ramp_corners of the axes
};

struct GameStage {
    int32_t index = 0;
    uint64_t word = 0;
    std::vector<std::array<float, 3>> points;  // reference points other than (0, 0, 0)
    std::vector<CrashRamp> ramps;
    std::vector<CrashPickup> pickups;
};

struct ImVertex {
    float x = 0, y = 0, z = 0, u = 0, v = 0;
};

// The pickup texture names by number 0..8.
extern const char* const kCrashPickupTextures[9];

// False with a reason naming the file and the stage; the stages read before
// the failure stay in `out`.
bool read_game_data(Bytes file, std::vector<GameStage>& out, std::string* error = nullptr);

void crash_ramp_corners(const float (*axes)[3], int type, float (*corners)[3]);
void crash_ramp_vertices(const float (*corners)[3], int type, ImVertex* out);  // 18 vertices
void crash_pickup_vertices(ImVertex* out);                                     // 6 vertices

}  // namespace q9asset
