// Reads arbitrary bytes as the game's string table and looks for the car
// names in it: one text per entry, never more than the caps allow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/game_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace q9launcher::showroom;
    const std::vector<std::string> strings = read_strings(q9asset::Bytes(data, size));
    size_t total = 0;
    for (const std::string& s : strings) {
        if (s.size() > 3 * kStringUnitsMax) __builtin_trap();
        total += s.size();
    }
    if (total > kStringsDecodedMax || strings.size() > kStringCountMax) __builtin_trap();
    const std::vector<std::string> names = car_names(strings);
    if (!names.empty() && names.size() != kCarNameCount) __builtin_trap();
    return 0;
}
