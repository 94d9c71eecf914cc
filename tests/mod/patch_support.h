// Hand-built .q9patch files and the Python tools of the mod tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q9test {

// An unsigned LEB128 varint.
std::vector<uint8_t> varint(uint64_t value);

// The op bytes of a patch, appended one op at a time.
struct PatchOps {
    std::vector<uint8_t> bytes;
    PatchOps& copy(uint64_t offset, uint64_t length);
    PatchOps& insert(const std::vector<uint8_t>& data);
    PatchOps& end();
    PatchOps& raw(const std::vector<uint8_t>& data);
};

// The 48-byte header and the ops.
std::vector<uint8_t> patch_bytes(uint64_t source_size, uint64_t source_fnv, uint64_t target_size, uint64_t target_fnv,
                                 const std::vector<uint8_t>& ops, uint32_t version = 1, uint32_t flags = 0);
// A patch from `source` to `target` whose header names both (sizes and
// hashes) and whose ops are `ops`.
std::vector<uint8_t> patch_between(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target,
                                   const PatchOps& ops);

// What tests/mod/q9patch.py prints for the arguments, without the final line
// feed; empty when it fails.
std::string q9patch_py(const std::vector<std::string>& args);

}  // namespace q9test
