// The packet side of the particle effects (asset/effects_particles.h): the
// game's batching of particle groups, reading the batches back out of the DMA
// chains the game built, a spark bank's colour register, and the VIF packets
// that upload a constant block or run one batch. Formats are the PS2's DMA
// tags (low 64 bits of a quadword, two VIF codes in the high 64), VIF codes,
// GIF tags and GS registers; all words little-endian.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asset/effects_particles.h"

namespace q9asset {

struct PopcornBatch {
    int32_t first_group = 0;  // from the particle array's start
    int32_t group_count = 0;
    bool start = false;  // MSCAL starts the microprogram; else MSCNT continues it

    bool operator==(const PopcornBatch&) const = default;
};

struct SparkBatch {
    int32_t bank = 0;  // 0..3
    int32_t first_group = 0;
    int32_t group_count = 0;
    int32_t itop = 0;
    bool start = false;
    uint64_t rgbaq = 0;  // the colour the batch is drawn with

    bool operator==(const SparkBatch&) const = default;
};

// The game's cut of a particle count: whole groups of four, 20 to a batch.
std::vector<PopcornBatch> popcorn_batches(int32_t particle_count);
// True when the chain ends with its RET tag; `out` holds the batches read so
// far in any case. The first input bytes name nothing: `array` is the guest
// address of the particle array.
bool popcorn_batches_from_chain(const uint8_t* chain, size_t length, uint32_t array, std::vector<PopcornBatch>& out);
std::vector<uint8_t> popcorn_vif_static(const PopcornVuStatic& block);  // 272 bytes
// The batch's upload and kick; `groups` points at its first group. Empty for
// a group count outside 1..28 (one UNPACK carries at most 255 quadwords).
std::vector<uint8_t> popcorn_vif_batch(const PopcornBatch& batch, const uint32_t* groups);

uint64_t spark_rgbaq(const SparkParams& params, int bank);
// `counts` (4 integers, may be null) replaces the computed per-bank counts.
std::vector<SparkBatch> spark_bank_batches(const SparkParams& params, bool second_pass, const int32_t* counts);
// False for a malformed chain; `out` holds what was read. `banks` holds the
// guest addresses of the four bank arrays.
bool spark_bank_batches_from_chain(const uint8_t* chain, size_t length, const uint32_t* banks,
                                   std::vector<SparkBatch>& out);
std::vector<uint8_t> spark_vif_static(const SparkVuStatic& block);  // 1,800 bytes
std::vector<uint8_t> spark_vif_batch(const SparkBatch& batch, const uint32_t* groups);

}  // namespace q9asset
