#include "core/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace q9launcher {

bool read_file_bytes(const std::filesystem::path& path, std::string& out, uint64_t cap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > cap) {
        ::close(fd);
        return false;
    }
    std::string data;
    data.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;  // the file shrank meanwhile
        got += size_t(n);
    }
    data.resize(got);
    ::close(fd);
    out = std::move(data);
    return true;
}

}  // namespace q9launcher
