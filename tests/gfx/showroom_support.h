// Fixtures of the showroom's tests: the game's string table (DATA/GLOBALUS.BIN)
// built from UTF-16 texts, and vehicle files that pass the car file checks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/car_builder.h"

namespace q9test {

// A string table: 8 zero bytes, the count, the offset table at 16, then each
// string's UTF-16LE units, each followed by a 0 unit (not the last one when
// `terminate_last` is false, so that it runs to the end of the file).
std::vector<uint8_t> string_table(const std::vector<std::u16string>& strings, bool terminate_last = true);

// A UTF-16 text of ASCII characters.
std::u16string u16(const std::string& ascii);

// A game car from the car builder that passes check_vehicle_file, written to
// `path` (folders made).
void write_vehicle(const std::filesystem::path& path);
// A sound bank the game reads (words 0x809, 0, 0x800, 0x2C; 64 bytes).
void write_sound_bank(const std::filesystem::path& path);

// A car of LOD block 3: an open box 4 long, 1.2 high and 1.8 wide on y = 0
// (none of its faces when `faces` is false), whose 16 x 16 texture of 4 bits
// has the paint (index 1) around a 4 x 4 logo (index 2) in three palettes:
// the paint blue, red and green, the logo the same light grey in each. The
// palette byte says `palette_byte` palettes.
BuiltCar painted_box_car(int palette_byte = 3, bool faces = true);

}  // namespace q9test
