/*
 * Builds paths from manifest text, cleans values for ini lines and formats hashes; the functions
 * keep no state.
 */
#include "mod/text.h"

#include <algorithm>

#include "core/paths.h"

namespace q9mod {

std::filesystem::path inside_path(const std::filesystem::path& folder, std::string_view text) {
    std::string slashed(text);
    // Where the host takes '\' as an ordinary character, the path would otherwise stay one name.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return folder / q9launcher::path_from_utf8(slashed);
}

std::string_view trim_blanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string one_line(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string hex64(uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the right, four bits a digit: 0x1f puts 'f' at 15, '1' at 14 and zeros before
    // them.
    for (int i = 15; i >= 0; --i, value >>= 4) out[size_t(i)] = kDigits[value & 15];
    return out;
}

}  // namespace q9mod
