// Small helpers the benchmarks share: a steady clock in milliseconds and the
// median of a set of timings (the figure every interleaved comparison
// prints, so that a shared machine's changing load hits both sides alike).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace q9bench {

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The middle value (the mean of the two middle ones for an even count); 0
// for none.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace q9bench
