// Car packs: sets of replacement car files made to go over the game's own
// cars (a zip archive, or the folder it unpacks to, holding COMP/CAR7.VGV and
// the like with their .HWD / .LWD sound banks). The launcher never lays them
// over the game's files: it reads a pack into memory, decides for each car
// file what it is (the game's own, installed already, a cut prototype car, a
// car of its own ...) and later writes the chosen ones as cars of their own
// (car_pack_write.h).
//
//   collect_zip_pack, collect_folder_pack   the pack's files, into memory
//   scan_car_pack       the pack's items, groups, kinds and reasons
//   is_pack_file_name, clean_pack_name, parse_pack_car_path, beta_key_imported
//   game_car_name       a slot's name in the game's car-name list
//   known_packs, beta_prints, model_print   the tables and the shape print
//
// No state besides the two read-only tables (built on first use, safe from
// any thread); the collectors and the scan read the filesystem on the
// calling thread and never write. Nothing throws for a bad pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher::carpack {

// The panel's group of a car.
enum Group : int32_t {
    cut_beta = 0,       // a cut prototype car: it goes into the BETA series
    cut = 1,            // a cut car made into an ordinary car file
    new_model = 2,      // a new model
    early_version = 3,  // an early version of a game car
    new_paint = 4,      // a game car with new paint
    other = 5,          // anything else
};

// What the import does with a car.
enum Kind : int32_t {
    refused = 0,     // never written; the item's reason says why
    custom = 1,      // a custom car of its own
    beta_shape = 2,  // an ordinary car file that is a cut car by its shape: that BETA car
    beta_file = 3,   // a prototype-layout file: handed to the prototype-car import
};

