#include "core/folder_writable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace q9launcher {

bool folder_writable(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    const std::filesystem::path test = folder / kWriteTestName;
    // Never through a link of the test's name, and never blocked by a pipe
    // of that name: either makes the test fail instead.
    const int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool good = regular;
    while (good) {
        const ssize_t n = ::write(fd, "x", 1);
        if (n < 0 && errno == EINTR) continue;
        good = n == 1;
        break;
    }
    good = ::close(fd) == 0 && good;
    // Only a file this test made (or truncated) is removed: what stands in
    // its way (a folder, a pipe of that name) is not ours to delete.
    if (regular) std::filesystem::remove(test, ec);
    return good;
}

}  // namespace q9launcher
