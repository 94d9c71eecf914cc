#include "mod/files.h"

#include <cstring>
#include <system_error>

#include "core/durable_write.h"
#include "core/read_file.h"
#include "mod/text.h"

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
    fs::path temp = path;
    temp += ".tmp";
    if (!q9launcher::write_file_synced(temp, text.data(), text.size(), nullptr)) {
        if (err) *err = "cannot write " + path_utf8(temp);
        return false;
    }
    int error_number = 0;
    if (!q9launcher::replace_file_synced(temp, path, nullptr, true, &error_number)) {
        if (err) *err = "cannot replace " + path_utf8(path) + ": " + std::strerror(error_number);
        return false;
    }
    return true;
}

}  // namespace q9mod
