// CHD images: libchdr opened over our positioned-read callbacks, a window of
// compressed bytes in those callbacks, and a cache of decoded hunks with
// read-ahead workers in front of the library.
//
// [SECTION] File callbacks and the compressed-byte window
// [SECTION] Header checks before the library
// [SECTION] Cache plan and read-ahead streams
// [SECTION] Hunk cache
// [SECTION] Read-ahead workers
// [SECTION] Opening a CHD image
#include "asset/chd_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "asset/ascii.h"
#include "asset/bytes.h"
#include "asset/cpus.h"
#include "asset/disc_image.h"
#include "asset/host_file.h"

extern "C" {  // libchdr's FLAC header has no C++ guard of its own
#include <libchdr/flac.h>
}
// The FLAC functions are internal to the shared libchdr (not exported) and
// present in the static copy the sanitizer and fuzz trees build: referred to
// weakly, so that a build on the shared library links and skips the probe.
#pragma weak flac_decoder_init
#pragma weak flac_decoder_reset
#pragma weak flac_decoder_free

namespace q9asset::disc {

// ---------------------------------------------------------------- [SECTION] File callbacks and the compressed-byte window

namespace {

// The state behind one library handle's file. The core_file comes first so
// that the library's pointer is also ours.
struct CoreFile {
    core_file cf{};
    int fd = -1;
    uint64_t size = 0;
    uint64_t pos = 0;
    // Largest single read once the handle is open (0: no limit yet). After
    // the open the library reads only hunks (at most one hunk's bytes into
    // buffers of that size) and metadata; a longer read means a damaged map.
    uint64_t read_limit = 0;
    // The window: bytes [start, start + length) of the file in buf.
    std::unique_ptr<uint8_t[]> buf;
    uint64_t budget = 0, start = 0, length = 0;
    uint64_t hits = 0, misses = 0;
};

uint64_t core_size(core_file* f) { return static_cast<CoreFile*>(f->argp)->size; }

int core_close(core_file* f) {
    auto* c = static_cast<CoreFile*>(f->argp);
    if (c->fd >= 0) ::close(c->fd);
    delete c;
    return 0;
}

int core_seek(core_file* f, int64_t offset, int whence) {
    auto* c = static_cast<CoreFile*>(f->argp);
    int64_t base;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = int64_t(c->pos); break;
        case SEEK_END: base = int64_t(c->size); break;
        default: return -1;
    }
    if (base < 0) return -1;
    int64_t to;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return -1;
    c->pos = uint64_t(to);
    return 0;
}

size_t direct_read(CoreFile* c, uint8_t* out, uint64_t total) {
    int64_t got = pread_full(c->fd, out, size_t(total), c->pos);
    if (got <= 0) return 0;
    c->pos += uint64_t(got);
    return size_t(got);
}

// Serves [pos, pos + total) through the window, refilling it forwards.
size_t window_read(CoreFile* c, uint8_t* out, uint64_t total) {
    const uint64_t o = c->pos;
    if (o < c->start) {
        ++c->misses;
        // Far behind the window (a hunk that refers to an earlier one): one
        // read of its own. A little behind (a worker's next batch lies below
        // its last one): the window moves back over the bytes in between.
        const uint64_t gap = c->start - o;
        if (gap > c->budget) return direct_read(c, out, total);
        const uint64_t want = std::min(c->size - o, std::clamp<uint64_t>(gap, total, c->budget));
        int64_t got = pread_full(c->fd, c->buf.get(), size_t(want), o);
        c->start = o;
        c->length = got > 0 ? uint64_t(got) : 0;
        if (c->length < total) return direct_read(c, out, total);
        std::memcpy(out, c->buf.get(), size_t(total));
        c->pos += total;
        return size_t(total);
    }
    const uint64_t end = c->start + c->length;
    if (o + total <= end) {
        ++c->hits;
        std::memcpy(out, c->buf.get() + (o - c->start), size_t(total));
        c->pos += total;
        return size_t(total);
    }
    const uint64_t keep = o < end ? end - o : 0;
    if (keep) std::memmove(c->buf.get(), c->buf.get() + (o - c->start), size_t(keep));
    const uint64_t room = c->budget - keep;
    if (room == 0 || o + keep >= c->size) {
        c->start = o;
        c->length = keep;
    } else {
        const uint64_t want = std::min(c->size - o - keep, room);
        int64_t got = pread_full(c->fd, c->buf.get() + keep, size_t(want), o + keep);
        if (got < 0) {
            c->length = 0;
            return direct_read(c, out, total);
        }
        c->start = o;
        c->length = keep + uint64_t(got);
        ++c->misses;
    }
    if (c->length < total) return direct_read(c, out, total);
    std::memcpy(out, c->buf.get(), size_t(total));
    c->pos += total;
    return size_t(total);
}

size_t core_read(void* buffer, size_t size, size_t count, core_file* f) {
    auto* c = static_cast<CoreFile*>(f->argp);
    size_t total;
    if (size == 0 || count == 0 || __builtin_mul_overflow(size, count, &total)) return 0;
    if (c->read_limit && total > c->read_limit) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = c->budget && total <= c->budget ? window_read(c, out, total) : direct_read(c, out, total);
    return got / size;
}

CoreFile* core_of(chd_file* chd) {
    if (!chd) return nullptr;
    core_file* f = chd_core_file(chd);
    if (!f || f->fread != &core_read) return nullptr;
    return static_cast<CoreFile*>(f->argp);
}

// A CoreFile over path, or null when it is no readable regular file.
CoreFile* open_core(const char* path) {
    uint64_t size = 0;
    const int fd = open_host_file(path, &size);
    if (fd < 0) return nullptr;
    auto* c = new CoreFile;
    c->fd = fd;
    c->size = size;
    c->cf.argp = c;
    c->cf.fsize = &core_size;
    c->cf.fread = &core_read;
    c->cf.fclose = &core_close;
    c->cf.fseek = &core_seek;
    return c;
}

// The FLAC decoder inside libchdr probes the CPU once, into unguarded
// globals, the first time any decoder opens. Two handles decoding their first
// FLAC hunks on two threads (a reader and a read-ahead worker) would race on
// that probe, so it runs here once, before any handle exists, wherever the
// library lets us reach its decoder.
void probe_flac_cpu_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (&flac_decoder_init == nullptr || &flac_decoder_reset == nullptr || &flac_decoder_free == nullptr) return;
        flac_decoder decoder;
        if (flac_decoder_init(&decoder) != 0) return;
        const uint8_t nothing[1] = {0};
        flac_decoder_reset(&decoder, 44100, 2, 588, nothing, 0);
        flac_decoder_free(&decoder);
    });
}

