// The built-in window icon. Writes app_icon.png into the working folder for
// a person to look at.
#include "core/app_icon.h"

#include <gtest/gtest.h>

#include "asset/png.h"

namespace {

using q9port::kAppIconRgba;
using q9port::kAppIconSide;

const uint8_t* pixel(int x, int y) { return &kAppIconRgba[(size_t(y) * kAppIconSide + size_t(x)) * 4]; }

TEST(AppIcon, AWheelOnADarkRoundedTile) {
    ASSERT_TRUE(q9asset::write_png_rgba("app_icon.png", kAppIconSide, kAppIconSide, kAppIconRgba.data()));
    // The corners lie outside the rounded tile; its middle edges are opaque.
    for (const auto& [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}, {4, 4}}) {
        EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{64, 4}, {4, 64}, {123, 64}, {64, 123}}) {
        EXPECT_EQ(pixel(x, y)[3], 255) << x << "," << y;
    }
    // The hub, a spoke straight up and the rim in the accent.
    for (const auto& [x, y] : {std::pair{64 + 7, 64}, {64, 64 - 20}, {64 - 37, 64}}) {
        const uint8_t* p = pixel(x, y);
        EXPECT_EQ(p[0], 0xFF) << x << "," << y;
        EXPECT_EQ(p[1], 0x7A) << x << "," << y;
        EXPECT_EQ(p[2], 0x1A) << x << "," << y;
    }
    // Between two spokes the dark tile shows through; the tyre is grey.
    const uint8_t* gap = pixel(64, 64 + 20);
    EXPECT_LT(gap[0], 0x40);
    const uint8_t* tyre = pixel(64 - 43, 64);
    EXPECT_EQ(tyre[0], tyre[2] - 0x12);
    // The tile's edge fades: some pixels are neither clear nor opaque.
    int soft = 0;
    for (int x = 0; x < kAppIconSide; ++x) soft += pixel(x, 2)[3] > 0 && pixel(x, 2)[3] < 255;
    EXPECT_GT(soft, 0);
}

}  // namespace
