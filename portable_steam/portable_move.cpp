// The move of the data folder. Index:
//   [SECTION] Names, renames and listings
//   [SECTION] Files in lanes
//   [SECTION] The move
//   [SECTION] Saves-folder setting
#include "portable_steam/portable_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <vector>

#include "asset/host_file.h"
#include "asset/remove_tree.h"
#include "asset/utf8_clean.h"
#include "core/paths.h"
#include "portable_steam/portable_fs.h"

namespace fs = std::filesystem;

namespace q9launcher::portable {

using detail::exists_here;
using detail::folder_path;
using detail::set_error;

namespace {

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileStamp stamp_of(const struct stat& st) {
    return FileStamp{uint64_t(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), uint64_t(st.st_ino)};
}

bool cancelled(const Progress* progress) { return progress && progress->cancel.load(); }

std::string mib_down(uint64_t bytes) { return std::to_string(bytes / (uint64_t(1) << 20)); }

}  // namespace

// ---------------------------------------------------------------- [SECTION] Names, renames and listings

std::string stamp_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text, n);
}

fs::path dated_name(const fs::path& folder, std::string_view tag, std::string_view stamp) {
    const fs::path f = folder_path(folder);
    const fs::path base = detail::sibling(f, "." + std::string(tag) + "-" + std::string(stamp));
    if (!exists_here(base)) return base;
    for (int n = 2; n <= 999; ++n) {
        fs::path numbered = base;
        numbered += "-" + std::to_string(n);
        if (!exists_here(numbered)) return numbered;
    }
    return {};
}

bool rename_retry(const fs::path& from, const fs::path& to, std::string* error) {
    for (int attempt = 1;; ++attempt) {
        if (exists_here(to)) {
            set_error(error, utf8_of(to) + " is there already");
            return false;
        }
        // renameat2 itself rather than the save folder's rename_no_replace:
        // "is there already" needs the error number, not only its text.
        int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL && !exists_here(to)) {
            // A file system that cannot refuse a replacement itself (some
            // FUSE drivers): the look just above is the refusal.
            rc = ::rename(from.c_str(), to.c_str());
        }
        if (rc == 0) {
            // The rename lasts only once both folders' entries are on disk.
            q9asset::sync_host_folder(to.parent_path());
            if (from.parent_path() != to.parent_path()) q9asset::sync_host_folder(from.parent_path());
            return true;
        }
        const int saved = errno;
        if (saved == EEXIST || saved == ENOTEMPTY) {
            set_error(error, utf8_of(to) + " is there already");
            return false;
        }
        if (attempt == 5) {
            set_error(error,
                      "cannot rename " + utf8_of(from) + " to " + utf8_of(to.filename()) + ": " + std::strerror(saved));
            return false;
        }
    }
}

std::map<fs::path, FileStamp> list_files(const fs::path& folder, std::string* error) {
    std::map<fs::path, FileStamp> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::regular) continue;
        struct stat st {};
        ::lstat(it->path().c_str(), &st);  // errors leave what the system returned
        out[it->path().lexically_relative(folder)] = stamp_of(st);
    }
    if (ec) set_error(error, ec.message());
    return out;
}

