// A small reader of SPIR-V modules for the tests: the entry points and the
// resources with their DescriptorSet / Binding decorations, and the member
// offsets of each uniform block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace q9test {

struct SpirvEntry {
    uint32_t model = 0;  // 0 vertex, 4 fragment
    std::string name;
};

struct SpirvResource {
    uint32_t set = ~0u;
    uint32_t binding = ~0u;
    bool sampler = false;           // a combined image sampler
    bool uniform_block = false;     // a Block in the Uniform storage class
    std::vector<uint32_t> offsets;  // the block's member offsets
};

struct SpirvModule {
    std::vector<SpirvEntry> entries;
    std::vector<SpirvResource> resources;
};

// False with a reason on a malformed module.
bool reflect_spirv(const uint32_t* words, size_t bytes, SpirvModule& out, std::string* err);

}  // namespace q9test
