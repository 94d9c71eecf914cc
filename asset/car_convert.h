// Prototype-disc cars: the older vehicle file layout of the prototype discs
// (version 0x14 or 0x15, the first LOD block at 0x16E0, in version 0x14 list
// offsets from the file's start) turned into a file the game loads.
//
// Beyond the game's header (asset/car.h) a prototype file holds two header
// mesh lists (absolute offsets at 0x64 and 0x68), 18 light groups (offsets at
// 0x1664, light counts at 0x16AC, 48 bytes a light) and a table of 12-byte
// entries (offset at 0x16C0, a further offset at 0x16C4, count at 0x16C8;
// each entry's u32 at +8 an absolute offset). The game's own cars end in
// their engine sound, found by the offsets at 0x16DC and 0x16E0; its inner
// offsets are all relative, so it moves as one block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"

namespace q9asset {

// The game's room for a car file.
inline constexpr size_t kCarMemoryBytes = 466944;

// What a conversion did.
struct CarConvertInfo {
    uint32_t version = 0;         // the prototype's version
    uint64_t data_end = 0;        // end of the prototype data kept, rounded up to 16
    uint64_t sound_offset = 0;    // where the donor's engine sound begins in the result
    uint64_t sound_size = 0;      // its length
    uint64_t size = 0;            // the result's size
    uint32_t lod_blocks = 0;      // LOD blocks converted
    uint32_t mesh_lists = 0;      // mesh lists walked
    uint32_t mesh_packets = 0;    // mesh packets walked
    int32_t dropped_entries = 0;  // header mesh list entries cut off as damaged
};

// At least 100 bytes, version 0x14 or 0x15, and the first LOD block exactly
// at 0x16E0.
bool car_is_prototype(Bytes file);

// Checks every structure of the prototype file, moves its data 256 bytes up
// (the game's header is longer), rewrites every offset, appends the engine
// sound of `donor` (a game car file) and pads the result to a multiple of
// 2048 within the game's 466944 bytes. "" on success with `out` holding the
// file and `info` (when given) filled; else the reason, `out` empty.
std::string convert_prototype_car(Bytes prototype, Bytes donor, std::vector<uint8_t>& out,
                                  CarConvertInfo* info = nullptr);

}  // namespace q9asset
