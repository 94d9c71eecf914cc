/*
 * Trims, parses and formats the short texts of ini lines. The two number readers differ in
 * strictness: parse_int rejects a text that is not wholly a number, while leading_number takes
 * what it can and limits it.
 */
#include "settings/ini_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "asset/ascii.h"

namespace q9settings::ini {

std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    size_t end = text.size();
    while (end > begin) {
        char c = text[end - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        --end;
    }
    return text.substr(begin, end - begin);
}

std::optional<int32_t> parse_int(std::string_view text) {
    // from_chars takes a leading '-' but not '+'.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        // Without this test "+-5" would lose its plus and be read as -5.
        if (!text.empty() && text[0] == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Both tests are needed: ec reports no digits or a number too large, and end shows leftovers,
    // as in "12a".
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int32_t leading_number(std::string_view text) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(q9asset::ascii_leading_int(text), 0, std::numeric_limits<int32_t>::max()));
}

std::string int_text(int64_t value) {
    // The longest int64_t text has 20 characters, so the conversion cannot run out of room.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    return std::string(buf, end);
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace q9settings::ini
