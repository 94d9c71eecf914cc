// The player's own cars: the two car folders of the user data folder,
// cars/custom (custom cars, made by hand or from car packs) and cars/beta
// (prototype cars from the player's prototype discs). The game loads each
// such car in place of one of its race cars, the car's donor.
//
// A folder holds cars in two shapes, at its top level or one folder deeper:
//   a car folder    a folder with a car.ini naming the donor and the files;
//   a class folder  a folder named after a race class (COMP, MSCL, CUPE, SPRT,
//                   SUPR, HSPC, HEVY; any case) whose vehicle files are named
//                   after the car they replace (CAR7.VGV), each with optional
//                   sound banks of the same stem beside it (CAR7.HWD, .LWD).
// A vehicle file lying loose at the top level, or loose in a folder of
// neither shape, is reported.
//
// car.ini, a text of at most 64 KiB: lines end at a line feed (a carriage
// return before it is dropped); blank lines and lines starting with "#" or
// ";" are comments; the first "=" splits a line into key (trimmed, any case)
// and value (trimmed); a later line replaces an earlier value; unknown keys
// pass. Keys: name, model, hwd, lwd (file names in the car's folder), donor
// (CLASS/CARn, "\" for "/" accepted), key and replaced_by (identities for the
// later-version rule of the car list).
//
// Free functions without state; they read the filesystem on the calling
// thread; nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q9native {

inline constexpr int kCustomCarKind = 10;
inline constexpr int kPrototypeCarKind = 11;
inline constexpr int kCustomCarRoom = 200;
inline constexpr int kPrototypeCarRoom = 40;
inline constexpr int kExtraCarsPerPage = 19;
inline constexpr uint64_t kCarIniMaxBytes = 65536;

// One custom or prototype car of the player's car folders.
struct ExtraCar {
    std::string source;       // its defining file relative to the scanned folder ("Mine/car.ini", "COMP/CAR7.VGV")
    std::string model;        // the vehicle file, a UTF-8 path
    std::string hwd;          // the .HWD sound bank, a UTF-8 path; empty for none
    std::string lwd;          // the .LWD sound bank likewise
    std::string donor_class;  // COMP, MSCL, CUPE, SPRT, SUPR, HSPC or HEVY
    std::string donor_car;    // CAR1 .. CAR99
    std::string name;         // car_display_name of car.ini's name; empty for class-folder cars
    int kind = kCustomCarKind;
    int number = 0;           // 1-based among the cars of its kind, after sorting
    int page = 0;             // (number - 1) / 19
    std::string key;          // car.ini's key
    std::string replaced_by;  // car.ini's replaced_by: the key of its later version
};

// One car file that cannot be taken: the file relative to the scanned folder,
// and a lower-case reason.
using CarProblem = std::pair<std::string, std::string>;

struct ExtraCarScan {
    std::vector<ExtraCar> cars;
    std::vector<CarProblem> problems;  // in the order found
};

// What a car.ini says; error is its first problem, empty when none.
struct CarIni {
    std::string name;
    std::string donor_class;
    std::string donor_car;
    std::string model;
    std::string hwd;
    std::string lwd;
    std::string error;
    std::string key;
    std::string replaced_by;
};

// The cars of one car folder, sorted, numbered and cut to its room (200
// custom cars, 40 prototype cars: kind 10 or 11), with a problem for every
// car file left out. A missing or unreadable folder gives an empty scan.
ExtraCarScan scan_custom_cars(const std::filesystem::path& folder, int kind);

// Sorts the list stably with custom_car_less, moves the entries beyond `room`
// (below 0 counts as 0) into `cut` when given, and numbers the rest: custom
// and prototype cars each from 1, page = (number - 1) / 19.
void limit_extra_cars(std::vector<ExtraCar>& cars, int room, std::vector<ExtraCar>* cut = nullptr);
// The smaller kind first; then the sources compared upper-cased ("\" as
// "/") byte by byte, a prefix first.
bool custom_car_less(const ExtraCar& a, const ExtraCar& b);

// car.ini's text read. The errors: the donor's "its donor "<value>" is not a
// race car (COMP/CAR7, HEVY/CAR2, ...)", "car.ini names no donor (donor =
// COMP/CAR7: the car it was made to replace)", and "car.ini's "<value>" is not
// a file name in the car's own folder" for model, hwd or lwd.
CarIni read_car_ini(std::string_view text);

// The name shown for a car: the printable ASCII of the text upper-cased, the
// rest dropped, at most 32 characters, spaces trimmed at both ends.
std::string car_display_name(std::string_view text);

// "comp\car7.vgv" -> COMP, CAR7: a path of one "/" (or "\") naming a race
// class and a race car's vehicle file, in any case.
bool parse_race_car_path(std::string_view path, std::string& car_class, std::string& car);
// Exactly COMP, MSCL, CUPE, SPRT, SUPR, HSPC or HEVY.
bool is_race_class(std::string_view text);
// CAR1 .. CAR99 (no leading zero).
bool is_race_car_stem(std::string_view text);
// At least five characters ending in ".VGV" (any case).
bool is_vehicle_file_name(std::string_view name);

// The regular file (links followed) beside `file` whose name is file's stem
// plus `extension` without regard to ASCII case, the first in the folder's
// listing; empty when none or the folder cannot be read.
std::filesystem::path find_in_folder_ci(const std::filesystem::path& file, std::string_view extension);

}  // namespace q9native
