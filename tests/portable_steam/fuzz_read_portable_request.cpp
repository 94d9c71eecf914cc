// Reads arbitrary bytes as portable-request.txt, which the game program
// leaves in the data folder: a request is "on" or "off" exactly, and the
// file the launcher would write for it reads as the same request.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portable_steam/portable_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const q9launcher::PortableRequest r = q9launcher::parse_portable_request(text);
    if (!r.present) {
        if (r.on) __builtin_trap();
        return 0;
    }
    const auto again = q9launcher::parse_portable_request(r.on ? "on\n" : "off\n");
    if (!again.present || again.on != r.on) __builtin_trap();
    if (text.find(r.on ? "on" : "off") == std::string_view::npos) __builtin_trap();
    return 0;
}
