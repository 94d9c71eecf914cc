// The emulated PS2 memory card the game plays on, the legacy per-slot save
// folders, the slot the game starts with, and the emulated PS2 clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "save/card.h"

namespace q9native::save {

// An 8 MiB card built in memory from save directories, read and written page
// by page and erased block by block. It never writes to disk: its owner takes
// the image back. One thread uses it.
struct SaveCard {
    std::filesystem::path folder;
    std::optional<int32_t> slot;  // a card is in exactly while this is set
    std::vector<uint8_t> image;
    bool inserted = false;  // set by an attach, cleared by the next probe
    bool written = false;   // a page written or a block erased since the last attach or detach
    std::array<uint8_t, 8> clock_reply{0x00, 0x00, 0x00, 0x12, 0x00, 0x07, 0x09, 0x04};
    bool clock_set = false;
    std::optional<int64_t> file_time;
    uint64_t probes = 0;
    uint64_t pages_read = 0;
    uint64_t pages_written = 0;
    uint64_t blocks_erased = 0;

    // A card without its environment switches; use open() in the game.
    explicit SaveCard(std::filesystem::path save_folder) : folder(std::move(save_folder)) {}

    // A card for the folder with Q9NATIVE_CARD_CLOCK (16 hex digits, the
    // clock reply) and Q9NATIVE_CARD_FILE_TIME (Unix seconds dating the
    // legacy slot folders' entries) read once; a malformed switch is refused
    // with its reason.
    static std::optional<SaveCard> open(std::filesystem::path save_folder, std::string* err = nullptr);

    // Inserts a card built from the slot's legacy folder, or from directories.
    bool attach(int32_t slot_number, std::string* err = nullptr);
    bool attach_directories(int32_t slot_number, const CardSaveDirectories& directories, std::string* err = nullptr);
    void detach_quietly();
    // As detach_quietly, warning on standard error when the card was written.
    void detach();

    // 0 no card, 2 on the first probe after an attach, 1 otherwise.
    int probe();
    bool read_pages(uint32_t first_page, uint32_t count, uint8_t* dest, size_t dest_size);
    bool write_pages(uint32_t first_page, const uint8_t* source, size_t size);
    bool erase_block(uint32_t block);
};

// The save directories of the legacy folder "profile-N" (slot 1..5), one per
// subfolder in name order; a missing folder is an empty (fresh) card.
std::optional<CardSaveDirectories> load_profile_slot(const std::filesystem::path& save_folder, int32_t slot,
                                                     std::string* err = nullptr,
                                                     std::optional<int64_t> unix_time = std::nullopt);

// The slot (1..5) that "active-slot.txt" names; 1 for anything else. A file
// over kMaxActiveSlotBytes is not read.
inline constexpr uint64_t kMaxActiveSlotBytes = uint64_t(1) << 20;
int read_active_slot(const std::filesystem::path& save_folder);

// Exactly 16 hex digits into 8 bytes; false (and out unchanged) otherwise.
bool parse_clock(std::string_view text, std::array<uint8_t, 8>& out);

struct RtcBase {
    int64_t unix_seconds = 0;
    int32_t utc_offset = 0;
};

// "<unix seconds>,<UTC offset seconds>": seconds not negative, the offset in
// -50400..50400; false (and out unchanged) otherwise.
bool parse_rtc(std::string_view text, RtcBase& out);
// A signed decimal: optional sign, digits only, magnitude at most 9223372036854775799.
bool parse_signed_decimal(std::string_view text, int64_t& out);

// The clock's 8-byte BCD reading (byte 0 lowest): 0, second, minute, hour, 0,
// day, month, year % 100, frames counted at 60000/1001 per second.
uint64_t rtc_bcd(const RtcBase& base, uint64_t frames);
// The reading of Q9NATIVE_RTC's base (read once per process), or the fixed
// 2004-09-07 12:00:00 without one; nothing, with the reason, when the
// variable is malformed (and the next call reads it again).
std::optional<uint64_t> rtc_now(uint64_t frames, std::string* err = nullptr);

inline constexpr uint64_t kFixedRtcReading = 0x0409070012000000ull;

}  // namespace q9native::save
