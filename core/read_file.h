// Whole-file reads of host files through the program's one reader
// (asset/host_file.h), with a cap so that a huge or endless file cannot
// exhaust memory and a pipe or device cannot block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace q9launcher {

// Reads the whole regular file into `out`. False when it cannot be opened,
// is not a regular file (a pipe, a device, a folder), is larger than `cap`
// bytes, or a read fails; `out` is then unchanged.
bool read_file_bytes(const std::filesystem::path& path, std::string& out, uint64_t cap = UINT64_MAX);

}  // namespace q9launcher