// Opens the library handle over c, which the library then owns (it closes
// the file with the handle, also when the open fails).
chd_file* open_over(CoreFile* c, chd_error* err) {
    probe_flac_cpu_once();
    chd_file* chd = nullptr;
    chd_error e = chd_open_core_file(&c->cf, CHD_OPEN_READ, nullptr, &chd);
    if (err) *err = e;
    if (e != CHDERR_NONE) return nullptr;
    c->read_limit = chd_get_header(chd)->hunkbytes;
    return chd;
}

}  // namespace

chd_error chd_set_cache_budget(chd_file* chd, uint64_t bytes) {
    CoreFile* c = core_of(chd);
    if (!c) return CHDERR_INVALID_PARAMETER;
    c->buf.reset();
    c->budget = c->start = c->length = 0;
    if (bytes == 0 || bytes < chd_get_header(chd)->hunkbytes) return CHDERR_NONE;
    c->buf.reset(new (std::nothrow) uint8_t[bytes]);
    if (!c->buf) return CHDERR_OUT_OF_MEMORY;
    c->budget = bytes;
    c->hits = c->misses = 0;
    return CHDERR_NONE;
}

uint64_t chd_get_cache_budget(chd_file* chd) {
    CoreFile* c = core_of(chd);
    return c ? c->budget : 0;
}

