// Durable file writes: a crash, a full disk or a power loss leaves either the
// complete old file or the complete new one, never a mixture. The new content
// goes to a unique temporary beside the target ("<target>.tmp-" and 12
// letters, made by the host writer of asset/host_file.h), is forced to stable
// storage, is renamed over the target, and then the folder is synced so that
// the rename itself survives. Two processes writing one file each put a
// whole version in place; a temporary that a crash left is removed by the
// next write of the target; a target that is a link is written at its
// destination and stays a link. Error texts are written only on failure and
// name the temporary by its stem, "<target>.tmp".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace q9launcher {

// Writes the bytes to a new temporary beside the target, then moves it over
// the target. With `durable` off nothing is forced to storage, but the rename
// stays atomic.
//   "cannot create <target>.tmp (<reason>)", "cannot write <target>.tmp (<reason>)",
//   "cannot replace <target> (<reason>)"
bool write_file_atomic(const std::filesystem::path& target, const void* data, size_t count, std::string* err,
                       bool durable = true);
inline bool write_file_atomic(const std::filesystem::path& target, std::string_view data, std::string* err,
                              bool durable = true) {
    return write_file_atomic(target, data.data(), data.size(), err, durable);
}

// Creates or truncates the file and writes the bytes, fsyncing them when
// `durable` is on. A link, a pipe or a device at the path is not written
// ("cannot create <path> (...)"). On failure the file is removed.
//   "cannot create <path> (<reason>)", "cannot write <path> (<reason>)"
bool write_file_synced(const std::filesystem::path& path, const void* data, size_t count, std::string* err,
                       bool durable = true);

// Renames the temporary file over the target (atomically replacing it), then
// fsyncs the target's folder when `durable` is on. On failure the temporary
// file is removed and the target is untouched; `error_number`, when given,
// receives the rename's errno for callers that word the reason themselves.
//   "cannot replace <target> (<reason>)"
bool replace_file_synced(const std::filesystem::path& temp, const std::filesystem::path& target, std::string* err,
                         bool durable = true, int* error_number = nullptr);

// fsync of a folder (opened O_DIRECTORY), so that a rename or create in it
// survives a power loss. Returns false when the folder cannot be opened or
// synced.
bool sync_folder(const std::filesystem::path& folder);

}  // namespace q9launcher
