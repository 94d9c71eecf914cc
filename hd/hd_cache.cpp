#include "hd/hd_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#define XXH_STATIC_LINKING_ONLY  // a hash state on the stack
#include <xxhash.h>
#if defined(__x86_64__)
// The checksum of a cache hit runs over every byte read: on x86-64 the
// library's own dispatch picks its AVX2 or AVX-512 code (the default build
// of the library is SSE2 only), with the same hash values.
#include <xxh_x86dispatch.h>
#endif

#include "asset/bytes.h"
#include "asset/host_file.h"
#include "asset/lanes.h"
#include "asset/raster.h"
#include "hd/hd_keys.h"
#include "hd/hd_pack.h"
#include "hd/hd_textures.h"

namespace fs = std::filesystem;

namespace q9asset {

// ---------------------------------------------------------------------------
// [SECTION] The file
// ---------------------------------------------------------------------------

namespace hdcache {

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The bytes a level of this format and size must hold; 0 for a format that
// is none of RGBA8, BC1, BC2, BC3, BC7.
uint64_t level_bytes(uint32_t format, uint64_t w, uint64_t h) {
    const uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
        case kImageRgba: return w * h * 4;
        case kImageBc1: return blocks * 8;
        case kImageBc2:
        case kImageBc3:
        case kImageBc7: return blocks * 16;
        default: return 0;
    }
}

// The level's bytes as the file keeps them; false when it has none of the
// size its table entry gives.
bool level_data(const Image& img, const uint8_t*& data, size_t& size) {
    if (img.width < 1 || img.height < 1) return false;
    const bool rgba = img.format == kImageRgba;
    if (!rgba && !img.blocks) return false;
    data = rgba ? img.rgba.data() : img.blocks->data();
    size = rgba ? img.rgba.size() : img.blocks->size();
    return size == level_bytes(uint32_t(img.format), uint64_t(img.width), uint64_t(img.height));
}

}  // namespace

std::string file_name(uint64_t key_a) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(key_a));
    return std::string(name, 2) + "/" + name + ".q9hc";
}

bool encode(const Entry& entry, uint64_t key_a, uint64_t key_b, std::vector<uint8_t>& out) {
    out.clear();
    const size_t n = entry.levels.size();
    if (n < 1 || n > kMaxLevels) return false;
    uint64_t total = kHeaderBytes + kLevelEntryBytes * n + kTrailerBytes;
    for (const Image& img : entry.levels) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!level_data(img, data, size)) return false;
        total += size;
    }
    if (total > kMaxFileBytes) return false;
    out.resize(size_t(total));
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    put32(out, 8, kFormat);
    put32(out, 12, entry.alpha_changed ? 1 : 0);
    put64(out, 16, key_a);
    put64(out, 24, key_b);
    put32(out, 32, uint32_t(n));
    put32(out, 36, 0);
    size_t at = kHeaderBytes + kLevelEntryBytes * n;
    for (size_t i = 0; i < n; ++i) {
        const Image& img = entry.levels[i];
        const uint8_t* data = nullptr;
        size_t size = 0;
        level_data(img, data, size);
        const size_t e = kHeaderBytes + kLevelEntryBytes * i;
        put32(out, e, uint32_t(img.width));
        put32(out, e + 4, uint32_t(img.height));
        put32(out, e + 8, uint32_t(img.format));
        put32(out, e + 12, 0);
        put64(out, e + 16, size);
        if (size > 0) std::memcpy(out.data() + at, data, size);
        at += size;
    }
    put64(out, at, at);
    put64(out, at + 8, xxh3_64(out.data(), at));
    return true;
}

