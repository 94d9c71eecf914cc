#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "save/card.h"
#include "save/replay.h"

namespace {

void check(const uint8_t* data, size_t size) {
    std::string err;
    const auto whole = q9native::save::read_replay_header(data, size, &err);
    // A header-only read decides the same and keeps the same header.
    std::string header_err;
    const auto header = q9native::save::read_replay_header(data, size, &header_err, false);
    if (whole.has_value() != header.has_value() || err != header_err) __builtin_trap();
    if (whole && (whole->build != header->build || whole->frames != header->frames)) __builtin_trap();
    if (!whole && err.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(data, size);
    // Mutated bytes rarely keep the checksum right: read them once more with
    // it made right, so that the sections behind it are reached.
    if (size >= 20) {
        std::vector<uint8_t> fixed(data, data + size);
        const uint32_t crc = q9native::save::crc32(fixed.data(), size - 4, 0);
        for (int i = 0; i < 4; ++i) fixed[size - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
        check(fixed.data(), fixed.size());
    }
    return 0;
}
