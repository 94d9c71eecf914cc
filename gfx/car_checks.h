// The checks of the car files a player adds (custom cars, car packs) before
// the launcher lists or imports them: the vehicle file against the game's
// header rules and its room for a car, the sound banks against the bank
// format the game reads, and the capped whole-file read for small text files
// such as car.ini. No state; safe on any thread. Each check returns "" for a
// good file, else a lower-case reason the caller puts after the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "asset/bytes.h"

namespace q9native {

inline constexpr size_t kVehicleHeaderRead = 256;  // header bytes looked at
inline constexpr size_t kVehicleMinHeader = 100;
inline constexpr uint64_t kVehicleMinBytes = 5888;    // 0x1700
inline constexpr uint64_t kVehicleMaxBytes = 466944;  // 0x72000, the game's room for a car
inline constexpr uint64_t kSoundBankMinBytes = 48;
inline constexpr uint64_t kSoundBankMaxBytes = 524288;  // 0x80000

// Reads the whole regular file into `bytes` when it is 1..limit bytes long.
// False for a missing, empty, larger or short-read file, and at once for a
// pipe, a device or a folder (nothing blocks).
bool read_small_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, uint64_t limit);

// The vehicle file rules on its first `header_length` bytes (up to 256) and
// its size: "too short for a vehicle file", the header rule's "not a vehicle
// file (version 0x..; 0x15 .. 0x17 are read)", "a prototype disc's car file
// (another layout): use Beta / Prototype cars above", "larger than the
// game's room for a car (<size> bytes)", "shorter than its header says (a
// cut file)", "its header's size is not a car file's".
std::string check_vehicle_file(const uint8_t* header, size_t header_length, uint64_t file_size);
// The same on a whole file held in memory.
std::string check_vehicle_file(q9asset::Bytes file);

// check_vehicle_file of the file's size and first 256 bytes; "cannot be read"
// when neither can be had (a pipe or folder included).
std::string check_vehicle_path(const std::filesystem::path& path);

// "" for a bank the game reads (words 0x809, anything, 0x800, 0x2C, 48 to
// 524288 bytes); else "its sound bank cannot be read", "its sound bank is
// not one (<size> bytes)" or "its sound bank is not one the game reads".
std::string check_sound_bank(const std::filesystem::path& path);

}  // namespace q9native