namespace {

// Where a file's levels lie, once everything but its checksum has been
// checked.
struct Layout {
    struct Level {
        uint32_t width, height, format;
        uint64_t at, count;  // the level's bytes in the file
    };
    bool alpha_changed = false;
    uint64_t table_end = 0;
    std::vector<Level> levels;
};

// Every check of decode() but the checksum's: `head` holds the file's first
// `head_size` bytes (with its level table), `size` is the file's size and
// `length` the L of its trailer.
bool check_layout(const uint8_t* head, size_t head_size, uint64_t size, uint64_t length, uint64_t key_a, uint64_t key_b,
                  Layout& out) {
    if (size < kHeaderBytes + kTrailerBytes || head_size < kHeaderBytes) return false;
    const Bytes b{head, head_size};
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return false;
    if (length != size - kTrailerBytes) return false;
    if (b.u32(8) != kFormat) return false;
    if (b.u64(16) != key_a || b.u64(24) != key_b) return false;
    const uint32_t n = b.u32(32);
    if (n < 1 || n > kMaxLevels) return false;
    const uint64_t table_end = kHeaderBytes + uint64_t(kLevelEntryBytes) * n;
    if (table_end > length || table_end > head_size) return false;
    out.alpha_changed = b.u32(12) != 0;
    out.table_end = table_end;
    out.levels.clear();
    uint64_t at = table_end;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = kHeaderBytes + kLevelEntryBytes * i;
        const uint32_t w = b.u32(e), h = b.u32(e + 4), format = b.u32(e + 8);
        const uint64_t count = b.u64(e + 16);
        if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
        if (count > length - at) return false;
        if (count != level_bytes(format, w, h) || count == 0) return false;
        out.levels.push_back({w, h, format, at, count});
        at += count;
    }
    return at == length;
}

// Room reserved for `count` bytes in an empty buffer. A large level asks for
// huge pages: filling fresh memory costs a page fault per 4 KiB otherwise,
// and on a virtual machine those faults cost more than the reading itself.
template <typename Vector>
void reserve_room(Vector& data, uint64_t count) {
    constexpr uint64_t kHugePage = uint64_t(2) << 20;
    data.reserve(size_t(count));
    if (count >= 2 * kHugePage) {
        const uintptr_t first = (uintptr_t(data.data()) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        const uintptr_t last = (uintptr_t(data.data()) + size_t(count)) & ~uintptr_t(kHugePage - 1);
        if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
    }
}

// A level of the layout without its bytes. A compressed one gets its empty
// block storage, which `blocks` receives; RGBA pixels go into img.rgba.
Image level_image(const Layout::Level& l, BlockBytes*& blocks) {
    Image img;
    img.width = int32_t(l.width);
    img.height = int32_t(l.height);
    img.format = int32_t(l.format);
    blocks = nullptr;
    if (l.format != kImageRgba) {
        auto made = std::make_shared<BlockBytes>();
        blocks = made.get();
        img.blocks = std::move(made);
    }
    return img;
}

}  // namespace

bool decode(const uint8_t* data, size_t size, uint64_t key_a, uint64_t key_b, Entry& entry) {
    entry = Entry{};
    if (size < kHeaderBytes + kTrailerBytes) return false;
    const Bytes b{data, size};
    const uint64_t length = b.u64(size - 16);
    Layout layout;
    if (!check_layout(data, size, size, length, key_a, key_b, layout)) return false;
    if (b.u64(size - 8) != xxh3_64(data, size_t(length))) return false;
    Entry out;
    out.alpha_changed = layout.alpha_changed;
    for (const Layout::Level& l : layout.levels) {
        BlockBytes* blocks = nullptr;
        Image img = level_image(l, blocks);
        if (blocks)
            blocks->assign(data + l.at, data + l.at + l.count);
        else
            img.rgba.own().assign(data + l.at, data + l.at + l.count);
        out.levels.push_back(std::move(img));
    }
    entry = std::move(out);
    return true;
}

