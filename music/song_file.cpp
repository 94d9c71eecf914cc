#include "music/song_file.h"

#include <unistd.h>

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
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    return FileHandle(f);
}

}  // namespace q9music
