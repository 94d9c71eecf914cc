// The overlay: for one start of the game, which enabled mods take part and
// which host file stands in for each file of the disc.
//
//   disc_key          a disc path in the overlay's one spelling
//   OverlayFile       one file a mod supplies for a disc key
//   ActiveMod         one mod that takes part
//   Overlay           the mods that take part and the winning file per key;
//                     find, winners, texture_packs read it
//   PatchEnv          what building needs to apply binary patches
//   FileConflict      one disc key that several active mods supply
//   conflicts         every such key of an overlay
//   conflicts_of      one mod's share of them
//
// An Overlay is a plain value: built in one go, it owns copies of all it
// needs and is never changed afterwards, so it may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mod/manifest.h"

namespace q9mod {

// The disc key of a path inside the game disc: upper-case ASCII, '/' between
// folders, no device prefix, no version suffix, no leading separator, such as
// DATA/GLOBALUS.BIN. "cdrom0:" (any case) is the only device accepted and one
// trailing separator is ignored. Empty when the text is not a disc path: an
// other device, a "." or ".." or empty part, a ':' or zero byte in a part, or
// a result that would itself still end in a version suffix ("A;1;2"), so that
// every key is its own key.
std::string disc_key(std::string_view text);

// Disc files that no mod may replace: the boot file and the game program.
inline constexpr std::string_view kBootFileKey = "SYSTEM.CNF";
inline constexpr std::string_view kGameProgramKey = "SLUS_582.91";
// Whether the key is one of those two.
bool fixed_key(std::string_view key);

// One file a mod supplies for a disc key: a whole replacement file or the
// result of a binary patch.
struct OverlayFile {
    std::string key;
    std::filesystem::path source;  // the host file read instead of the disc's; empty
                                   // for a patch that was not applied
    uint64_t size = 0;             // whole file: its size; patch: the target size
    uint64_t fnv = 0;              // whole file: FNV-1a 64 (0 without hashing); patch:
                                   // the target hash
    std::filesystem::path patch;   // the .q9patch file; empty for a whole file
    uint64_t patch_size = 0;       // 0 for a whole file
    uint64_t patch_fnv = 0;        // 0 for a whole file
};

// One mod that takes part.
struct ActiveMod {
    std::string id;
    std::string version;
    std::string name;
    std::filesystem::path folder;
    std::filesystem::path files_root;  // the folder joined with [files] root
    std::vector<OverlayFile> files;    // sorted by key in byte order, also those a mod above hides
    uint64_t patched = 0;              // how many of files come from patches
    std::filesystem::path texture_pack;  // the HD texture folder; empty when none
    uint64_t hash = 0;
    std::filesystem::path tuning;  // the folder joined with [tuning] preset; empty when none
    std::string tuning_text;       // the preset as written in mod.ini
    uint64_t tuning_size = 0;
    uint64_t tuning_fnv = 0;         // 0 without hashing or when unreadable
    std::vector<std::string> notes;  // what was left out of this mod and why
    CodeSpec code;
    std::filesystem::path library;  // the library for this system; empty when none or unusable
    std::string code_text;          // hash lines of the mod's libraries
    ScriptSpec script;
    std::string script_text;  // hash lines of the mod's script files
};

// Where a disc key's winning file lies: (position in Overlay::active,
// position in that mod's files).
using OverlayIndex = std::unordered_map<std::string, std::pair<size_t, size_t>>;

struct Overlay {
    std::vector<ActiveMod> active;   // load order, first = highest priority
    std::vector<std::string> notes;  // one per mod turned off for this run, saying why
    std::vector<std::string> off;    // ids of the mods turned off, in that order
    OverlayIndex index;              // one entry per key, the winner's (max load factor 1.0)
    uint64_t set_hash = 0;           // 0 when no mod is active

    // The winning file for a disc path (any spelling disc_key accepts), also
    // when its source is empty (an unapplied patch: read the disc's own file
    // then). Null when no active mod supplies the path. `who`, when given,
    // receives the mod that supplies it, or null.
    const OverlayFile* find(std::string_view disc_path, const ActiveMod** who = nullptr) const;
    // (disc key, host file) of every winning file that has a source, sorted
    // by key in byte order.
    std::vector<std::pair<std::string, std::filesystem::path>> winners() const;
    // The HD texture folders of the active mods that have one, in load order.
    std::vector<std::filesystem::path> texture_packs() const;
};

// What building an overlay needs to apply patches.
struct PatchEnv {
    // Fills the bytes of the disc's file for a disc key; false when the disc
    // has no such file.
    std::function<bool(std::string_view key, std::vector<uint8_t>& out)> read;
    std::filesystem::path cache;  // the patch cache folder; empty when none
};

// One disc key that more than one active mod supplies.
struct FileConflict {
    std::string path;                 // the disc key
    std::string winner;               // id of the mod whose file is used
    std::vector<std::string> hidden;  // ids of the others, in load order
};

// One mod's share of the conflicts, as (disc key, other mod's id) pairs.
struct ModConflicts {
    std::vector<std::pair<std::string, std::string>> wins;       // the first mod it hides there
    std::vector<std::pair<std::string, std::string>> hidden_by;  // the mod that wins there
};

// Every key with at least one hidden mod, sorted by key in byte order.
std::vector<FileConflict> conflicts(const Overlay& overlay);
// The conflicts the mod `id` wins and loses, in the order of the list.
ModConflicts conflicts_of(const std::vector<FileConflict>& list, std::string_view id);

}  // namespace q9mod