namespace {

// A file at least this large is read in the process's lanes.
constexpr uint64_t kLaneFileBytes = uint64_t(1) << 20;

// The header with the longest level table: all of a file that check_layout reads.
constexpr size_t kHeadBytes = kHeaderBytes + kLevelEntryBytes * kMaxLevels;

// The bytes one read takes: small enough to stay in a core's cache from its
// read to its checksum, large enough that its system call and its hand-off
// between lanes cost little (of 128 KiB .. 2 MiB, 512 KiB read a 2048 x 2048
// BC3 chain fastest, on cores with 1 MiB of second-level cache).
constexpr uint64_t kRunBytes = uint64_t(512) << 10;

void pause_briefly() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// The value of `value` once it differs from `seen`. The lanes of a read wait
// for each other for microseconds, less than a sleep and a wake-up cost on a
// busy machine: a lane watches for a while before it sleeps.
template <typename T>
T wait_change(const std::atomic<T>& value, T seen) {
    for (int spin = 0; spin < 4096; ++spin) {
        const T now = value.load(std::memory_order_acquire);
        if (now != seen) return now;
        pause_briefly();
    }
    value.wait(seen, std::memory_order_acquire);
    return value.load(std::memory_order_acquire);
}

// One cache file read into an entry: its levels straight into their own
// storage, with the checksum over the header and every byte read. The
// levels' bytes are cut into runs of at most kRunBytes (a run of small levels
// is one read); the lanes take the runs in file order, and whichever lane is
// free sums the runs that have arrived, in order, while the others read on:
// the checksum runs behind the reading, mostly over bytes still in the cache
// of the core that read them. Nothing is mapped: a file cut short while it
// is read is a short read, and one written again meanwhile fails its
// checksum.
class FileRead {
public:
    FileRead(int fd, uint64_t size, uint64_t key_a, uint64_t key_b)
        : fd_(fd), size_(size), key_a_(key_a), key_b_(key_b) {}

    ReadResult run(Entry& entry) {
        // The lanes start before the header is read and the levels' storage
        // made, so that a helper's wake-up overlaps them.
        // No more lanes than the file has runs: a helper woken for nothing
        // stays awake for nothing.
        const unsigned lanes =
            size_ >= kLaneFileBytes
                ? unsigned(std::min<uint64_t>(1 + lane_helpers(), (size_ + kRunBytes - 1) / kRunBytes))
                : 1;
        run_in_lanes(lanes, [this](size_t piece) {
            if (piece == 0) {
                const int made = prepare();
                state_.store(made, std::memory_order_release);
                state_.notify_all();
                if (made == ready) lane();
                // A helper's end is microseconds away, less than the caller's
                // sleep and wake-up: the caller watches for it.
                for (unsigned e = ended_.load(std::memory_order_acquire); e != begun_.load(std::memory_order_acquire);)
                    e = wait_change(ended_, e);
                return;
            }
            begun_.fetch_add(1, std::memory_order_acq_rel);
            if (wait_change(state_, int(waiting)) == ready) lane();
            ended_.fetch_add(1, std::memory_order_acq_rel);
            ended_.notify_all();
        });
        if (state_ != ready || failed_ || summed_ != runs_.size() || XXH3_64bits_digest(&sum_) != checksum_)
            return ReadResult::refused;
        entry = std::move(out_);
        return ReadResult::ok;
    }

private:
    struct Run {
        uint64_t at = 0, count = 0;  // the run's bytes in the file
        uint32_t level = 0;          // the level of its first byte
        uint64_t offset = 0;         // that byte's place in the level
    };
    // A level's storage in out_: its first byte, and for RGBA pixels their
    // vector, which holds bytes only once it has grown over them.
    struct Room {
        uint8_t* bytes = nullptr;
        std::vector<uint8_t>* grown = nullptr;
    };
    // Whether the levels' storage is there: not yet, yes, not (a file
    // refused, or no room).
    enum Ready { waiting, ready, refused };

