// Keys of HD texture replacements, in the naming of PCSX2's texture
// replacement packs: a hash of the texture's bytes as they lie in GS memory,
// a hash of its palette when it has one, and a word with its format and size.
//
//   xxh3_64              the one hash of the HD layer (XXH3-64, seed 0)
//   HdKey / HdCandidate  a key; a key with the levels it was made of
//   hd_texture_bytes     the bytes of one mip level as they are hashed
//   hd_key               the key of consecutive mip levels
//   hd_candidate_keys    every key a raster is tried under, in lookup order
//   hd_each_candidate    the same, one at a time until the caller stops
//   hd_lookup            the first candidate a pack holds
//   hd_key_name / parse_hd_name   key to file stem and file name to key
//
// Pure functions over a GsMemory and a RasterHeader; nothing keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace q9asset {

struct GsMemory;
struct RasterHeader;
struct HdPack;

// XXH3-64 with seed 0 and the default secret ("" gives 0x2D06800538D394C2).
uint64_t xxh3_64(const void* data, size_t size);

struct HdKey {
    uint64_t texture_hash = 0;
    uint64_t palette_hash = 0;  // 0 for a texture without a palette
    uint32_t word = 0;          // PSM | TW << 6 | TH << 10 (TEX0 bits 20..33)
    bool operator==(const HdKey&) const = default;
};

struct HdCandidate {
    uint64_t texture_hash = 0;
    uint64_t palette_hash = 0;
    uint32_t word = 0;
    int32_t size_level = 0;   // the level whose size the word carries
    int32_t first_level = 0;  // the first level hashed
    int32_t levels = 0;       // how many consecutive levels were hashed
    HdKey key() const { return {texture_hash, palette_hash, word}; }
};

// Appends the bytes of one level of 2^tw x 2^th texels of mode `psm` at
// (tbp, tbw) to `out`: whole 256-byte GS blocks in block raster order when the
// level holds at least one block (CT32, T8, T4), else texel by texel (CT32 as
// 4 bytes, indexed modes one index byte). False, with `out` possibly grown,
// for a level over 1024 texels, an unknown mode or CT24 / CT16 / CT16S.
bool hd_texture_bytes(const GsMemory& memory, int psm, uint32_t tw, uint32_t th, uint32_t tbp, uint32_t tbw,
                      std::vector<uint8_t>& out);

// The key of `levels` (at least 1) consecutive levels from `first_level`,
// with the palette at the header's palette base plus `palette_offset`. False
// when a level has no bytes, or for an indexed texture whose palette is not a
// 32-bit CSM1 one (TEX0 bits 52..55 set).
bool hd_key(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset, int levels, HdKey& key,
            int first_level = 0);

// Every (size level s, first level l, level count m) key of the raster, s, l
// and m ascending; the list made so far when a key cannot be made.
std::vector<HdCandidate> hd_candidate_keys(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset);

// Walks the raster's candidates in lookup order until `stop` returns true
// for one; false when a key could not be made (the walk ends there). For a
// caller that looks candidates up in its own way, e.g. under a lock.
bool hd_each_candidate(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset,
                       const std::function<bool(const HdCandidate&)>& stop);

// The path of the first candidate that `pack` indexes, or null; `candidate`
// (when given) receives that candidate.
const std::string* hd_lookup(const HdPack& pack, const GsMemory& memory, const RasterHeader& header,
                             uint32_t palette_offset, HdCandidate* candidate = nullptr);

// "1f-00002a14", or "1f-abc-00002a14" with a palette hash.
std::string hd_key_name(const HdKey& key);

// Reads "<hash>[-<palette>]-<word>.<ext...>" (hexadecimal, either case; the
// hashes 1 to 16 digits, the word 1 to 8 with bit 14 cleared).
bool parse_hd_name(std::string_view name, HdKey& key);

}  // namespace q9asset
