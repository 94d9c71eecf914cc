// Small text helpers shared by the settings folder's ini readers and writers.
// Numbers are read and written without the C locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace q9settings::ini {

// Without leading spaces and tabs, and trailing spaces, tabs, CR and LF.
std::string_view trim(std::string_view text);

// A decimal integer, optionally signed, that makes up the whole text and
// fits 32 bits; nothing otherwise.
std::optional<int32_t> parse_int(std::string_view text);

// The leading decimal number (q9asset::ascii_leading_int), 0 when none or
// negative, saturating at INT32_MAX.
int32_t leading_number(std::string_view text);

// The number in decimal, "-" in front when negative.
std::string int_text(int64_t value);

// The text without CR and LF, so that a value cannot add a line to a file.
std::string one_line(std::string_view text);

// Calls `line_fn(line)` for each line of the text (split at LF; the text after
// the last LF is a line too). Stops early when `line_fn` returns false.
template <class Fn>
void for_each_line(std::string_view text, Fn&& line_fn) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (!line_fn(text.substr(start, end - start))) return;
        start = end + 1;
    }
}

}  // namespace q9settings::ini
