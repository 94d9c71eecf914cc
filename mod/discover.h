// Finding the installed mods: one folder per mod in the data folder's "mods"
// folder, each holding a mod.ini.
//
// Names that begin with '.' are never mods: the installer's work folders
// (".install-<id>", ".remove-<id>"), the patch cache ".cache" and any other.
// Faults of a mod are texts in its manifest's problems and notes (those of
// parse_manifest and those below); nothing here fails as a whole.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "mod/manifest.h"

namespace q9mod {

// data_folder/mods
std::filesystem::path mods_folder(const std::filesystem::path& data_folder);

// The mods in the folder, in byte order of their folder names (capitals
// first). An entry counts when its name does not begin with '.', it is a
// folder (links followed) and it holds a regular mod.ini (links followed).
// A missing or unlistable folder gives an empty list. Besides the manifest's
// own texts, a mod may get:
//   problem "cannot read mod.ini"                    (missing, over 1 MiB, unreadable)
//   problem "id "<id>" is already taken by another folder"   (the first folder keeps it)
//   problem "<[files] root | [files] patches | [textures] pack> leads out of the mod's folder (a link)"
//   note    "no <pack> folder ([textures] pack): the mod has no textures"
//   note    "no <root> folder: the mod replaces no game files"
//   problem "[tuning] preset leads out of the mod's folder (a link)"
//   problem "[tuning] preset <preset> is not there"
// A mod folder that is itself a link is fine: "inside" is judged on the
// canonical paths, part by part.
std::vector<Mod> discover(const std::filesystem::path& mods_folder);

// The first mod whose manifest id equals the text bytewise, or null.
const Mod* find_mod(const std::vector<Mod>& mods, std::string_view id);

}  // namespace q9mod
