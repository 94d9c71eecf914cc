// What the self-check journal's tests and its fuzz target share: a listing
// of a folder that tells any change apart (what each entry is, its mode,
// time, link text and bytes, nothing followed), and journal entries.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "app/check_journal.h"

namespace q9test {

// Every entry below `root` (links listed, never followed) with its type,
// mode, size, modification time, link text and bytes.
inline std::map<std::string, std::string> folder_listing(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISLNK(st.st_mode)) {
            char buf[4096];
            const ssize_t n = ::readlink(it->path().c_str(), buf, sizeof buf);
            line += " -> " + std::string(buf, n > 0 ? size_t(n) : 0);
        } else if (S_ISREG(st.st_mode)) {
            const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            char buf[4096];
            const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
            if (fd >= 0) ::close(fd);
            line += " [" + std::string(buf, n > 0 ? size_t(n) : 0) + "]";
        }
        out[it->path().lexically_relative(root).string()] = line;
    }
    return out;
}

// 2020-01-01, as a file's time.
inline std::filesystem::file_time_type a_while_ago() {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1577836800)));
}

// A kept file of the journal: present with its bytes, mode and time, or absent.
inline q9launcher::JournalFile kept_present(const std::string& name, const std::string& bytes, int mode = 0644,
                                            std::filesystem::file_time_type mtime = a_while_ago()) {
    q9launcher::JournalFile f;
    f.name = name;
    f.file.kept = true;
    f.file.present = true;
    f.file.bytes = bytes;
    f.file.mode = std::filesystem::perms(mode);
    f.file.mtime = mtime;
    return f;
}
inline q9launcher::JournalFile kept_absent(const std::string& name) {
    q9launcher::JournalFile f;
    f.name = name;
    f.file.kept = true;
    return f;
}

}  // namespace q9test
