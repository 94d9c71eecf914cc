#include "app/check_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "core/durable_write.h"
#include "core/paths.h"
#include "core/read_file.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// The launcher's small ini files; anything larger is not one of ours to keep.
constexpr uint64_t kKeepCap = uint64_t{16} << 20;
// A journal holds a handful of those files.
constexpr uint64_t kJournalCap = uint64_t{256} << 20;
constexpr size_t kJournalEntries = 64 + kJournalFolderCap;
constexpr std::string_view kMagic = "q9launcher self-check journal 1\n";

void set_error(std::string* err, const std::string& why) {
    if (err) *err = why;
}

std::string errno_text(int e) { return std::strerror(e); }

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
    bool raw(size_t n, std::string_view& out) {
        if (n > bytes_.size() - at_) return false;
        out = bytes_.substr(at_, n);
        at_ += n;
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

// ---- The lock ----

// 0 when the descriptor's lock was taken, else the errno.
int try_lock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

// A journal's temporary that no running check holds (a run killed while
// writing it, before its first step) is removed.
void remove_stale_temporaries(const fs::path& data_dir) {
    const std::string prefix = std::string(kCheckJournalName) + ".";
    std::error_code ec;
    for (fs::directory_iterator it(data_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (try_lock(fd) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

// The folders one and two levels below the data folder that the journal
// does not name, deepest first; each goes when it is empty.
void remove_made_folders(const fs::path& data_dir, const std::vector<std::string>& before) {
    const std::set<std::string> known(before.begin(), before.end());
    std::vector<fs::path> made;
    std::error_code ec;
    for (fs::directory_iterator top(data_dir, ec); !ec && top != fs::directory_iterator(); top.increment(ec)) {
        if (!fs::is_directory(top->symlink_status(ec))) continue;
        const std::string name = top->path().filename().string();
        std::error_code inner;
        for (fs::directory_iterator sub(top->path(), inner); !inner && sub != fs::directory_iterator();
             sub.increment(inner)) {
            if (fs::is_directory(sub->symlink_status(inner)) &&
                !known.count(name + "/" + sub->path().filename().string())) {
                made.push_back(sub->path());
            }
        }
        if (!known.count(name)) made.push_back(top->path());
    }
    for (const fs::path& p : made) {
        std::error_code rec;
        if (fs::is_empty(p, rec) && !rec) fs::remove(p, rec);
    }
}

void remove_marked_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(folder, ec)) && fs::is_regular_file(folder / kScratchMarker, ec)) {
        fs::remove_all(folder, ec);
    }
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Files as they were

fs::path launcher_file_path(const fs::path& data_dir, const std::string& name) {
    fs::path path = data_dir / name;
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        const fs::path target = fs::canonical(path, ec);
        if (!ec) path = target;
    }
    return path;
}

KeptFile keep_file(const fs::path& path) {
    KeptFile k;
    k.path = path;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        k.kept = true;
        return k;
    }
    if (ec || st.type() != fs::file_type::regular) return k;
    if (!read_file_bytes(path, k.bytes, kKeepCap)) return k;
    k.mtime = fs::last_write_time(path, ec);
    if (ec) return k;
    k.mode = st.permissions();
    k.present = true;
    k.kept = true;
    return k;
}

bool put_back(const KeptFile& file, std::string* err) {
    if (!file.kept) return true;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file.path, ec);
    if (!file.present) {
        if (st.type() == fs::file_type::not_found) return true;
        if (st.type() != fs::file_type::regular || !fs::remove(file.path, ec)) {
            set_error(err, "cannot remove " + utf8_of(file.path) + (ec ? " (" + ec.message() + ")" : ""));
            return false;
        }
        return true;
    }
    std::string now;
    const bool same =
        st.type() == fs::file_type::regular && read_file_bytes(file.path, now, kKeepCap) && now == file.bytes;
    if (!same && !write_file_atomic(file.path, file.bytes, err)) return false;
    // Mode and time are set only where they differ: an untouched file is
    // not touched at all.
    if (fs::status(file.path, ec).permissions() != file.mode && !ec) {
        fs::permissions(file.path, file.mode, fs::perm_options::replace, ec);
    }
    if (!ec && fs::last_write_time(file.path, ec) != file.mtime && !ec) fs::last_write_time(file.path, file.mtime, ec);
    if (ec) {
        set_error(err, "cannot set the mode and time of " + utf8_of(file.path) + " (" + ec.message() + ")");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- [SECTION] The journal's bytes

// After the magic line, one entry a line:
//   file <present> <mode> <mtime> <name length> <bytes length> \n <name> <bytes> \n
//   scratch <path length> \n <path> \n
//   folders \n, then per folder: folder <path length> \n <path> \n
// and "end\n", without which the journal is not whole.
std::string encode_check_journal(const CheckJournalContent& content) {
    std::string out(kMagic);
    for (const JournalFile& f : content.files) {
        if (!f.file.kept) continue;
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
        if (kind == "file") {
            int64_t present = 0, mode = 0, mtime = 0, name_size = 0, size = 0;
            std::string_view name, content;
            if (!r.number(present) || !r.number(mode) || !r.number(mtime) || !r.number(name_size) ||
                !r.number(size) || present < 0 || present > 1 || mode < 0 || mode > 07777 || name_size < 0 ||
                size < 0 || static_cast<uint64_t>(size) > kKeepCap || !r.raw(static_cast<size_t>(name_size), name) ||
                !r.raw(static_cast<size_t>(size), content) || !r.literal("\n") || !plain_name(name)) {
                set_error(err, "a damaged file entry (entry " + std::to_string(entries + 1) + ")");
                return false;
            }
            JournalFile f;
            f.name = std::string(name);
            f.file.kept = true;
            f.file.present = present == 1;
            f.file.mode = static_cast<fs::perms>(mode);
            f.file.mtime = fs::file_time_type(fs::file_time_type::duration(mtime));
            f.file.bytes = std::string(content);
            out.files.push_back(std::move(f));
        } else if (kind == "scratch" || kind == "folder") {
            int64_t size = 0;
            std::string_view rel;
            if (!r.number(size) || size < 0 || size > 4096 || !r.raw(static_cast<size_t>(size), rel) ||
                !r.literal("\n") || !plain_relative(rel) || (kind == "folder" && !out.folders_known)) {
                set_error(err, "a damaged " + std::string(kind) + " entry (entry " + std::to_string(entries + 1) + ")");
                return false;
            }
            (kind == "scratch" ? out.scratch : out.folders).emplace_back(rel);
        } else if (kind == "folders") {
            out.folders_known = true;
        } else {
            set_error(err, "an unknown entry \"" + std::string(kind.substr(0, 32)) + "\"");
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
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write " + utf8_of(temp) + " (" + errno_text(n < 0 ? errno : EIO) + ")");
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot sync " + utf8_of(temp) + " (" + errno_text(errno) + ")");
    // link() never replaces: a journal already there is put back first (a
    // killed run's), or belongs to a check that runs now.
    for (int attempt = 0;; ++attempt) {
        if (::link(temp.c_str(), file.c_str()) == 0) break;
        const int e = errno;
        if (e != EEXIST || attempt > 0) return fail("cannot write " + utf8_of(file) + " (" + errno_text(e) + ")");
        const JournalPutBack back = put_back_check_journal(data_dir);
        if (back.busy) return fail("a self-check is running on this data folder (" + utf8_of(file) + " is held)");
        if (back.failed != 0) return fail("the journal of an earlier self-check could not be put back");
    }
    ::unlink(temp.c_str());
    if (!sync_folder(data_dir)) return fail("cannot sync " + utf8_of(data_dir));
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
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return result;
    result.found = true;
    if (try_lock(fd) != 0) {
        std::printf("q9launcher: a self-check is running on this data folder: its journal %s is left to it\n",
                    utf8_of(file).c_str());
        ::close(fd);
        result.busy = true;
        return result;
    }
    std::string bytes, why;
    CheckJournalContent content;
    if (!read_file_bytes(file, bytes, kJournalCap) || !decode_check_journal(bytes, content, &why)) {
        // A run killed while writing its journal had not begun its steps.
        std::printf("q9launcher: the self-check journal %s is not whole (%s): removed, nothing to put back\n",
                    utf8_of(file).c_str(), why.empty() ? "it cannot be read" : why.c_str());
        ::unlink(file.c_str());
        ::close(fd);
        return result;
    }
    for (JournalFile& f : content.files) {
        f.file.path = launcher_file_path(data_dir, f.name);
        std::string err;
        if (put_back(f.file, &err)) {
            ++result.files;
        } else {
            std::fprintf(stderr, "q9launcher: cannot put back %s: %s\n", utf8_of(f.file.path).c_str(), err.c_str());
            ++result.failed;
        }
    }
    for (const std::string& rel : content.scratch) remove_marked_folder(data_dir / path_from_utf8(rel));
    if (content.folders_known) remove_made_folders(data_dir, content.folders);
    if (result.failed == 0) {
        ::unlink(file.c_str());
        sync_folder(data_dir);
    }
    std::printf("q9launcher: an interrupted self-check left its journal: %zu launcher files put back%s\n",
                result.files, result.failed ? ", the journal kept for the next start" : "");
    std::fflush(stdout);
    ::close(fd);
    return result;
}

}  // namespace q9launcher
