// Reading whatever save the player points at (a .sav, a card image, a .psu or
// .max export, a PCSX2 folder card or one save-directory folder), and picking
// the game's own save out of what was read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "save/card.h"

namespace q9native::save {

// The game's save directory and its one file, and the file's shape.
inline constexpr char kGameSaveName[] = "BASLUS-58291";
inline constexpr size_t kGameSaveBytes = 61772;
inline constexpr uint32_t kGameSaveVersion = 16;
// A save folder is read with at most this many files, and this many bytes in all.
inline constexpr size_t kMaxFolderFiles = 4096;
inline constexpr uint64_t kMaxFolderBytes = 256ull << 20;
// A folder card is read with at most this many save folders.
inline constexpr size_t kMaxFolderCardDirectories = 1024;

// One host folder as one save directory, named after the folder; its files
// dated with unix_time when given, else with their own last-write times.
std::optional<CardSaveDirectory> load_save_folder(const std::filesystem::path& folder, std::string* err = nullptr,
                                                  std::optional<int64_t> unix_time = std::nullopt);

// Any save by its content; a failure names the path.
std::optional<CardSaveDirectories> read_any(const std::filesystem::path& path, std::string* err = nullptr);

// The first directory named BASLUS-58291, as a list of one.
std::optional<CardSaveDirectories> game_save(const CardSaveDirectories& directories, std::string* err = nullptr);

// Whether the game's save file is whole: its size, version 16 and word sum.
bool game_save_intact(const CardSaveDirectories& directories, std::string* err = nullptr);

// The wrapping sum of the little-endian words before the last one, which is
// the game's checksum word.
uint32_t game_save_word_sum(const uint8_t* data, size_t size);

}  // namespace q9native::save