void chd_get_cache_stats(chd_file* chd, uint64_t* hits, uint64_t* misses) {
    CoreFile* c = core_of(chd);
    if (hits) *hits = c ? c->hits : 0;
    if (misses) *misses = c ? c->misses : 0;
}

chd_file* chd_open_path(const char* path, chd_error* err) {
    CoreFile* c = open_core(path);
    if (!c) {
        if (err) *err = CHDERR_FILE_NOT_FOUND;
        return nullptr;
    }
    return open_over(c, err);
}

// ---------------------------------------------------------------- [SECTION] Header checks before the library

namespace {

// libchdr sizes its buffers and hunk map from the header before it reads
// anything else. Refuse what no real disc needs and what the file cannot
// hold, so a crafted header cannot make it allocate without bound. A header
// with no hunk size or no logical bytes is an empty image whatever its map
// holds. Other faults are left to the library, whose reads and decoders our
// patch checks (tools/libchdr-damaged-input.patch).
bool header_is_bounded(int fd, uint64_t file_size, std::string* why) {
    uint8_t h[124] = {};
    if (pread_full(fd, h, sizeof h, 0) < 16) return true;  // the library reports the short header
    const uint32_t version = be32(h + 12);
    // The header length each version has; another length is the library's to report.
    static constexpr uint32_t kHeaderBytes[] = {0, 76, 80, 120, 108, 124};
    if (version < 1 || version > 5 || be32(h + 8) != kHeaderBytes[version]) return true;
    uint64_t hunk_bytes = 0, hunk_count = 0, logical = 0, map_bytes = 0;
    switch (version) {
        case 1:
        case 2: {
            const uint64_t sector = version == 1 ? 512 : be32(h + 76);
            hunk_bytes = uint64_t(be32(h + 24)) * sector;
            hunk_count = be32(h + 28);
            logical = uint64_t(be32(h + 32)) * be32(h + 36) * be32(h + 40) * sector;  // wraps as the library's does
            map_bytes = hunk_count * 8;                                               // stored as is
            break;
        }
        case 3:
        case 4:
            hunk_bytes = version == 3 ? be32(h + 76) : be32(h + 44);
            hunk_count = be32(h + 24);
            logical = be64(h + 28);
            map_bytes = hunk_count * 16;  // stored as is
            break;
        case 5:
            hunk_bytes = be32(h + 56);
            logical = be64(h + 32);
            hunk_count = hunk_bytes == 0 ? 0 : logical / hunk_bytes + (logical % hunk_bytes != 0);
            break;
    }
    // The logical size the opener uses: min(hunk count x hunk size, logical bytes).
    if (hunk_bytes == 0 || hunk_count == 0 || logical == 0) {
        *why = "an empty CHD";
        return false;
    }
    if (version == 5) {
        // An uncompressed image stores 4 bytes a hunk; a compressed map
        // decodes to 12 bytes a hunk from a bit stream in the file.
        const bool compressed = be32(h + 16) != 0;
        map_bytes = compressed ? 0 : hunk_count * 4;
        if (hunk_count > (uint64_t(1) << 24)) {
            *why =
                "the image is damaged or cut short (" + std::to_string(hunk_count) + " hunks are more than 16777216)";
            return false;
        }
        // The map (a compressed map's 16-byte head, whose first field is the
        // length the library allocates) must lie inside the file.
        const uint64_t map_offset = be64(h + 40);
        const uint64_t head_bytes = compressed ? 16 : map_bytes;
        if (map_offset > file_size || head_bytes > file_size - map_offset) {
            *why = "the image is damaged or cut short (its hunk map at " + std::to_string(map_offset) +
                   " lies past the end of the file)";
            return false;
        }
        uint8_t map_head[4];
        if (compressed && pread_full(fd, map_head, 4, map_offset) == 4) {
            const uint64_t length = be32(map_head);
            if (length > file_size - map_offset - 16) {
                *why = "the image is damaged or cut short (its hunk map of " + std::to_string(length) +
                       " bytes is larger than the file)";
                return false;
            }
        }
    }
    if (hunk_bytes > kMaxChdHunkBytes) {
        *why = "the image is damaged or cut short (hunk size " + std::to_string(hunk_bytes) +
               " is larger than 1048576 bytes)";
        return false;
    }
    if (map_bytes > file_size) {
        *why = "the image is damaged or cut short (its hunk map of " + std::to_string(map_bytes) +
               " bytes is larger than the file)";
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Cache plan and read-ahead streams

namespace {
std::atomic<int> g_hardware_threads{-1};
}

void chd_set_hardware_threads(int threads) { g_hardware_threads.store(threads); }

ChdPlan chd_cache_plan(uint32_t hunk_bytes, const char* env_kb, unsigned hardware_threads) {
    ChdPlan plan;
    if (hunk_bytes == 0) return plan;
    plan.capacity = std::max<uint64_t>(64, (uint64_t(64) << 20) / hunk_bytes);
    if (env_kb && *env_kb) {
        // The leading number; text that is no number, or a negative one, counts as 0.
        const uint64_t kb = uint64_t(std::max<int64_t>(0, ascii_leading_int(env_kb)));
        plan.capacity = std::max<uint64_t>(8, std::min<uint64_t>(kb, UINT64_MAX >> 10) * 1024 / hunk_bytes);
    }
    uint64_t ahead = hunk_bytes > 419430 ? 4 : (uint64_t(2) << 20) / hunk_bytes;
    plan.read_ahead = uint32_t(std::min<uint64_t>(ahead, plan.capacity / 4));
    if (hardware_threads <= 1) {
        plan.read_ahead = 0;
        plan.worker_limit = 0;
    } else {
        plan.worker_limit = int(std::min(hardware_threads - 1, 4u));
    }
    return plan;
}

std::vector<uint32_t> ReadStreams::step(uint32_t h, uint32_t read_ahead, uint32_t hunk_count,
                                        const std::function<bool(uint32_t)>& known) {
    const uint64_t stamp = ++counter_;
    Stream* found = nullptr;
    for (Stream& s : streams_) {
        if (s.last >= 0 && (int64_t(h) == s.last || int64_t(h) == s.last + 1)) {
            found = &s;
            break;
        }
    }
    std::vector<uint32_t> request;
    if (!found) {
        Stream* oldest = &streams_[0];
        for (Stream& s : streams_) {
            if (s.stamp < oldest->stamp) oldest = &s;
        }
        oldest->last = h;
        oldest->mark = h;
        oldest->stamp = stamp;
        return request;
    }
    const int64_t last = found->last;
    found->last = h;
    found->stamp = stamp;
    if (int64_t(h) == last || hunk_count == 0) return request;
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(h) + read_ahead, hunk_count - 1));
    const uint32_t from = std::max(found->mark, h);
    for (uint64_t u = uint64_t(from) + 1; u <= end; ++u) {
        if (!known(uint32_t(u))) request.push_back(uint32_t(u));
    }
    found->mark = std::max(found->mark, end);
    return request;
}

// ---------------------------------------------------------------- [SECTION] Hunk cache

namespace {

constexpr int kReadAttempts = 3;
constexpr size_t kMaxSpareBuffers = 16;
constexpr size_t kMaxBatch = 8;
constexpr uint64_t kSharedWindow = 256 * 1024;
constexpr uint64_t kWorkerWindow = 1024 * 1024;

struct HunkSlot {
    enum State { kQueued, kReading, kReady } state = kQueued;
    std::vector<uint8_t> data;
    std::list<uint32_t>::iterator lru;
};

struct ChdCache {
    std::string path;
    uint32_t hunk_bytes = 0;
    uint32_t hunk_count = 0;
    ChdPlan plan;

