// Writing a read car pack's chosen cars into the data folder: each car of an
// ordinary slot becomes a custom car of its own (cars/custom/<pack>/<CLASS>-
// <CARn> with car.vgv, its sound banks and a car.ini), a cut car recognised
// by its shape becomes that car of the BETA series (cars/beta/<folder>), and
// a prototype-layout file goes to the prototype-car import. Nothing of the
// game's data is touched and no existing car folder is ever written over.
//
//   write_pack_cars        every item of the pack, with a line or a reason each
//   write_car_folder       a car's folder, published whole in one rename
//   custom_car_ini         the car.ini of a custom car
//   import_pack_prototype  the prototype importer of the App
//
// Runs on the calling thread (the App's main thread); nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imports/car_pack.h"

namespace q9launcher::carpack {

// What the import did, in the pack's order.
struct WriteResult {
    // "<file> -> CUSTOM <name>", "<file> -> BETA <name>", "<file> (BETA)"
    std::vector<std::string> imported;
    // {file, reason} of every item not written
    std::vector<std::pair<std::string, std::string>> skipped;
};

// The prototype importer: the item and its file's bytes in, "" when the car
// was installed, else why not.
using PrototypeImporter = std::function<std::string(const Item& item, const std::vector<uint8_t>& bytes)>;

// The reasons that the writing gives.
inline constexpr const char* kNotChosen = "not chosen";
inline constexpr const char* kNotBeta = "not a BETA car";
inline constexpr const char* kNotWritten = "could not be written";
inline constexpr const char* kNoImporter = "an old-layout prototype file: import it with Beta / Prototype cars";
inline constexpr const char* kCarUnknown =
    "its car is not known: import it with Beta / Prototype cars > Import files...";
inline constexpr const char* kNotImported = "not imported";
inline constexpr const char* kPackFolderIsACar =
    "the pack's folder is another custom car's folder (rename the pack file)";

WriteResult write_pack_cars(const Pack& pack, const std::filesystem::path& custom_folder,
                            const std::filesystem::path& beta_folder, const PrototypeImporter& importer);

// One file of a car folder: its name and its bytes (not owned).
struct FolderFile {
    std::string name;
    const std::vector<uint8_t>* bytes = nullptr;
};

enum class FolderWrite {
    written,  // the target holds every file, synced
    exists,   // something appeared at the target meanwhile: nothing written
    failed,   // nothing of it is left
};

// Fills the staging folder ".<target name>.partial" beside the target (a
// leftover one is removed first), syncs each file and the folder, and
// renames it to the target only when nothing is there (renameat2
// RENAME_NOREPLACE), syncing the parent.
FolderWrite write_car_folder(const std::filesystem::path& target, const std::vector<FolderFile>& files);

// The car.ini of a custom car of the pack: four lines, a fifth and sixth when
// the sound banks are written.
std::string custom_car_ini(const std::string& pack_name, const Item& item, bool hwd, bool lwd);

// q9asset::beta::import_bytes of the item's file and bytes, with an empty
// donor; its Result made into the importer's answer.
std::string import_pack_prototype(const Item& item, const std::vector<uint8_t>& bytes, const std::string& game_data,
                                  const std::filesystem::path& beta_folder);

}  // namespace q9launcher::carpack
