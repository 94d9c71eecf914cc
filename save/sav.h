// The port's own save file: a memory card's save directories in one
// checksummed file ("Q9PSAVE1", version 1, payload, CRC-32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "save/card.h"

namespace q9native::save {

// Whole-file reads of saves stop at this size: no save format read here is
// anywhere near it.
inline constexpr uint64_t kMaxSaveFileBytes = 256ull << 20;
// The reader reads at most this many directories, and files of a directory.
inline constexpr uint32_t kMaxSavDirectories = 1024;
inline constexpr uint32_t kMaxSavFiles = 4096;

// The whole .sav file for the directories. Names longer than 255 bytes are
// cut to 255 (the format stores the length in one byte); never fails.
std::vector<uint8_t> write_sav(const CardSaveDirectories& directories);

// The directories of a .sav file; nothing on failure, with the reason.
std::optional<CardSaveDirectories> read_sav(const uint8_t* data, size_t size, std::string* err = nullptr);
inline std::optional<CardSaveDirectories> read_sav(const std::vector<uint8_t>& bytes, std::string* err = nullptr) {
    return read_sav(bytes.data(), bytes.size(), err);
}

// write_sav, then the parent folders, then a durable replace of the file.
bool write_sav_file(const std::filesystem::path& path, const CardSaveDirectories& directories,
                    std::string* err = nullptr);
// read_file_bytes, then read_sav; a reader failure reads "<path>: <reason>".
std::optional<CardSaveDirectories> read_sav_file(const std::filesystem::path& path, std::string* err = nullptr);

// The whole regular file, byte for byte: "cannot open <path>", "cannot read
// <path>" (also for folders, pipes and devices), or "cannot read <path>
// (larger than 256 MiB)".
std::optional<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path, std::string* err = nullptr);

}  // namespace q9native::save
