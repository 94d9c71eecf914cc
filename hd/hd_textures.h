// q9asset::HdTextures: the HD texture replacer. Installed with
// set_hd_textures (asset/hd_hook.h), it swaps each raster the decoder has
// just made for the replacement its key names in the opened packs: one RGBA
// level cut to the texture's used area, or a BC mip chain a GPU takes as it
// is, with the replacement's alpha held to the game texture's.
//
//   HdTextures::open / keeps_original   the packs, and which keep PS2 levels
//   HdTextures::apply                   the hook (serialised on the instance)
//   HdTextures::stats / trim            its counters; dropping what it loaded
//   HdTextures::Source / load_source    a loaded replacement file, shared
//   hd_source_picture                   its decoded RGBA, made on demand
//   HdTextures::bc_chain / bc_rule_chain   BC chains from compressed files
//   hd_alpha_rule                       alpha held to the PS2 level's
//
// No failure reaches the decoder: a raster that cannot be replaced keeps its
// PS2 levels. Loading messages go to standard error as "hd pack: ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "asset/hd_hook.h"
#include "asset/image.h"
#include "hd/hd_pack.h"

namespace q9asset {

struct DecodedRaster;
namespace hdcache {
struct Entry;
}

class HdTextures : public HdHook {
public:
    // What a raster asks of a replacement.
    struct Job {
        int32_t width = 0, height = 0;  // the raster's size
        uint32_t tw = 0, th = 0;        // TEX0's TW and TH
        bool alpha = false;             // TEX0's TCC
    };

    // One loaded replacement file, shared by every raster that uses it.
    struct Source {
        std::vector<uint8_t> bytes;            // the file, or the BC blocks it was encoded to
        DdsInfo info;                          // describes `bytes`
        bool opaque = false;                   // a PNG without alpha
        bool from_png = false;                 // `bytes` are the PNG file
        bool encoded = false;                  // `bytes` are BC1/BC3 blocks made at load
        std::mutex mutex;                      // guards `decoded`
        std::shared_ptr<const Image> decoded;  // level 0 as RGBA, alpha expanded; may be dropped
        ~Source();
    };

    using Chain = std::shared_ptr<const std::vector<Image>>;
    struct StoredChain {
        Chain levels;
        bool alpha_changed = false;
    };

    // What the replacer did since its last open.
    struct Stats {
        uint64_t looked_up = 0;
        uint64_t replaced = 0;
        uint64_t failed = 0;
        uint64_t decoded = 0;          // replacement files loaded
        uint64_t alpha_held = 0;       // replacements whose alpha the rule changed
        uint64_t ps2_levels_kept = 0;  // replacements that keep the PS2 levels beside them
        uint64_t kept_compressed = 0;
        uint64_t rule_reencoded = 0;
        uint64_t compressed_bytes = 0;
        double load_ms = 0, lookup_ms = 0, chain_ms = 0, hook_ms = 0;
    };

    // Empties the loaded files and chains, zeroes the counters, reads
    // Q9_HD_RAW_ALPHA and opens the packs (HdPack::open). Nothing keeps the
    // PS2 levels until keep_originals_after says which folders do.
    bool open(const std::vector<std::string>& folders, std::string* error = nullptr);
    bool open(const std::string& folder, std::string* error = nullptr);
    // The packs of the last open; not to be read while another thread opens.
    const HdPack& pack() const { return pack_; }
    // The first folder of the pack that is not among `mod_packs`, and every
    // folder after it, keep the PS2 levels beside their replacements.
    void keep_originals_after(const std::vector<std::string>& mod_packs);
    // That first folder's index in the pack, -1 for none.
    int64_t switch_from() const;
    // Some folder of the pack keeps the PS2 levels (the packs can be switched
    // off and on in game).
    bool switchable() const;
    // Whether a replacement at `path` keeps the raster's PS2 levels beside
    // it (hd_keeps_original on this pack).
    bool keeps_original(const std::string& path) const;

