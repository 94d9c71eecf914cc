// Whole-file reads of host files in one system call sequence (no stream
// iterators), with a cap so that a huge or endless file cannot exhaust memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace q9launcher {

// Reads the whole regular file into `out`. False when it cannot be opened,
// is not a regular file, is larger than `cap` bytes, or a read fails.
bool read_file_bytes(const std::filesystem::path& path, std::string& out, uint64_t cap = UINT64_MAX);

}  // namespace q9launcher
