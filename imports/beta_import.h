// Importing the cut cars of a prototype disc: the disc is identified by its
// car list, each cut car of it that the table knows is read, compared with
// the table's hash, converted with a donor car of the player's own game data
// (q9asset::convert_prototype_car) and swapped into the cars folder, so that
// an earlier copy is never lost to a half-written one.
//
//   identify      which known prototype disc a path is, or why it is none
//   import_cars   every cut car of the disc into the cars folder
//   install_car   converts and installs one car (shared with the file imports)
//
// Runs on the caller's thread (the App's prototype-car job); reads only the
// tables and the two discs, writes only inside the cars folder. Nothing
// throws for a bad disc or file: the reasons end up in the Result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imports/beta_installed.h"
#include "imports/beta_tables.h"

namespace q9asset::beta {

// The outcome of any prototype-car import.
struct Result {
    std::optional<Disc> disc;                       // the identified disc (disc imports only)
    std::vector<std::string> added;                 // "<key>: <name> (<size> bytes)"
    std::vector<std::string> messages;              // "<key or file name>: <reason>"
    std::string error;                              // the import could not start
    std::vector<std::filesystem::path> unresolved;  // files whose donor must be chosen
    size_t skipped = 0;                             // other files a folder import met
    bool limited = false;                           // a folder walk stopped at its limit
};

// Called before each car with "i/n <key or name>" on the import's thread.
using Progress = void (*)(const std::string& text, void* user);

// The known disc at `path` (an .iso, raw .bin or .chd image or a folder), or
// null with one of eight reasons ("not a disc image (an .iso, a .bin or a
// .chd) or a disc folder", the image's own text for a damaged CHD, ...).
const Disc* identify(const std::string& path, std::string* error = nullptr);

// Identifies the disc and installs each of its cut cars with its donor from
// game_data (the game folder or image) into cars_folder.
Result import_cars(const std::string& disc_path, const std::string& game_data, const std::filesystem::path& cars_folder,
                   Progress progress = nullptr, void* user = nullptr);

// Converts the prototype bytes with the donor PVEH/<spec.donor>.VGV of the
// game data, fills ".<folder>.partial" durably and swaps it with the car's
// folder in one rename. Adds a line to `added` or `messages`; true when the
// car is installed.
bool install_car(const Spec& spec, const std::vector<uint8_t>& bytes, const std::string& game_data,
                 const std::filesystem::path& cars_folder, Result& result);

// Removes the folders of the table cars that `key` supersedes; a failure adds
// "<their key>: its earlier copy could not be removed (<reason>): it is left
// out of the list".
void remove_superseded(const std::string& key, const std::filesystem::path& cars_folder, Result& result);

// A seam for tests: when set, asked before each rename of the swap with the
// step ("exchange", "publish", "aside", "back"); a non-zero answer fails that
// rename with the answer as its errno (EINVAL stands for a filesystem without
// the exchange). Not for use while an import runs on another thread.
using SwapFaultHook = int (*)(const char* step);
void set_swap_fault_hook(SwapFaultHook hook);

}  // namespace q9asset::beta
