// The game's vehicle files (.VGV, one per car under PVEH/<class>/): the rule
// that tells a file the game can load by its header, and the reader that
// turns one into a Model.
//
//   car_file_error / car_old_layout   the header rule
//   CarOptions / read_car             a LOD block's meshes (and the texture)
//
// The header, little-endian: the version (u32 at 0x00; the game reads 0x15,
// 0x16 and 0x17, its own cars are 0x17) and the offsets of the five LOD
// blocks (5 x u32 at 0x4C, 0 = that block is absent). A game car's first LOD
// block begins at 0x16F0; a prototype disc's cars begin theirs at 0x16E0, in
// an older layout the game cannot load.
#pragma once

#include <cstdint>
#include <string>

#include "asset/bytes.h"

namespace q9asset {

struct GsMemory;
struct Model;

// Where a game car's first LOD block begins.
inline constexpr uint32_t kCarFirstLod = 0x16F0;
// Fewer bytes than this hold no whole header.
inline constexpr size_t kCarHeaderBytes = 100;

// Empty when the bytes (a whole file or at least its first 100 bytes) begin
// with a header the game reads, else the reason:
//   "too short for a vehicle file header"                        (under 100 bytes)
//   "not a vehicle file (version 0x<v>; 0x15 .. 0x17 are read)"
//   "a prototype-disc car file (old layout: its first LOD block at 0x<o>,
//    the game's at 0x16F0): not supported"                       (first LOD 1 .. 0x16EF)
// with the numbers in upper-case hex without leading zeros. The first LOD
// block is the smallest non-zero of the five offsets; a file whose offsets
// are all 0 passes here.
std::string car_file_error(Bytes file);

// True when the file's first LOD block lies below 0x16F0 (1 .. 0x16EF): a
// prototype disc's layout.
bool car_old_layout(Bytes file);

// A car whose mesh code unpacks more vertices than this is refused: repeated
// kicks of a full batch would otherwise turn a small file into gigabytes.
inline constexpr size_t kCarMaxVertices = 1048576;

// What a car read takes.
struct CarOptions {
    int32_t lod = 0;             // the preferred LOD block, 0..4 (the nearest present one below is read)
    int32_t palette = 0;         // the raster's palette: 0 its own, 1..7 a variant
    uint8_t part_lists = 0;      // read lists A0..A5
    uint8_t instance_lists = 0;  // read lists B0..B2
    // Place parts and instances by the file's matrices; lists B1, B2 and
    // C0..C7 are then left out.
    uint8_t use_matrices = 0;
    uint8_t decode_texture = 0;  // decode the car's raster into Model::textures
};

// Reads the car into `out` (replaced first): one draw range per mesh entry and
// placement, in list order, named by its list ("L0", "A3", "B0#2", ...); the
// texture (uploaded through `gs`) when asked; facts "version" (when not
// 0x17), "palettes", "lod", "list <name>", "unpack <format>", "batches",
// "vertices", "triangles". Holds an HdCompressScope while it runs. False on
// the first failure with the reason: car_file_error's, "car texture outside
// the file", "car texture: <decoder's reason>", "no LOD block", "car list
// outside the file", "car list entry outside the file", "car mesh is not a
// DMA RET packet", "car mesh outside the file", "car mesh VIF: <reason>",
// "car model too large (more than 1048576 vertices)"; `out` then keeps what
// was built so far.
bool read_car(Bytes file, const CarOptions& options, GsMemory& gs, Model& out, std::string* err = nullptr);

}  // namespace q9asset
