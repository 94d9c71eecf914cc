// Small helpers shared by the save code's sources: the reason out-parameter
// and file-type tests that never throw.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace q9native::save::detail {

// Walks of a save folder stop after this many entries.
constexpr size_t kMaxWalkEntries = 100000;

inline void set_err(std::string* err, std::string text) {
    if (err) *err = std::move(text);
}

inline bool is_regular(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

inline bool is_dir(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace q9native::save::detail
