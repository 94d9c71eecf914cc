// The vehicle file header rule.
#include "asset/car.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> header(size_t size, uint32_t version, std::vector<std::pair<int, uint32_t>> lods) {
    std::vector<uint8_t> out(size, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            if (at + size_t(i) < out.size()) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, version);
    for (auto [block, offset] : lods) put(0x4C + 4 * size_t(block), offset);
    return out;
}

TEST(CarFileError, HeaderRule) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    const std::string old = "a prototype-disc car file (old layout: its first LOD block at 0x";
    const std::vector<Case> cases = {
        {"99 bytes", header(99, 0x17, {{0, 0x16F0}}), "too short for a vehicle file header"},
        {"nothing", {}, "too short for a vehicle file header"},
        {"version 0x17", header(100, 0x17, {{0, 0x16F0}}), ""},
        {"version 0x15", header(100, 0x15, {{0, 0x2000}}), ""},
        {"version 0x16 without LOD blocks", header(100, 0x16, {}), ""},
        {"version 0x10", header(100, 0x10, {{0, 0x16F0}}), "not a vehicle file (version 0x10; 0x15 .. 0x17 are read)"},
        {"version 0x18", header(100, 0x18, {}), "not a vehicle file (version 0x18; 0x15 .. 0x17 are read)"},
        {"version 0xABCDEF01", header(100, 0xABCDEF01u, {}),
         "not a vehicle file (version 0xABCDEF01; 0x15 .. 0x17 are read)"},
        {"first LOD at 0x100", header(100, 0x17, {{0, 0x100}}), old + "100, the game's at 0x16F0): not supported"},
        {"the smallest non-zero offset counts", header(100, 0x17, {{0, 0x16F0}, {2, 0}, {3, 0x16E0}}),
         old + "16E0, the game's at 0x16F0): not supported"},
        {"first LOD at 0x16EF", header(100, 0x15, {{4, 0x16EF}}), old + "16EF, the game's at 0x16F0): not supported"},
        {"first LOD at 0x16F0", header(100, 0x17, {{4, 0x16F0}}), ""},
        // The fifth offset ends at byte 96; a 100-byte head holds all five.
        {"first LOD 1 in the last slot", header(100, 0x17, {{4, 1}}), old + "1, the game's at 0x16F0): not supported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(q9asset::car_file_error(q9asset::Bytes(c.bytes)), c.reason) << c.name;
    }
}

}  // namespace
