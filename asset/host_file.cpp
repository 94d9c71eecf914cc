// Reading and writing host files: the non-blocking regular-file opener, the
// capped whole-file read, and the writer through a unique locked temporary.
//
// [SECTION] Opening and reading
// [SECTION] Writing: names and crashed writers' temporaries
// [SECTION] Writing: NewFile
// [SECTION] Files read and written back
// [SECTION] The lock of a file that several processes write
#include "asset/host_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace q9asset {

namespace fs = std::filesystem;

namespace {

void set_reason(std::string* err, std::string text) {
    if (err) *err = std::move(text);
}

std::string system_text(const char* what, const fs::path& path, int error_number) {
    return std::string(what) + path.native() + " (" + std::strerror(error_number) + ")";
}

void set_fault(ReadFault* fault, ReadFault value) {
    if (fault) *fault = value;
}

int close_keeping_errno(int fd) {
    const int saved = errno;
    const int rc = ::close(fd);
    errno = saved;
    return rc;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Opening and reading

namespace {

// `open_error`, when given, gets the system's error number of a failed open
// (0 for any other failure).
int open_regular(const fs::path& path, int extra_flags, uint64_t* size, std::string* err, ReadFault* fault,
                 int* open_error = nullptr) {
    if (open_error) *open_error = 0;
    // Without O_NONBLOCK, opening a named pipe waits for a writer that may
    // never come; the type check then turns it away.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extra_flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int saved = errno;
        if (open_error) *open_error = saved;
        set_fault(fault, ReadFault::cannot_open);
        set_reason(err, system_text("cannot open ", path, saved));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        set_fault(fault, ReadFault::not_regular);
        set_reason(err, path.native() + " is not a regular file");
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        const int saved = errno;
        ::close(fd);
        set_fault(fault, ReadFault::cannot_open);
        set_reason(err, system_text("cannot open ", path, saved));
        return -1;
    }
    if (size) *size = uint64_t(st.st_size);
    set_fault(fault, ReadFault::none);
    return fd;
}

}  // namespace

int open_host_file(const fs::path& path, uint64_t* size, std::string* err, ReadFault* fault) {
    return open_regular(path, 0, size, err, fault);
}

int open_host_file_no_link(const fs::path& path, uint64_t* size, std::string* err, ReadFault* fault) {
    return open_regular(path, O_NOFOLLOW, size, err, fault);
}

void prefer_huge_pages(void* data, size_t size) {
    if (size < kHugePagesFrom) return;
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t last = (uintptr_t(data) + size) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
}

namespace {

constexpr size_t kFirstChunk = 64 * 1024;

// Reads the file into `out`: all of it up to `cap` bytes (a longer file fails)
// or, with `head`, its first `cap` bytes.
template <class Buffer>
bool read_into(const fs::path& path, Buffer& out, uint64_t cap, bool head, std::string* err, ReadFault* fault,
               int* open_error = nullptr) {
    uint64_t size = 0;
    const int fd = open_regular(path, 0, &size, err, fault, open_error);
    if (fd < 0) return false;
    auto too_large = [&] {
        ::close(fd);
        set_fault(fault, ReadFault::too_large);
        set_reason(err, path.native() + " is larger than " + std::to_string(cap) + " bytes");
        return false;
    };
    if (!head && size > cap) return too_large();
    // One byte past the cap shows a file that grew beyond it while read.
    const uint64_t limit = head || cap == UINT64_MAX ? cap : cap + 1;
    Buffer data;
    size_t got = 0;
    try {
        // The stated size plus one, so that the end shows without growing;
        // files of /proc state 0 and grow by doubling.
        const size_t first = size_t(std::min<uint64_t>(limit, size > 0 ? size + 1 : kFirstChunk));
        data.reserve(first);
        prefer_huge_pages(data.data(), data.capacity());
        data.resize(first);
        for (;;) {
            if (got == data.size()) {
                if (got >= limit) break;
                data.resize(size_t(std::min<uint64_t>(limit, std::max<uint64_t>(uint64_t(got) * 2, kFirstChunk))));
            }
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int saved = errno;
                ::close(fd);
                set_fault(fault, ReadFault::cannot_read);
                set_reason(err, system_text("cannot read ", path, saved));
                return false;
            }
            if (n == 0) break;
            got += size_t(n);
        }
    } catch (const std::bad_alloc&) {
        ::close(fd);
        set_fault(fault, ReadFault::cannot_read);
        set_reason(err, system_text("cannot read ", path, ENOMEM));
        return false;
    } catch (const std::length_error&) {
        ::close(fd);
        set_fault(fault, ReadFault::cannot_read);
        set_reason(err, system_text("cannot read ", path, ENOMEM));
        return false;
    }
    if (!head && got > cap) return too_large();
    ::close(fd);
    data.resize(got);
    out = std::move(data);
    set_fault(fault, ReadFault::none);
    return true;
}

}  // namespace

