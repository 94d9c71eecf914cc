// Reads arbitrary bytes as portable-move.ini, as the launcher does at start
// from whatever a damaged or edited file holds. A record read back writes
// the same text it reads again, and never a line that was not a field.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portable_steam/portable_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace q9launcher::portable;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = parse_record(text);
    if (!record) return 0;
    if (record->copies().empty() || record->earlier.size() > kMaxEarlierCopies) __builtin_trap();
    // A value can hold "\r" or " = " but never "\n": its text reads back alike
    // unless it ends in "\r" (dropped as a line end) or holds one.
    const std::string again = record_text(*record);
    if (again.find('\r') != std::string::npos) return 0;
    const auto back = parse_record(again);
    if (!back || back->old != record->old || back->aside != record->aside || back->earlier != record->earlier ||
        back->started != record->started || back->declined != record->declined)
        __builtin_trap();
    return 0;
}