    // The header checked, the runs cut and the levels' storage reserved.
    int prepare() {
        uint8_t head[kHeadBytes];
        uint8_t trailer[kTrailerBytes];
        const size_t head_size = size_t(std::min<uint64_t>(size_, sizeof head));
        if (!read_host_bytes_at(fd_, head, head_size, 0) ||
            !read_host_bytes_at(fd_, trailer, kTrailerBytes, size_ - kTrailerBytes))
            return refused;
        const Bytes t{trailer, kTrailerBytes};
        if (!check_layout(head, head_size, size_, t.u64(0), key_a_, key_b_, layout_)) return refused;
        checksum_ = t.u64(8);
        XXH3_64bits_reset(&sum_);
        XXH3_64bits_update(&sum_, head, size_t(layout_.table_end));
        try {
            uint64_t at = layout_.table_end;
            for (uint32_t i = 0; i < layout_.levels.size(); ++i)
                for (uint64_t o = 0, count = layout_.levels[i].count; o < count;) {
                    if (runs_.empty() || runs_.back().count == kRunBytes) runs_.push_back({at, 0, i, o});
                    const uint64_t take = std::min(kRunBytes - runs_.back().count, count - o);
                    runs_.back().count += take;
                    o += take;
                    at += take;
                }
            arrived_.reset(new std::atomic<bool>[runs_.size()]);
            for (size_t i = 0; i < runs_.size(); ++i) arrived_[i].store(false, std::memory_order_relaxed);
            out_.alpha_changed = layout_.alpha_changed;
            out_.levels.reserve(layout_.levels.size());
            for (size_t i = 0; i < layout_.levels.size(); ++i) {
                const uint64_t count = layout_.levels[i].count;
                BlockBytes* blocks = nullptr;
                Image& img = out_.levels.emplace_back(level_image(layout_.levels[i], blocks));
                Room& room = rooms_[i];
                if (blocks) {
                    // Block storage grows without clearing: the reads fill it.
                    reserve_room(*blocks, count);
                    blocks->resize(size_t(count));
                    room.bytes = blocks->data();
                } else {
                    room.grown = &img.rgba.own();
                    reserve_room(*room.grown, count);
                    room.bytes = room.grown->data();  // stays within the reserve
                }
            }
        } catch (const std::bad_alloc&) {
            return refused;
        }
        return ready;
    }

    // Takes runs and reads them until none is left, summing after each.
    void lane() {
        for (;;) {
            if (failed_.load(std::memory_order_relaxed)) return;
            const size_t r = next_run_.fetch_add(1, std::memory_order_relaxed);
            if (r >= runs_.size()) return;
            if (!read_run(runs_[r])) {
                failed_ = true;
                return;
            }
            arrived_[r].store(true);
            sum_arrived();
        }
    }

    // Walks run `r` level by level: visit(level's storage, offset, count).
    template <typename Visit>
    void each_part(const Run& r, const Visit& visit) const {
        uint32_t level = r.level;
        uint64_t offset = r.offset, left = r.count;
        while (left > 0) {
            const uint64_t part = std::min(left, layout_.levels[level].count - offset);
            visit(rooms_[level], offset, part);
            left -= part;
            offset = 0;
            ++level;
        }
    }

