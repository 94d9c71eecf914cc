// Internals of the CHD reader (chd.cpp) that tests and benchmarks reach:
// the cache plan, the read-ahead streams, and the compressed-byte window kept
// beside libchdr in our file callbacks.
#pragma once

#include <libchdr/chd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace q9asset::disc {

struct Image;

// Largest hunk we accept: the cache and the library size buffers by it.
constexpr uint32_t kMaxChdHunkBytes = 1u << 20;

// How much a CHD image's cache keeps and reads ahead.
struct ChdPlan {
    uint64_t capacity = 0;    // decoded hunks kept
    uint32_t read_ahead = 0;  // hunks requested ahead of a sequential reader
    int worker_limit = 0;     // read-ahead threads at most
};
// env_kb is the text of Q9_CHD_CACHE_KB (null when unset).
ChdPlan chd_cache_plan(uint32_t hunk_bytes, const char* env_kb, unsigned hardware_threads);

// The CPU count the plan uses, by default the CPUs this process may use
// (usable_cpus in asset/cpus.h); a value >= 0 replaces it for tests and
// benchmarks, -1 restores it.
void chd_set_hardware_threads(int threads);

// Four sequential-read streams: step() records an access to hunk h and gives
// the hunks to request ahead (those for which known(u) is false).
class ReadStreams {
public:
    std::vector<uint32_t> step(uint32_t h, uint32_t read_ahead, uint32_t hunk_count,
                               const std::function<bool(uint32_t)>& known);

    struct Stream {
        int64_t last = -1;
        uint32_t mark = 0;
        uint64_t stamp = 0;
    };
    const std::array<Stream, 4>& streams() const { return streams_; }

private:
    std::array<Stream, 4> streams_{};
    uint64_t counter_ = 0;
};

// The read-ahead window of compressed bytes of a handle opened over our file
// callbacks. Codes: CHDERR_NONE, CHDERR_INVALID_PARAMETER (null or foreign
// handle), CHDERR_OUT_OF_MEMORY. A budget of 0 or below the hunk size leaves
// the handle without a window.
chd_error chd_set_cache_budget(chd_file* chd, uint64_t bytes);
uint64_t chd_get_cache_budget(chd_file* chd);
void chd_get_cache_stats(chd_file* chd, uint64_t* hits, uint64_t* misses);

// A library handle over our callbacks for path (read-only, no parent); null
// on failure with the library's code in *err when given.
chd_file* chd_open_path(const char* path, chd_error* err);

// The shared handle of a CHD image (null for raw images), for window stats.
chd_file* chd_image_handle(const Image& image);

}  // namespace q9asset::disc