    // The hook: true when the raster's levels were replaced.
    bool apply(GsMemory& memory, DecodedRaster& raster, uint32_t palette_offset) override;
    // The loaded file at `path` (loaded once per open), or null.
    std::shared_ptr<Source> source(const std::string& path);

    // A copy of the counters.
    Stats stats() const;
    // Q9_HD_RAW_ALPHA was set at the last open: replacements keep their own alpha.
    bool raw_alpha() const;
    // The loaded files (a file that failed to load counts, as null) and the
    // prepared chains, by path and by chain key (hd_chain_key, hd_rule_key).
    size_t source_count() const;
    bool has_source(const std::string& path) const;
    std::vector<std::pair<std::string, std::shared_ptr<Source>>> loaded_sources() const;
    size_t chain_count() const;
    // The stored chain of `key`; levels null when there is none.
    StoredChain chain(const std::string& key) const;
    // Empties the loaded files and prepared chains; rasters already replaced
    // keep their levels.
    void trim();

    // The disk cache. disk_key: the raster's two cache keys for the file at
    // `path` (the thread's compress flag given); false while the cache is
    // off or the file has no identity. disk_hit: replaces the raster from
    // memory or its cache file (a refused file is removed). disk_store:
    // queues the raster's new levels for the writer.
    bool disk_key(const std::string& path, const DecodedRaster& raster, bool compress, uint64_t& key_a,
                  uint64_t& key_b);
    bool disk_hit(const std::string& path, uint64_t key_a, uint64_t key_b, DecodedRaster& raster);
    void disk_store(uint64_t key_a, uint64_t key_b, const DecodedRaster& raster, bool alpha_changed);

    // The prefetch (hd/hd_prefetch.h): the texture files' rasters that have a
    // replacement not yet loaded nor cached on disk get their files loaded
    // and chains built on min(max(threads, 1), 16) threads (the caller is
    // one). `cancel` returning false, or more than `limit_ms` (> 0)
    // milliseconds, stops it early (`cancelled` says so) and what was loaded
    // is kept. A prefetch overtaken by an open stores nothing. The number of
    // replacement files loaded.
    size_t prefetch(const std::vector<std::string>& paths, int threads);
    size_t prefetch_data(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, int threads,
                         const std::function<bool()>& cancel = {}, int64_t limit_ms = 0, bool* cancelled = nullptr);

    // The area of a W x H replacement that the job uses; whether it is at
    // least min_w x min_h.
    static bool crop(const Job& job, int32_t w, int32_t h, int32_t min_w, int32_t min_h, int32_t& out_w,
                     int32_t& out_h);
    // A BC chain cut to the job's crop from a BC1/BC2/BC3 Source, alpha
    // expanded in the blocks; null when the Source or crop does not allow one.
    static Chain bc_chain(const Source& src, const Job& job, int threads, const char* name = nullptr);
    // A BC3 chain with the colour of `chain` and the alpha of `picture` (the
    // size of chain level 0), or null.
    static Chain bc_rule_chain(const std::vector<Image>& chain, const Image& picture, int threads);
    // Files whose stored mips were cut and rebuilt; BC7 files whose stored
    // mips were not used (process-wide).
    static uint64_t mips_rebuilt();
    static uint64_t bc7_mips_unused();

private:
    friend struct HdPrefetchRun;  // the prefetch's stages (hd/hd_prefetch.h)

    // The hook's work; the caller holds mutex_.
    bool apply_locked(GsMemory& memory, DecodedRaster& raster, uint32_t palette_offset);
    // Replaces the raster from `src`, counting it (the hook's way); or, with
    // `prefetch_generation` given, only prepares the chains the raster asks
    // for, storing them while the generation equals opened_, and leaves the
    // raster and the counters alone (the prefetch's way; true when a chain
    // exists). Takes mutex_ for each step, so chains build outside it unless
    // the caller holds it.
    bool replace_or_prepare(const std::string& path, const std::shared_ptr<Source>& src, DecodedRaster& raster,
                            bool compress, const uint64_t* prefetch_generation = nullptr);
    // The raster's levels become `levels` (a disk cache hit), counted as a
    // replacement; the caller holds mutex_.
    void install_locked(const std::string& path, std::vector<Image> levels, bool alpha_changed,
                        DecodedRaster& raster);

