#include "app/check_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "asset/host_file.h"
#include "asset/remove_tree.h"
#include "asset/utf8_clean.h"
#include "core/durable_write.h"
#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// The launcher's small ini files; anything larger is not one of ours to keep.
constexpr uint64_t kKeepCap = uint64_t{16} << 20;
// A name in a folder (NAME_MAX), and a link's text (PATH_MAX less its end).
constexpr size_t kNameMax = NAME_MAX;
constexpr size_t kLinkTextMax = PATH_MAX - 1;
// The longest path a journal lists: a scratch or listed folder, relative.
constexpr size_t kPathMax = 4096;
// A folder one or two levels down: two names and the "/" between them.
constexpr size_t kTwoLevelsMax = 2 * kNameMax + 1;
// An entry's line before its raw bytes: its kind and at most five numbers.
constexpr uint64_t kEntryHead = 8 + 5 * 21;
constexpr size_t kJournalEntries = 64 + kJournalFolderCap;
constexpr std::string_view kMagic = "q9launcher self-check journal 1\n";
// A folder looked through for scratch folders or a killed writer's
// temporaries: at most this many entries.
constexpr size_t kFolderScan = 100000;

void set_error(std::string* err, const std::string& why) {
    if (err) *err = why;
}

std::string errno_text(int e) { return std::strerror(e); }

// A name or text from a journal as a reason shows it: printable, cut short.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 64)) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return q9asset::utf8_clean(out) + (text.size() > 64 ? "..." : "");
}

// An open descriptor, closed when it goes.
struct Fd {
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int fd;
};

// What is at a name, for a reason.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "a regular file";
}

bool read_link(const fs::path& path, std::string& out) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return false;
    out.assign(buf, size_t(n));
    return true;
}

// The `size` bytes of the regular file open as `fd`; false when it reads short.
bool read_all(int fd, uint64_t size, std::string& out) {
    out.assign(size_t(size), '\0');
    for (uint64_t at = 0; at < size;) {
        const ssize_t n = ::pread(fd, out.data() + at, size_t(size - at), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += uint64_t(n);
    }
    return true;
}

// ---- Times: the journal keeps the file clock's count; the system takes timespecs ----

int64_t file_epoch_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::file_clock::to_sys(fs::file_time_type{}).time_since_epoch())
        .count();
}

// False for a time the system cannot be given (a journal's number may be any).
bool timespec_of(fs::file_time_type t, timespec& out) {
    int64_t ns = 0;
    if (__builtin_add_overflow(int64_t(t.time_since_epoch().count()), file_epoch_nanoseconds(), &ns)) return false;
    int64_t seconds = ns / 1000000000;
    int64_t rest = ns % 1000000000;
    if (rest < 0) {
        rest += 1000000000;
        --seconds;
    }
    out.tv_sec = time_t(seconds);
    out.tv_nsec = long(rest);
    return true;
}

bool file_time_of(const timespec& ts, fs::file_time_type& out) {
    int64_t ns = 0;
    if (__builtin_mul_overflow(int64_t(ts.tv_sec), int64_t(1000000000), &ns) ||
        __builtin_add_overflow(ns, int64_t(ts.tv_nsec), &ns) ||
        __builtin_sub_overflow(ns, file_epoch_nanoseconds(), &ns))
        return false;
    out = fs::file_time_type(fs::file_time_type::duration(ns));
    return true;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// ---- Putting a name back, never through a link ----

// Sets the read and write bits and the time of the open file where they
// differ (its execute bits, which no launcher file needs, stay as they are).
bool settle(int fd, const struct stat& st, fs::perms mode, const timespec& mtime) {
    const mode_t want = mode_t(mode) & 0666;
    if ((st.st_mode & 0666) != want && ::fchmod(fd, want | (st.st_mode & 0111)) != 0) return false;
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    return same_time(st.st_mtim, mtime) || ::futimens(fd, times) == 0;
}

// A new regular file at `path` itself with the bytes, mode and time: written
// under a temporary beside it and renamed into place, which replaces the
// name (never a link's destination: a link found at the name is refused).
bool write_regular(const fs::path& path, std::string_view bytes, fs::perms mode, const timespec& mtime,
                   std::string* err) {
    q9asset::NewFile out;
    if (!out.create(path, err)) return false;
    if (out.target() != path) {
        set_error(err, utf8_of(path) + " is a link that the self-check did not find there: left alone");
        return false;
    }
    if (!out.write(bytes, err)) return false;
    Fd fd(q9asset::open_host_file_no_link(out.temp_path()));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !settle(fd.fd, st, mode, mtime)) {
        set_error(err, "cannot set the mode and time of " + utf8_of(out.temp_path()) + " (" + errno_text(errno) + ")");
        return false;
    }
    return out.publish(q9asset::Publish::replace, true, err);
}

