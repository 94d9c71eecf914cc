// Which folders make up the HD textures in use, the game program's one
// installed replacer, and the report of what the HD layer did.
//
//   hd_folders        the folder list in priority order (mods' packs first)
//   hd_enable         opens the list into the process-wide replacer and installs it
//   hd_switchable     whether the packs in use can be switched off and on in game
//   hd_trim           releases loaded files and prepared chains
//   hd_report         the summary lines on standard error
//   set_hd_xbox_folder / hd_xbox_folder   the Xbox import folder, process-wide
//
// Environment switches of the HD layer: Q9_HD_PACK (the chosen pack when the
// settings name none), Q9_HD_RAW_ALPHA (HdTextures::open), Q9_HD_CACHE and
// Q9_HD_CACHE_MB (hd/hd_cache.h), Q9_HD_DECODED_MB (hd/hd_textures.h).
// Lines go to standard error as "hd pack ...".
#pragma once

#include <string>
#include <vector>

namespace q9asset {

class HdTextures;
struct HdCacheStats;

// The mods' packs in their order, then (unless `off`) the chosen folder
// (Q9_HD_PACK when `chosen` is empty) and the Xbox folder when it is set
// and differs from the chosen one. The pack index lets the first folder win.
std::vector<std::string> hd_folders(std::string chosen, bool off, const std::vector<std::string>& mod_packs,
                                    const std::string& xbox_folder);

// Uninstalls the process-wide replacer, opens the folders of hd_folders into
// it and installs it again when something was indexed; null (HD textures
// off) otherwise, with the reason printed unless the list was empty.
HdTextures* hd_enable(const std::string& chosen, bool off, const std::vector<std::string>& mod_packs,
                      const std::string& xbox_folder);

// An installed replacer uses folders whose replacements keep the PS2 levels.
bool hd_switchable();

// Empties the installed replacer's loaded files and chains; rasters already
// replaced keep their levels.
void hd_trim();

// The cache, lookup, encoding and chain lines of the installed replacer
// (nothing without one); waits up to 2 s for the cache writer first.
void hd_report();
// The report's disk cache line; `flushed` false adds " (some still queued)".
std::string hd_cache_line(const HdCacheStats& stats, bool flushed);

void set_hd_xbox_folder(const std::string& folder);
std::string hd_xbox_folder();

}  // namespace q9asset
