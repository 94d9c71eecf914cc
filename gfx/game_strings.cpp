/*
 * Turns the raw bytes of a string table into UTF-8 texts and finds a fixed run of car names among
 * them. read_strings checks the header, then sends each offset through decode_string under a
 * shared byte budget; car_names takes the resulting list and searches it for the run's first name.
 * name_index needs no list: it computes the position a class code and number have in that run.
 * Unusable input comes back as an empty list, an empty text or -1.
 */
#include "gfx/game_strings.h"

#include <array>

#include "asset/ascii.h"
#include "asset/utf8_clean.h"

namespace q9launcher::showroom {

namespace {

// The string whose first UTF-16LE unit lies at `at`, up to a 0 unit, the last
// whole unit of the file or kStringUnitsMax units. An unpaired surrogate
// (also one whose partner lies past that end) stands for itself.
std::string decode_string(q9asset::Bytes file, size_t at) {
    std::string out;
    if (at >= file.size) return out;
    // The cap is tested on the bytes left, not on at plus the cap. at is below the size here, so
    // the subtraction cannot wrap.
    const size_t end = file.size - at > 2 * kStringUnitsMax ? at + 2 * kStringUnitsMax : file.size;
    while (end - at >= 2) {
        uint32_t unit = file.u16(at);
        if (unit == 0) break;
        at += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && end - at >= 2) {
            const uint32_t low = file.u16(at);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        q9asset::append_utf8(out, unit);
    }
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = q9asset::ascii_upper(c);
    return out;
}

}  // namespace

std::vector<std::string> read_strings(q9asset::Bytes file) {
    std::vector<std::string> out;
    if (file.size < 16) return out;
    const uint32_t count = file.u32(8);
    const uint32_t table = file.u32(12);
    // The count is bounded before it is multiplied, so the table size is at most 400,000 bytes.
    if (count < 1 || count > kStringCountMax || table < 16 || !file.has(table, size_t{count} * 4)) return out;
    out.reserve(count);
    size_t decoded = 0;
    bool full = false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string text;
        if (!full) {
            text = decode_string(file, file.u32(table + size_t{i} * 4));
            // decoded never passes the limit, so the subtraction cannot wrap. The text that would
            // cross it is dropped too; later entries are still pushed, as empty texts, so indices
            // stay in step with the table.
            if (text.size() > kStringsDecodedMax - decoded) {
                full = true;
                text.clear();
            }
            decoded += text.size();
        }
        out.push_back(std::move(text));
    }
    return out;
}

std::string trim_game_text(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

std::vector<std::string> car_names(const std::vector<std::string>& strings) {
    constexpr std::string_view kFirstName = "COMPACT TYPE 1";
    size_t start = strings.size();
    size_t all_caps = strings.size();
    for (size_t i = 0; i < strings.size(); ++i) {
        const std::string trimmed = trim_game_text(strings[i]);
        const std::string upper = ascii_upper(trimmed);
        if (upper != kFirstName) continue;
        if (trimmed != upper) {
            start = i;  // the game's own mixed-case name ends the search
            break;
        }
        if (all_caps == strings.size()) all_caps = i;
    }
    if (start == strings.size()) start = all_caps;
    // A mixed-case match with too few strings after it gives the empty list; the all-caps match is
    // not tried instead.
    if (start == strings.size() || strings.size() - start < kCarNameCount) return {};
    std::vector<std::string> names;
    names.reserve(kCarNameCount);
    for (size_t i = start; i < start + kCarNameCount; ++i) names.push_back(trim_game_text(strings[i]));
    return names;
}

int name_index(std::string_view class_code, int number) {
    if (class_code.size() != 4) return -1;
    const std::string code = ascii_upper(class_code);
    // The five classes of ten cars, in the run's order.
    constexpr std::array<std::string_view, 5> kTens = {"COMP", "MSCL", "CUPE", "SPRT", "SUPR"};
    for (size_t k = 0; k < kTens.size(); ++k) {
        // A known class returns here even when its number is out of range. CUPE 3 gives 2 * 10 + 3
        // - 1 = 22.
        if (code == kTens[k]) return number >= 1 && number <= 10 ? int(k) * 10 + number - 1 : -1;
    }
    if (code == "HSPC") {
        if (number >= 20 && number <= 23) return number + 30;
        if (number == 24 || number == 25) return number + 31;
        return -1;
    }
    if (code == "HEVY") {
        if (number == 36) return 54;
        if (number >= 1 && number <= 10) return number + 56;
    }
    return -1;
}

}  // namespace q9launcher::showroom