    std::mutex mu;
    std::condition_variable cv;
    std::unordered_map<uint32_t, HunkSlot> slots;
    std::list<uint32_t> recency;  // ready hunks, most recently used first
    std::deque<uint32_t> queue;   // hunks waiting for a worker
    std::vector<std::vector<uint8_t>> spare;
    ReadStreams streams;
    std::atomic<bool> stop{false};
    bool error_reported = false;
    bool ready = false;
    int running = 0;

    std::mutex lib_mu;  // every use of handle
    chd_file* handle = nullptr;

    ~ChdCache() {
        if (handle) chd_close(handle);
    }
};

std::vector<uint8_t> take_hunk_buffer(ChdCache& c) {
    std::vector<uint8_t> buf;
    if (!c.spare.empty()) {
        buf = std::move(c.spare.back());
        c.spare.pop_back();
    }
    buf.resize(c.hunk_bytes);
    return buf;
}

void store_hunk(ChdCache& c, uint32_t h, std::vector<uint8_t> buf) {
    HunkSlot& slot = c.slots[h];
    slot.data = std::move(buf);
    slot.state = HunkSlot::kReady;
    c.recency.push_front(h);
    slot.lru = c.recency.begin();
    while (c.recency.size() > c.plan.capacity) {
        const uint32_t victim = c.recency.back();
        c.recency.pop_back();
        auto it = c.slots.find(victim);
        c.spare.push_back(std::move(it->second.data));
        c.slots.erase(it);
    }
    if (c.spare.size() > kMaxSpareBuffers) c.spare.resize(kMaxSpareBuffers);
}

chd_error read_hunk(chd_file* handle, uint32_t h, uint8_t* out) {
    chd_error err = CHDERR_INVALID_PARAMETER;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        err = chd_read(handle, h, out);
        if (err == CHDERR_NONE) break;
    }
    return err;
}

void chd_prefetch_main(std::shared_ptr<ChdCache> cache);

// Cache mutex held.
void read_ahead_step(const std::shared_ptr<ChdCache>& cache, uint32_t h) {
    ChdCache& c = *cache;
    std::vector<uint32_t> request =
        c.streams.step(h, c.plan.read_ahead, c.hunk_count, [&](uint32_t u) { return c.slots.count(u) != 0; });
    if (request.empty()) return;
    for (uint32_t u : request) {
        c.slots[u].state = HunkSlot::kQueued;
        c.queue.push_back(u);
    }
    if (c.running < c.plan.worker_limit) {
        ++c.running;
        try {
            std::thread(chd_prefetch_main, cache).detach();
        } catch (const std::exception&) {
            --c.running;  // no thread: readers decode the queued hunks themselves
        }
    }
    c.cv.notify_all();
}

}  // namespace

