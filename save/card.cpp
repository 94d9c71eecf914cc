/*
 * Converts between Unix seconds and the card's calendar time, packs and unpacks that time, and
 * checks entry names. Both directions of the time conversion pass through a count of days since
 * 1970-01-01: the offset is added before the split into day and time, and taken off again after
 * the way back. The functions share no state, and out-of-range input is clamped or carried over
 * rather than reported.
 */
#include "save/card.h"

#include <limits>

#include "core/zip_writer.h"

namespace q9native::save {

namespace {

// Rounds towards minus infinity where plain division rounds towards zero, so times before 1970
// land on the right day: -1 by 86400 gives -1, not 0. b must not be 0.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Counts in years that begin on 1 March, which puts the leap day last. For 1970-01-01: y 1969, era
// 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    if (m <= 2) --y;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = m > 2 ? m - 3 : m + 9;
    const int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool name_rule(std::string_view name, bool refuse_backslash) {
    if (name.empty() || name.size() > 31 || name == "." || name == "..") return false;
    for (char c : name) {
        // A NUL would end the name early in its fixed field, and a slash would split it into a
        // path.
        if (c == '\0' || c == '/' || (refuse_backslash && c == '\\')) return false;
    }
    return true;
}

}  // namespace

// Days since 1970-01-01 to a proleptic Gregorian date (eras of 146097 days,
// years beginning on 1 March).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365; the last term keeps the era's final day,
    // 146096, in year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = unsigned(doy - (153 * mp + 2) / 5 + 1);
    m = unsigned(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2) ++y;
}

CardTimestamp card_timestamp_from_unix(int64_t seconds) {
    // Saturate rather than overflow at the far end of the range.
    const int64_t kMax = std::numeric_limits<int64_t>::max();
    const int64_t t = seconds > kMax - kCardTimeOffset ? kMax : seconds + kCardTimeOffset;
    const int64_t days = floor_div(t, 86400);
    // The second remainder lifts a negative one into 0..86399: for t = -7600 it gives 78800, or
    // 21:53:20 on the day before.
    const int64_t sod = (t % 86400 + 86400) % 86400;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    CardTimestamp out;
    out.year = uint16_t(y < 0 ? 0 : y > 65535 ? 65535 : y);
    out.month = uint8_t(m);
    out.day = uint8_t(d);
    out.hour = uint8_t(sod / 3600);
    out.minute = uint8_t(sod / 60 % 60);
    out.second = uint8_t(sod % 60);
    return out;
}

int64_t unix_from_card_timestamp(const CardTimestamp& t) {
    unsigned m = t.month == 0 ? 1 : t.month > 12 ? 12 : t.month;
    unsigned d = t.day == 0 ? 1 : t.day > 31 ? 31 : t.day;
    // A day past the month's end runs into the next month, so 31 February counts as 3 March in a
    // common year.
    const int64_t days = days_from_civil(t.year, m, d);
    return days * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second - kCardTimeOffset;
}

void put_card_timestamp(std::vector<uint8_t>& out, const CardTimestamp& t) {
    out.push_back(0);
    out.push_back(t.second);
    out.push_back(t.minute);
    out.push_back(t.hour);
    out.push_back(t.day);
    out.push_back(t.month);
    put_le16(out, t.year);
}

CardTimestamp get_card_timestamp(const uint8_t* data, size_t size, size_t pos) {
    // Testing pos first keeps size - pos from wrapping below zero.
    auto at = [&](size_t k) -> uint8_t { return pos <= size && k < size - pos ? data[pos + k] : 0; };
    CardTimestamp t;
    t.second = at(1);
    t.minute = at(2);
    t.hour = at(3);
    t.day = at(4);
    t.month = at(5);
    t.year = uint16_t(at(6) | at(7) << 8);
    return t;
}

bool is_storable_name(std::string_view name) { return name_rule(name, false); }
bool is_safe_card_name(std::string_view name) { return name_rule(name, true); }

uint32_t crc32(const void* data, size_t length, uint32_t crc) {
    // Empty input may come with a null pointer, so it is answered here and not passed on.
    if (length == 0) return crc;
    return q9port::crc32_of(data, length, crc);
}

}  // namespace q9native::save
