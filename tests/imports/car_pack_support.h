// Fixtures of the car-pack tests: game-layout car files that pass the
// vehicle file checks (their vertices and paint chosen), sound banks, and a
// synthetic game whose PVEH holds the prototype donors and COMP/CAR7 with
// its .HWD, and whose DATA/GLOBALUS.BIN names its race cars. Shared by the
// imports and the App tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/car_builder.h"

namespace q9test {

// A game-layout car whose one mesh holds these vertices; the paint seed
// changes its texture and texture coordinates, never its shape.
std::vector<uint8_t> shaped_car(const std::vector<CarVertex>& vertices, uint32_t paint = 1);
// A game-layout car of its own shape (seed below 40: its points lie near).
std::vector<uint8_t> mod_car(uint32_t seed);
// A sound bank the game reads, 64 bytes or more (the seed makes it its own).
std::vector<uint8_t> sound_bank(uint32_t seed);

// The 67 race-car names of the fixture game: "Compact Type 1", then
// "Car 2" .. "Car 67".
std::vector<std::string> fixture_car_names();
// make_donor_game (prototype_support.h) with PVEH/COMP/CAR7.VGV (game_car7)
// and PVEH/COMP/CAR7.HWD (sound_bank(7)) and DATA/GLOBALUS.BIN.
void make_named_game(const std::filesystem::path& root);
std::vector<uint8_t> game_car7();

}  // namespace q9test
