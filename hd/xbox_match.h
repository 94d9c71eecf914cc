// The pairing at the heart of the Xbox import: each PS2 raster of a game
// file with the Xbox texture of its name in the file's Xbox twin (stage 0),
// one Xbox texture chosen per HD key under the skip rules, and each chosen
// texture converted and written as a DDS file (stage 1). Called by `run`
// (hd/xbox_import.h); separate so that its steps can be driven alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hd/hd_keys.h"
#include "hd/xbox_import.h"

namespace q9asset {
class XdvdfsImage;
}

namespace q9asset::xboximport {

// One PS2 raster variant of a game file and its Xbox candidate.
struct RasterMatch {
    HdKey key;
    int file = 0;           // index in the run's game files
    uint64_t position = 0;  // the raster header's offset in the game file
    int variant = 0;        // palette variant, 0 for the first
    uint32_t palette_offset = 0;
    int width = 0, height = 0;          // its decoded level 0
    int tex_width = 0, tex_height = 0;  // the GS texture it lies in (2^TW, 2^TH)
    std::string name;
    bool have_xbox = false;    // the game file's Xbox twin was read
    int64_t xbox_header = -1;  // the chosen Xbox texture's header in the twin, -1 for none
    int xbox_width = 0, xbox_height = 0;
    int xbox_format = 0;
};

struct WriteJob {
    HdKey key;
    RasterMatch match;
    bool car = false;
};

// What one built file adds to the run's Result.
struct FileCounts {
    uint64_t written = 0, cars = 0, bytes = 0, alpha_ps2 = 0;
    uint64_t skipped[kSkipReasons] = {};
    bool failed = false;  // the file or its twin could not be read, or a DDS not written
};

// What the matching shares with the run. The lists are per game file.
struct MatchRun {
    std::vector<GameFile> files;
    Options options;
    const std::atomic<bool>* cancel = nullptr;
    const XdvdfsImage* image = nullptr;
    std::filesystem::path partial;
    std::vector<std::vector<RasterMatch>> matches;
    std::vector<std::vector<WriteJob>> jobs;

    bool cancelled() const { return cancel && cancel->load(); }
};

// Stage 0 for game file i: fills matches[i]. False when it returned at once
// on the cancel flag.
bool collect_file(MatchRun& run, size_t i);
// Groups by key, sets result.keys, counts skip reasons 0 to 5 and 7, fills jobs.
void choose_textures(MatchRun& run, Result& result);
// Stage 1 for game file i (one with jobs): writes its DDS files into the
// partial folder. False when it returned at once on the cancel flag.
bool build_file(MatchRun& run, size_t i, FileCounts& counts);

// Puts every file written into the folder on disk (one syncfs of its file
// system rather than one fsync per DDS file). False when that fails.
bool sync_pack(const std::filesystem::path& folder);

}  // namespace q9asset::xboximport