// The link made again at `path` (in place of the file that stood in for it,
// or of nothing), with its own time.
bool make_link(const fs::path& path, const std::string& target, const timespec& mtime, std::string* err) {
    static std::atomic<unsigned> serial{0};
    fs::path temp;
    for (int attempt = 0;; ++attempt) {
        temp = path;
        temp += ".link-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
        if (::symlink(target.c_str(), temp.c_str()) == 0) break;
        if (errno != EEXIST || attempt >= 100) {
            set_error(err, "cannot make the link " + utf8_of(temp) + " (" + errno_text(errno) + ")");
            return false;
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (::utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        set_error(err, "cannot put the link " + utf8_of(path) + " back (" + errno_text(e) + ")");
        return false;
    }
    sync_folder(path.parent_path());
    return true;
}

bool put_back_link(const KeptFile& file, const struct stat* now, const timespec& mtime, std::string* err) {
    const std::string name = utf8_of(file.path);
    if (now && S_ISLNK(now->st_mode)) {
        std::string text;
        if (!read_link(file.path, text) || text != file.link_target) {
            set_error(err, name + " is a link to " + shown(text) + ", not to " + shown(file.link_target) +
                               " as the self-check found it: left alone");
            return false;
        }
        const timespec times[2] = {{0, UTIME_OMIT}, mtime};
        if (!same_time(now->st_mtim, mtime) &&
            ::utimensat(AT_FDCWD, file.path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
            set_error(err, "cannot set the time of the link " + name + " (" + errno_text(errno) + ")");
            return false;
        }
        return true;
    }
    if (now && !S_ISREG(now->st_mode)) {
        set_error(err, name + " is " + kind_of(now->st_mode) + ": left alone");
        return false;
    }
    return make_link(file.path, file.link_target, mtime, err);
}

bool put_back_file(const KeptFile& file, const struct stat* now, const timespec& mtime, std::string* err) {
    if (now) {
        uint64_t size = 0;
        Fd fd(q9asset::open_host_file_no_link(file.path, &size));
        std::string bytes;
        struct stat st {};
        // Mode and time are set only where they differ: an untouched file is
        // not touched at all.
        if (fd.fd >= 0 && size == file.bytes.size() && read_all(fd.fd, size, bytes) && bytes == file.bytes &&
            ::fstat(fd.fd, &st) == 0) {
            if (settle(fd.fd, st, file.mode, mtime)) return true;
            set_error(err, "cannot set the mode and time of " + utf8_of(file.path) + " (" + errno_text(errno) + ")");
            return false;
        }
    }
    return write_regular(file.path, file.bytes, file.mode, mtime, err);
}

// A copy of the file that the link at `path` leads to, in the link's place;
// only the link taken away when it leads to nothing the launcher would read.
bool stand_in_for_link(const fs::path& path, const KeptFile& link, std::string* err) {
    std::string text;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !read_link(path, text) || text != link.link_target) {
        set_error(err, utf8_of(path) + " changed since the self-check kept it");
        return false;
    }
    uint64_t size = 0;
    std::string bytes;
    struct stat destination {};
    Fd fd(q9asset::open_host_file(path, &size));
    const bool readable =
        fd.fd >= 0 && size <= kKeepCap && ::fstat(fd.fd, &destination) == 0 && read_all(fd.fd, size, bytes);
    if (::unlink(path.c_str()) != 0) {
        set_error(err, "cannot take the link " + utf8_of(path) + " away (" + errno_text(errno) + ")");
        return false;
    }
    if (!readable) return true;
    return write_regular(path, bytes, fs::perms(destination.st_mode & 0666), destination.st_mtim, err);
}

// ---- Encoding: a line of decimal fields, then the raw bytes it announces ----

void put_number(std::string& out, int64_t v) {
    out += std::to_string(v);
    out += ' ';
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool word(std::string_view& out) {
        const size_t end = bytes_.find_first_of(" \n", at_);
        if (end == std::string_view::npos || end == at_) return false;
        out = bytes_.substr(at_, end - at_);
        at_ = end + 1;
        return true;
    }
    bool number(int64_t& out) {
        std::string_view w;
        if (!word(w)) return false;
        const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
        return ec == std::errc() && p == w.data() + w.size();
    }
    bool raw(int64_t n, std::string_view& out) {
        if (n < 0 || uint64_t(n) > bytes_.size() - at_) return false;
        out = bytes_.substr(at_, size_t(n));
        at_ += size_t(n);
        return true;
    }
    bool literal(std::string_view s) {
        if (bytes_.substr(at_, s.size()) != s) return false;
        at_ += s.size();
        return true;
    }
    bool at_end() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A relative path below the data folder: plain parts between "/".
bool plain_relative(std::string_view rel) {
    if (rel.empty()) return false;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        if (!plain_name(rel.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::string octal(int64_t mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0%llo", static_cast<unsigned long long>(mode));
    return buf;
}

// Why a run never writes this entry of a file or link; empty when it may.
std::string refusal(const CheckJournalContent& out, std::string_view name, int64_t mode, int64_t mtime) {
    if (!listed(kKeptFileNames, name))
        return "an entry for \"" + shown(name) + "\", a file the self-check does not keep";
    const std::string n(name);
    if ((mode & ~int64_t{0666}) != 0)
        return n + " with mode " + octal(mode) +
               ", which a self-check never keeps (execute, setuid, setgid or sticky bits)";
    for (const JournalFile& f : out.files) {
        if (f.name == name) return n + " named twice";
    }
    timespec ts{};
    if (!timespec_of(fs::file_time_type(fs::file_time_type::duration(mtime)), ts))
        return n + " with a time out of range";
    return {};
}

// ---- The lock ----

// 0 when the descriptor's lock was taken, else the errno.
int try_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A journal's temporary that no running check holds (a run killed while
// writing it, before its first step) is removed. Only regular files are
// opened, without blocking: a pipe or a link of that name is not one of ours.
void remove_stale_temporaries(const fs::path& data_dir) {
    const std::string prefix = std::string(kCheckJournalName) + ".";
    std::error_code ec;
    size_t seen = 0;
    for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator() && ++seen <= kFolderScan;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        Fd fd(q9asset::open_host_file_no_link(it->path()));
        struct stat held {
        }, named{};
        if (fd.fd >= 0 && try_lock(fd.fd) == 0 && ::fstat(fd.fd, &held) == 0 &&
            ::lstat(it->path().c_str(), &named) == 0 && same_file(held, named))
            ::unlink(it->path().c_str());
    }
}

// ---- Folders, every part a real folder ----

// The folder `rel` below `root` ("" for the root), opened with no part of
// `rel` followed as a link: -1 when a part is not a real folder.
int open_folder_below(const fs::path& root, std::string_view rel) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t start = 0; fd >= 0 && start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        const std::string part(rel.substr(start, end - start));
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        start = end + 1;
    }
    return fd;
}

// Splits "a/b/c" into "a/b" and "c" ("" and "c" for "c").
std::pair<std::string_view, std::string> parent_and_leaf(std::string_view rel) {
    const size_t slash = rel.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), std::string(rel)};
    return {rel.substr(0, slash), std::string(rel.substr(slash + 1))};
}

// The folder `name` of the open folder `dir` is a real folder with the marker.
bool holds_marker(int dir, const std::string& name) {
    Fd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    return folder.fd >= 0 && ::fstatat(folder.fd, kScratchMarker, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The names in the open folder `dir` (at most kFolderScan).
std::vector<std::string> names_in(int dir) {
    std::vector<std::string> out;
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
        if (copy >= 0) ::close(copy);
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") out.emplace_back(name);
        if (out.size() >= kFolderScan) break;
    }
    ::closedir(d);
    return out;
}

// The empty folders of kMadeFolderNames that were not there before the run.
// rmdir takes only an empty folder, and never a link.
void remove_made_folders(const fs::path& data_dir, const std::vector<std::string>& before) {
    const std::set<std::string, std::less<>> known(before.begin(), before.end());
    for (const std::string_view rel : kMadeFolderNames) {
        if (known.count(rel)) continue;
        const auto [parent, leaf] = parent_and_leaf(rel);
        Fd dir(open_folder_below(data_dir, parent));
        if (dir.fd >= 0) ::unlinkat(dir.fd, leaf.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

const uint64_t kCheckJournalCap =
    kMagic.size() + kKeptFileNames.size() * (kEntryHead + kNameMax + kKeepCap + 1) +
    (kScratchFolderNames.size() + kJournalFolderCap + 1) * (kEntryHead + kTwoLevelsMax + 1) + kEntryHead;

// ---------------------------------------------------------------- [SECTION] Files as they were

KeptFile keep_file(const fs::path& path) {
    KeptFile k;
    k.path = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        k.kept = errno == ENOENT;
        return k;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!read_link(path, k.link_target) || !file_time_of(st.st_mtim, k.mtime)) return k;
        k.link = k.present = k.kept = true;
        return k;
    }
    if (!S_ISREG(st.st_mode)) return k;
    uint64_t size = 0;
    Fd fd(q9asset::open_host_file_no_link(path, &size));
    struct stat held {};
    if (fd.fd < 0 || size > kKeepCap || ::fstat(fd.fd, &held) != 0 || !read_all(fd.fd, size, k.bytes) ||
        !file_time_of(held.st_mtim, k.mtime)) {
        k.bytes.clear();
        return k;
    }
    k.mode = fs::perms(held.st_mode & 0666);
    k.present = k.kept = true;
    return k;
}

bool put_back(const KeptFile& file, std::string* err) {
    if (!file.kept) return true;
    const std::string name = utf8_of(file.path);
    struct stat st {};
    const bool there = ::lstat(file.path.c_str(), &st) == 0;
    if (!there && errno != ENOENT) {
        set_error(err, "cannot look at " + name + " (" + errno_text(errno) + ")");
        return false;
    }
    timespec mtime{};
    if (file.present && !timespec_of(file.mtime, mtime)) {
        set_error(err, "the time kept for " + name + " is out of range");
        return false;
    }
    if (file.link) return put_back_link(file, there ? &st : nullptr, mtime, err);
    if (there && S_ISLNK(st.st_mode)) {
        std::string text;
        read_link(file.path, text);
        set_error(err, name + " is a link (to " + shown(text) + ") that the self-check did not find there: left alone");
        return false;
    }
    if (there && !S_ISREG(st.st_mode)) {
        set_error(err, name + " is " + kind_of(st.st_mode) + ": left alone");
        return false;
    }
    if (!file.present) {
        // unlink never follows a link: only the regular file found goes.
        if (there && ::unlink(file.path.c_str()) != 0 && errno != ENOENT) {
            set_error(err, "cannot remove " + name + " (" + errno_text(errno) + ")");
            return false;
        }
        return true;
    }
    return put_back_file(file, there ? &st : nullptr, mtime, err);
}

// ---------------------------------------------------------------- [SECTION] The journal's bytes

// After the magic line, one entry a line:
//   file <present> <mode> <mtime> <name length> <bytes length> \n <name> <bytes> \n
//   link <mtime> <name length> <text length> \n <name> <text> \n
//   scratch <path length> \n <path> \n
//   folders \n, then per folder: folder <path length> \n <path> \n
// and "end\n", without which the journal is not whole.
std::string encode_check_journal(const CheckJournalContent& content) {
    std::string out(kMagic);
    for (const JournalFile& f : content.files) {
        if (!f.file.kept) continue;
        if (f.file.link) {
            out += "link ";
            put_number(out, static_cast<int64_t>(f.file.mtime.time_since_epoch().count()));
            put_number(out, static_cast<int64_t>(f.name.size()));
            out += std::to_string(f.file.link_target.size()) + "\n" + f.name + f.file.link_target + "\n";
            continue;
        }
        out += "file ";
        put_number(out, f.file.present ? 1 : 0);
        put_number(out, static_cast<int64_t>(f.file.mode));
        put_number(out, static_cast<int64_t>(f.file.mtime.time_since_epoch().count()));
        put_number(out, static_cast<int64_t>(f.name.size()));
        out += std::to_string(f.file.bytes.size());
        out += '\n';
        out += f.name;
        out += f.file.bytes;
        out += '\n';
    }
    for (const std::string& s : content.scratch) {
        out += "scratch " + std::to_string(s.size()) + "\n" + s + "\n";
    }
    if (content.folders_known && content.folders.size() <= kJournalFolderCap) {
        out += "folders\n";
        for (const std::string& f : content.folders) out += "folder " + std::to_string(f.size()) + "\n" + f + "\n";
    }
    out += "end\n";
    return out;
}

bool decode_check_journal(std::string_view bytes, CheckJournalContent& out, std::string* err) {
    out = {};
    Reader r(bytes);
    if (!r.literal(kMagic)) {
        set_error(err, "not a self-check journal");
        return false;
    }
    for (size_t entries = 0;; ++entries) {
        const std::string entry = " (entry " + std::to_string(entries + 1) + ")";
        if (entries > kJournalEntries) {
            set_error(err, "more than " + std::to_string(kJournalEntries) + " entries");
            return false;
        }
        if (r.literal("end\n")) break;
        std::string_view kind;
        if (!r.word(kind)) {
            set_error(err, "the journal ends before its end line");
            return false;
        }
        if (kind == "file" || kind == "link") {
            const bool link = kind == "link";
            int64_t present = 1, mode = 0, mtime = 0, name_size = 0, size = 0;
            std::string_view name, content;
            const bool fields =
                link ? r.number(mtime) && r.number(name_size) && r.number(size)
                     : r.number(present) && r.number(mode) && r.number(mtime) && r.number(name_size) && r.number(size);
            if (!fields || present < 0 || present > 1 || mode < 0 || mode > 07777 || name_size < 0 ||
                uint64_t(name_size) > kNameMax || size < 0 || uint64_t(size) > (link ? kLinkTextMax : kKeepCap) ||
                (link && size == 0) || !r.raw(name_size, name) || !r.raw(size, content) || !r.literal("\n") ||
                !plain_name(name) || (link && content.find('\0') != std::string_view::npos)) {
                set_error(err, "a damaged " + std::string(kind) + " entry" + entry);
                return false;
            }
            if (const std::string why = refusal(out, name, mode, mtime); !why.empty()) {
                out.refused.push_back(why);
                continue;
            }
            JournalFile f;
            f.name = std::string(name);
            f.file.kept = true;
            f.file.present = present == 1;
            f.file.link = link;
            f.file.mode = static_cast<fs::perms>(mode);
            f.file.mtime = fs::file_time_type(fs::file_time_type::duration(mtime));
            (link ? f.file.link_target : f.file.bytes) = std::string(content);
            out.files.push_back(std::move(f));
        } else if (kind == "scratch" || kind == "folder") {
            int64_t size = 0;
            std::string_view rel;
            if (!r.number(size) || size < 0 || uint64_t(size) > kPathMax || !r.raw(size, rel) || !r.literal("\n") ||
                !plain_relative(rel) || (kind == "folder" && !out.folders_known)) {
                set_error(err, "a damaged " + std::string(kind) + " entry" + entry);
                return false;
            }
            if (kind == "folder") {
                out.folders.emplace_back(rel);
            } else if (!listed(kScratchFolderNames, rel)) {
                out.refused.push_back("a scratch folder \"" + shown(rel) + "\", which the self-check does not make");
            } else {
                out.scratch.emplace_back(rel);
            }
        } else if (kind == "folders") {
            out.folders_known = true;
        } else {
            set_error(err, "an unknown entry \"" + shown(kind.substr(0, 32)) + "\"");
            return false;
        }
    }
    if (!r.at_end()) {
        set_error(err, "bytes after the end line");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- [SECTION] Writing and removing it

bool open_check_journal(const fs::path& data_dir, const CheckJournalContent& content, CheckJournal& out,
                        std::string* err) {
    out = {};
    const fs::path file = data_dir / kCheckJournalName;
    static std::atomic<unsigned> serial{0};
    const fs::path temp = data_dir / (std::string(kCheckJournalName) + "." + std::to_string(::getpid()) + "-" +
                                      std::to_string(serial.fetch_add(1)));
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        set_error(err, "cannot create " + utf8_of(temp) + " (" + errno_text(errno) + ")");
        return false;
    }
    const auto fail = [&](const std::string& why) {
        ::unlink(temp.c_str());
        ::close(fd);
        set_error(err, why);
        return false;
    };
    // Locked before anyone can see it under its name: a start-up that finds
    // it locked knows a check is running.
    if (try_lock(fd) != 0) return fail("cannot lock " + utf8_of(temp) + " (" + errno_text(errno) + ")");
    const std::string bytes = encode_check_journal(content);
    if (!q9asset::write_host_bytes(fd, bytes.data(), bytes.size()))
        return fail("cannot write " + utf8_of(temp) + " (" + errno_text(errno) + ")");
    if (::fsync(fd) != 0) return fail("cannot sync " + utf8_of(temp) + " (" + errno_text(errno) + ")");
    // link() never replaces: a journal already there is put back first (a
    // killed run's), or belongs to a check that runs now.
    for (int attempt = 0;; ++attempt) {
        if (::link(temp.c_str(), file.c_str()) == 0) break;
        const int e = errno;
        if (e != EEXIST || attempt > 0) return fail("cannot write " + utf8_of(file) + " (" + errno_text(e) + ")");
        const JournalPutBack back = put_back_check_journal(data_dir);
        if (back.busy) return fail("a self-check is running on this data folder (" + utf8_of(file) + " is held)");
        if (back.failed != 0)
            return fail("the journal of an earlier self-check could not be put back: " + back.problems.front());
    }
    ::unlink(temp.c_str());
    if (!sync_folder(data_dir)) {
        ::unlink(file.c_str());
        return fail("cannot sync " + utf8_of(data_dir));
    }
    // With the journal on disk, the links it records give way to copies: a
    // run killed from here on is undone by putting the links back.
    for (const JournalFile& f : content.files) {
        if (!f.file.kept || !f.file.link) continue;
        std::string why;
        if (stand_in_for_link(data_dir / path_from_utf8(f.name), f.file, &why)) continue;
        for (const JournalFile& g : content.files) {
            if (!g.file.link) continue;
            KeptFile back = g.file;
            back.path = data_dir / path_from_utf8(g.name);
            put_back(back);
        }
        ::unlink(file.c_str());
        sync_folder(data_dir);
        return fail(why);
    }
    out.fd = fd;
    out.file = file;
    return true;
}

void close_check_journal(CheckJournal& journal) {
    if (journal.fd < 0) return;
    ::unlink(journal.file.c_str());
    sync_folder(journal.file.parent_path());
    ::close(journal.fd);
    journal = {};
}

// ---------------------------------------------------------------- [SECTION] At start-up

JournalPutBack put_back_check_journal(const fs::path& data_dir) {
    JournalPutBack result;
    remove_stale_temporaries(data_dir);
    const fs::path file = data_dir / kCheckJournalName;
    const std::string shown_file = utf8_of(file);
    struct stat named {};
    if (::lstat(file.c_str(), &named) != 0) return result;
    result.found = true;
    const auto problem = [&result](const std::string& why) {
        std::fprintf(stderr, "q9launcher: %s\n", why.c_str());
        result.problems.push_back(why);
        ++result.failed;
    };
    uint64_t size = 0;
    std::string why;
    Fd fd(q9asset::open_host_file_no_link(file, &size, &why));
    if (fd.fd < 0) {
        // No run writes anything but a regular file there: nothing to put
        // back, and nothing of ours to remove.
        std::fprintf(stderr, "q9launcher: the self-check journal cannot be read (%s): left alone, nothing put back\n",
                     why.c_str());
        return result;
    }
    struct stat held {};
    if (try_lock(fd.fd) != 0 || ::fstat(fd.fd, &held) != 0 || ::lstat(file.c_str(), &named) != 0 ||
        !same_file(held, named)) {
        // Held, or replaced since it was opened: a check runs (or just ended).
        std::printf("q9launcher: a self-check is running on this data folder: its journal %s is left to it\n",
                    shown_file.c_str());
        std::fflush(stdout);
        result.busy = true;
        return result;
    }
    const auto remove_journal = [&] {
        ::unlink(file.c_str());
        sync_folder(data_dir);
    };
    if (size > kCheckJournalCap) {
        problem("the self-check journal " + shown_file + " holds " + std::to_string(size) +
                " bytes, more than a self-check writes (" + std::to_string(kCheckJournalCap) +
                "): removed unread, nothing put back");
        remove_journal();
        return result;
    }
    std::string bytes;
    CheckJournalContent content;
    if (!read_all(fd.fd, size, bytes) || !decode_check_journal(bytes, content, &why)) {
        // A run killed while writing its journal had not begun its steps.
        std::printf("q9launcher: the self-check journal %s is not whole (%s): removed, nothing to put back\n",
                    shown_file.c_str(), why.empty() ? "it cannot be read" : why.c_str());
        std::fflush(stdout);
        remove_journal();
        return result;
    }
    for (const std::string& refused : content.refused) problem("the self-check journal refused " + refused);
    for (JournalFile& f : content.files) {
        f.file.path = data_dir / path_from_utf8(f.name);
        std::string err;
        if (put_back(f.file, &err)) {
            ++result.files;
        } else {
            problem("cannot put back " + f.name + ": " + err);
        }
    }
    for (const std::string& rel : content.scratch) remove_scratch_folder(data_dir, rel);
    if (content.folders_known) remove_made_folders(data_dir, content.folders);
    // Applied once, whatever could not be put back: a later start must not
    // put the old files over what the player has done since.
    remove_journal();
    std::printf("q9launcher: an interrupted self-check left its journal: %zu launcher files put back%s\n", result.files,
                result.failed ? ", the rest could not be (the journal is removed all the same)" : "");
    std::fflush(stdout);
    return result;
}

void remove_scratch_folder(const fs::path& root, std::string_view rel) {
    if (!plain_relative(rel)) return;
    const auto [parent, leaf] = parent_and_leaf(rel);
    Fd dir(open_folder_below(root, parent));
    if (dir.fd < 0) return;
    const fs::path base = parent.empty() ? root : root / path_from_utf8(parent);
    // Removed by name below a folder just found with no link on the way:
    // remove_tree follows no link inside it.
    if (leaf != "*") {
        if (holds_marker(dir.fd, leaf)) q9asset::remove_tree(base / path_from_utf8(leaf));
        return;
    }
    for (const std::string& name : names_in(dir.fd)) {
        if (holds_marker(dir.fd, name)) q9asset::remove_tree(base / path_from_utf8(name));
    }
}

}  // namespace q9launcher
