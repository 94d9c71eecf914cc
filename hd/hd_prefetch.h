// Preparing replacements ahead of the decoder: the rasters of texture files
// the game is about to decode are looked up, their replacement files loaded
// and their BC chains built on up to 16 threads, and the results left in
// the replacer's `sources` and `chains`, where the hook then finds them.
// Replacements the disk cache already holds are passed over.
//
//   find_rasters      the raster headers of a texture file
//   hd_each_raster    every raster and palette variant, decoded as the PS2 shows it
//   HdTextures::prefetch / prefetch_data   (hd/hd_textures.h)
//   hd_prefetch / hd_prefetch_data         the same on the installed replacer
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "asset/bytes.h"
#include "asset/raster.h"
#include "hd/hd_keys.h"

namespace q9asset {

struct GsMemory;

// One raster with one of its palettes.
struct HdRasterVariant {
    uint64_t offset = 0;          // the raster header's offset in the file
    int32_t variant = 0;          // the palette variant, 0 for the raster's own
    int32_t variants = 1;         // the raster's palette variant count, at least 1
    uint32_t palette_offset = 0;  // this variant's palette base
    int32_t decoded = 0;          // 1 when the raster was decoded
    std::string error;            // the decoder's reason when it was not
    DecodedRaster raster;         // without levels when not decoded
    std::vector<HdCandidate> candidates;
};

// The raster offsets of a texture dictionary in directory order; for any
// other file, every multiple of 16 where a raster header is accepted.
std::vector<uint64_t> find_rasters(Bytes bytes);

// Decodes every raster and palette variant of the file into `memory` (the
// hook off on this thread for the call) and hands each to `callback`, with
// all candidate keys or only the plain key of level 0; false from the
// callback ends the walk. The number of raster headers read.
size_t hd_each_raster(Bytes bytes, GsMemory& memory, const std::function<bool(HdRasterVariant&)>& callback,
                      bool with_candidates);

using HdPrefetchFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The installed replacer's prefetch with 8 threads; 0 without one.
size_t hd_prefetch(const std::vector<std::string>& paths);
size_t hd_prefetch_data(const HdPrefetchFiles& files, const std::function<bool()>& cancel = {}, int64_t limit_ms = 0,
                        bool* cancelled = nullptr);

}  // namespace q9asset
