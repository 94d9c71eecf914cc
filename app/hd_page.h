// The HD Textures page (page 5, page_hd in app/pages.h) and what it needs
// apart from drawing: the HD disk cache's folder, its size and its clearing,
// and the "Get the HD pack" section's build settings. The page checks
// folders and shows counts only; the game reads and converts the pack.
// Main thread only.
//
//   hd_cache_folder  <data folder>/cache/hd
//   hd_cache_size    the ".q9hc" files below a folder: bytes and count
//   clear_hd_cache   deletes the cache files of the cache's sub-folders
//   HdPackLinks      the pack's title, maker's handle and three addresses
//   page_hd_with     the page with given links (page_hd passes the build's)
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

namespace q9launcher {

struct App;
struct Ui;

std::filesystem::path hd_cache_folder(const std::filesystem::path& data_folder);

struct HdCacheSize {
    uint64_t bytes = 0;
    uint64_t files = 0;
};
// Walks the folder and its sub-folders (links to folders are not entered)
// and adds up the regular files named "*.q9hc"; a file whose size cannot be
// read is skipped. A missing folder gives 0 and 0.
HdCacheSize hd_cache_size(const std::filesystem::path& folder);

// In each sub-folder of `folder` (not followed when it is a link), deletes
// the entries named "*.q9hc" or holding ".tmp", then the sub-folder when it
// is empty; files directly in `folder` and other files stay. True when every
// such entry went (also for a missing folder); otherwise `error`, when
// given, becomes "<n> entries could not be deleted (in use by a running
// game?)". A stop asked through `stop` ends it between two entries: what
// is left stays, and is no failure (the cache is only made again).
bool clear_hd_cache(const std::filesystem::path& folder, std::string* error, std::stop_token stop = {});

// The one pack made for the game, as the page names it: build settings,
// empty by default. A link button shows only when its address is set.
struct HdPackLinks {
    std::string title;     // the pack's title
    std::string handle;    // its maker's handle
    std::string download;  // the pack's download page
    std::string post;      // the maker's post about the pack
    std::string support;   // the maker's support page
};
// The values this launcher was built with.
HdPackLinks hd_pack_links();

// Draws the page at (x, y) with the width w, naming `links` in its last
// section; sets App::page_height.
void page_hd_with(App& app, Ui& ui, float x, float y, float w, const HdPackLinks& links);

}  // namespace q9launcher
