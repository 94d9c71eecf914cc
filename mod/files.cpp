#include "mod/files.h"

#include <system_error>

#include "asset/host_file.h"
#include "core/read_file.h"

namespace fs = std::filesystem;

namespace q9mod {

bool read_whole_file(const fs::path& path, std::string& out, uint64_t cap) {
    // Only regular files are opened: opening a FIFO for reading would wait
    // for a writer.
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(path, ec))) return false;
    return q9launcher::read_file_bytes(path, out, cap);
}

bool write_whole_file(const fs::path& path, std::string_view text, std::string* err) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);  // the write says why it failed
    // The launcher and the game write these files both: each writer has a
    // temporary of its own, so every reader sees one whole version.
    return q9asset::write_host_file(path, text.data(), text.size(), true, err);
}

bool replace_kept_file(const fs::path& path, std::string_view text, uint64_t cap, std::string* err) {
    return q9asset::host_file_replaceable(path, cap, err) && write_whole_file(path, text, err);
}

}  // namespace q9mod
