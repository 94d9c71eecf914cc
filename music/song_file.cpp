/*
 * Opens song files for reading through the program's shared opener, and replaces small files by
 * writing a temporary that takes the target's name only once its text is written, so a failed
 * write leaves the old file in place.
 */
#include "music/song_file.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "asset/host_file.h"

namespace q9music {

FileHandle open_file(std::string_view path) {
    if (path.empty()) return nullptr;
    // The program's one opener: non-blocking until the type check, so a
    // named pipe cannot stall the caller.
    const int fd = q9asset::open_host_file(std::string(path));
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    // The stream owns the descriptor only once fdopen succeeds, so on failure it must be closed
    // here.
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return FileHandle(f);
}

bool write_music_file(const std::string& path, const std::string& text, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    const std::string cannot_write = "cannot write " + path + ".tmp";
    q9asset::NewFile out;
    if (!out.create(target) || !out.write(text)) {
        if (error) *error = cannot_write;
        return false;
    }
    if (!out.publish(q9asset::Publish::replace, false)) {
        if (error) *error = std::strerror(out.error_number());
        return false;
    }
    return true;
}

}  // namespace q9music
