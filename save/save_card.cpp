/*
 * Keeps an emulated memory card as one block of memory and works out the readings of the emulated
 * clock. An attach replaces the image with one built from save directories and sets the slot; page
 * reads, page writes and erases then work on that image and are refused while no slot is set.
 * Separate functions load the old per-slot folders, pick the starting slot and parse the
 * environment's text. The clock depends only on a base time and a frame count, so equal inputs
 * give equal readings.
 */
#include "save/save_card.h"
#include "save/fs_util.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/read_file.h"
#include "save/any_save.h"
#include "save/card_image.h"

namespace q9native::save {

using detail::set_err;

namespace fs = std::filesystem;

namespace {

// A variable that is set but empty counts as not set.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// C++ division rounds toward zero, but a time before 1970 belongs to the day below: -18000 / 86400
// gives 0, and the correction makes it -1.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Holds two decimal digits, so v must be 0 to 99: 59 becomes 0x59.
uint8_t bcd(int64_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] SaveCard
// ---------------------------------------------------------------------------

std::optional<SaveCard> SaveCard::open(fs::path save_folder, std::string* err) {
    SaveCard card(std::move(save_folder));
    if (const char* v = env_value("Q9NATIVE_CARD_CLOCK")) {
        if (!parse_clock(v, card.clock_reply)) {
            set_err(err, std::string("Q9NATIVE_CARD_CLOCK: expected 16 hex digits (8 reply bytes), got '") + v + "'");
            return std::nullopt;
        }
        card.clock_set = true;
    }
    if (const char* v = env_value("Q9NATIVE_CARD_FILE_TIME")) {
        int64_t t = 0;
        if (!parse_signed_decimal(v, t)) {
            set_err(err, std::string("Q9NATIVE_CARD_FILE_TIME: expected Unix seconds, got '") + v + "'");
            return std::nullopt;
        }
        card.file_time = t;
    }
    return card;
}

bool SaveCard::attach(int32_t slot_number, std::string* err) {
    // The old card goes first, so a failed load leaves no card in rather than the previous one.
    detach_quietly();
    auto dirs = load_profile_slot(folder, slot_number, err, file_time);
    if (!dirs) return false;
    return attach_directories(slot_number, *dirs, err);
}

bool SaveCard::attach_directories(int32_t slot_number, const CardSaveDirectories& directories, std::string* err) {
    detach_quietly();
    std::vector<uint8_t> built = build_card_image(directories, err);
    if (built.empty()) return false;
    image = std::move(built);
    slot = slot_number;
    inserted = true;
    return true;
}

// inserted may stay set here without effect: probe looks at slot first, and the next attach sets
// the flag anyway.
void SaveCard::detach_quietly() {
    slot.reset();
    written = false;
    image.clear();
}

void SaveCard::detach() {
    // Must run before detach_quietly, which clears both written and slot.
    if (written) std::fprintf(stderr, "[save-card] detach: slot %d's writes left in the image\n", slot ? *slot : 0);
    detach_quietly();
}

int SaveCard::probe() {
    ++probes;
    if (!slot) return 0;
    if (inserted) {
        inserted = false;
        return 2;
    }
    return 1;
}

bool SaveCard::read_pages(uint32_t first_page, uint32_t count, uint8_t* dest, size_t dest_size) {
    // Dividing dest_size avoids a product that could overflow, and the page sum is taken in 64
    // bits for the same reason. The limits are kCardPages and not image.size(), so an attached
    // image must have its full size.
    if (dest_size / kCardPageBytes < count || first_page >= kCardPages || !slot ||
        uint64_t(first_page) + count > kCardPages)
        return false;
    std::memcpy(dest, image.data() + size_t(first_page) * kCardPageBytes, size_t(count) * kCardPageBytes);
    pages_read += count;
    return true;
}

bool SaveCard::write_pages(uint32_t first_page, const uint8_t* source, size_t size) {
    // Only whole pages are taken; a refused write changes neither the image nor the counters.
    if (!slot || first_page > kCardPages - 1 || size % kCardPageBytes != 0 ||
        uint64_t(first_page) + size / kCardPageBytes > kCardPages)
        return false;
    std::memcpy(image.data() + size_t(first_page) * kCardPageBytes, source, size);
    pages_written += size / kCardPageBytes;
    written = true;
    // Looked up on each write, and unlike the switches read through env_value, an empty value
    // turns it on too.
    if (std::getenv("Q9NATIVE_CARD_TRACE")) {
        std::fprintf(stderr, "[save-card] write pages %u..%u (slot %d)\n", first_page,
                     unsigned(first_page + size / kCardPageBytes - 1), *slot);
    }
    return true;
}

bool SaveCard::erase_block(uint32_t block) {
    if (!slot || block >= kCardBlocks) return false;
    const size_t block_bytes = kCardBlockPages * kCardPageBytes;
    // Erased flash reads as all ones, hence 0xFF and not zero.
    std::memset(image.data() + size_t(block) * block_bytes, 0xFF, block_bytes);
    ++blocks_erased;
    written = true;
    if (std::getenv("Q9NATIVE_CARD_TRACE"))
        std::fprintf(stderr, "[save-card] erase block %u (slot %d)\n", block, *slot);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Legacy slot folders and the active slot
// ---------------------------------------------------------------------------

std::optional<CardSaveDirectories> load_profile_slot(const fs::path& save_folder, int32_t slot, std::string* err,
                                                     std::optional<int64_t> unix_time) {
    if (slot < 1 || slot > 5) {
        set_err(err, "invalid slot " + std::to_string(slot));
        return std::nullopt;
    }
    const fs::path legacy = save_folder / ("profile-" + std::to_string(slot));
    std::vector<fs::path> subs;
    std::error_code ec;
    // A missing folder sets ec, so the loop is skipped and the result is an empty list, not a
    // failure.
    fs::directory_iterator it(legacy, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // Has its own error code, so an entry whose type cannot be read is skipped without ending
        // the loop.
        std::error_code kind_ec;
        if (!it->is_directory(kind_ec)) continue;
        if (subs.size() >= kMaxFolderCardDirectories) {
            set_err(err, "cannot read " + legacy.string() + ": more than 1024 save folders");
            return std::nullopt;
        }
        subs.push_back(it->path());
    }
    // Directory iteration has no fixed order; sorting gives the same card layout for the same
    // folders. Names compare by code unit, so "B" comes before "a".
    std::sort(subs.begin(), subs.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    CardSaveDirectories out;
    for (const fs::path& sub : subs) {
        auto d = load_save_folder(sub, err, unix_time);
        if (!d) return std::nullopt;
        out.push_back(std::move(*d));
    }
    return out;
}

int read_active_slot(const fs::path& save_folder) {
    // Two bytes when written here; a larger file than the cap reads as no slot.
    std::string text;
    if (!q9launcher::read_file_bytes(save_folder / "active-slot.txt", text, kMaxActiveSlotBytes)) return 1;
    const char* buf = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n &&
           (buf[i] == ' ' || buf[i] == '\t' || buf[i] == '\n' || buf[i] == '\v' || buf[i] == '\f' || buf[i] == '\r'))
        ++i;
    if (i < n && buf[i] == '+') ++i;
    int64_t value = 0;
    int digits = 0;
    // Reading stops at the first character that is not a digit: " +3\n" and "3x" give 3, while
    // "-2" has no digits and gives 1. Ten digits give 1 even with leading zeros, and nine cannot
    // overflow value.
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        if (++digits > 9) return 1;
        value = value * 10 + (buf[i] - '0');
    }
    if (digits == 0 || value < 1 || value > 5) return 1;
    return int(value);
}

// ---------------------------------------------------------------------------
// [SECTION] The clock
// ---------------------------------------------------------------------------

bool parse_clock(std::string_view text, std::array<uint8_t, 8>& out) {
    if (text.size() != 16) return false;
    // Filled apart from out so that a bad digit halfway leaves out untouched. "0000001200070904"
    // gives the bytes 00 00 00 12 00 07 09 04, the same as the default clock_reply.
    std::array<uint8_t, 8> bytes{};
    for (size_t i = 0; i < 8; ++i) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = uint8_t(hi << 4 | lo);
    }
    out = bytes;
    return true;
}

bool parse_signed_decimal(std::string_view text, int64_t& out) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    constexpr uint64_t kMaxMagnitude = 9223372036854775799ull;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = uint64_t(c - '0');
        // Tested before the multiplication, so v * 10 + d cannot pass kMaxMagnitude. That limit is
        // below the int64_t maximum, so the negation further down cannot overflow either.
        if (v > (kMaxMagnitude - d) / 10) return false;
        v = v * 10 + d;
    }
    out = negative ? -int64_t(v) : int64_t(v);
    return true;
}

