// The one in-memory model of a PS2 memory card's saves that every save format
// meets in: save directories with their files, the card's date and time, its
// 8-byte on-card form, the name rules of the writers and readers, CRC-32 and
// the little-endian appenders the writers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asset/bytes.h"

namespace q9native::save {

// Card time is UTC + 9 hours.
inline constexpr int64_t kCardTimeOffset = 32400;

// Mode bits of a card entry.
inline constexpr uint16_t kModeFile = 0x0010;
inline constexpr uint16_t kModeDir = 0x0020;
inline constexpr uint16_t kModeExists = 0x8000;
// Modes given to entries read from sources that carry none.
inline constexpr uint16_t kDefaultDirMode = 0x8427;
inline constexpr uint16_t kDefaultFileMode = 0x8497;
inline constexpr uint16_t kMaxFileMode = 0x8417;

struct CardTimestamp {
    uint16_t year = 2000;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    friend bool operator==(const CardTimestamp&, const CardTimestamp&) = default;
};

struct CardSaveFile {
    std::string name;
    std::vector<uint8_t> bytes;
    CardTimestamp created;
    CardTimestamp modified;
    uint16_t mode = kDefaultFileMode;

    friend bool operator==(const CardSaveFile&, const CardSaveFile&) = default;
};

struct CardSaveDirectory {
    std::string name;
    CardTimestamp created;
    CardTimestamp modified;
    uint16_t mode = kDefaultDirMode;
    std::vector<CardSaveFile> files;

    friend bool operator==(const CardSaveDirectory&, const CardSaveDirectory&) = default;
};

using CardSaveDirectories = std::vector<CardSaveDirectory>;

// Unix seconds to card time (year clamped into 0..65535) and back. Month 0
// reads as 1 and above 12 as 12, day 0 as 1 and above 31 as 31.
CardTimestamp card_timestamp_from_unix(int64_t seconds);
int64_t unix_from_card_timestamp(const CardTimestamp& t);

// Days since 1970-01-01 to a proleptic Gregorian year, month and day.
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day);

// Appends the 8-byte card form: 0, second, minute, hour, day, month, year (LE16).
void put_card_timestamp(std::vector<uint8_t>& out, const CardTimestamp& t);
// Reads the 8-byte card form at pos (byte 0 ignored); zeros past the end.
CardTimestamp get_card_timestamp(const uint8_t* data, size_t size, size_t pos);

// The little-endian appenders of the binary writers (one pair for the whole
// program, shared with the zip writer).
using q9asset::put_le16;
using q9asset::put_le32;

// Names the card-image builder stores: 1..31 bytes, not "." or "..", no NUL, no '/'.
bool is_storable_name(std::string_view name);
// Names the readers accept from a file or image: as above, and no '\\' either.
bool is_safe_card_name(std::string_view name);

// The reflected CRC-32 of zip and zlib, continuing from crc (0 to start).
uint32_t crc32(const void* data, size_t length, uint32_t crc);

}  // namespace q9native::save
