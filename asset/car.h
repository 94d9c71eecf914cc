// The game's vehicle files (.VGV, one per car under PVEH/<class>/): the rule
// that tells a file the game can load by its header.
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

}  // namespace q9asset