bool parse_rtc(std::string_view text, RtcBase& out) {
    // Splits at the first comma; a second one lands in the offset and fails there as a non-digit.
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    int64_t seconds = 0, offset = 0;
    if (!parse_signed_decimal(text.substr(0, comma), seconds) || !parse_signed_decimal(text.substr(comma + 1), offset))
        return false;
    if (seconds < 0 || offset < -50400 || offset > 50400) return false;
    out.unix_seconds = seconds;
    out.utc_offset = int32_t(offset);
    return true;
}

// 60000 frames last 1001 seconds, so 3600 frames give 60 whole seconds (60.06 cut down).
uint64_t rtc_bcd(const RtcBase& base, uint64_t frames) {
    // Wrapping arithmetic: the base is at most about 9.2e18 seconds.
    const uint64_t elapsed = frames * 1001ull / 60000ull;
    // 32400 seconds are nine hours, added on top of the base's own offset. Base 0 with offset
    // -50400 gives t = -18000, which is day -1 at 68400 seconds, or 19:00:00.
    const int64_t t = int64_t(uint64_t(base.unix_seconds) + elapsed + uint64_t(int64_t(base.utc_offset)) + 32400ull);
    const int64_t days = floor_div(t, 86400);
    const int64_t sod = (t % 86400 + 86400) % 86400;
    int64_t year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    const int64_t yy = ((year % 100) + 100) % 100;
    // Kept in 64 bits because the shifts go up to 56, more than an int can take.
    const uint64_t b1 = bcd(sod % 60), b2 = bcd(sod / 60 % 60), b3 = bcd(sod / 3600);
    const uint64_t b5 = bcd(day), b6 = bcd(month), b7 = bcd(yy);
    return b1 << 8 | b2 << 16 | b3 << 24 | b5 << 40 | b6 << 48 | b7 << 56;
}

std::optional<uint64_t> rtc_now(uint64_t frames, std::string* err) {
    static std::mutex mutex;
    static std::atomic<bool> ready{false};
    static std::optional<RtcBase> base;
    // Once ready is seen as true, base no longer changes and is read without the lock. The second
    // test under the lock keeps a thread that waited from parsing again.
    if (!ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!ready.load(std::memory_order_relaxed)) {
            if (const char* v = env_value("Q9NATIVE_RTC")) {
                RtcBase b;
                if (!parse_rtc(v, b)) {
                    set_err(err,
                            std::string("Q9NATIVE_RTC: expected <unix seconds>,<UTC offset seconds>, got '") + v + "'");
                    return std::nullopt;
                }
                base = b;
            }
            // Reached with or without the variable, but not after a malformed one, which leaves
            // ready false for the next call. The release order makes base visible to threads that
            // see the flag.
            ready.store(true, std::memory_order_release);
        }
    }
    return base ? rtc_bcd(*base, frames) : kFixedRtcReading;
}

}  // namespace q9native::save
