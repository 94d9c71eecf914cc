/*
 * Copies a name byte by byte, writing control characters as visible escapes. A backslash is not
 * escaped, so the result is for display and cannot be reliably turned back into the name.
 */
#include "core/printable.h"

namespace q9port {

std::string printable_name(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // Unsigned, since a negative char would pass the test for c < 0x20.
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            const auto d = static_cast<unsigned char>(name[++i]);
            out += "\\u00";
            out += kHex[d >> 4];
            out += kHex[d & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace q9port
