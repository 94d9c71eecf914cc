// Incompressible bytes for the benchmarks, the same for a seed on every run
// (xorshift64), so that compressors and hashes meet no easy input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace q9bench {

inline std::vector<uint8_t> noise(size_t n, uint64_t seed) {
    std::vector<uint8_t> out(n);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (int b = 0; b < 8; ++b) out[i + size_t(b)] = uint8_t(x >> (8 * b));
    }
    return out;
}

}  // namespace q9bench
