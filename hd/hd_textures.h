// q9asset::HdTextures: the HD texture replacer. Installed with
// set_hd_textures (asset/hd_hook.h), it swaps each raster the decoder has
// just made for the replacement its key names in the opened packs: one RGBA
// level cut to the texture's used area, or a BC mip chain a GPU takes as it
// is, with the replacement's alpha held to the game texture's.
//
//   HdTextures::open / keeps_original   the packs, and which keep PS2 levels
//   HdTextures::apply                   the hook (serialised on the instance)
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
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "asset/hd_hook.h"
#include "asset/image.h"
#include "hd/hd_pack.h"

namespace q9asset {

struct DecodedRaster;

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

    HdPack pack;
    int64_t switch_from = -1;  // first folder that is not a mod's pack; -1 none
    uint64_t looked_up = 0;
    uint64_t replaced = 0;
    uint64_t failed = 0;
    uint64_t decoded = 0;
    uint64_t alpha_held = 0;
    uint64_t ps2_levels_kept = 0;
    uint64_t kept_compressed = 0;
    uint64_t rule_reencoded = 0;
    uint64_t compressed_bytes = 0;
    bool raw_alpha = false;
    double load_ms = 0, lookup_ms = 0, chain_ms = 0, hook_ms = 0;
    std::recursive_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<Source>> sources;  // null: failed to load
    std::unordered_map<std::string, StoredChain> chains;

    // Empties the loaded files and chains, zeroes the counters, reads
    // Q9_HD_RAW_ALPHA and opens the packs (HdPack::open).
    bool open(const std::vector<std::string>& folders, std::string* error = nullptr);
    bool open(const std::string& folder, std::string* error = nullptr);
    // Whether a replacement at `path` keeps the raster's PS2 levels beside
    // it: its folder (the longest folder of the pack that holds it) is at or
    // after `switch_from`.
    bool keeps_original(const std::string& path) const;

    // The hook: true when the raster's levels were replaced.
    bool apply(GsMemory& memory, DecodedRaster& raster, uint32_t palette_offset) override;
    // The same without the lock and the timing.
    bool apply_(GsMemory& memory, DecodedRaster& raster, uint32_t palette_offset);
    // The loaded file at `path` (loaded once per open), or null.
    std::shared_ptr<Source> source(const std::string& path);
    // Replaces the raster from `src`. When `counter` is this instance's
    // `alpha_held` the raster and the counters change; otherwise chains are
    // only prepared and the result says whether one exists.
    bool replace_(const std::string& path, const std::shared_ptr<Source>& src, DecodedRaster& raster, bool compress,
                  uint64_t& counter);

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
};

// Loads a replacement file (PNG or DDS, up to kHdMaxFileBytes); null when it
// cannot be read, parsed, decoded or held in memory (the reason printed).
std::shared_ptr<HdTextures::Source> load_source(const std::string& path, bool want_picture);

// The Source's level 0 as RGBA with alpha expanded, made when missing and
// kept under the decoded budget (Q9_HD_DECODED_MB, else 512 MiB); null when
// it cannot be made.
std::shared_ptr<const Image> hd_source_picture(const std::shared_ptr<HdTextures::Source>& src);

struct HdDecodedStats {
    uint64_t bytes = 0;      // decoded pictures held
    uint64_t budget = 0;     // the budget in bytes
    uint64_t evictions = 0;  // pictures dropped so far
};
HdDecodedStats hd_decoded_stats();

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
