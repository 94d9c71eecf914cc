// Preparing replacements ahead of the decoder: the rasters of texture files
// the game is about to decode are looked up, their replacement files loaded
// and their BC chains built on up to 16 threads, and the results left in
// the replacer's loaded files and chains, where the hook then finds them.
// Replacements the disk cache already holds are passed over.
//
//   find_rasters      the raster headers of a texture file
//   hd_each_raster    every raster and palette variant, decoded as the PS2 shows it
//   HdTextures::prefetch / prefetch_data   (hd/hd_textures.h)
//   HdPrefetchRun     one call's stages: begin, list, scan, gather, load, finish
//   hd_prefetch / hd_prefetch_data         the same on the installed replacer
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "asset/bytes.h"
#include "asset/raster.h"
#include "hd/hd_keys.h"
#include "hd/hd_textures.h"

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

// One prefetch call: its files, its progress and what it found, shared by
// its threads. HdTextures::prefetch_data runs the stages in order, the
// scan and the load on all its threads; each stage also runs alone (the
// tests drive them one by one on one thread).
//   begin    the replacer's generation and alpha setting; false without a pack
//   list     the raster units of every file (one thread)
//   scan     decodes units and looks up each palette variant until none is
//            left: the replacements not yet loaded nor cached on disk
//   gather   what the units found, in file and raster order, as the files
//            to load, each with the chains its rasters ask for (one thread)
//   load     loads the files and builds and stores their chains until none
//            is left
//   finish   the loaded files into the replacer, unless an open overtook
//            the call; the number loaded
// Out of memory ends a stage early with what it had; a cancel (the
// callback returning false, or more than limit_ms) ends list, scan and load.
struct HdPrefetchRun {
    // A replacement a raster variant needs, with what the raster asks of it.
    struct Found {
        std::string path;
        HdTextures::Job job;
        bool plain = false;  // the plain chain serves it
        std::string plain_key, rule_key;
        DecodedRaster copy;  // header, alpha and level 0, for the alpha rule
    };
    // One raster of a file.
    struct Unit {
        size_t file = 0;
        uint64_t offset = 0;
        bool done = false;  // every variant was looked at
        std::vector<Found> found;
    };
    // One replacement file to load.
    struct Item {
        std::string path;
        std::vector<std::pair<HdTextures::Job, std::string>> jobs;  // with their plain chain keys
        bool want_picture = false;
        std::vector<DecodedRaster> copies;  // rasters (header, name, level 0) that need the alpha rule
    };

    HdPrefetchRun(HdTextures& hd, const HdPrefetchFiles& files, std::function<bool()> cancel = {},
                  int64_t limit_ms = 0);

    bool begin();
    void list();
    void scan();
    void gather();
    void load();
    size_t finish();

    // Whether the call is cancelled; once it is, it stays so. The caller
    // holds `mutex`.
    bool check();

    HdTextures& hd;
    const HdPrefetchFiles& files;
    const std::function<bool()> cancel;
    const int64_t limit_ms;
    const std::chrono::steady_clock::time_point start;
    uint64_t generation = 0;  // the replacer's open this call belongs to
    bool raw_alpha = false;
    std::string cache;  // the disk cache's folder
    bool compressed = false;

    std::mutex mutex;  // guards the progress below
    bool cancelled = false;
    std::atomic<bool> overtaken{false};  // an open came after begin
    std::atomic<bool> stopped{false};    // the scan ran out of memory
    std::vector<Unit> units;
    size_t next_unit = 0;
    std::vector<Item> items;
    std::vector<std::shared_ptr<HdTextures::Source>> sources;  // one slot per item
    std::vector<char> attempted;                               // one per item: its load began
    size_t next_item = 0;

private:
    void scan_unit(Unit& unit, GsMemory& gs);
    void load_item(size_t i);
};

// The installed replacer's prefetch with 8 threads; 0 without one.
size_t hd_prefetch(const std::vector<std::string>& paths);
size_t hd_prefetch_data(const HdPrefetchFiles& files, const std::function<bool()>& cancel = {}, int64_t limit_ms = 0,
                        bool* cancelled = nullptr);

}  // namespace q9asset