bool read_host_file(const fs::path& path, std::string& out, uint64_t cap, std::string* err, ReadFault* fault) {
    return read_into(path, out, cap, false, err, fault);
}

bool read_host_file(const fs::path& path, std::vector<uint8_t>& out, uint64_t cap, std::string* err, ReadFault* fault) {
    return read_into(path, out, cap, false, err, fault);
}

bool read_host_head(const fs::path& path, std::string& out, uint64_t cap, std::string* err, ReadFault* fault) {
    return read_into(path, out, cap, true, err, fault);
}

std::string read_fault_reason(ReadFault fault, int error_number, uint64_t cap) {
    if (fault == ReadFault::not_regular) return "not a regular file";
    if (fault == ReadFault::too_large) return "larger than " + std::to_string(cap) + " bytes";
    return std::strerror(error_number);
}

bool host_file_time(const fs::path& path, int64_t& seconds) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    seconds = int64_t(st.st_mtim.tv_sec);
    return true;
}

// ---------------------------------------------------------------- [SECTION] Writing: names and crashed writers' temporaries

namespace {

constexpr char kTempMark[] = ".tmp-";
constexpr size_t kTempMarkBytes = sizeof kTempMark - 1;
constexpr size_t kTempLetters = 12;
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
// The temporary's name must fit in a folder entry (NAME_MAX bytes): a long
// target name is cut to leave room for the mark and the letters.
constexpr size_t kMaxStemBytes = NAME_MAX - kTempMarkBytes - kTempLetters;
// A folder read for crashed writers' temporaries stops after this many entries.
constexpr size_t kMaxScannedEntries = 100000;
// At most this many links are followed from a target to its destination
// (the system's own limit for a path).
constexpr int kMaxLinkHops = 40;

std::string_view temp_stem(std::string_view target_name) {
    return target_name.substr(0, std::min(target_name.size(), kMaxStemBytes));
}

// 12 letters and digits, from the system's random source, else from the
// clock, the process and a counter.
std::string random_letters() {
    static std::atomic<uint64_t> counter{0};
    uint8_t bytes[kTempLetters] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        uint64_t x = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (uint64_t(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        for (uint8_t& b : bytes) {
            x ^= x >> 30;
            x *= 0xBF58476D1CE4E5B9ull;
            x ^= x >> 27;
            b = uint8_t(x >> 56);
        }
    }
    std::string out(kTempLetters, '0');
    for (size_t i = 0; i < kTempLetters; ++i) out[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    return out;
}

// Removes the temporaries of `target_name` in the folder whose writers are
// gone: a live writer holds its temporary's lock, so only a file whose lock
// is free (and which is still the file under that name) is removed.
void remove_crashed_temporaries(const fs::path& folder, const std::string& target_name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const int dir_fd = ::dirfd(dir);
    size_t seen = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (++seen > kMaxScannedEntries) break;
        if (!is_temporary_name(e->d_name, target_name)) continue;
        const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlinkat(dir_fd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// The file a write of `target` lands in: the target, or the final
// destination of the links it is. False with ELOOP in errno for a loop.
bool link_destination(const fs::path& target, fs::path& out) {
    fs::path p = target;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = p;
            return true;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || size_t(n) >= sizeof buf) break;
        const fs::path next(std::string(buf, size_t(n)));
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    errno = ELOOP;
    return false;
}

fs::path stem_path(const fs::path& target) {
    fs::path stem = target;
    stem += ".tmp";
    return stem;
}

}  // namespace

bool is_temporary_name(std::string_view name, std::string_view target_name) {
    const std::string_view stem = temp_stem(target_name);
    if (stem.empty() || name.size() != stem.size() + kTempMarkBytes + kTempLetters) return false;
    if (name.substr(0, stem.size()) != stem || name.substr(stem.size(), kTempMarkBytes) != kTempMark) return false;
    for (char c : name.substr(stem.size() + kTempMarkBytes))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

bool sync_host_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// ---------------------------------------------------------------- [SECTION] Writing: NewFile

// Retries interrupted and partial writes; a write of nothing is an error.
bool write_host_bytes(int fd, const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, std::min<size_t>(count, size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool read_host_bytes_at(int fd, void* data, size_t count, uint64_t at) {
    auto* p = static_cast<uint8_t*>(data);
    while (count > 0) {
        // In slices a single pread takes whole.
        const ssize_t n = ::pread(fd, p, std::min<size_t>(count, size_t(1) << 30), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        at += uint64_t(n);
        count -= size_t(n);
    }
    return true;
}

int create_host_file(const fs::path& path, std::string* err, int* error_number) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (error_number) *error_number = errno;
        set_reason(err, system_text("cannot create ", path, errno));
    }
    return fd;
}

bool NewFile::fail(const char* what, const fs::path& path, int error_number, std::string* err) {
    error_ = error_number != 0 ? error_number : EIO;
    set_reason(err, system_text(what, path, error_));
    return false;
}

bool NewFile::create(const fs::path& target, std::string* err) {
    discard();
    error_ = 0;
    temp_.clear();
    if (!link_destination(target, target_)) {
        target_ = target;
        return fail("cannot create ", stem_path(target), errno, err);
    }
    const std::string name = target_.filename().native();
    if (name.empty() || name == "." || name == "..") return fail("cannot create ", stem_path(target_), EISDIR, err);
    const fs::path folder = target_.parent_path();
    remove_crashed_temporaries(folder, name);
    const std::string stem(temp_stem(name));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path temp = folder / (stem + kTempMark + random_letters());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && (errno == EEXIST || errno == EINTR)) continue;
        if (fd < 0) return fail("cannot create ", stem_path(target_), errno, err);
        // Locked before anything else can matter: another writer's removal
        // of crashed temporaries that won this race takes the file, and this
        // writer makes another.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        // A second descriptor of the same open file keeps the lock after the
        // writing one is closed (and its close checked) before the rename.
        lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        temp_ = temp;
        return true;
    }
    return fail("cannot create ", stem_path(target_), EEXIST, err);
}

bool NewFile::write(const void* data, size_t count, std::string* err) {
    if (fd_ < 0) return fail("cannot write ", stem_path(target_), error_ != 0 ? error_ : EBADF, err);
    if (count == 0 || write_host_bytes(fd_, data, count)) return true;
    const int saved = errno;
    discard();
    return fail("cannot write ", stem_path(target_), saved, err);
}

bool NewFile::publish(Publish how, bool durable, std::string* err) {
    if (temp_.empty()) return fail("cannot write ", stem_path(target_), error_ != 0 ? error_ : EBADF, err);
    if (fd_ >= 0) {
        bool ok = !durable || ::fsync(fd_) == 0;
        int saved = errno;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && ok && errno != EINTR) {
            ok = false;
            saved = errno;
        }
        if (!ok) {
            discard();
            return fail("cannot write ", stem_path(target_), saved, err);
        }
    }
    if (how == Publish::replace) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("cannot replace ", target_, errno, err);
    } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
        // Filesystems without the no-replace rename still refuse a hard link
        // onto an existing name.
        if (errno != EINVAL && errno != ENOSYS) return fail("cannot create ", target_, errno, err);
        if (::link(temp_.c_str(), target_.c_str()) != 0) return fail("cannot create ", target_, errno, err);
        ::unlink(temp_.c_str());
    }
    temp_.clear();
    if (durable) sync_host_folder(target_.parent_path());
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    return true;
}

