// Small helpers shared by the save code's sources: the reason out-parameter
// and file-type tests that never throw.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/paths.h"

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

// Refusals shared by the writers of a profile.
inline std::string lock_refusal(const std::string& holder) {
    return holder + " plays from this save folder: quit it first";
}
inline std::string backup_refusal(const std::filesystem::path& save_folder, const std::string& why) {
    return "cannot keep the old save in " + q9launcher::utf8_of(save_folder / "backups") +
           (why.empty() ? "" : ": " + why);
}

}  // namespace q9native::save::detail
