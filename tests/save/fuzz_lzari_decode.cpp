#include <cstddef>
#include <cstdint>

#include "save/psu_max.h"

// The first two bytes give the output length (little-endian), the rest is
// the compressed stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t out_len = size_t(data[0]) | size_t(data[1]) << 8;
    auto out = q9native::save::lzari_decode(data + 2, size - 2, out_len);
    if (out && out->size() != out_len) __builtin_trap();
    return 0;
}
