#include "core/file_url.h"

#include <system_error>

#include "core/paths.h"

namespace q9port {

std::string file_url(std::string_view utf8_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(utf8_path.size() + 8);
    for (const char ch : utf8_path) {
        // Where char is signed, a UTF-8 byte would be negative and miss the 0x80 test below.
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == ':' || c == '_' || c == '~';
        if (c >= 0x80 || plain) {
            escaped += ch;
        } else if (c == '\\') {
            escaped += '/';
        } else {
            escaped += '%';
            // The high four bits come first: a space, 0x20, gives "%20".
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0x0F];
        }
    }
    if (escaped.empty() || escaped.front() == '/') return "file://" + escaped;
    return "file:///" + escaped;
}

}  // namespace q9port

namespace q9launcher {

std::string file_url(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return q9port::file_url(utf8_of(ec ? path : absolute));
}

}  // namespace q9launcher
