/*
 * Forwards whole-file reads unchanged to the disc layer and returns its result.
 */
#include "asset/file_read.h"

#include "asset/disc.h"

namespace q9asset {

bool read_file(const std::string& name, std::vector<uint8_t>& bytes, uint64_t cap) {
    return disc::read_file(name, bytes, cap);
}

}  // namespace q9asset
