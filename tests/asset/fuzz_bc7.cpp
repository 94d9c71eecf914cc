// Decodes arbitrary bytes as BC7 blocks (and, for coverage of the shared
// code, as BC1 to BC3), as an HD pack's DDS files are decoded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asset/bcn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    // The first two bytes choose a small picture size; the rest are blocks.
    int w = 1 + data[0] % 24, h = 1 + data[1] % 24;
    size_t blocks = size_t((w + 3) / 4) * size_t((h + 3) / 4);
    std::vector<uint8_t> in(blocks * 16, 0);
    for (size_t i = 0; i < in.size() && i + 2 < size; ++i) in[i] = data[i + 2];
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    q9asset::bc_decode(7, in.data(), w, h, rgba.data());
    for (int f : {1, 2, 3}) q9asset::bc_decode(f, in.data(), w, h, rgba.data());
    uint8_t one[16][4];
    q9asset::bc7_decode_block(data, one);
    // A decoded picture re-encodes to exactly its block count.
    std::vector<uint8_t> out;
    q9asset::bc_encode(3, rgba.data(), w, h, out, 1);
    if (out.size() != blocks * 16) __builtin_trap();
    return 0;
}