    bool read_run(const Run& r) {
        iovec parts[kMaxLevels];
        int count = 0;
        each_part(r, [&](const Room& room, uint64_t offset, uint64_t part) {
            // The pixels' vector holds bytes once it has been resized over
            // them, which clears them: each run clears its own bytes just
            // before its read, while they stay in the cache. Runs of one
            // level may be read in two lanes at once: a level only grows,
            // under the lock (held for a clear of a run at most), and never
            // over bytes already read (those lie below its size).
            if (room.grown) {
                while (sizing_.exchange(true, std::memory_order_acquire)) pause_briefly();
                if (room.grown->size() < offset + part) room.grown->resize(size_t(offset + part));
                sizing_.store(false, std::memory_order_release);
            }
            parts[count++] = {room.bytes + offset, size_t(part)};
        });
        iovec* next = parts;
        uint64_t at = r.at;
        while (count > 0) {
            const ssize_t got = ::preadv(fd_, next, count, off_t(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;  // also the file's end: cut short since it was measured
            at += uint64_t(got);
            for (size_t left = size_t(got); left > 0;) {
                const size_t used = std::min(left, next->iov_len);
                next->iov_base = static_cast<uint8_t*>(next->iov_base) + used;
                next->iov_len -= used;
                left -= used;
                if (next->iov_len == 0) {
                    ++next;
                    --count;
                }
            }
        }
        return true;
    }

    // Sums what has arrived, in file order; one lane at a time (the one
    // holding `summing_`). A lane that finds another summing, or the next run
    // not yet read, leaves it: the lane reading that run sums after its read,
    // and the one summing looks once more after it lets go (sequentially
    // consistent, so that one of the two sees the other).
    void sum_arrived() {
        const size_t n = runs_.size();
        while (!summing_.exchange(true)) {
            size_t s = summed_.load(std::memory_order_relaxed);
            for (; s < n && arrived_[s].load(); ++s)
                each_part(runs_[s], [&](const Room& room, uint64_t offset, uint64_t part) {
                    XXH3_64bits_update(&sum_, room.bytes + offset, size_t(part));
                });
            summed_.store(s, std::memory_order_relaxed);
            summing_.store(false);
            if (s == n || !arrived_[s].load()) return;
        }
    }

    const int fd_;
    const uint64_t size_, key_a_, key_b_;
    Layout layout_;
    uint64_t checksum_ = 0;
    std::vector<Run> runs_;
    Entry out_;
    Room rooms_[kMaxLevels] = {};  // each level's storage, where it lies in out_
    std::atomic<int> state_{waiting};
    std::atomic<unsigned> begun_{0}, ended_{0};  // pieces that helpers have begun, and ended
    std::atomic<size_t> next_run_{0};
    std::unique_ptr<std::atomic<bool>[]> arrived_;  // per run: read whole
    std::atomic<bool> sizing_{false}, failed_{false};
    XXH3_state_t sum_;  // held by the lane holding summing_
    std::atomic<bool> summing_{false};
    std::atomic<size_t> summed_{0};  // runs summed
};

}  // namespace

ReadResult read_entry(const std::string& path, uint64_t key_a, uint64_t key_b, Entry& entry, uint64_t& size,
                      bool refresh_time) {
    entry = Entry{};
    size = 0;
    ReadFault fault = ReadFault::none;
    const int fd = open_host_file(fs::path(path), &size, nullptr, &fault);
    if (fd < 0)
        return fault == ReadFault::cannot_open || fault == ReadFault::not_regular ? ReadResult::missing
                                                                                  : ReadResult::refused;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (size > kMaxFileBytes || size < kHeaderBytes + kTrailerBytes) return ReadResult::refused;
    const ReadResult got = FileRead(fd, size, key_a, key_b).run(entry);
    if (got == ReadResult::ok && refresh_time) ::futimens(fd, nullptr);  // errors ignored
    return got;
}

uint64_t scan_folder(const std::string& folder, uint64_t budget, uint64_t* evicted) {
    struct Listed {
        fs::path path;
        fs::file_time_type time;
        uint64_t size;
    };
    std::vector<Listed> listed;
    uint64_t total = 0;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    fs::recursive_directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;  // a link to a file counts as one
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (name.find(".tmp") != std::string::npos) {
            const fs::file_time_type t = fs::last_write_time(p, fe);
            if (!fe && now - t > std::chrono::hours(1)) fs::remove(p, fe);
            continue;
        }
        if (p.extension() != ".q9hc") continue;
        const fs::file_time_type t = fs::last_write_time(p, fe);
        if (fe) continue;
        const uint64_t size = fs::file_size(p, fe);
        if (fe) continue;
        listed.push_back({p, t, size});
        total += size;
    }
    if (total > budget) {
        std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.time < b.time; });
        const uint64_t keep = budget / 10 * 9;
        for (const Listed& f : listed) {
            if (total <= keep) break;
            std::error_code re;
            fs::remove(f.path, re);
            total -= f.size;
            if (evicted) ++*evicted;
        }
    }
    return total;
}

}  // namespace hdcache

// ---------------------------------------------------------------------------
// [SECTION] The process-wide state and its writer
// ---------------------------------------------------------------------------

