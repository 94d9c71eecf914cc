// The HD disk cache: converted replacements kept on disk, one file per
// replaced raster, so that the next run reads the result back instead of
// decoding, cutting, holding alpha and block-encoding the pack file again.
//
// A cache file is named by a 64-bit key made from the replacement file's
// identity (size, time, a hash of its ends) and everything that shapes the
// result, and carries a second key and a checksum over its bytes:
//
//   <folder>/xx/<16 hex digits>.q9hc      xx = the first two digits
//   "Q9HDCACH", format 1, alpha_changed, key A, key B, n levels (1..32), 0,
//   n x {width, height, format, 0, bytes}, the levels' bytes,
//   L (the length of all before it), XXH3-64 of those L bytes
//
// One background writer thread, started by the first queued result and never
// joined, writes files through a unique temporary name and keeps the folder
// under its byte budget (least recently used files go first). The state is
// process-wide, made on first use and never destroyed, so the writer may
// still run while the process ends. The cache is off until a folder is set;
// every failure only costs time: a damaged file is removed and converted
// again, and nothing is printed (hd_report prints the counters).
//
//   hdcache::encode / decode    a cache file's bytes, and their checks
//   hdcache::scan_folder        the folder held under a budget
//   set_hd_cache_dir / hd_cache_dir / hd_cache_flush / hd_cache_stats
//
// The replacer's side (disk_key, disk_hit, disk_store) are members of
// HdTextures (hd/hd_textures.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/image.h"

namespace q9asset {

namespace hdcache {

inline constexpr char kMagic[8] = {'Q', '9', 'H', 'D', 'C', 'A', 'C', 'H'};
inline constexpr uint32_t kFormat = 1;
inline constexpr uint32_t kMaxLevels = 32;
inline constexpr size_t kHeaderBytes = 40;
inline constexpr size_t kLevelEntryBytes = 24;
inline constexpr size_t kTrailerBytes = 16;
// Results queued and not yet written are held to this many bytes; a larger
// burst is still installed, only not cached. A single result over it is
// queued when nothing else is pending.
inline constexpr uint64_t kPendingLimit = uint64_t(512) << 20;
// The largest file the writer makes: one uncut 16384 x 16384 RGBA8 level
// (the largest replacement) with a full level table. A larger file is no
// cache file and is refused unread.
inline constexpr uint64_t kMaxFileBytes =
    kHeaderBytes + kLevelEntryBytes * kMaxLevels + uint64_t(16384) * 16384 * 4 + kTrailerBytes;

// Whether a result of `bytes` joins the queue while `pending` bytes wait:
// always into an empty queue, else only within kPendingLimit.
inline bool takes(uint64_t pending, uint64_t bytes) {
    return pending == 0 || bytes <= kPendingLimit - std::min(pending, kPendingLimit);
}

// A converted replacement: the raster's new levels (RGBA8 pixels or BC
// blocks, shared) and whether the alpha rule changed the replacement.
struct Entry {
    std::vector<Image> levels;
    bool alpha_changed = false;
};

// "xx/kkkkkkkkkkkkkkkk.q9hc" of a first key, relative to the cache folder.
std::string file_name(uint64_t key_a);

// The file's bytes; false (and `out` empty) when the entry has no levels,
// more than kMaxLevels, a level without pixels or blocks of its size, or
// would be larger than kMaxFileBytes.
bool encode(const Entry& entry, uint64_t key_a, uint64_t key_b, std::vector<uint8_t>& out);

// Accepts a file's bytes only when everything holds: the length and the
// checksum of the trailer, the magic, the format, both keys, 1..32 levels,
// a level table and level bytes that lie before the trailer and end exactly
// at it, sizes of at least 1 x 1, known formats, and bytes that match each
// level's size (RGBA8 w x h x 4, BCn whole blocks). A refused file leaves
// `entry` empty.
bool decode(const uint8_t* data, size_t size, uint64_t key_a, uint64_t key_b, Entry& entry);

// The cache file at `path` read with decode()'s checks, each level read
// straight into its own storage and not copied again (from 1 MiB on in the
// process's lanes, the checksum summed behind the reads).
// `missing`: no regular file there; `refused`: a file decode() would refuse,
// one larger than kMaxFileBytes (not read), or one that could not be read
// whole, also one that another program cut short or wrote again while it
// was read. `size` receives the file's size. `refresh_time`: a file read
// whole gets the present time as its access and write times.
enum class ReadResult { ok, missing, refused };
ReadResult read_entry(const std::string& path, uint64_t key_a, uint64_t key_b, Entry& entry, uint64_t& size,
                      bool refresh_time = false);

// Walks the folder (no folder links followed): removes temporaries (a name
// holding ".tmp") last written more than an hour ago, and when the ".q9hc"
// files add up to more than `budget` bytes removes the oldest of them until
// at most budget / 10 x 9 remain. The bytes of the cache files left;
// `evicted` (when given) grows by the cache files removed.
uint64_t scan_folder(const std::string& folder, uint64_t budget, uint64_t* evicted = nullptr);

}  // namespace hdcache

// Sets the cache folder and its budget: Q9_HD_CACHE=0 turns the cache off
// (the folder stays empty); the budget is Q9_HD_CACHE_MB when at least 1,
// else `default_mb` when not 0, else 2048 MiB. The writer scans the folder
// again before its next job.
void set_hd_cache_dir(const std::string& folder, uint64_t default_mb = 0);
// The folder; empty while the cache is off.
std::string hd_cache_dir();
// Waits up to `ms` milliseconds until every queued result is written and a
// running writer has scanned the folder in use; whether it got there.
bool hd_cache_flush(int64_t ms);

struct HdCacheStats {
    uint64_t read = 0;           // rasters served from the cache
    uint64_t converted = 0;      // lookups that found no usable file
    uint64_t written = 0;        // files written
    uint64_t written_bytes = 0;  // their bytes
    uint64_t damaged = 0;        // files refused and removed
    uint64_t evicted = 0;        // files removed to keep the budget
    uint64_t not_written = 0;    // files that could not be written
    uint64_t read_bytes = 0;     // bytes of the files read
    uint64_t folder_bytes = 0;   // bytes of cache files in the folder, as last counted
    double read_ms = 0;          // time spent reading files
};
HdCacheStats hd_cache_stats();

}  // namespace q9asset
