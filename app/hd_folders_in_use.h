// The HD texture folders the App has in use: the player's chosen pack, the
// mods' packs and the Xbox import, as the Showroom's view and the check mode
// take them. Main thread only.
//
//   xbox_textures_folder   the Xbox import's folder in the data folder
//   hd_pack_folders        the folders in use, in priority order, as UTF-8
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace q9launcher {

struct App;

// The data folder's "xbox-textures".
std::filesystem::path xbox_textures_folder(const App& app);

// The mods' texture packs in the overlay's order, then, while HD TEXTURES is
// on, the chosen pack (or Q9_HD_PACK) and the Xbox import when XBOX TEXTURES
// is on and its status file was found.
std::vector<std::string> hd_pack_folders(const App& app);

}  // namespace q9launcher
