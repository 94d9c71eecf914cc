// What identifies a mod and a set of mods, and the texts that hand a set to
// the game's renderer and describe it.
//
// A mod's identity text, hashed with FNV-1a 64 into ActiveMod::hash:
//
//   file <key> <size> <fnv>\n            per whole file, sorted by key
//   patch <key> <patch size> <patch fnv>\n   per patch (the patch names its result)
//   code <word> <path> <size> <fnv>\n    per library, windows, linux, macos
//   code <word> <path> missing\n
//   script <path> <size> <fnv>\n         per script file, in byte order
//   script <main> missing\n
//   tuning <preset> <size> <fnv>\n
//
// and a set's text, hashed into Overlay::set_hash:
//
//   q9mods api 1\n
//   mod <id> <version> <hash>\n          per active mod, in load order
//
// Hashes are 16 lower-case hex digits, sizes decimal. Built without hashing,
// the file hashes in these texts are 0: only an overlay built with hashing
// names the files' contents. All functions are pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mod/overlay.h"

namespace q9mod {

// FNV-1a 64 of the file and patch lines of `files` (in their order) followed
// by the code text and the script text. The tuning line, when there is one,
// is hashed on by continuing from this value.
uint64_t mod_hash(const OverlayFiles& files, std::string_view code_text, std::string_view script_text);
// mod_hash of each mod's files, code text and script text, in their order:
// the same values, several hashed at once.
std::vector<uint64_t> mod_hashes(const std::vector<const ActiveMod*>& mods);

// "q9mods api 1\n" and one "mod" line per active mod.
std::string set_hash_text(const std::vector<ActiveMod>& active);

// Whether a mod changes gameplay: a tuning preset, code that says
// gameplay = yes, or a script (gameplay by default). Files, patches and
// textures do not.
bool changes_gameplay(const ActiveMod& mod);

// 16 hex digits of the FNV-1a 64 of "q9mods gameplay 1\n" and the "mod"
// lines of the mods that change gameplay; empty when none does. Times and
// replays are kept apart by it.
std::string gameplay_set_hash(const std::vector<ActiveMod>& active);

// ` --mods-dir "<folder>" --mods <id>,<id> --mods-hash <16 hex>` for the
// renderer's command line; empty without an active mod. A folder whose name
// holds a double quote cannot be passed (nothing is escaped): empty, with
//   "the mods folder's name has a '"': the renderer cannot be given it"
std::string renderer_args(const std::filesystem::path& mods_folder, const Overlay& overlay, std::string* err = nullptr);

// "none", or "<id> <version> (<n> file|files[, code|, script]), ...; set
// hash <16 hex>".
std::string describe(const Overlay& overlay);

}  // namespace q9mod
