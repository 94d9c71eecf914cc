#include <cstddef>
#include <cstdint>
#include <string>

#include "save/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string err;
    const auto whole = q9native::save::read_replay_header(data, size, &err);
    // A header-only read decides the same and keeps the same header.
    std::string header_err;
    const auto header = q9native::save::read_replay_header(data, size, &header_err, false);
    if (whole.has_value() != header.has_value() || err != header_err) __builtin_trap();
    if (whole && (whole->build != header->build || whole->frames != header->frames)) __builtin_trap();
    if (!whole && err.empty()) __builtin_trap();
    return 0;
}
