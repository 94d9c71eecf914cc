// Checks arbitrary bytes as an HD disk cache file, with the keys the bytes
// themselves carry; a file that is accepted is exactly what the writer makes
// of what was read from it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asset/bytes.h"
#include "hd/hd_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const q9asset::Bytes b(data, size);
    const uint64_t key_a = b.u64(16), key_b = b.u64(24);
    q9asset::hdcache::Entry entry;
    if (!q9asset::hdcache::decode(data, size, key_a, key_b, entry)) {
        if (!entry.levels.empty()) __builtin_trap();
        return 0;
    }
    std::vector<uint8_t> again;
    if (!q9asset::hdcache::encode(entry, key_a, key_b, again)) __builtin_trap();
    // Only the alpha_changed word may differ: any value but 0 reads as 1.
    if (again.size() != size) __builtin_trap();
    for (size_t i = 0; i < size; ++i)
        if (again[i] != data[i] && !(i >= 12 && i < 16) && i < size - 8) __builtin_trap();
    return 0;
}
