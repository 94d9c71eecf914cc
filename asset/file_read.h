// Whole-file reads of game data by a path held as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q9asset {

// Reads the whole file `name` (a path taken byte for byte, no conversion)
// through the game-data layer: overlay replacements, files inside disc
// images and host files. False when it is missing, a folder or unreadable.
bool read_file(const std::string& name, std::vector<uint8_t>& bytes);

}  // namespace q9asset
