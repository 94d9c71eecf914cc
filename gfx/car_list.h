// The showroom's car list: every car of the player's game data in the order
// and the series of the game's SELECT CAR screen: the race cars (PVEH/<class>/
// CARn.VGV, named from the game's string table), the traffic vehicles (the
// built-in table below, named through a table of string indices in the game's
// program file), then the player's custom and prototype cars (the car
// folders, custom_cars.h).
//
//   list_cars        the race cars, ordered; the game's strings; a notice
//   traffic_names    the 40 traffic vehicles' names from the game data
//   traffic_name_indices  the same table of string indices, from program bytes
//   list_more_cars   the traffic vehicles, then the custom and prototype cars
//   add_more_cars    the custom and prototype cars of the two car folders
//   car_series, series_name, group_series   the series and their names
//   q9native::traffic_table   the game's 40 traffic vehicles
//
// Game-data paths go through the access layer (asset/disc.h): a game folder
// or a disc image. Free functions without state (the traffic table is a
// constant made on first use); nothing throws: failures give empty lists or
// the built-in names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "gfx/custom_cars.h"

namespace q9native {

// One of the game's traffic vehicles: its vehicle file PVEH/<folder>/<stem>.VTV,
// the race car paired with it, and whether the showroom lists it (kind 7
// traffic, 8 special traffic, 0 not listed).
struct TrafficRow {
    const char* folder;
    const char* stem;
    const char* donor_class;
    const char* donor_car;
    int kind;
};

inline constexpr size_t kTrafficRowCount = 40;

// The 40 rows in the game's order (a row's index is the index of its name in
// traffic_names).
const std::vector<TrafficRow>& traffic_table();

}  // namespace q9native

namespace q9launcher::showroom {

inline constexpr uint64_t kGameProgramMaxBytes = 32u << 20;  // the program file read at most
// Where the game's program keeps the string indices of the traffic
// vehicles' names: 40 u32 values.
inline constexpr uint32_t kTrafficNameTable = 0x4CDD40;
inline constexpr size_t kTrafficNameCount = q9native::kTrafficRowCount;

// One car of the showroom's list.
struct CarEntry {
    std::string class_code;   // race: COMP .. HEVY; traffic: COMP or HEVY; custom XCUS; prototype XBET
    int number = 0;           // race and traffic: the n of CARn; custom and prototype: 1-based among its kind
    std::string path;         // the vehicle file: a game-data path, or the UTF-8 path of a player's car
    std::string class_label;  // "Compact" .. "Heavyweight", "Special", "Traffic", "Traffic special", "Custom", "Beta"
    std::string display_name;
    std::string source;  // "PVEH/COMP/CAR7.VGV", "PVEH/HEVY/CAR19.VTV", "cars/custom/...", "cars/beta/..."
    int page = 0;        // custom and prototype cars: the page of 19 within their kind
};

// One series of the list: its id (0..8 the game's, 10 + 2k custom page k,
// 11 + 2k prototype page k), its name and its cars (indices into the list,
// in list order; never empty).
struct SeriesGroup {
    int id = 0;
    std::string name;
    std::vector<size_t> cars;
};

// The race cars of the game data, in the game's car order; the cars the game
// has no name for follow, class by class, named by class and number. notice
// (when given) is cleared, then set to "no PVEH folder in the game data" (the
// list is empty) or "the game's car names were not found (DATA/GLOBALUS.BIN):
// the cars show by class and number". strings (when given) receives the
// game's whole string table (empty when it cannot be read).
std::vector<CarEntry> list_cars(const std::string& game_root, std::string* notice = nullptr,
                                std::vector<std::string>* strings = nullptr);

// The string indices of the 40 traffic vehicles' names, read through the
// program file's loadable segments (asset/elf.h) at kTrafficNameTable; none
// when the file is no program or no segment holds the 160 bytes.
std::optional<std::array<uint32_t, kTrafficNameCount>> traffic_name_indices(q9asset::Bytes program);

// The 40 traffic vehicles' names (untrimmed), from SLUS_582.91 and
// DATA/GLOBALUS.BIN of the game data; empty when either is missing or an
// index lies beyond the string table.
std::vector<std::string> traffic_names(const std::string& game_root);

// The traffic vehicles whose .VTV files the game data holds (kind 7, then
// kind 8), then the custom and prototype cars of the two car folders. Every
// car file of the folders that is not shown adds "<file>: <reason>" to
// not_shown when given (prototype files with "beta/" before them).
std::vector<CarEntry> list_more_cars(const std::string& game_root, const std::filesystem::path& custom_folder,
                                     const std::filesystem::path& beta_folder,
                                     std::vector<std::string>* not_shown = nullptr);

// The custom cars (cars/custom) and prototype cars (cars/beta) together:
// each folder scanned, a prototype car dropped when its later version is
// there ("an earlier copy of <name> (its later version is there)"),
// prototype sources and files with "beta/" before them, custom cars first,
// each kind numbered from 1 in pages of 19.
q9native::ExtraCarScan add_more_cars(const std::filesystem::path& custom_folder,
                                     const std::filesystem::path& beta_folder);

// The series id of a car: 7 traffic, 8 special traffic, 10 + 2 page custom,
// 11 + 2 page prototype, 5 for a special race car, else by class (COMP 0,
// MSCL 1, CUPE 2, SPRT 3, SUPR 4, HSPC 5, HEVY 6, another 0).
int car_series(const CarEntry& car);

// A series' name: the game's own (strings 3055..3061, 380, 381; trimmed,
// upper case) or the built-in one for 0..8; the language's custom or
// prototype word for 10..33 ("CUSTOM", "CUSTOM 2", ...; language codes FR,
// GE, IT, SP, DU, SW, anything else English); "SERIES <id>" otherwise.
std::string series_name(int id, const std::vector<std::string>& strings, const std::string& language);

// The series of the list that hold cars, in the order 0..8, the custom pages,
// then the prototype pages.
std::vector<SeriesGroup> group_series(const std::vector<CarEntry>& cars, const std::vector<std::string>& strings,
                                      const std::string& language);

}  // namespace q9launcher::showroom