struct ChdReader {
    std::string path;
    chd_file* handle = nullptr;  // until the cache takes it over
    uint32_t hunk_bytes = 0;
    ChdLayout layout;
    std::shared_ptr<ChdCache> cache;

    ~ChdReader() {
        if (cache) {
            {
                std::lock_guard lock(cache->mu);
                cache->stop = true;
                cache->cv.notify_all();
            }
            cache.reset();
        } else if (handle) {
            chd_close(handle);
        }
    }
};

ChdLayout chd_layout(const ChdReader& chd) { return chd.layout; }

chd_file* chd_image_handle(const Image& image) {
    return image.chd && image.chd->cache ? image.chd->cache->handle : nullptr;
}

int64_t read_chd_bytes(ChdReader& r, uint64_t address, void* buffer, size_t n) {
    if (!r.cache) return -1;
    if (address >= r.layout.logical_size) return 0;
    n = size_t(std::min<uint64_t>(n, r.layout.logical_size - address));
    ChdCache& c = *r.cache;
    auto* out = static_cast<uint8_t*>(buffer);
    std::unique_lock lock(c.mu);
    size_t done = 0;
    while (done < n) {
        const uint64_t pos = address + done;
        const uint32_t h = uint32_t(pos / c.hunk_bytes);
        const size_t offset = size_t(pos % c.hunk_bytes);
        const size_t piece = std::min<size_t>(n - done, c.hunk_bytes - offset);
        if (c.plan.read_ahead && c.ready) read_ahead_step(r.cache, h);
        for (;;) {
            auto it = c.slots.find(h);
            if (it != c.slots.end() && it->second.state == HunkSlot::kReading) {
                c.cv.wait(lock);
                continue;
            }
            if (it != c.slots.end() && it->second.state == HunkSlot::kReady) break;
            c.slots[h].state = HunkSlot::kReading;
            std::vector<uint8_t> buf = take_hunk_buffer(c);
            lock.unlock();
            chd_error err;
            {
                std::lock_guard lib(c.lib_mu);
                err = read_hunk(c.handle, h, buf.data());
            }
            lock.lock();
            if (err != CHDERR_NONE) {
                c.slots.erase(h);
                c.cv.notify_all();
                if (!c.error_reported) {
                    std::fprintf(
                        stderr,
                        "rareru: %s: hunk %u of the CHD image cannot be read (libchdr: %s): the image is damaged\n",
                        c.path.c_str(), h, chd_error_string(err));
                    c.error_reported = true;
                }
                return -1;
            }
            store_hunk(c, h, std::move(buf));
            c.cv.notify_all();
        }
        HunkSlot& slot = c.slots[h];
        c.recency.splice(c.recency.begin(), c.recency, slot.lru);
        std::memcpy(out + done, slot.data.data() + offset, piece);
        done += piece;
        if (done < n) {  // let waiting threads in between hunks
            lock.unlock();
            lock.lock();
        }
    }
    return int64_t(n);
}

