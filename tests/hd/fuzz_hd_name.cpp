// Reads arbitrary text as a replacement file name; a name that parses names
// a key whose own file name reads back as the same key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "hd/hd_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    q9asset::HdKey key;
    if (!q9asset::parse_hd_name(name, key)) return 0;
    if (key.word & 0x4000) __builtin_trap();
    q9asset::HdKey again;
    if (!q9asset::parse_hd_name(q9asset::hd_key_name(key) + ".png", again) || !(again == key)) __builtin_trap();
    return 0;
}
