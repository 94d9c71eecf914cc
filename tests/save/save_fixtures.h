// Fixtures shared by the save tests: a synthetic game save with a correct
// checksum, and the common scratch folder and whole-file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "save/card.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9test {

std::string read_text(const std::filesystem::path& p);

void poke32(std::vector<uint8_t>& b, size_t pos, uint32_t v);
uint32_t peek32(const std::vector<uint8_t>& b, size_t pos);

// A 61,772-byte game save, version 16, every profile record unlisted,
// checksum set. fix_checksum recomputes it after edits.
std::vector<uint8_t> make_game_save();
void fix_checksum(std::vector<uint8_t>& save);

// The game's save directory holding the given save file bytes.
q9native::save::CardSaveDirectories game_directories(const std::vector<uint8_t>& save);

}  // namespace q9test
