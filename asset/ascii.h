// ASCII text that never depends on the locale: letter case, for the names
// that the game's formats and the file systems compare without regard to it
// (disc paths, file extensions, ini keys), and the leading number of an ini
// value. Bytes outside A..Z are left alone, so UTF-8 passes through intact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace q9asset {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

constexpr bool ascii_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// A leading decimal number: spaces and tabs skipped, an optional sign, then
// the digits up to the first other character; no digits give 0, and a number
// beyond 64 bits saturates (at INT64_MIN or INT64_MAX).
constexpr int64_t ascii_leading_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Gathered as the negative value, whose range reaches one further.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (INT64_MIN + digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == INT64_MIN ? INT64_MAX : -value;
}

}  // namespace q9asset