// One file taken from the pack: its name in the archive as stored, or its
// path below the chosen folder with "/" between parts; its whole bytes.
struct File {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A file of the pack that is not used, and why.
struct Note {
    std::string file;
    std::string text;
};

// One car file of the pack.
struct Item {
    std::string file;        // the File's name
    std::string key;         // the slot it was made for: "COMP/CAR7"
    std::string name;        // as the panel shows it; may be empty
    int32_t group = other;   // Group
    int32_t kind = refused;  // Kind
    std::string reason;      // why it is not imported; empty when it can be
    int64_t model = -1;      // index into Pack::files of its own file
    int64_t hwd = -1;        // of its .HWD companion, -1 when none
    int64_t lwd = -1;        // of its .LWD companion, -1 when none
    std::string beta_key;    // the car table's key of the cut car it is, or ""
    uint64_t hash = 0;       // FNV-1a 64 of its bytes
    bool chosen = true;      // the import writes it
};

// A pack as read.
struct Pack {
    std::string name;   // clean_pack_name of the chosen file's or folder's stem
    std::string known;  // the known pack its files match best; "" when none
    std::vector<File> files;
    std::vector<Item> items;
    std::vector<Note> notes;
};

// One file of a known pack (matched by its hash alone).
struct KnownCar {
    uint64_t hash = 0;
    std::string slot;   // "COMP/CAR7", informative
    std::string name;   // the car's name
    int32_t group = 1;  // 1 to 4
};

struct KnownPack {
    std::string id;
    std::string name;
    std::vector<KnownCar> cars;
};

// The shape print of a car-table car converted into the game's car layout.
struct Print {
    std::string key;     // q9asset::beta::Car::key
    uint64_t print = 0;  // its model_print
};

// The limits of what a pack contributes: one file, and all files together.
inline constexpr uint64_t kPackFileCap = 2097152;
inline constexpr uint64_t kPackTotalCap = 536870912;
// A folder pack's files are taken at most this many folders below it.
inline constexpr int kPackFolderDepth = 6;
// Installed cars' model files are read up to this size.
inline constexpr uint64_t kInstalledModelCap = 1048576;

// The panel's texts of the groups and the reasons the reading gives.
inline constexpr const char* kAlreadyInGame = "already in the game";
inline constexpr const char* kAlreadyImported = "already imported";
inline constexpr const char* kAlreadyBeta = "already a BETA car";
inline constexpr const char* kNoCarFiles = "no car files in it (.VGV)";
const char* group_title(int32_t group);

// Reads the whole file or folder's chosen entries, as the reading rules say:
// an archive's entries in their order (folders, links, unsafe names, names
// that are no pack file, entries over kPackFileCap skipped; reading stops
// once the sizes pass `total_cap`), a folder's regular files up to six
// folders deep (links never followed). False with the zip reader's reason
// when the archive cannot be opened; a folder that cannot be walked gives no
// files.
bool collect_zip_pack(const std::filesystem::path& archive, std::vector<File>& files, std::string* err = nullptr,
                      uint64_t total_cap = kPackTotalCap);
void collect_folder_pack(const std::filesystem::path& folder, std::vector<File>& files,
                         uint64_t total_cap = kPackTotalCap);

// Reads a game-data file by its relative path ("PVEH/COMP/CAR7.VGV"); false
// when it is absent or unreadable.
using ReadGameFile = std::function<bool(const std::string& relative, std::vector<uint8_t>& bytes)>;
// The game's own name of the car in a slot ("COMP/CAR7"); "" when none.
using GameCarName = std::function<std::string(const std::string& key)>;

// Builds the pack from its files (moved in), its raw name and the two
// optional callbacks; the two folders are the data folder's cars/custom and
// cars/beta; the tables are known_packs() and beta_prints() (or a test's).
Pack scan_car_pack(std::vector<File> files, std::string_view raw_name, const ReadGameFile& read_game_file,
                   const GameCarName& game_car_name, const std::filesystem::path& custom_folder,
                   const std::filesystem::path& beta_folder, const std::vector<Print>& prints,
                   const std::vector<KnownPack>& known);

// Whether a file is taken from a pack at all: its name ends in .VGV, .VTV,
// .HWD, .LWD, VLIST.BIN or VDB.XML (any case).
bool is_pack_file_name(std::string_view name);

// The pack's name: printable bytes only (none of / \ : * ? " < > |), at most
// 48 bytes, spaces and full stops trimmed; "Car pack" when nothing is left
// or the rest is no name a folder may have (unsafe_entry_name); " pack"
// added to a race class's name in any case ("COMP pack", "hevy pack"), which
// the custom cars folder would take for a class folder.
std::string clean_pack_name(std::string_view text);

// mods\comp\car7.vgv -> COMP, CAR7, VGV: a race class folder, CAR1..CAR99 and
// VGV, VTV, HWD or LWD, in any case, "\" taken as "/".
bool parse_pack_car_path(std::string_view path, std::string& car_class, std::string& stem, std::string& extension);

// Whether the car-table car counts as installed: its key is in the set, or
// a later version of it is.
bool beta_key_imported(const std::set<std::string>& keys, std::string_view key);

// The entry of the game's car-name list (showroom::car_names) for the slot
// "COMP/CAR7"; "" when the slot has no place in the list or the list is short.
std::string game_car_name(const std::vector<std::string>& names, std::string_view key);

// The built-in tables: one known pack (empty id and name, 59 cars in the
// byte order of their slots) and eleven prints in the car table's order.
// The hashes and prints of this build are placeholders that match no file.
const std::vector<KnownPack>& known_packs();
const std::vector<Print>& beta_prints();

// The shape print of a vehicle file: FNV-1a 64 over the sorted, distinct
// positions near the car (each coordinate below 50 in magnitude, times 50,
// rounded half away from zero, fed as three little-endian int32); 0 when the
// file cannot be read as a car or no point is near. `count` receives the
// number of distinct points.
uint64_t model_print(const std::vector<uint8_t>& bytes, size_t* count = nullptr);

}  // namespace q9launcher::carpack
