// The bounds-checked byte view every binary reader takes: has, sub and the
// readers at the edges of the view (0, the size, one past it, the largest
// positions and lengths whose sum overflows).
#include "asset/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using q9asset::Bytes;

constexpr size_t kMax = std::numeric_limits<size_t>::max();

// Ten bytes 0x10, 0x11, ... 0x19.
std::vector<uint8_t> ten_bytes() {
    std::vector<uint8_t> v(10);
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t(0x10 + i);
    return v;
}

TEST(Bytes, HasAtTheEdges) {
    const std::vector<uint8_t> buffer = ten_bytes();
    const Bytes b(buffer);
    struct Case {
        size_t pos, n;
        bool has;
    } cases[] = {
        {0, 0, true},     {0, 10, true},    {0, 11, false},       {9, 1, true},         {9, 2, false},
        {10, 0, true},    {10, 1, false},   {11, 0, false},       {kMax, 0, false},     {kMax, 1, false},
        {1, kMax, false}, {0, kMax, false}, {5, kMax - 4, false}, {kMax - 1, 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(b.has(c.pos, c.n), c.has) << c.pos << " + " << c.n;
    EXPECT_TRUE(Bytes().has(0, 0));
    EXPECT_FALSE(Bytes().has(0, 1));
}

TEST(Bytes, SubIsCutToTheView) {
    const std::vector<uint8_t> buffer = ten_bytes();
    const Bytes b(buffer);
    struct Case {
        size_t pos, n;
        size_t size;  // of the part; its first byte is buffer[pos] when not empty
    } cases[] = {
        {0, 0, 0}, {0, 10, 10}, {0, 11, 10}, {0, kMax, 10}, {3, 4, 4},  {3, kMax, 7}, {9, 1, 1},
        {9, 5, 1}, {10, 0, 0},  {10, 1, 0},  {11, 0, 0},    {11, 1, 0}, {kMax, 1, 0}, {kMax, kMax, 0},
    };
    for (const Case& c : cases) {
        const Bytes part = b.sub(c.pos, c.n);
        EXPECT_EQ(part.size, c.size) << c.pos << " + " << c.n;
        if (c.pos <= buffer.size()) {
            EXPECT_EQ(part.data, buffer.data() + c.pos) << c.pos << " + " << c.n;
        } else {  // a start outside the buffer gives the empty view, never a pointer past it
            EXPECT_EQ(part.data, nullptr) << c.pos << " + " << c.n;
        }
        if (part.size) EXPECT_EQ(part.u8(0), buffer[c.pos]);
    }
    // A part of a part stays inside the first one.
    const Bytes inner = b.sub(4, 3).sub(1, 100);
    EXPECT_EQ(inner.size, 2u);
    EXPECT_EQ(inner.u8(0), 0x15);
    EXPECT_EQ(inner.u8(2), 0);  // byte 7 of the buffer lies outside the part
}

TEST(Bytes, ReadersGiveZeroPastTheEnd) {
    const std::vector<uint8_t> buffer = ten_bytes();
    const Bytes b(buffer);
    struct Case {
        size_t pos;
        uint8_t u8;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
    } cases[] = {
        {0, 0x10, 0x1110, 0x13121110, 0x1716151413121110ull},
        {2, 0x12, 0x1312, 0x15141312, 0x1918171615141312ull},
        {3, 0x13, 0x1413, 0x16151413, 0},  // 8 bytes would need one past the end
        {6, 0x16, 0x1716, 0x19181716, 0},
        {7, 0x17, 0x1817, 0, 0},
        {8, 0x18, 0x1918, 0, 0},
        {9, 0x19, 0, 0, 0},
        {10, 0, 0, 0, 0},
        {11, 0, 0, 0, 0},
        {kMax, 0, 0, 0, 0},
        {kMax - 1, 0, 0, 0, 0},
        {kMax - 3, 0, 0, 0, 0},
        {kMax - 7, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.u8(c.pos), c.u8) << c.pos;
        EXPECT_EQ(b.u16(c.pos), c.u16) << c.pos;
        EXPECT_EQ(b.u32(c.pos), c.u32) << c.pos;
        EXPECT_EQ(b.u64(c.pos), c.u64) << c.pos;
    }
    const std::vector<uint8_t> one_f{0x00, 0x00, 0x80, 0x3F};  // 1.0f
    const Bytes f(one_f);
    EXPECT_EQ(f.f32(0), 1.0f);
    EXPECT_EQ(f.f32(1), 0.0f);
    EXPECT_EQ(f.f32(kMax - 3), 0.0f);
    EXPECT_EQ(Bytes().u8(0), 0);
    EXPECT_EQ(Bytes().u64(0), 0u);
}

}  // namespace