    mutable std::recursive_mutex mutex_;  // guards everything below; the hook holds it
    HdPack pack_;
    int64_t switch_from_ = -1;  // first folder that is not a mod's pack; -1 none
    Stats stats_;
    bool raw_alpha_ = false;
    uint64_t opened_ = 0;  // raised by every open: a prefetch begun before it stores nothing
    std::unordered_map<std::string, std::shared_ptr<Source>> sources_;  // null: failed to load
    std::unordered_map<std::string, StoredChain> chains_;
    // The disk cache's per-instance state (hd/hd_cache.h), kept across opens:
    // each replacement file's identity, compressed results held in memory by
    // first key, and the keys whose file time was refreshed this run.
    std::unordered_map<std::string, std::string> file_ids_;
    std::unordered_map<uint64_t, std::shared_ptr<const hdcache::Entry>> disk_entries_;
    std::unordered_set<uint64_t> touched_;
};

// Whether a replacement at `path` keeps the raster's PS2 levels beside it:
// the longest of `folders` that holds it is at or after `switch_from` (-1:
// none keeps them).
bool hd_keeps_original(const std::vector<std::string>& folders, int64_t switch_from, const std::string& path);

// What a raster asks of its replacement; the chain keys of `chains`: the
// plain one ("<path>|WxH/TWxTH/TCC") and the alpha rule's ("<plain>|rule
// <max alpha> <level 0 size> <XXH3 of level 0>").
HdTextures::Job hd_job(const DecodedRaster& raster);
std::string hd_chain_key(const std::string& path, const HdTextures::Job& job);
std::string hd_rule_key(const std::string& plain_key, const DecodedRaster& raster);

// Loads a replacement file (PNG or DDS, up to kHdMaxFileBytes); null when it
// cannot be read, parsed, decoded or held in memory (the reason printed).
std::shared_ptr<HdTextures::Source> load_source(const std::string& path, bool want_picture);

// The Source's level 0 as RGBA with alpha expanded, made when missing and
// kept under the decoded budget (Q9_HD_DECODED_MB, else 512 MiB); null when
// it cannot be made.
std::shared_ptr<const Image> hd_source_picture(const std::shared_ptr<HdTextures::Source>& src);

// Drops the Source's decoded picture and its place in the decoded cache.
void hd_drop_picture(const std::shared_ptr<HdTextures::Source>& src);

struct HdDecodedStats {
    uint64_t bytes = 0;      // decoded pictures held
    uint64_t budget = 0;     // the budget in bytes
    uint64_t evictions = 0;  // pictures dropped so far
};
HdDecodedStats hd_decoded_stats();

// The decoded bytes in flight: PNG and BC7 pictures being decoded (and
// encoded to BC) by load_source, at most 4 at once and together within the
// budget (a picture larger than the budget runs alone). `peak` is the most
// seen since the budget was last set.
constexpr uint64_t kHdDecodeBudget = uint64_t(512) << 20;
struct HdDecodeFlight {
    uint64_t bytes = 0;
    uint64_t peak = 0;
    uint64_t budget = 0;
};
HdDecodeFlight hd_decode_flight();
// Sets the budget (tests lower it) and starts a new peak.
void hd_set_decode_budget(uint64_t bytes);

// PNG / BC7 files encoded to BC at load, and their block bytes.
uint64_t hd_encoded_at_load();
uint64_t hd_encoded_bytes();

// Holds the alpha of `level` (the replacement, cw x ch) to the raster's
// level 0 `original` (expanded alpha) and its largest GS alpha: transparent
// where the PS2 texture is, never above its maximum; an `opaque` picture
// takes the PS2 coverage. Rows split over up to `threads`. Whether any pixel
// changed.
bool hd_alpha_rule(Image& level, const Image& original, uint8_t max_gs_alpha, bool opaque, int threads);

}  // namespace q9asset
