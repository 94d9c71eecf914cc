// File steps the save folder's operations share: names that are taken, the
// first free name of a base, and copies and renames that never replace what
// is already there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace q9native::save {

// Something is at the path (links not followed). A status that cannot be
// read counts as free: the no-replace steps below still refuse to replace.
bool path_taken(const std::filesystem::path& p);

// folder/(base + suffix), else folder/(base + "-K" + suffix) for K = 2..99:
// the first that is free; nothing when all are taken.
std::optional<std::filesystem::path> first_free_name(const std::filesystem::path& folder, const std::string& base,
                                                     const std::string& suffix);

// A plain join: the left path, one separator when the left path ends in a
// file name, then the right path as it is (an absolute or "." right path is
// appended too, unlike operator/). Does not fail.
std::filesystem::path with_suffix(const std::filesystem::path& left, const std::filesystem::path& right);

// Renames without replacing an existing target (renameat2 RENAME_NOREPLACE);
// sys_err gets the system's message on failure.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string* sys_err);

// Copies a file's bytes to a new file that must not exist yet: written and
// synced beside it, then put in place without replacing, and the folder
// synced. sys_err gets the system's message on failure.
bool copy_file_no_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string* sys_err);

// The current time in Unix seconds.
int64_t unix_now();

}  // namespace q9native::save
