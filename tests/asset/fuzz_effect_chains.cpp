// The particle effects' DMA chains are read out of the game's memory: any
// bytes must give a bounded walk and batches that lie on the arrays. The
// first input bytes give the array addresses: 4 for the popcorn array, 16
// for the four spark banks; the chain follows them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "asset/effects_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    uint32_t banks[4];
    std::memcpy(banks, data, 16);
    const uint8_t* chain = data + 16;
    const size_t length = size - 16;

    std::vector<q9asset::PopcornBatch> popcorn;
    q9asset::popcorn_batches_from_chain(chain, length, banks[0], popcorn);
    if (popcorn.size() > length / 32) __builtin_trap();
    for (const q9asset::PopcornBatch& b : popcorn)
        if (b.first_group < 0 || b.group_count < 0 || b.group_count > 0x3FF) __builtin_trap();

    std::vector<q9asset::SparkBatch> sparks;
    q9asset::spark_bank_batches_from_chain(chain, length, banks, sparks);
    if (sparks.size() > length / 32) __builtin_trap();
    for (const q9asset::SparkBatch& b : sparks)
        if (b.bank < 0 || b.bank > 3 || b.first_group < 0 || b.group_count < 0) __builtin_trap();
    return 0;
}
