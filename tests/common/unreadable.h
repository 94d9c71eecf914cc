// Things a reader finds in the place of one of its files and cannot read,
// made in ways that root cannot read either (the tests run as root, so a
// file of mode 0 would be read), and what stands at a name before and after
// a run, to show that nothing there was replaced.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace q9test {

enum class Unreadable {
    over_cap,        // a regular file larger than every cap of the small files' readers (sparse)
    folder,          // a folder
    fifo,            // a named pipe
    link_to_folder,  // a symbolic link to a folder
    link_loop,       // a symbolic link to itself (ELOOP)
};

inline const std::vector<Unreadable>& every_unreadable() {
    static const std::vector<Unreadable> all = {Unreadable::over_cap, Unreadable::folder, Unreadable::fifo,
                                                Unreadable::link_to_folder, Unreadable::link_loop};
    return all;
}

inline const char* unreadable_name(Unreadable u) {
    switch (u) {
        case Unreadable::over_cap: return "a file over the cap";
        case Unreadable::folder: return "a folder";
        case Unreadable::fifo: return "a named pipe";
        case Unreadable::link_to_folder: return "a link to a folder";
        case Unreadable::link_loop: return "a link loop";
    }
    return "?";
}

// Larger than the largest cap of the files that are read and written back
// (a profile's, 256 MiB); sparse, so it costs no disk.
inline constexpr off_t kOverCapBytes = (off_t(256) << 20) + 1;

// Makes the thing at `path` (its folder made first); false when it cannot.
// The file over the cap begins with `text`, so that a reader that took it
// whole would find a value in it.
inline bool make_unreadable(const std::filesystem::path& path, Unreadable u, const std::string& text = "") {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    switch (u) {
        case Unreadable::over_cap: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) return false;
            const bool ok =
                ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::ftruncate(fd, kOverCapBytes) == 0;
            ::close(fd);
            return ok;
        }
        case Unreadable::folder: return std::filesystem::create_directory(path, ec);
        case Unreadable::fifo: return ::mkfifo(path.c_str(), 0644) == 0;
        case Unreadable::link_to_folder: {
            std::filesystem::path target = path;
            target += ".folder";
            return std::filesystem::create_directory(target, ec) && ::symlink(target.c_str(), path.c_str()) == 0;
        }
        case Unreadable::link_loop: return ::symlink(path.filename().c_str(), path.c_str()) == 0;
    }
    return false;
}

// What stands at a name, the name not followed: its type and mode, its file
// (device and inode), size and modification time, and a link's target. Two
// equal entries are the same thing, untouched.
struct NameEntry {
    bool exists = false;
    mode_t mode = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    std::string link;
    bool operator==(const NameEntry&) const = default;
};

// As a failed comparison prints it.
inline std::ostream& operator<<(std::ostream& out, const NameEntry& e) {
    if (!e.exists) return out << "nothing";
    return out << "mode 0" << std::oct << e.mode << std::dec << ", inode " << e.ino << ", " << e.size
               << " bytes, modified " << e.mtime_ns << (e.link.empty() ? "" : ", a link to " + e.link);
}

inline NameEntry name_entry(const std::filesystem::path& path) {
    NameEntry e;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return e;
    e.exists = true;
    e.mode = st.st_mode;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    e.mtime_ns = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        e.link = std::filesystem::read_symlink(path, ec).string();
    }
    return e;
}

}  // namespace q9test
