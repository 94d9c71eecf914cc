// Whole-file reads of game data by a path held as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q9asset {

// Reads the whole file `name` (a path taken byte for byte, no conversion)
// through the game-data layer: overlay replacements, files inside disc
// images and host files. False when it is missing, a folder, unreadable or
// larger than `cap` bytes.
bool read_file(const std::string& name, std::vector<uint8_t>& bytes, uint64_t cap = UINT64_MAX);

}  // namespace q9asset
