#include "core/durable_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

void set_error(std::string* err, const char* what, const fs::path& path, int error_number) {
    if (!err) return;
    *err = std::string(what) + utf8_of(path) + " (" + std::strerror(error_number) + ")";
}

}  // namespace

bool sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool write_file_synced(const fs::path& path, const void* data, size_t count, std::string* err, bool durable) {
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        set_error(err, "cannot create ", path, errno);
        return false;
    }
    errno = 0;
    bool ok = count == 0 || std::fwrite(data, 1, count, f) == count;
    ok = ok && std::fflush(f) == 0;
    // Linux has no stronger flush than fsync for a file; the folder is synced
    // after the rename.
    ok = ok && (!durable || ::fsync(fileno(f)) == 0);
    int saved = errno;
    if (ok) {
        ok = std::fclose(f) == 0;
        saved = errno;
        f = nullptr;
    }
    if (!ok) {
        if (f) std::fclose(f);
        std::remove(path.c_str());
        set_error(err, "cannot write ", path, saved != 0 ? saved : EIO);
        return false;
    }
    return true;
}

bool replace_file_synced(const fs::path& temp, const fs::path& target, std::string* err, bool durable,
                         int* error_number) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int saved = errno;
        if (error_number) *error_number = saved;
        std::remove(temp.c_str());
        set_error(err, "cannot replace ", target, saved);
        return false;
    }
    if (durable && target.has_parent_path()) sync_folder(target.parent_path());
    return true;
}

bool write_file_atomic(const fs::path& target, const void* data, size_t count, std::string* err, bool durable) {
    fs::path temp = target;
    temp += ".tmp";
    return write_file_synced(temp, data, count, err, durable) && replace_file_synced(temp, target, err, durable);
}

}  // namespace q9launcher
