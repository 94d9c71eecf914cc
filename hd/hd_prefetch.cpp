// The raster walk and the prefetch (hd/hd_prefetch.h).
//
// [SECTION] The raster walk: find_rasters, hd_each_raster
// [SECTION] The stages of one call: HdPrefetchRun
// [SECTION] The call: the stages on the caller and its helper threads
#include "hd/hd_prefetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "asset/file_read.h"
#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "hd/hd_cache.h"
#include "hd/hd_pack.h"
#include "hd/hd_textures.h"

namespace fs = std::filesystem;

namespace q9asset {

namespace {

// The palette variants a raster header can name: its own and up to 7 more.
constexpr int kMaxVariants = 8;
// Counts the calling thread too: a request for 40 threads gives the caller and at most 15 helpers.
constexpr int kMaxPrefetchThreads = 16;

// A header that names no palette still counts as one variant, so each raster is visited at least
// once; a count of 12 is cut to 8.
int variant_count(const RasterHeader& h) { return std::clamp(int(h.palette_count), 1, kMaxVariants); }

// The raster's own palette is base 0, so the file is read only for the further variants.
uint32_t variant_base(Bytes bytes, uint64_t offset, int v) {
    return v == 0 ? 0 : palette_cbp_add(bytes, size_t(offset), v);
}

// The caller makes sure there is a level 0. The limit of 64 has to stay the one replace_or_prepare
// uses for its plain route, or the prefetch prepares chains under keys the hook does not ask for.
bool level0_alpha_high(const DecodedRaster& r) {
    const std::vector<uint8_t>& px = r.levels[0].rgba;
    for (size_t i = 3; i < px.size(); i += 4)
        if (px[i] < 64) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The raster walk
// ---------------------------------------------------------------------------

std::vector<uint64_t> find_rasters(Bytes bytes) {
    std::vector<uint64_t> out;
    std::vector<TxdEntry> entries;
    // A readable dictionary settles the matter, even one with no entries; the scan below is for
    // other files.
    if (read_txd(bytes, entries)) {
        for (const TxdEntry& e : entries) out.push_back(e.offset);
        return out;
    }
    // The size test comes first because the subtraction is unsigned: a file shorter than one
    // header would wrap to a huge limit.
    for (size_t p = 0; bytes.size >= kRasterHeaderSize && p <= bytes.size - kRasterHeaderSize; p += 16) {
        // A one-byte test that turns most positions away before the whole header is read.
        if (bytes.u8(p + 32) != 4) continue;
        RasterHeader h;
        if (read_raster_header(bytes, p, h)) out.push_back(p);
    }
    return out;
}

// Variants of one raster are handed out in a row, from 0 up, before the next raster starts. Each
// gets a fresh HdRasterVariant, so the callback may move parts out of it.
size_t hd_each_raster(Bytes bytes, GsMemory& memory, const std::function<bool(HdRasterVariant&)>& callback,
                      bool with_candidates) {
    // With the hook on, the decode below could come back as a replacement, and the callback would
    // not see the PS2 picture.
    HdNoHookScope no_hook;
    size_t count = 0;
    for (uint64_t offset : find_rasters(bytes)) {
        RasterHeader header;
        if (!read_raster_header(bytes, size_t(offset), header)) continue;
        // Counted before any decode, so a raster whose variants all fail is still in the result.
        ++count;
        const int variants = variant_count(header);
        for (int v = 0; v < variants; ++v) {
            HdRasterVariant rv;
            rv.offset = offset;
            rv.variant = v;
            rv.variants = variants;
            rv.palette_offset = variant_base(bytes, offset, v);
            std::string err;
            // The keys below are made from `memory`, so they have to follow the decode that fills
            // it for this palette.
            if (decode_raster_clut(bytes, size_t(offset), memory, rv.raster, rv.palette_offset, &err)) {
                rv.decoded = 1;
                if (with_candidates) {
                    rv.candidates = hd_candidate_keys(memory, rv.raster.header, rv.palette_offset);
                } else {
                    HdKey key;
                    if (hd_key(memory, rv.raster.header, rv.palette_offset, 1, key, 0))
                        rv.candidates.push_back({key.texture_hash, key.palette_hash, key.word, 0, 0, 1});
                }
            } else {
                // A failed decode may leave a half-filled raster; it is emptied and gets back the
                // header read above, so the callback can still tell which raster failed.
                rv.raster = DecodedRaster{};
                rv.raster.header = header;
                rv.raster.levels.clear();
                rv.error = err;
            }
            if (!callback(rv)) return count;
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// [SECTION] The stages of one call
// ---------------------------------------------------------------------------

HdPrefetchRun::HdPrefetchRun(HdTextures& hd, const HdPrefetchFiles& files, std::function<bool()> cancel,
                             int64_t limit_ms)
    : hd(hd), files(files), cancel(std::move(cancel)), limit_ms(limit_ms), start(std::chrono::steady_clock::now()) {}

// Both the callback and the clock can end the call. A limit of 0 or less means no time limit. The
// callback runs with `mutex` held, so a slow one holds up the threads that want their next unit or
// item.
bool HdPrefetchRun::check() {
    if (cancelled) return true;
    if (cancel && !cancel()) cancelled = true;
    if (limit_ms > 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limit_ms))
        cancelled = true;
    return cancelled;
}

bool HdPrefetchRun::begin() {
    {
        // The generation is taken together with the pack test. Later stages compare it with
        // opened_ to notice that the pack was opened again in the meantime.
        std::lock_guard<std::recursive_mutex> lock(hd.mutex_);
        if (hd.pack_.index.empty()) return false;
        generation = hd.opened_;
        raw_alpha = hd.raw_alpha_;
    }
    cache = hd_cache_dir();
    compressed = hd_compressed();
    return true;
}

// The rasters of every file are listed on one thread.
void HdPrefetchRun::list() {
    try {
        for (size_t f = 0; f < files.size(); ++f) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Asked once per file. The units listed so far stay, but the scan then sees
                // `cancelled` and takes none.
                if (check()) break;
            }
            for (uint64_t offset : find_rasters(Bytes(files[f].second))) {
                units.emplace_back();
                // A unit stores an index and an offset, not bytes, so the caller's `files` must
                // stay unchanged until the call ends.
                units.back().file = f;
                units.back().offset = offset;
            }
        }
    } catch (const std::bad_alloc&) {}
}

// Decodes every palette variant of one raster and notes the replacements still to be loaded.
// `done` stays false when an open overtakes the scan or memory runs out, and gather stops at such
// a unit.
void HdPrefetchRun::scan_unit(Unit& unit, GsMemory& gs) {
    const Bytes bytes(files[unit.file].second);
    RasterHeader header;
    if (!read_raster_header(bytes, size_t(unit.offset), header)) {
        // A header that cannot be read is finished work; left undone it would make gather drop all
        // later units.
        unit.done = true;
        return;
    }
    const int variants = variant_count(header);
    for (int v = 0; v < variants; ++v) {
        const uint32_t base = variant_base(bytes, unit.offset, v);
        DecodedRaster r;
        // One bad variant does not end the unit; the others are still tried.
        if (!decode_raster_clut(bytes, size_t(unit.offset), gs, r, base) || r.levels.empty()) continue;
        // The keys are made unlocked; each is looked up under the lock.
        std::string path;
        bool known = false;
        hd_each_candidate(gs, r.header, base, [&](const HdCandidate& c) {
            std::lock_guard<std::recursive_mutex> lock(hd.mutex_);
            // The pack may now be another one, so it is not searched; true ends the candidate
            // walk, and the test after it leaves the unit undone.
            if (hd.opened_ != generation) {
                overtaken = true;
                return true;
            }
            const std::string* found = hd.pack_.find(c.key());
            if (!found) return false;
            // Copied while the lock is held, because `found` points into the pack, which an open
            // may change.
            path = *found;
            // A path whose load failed is in sources_ with a null Source and counts as known, so
            // it is not tried again.
            known = hd.sources_.count(path) != 0;
            return true;
        });
        if (overtaken) return;
        if (path.empty() || known) continue;
        uint64_t key_a = 0, key_b = 0;
        if (!cache.empty() && hd.disk_key(path, r, compressed, key_a, key_b)) {
            bool held = false;
            {
                std::lock_guard<std::recursive_mutex> lock(hd.mutex_);
                held = hd.disk_entries_.count(key_a) != 0;
            }
            std::error_code ec;
            // With an error code, exists does not throw: a folder that cannot be read gives false
            // and the replacement is loaded as usual.
            if (held || fs::exists(fs::path(cache) / hdcache::file_name(key_a), ec)) continue;
        }
        Found found;
        found.job = hd_job(r);
        // The choice replace_or_prepare makes later, less the test on the replacement's own alpha,
        // since the file is not loaded yet. With max_alpha 128 and a lowest level 0 alpha of 70
        // the plain chain serves; with a lowest alpha of 63 the rule is needed, unless raw alpha
        // is set or the raster uses no alpha.
        found.plain = compressed && (!found.job.alpha || raw_alpha || (r.max_alpha >= 128 && level0_alpha_high(r)));
        found.plain_key = hd_chain_key(path, found.job);
        if (!found.plain && compressed) {
            // The key hashes level 0, so it must be made before the level is moved into the copy.
            found.rule_key = hd_rule_key(found.plain_key, r);
            found.copy.header = r.header;
            found.copy.max_alpha = r.max_alpha;
            found.copy.has_low_alpha = r.has_low_alpha;
            found.copy.levels.push_back(std::move(r.levels[0]));
        }
        found.path = std::move(path);
        unit.found.push_back(std::move(found));
    }
    unit.done = true;
}

// Each thread decodes with a GsMemory of its own and the hook off.
void HdPrefetchRun::scan() {
    try {
        HdNoHookScope no_hook;
        std::unique_ptr<GsMemory> gs;
        for (;;) {
            size_t i = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Tested in this order so that the callback in check is not called when there is
                // no work left. The units vector does not grow during the scan, so units[i] can be
                // used after the lock is released.
                if (overtaken || stopped || next_unit >= units.size() || check()) return;
                i = next_unit++;
            }
            // Made with the first unit, so a thread that gets none does not pay for it.
            if (!gs) gs = std::make_unique<GsMemory>();
            scan_unit(units[i], *gs);
        }
    } catch (const std::bad_alloc&) {
        // The other threads take no further unit; the one in hand stays undone.
        stopped = true;
    }
}

// The units' findings up to the first unit not scanned, merged by file.
void HdPrefetchRun::gather() {
    if (overtaken) return;
    try {
        // Maps a path to an index in `items`, not to a pointer, because `items` moves its elements
        // as it grows.
        std::unordered_map<std::string, size_t> item_of;
        std::lock_guard<std::recursive_mutex> lock(hd.mutex_);
        for (Unit& unit : units) {
            // Stopping at the first gap keeps a plain prefix of the file order, whichever thread
            // finished first.
            if (!unit.done || hd.opened_ != generation) break;
            for (Found& found : unit.found) {
                auto at = item_of.find(found.path);
                if (at == item_of.end()) {
                    at = item_of.emplace(found.path, items.size()).first;
                    items.push_back({found.path, {}, false, {}});
                }
                Item& item = items[at->second];
                if (!found.plain) {
                    // The alpha rule works on decoded pixels, so the load must make the picture.
                    // Without compression that is all the item needs.
                    item.want_picture = true;
                    if (!compressed) continue;
                    if (!hd.chains_.count(found.rule_key)) item.copies.push_back(std::move(found.copy));
                }
                // Reached for rule variants as well, because a rule chain takes its colours from
                // the plain chain. Two rasters with the same path, size and alpha use share one
                // job.
                if (!hd.chains_.count(found.plain_key) &&
                    std::none_of(item.jobs.begin(), item.jobs.end(),
                                 [&](const std::pair<HdTextures::Job, std::string>& j) {
                                     return j.second == found.plain_key;
                                 }))
                    item.jobs.emplace_back(found.job, found.plain_key);
            }
        }
        // Both vectors get their final size here, before the load begins, so threads can fill
        // separate slots without moving them.
        sources.resize(items.size());
        attempted.assign(items.size(), 0);
    } catch (const std::bad_alloc&) {
        // Nothing to load rather than items without their slots.
        items.clear();
        sources.clear();
        attempted.clear();
    }
}

// Loads one file, then builds its plain chains, then the rule chains that draw on them; the last
// step finds the plain ones in chains_ if they were stored.
void HdPrefetchRun::load_item(size_t i) {
    Item& item = items[i];
    std::shared_ptr<HdTextures::Source> src = load_source(item.path, item.want_picture);
    {
        std::lock_guard<std::mutex> lock(mutex);
        sources[i] = src;
    }
    if (!src) return;
    std::vector<HdTextures::Chain> built;
    built.reserve(item.jobs.size());
    // One thread per chain, since other items are being built on the other threads at the same
    // time.
    for (const auto& job : item.jobs) built.push_back(HdTextures::bc_chain(*src, job.first, 1, item.path.c_str()));
    {
        std::lock_guard<std::recursive_mutex> lock(hd.mutex_);
        // Checked again under the lock: an open during the build has emptied chains_, and these
        // chains belong to the old pack.
        if (hd.opened_ == generation) {
            for (size_t k = 0; k < built.size(); ++k)
                if (built[k]) hd.chains_[item.jobs[k].second] = {built[k], false};
        }
    }
    bool all_chained = true;
    const int saved = hd_worker_count();
    set_hd_worker_count(1);
    for (DecodedRaster& copy : item.copies) {
        // Passing the generation selects the preparing mode, which stores the chains and leaves
        // the copy and the statistics alone.
        if (!hd.replace_or_prepare(item.path, src, copy, true, &generation)) all_chained = false;
    }
    set_hd_worker_count(saved);
    const uint32_t f = src->info.format;
    // With every chain in place the stored blocks are enough, and the picture can be made again
    // from them. It is kept when a rule chain failed, since the hook then needs the pixels.
    if (hd_compressed() && all_chained && (f == kDdsBc1 || f == kDdsBc2 || f == kDdsBc3)) hd_drop_picture(src);
}

void HdPrefetchRun::load() {
    std::unique_lock<std::mutex> lock(mutex);
    while (next_item < items.size()) {
        if (check()) return;
        const size_t i = next_item++;
        // Set before the load, so finish can tell a file that failed from one that was not reached
        // after a cancel.
        attempted[i] = 1;
        lock.unlock();
        try {
            load_item(i);
        } catch (const std::bad_alloc&) {
            // Out of memory ends this item; the hook converts it later if it can.
        }
        lock.lock();
    }
}

size_t HdPrefetchRun::finish() {
    size_t loaded = 0;
    std::lock_guard<std::recursive_mutex> lock(hd.mutex_);
    if (hd.opened_ == generation) {
        for (size_t i = 0; i < items.size(); ++i) {
            if (!attempted[i]) continue;
            if (sources[i]) ++loaded;
            // emplace leaves an entry the hook made in the meantime as it is. A null Source is
            // entered too and marks the file as failed.
            hd.sources_.emplace(items[i].path, sources[i]);
        }
        hd.stats_.decoded += loaded;
        // The wall time of the whole call, not the sum over its threads.
        hd.stats_.load_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    } else {
        // Files loaded for a pack that is no longer open are counted but not handed over.
        for (const auto& s : sources) loaded += s ? 1 : 0;
    }
    return loaded;
}

// ---------------------------------------------------------------------------
// [SECTION] The call: the stages on the caller and its helper threads
// ---------------------------------------------------------------------------

size_t HdTextures::prefetch(const std::vector<std::string>& paths, int threads) {
    {
        // Asked before the files are read, so a call without a pack costs no disk access.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (pack_.index.empty()) return 0;
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const std::string& p : paths) {
        std::vector<uint8_t> bytes;
        // A file that cannot be read is left out and the others go on.
        if (read_file(p, bytes)) files.emplace_back(p, std::move(bytes));
    }
    return prefetch_data(files, threads);
}

size_t HdTextures::prefetch_data(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, int threads,
                                 const std::function<bool()>& cancel, int64_t limit_ms, bool* cancelled) {
    if (cancelled) *cancelled = false;
    HdPrefetchRun run(*this, files, cancel, limit_ms);
    if (!run.begin()) return 0;
    const int count = std::min(std::max(threads, 1), kMaxPrefetchThreads);
    run.list();

    // The same threads scan, wait while the caller gathers, and then load
    // the items: the caller and up to 15 more threads, all joined here.
    int scanning = 1;  // threads still scanning, the caller among them
    bool gathered = false;
    std::condition_variable stage;
    // A helper goes through the same two stages as the caller, with a wait between them until the
    // items are complete.
    auto helper = [&] {
        run.scan();
        std::unique_lock<std::mutex> lock(run.mutex);
        // The last one to finish wakes the caller.
        if (--scanning == 0) stage.notify_all();
        stage.wait(lock, [&] { return gathered; });
        lock.unlock();
        run.load();
    };
    std::vector<std::thread> pool;
    // Destroying a joinable std::thread ends the program, so every way out must join. Declared
    // after the things it refers to, it is destroyed before them.
    struct Joiner {
        std::vector<std::thread>& pool;
        HdPrefetchRun& run;
        bool& gathered;
        std::condition_variable& stage;
        ~Joiner() {
            {
                std::lock_guard<std::mutex> lock(run.mutex);
                // On a path that left early, the helpers load nothing.
                if (!gathered) run.cancelled = true;
                gathered = true;
            }
            stage.notify_all();
            for (std::thread& t : pool)
                if (t.joinable()) t.join();
        }
    } joiner{pool, run, gathered, stage};
    // Without units no helper is started.
    for (int i = 1; i < count && !run.units.empty(); ++i) {
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            // Counted before the thread starts; if the helper counted itself, the caller could see
            // 0 and gather before a late helper had begun.
            ++scanning;
        }
        try {
            pool.emplace_back(helper);
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(run.mutex);
            --scanning;
            break;  // fewer threads: the others take the work
        }
    }
    run.scan();
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        --scanning;
        // gather reads the units without `mutex`, so no thread may still be scanning.
        stage.wait(lock, [&] { return scanning == 0; });
    }
    run.gather();
    // Frees what is left of the findings before the loads need the memory.
    run.units.clear();
    run.units.shrink_to_fit();
    {
        std::lock_guard<std::mutex> lock(run.mutex);
        // Changed under the mutex so that a helper between its test and its sleep cannot miss the
        // wake-up.
        gathered = true;
    }
    stage.notify_all();
    run.load();
    // finish reads `sources` and `attempted` without `mutex`, so all loads must be over. The
    // Joiner then finds nothing left to join.
    for (std::thread& t : pool) t.join();

    const size_t loaded = run.finish();
    if (cancelled) *cancelled = run.cancelled;
    return loaded;
}

size_t hd_prefetch(const std::vector<std::string>& paths) {
    // Gives null both when no hook is installed and when it is another kind of hook; either way
    // nothing is prefetched.
    HdTextures* hd = dynamic_cast<HdTextures*>(hd_textures());
    return hd ? hd->prefetch(paths, 8) : 0;
}

size_t hd_prefetch_data(const HdPrefetchFiles& files, const std::function<bool()>& cancel, int64_t limit_ms,
                        bool* cancelled) {
    // Set here as well, because without a replacer prefetch_data is not reached.
    if (cancelled) *cancelled = false;
    HdTextures* hd = dynamic_cast<HdTextures*>(hd_textures());
    return hd ? hd->prefetch_data(files, 8, cancel, limit_ms, cancelled) : 0;
}

}  // namespace q9asset
