/*
 * Passes writes and folder syncs on to the host file functions and does only the rename itself. A
 * caller with its own temporary writes it with write_file_synced and then moves it with
 * replace_file_synced; write_file_atomic does the whole job in one call.
 */
#include "core/durable_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "asset/host_file.h"
#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

bool sync_folder(const fs::path& folder) { return !folder.empty() && q9asset::sync_host_folder(folder); }

bool write_file_synced(const fs::path& path, const void* data, size_t count, std::string* err, bool durable) {
    return q9asset::write_host_file_in_place(path, data, count, durable, err);
}

bool replace_file_synced(const fs::path& temp, const fs::path& target, std::string* err, bool durable,
                         int* error_number) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved at once, because the remove below can overwrite errno.
        int saved = errno;
        if (error_number) *error_number = saved;
        std::remove(temp.c_str());
        if (err) *err = "cannot replace " + utf8_of(target) + " (" + std::strerror(saved) + ")";
        return false;
    }
    // The target is already replaced here, so the sync's result does not change the return value.
    if (durable && target.has_parent_path()) sync_folder(target.parent_path());
    return true;
}

bool write_file_atomic(const fs::path& target, const void* data, size_t count, std::string* err, bool durable) {
    return q9asset::write_host_file(target, data, count, durable, err);
}

}  // namespace q9launcher