namespace {

struct CacheJob {
    std::string path;  // the cache file
    uint64_t key_a = 0, key_b = 0;
    std::shared_ptr<const hdcache::Entry> entry;
    uint64_t bytes = 0;
};

struct DiskCache {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable drained;
    std::string folder;
    uint64_t budget = 0;
    std::deque<CacheJob> queue;
    int writing = 0;
    uint64_t pending = 0;
    bool started = false;
    bool scanned = false;
    uint64_t folder_bytes = 0;
    std::atomic<uint64_t> read{0}, converted{0}, written{0}, written_bytes{0}, damaged{0}, evicted{0}, not_written{0},
        read_bytes{0}, read_ns{0};
};

// Made on first use and never destroyed: the detached writer may run until
// the process is gone, after main's statics have been torn down.
DiskCache& disk_cache() {
    static DiskCache* c = new DiskCache;
    return *c;
}

std::atomic<uint64_t> g_temp_counter{0};

uint64_t entry_bytes(const hdcache::Entry& e) {
    uint64_t n = 0;
    for (const Image& img : e.levels)
        n += img.format == kImageRgba ? img.rgba.size() : img.blocks ? img.blocks->size() : 0;
    return n;
}

// Writes one job's file; returns the bytes written (0 for none).
uint64_t write_job(DiskCache& c, const CacheJob& job) {
    std::error_code ec;
    const fs::path target(job.path);
    if (fs::exists(target, ec)) return 0;
    std::vector<uint8_t> record;
    try {
        if (!hdcache::encode(*job.entry, job.key_a, job.key_b, record)) {
            ++c.not_written;
            return 0;
        }
    } catch (const std::bad_alloc&) {
        ++c.not_written;
        return 0;
    }
    fs::create_directories(target.parent_path(), ec);
    const uint32_t stamp = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path temp(job.path + ".tmp" + std::to_string(stamp) + "_" + std::to_string(++g_temp_counter));
    if (!write_host_file_in_place(temp, record.data(), record.size(), false)) {
        ++c.not_written;
        return 0;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code re;
        fs::remove(temp, re);
        ++c.not_written;
        return 0;
    }
    ++c.written;
    c.written_bytes += record.size();
    return record.size();
}

void writer_main(DiskCache* cp) {
    DiskCache& c = *cp;
    std::unique_lock<std::mutex> lock(c.mutex);
    for (;;) {
        if (c.queue.empty() && c.scanned) {
            c.wake.wait(lock);
            continue;
        }
        if (!c.scanned) {
            const std::string folder = c.folder;
            const uint64_t budget = c.budget;
            lock.unlock();
            uint64_t evicted = 0;
            const uint64_t total = folder.empty() ? 0 : hdcache::scan_folder(folder, budget, &evicted);
            lock.lock();
            c.evicted += evicted;
            // A folder set meanwhile is scanned on the next turn.
            if (folder == c.folder) {
                c.folder_bytes = total;
                c.scanned = true;
            }
            if (c.queue.empty() && c.writing == 0) c.drained.notify_all();
            continue;
        }
        CacheJob job = std::move(c.queue.front());
        c.queue.pop_front();
        ++c.writing;
        lock.unlock();
        const uint64_t wrote = write_job(c, job);
        lock.lock();
        c.folder_bytes += wrote;
        if (wrote > 0 && c.folder_bytes > c.budget) c.scanned = false;
        --c.writing;
        c.pending -= std::min(c.pending, job.bytes);
        if (c.queue.empty() && c.writing == 0) c.drained.notify_all();
    }
}

// Queues a job under the budget of pending bytes; starts the writer once.
void queue_job(CacheJob job) {
    DiskCache& c = disk_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.folder.empty()) return;
    job.bytes = entry_bytes(*job.entry);
    if (!hdcache::takes(c.pending, job.bytes)) return;
    c.pending += job.bytes;
    c.queue.push_back(std::move(job));
    if (!c.started) {
        try {
            std::thread(writer_main, &c).detach();
            c.started = true;
        } catch (const std::system_error&) {
            // No thread: nothing is written this time; the job stays queued
            // for a later start.
        }
    }
    c.wake.notify_one();
}

uint64_t env_mb(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return 0;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    if (end == v || n < 1) return 0;
    return uint64_t(std::min<long long>(n, 1ll << 40));
}

}  // namespace

