/*
 * Reads a file's identity from its status and judges whether the file changed too recently for
 * that identity to be relied on.
 */
#include "mod/file_identity.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace q9mod {

namespace {
constexpr int64_t kRacyNs = 100000000;
}  // namespace

bool regular_identity(const std::filesystem::path& path, FileIdentity& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.device = uint64_t(st.st_dev);
    out.inode = uint64_t(st.st_ino);
    out.size = uint64_t(st.st_size);
    out.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool racy(const FileIdentity& id, int64_t seen_ns) { return std::max(id.mtime_ns, id.ctime_ns) + kRacyNs >= seen_ns; }

}  // namespace q9mod