// ---------------------------------------------------------------- [SECTION] Read-ahead workers

namespace {

void chd_prefetch_main(std::shared_ptr<ChdCache> cache) {
    ChdCache& c = *cache;
    chd_file* handle = chd_open_path(c.path.c_str(), nullptr);
    if (handle) chd_set_cache_budget(handle, kWorkerWindow);
    std::unique_lock lock(c.mu);
    while (handle && !c.stop) {
        if (c.queue.empty()) {
            c.cv.wait(lock);
            continue;
        }
        // The batch comes from the back of the queue: the hunks furthest
        // ahead, which the readers reach last. Meanwhile a reader decodes
        // the queued hunks it needs next itself instead of waiting for a
        // worker that took them, so the reader and the workers decode side
        // by side and meet in the middle.
        std::vector<uint32_t> batch;  // gathered downwards
        while (!c.queue.empty() && batch.size() < kMaxBatch) {
            const uint32_t u = c.queue.back();
            if (!batch.empty() && u + 1 != batch.back()) break;
            auto it = c.slots.find(u);
            const bool queued = it != c.slots.end() && it->second.state == HunkSlot::kQueued;
            if (!queued && !batch.empty()) break;
            c.queue.pop_back();  // taken, or already decoded by a reader
            if (!queued) continue;
            it->second.state = HunkSlot::kReading;
            batch.push_back(u);
        }
        std::reverse(batch.begin(), batch.end());  // read upwards, through the window
        for (uint32_t u : batch) {
            std::vector<uint8_t> buf = take_hunk_buffer(c);
            lock.unlock();
            chd_error err = read_hunk(handle, u, buf.data());
            lock.lock();
            if (err != CHDERR_NONE) {
                c.slots.erase(u);  // a reader that needs it decodes it and reports the fault
            } else {
                store_hunk(c, u, std::move(buf));
            }
            c.cv.notify_all();
        }
    }
    --c.running;
    lock.unlock();
    if (handle) chd_close(handle);
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Opening a CHD image

namespace {

struct CdTrack {
    int number = 0;
    std::string type;
    std::string pregap_type;
    int frames = 0;
    int pregap = 0;
};

struct TrackKind {
    const char* type;
    uint32_t data_offset;
    bool raw;
};

// Where a data track's 2048 user bytes lie in a 2448-byte frame.
constexpr TrackKind kDataTracks[] = {
    {"MODE1", 0, false},          {"MODE1/2048", 0, false}, {"MODE1_RAW", 16, true},   {"MODE1/2352", 16, true},
    {"MODE2", 8, false},          {"MODE2/2336", 8, false}, {"MODE2_FORM1", 0, false}, {"MODE2/2048", 0, false},
    {"MODE2_FORM_MIX", 8, false}, {"MODE2_RAW", 24, true},  {"MODE2/2352", 24, true},
};

const TrackKind* data_track_kind(const std::string& type) {
    for (const TrackKind& k : kDataTracks) {
        if (type == k.type) return &k;
    }
    return nullptr;
}

// Reads the CHT2 (else CHTR) track list. False with the reason when an item
// is damaged or the metadata cannot be walked (a chain that loops, an item
// past the end of the file); a missing item only ends the tag.
bool read_tracks(chd_file* chd, std::vector<CdTrack>* tracks, std::string* reason) {
    static constexpr uint32_t kTags[2] = {CDROM_TRACK_METADATA2_TAG, CDROM_TRACK_METADATA_TAG};
    for (uint32_t tag : kTags) {
        const bool v2 = tag == CDROM_TRACK_METADATA2_TAG;
        for (uint32_t index = 0; index < 256; ++index) {
            char text[256] = {};
            uint32_t length = 0;
            const chd_error err = chd_get_metadata(chd, tag, index, text, 255, &length, nullptr, nullptr);
            if (err == CHDERR_METADATA_NOT_FOUND) break;
            if (err != CHDERR_NONE) {
                *reason = std::string("the image is damaged or cut short (libchdr: ") + chd_error_string(err) + ")";
                return false;
            }
            text[std::min<uint32_t>(length, 255)] = 0;
            CdTrack t;
            char type[32] = {}, subtype[32] = {}, pgtype[32] = {}, pgsub[32] = {};
            int postgap = 0;
            int fields =
                v2 ? std::sscanf(
                         text, "TRACK:%d TYPE:%31s SUBTYPE:%31s FRAMES:%d PREGAP:%d PGTYPE:%31s PGSUB:%31s POSTGAP:%d",
                         &t.number, type, subtype, &t.frames, &t.pregap, pgtype, pgsub, &postgap)
                   : std::sscanf(text, "TRACK:%d TYPE:%31s SUBTYPE:%31s FRAMES:%d", &t.number, type, subtype,
                                 &t.frames);
            if (!v2 || fields < 5) t.pregap = 0;
            if (fields < 4 || t.frames < 0 || t.pregap < 0) {
                *reason = "its CD track list is damaged";
                return false;
            }
            t.type = type;
            if (v2 && fields >= 6) t.pregap_type = pgtype;
            tracks->push_back(std::move(t));
        }
        if (!tracks->empty()) break;
    }
    return true;
}

void set_reason(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
}

// The library handle over path's file, after the header checks; null with
// the reason otherwise. *core is the file the handle owns.
chd_file* open_handle(const std::string& path, CoreFile** core, std::string* reason) {
    CoreFile* c = open_core(path.c_str());
    if (!c) {
        set_reason(reason, "the file cannot be opened");
        return nullptr;
    }
    std::string why;
    if (!header_is_bounded(c->fd, c->size, &why)) {
        core_close(&c->cf);
        set_reason(reason, why);
        return nullptr;
    }
    chd_error err = CHDERR_NONE;
    chd_file* handle = open_over(c, &err);
    if (!handle) {
        const std::string lib = std::string("(libchdr: ") + chd_error_string(err) + ")";
        if (err == CHDERR_UNSUPPORTED_FORMAT || err == CHDERR_UNSUPPORTED_VERSION) {
            set_reason(reason, "a kind of CHD this port does not read " + lib);
        } else if (err == CHDERR_REQUIRES_PARENT) {
            set_reason(reason, "it is a CHD that needs its parent CHD (make a CHD of the whole disc)");
        } else {
            set_reason(reason, "the image is damaged or cut short " + lib);
        }
        return nullptr;
    }
    *core = c;
    return handle;
}

// Where the first data track's user bytes lie, from the CD track list; a CHD
// without one is a plain image (layout left as it is). False with the reason
// when the list is damaged or holds no data track.
bool read_track_layout(chd_file* handle, CoreFile* core, ChdLayout& layout, std::string* reason) {
    // While the track list is read, metadata items may be longer than a hunk.
    const uint64_t limit = core->read_limit;
    core->read_limit = 0;
    std::vector<CdTrack> tracks;
    std::string problem;
    const bool tracks_ok = read_tracks(handle, &tracks, &problem);
    core->read_limit = limit;
    if (!tracks_ok) {
        set_reason(reason, problem);
        return false;
    }
    if (tracks.empty()) return true;
    layout.is_cd = true;
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const CdTrack& a, const CdTrack& b) { return a.number < b.number; });
    uint64_t running = 0;
    for (const CdTrack& t : tracks) {
        const int pregap = !t.pregap_type.empty() && t.pregap_type[0] == 'V' ? t.pregap : 0;
        const TrackKind* kind = data_track_kind(t.type);
        if (kind && pregap <= t.frames) {
            layout.first_frame = running + uint64_t(pregap);
            layout.data_offset = kind->data_offset;
            layout.raw_track = kind->raw;
            return true;
        }
        running += (uint64_t(t.frames) + 3) / 4 * 4;  // tracks are padded to 4 frames in a CHD
    }
    set_reason(reason, "a CD image without a data track");
    return false;
}

// The hunk cache that takes over handle: its plan from the hunk size, the
// Q9_CHD_CACHE_KB setting and the CPUs this process may use.
std::shared_ptr<ChdCache> make_cache(const std::string& path, chd_file* handle) {
    const chd_header* header = chd_get_header(handle);
    auto cache = std::make_shared<ChdCache>();
    cache->path = path;
    cache->hunk_bytes = header->hunkbytes;
    cache->hunk_count = header->totalhunks;
    const int forced = g_hardware_threads.load();
    const unsigned threads = forced >= 0 ? unsigned(forced) : usable_cpus();
    cache->plan = chd_cache_plan(header->hunkbytes, std::getenv("Q9_CHD_CACHE_KB"), threads);
    cache->handle = handle;
    chd_set_cache_budget(handle, kSharedWindow);
    return cache;
}

}  // namespace