void set_hd_cache_dir(const std::string& folder, uint64_t default_mb) {
    DiskCache& c = disk_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const char* off = std::getenv("Q9_HD_CACHE");
    c.folder = off && std::strcmp(off, "0") == 0 ? std::string() : folder;
    uint64_t mb = env_mb("Q9_HD_CACHE_MB");
    if (mb == 0) mb = default_mb != 0 ? std::min<uint64_t>(default_mb, uint64_t(1) << 40) : 2048;
    c.budget = mb << 20;
    c.scanned = false;
    if (!c.folder.empty() && c.started) c.wake.notify_one();
}

std::string hd_cache_dir() {
    DiskCache& c = disk_cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.folder;
}

bool hd_cache_flush(int64_t ms) {
    DiskCache& c = disk_cache();
    std::unique_lock<std::mutex> lock(c.mutex);
    auto done = [&] { return c.queue.empty() && c.writing == 0 && (!c.started || c.scanned || c.folder.empty()); };
    return c.drained.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(ms, 0)), done);
}

HdCacheStats hd_cache_stats() {
    DiskCache& c = disk_cache();
    HdCacheStats s;
    s.read = c.read;
    s.converted = c.converted;
    s.written = c.written;
    s.written_bytes = c.written_bytes;
    s.damaged = c.damaged;
    s.evicted = c.evicted;
    s.not_written = c.not_written;
    s.read_bytes = c.read_bytes;
    s.read_ms = double(c.read_ns.load()) / 1e6;
    std::lock_guard<std::mutex> lock(c.mutex);
    s.folder_bytes = c.folder_bytes;
    return s;
}

// ---------------------------------------------------------------------------
// [SECTION] The replacer's side
// ---------------------------------------------------------------------------

namespace {

// "<size>|<mtime ns>|<XXH3 of the first and last 4096 bytes>", empty when
// the file cannot be measured or read.
std::string file_identity(const std::string& path) {
    uint64_t size = 0;
    const int fd = open_host_file(fs::path(path), &size);
    if (fd < 0) return {};
    struct stat st {};
    std::string id;
    if (::fstat(fd, &st) == 0) {
        constexpr uint64_t kEnd = 4096;
        std::vector<uint8_t> ends;
        auto read_at = [&](uint64_t at, uint64_t n) {
            const size_t from = ends.size();
            ends.resize(from + size_t(n));
            return read_host_bytes_at(fd, ends.data() + from, size_t(n), at);
        };
        const bool ok = size <= 2 * kEnd ? read_at(0, size) : read_at(0, kEnd) && read_at(size - kEnd, kEnd);
        if (ok) {
            const uint64_t ns = uint64_t(st.st_mtim.tv_sec) * 1000000000ull + uint64_t(st.st_mtim.tv_nsec);
            char hash[24];
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>(xxh3_64(ends.data(), ends.size())));
            id = std::to_string(size) + "|" + std::to_string(ns) + "|" + hash;
        }
    }
    ::close(fd);
    return id;
}

}  // namespace

// The raster's levels become the entry's (block data shared).
void HdTextures::install_locked(const std::string& path, std::vector<Image> levels, bool alpha_changed,
                                DecodedRaster& raster) {
    if (hd_keeps_original(pack_.folders, switch_from_, path)) {
        raster.ps2_levels = std::move(raster.levels);  // replaced below
        ++stats_.ps2_levels_kept;
    }
    raster.levels = std::move(levels);
    stats_.alpha_held += alpha_changed ? 1 : 0;
    if (!raster.levels.empty() && raster.levels[0].format != kImageRgba) {
        ++stats_.kept_compressed;
        if (raster.levels[0].format == kImageBc3 && alpha_changed) ++stats_.rule_reencoded;
        for (const Image& l : raster.levels)
            if (l.blocks) stats_.compressed_bytes += l.blocks->size();
    }
    raster.hd_applied = true;
    ++stats_.replaced;
}