void NewFile::discard() {
    if (fd_ >= 0) close_keeping_errno(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        const int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
    }
    temp_.clear();
    if (lock_fd_ >= 0) close_keeping_errno(lock_fd_);
    lock_fd_ = -1;
}

bool write_host_file(const fs::path& target, const void* data, size_t count, bool durable, std::string* err,
                     Publish how) {
    NewFile file;
    return file.create(target, err) && file.write(data, count, err) && file.publish(how, durable, err);
}

bool write_host_file_in_place(const fs::path& path, const void* data, size_t count, bool durable, std::string* err) {
    // Not truncated at open: a device or a pipe under the name is refused
    // before anything is done to it.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        set_reason(err, system_text("cannot create ", path, errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        set_reason(err, "cannot create " + path.native() + " (not a regular file)");
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
    ok = ok && ::ftruncate(fd, 0) == 0;
    ok = ok && (count == 0 || write_host_bytes(fd, data, count));
    ok = ok && (!durable || ::fsync(fd) == 0);
    int saved = errno;
    if (::close(fd) != 0 && ok && errno != EINTR) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(path.c_str());
        set_reason(err, system_text("cannot write ", path, saved != 0 ? saved : EIO));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- [SECTION] Files read and written back

namespace {

// No file can be at the name: none there, a link to none, or a folder above
// it that is missing or is a file.
bool nothing_there(int open_error) { return open_error == ENOENT || open_error == ENOTDIR; }

}  // namespace

Found read_host_file_found(const fs::path& path, std::string& out, uint64_t cap, std::string* err) {
    int open_error = 0;
    if (read_into(path, out, cap, false, err, nullptr, &open_error)) return Found::file;
    return nothing_there(open_error) ? Found::nothing : Found::unreadable;
}

bool host_file_replaceable(const fs::path& path, uint64_t cap, std::string* err) {
    uint64_t size = 0;
    int open_error = 0;
    std::string why;
    const int fd = open_regular(path, 0, &size, &why, nullptr, &open_error);
    if (fd >= 0) {
        ::close(fd);
        if (size <= cap) return true;
        why = path.native() + " is larger than " + std::to_string(cap) + " bytes";
    } else if (nothing_there(open_error)) {
        return true;
    }
    set_reason(err, not_replaced_reason(why));
    return false;
}

std::string not_replaced_reason(std::string_view read_reason) {
    return std::string(read_reason) + ", so it is not replaced";
}

// ---------------------------------------------------------------- [SECTION] The lock of a file that several processes write

fs::path FileLock::lock_path(const fs::path& target) {
    fs::path lock = target;
    lock += ".lock";
    return lock;
}

FileLock::FileLock(const fs::path& target, std::chrono::milliseconds wait) : path_(lock_path(target)) {
    const auto held_too_long = [&] {
        return "another program held " + path_.native() + " for " + std::to_string(wait.count()) + " ms";
    };
    const auto cannot = [&](const std::string& why) { error_ = "cannot lock " + target.native() + " (" + why + ")"; };
    const auto until = std::chrono::steady_clock::now() + wait;
    // A holder that lets go and takes the lock again at once leaves this
    // taker a lock on a file of no name: it tries again until the wait ends.
    for (;;) {
        int fd;
        do {
            fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            cannot(path_.native() + ": " + std::strerror(errno));
            return;
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            cannot(path_.native() + " is not a regular file");
            return;
        }
        // Holders keep it for a read, a merge and a synced write: short
        // waits first, never more than 16 ms between tries.
        auto pause = std::chrono::microseconds(500);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (e == EINTR) continue;
            if (e != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
                ::close(fd);
                if (e == EWOULDBLOCK)
                    cannot(held_too_long());
                else
                    cannot(path_.native() + ": " + std::strerror(e));
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(16));
        }
        // The holder before may have removed the file between the open and
        // the flock: then the lock is on a file of no name, and another
        // writer may lock a new one.
        struct stat named {};
        if (::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= until) {
            cannot(held_too_long());
            return;
        }
    }
}

FileLock::~FileLock() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
}

}  // namespace q9asset
