// The installed prototype cars: one folder per car in the data folder's
// cars/beta, holding the converted car.vgv and a car.ini that says what the
// car is. The game program and the launcher's car lists read these folders.
//
//   Spec, spec_of      what is written for one car (a table car's record)
//   car_ini            the text of a car's car.ini
//   read_car_ini       the listed keys of a car.ini's text
//   imported           the installed cars, superseded copies hidden
//   tidy_replaced      removes the copies a later car superseded
//
// Folder names that begin with "." are an import's working folders
// (".<folder>.partial", ".<folder>.old") and never cars. No state; safe on
// any thread, but the listing and the tidy never run while an import writes
// the same folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "imports/beta_tables.h"

namespace q9asset::beta {

// What is written for one car.
struct Spec {
    std::string folder;       // "01-jun21-hevy-car4", or "50-" and a file's key
    std::string key;          // "jun21-hevy-car4"
    std::string name;         // "SUV"
    std::string donor;        // "HEVY/CAR4"
    int32_t series = 0;       // the donor class's series
    std::string source;       // the disc's key, or "file"
    std::string from;         // the disc path, or the file's name
    std::string from_label;   // "disc image of the ...", "prototype car file CAR5.VGV"
    std::string replaced_by;  // the key of a later copy, or ""
};

// One installed car as listed: the folder's name and its car.ini's values.
struct ImportedCar {
    std::string folder;
    std::string key;
    std::string name;
    std::string source;
    std::string from;
    std::string pack;
};

// What the installed car.ini records of a car table row (its key, folder, name, class and donor).
Spec spec_of(const Car& car);

// The car.ini of a car whose car.vgv has `size` bytes and FNV-1a 64 `hash`:
// two comment lines, then "key = value" lines, each ended by a line feed. A
// line feed or carriage return in a value is dropped, so that no value can
// add a line of its own.
std::string car_ini(const Spec& spec, uint64_t size, uint64_t hash);

// The name, key, source, from and pack values of a car.ini's text ("key = "
// exactly at a line's start; carriage returns dropped; a later line of a key
// wins). The folder is left empty.
ImportedCar read_car_ini(std::string_view text);

// The installed cars (folders with a readable car.ini of at most 64 KiB and
// a regular car.vgv), a car hidden when the table says a later copy of it is
// there, sorted by folder name. A missing folder gives none.
std::vector<ImportedCar> imported(const std::filesystem::path& cars_folder);

// Removes the folder of every table car whose later copy is installed: one
// line per removal ("<folder>: removed (<later key> is imported)") or failure
// ("<folder>: could not be removed (<reason>)"), in table order.
std::vector<std::string> tidy_replaced(const std::filesystem::path& cars_folder);

}  // namespace q9asset::beta
