/*
 * Passes path, buffer and cap straight to q9asset::read_host_file and returns its result.
 */
#include "core/read_file.h"

#include "asset/host_file.h"

namespace q9launcher {

bool read_file_bytes(const std::filesystem::path& path, std::string& out, uint64_t cap) {
    return q9asset::read_host_file(path, out, cap);
}

}  // namespace q9launcher
