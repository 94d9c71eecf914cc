// Turns arbitrary text into a disc key, as the overlay does with every path
// the game asks for, and checks the promises a key makes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mod/overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string key = q9mod::disc_key(text);
    if (key.empty()) return 0;
    if (key.front() == '/' || key.back() == '/') __builtin_trap();
    for (char c : key)
        if ((c >= 'a' && c <= 'z') || c == ':' || c == '\\' || c == '\0') __builtin_trap();
    size_t pos = 0;
    for (;;) {
        size_t end = key.find('/', pos);
        std::string_view part =
            std::string_view(key).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty() || part == "." || part == "..") __builtin_trap();
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    if (key.size() > size) __builtin_trap();
    // A key is its own key, so what the index holds can always be found again.
    if (q9mod::disc_key(key) != key) __builtin_trap();
    return 0;
}
