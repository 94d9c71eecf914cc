// A car as the renderer draws it: the model read from its vehicle file and
// built once (CarModel), and what every car shares (CarGlobals: the four
// textures of the game's DATA/GLOBAL.TXD and the route's reflection map).
// This header holds the records and the steps that need no GPU; the loaders
// that upload (load_car_model, load_car_globals, ...) are in scene_gpu.h.
//
// Vehicle file fields read here (little-endian): byte 12 the part count,
// byte 13 the wheel count (8 or more counts as 8), the u32 at 24 the wheel
// size (a float), the LOD block offsets at 76, 80, 84, 88, 92 (0 = absent),
// the part frames at 3328 + 64 i and the wheel frames at 2944 + 64 i (4 x 4
// floats, of each row the first three).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/raster.h"
#include "gfx/scene.h"

namespace q9view {

// An affine frame as four rows of three floats: the rotation's rows x, y, z,
// then the position. A point p maps to p x rotation + position.
struct RowMat {
    float m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
};

// The names of the shared car textures, in the order of CarGlobals::textures
// 1..4.
inline constexpr const char* kCarGlobalNames[4] = {"VehicleUnderside", "UnbrokenGlass", "CrackedGlass", "SmashedGlass"};

struct CarGlobals {
    // [1] "VehicleUnderside", [2] "UnbrokenGlass", [3] "CrackedGlass",
    // [4] "SmashedGlass"; [0] not used.
    int textures[5] = {-1, -1, -1, -1, -1};
    int environment_texture = -1;  // the route's backdrop: the cars' reflection map
    uint8_t environment_bright = 0;
    float environment_values[3] = {};  // the route's car light colour
    float sun = 0;                     // 1 when the route has a sun corona picture
    int environment_capture = -1;      // a captured environment slot (-256 / -255), else none
};
static_assert(sizeof(CarGlobals) == 48, "one small record per view");

// One draw range of a car.
struct CarPart {
    int number = -1;  // car_part_number of its group name
    int first16 = 0;  // the two 16-bit values that close the range, signed
    int second16 = 0;
    uint32_t flags = 0;  // the range's flags
    uint32_t word = 0;   // the word after them
};

struct CarModel {
    Scene scene;
    std::vector<CarPart> parts;  // one per draw range
    int lod_block = -1;
    int wheel_count = 0;  // 0..8
    int part_count = 0;   // 0..8
    RowMat wheel_frames[8];
    RowMat part_frames[8];
    float wheel_size = 0;
};

// The part a group name stands for: "L<d>" 0 (the body), "A<d>" d + 1 (the
// movable parts), "B<d>" d + 7 (the wheels), "C<d>" with d <= 7 d + 10 (the
// extra pieces); anything else -1.
int car_part_number(const std::string& group);

// The LOD block to read: the first present at or above `preferred` (up to
// 3), else the highest present one; -1 when none is present.
int car_lod_block(q9asset::Bytes file, int preferred);

// Looks up the four shared car textures in GLOBAL.TXD's bytes, in order,
// into rasters[1..4] ([0] stays empty). Returns how many were found before
// the first that is missing, whose name goes into err as
// "GLOBAL.TXD has no <name>".
int decode_car_globals(q9asset::Bytes txd, q9asset::DecodedRaster (&rasters)[5], std::string* err = nullptr);

// Steps 4 to 6 of loading a car: one part record per draw range (the
// range's draw made a car draw, blend 0), the part and wheel counts and
// frames, and the wheel size, from the file's bytes.
void read_car_parts(q9asset::Bytes file, CarModel& model);

}  // namespace q9view
