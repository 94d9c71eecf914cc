// Fixtures shared by the save tests: a scratch folder, whole-file helpers and
// a synthetic game save with a correct checksum.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "save/card.h"

namespace q9test {

// A fresh folder under the system's temporary folder, removed on destruction.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
void write_text(const std::filesystem::path& p, const std::string& text);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
std::string read_text(const std::filesystem::path& p);

void poke32(std::vector<uint8_t>& b, size_t pos, uint32_t v);
uint32_t peek32(const std::vector<uint8_t>& b, size_t pos);

// A 61,772-byte game save, version 16, every profile record unlisted,
// checksum set. fix_checksum recomputes it after edits.
std::vector<uint8_t> make_game_save();
void fix_checksum(std::vector<uint8_t>& save);

// The game's save directory holding the given save file bytes.
q9native::save::CardSaveDirectories game_directories(const std::vector<uint8_t>& save);

// Some bytes that are not all alike.
std::vector<uint8_t> pattern(size_t n, uint32_t seed);

}  // namespace q9test
