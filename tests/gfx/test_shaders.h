// Programs only the tests carry, compiled like the renderer's own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q9gfx::shaders {
extern const uint32_t hash_test_frag_spv[];
extern const size_t hash_test_frag_spv_size;
}  // namespace q9gfx::shaders