bool HdTextures::disk_key(const std::string& path, const DecodedRaster& raster, bool compress, uint64_t& key_a,
                          uint64_t& key_b) {
    if (hd_cache_dir().empty() || raster.levels.empty()) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = file_ids_.find(path);
    if (it == file_ids_.end()) it = file_ids_.emplace(path, file_identity(path)).first;
    if (it->second.empty()) return false;
    const Tex0 t = tex0_fields(raster.header.tex0);
    const Image& level0 = raster.levels[0];
    std::string text = path + "|" + it->second;
    char buf[192];
    std::snprintf(buf, sizeof buf, "|%dx%d/%dx%d/%d|o %dx%d|m %d%d%d%d|v %u.%d", int(raster.header.width),
                  int(raster.header.height), int(t.tw), int(t.th), int(t.tcc), int(level0.width), int(level0.height),
                  int(hd_compressed()), int(compress), int(hd_encode()), int(raw_alpha_), 1u, 1);
    text += buf;
    if (t.tcc && !raw_alpha_) {
        // The alpha bytes hashed in pieces, without a copy of the level's size.
        XXH3_state_t state;
        XXH3_64bits_reset(&state);
        uint8_t piece[4096];
        const size_t pixels = level0.rgba.size() / 4;
        for (size_t at = 0; at < pixels; at += sizeof piece) {
            const size_t n = std::min(sizeof piece, pixels - at);
            for (size_t i = 0; i < n; ++i) piece[i] = level0.rgba[(at + i) * 4 + 3];
            XXH3_64bits_update(&state, piece, n);
        }
        std::snprintf(buf, sizeof buf, "|a %d %016llx", int(raster.max_alpha),
                      static_cast<unsigned long long>(XXH3_64bits_digest(&state)));
        text += buf;
    }
    key_a = xxh3_64(text.data(), text.size());
    const std::string check = "check|" + text;
    key_b = xxh3_64(check.data(), check.size());
    return true;
}

bool HdTextures::disk_hit(const std::string& path, uint64_t key_a, uint64_t key_b, DecodedRaster& raster) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DiskCache& c = disk_cache();
    auto held = disk_entries_.find(key_a);
    if (held != disk_entries_.end() && held->second) {
        ++c.read;
        install_locked(path, held->second->levels, held->second->alpha_changed, raster);
        return true;
    }
    const std::string folder = hd_cache_dir();
    if (folder.empty()) return false;
    const fs::path file = fs::path(folder) / hdcache::file_name(key_a);
    const auto t0 = std::chrono::steady_clock::now();
    auto entry = std::make_shared<hdcache::Entry>();
    uint64_t size = 0;
    // The file's time is refreshed once a run (the budget removes the least
    // recently used files first), on the descriptor the read holds.
    const hdcache::ReadResult got =
        hdcache::read_entry(file.string(), key_a, key_b, *entry, size, touched_.count(key_a) == 0);
    if (got == hdcache::ReadResult::missing) {
        ++c.converted;
        return false;
    }
    if (got != hdcache::ReadResult::ok) {
        ++c.damaged;
        ++c.converted;
        std::error_code ec;
        fs::remove(file, ec);
        return false;
    }
    c.read_ns +=
        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    c.read_bytes += size;
    const bool compressed = entry->levels[0].format != kImageRgba;
    if (compressed) disk_entries_[key_a] = entry;
    touched_.insert(key_a);
    ++c.read;
    // An RGBA8 result is not held in memory: its levels move into the raster.
    install_locked(path, compressed ? std::vector<Image>(entry->levels) : std::move(entry->levels),
            entry->alpha_changed, raster);
    return true;
}

void HdTextures::disk_store(uint64_t key_a, uint64_t key_b, const DecodedRaster& raster, bool alpha_changed) {
    const std::string folder = hd_cache_dir();
    if (folder.empty() || raster.levels.empty()) return;
    auto entry = std::make_shared<hdcache::Entry>();
    entry->levels = raster.levels;
    entry->alpha_changed = alpha_changed;
    if (raster.levels[0].format != kImageRgba) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        disk_entries_[key_a] = entry;
    }
    queue_job({(fs::path(folder) / hdcache::file_name(key_a)).string(), key_a, key_b, std::move(entry), 0});
}

}  // namespace q9asset