bool remove_copy(const fs::path& folder, q9asset::RemoveProgress* progress) {
    const fs::path top = folder_path(folder);
    struct stat st {};
    if (::lstat(top.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Each folder is opened up before the walk enters it, so a folder
        // without the owner's read or search bits is listed as well.
        ::chmod(top.c_str(), (st.st_mode & 07777) | S_IRWXU);
        std::error_code ec;
        fs::recursive_directory_iterator it(top, fs::directory_options::none, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                ::chmod(it->path().c_str(), (st.st_mode & 07777) | S_IRWXU);  // errors: the removal says
        }
    }
    return q9asset::remove_tree_ex(top, progress);
}

// ---------------------------------------------------------------- [SECTION] Files in lanes

namespace {

constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr size_t kBlock = size_t(1) << 20;
// FNV-1a is one chain of multiplications per file: a single file hashes at
// the multiplier's latency, a few files side by side at its throughput. Up to
// this many files are copied (or checked) at once, block by block, on the
// move's one thread, so the order of every file-system call stays fixed.
constexpr size_t kLanes = 4;

// One file in flight.
struct Lane {
    size_t index = 0;  // in the copy list
    int in = -1;       // the file read
    int out = -1;      // the copy written (copy stage only)
    uint64_t hash = kFnvBasis;
    uint64_t count = 0;
    std::unique_ptr<uint8_t[]> block{new uint8_t[kBlock]};
    size_t filled = 0;
    bool eof = false;
    std::string read_failure;    // the text of a read error
    bool read_says_why = false;  // the system's message for read_error follows read_failure
    int read_error = 0;

    void reset(size_t i) {
        index = i;
        hash = kFnvBasis;
        count = 0;
        filled = 0;
        eof = false;
        read_failure.clear();
        read_says_why = false;
        read_error = 0;
    }
    void close_all() {
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
        in = out = -1;
    }
};

// Folds M blocks into their hashes over [from, to), each chain on its own.
template <size_t M>
void fold(Lane* const* lanes, size_t from, size_t to) {
    uint64_t h[M];
    const uint8_t* d[M];
    for (size_t j = 0; j < M; ++j) {
        h[j] = lanes[j]->hash;
        d[j] = lanes[j]->block.get();
    }
    for (size_t i = from; i < to; ++i)
        for (size_t j = 0; j < M; ++j) h[j] = (h[j] ^ d[j][i]) * kFnvPrime;
    for (size_t j = 0; j < M; ++j) lanes[j]->hash = h[j];
}

// Folds each lane's filled block into its hash: all lanes over the shortest
// block, then the longer ones over what is left of theirs.
void fold_blocks(std::vector<Lane*> lanes) {
    std::sort(lanes.begin(), lanes.end(), [](const Lane* a, const Lane* b) { return a->filled < b->filled; });
    size_t from = 0;
    for (size_t k = 0; k < lanes.size(); ++k) {
        const size_t to = lanes[k]->filled;
        Lane* const* rest = lanes.data() + k;
        switch (lanes.size() - k) {
            case 1: fold<1>(rest, from, to); break;
            case 2: fold<2>(rest, from, to); break;
            case 3: fold<3>(rest, from, to); break;
            default: fold<4>(rest, from, to); break;
        }
        from = to;
    }
}

// Fills the lane's block from its file; false on a read error. eof is set
// once the file gave 0 bytes.
bool read_block(Lane& lane) {
    lane.filled = 0;
    while (lane.filled < kBlock) {
        const ssize_t n = ::read(lane.in, lane.block.get() + lane.filled, kBlock - lane.filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            lane.read_error = errno;
            return false;
        }
        if (n == 0) {
            lane.eof = true;
            break;
        }
        lane.filled += size_t(n);
    }
    return true;
}

// Runs `count` files through the lanes in their order. start(index, lane)
// opens the lane's files, block(lane) uses a block once it is hashed, and
// finish(lane) ends a file read to its end; each returns a failure text or
// an empty one. Cancelling is honoured before each file. On a failure no
// further file starts and the files after it are abandoned; the failure of
// the earliest file is returned.
template <class Start, class Block, class Finish>
std::string run_lanes(size_t count, Progress* progress, std::vector<Lane>& lanes, Start&& start, Block&& block,
                      Finish&& finish) {
    std::vector<Lane*> idle, active;
    for (Lane& l : lanes) idle.push_back(&l);
    size_t next = 0;
    size_t failed_at = SIZE_MAX;
    std::string failure;
    auto fail = [&](Lane& lane, std::string text) {
        if (lane.index < failed_at) {
            failed_at = lane.index;
            failure = std::move(text);
        }
    };
    auto retire = [&](Lane* lane) {
        lane->close_all();
        idle.push_back(lane);
    };
    for (;;) {
        while (!idle.empty() && next < count && failed_at == SIZE_MAX) {
            if (cancelled(progress)) {
                for (Lane* l : active) retire(l);
                return "cancelled";
            }
            Lane* lane = idle.back();
            idle.pop_back();
            lane->reset(next++);
            std::string why = start(lane->index, *lane);
            if (!why.empty()) {
                fail(*lane, std::move(why));
                retire(lane);
                break;
            }
            active.push_back(lane);
        }
        // After a failure only the files before it still count.
        std::erase_if(active, [&](Lane* l) { return l->index > failed_at ? (retire(l), true) : false; });
        if (active.empty()) break;

        std::erase_if(active, [&](Lane* l) {
            if (read_block(*l)) return false;
            fail(*l, l->read_says_why ? l->read_failure + ": " + std::strerror(l->read_error) : l->read_failure);
            retire(l);
            return true;
        });
        fold_blocks(active);
        std::erase_if(active, [&](Lane* l) {
            if (l->filled > 0) {
                std::string why = block(*l);
                if (!why.empty()) {
                    fail(*l, std::move(why));
                    retire(l);
                    return true;
                }
                l->count += l->filled;
                if (progress) progress->done += l->filled;
            }
            if (!l->eof) return false;
            std::string why = finish(*l);
            if (!why.empty()) fail(*l, std::move(why));
            retire(l);
            return true;
        });
    }
    return failure;
}

bool write_all(int fd, const uint8_t* data, size_t size) { return q9asset::write_host_bytes(fd, data, size); }

}  // namespace

// ---------------------------------------------------------------- [SECTION] The move

namespace {

// One copied regular file.
struct Copied {
    fs::path rel;
    uint64_t hash = kFnvBasis;
    uint64_t count = 0;
    FileStamp before;  // the source as it was just before the copy (its size unused)
};

// A folder of the copy: its times are set once everything inside it is
// written, its permission bits once the copy is checked.
struct FolderTimes {
    fs::path target;
    mode_t mode = 0;
    struct timespec times[2]{};
};

class Mover {
public:
    Mover(const Plan& plan, const std::string& stamp, Progress* progress, const FaultHook& fault)
        : plan_(plan), stamp_(stamp), progress_(progress), fault_(fault) {
        source_ = folder_path(plan.source);
        copy_dir_ = folder_path(plan.copy_dir);
        partial_ = folder_path(plan.partial);
        root_ = folder_path(plan.root);
        old_ = folder_path(plan.old);
    }

    Result run_portable();
    Result run_this_computer();

private:
    bool hook(Fault f, const fs::path& p) const { return fault_ && fault_(f, p); }
    Result failed(std::string text, bool remove_partial) const {
        if (remove_partial && !partial_.empty()) remove_copy(partial_);
        Result r;
        r.error = std::move(text);
        return r;
    }

    std::string copy_tree();
    std::string copy_files(const std::vector<fs::path>& files);
    std::string check_copy();
    std::string changed_source() const;
    void set_folder_times() const;
    void set_folder_modes() const;
    bool sync_copy(std::string& why) const;

    const Plan& plan_;
    const std::string& stamp_;
    Progress* progress_;
    const FaultHook& fault_;
    fs::path source_, copy_dir_, partial_, root_, old_;
    std::vector<Copied> copied_;
    std::vector<FolderTimes> folders_;
    std::vector<Lane> lanes_;
};

// Step 5: folders and links as the walk meets them, then the regular files in
// walk order through the lanes.
std::string Mover::copy_tree() {
    struct stat top {};
    if (::stat(source_.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return {};  // nothing to copy yet
    folders_.push_back({copy_dir_, top.st_mode, {top.st_atim, top.st_mtim}});
    std::vector<fs::path> files;
    const std::string list_failure = "cannot list " + utf8_of(source_) + ": ";
    std::error_code ec;
    fs::recursive_directory_iterator it(source_, fs::directory_options::none, ec);
    for (;;) {
        if (ec) return list_failure + ec.message();
        if (it == fs::recursive_directory_iterator()) break;
        if (cancelled(progress_)) return "cancelled";
        const fs::path from = it->path();
        const fs::path rel = from.lexically_relative(source_);
        const fs::path to = copy_dir_ / rel;
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0) return list_failure + std::strerror(errno);
        if (S_ISDIR(st.st_mode)) {
            // Private while it fills; its own bits come at the end.
            if (::mkdir(to.c_str(), 0700) != 0) return "cannot make " + utf8_of(to) + ": " + std::strerror(errno);
            folders_.push_back({to, st.st_mode, {st.st_atim, st.st_mtim}});
        } else if (S_ISLNK(st.st_mode)) {
            std::error_code link_ec;
            const fs::path target = fs::read_symlink(from, link_ec);
            if (!link_ec) fs::create_symlink(target, to, link_ec);
            if (link_ec) return "cannot copy the link " + utf8_of(from) + ": " + link_ec.message();
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);  // errors ignored
        } else if (S_ISREG(st.st_mode)) {
            files.push_back(rel);
        }
        // Pipes, sockets and devices are skipped, never opened.
        it.increment(ec);
    }
    std::string why = copy_files(files);
    if (!why.empty()) return why;
    set_folder_times();
    return {};
}

std::string Mover::copy_files(const std::vector<fs::path>& files) {
    copied_.assign(files.size(), Copied{});
    return run_lanes(
        files.size(), progress_, lanes_,
        [&](size_t i, Lane& lane) -> std::string {
            Copied& c = copied_[i];
            c.rel = files[i];
            const fs::path from = source_ / c.rel;
            const fs::path to = copy_dir_ / c.rel;
            struct stat st {};
            if (::lstat(from.c_str(), &st) == 0) c.before = stamp_of(st);  // an error here is ignored
            if (hook(Fault::copy_file, c.rel)) return "cannot write " + utf8_of(to) + " (a test's failure)";
            lane.read_failure = "cannot read " + utf8_of(from);
            lane.read_says_why = true;
            // A file that turned into a link or a pipe since the walk is
            // neither followed nor waited for.
            q9asset::ReadFault fault = q9asset::ReadFault::none;
            lane.in = q9asset::open_host_file_no_link(from, nullptr, nullptr, &fault);
            if (lane.in < 0) {
                const std::string reason = q9asset::read_fault_reason(fault, errno);
                return lane.read_failure + ": " + reason;
            }
            int write_error = 0;
            lane.out = q9asset::create_host_file(to, nullptr, &write_error);
            if (lane.out < 0) return "cannot write " + utf8_of(to) + ": " + std::strerror(write_error);
            // The permission bits before any byte, so a private file never
            // lies readable in the copy (errors ignored: FAT keeps none).
            if (::fstat(lane.in, &st) == 0) ::fchmod(lane.out, st.st_mode & 0777);
            return {};
        },
        [&](Lane& lane) -> std::string {
            if (write_all(lane.out, lane.block.get(), lane.filled)) return {};
            const int e = errno;
            return "cannot write " + utf8_of(copy_dir_ / copied_[lane.index].rel) + ": " + std::strerror(e);
        },
        [&](Lane& lane) -> std::string {
            Copied& c = copied_[lane.index];
            const fs::path to = copy_dir_ / c.rel;
            // The times as the source has them now (errors ignored).
            struct stat st {};
            if (::fstat(lane.in, &st) == 0) {
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                ::futimens(lane.out, times);
            }
            const int out = lane.out;
            lane.out = -1;
            if (::close(out) != 0) {
                const int e = errno;
                return "cannot write " + utf8_of(to) + ": " + std::strerror(e);
            }
            c.hash = lane.hash;
            c.count = lane.count;
            return {};
        });
}

// The folders' times, deepest first, once nothing more is written into
// them; their bits stay the owner's to write until the copy is checked.
// Errors are ignored, as for the files.
void Mover::set_folder_times() const {
    for (auto f = folders_.rbegin(); f != folders_.rend(); ++f) {
        ::chmod(f->target.c_str(), (f->mode & 0777) | S_IRWXU);
        ::utimensat(AT_FDCWD, f->target.c_str(), f->times, 0);
    }
}

// The folders' own permission bits, deepest first (a folder that loses its
// owner's search bit still lets its own subfolders be set before it).
// Changing bits leaves the folders' times as they are. Errors are ignored.
void Mover::set_folder_modes() const {
    for (auto f = folders_.rbegin(); f != folders_.rend(); ++f) ::chmod(f->target.c_str(), f->mode & 0777);
}

// Step 6: every copied file read back and compared with what was written.
std::string Mover::check_copy() {
    return run_lanes(
        copied_.size(), progress_, lanes_,
        [&](size_t i, Lane& lane) -> std::string {
            const fs::path copy = copy_dir_ / copied_[i].rel;
            lane.read_failure = "the copy of " + utf8_of(copied_[i].rel) + " does not match the original (" +
                                utf8_of(copy.parent_path()) + "): nothing was moved";
            lane.in = q9asset::open_host_file_no_link(copy);
            return lane.in < 0 ? lane.read_failure : std::string();
        },
        [](Lane&) { return std::string(); },
        [&](Lane& lane) -> std::string {
            const Copied& c = copied_[lane.index];
            const bool forced = hook(Fault::check_file, c.rel);
            if (forced || lane.hash != c.hash || lane.count != c.count) return lane.read_failure;
            return {};
        });
}

// Step 7: the source listed again; empty when nothing changed.
std::string Mover::changed_source() const {
    std::string why;
    const auto now = list_files(source_, &why);
    bool changed = !why.empty() || now.size() != copied_.size();
    std::string which;
    if (why.empty()) {
        for (const Copied& c : copied_) {
            const auto it = now.find(c.rel);
            // Size, both times and the inode: a save rewritten in place with
            // its size and modification time kept differs in its change time.
            if (it == now.end() || it->second.size != c.count || it->second.mtime_ns != c.before.mtime_ns ||
                it->second.ctime_ns != c.before.ctime_ns || it->second.inode != c.before.inode) {
                which = " (" + utf8_of(c.rel) + ")";
                changed = true;
                break;
            }
        }
    }
    if (hook(Fault::source_changed, source_)) changed = true;
    if (!changed) return {};
    return "files in " + utf8_of(source_) + " changed while they were copied" + which +
           ": nothing was moved; close the game and try again";
}

// Everything the copy wrote, forced to storage before the rename that puts
// it in place (one syncfs of its file system).
bool Mover::sync_copy(std::string& why) const {
    const int fd = ::open(copy_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    if (!ok) why = "cannot sync " + utf8_of(copy_dir_) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return ok;
}

Result Mover::run_portable() {
    if (progress_) {
        progress_->total = plan_.bytes > UINT64_MAX / 2 ? UINT64_MAX : 2 * plan_.bytes;
        progress_->done = 0;
        progress_->stage = 0;
    }
    // Step 2: free space; nothing is touched.
    if (!plan_.fits) {
        const uint64_t need = plan_.bytes > UINT64_MAX - kFreeMargin ? UINT64_MAX : plan_.bytes + kFreeMargin;
        return failed("not enough free space where the data goes (" + mib_down(need) + " MB needed, " +
                          mib_down(plan_.free) + " MB free)",
                      false);
    }
    // Step 3: what an earlier try left.
    if (!partial_.empty()) {
        remove_copy(partial_);
        if (exists_here(partial_))
            return failed("cannot remove " + utf8_of(partial_) + " (left by an earlier try)", false);
    }
    // Step 4.
    std::error_code ec;
    fs::create_directories(copy_dir_, ec);
    if (ec || !fs::is_directory(copy_dir_)) {
        std::string text = "cannot make " + utf8_of(copy_dir_);
        if (ec) text += ": " + ec.message();
        return failed(std::move(text), true);
    }
    lanes_.resize(kLanes);
    // Steps 5 to 7.
    std::string why = copy_tree();
    if (why.empty()) {
        if (progress_) progress_->stage = 1;
        why = check_copy();
    }
    if (why.empty()) why = changed_source();
    if (!why.empty()) return failed(std::move(why), true);
    lanes_.clear();

    Result r;
    r.files = copied_.size();
    for (const Copied& c : copied_) r.bytes += c.count;
    // Step 9: the last point a cancel is honoured.
    if (cancelled(progress_)) return failed("cancelled", true);
    if (progress_) progress_->stage = 2;
    set_folder_modes();
    if (!sync_copy(why)) return failed(std::move(why), true);

    // Step 10, turning off: this computer's folder, emptied away or set aside.
    if (!plan_.on) {
        if (is_folder(root_) && !has_entries(root_)) fs::remove(root_, ec);
        if (exists_here(root_)) {
            r.aside = dated_name(root_, "aside", stamp_);
            std::string text;
            if (r.aside.empty() || !rename_retry(root_, r.aside, &text))
                return failed(text.empty() ? "cannot set " + utf8_of(root_) + " aside" : text, true);
        }
    }
    // Step 11: the checked copy put in place.
    {
        std::string text;
        const bool forced = hook(Fault::put_in_place, partial_);
        if (forced || !rename_retry(partial_, root_, &text)) {
            if (!r.aside.empty()) rename_retry(r.aside, root_, nullptr);
            if (text.empty()) text = "cannot rename " + utf8_of(partial_) + " to " + utf8_of(root_.filename());
            return failed(std::move(text), true);
        }
    }
    // Step 12: the old folder set aside under its dated name.
    if (exists_here(old_)) {
        const fs::path moved = dated_name(old_, "moved", stamp_);
        std::string text;
        bool renamed = false;
        if (moved.empty())
            text = "no free dated name beside it";
        else if (hook(Fault::set_old_aside, old_))
            text = "a test's failure";
        else
            renamed = rename_retry(old_, moved, &text);
        if (renamed) {
            r.old = moved;
        } else if (plan_.on) {
            // The launcher finds the appdata folder now: the old one is unused.
            r.note = "The old folder " + utf8_of(old_) + " could not be renamed (" + text +
                     "); it is left as it was and no longer used.";
        } else {
            // The appdata folder cannot stay, so the move is undone.
            remove_copy(root_);
            if (!r.aside.empty()) rename_retry(r.aside, root_, nullptr);
            const bool own_text = renamed || text == "a test's failure" || text == "no free dated name beside it";
            Result undone;
            undone.error =
                (own_text ? "cannot rename " + utf8_of(old_) : text) + " (is a file in it open?): nothing was moved";
            return undone;
        }
    }
    r.ok = true;
    return r;
}

Result Mover::run_this_computer() {
    if (progress_) {
        progress_->total = plan_.bytes > UINT64_MAX / 2 ? UINT64_MAX : 2 * plan_.bytes;
        progress_->done = 0;
        progress_->stage = 0;
    }
    const fs::path moved = dated_name(old_, "moved", stamp_);
    std::string text;
    Result r;
    if (!moved.empty() && !hook(Fault::set_old_aside, old_) && rename_retry(old_, moved, &text)) {
        r.ok = true;
        r.old = moved;
        return r;
    }
    r.error = text.empty() ? "cannot rename " + utf8_of(old_) : text;
    return r;
}

}  // namespace

Result move(const Plan& plan, Keep keep, const std::string& stamp, Progress* progress, const FaultHook& fault) {
    Mover mover(plan, stamp, progress, fault);
    try {
        if (!plan.on && keep == Keep::this_computer) return mover.run_this_computer();
        return mover.run_portable();
    } catch (...) {
        // Nothing below throws on purpose; an allocation failure still ends
        // as a failure, and a copy that was not put in place goes.
        if (!plan.partial.empty()) remove_copy(plan.partial);
        Result r;
        r.error = "the move stopped: an unknown error";
        return r;
    }
}

// ---------------------------------------------------------------- [SECTION] Saves-folder setting

std::string rebase_saves_dir(std::string_view saves_dir, const fs::path& old_data, const fs::path& new_data) {
    if (saves_dir.empty()) return std::string(saves_dir);
    const fs::path setting = folder_path(q9asset::utf8_clean_path(saves_dir).lexically_normal());
    const fs::path old = folder_path(old_data.lexically_normal());
    const fs::path rel = setting.lexically_relative(old);
    // No relation, or a way out of the old folder: the setting is elsewhere.
    // (The first element, not the text: a folder named "..x" inside is inside.)
    if (rel.empty() || *rel.begin() == "..") return std::string(saves_dir);
    if (rel == ".") return utf8_of(new_data);
    return utf8_of(new_data / rel);
}

}  // namespace q9launcher::portable
