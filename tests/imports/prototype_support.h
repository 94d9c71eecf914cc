// Fixtures of the prototype-car import: prototype car files (versions 0x15
// and 0x14) and donor cars with an engine-sound tail from the car builder, a
// synthetic game whose PVEH holds the donors, two prototype discs (June 8 and
// June 21, by their car lists) as folders, and test tables whose hashes are
// those of the fixtures. Shared by the imports and the App tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imports/beta_tables.h"
#include "tests/common/temp_dir.h"

namespace q9test {

// A prototype car file that converts (version 0x15 or 0x14); the seed makes
// its meshes, and so its hash, its own.
std::vector<uint8_t> prototype_car(uint32_t version, uint32_t seed);
// A game-layout car with an engine-sound tail (a donor, or a mod car).
std::vector<uint8_t> game_car(uint32_t seed);

// The car lists of the two discs (their bytes name the disc).
std::vector<uint8_t> vlist_bytes(const std::string& disc_key);

// The synthetic game (tests/common/game_disc.h) with PVEH/VLIST.BIN and a
// donor for each "CLASS/CARn" given.
void make_donor_game(const std::filesystem::path& root, const std::vector<std::string>& donors);
// The donors the fixture discs' cars take, and two more for the file tests.
const std::vector<std::string>& fixture_donors();

// The June 21 demo's fixture: VEHICLES/VLIST.BIN, vehicles/hevy/car4.vgv
// (v0x15, lower case) and VEHICLES/MSCL/CAR2.VGV (v0x14). The June 8
// prototype's: its list, VEHICLES/COMP/CAR9.VGV and VEHICLES/MSCL/CAR2.VGV.
void make_prototype_disc(const std::filesystem::path& root, const std::string& disc_key);
// The bytes of one fixture car: "jun21-hevy-car4", "jun21-mscl-car2",
// "jun08-comp-car9", "jun08-mscl-car2".
std::vector<uint8_t> fixture_car(const std::string& key);

// The built-in tables with the fixtures' list and file hashes, swapped in
// while the object lives.
class FixtureTables {
public:
    FixtureTables();
    ~FixtureTables();
    FixtureTables(const FixtureTables&) = delete;
    FixtureTables& operator=(const FixtureTables&) = delete;
    std::vector<q9asset::beta::Disc> discs;
    std::vector<q9asset::beta::Car> cars;
};

}  // namespace q9test
