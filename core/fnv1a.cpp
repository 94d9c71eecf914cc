/*
 * Folds each byte into the state, XOR before multiply; the unsigned product wraps modulo 2^64.
 */
#include "core/fnv1a.h"

namespace q9launcher {

uint64_t fnv1a64(const void* data, size_t length, uint64_t state) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; ++i) {
        state ^= p[i];
        state *= kFnv1a64Prime;
    }
    return state;
}

}  // namespace q9launcher
