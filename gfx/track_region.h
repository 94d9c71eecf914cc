// Track models for the game's track viewer: the routes of an area
// (TRACKS/<area>/<route>, each route folder with STATIC.DAT and
// STREAMED.DAT), the route folder a path stands for, and one model loaded
// from a path: a car file, one route, or a whole area merged so that the
// places several routes share appear once. Paths are game-data paths
// (folders, files inside disc images); every file is read with a cap.
//
//   region_routes   the routes of an area folder
//   route_dir       the route folder a path stands for
//   load_model      a car, a route or a merged area
//
// load_model prints one line per route and a summary on standard output
// ("region: ..."), and a skipped route's reason on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q9asset {
struct Model;
}

namespace q9view {

struct LoadOptions {
    int32_t lod = 0;              // car files: the LOD block
    int32_t variant = 0;          // car files: the raster's palette variant
    uint8_t track_switch = 0;     // routes: the track reader's second option byte (low detail)
    std::string preferred_route;  // the route folder name to put first
    bool one_version = false;     // areas: keep one version of each place
};

// Car files are read up to this size.
inline constexpr uint64_t kCarFileCap = uint64_t(1) << 20;

// The characters after the last "." in upper case; empty without a ".".
std::string extension_upper(const std::string& path);

// The route folders of an area folder, in byte order, those named
// `preferred` first; none when the folder is itself a route or no folder.
// Folders whose names end in "_V2" are other versions and left out.
std::vector<std::string> region_routes(const std::string& folder, const std::string& preferred);

// The route folder of a path: the first route of an area, the folder of a
// .DAT file, else the path itself; empty for a car file.
std::string route_dir(const std::string& path);

// Loads the model a path stands for into `model`; `kind` becomes "car" or
// "track". Fails with "cannot read <path>", the readers' reasons,
// "unsupported file <path> (q9view reads PVEH/*/CARn.VGV|VTV and
// TRACKS/<area>/<route>)" or "region <path>: no route decoded".
bool load_model(const std::string& path, const LoadOptions& options, q9asset::Model& model, std::string& kind,
                std::string* err = nullptr);

}  // namespace q9view
