// The prototype cars' built-in knowledge: the two early discs that hold cars
// cut from the game (a prototype of June 8, 2004 and a demo of June 21,
// 2004), the eleven cut cars they hold, and the game's seven car classes.
// Every step of the prototype-car import (identification, the disc and file
// imports, the installed cars' folders) goes through these tables.
//
//   discs, cars            the two tables (built-in, or a test's own)
//   set_test_tables        swaps in a test's tables
//   car_classes, car_class the class folders with their series and names
//   fnv1a64                the hash that names a list file or a car file
//   read_capped            a whole game-data file, when not over a cap
//   grouped                a number with "," between groups of three digits
//
// The tables are built once on first use and read-only after that: safe from
// any thread. set_test_tables is for tests, while nothing imports or lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q9asset::beta {

// One known prototype disc.
struct Disc {
    std::string key;     // short lower-case tag: "jun08", "jun21"
    std::string label;   // "the June 8, 2004 PS2 prototype (Pre-Alpha)"
    uint64_t list_hash;  // FNV-1a 64 of the disc's VEHICLES/VLIST.BIN
};

// One known cut car.
struct Car {
    std::string disc;         // the key of the disc that holds it
    std::string class_dir;    // the class folder on the disc ("HEVY")
    std::string file;         // the file name without extension ("CAR4")
    bool traffic_file;        // stored as .VTV instead of .VGV
    uint64_t file_hash;       // FNV-1a 64 of the file as stored on the disc
    std::string donor_class;  // the game car lending engine sound and handling
    std::string donor_car;    //   (PVEH/<donor_class>/<donor_car>.VGV)
    int series;               // the donor class's series, 0..6
    std::string name;         // shown and written into car.ini
    std::string replaced_by;  // the key of a later copy of this car, or ""

    // disc, "-", class, "-", file, lower-cased: "jun21-hevy-car4".
    std::string key() const;
    // "VEHICLES/HEVY/CAR4.VGV" (.VTV for a traffic file).
    std::string disc_path() const;
    // "PVEH/HEVY/CAR4.VGV".
    std::string donor_path() const;
    // "HEVYCAR4".
    std::string donor_id() const;
    // The 1-based table position, two digits at least, "-" and the key:
    // "01-jun21-hevy-car4"; a car not in the table takes the length + 1.
    std::string folder() const;
};

const std::vector<Disc>& discs();
const std::vector<Car>& cars();
// From now on discs() and cars() return the given sequences (the caller keeps
// them alive); a null pointer brings back the built-in table of that kind.
void set_test_tables(const std::vector<Disc>* discs, const std::vector<Car>* cars);
// The car table's row with that key, or null.
const Car* car_by_key(std::string_view key);

// One of the game's seven car classes.
struct CarClass {
    const char* dir;   // "COMP"
    int series;        // 0..6
    const char* name;  // "Compact"
};
// COMP 0 Compact, MSCL 1 Muscle, CUPE 2 Coupe, SPRT 3 Sport, SUPR 4 Super,
// HSPC 5 Special, HEVY 6 Heavy.
const std::vector<CarClass>& car_classes();
// The class of that folder name (exact, upper case), or null.
const CarClass* car_class(std::string_view dir);

// FNV-1a 64 (standard basis and prime); no bytes give the basis.
uint64_t fnv1a64(const void* data, size_t size);

// "524,288": decimal with "," between groups of three digits.
std::string grouped(uint64_t n);

// Reads the whole game-data file (a host file, a file in a disc image or an
// overlay file) when it is at most `cap` bytes; the cap also bounds what is
// read. The reason, without the file's name: "is 524,289 bytes, larger than
// such a file can be (at most 524,288)" or "cannot be read".
bool read_capped(const std::string& path, uint64_t cap, std::vector<uint8_t>& bytes, std::string* error = nullptr);

// The caps of the import: a car file on a prototype disc or given alone, a
// donor car of the game, a disc's car list, a car.ini.
inline constexpr uint64_t kCarFileCap = 524288;
inline constexpr uint64_t kDonorCap = 466944;
inline constexpr uint64_t kListCap = 65536;
inline constexpr uint64_t kCarIniCap = 65536;

}  // namespace q9asset::beta
