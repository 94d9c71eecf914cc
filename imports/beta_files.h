// Importing single prototype car files: chosen files, every car file of a
// folder tree, or one file's bytes from a car pack. A file whose bytes the
// car table knows becomes that table car; any other prototype-layout file
// becomes an extra car ("50-<class>-<car>-<8 hex>") when its donor can be
// told (a choice of the player, the traffic table for .VTV files, or a folder
// named after a class holding CARn); otherwise it is handed back in
// `unresolved` for the player to choose.
//
//   donor_from_path  "HEVY/CAR4" for .../HEVY/CAR4.xyz, else ""
//   donor_choices    the game's cars of a class, for the donor question
//   import_files     the given files in order
//   import_bytes     one file given by name and bytes (car packs)
//   import_folder    every .VGV and .VTV of a folder tree (4,000 entries at most)
//   import_one       the shared import of one file's bytes
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imports/beta_import.h"

namespace q9asset::beta {

// The player's donor for one file: the path as passed to the import and the
// donor "HEVY/CAR5" (upper case, as donor_choices gives it).
struct FileDonor {
    std::filesystem::path path;
    std::string donor;
};

// The entries a folder import handles at most.
inline constexpr size_t kFolderEntryLimit = 4000;

std::string donor_from_path(const std::filesystem::path& path);

// "<class>/CARn" for each PVEH/<class>/CARn.VGV of the game data (the class
// given as it is; names matched without regard to case), by car number.
std::vector<std::string> donor_choices(const std::string& game_data, const std::string& class_dir);

Result import_files(const std::vector<std::filesystem::path>& paths, const std::string& game_data,
                    const std::filesystem::path& cars_folder, Progress progress, void* user,
                    const std::vector<FileDonor>& donors);

Result import_bytes(std::string_view name, const std::vector<uint8_t>& bytes, const std::string& game_data,
                    const std::filesystem::path& cars_folder, const std::string& donor = {});

Result import_folder(const std::filesystem::path& folder, const std::string& game_data,
                     const std::filesystem::path& cars_folder, Progress progress, void* user,
                     const std::vector<FileDonor>& donors);

// The path gives the file's place (parent folder, stem, extension), the name
// what its messages begin with.
void import_one(const std::filesystem::path& path, const std::string& name, const std::vector<uint8_t>& bytes,
                const std::string& donor, const std::string& game_data, const std::filesystem::path& cars_folder,
                Result& result);

}  // namespace q9asset::beta
