/*
 * Turns bytes of uncertain encoding into valid UTF-8 and encodes single code points. utf8_clean
 * checks the whole input first and converts byte by byte if even one sequence fails, so a result
 * never mixes the two readings. utf8_clean_path builds on it, while append_utf8 stands apart and
 * checks nothing.
 */
#include "asset/utf8_clean.h"

#include <cstdint>

namespace q9asset {

namespace {

bool valid_utf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;  // a continuation byte, an overlong C0/C1 lead, or F5..FF
        }
        // The loop keeps i < n, so this subtraction cannot wrap.
        if (extra > n - i - 1) return false;  // cut off
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t c = s[i + k];
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        // Overlong three-byte forms show only in the decoded value: E0 80 80 passes the byte tests
        // but gives cp 0.
        if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

std::string utf8_clean(const void* bytes, size_t count) {
    const auto* s = static_cast<const uint8_t*>(bytes);
    if (count == 0) return {};
    if (valid_utf8(s, count)) return std::string(reinterpret_cast<const char*>(s), count);
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = s[i];
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            // 0xE9 becomes C3 A9: its top two bits are 3, its low six 0x29.
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::filesystem::path utf8_clean_path(std::string_view text) {
    std::string clean = utf8_clean(text);
    // The char8_t string makes the path take the bytes as UTF-8, not in the platform's narrow
    // encoding.
    return std::filesystem::path(std::u8string(clean.begin(), clean.end()));
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace q9asset