bool open_chd_image(Image& image, const std::string& path, std::string* reason) {
    CoreFile* core = nullptr;
    chd_file* handle = open_handle(path, &core, reason);
    if (!handle) return false;
    auto reader = std::make_shared<ChdReader>();
    reader->path = path;
    reader->handle = handle;
    const chd_header* header = chd_get_header(handle);
    reader->hunk_bytes = header->hunkbytes;
    reader->layout.logical_size =
        std::min<uint64_t>(uint64_t(header->totalhunks) * header->hunkbytes, header->logicalbytes);
    if (reader->hunk_bytes == 0 || reader->layout.logical_size == 0) {
        set_reason(reason, "an empty CHD");
        return false;
    }
    if (!read_track_layout(handle, core, reader->layout, reason)) return false;

    std::shared_ptr<ChdCache> cache = make_cache(path, handle);
    reader->handle = nullptr;
    reader->cache = cache;
    image.chd = reader;
    if (read_iso_volume(image)) {
        std::lock_guard lock(cache->mu);
        cache->ready = true;
        return true;
    }
    bool damaged;
    {
        std::lock_guard lock(cache->mu);
        damaged = cache->error_reported;
    }
    if (damaged) set_reason(reason, "a part of its data cannot be read: the image is damaged or cut short");
    image.chd.reset();
    return false;
}

}  // namespace q9asset::disc
