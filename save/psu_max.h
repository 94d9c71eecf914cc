// Single-directory exports of other PS2 save tools: .psu (the directory's
// card entries with the files' contents between them; read and written) and
// .max (a header and the files compressed with LZARI; read only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "save/card.h"

namespace q9native::save {

// A .max may unpack to at most this many bytes and hold at most 4096 files;
// both are checked before anything is unpacked.
inline constexpr uint32_t kMaxUnpackedBytes = 64u << 20;
inline constexpr uint32_t kMaxMaxFiles = 4096;

std::optional<CardSaveDirectory> read_psu(const uint8_t* data, size_t size, std::string* err = nullptr);
std::vector<uint8_t> write_psu(const CardSaveDirectory& directory);

// Appends one 512-byte card entry: mode, length, the two times and the first
// 31 bytes of the name; every other byte 0.
void put_dir_entry(std::vector<uint8_t>& out, uint16_t mode, uint32_t length, const CardTimestamp& created,
                   const CardTimestamp& modified, std::string_view name);

std::optional<CardSaveDirectory> read_max(const uint8_t* data, size_t size, std::string* err = nullptr);
// The files of an unpacked .max stream: the second half of read_max.
std::optional<CardSaveDirectory> read_max_files(const uint8_t* data, size_t size, uint32_t file_count,
                                                const std::string& directory_name, std::string* err = nullptr);

// Okumura's LZARI (LZ77 over a 4096-byte ring with adaptive arithmetic
// coding) unpacked to exactly output_length bytes; nothing when the input
// runs out by more than 64 bits.
std::optional<std::vector<uint8_t>> lzari_decode(const uint8_t* data, size_t length, size_t output_length);

}  // namespace q9native::save
