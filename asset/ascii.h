// ASCII letter case, for the names that the game's formats and the file
// systems compare without regard to it (disc paths, file extensions, ini
// keys). Bytes outside A..Z are left alone, so UTF-8 passes through intact and
// the result never depends on the locale.
#pragma once

#include <cstddef>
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

}  // namespace q9asset
