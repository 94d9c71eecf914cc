/*
 * Checks the pixel bytes of an Image, which are owned like a vector until share() puts them into a
 * buffer that copies of the Image then use together. Comparing data pointers shows when no copy
 * was made, and writing through one holder shows that it gets bytes of its own.
 */
#include "asset/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using q9asset::Image;

// Takes a plain vector, so a call with rgba compiles only if rgba converts to one.
std::vector<uint8_t> bytes_of(const std::vector<uint8_t>& v) { return v; }

TEST(ImagePixels, SharedBytesAreReadWithoutACopyAndCopiedOnTheFirstWrite) {
    Image a;
    a.width = 2;
    a.height = 1;
    a.rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(a.rgba.is_shared());
    Image copy = a;
    EXPECT_NE(copy.rgba.data(), a.rgba.data()) << "owned bytes are copied like a vector";

    a.rgba.share();
    const Image b = a, c = a;
    const uint8_t* buffer = b.rgba.data();
    EXPECT_EQ(c.rgba.data(), buffer);
    // as_const picks the const data(), since a is not const and plain access could count as a
    // write.
    EXPECT_EQ(std::as_const(a).rgba.data(), buffer) << "a const read keeps the bytes shared";
    EXPECT_TRUE(a.rgba.is_shared());
    EXPECT_EQ(b.rgba, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(bytes_of(b.rgba), bytes_of(a.rgba)) << "read as a std::vector";

    // A write through one holder leaves the others as they were.
    Image d = a;
    d.rgba[0] = 9;
    EXPECT_FALSE(d.rgba.is_shared());
    EXPECT_EQ(d.rgba, (std::vector<uint8_t>{9, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a.rgba[0], 1);
    EXPECT_EQ(b.rgba[0], 1);
    std::vector<uint8_t>& written = a.rgba;  // a non-const vector: the bytes become a's own
    // Only a grows from 8 to 9 bytes; b and c keep the shared 8.
    written.push_back(10);
    EXPECT_EQ(a.rgba.size(), 9u);
    EXPECT_EQ(b.rgba.size(), 8u);
    EXPECT_EQ(c.rgba, b.rgba);

    // New contents drop the shared buffer without copying it.
    Image e = b;
    e.rgba = {7};
    EXPECT_EQ(e.rgba, (std::vector<uint8_t>{7}));
    Image f = b;
    f.rgba.clear();
    EXPECT_TRUE(f.rgba.empty());
    EXPECT_EQ(b.rgba.size(), 8u);
}

}  // namespace
