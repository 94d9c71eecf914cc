// Small file-system steps shared by the portable-mode sources: paths without
// a trailing separator, a path's own type without following a link, and the
// reason out-parameter. Nothing here throws.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace q9launcher::portable::detail {

inline void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// "a/b/" as "a/b", so that parent_path and filename name the folder itself.
inline std::filesystem::path folder_path(const std::filesystem::path& p) {
    std::filesystem::path out = p;
    while (!out.has_filename() && out.has_parent_path() && out.parent_path() != out) out = out.parent_path();
    return out;
}

// Something is at the path (links not followed: a dangling link counts).
inline bool exists_here(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// The folder's name with a suffix, in the same parent ("a/b" -> "a/b.partial").
inline std::filesystem::path sibling(const std::filesystem::path& folder, const std::string& suffix) {
    const std::filesystem::path f = folder_path(folder);
    return f.parent_path() / (f.filename().native() + suffix);
}

}  // namespace q9launcher::portable::detail
