// The Xbox texture import: an HD texture pack built from the player's own
// Xbox disc image and PS2 game data. Each PS2 texture is paired with the
// Xbox texture of its name in the file at the same path on the Xbox disc,
// checked, converted and written as a DDS file named by its HD key into
// "<output>.partial", which then takes the output folder's place in one
// swap (hd/xbox_import_folder.h).
//
//   Options / Progress / GameFile     what a run takes and reports
//   list_game_files                   the game files imported from, in order
//   run                               the whole import, blocking
//   parallel_for / worker_count       the run's worker threads
//
// The App's job (a thread, its cancel flag, the dialog) calls `run`; this
// library has no UI.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hd/xbox_import_folder.h"

namespace q9asset::xboximport {

struct Options {
    int threads = 0;                               // workers; 0 or less chooses from the usable CPUs (at most 8)
    bool cars = true;                              // car textures are wanted
    uint64_t need_bytes = 0;                       // free space needed beside the output folder; 0 skips the check
    uint64_t max_file_bytes = uint64_t(64) << 20;  // the largest game or Xbox file read
    Remover remove;                                // deletes a folder tree; empty: remove_tree_plain
};

// What the App passes: free space 200 MiB, files up to 64 MiB. (Its folder
// remover is set by the App.)
Options app_options();

enum GameKind { kTracks = 0, kCars = 1, kFrontEnd = 2 };
// "tracks", "cars" or "front end".
const char* kind_name(int kind);

struct Progress {
    int stage = 0;         // 0 reading the game's files, 1 building the textures
    int done = 0;          // items finished in this stage
    int total = 0;         // items of this stage
    std::string name;      // the kind of the item just finished (or of the stage's first)
    uint64_t written = 0;  // DDS files written so far
};
// Called under the run's lock, never twice at once; must not call into the run.
using ProgressFn = std::function<void(const Progress&)>;

struct GameFile {
    std::string xbox_path;  // its path inside the Xbox image
    std::string game_path;  // the file in the game data (a q9asset::disc path)
    int kind = kTracks;
};

// Tracks (TRACKS/*/*/STATIC.DAT and ENVIRO.DAT), cars (PVEH/*/*.VGV and
// .VTV), then DATA/GLOBAL.TXD and DATA/FRONTEND.TXD, each listing sorted by
// upper-case name; names matched without regard to case.
std::vector<GameFile> list_game_files(const std::string& game);

// The import. Failure texts (in `error`):
//   "cannot open the disc image", or the disc reader's reason
//   "this Xbox disc image is not Vantor 3: Ruckmar"
//   "the game's files were not found (choose the game's folder first)"
//   "not enough free space (about N MB needed)"
//   "cannot create the folder <partial>"
//   "could not read the disc or write the textures (is the drive full?)"
//   "no Xbox texture matched the game's (a different version of the game?)"
//   "could not write import.ini", and the publish step's reasons
//   "out of memory while reading the disc image (a damaged image?)"
//   "the import stopped: <message>"
// A set cancel flag ends it cancelled (error empty). Every end but success
// leaves no partial folder; the earlier import changes only by the publish.
Result run(const std::filesystem::path& image, const std::string& game, const std::filesystem::path& output,
           const ProgressFn& progress, const std::atomic<bool>* cancel, const Options& options);

// Workers for `threads`: itself when above 0, else the usable CPUs, at most 8.
int worker_count(int threads);

// Runs fn(0 .. count - 1) on min(threads, count) worker threads (at least
// one, never the caller's) and joins them all. The first error escaping fn
// stops the others taking new items and is returned as text; empty when
// there was none.
std::string parallel_for(int threads, size_t count, const std::function<void(size_t)>& fn);

}  // namespace q9asset::xboximport
