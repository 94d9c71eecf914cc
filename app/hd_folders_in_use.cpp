/*
 * Reduces the App's settings, mod overlay and Xbox import status to the arguments of
 * q9asset::hd_folders, which builds the list itself.
 */
#include "app/hd_folders_in_use.h"

#include "app/app.h"
#include "core/paths.h"
#include "hd/hd_folders.h"

namespace q9launcher {

std::filesystem::path xbox_textures_folder(const App& app) { return app.data_dir / q9asset::xboximport::kFolderName; }

std::vector<std::string> hd_pack_folders(const App& app) {
    std::vector<std::string> mod_packs;
    for (const std::filesystem::path& p : app.overlay.texture_packs()) mod_packs.push_back(utf8_of(p));
    // The setting and a found status are both needed; otherwise the Xbox argument is an empty
    // string.
    const bool xbox = app.settings.xbox_textures && app.xbox_status.found;
    return q9asset::hd_folders(app.settings.hd_pack_dir, !app.settings.hd_textures, mod_packs,
                               xbox ? utf8_of(xbox_textures_folder(app)) : std::string());
}

}  // namespace q9launcher
