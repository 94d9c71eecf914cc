// Car mods copied into the data folder's custom cars folder (cars/custom),
// from which the game lists them as cars of their own (the CUSTOM series):
// a chosen folder's car folders (a folder with a car.ini and the files it
// names) and its class-slot cars (<CLASS>/<CARn>.VGV with the .HWD and .LWD
// beside it), and the removal of one such car again. The checks of a car
// are those of the custom car lists (gfx/custom_cars.h, gfx/car_checks.h).
//
//   import_custom_folder  every car of a chosen folder, with a failure per car not taken
//   copy_via_tmp          one file, synced and published without replacing anything
//   check_car_file        a vehicle file's read and check, as a failure
//   upper_extension       ".VGV" for a/b/car7.vgv
//   remove_custom_car     one car's folder, or its file with its sound banks
//
// Main thread, synchronous; nothing throws. An existing car is never written
// over.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace q9launcher::carpack {

// What a folder import did.
struct CustomImport {
    std::vector<std::string> imported;                          // "MyCar/", "COMP/CAR7.VGV"
    std::vector<std::pair<std::string, std::string>> failures;  // {name, reason}, untranslated
};

// The reasons of the folder import, besides those of the checks.
inline constexpr const char* kNotAFolder = "not a folder";
inline constexpr const char* kNoCarInIt = "no car in it";
inline constexpr const char* kAlreadyCustom = "already in the custom cars folder (Remove it there first)";
inline constexpr const char* kNotCopied = "could not be copied";
inline constexpr const char* kNotASlot = "not named after a race car in a folder named after its class (COMP/CAR7.VGV)";
inline constexpr const char* kCannotReadCar = "cannot be read (or larger than a car file can be)";
// The walk looks this many folders below the chosen folder at most.
inline constexpr int kCustomFolderDepth = 3;

CustomImport import_custom_folder(const std::filesystem::path& chosen, const std::filesystem::path& custom);

// Makes the target's folders, copies the source to "<target>.tmp" (a file
// there is replaced), syncs it, checks its close, renames it to the target
// only when nothing is there and syncs the folder. On any failure the
// temporary is removed and the answer is false.
bool copy_via_tmp(const std::filesystem::path& source, const std::filesystem::path& target);

// Reads the file (at most 1 MiB) and checks it as a vehicle file; a problem
// is added to the failures under `name` and the answer is false.
bool check_car_file(CustomImport& result, const std::filesystem::path& file, const std::string& name);

std::string upper_extension(const std::filesystem::path& path);

// Removes one car given by its source relative to the folder: "Pack/Car/
// car.ini" removes the folder Pack/Car; "COMP/CAR7.VGV" removes the file and
// the .HWD / .LWD of its stem in any case. True only when something was
// removed, nothing failed for a folder, and a vehicle file is gone.
bool remove_custom_car(const std::filesystem::path& folder, const std::string& source);

}  // namespace q9launcher::carpack
