#include "core/folder_writable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace q9launcher {

bool folder_writable(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    // A name of its own each time, made exclusively: whatever stands at any
    // fixed name (a folder, a pipe, a link, a file the user may not open,
    // left there by anyone) neither fails the test nor is written or removed.
    std::string test = (folder / kWriteTestName).native() + "-XXXXXX";
    const int fd = ::mkostemp(test.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool good = true;
    while (good) {
        const ssize_t n = ::write(fd, "x", 1);
        if (n < 0 && errno == EINTR) continue;
        good = n == 1;
        break;
    }
    good = ::close(fd) == 0 && good;
    ::unlink(test.c_str());
    return good;
}

}  // namespace q9launcher
