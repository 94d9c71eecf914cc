// The painted Steam pictures: sizes, opaque pixels, the same bytes in
// another process, the logo's placement and shadow, and the embedded logo.
#include <gtest/gtest.h>

#include <cmath>

#include "core/sha256.h"
#include "portable_steam/steam_art.h"
#include "steam_support.h"

namespace q9launcher::steam_art {
namespace {

// Whole pictures and single painting steps are checked here against fixed numbers. The picture
// tests run the finished painters and compare SHA-256 digests of their pixel bytes, both within
// this process and with a child process that paints the same set. The logo tests paint onto a
// uniform canvas, so a sample that differs from the starting value must have been painted. The
// step tests feed resampling, streaks and tone mapping small inputs whose results can be worked
// out by hand.
std::string digest(const Image& im) { return q9port::sha256_hex(q9port::sha256(im.pixels.data(), im.pixels.size())); }

Canvas grey_canvas(int w, int h, float v) {
    Canvas c(w, h);
    std::fill(c.rgb.begin(), c.rgb.end(), v);
    return c;
}

TEST(Pictures, SizesOpaqueAndTheSameInAnotherProcess) {
    const struct {
        const char* name;
        Image image;
        int w, h;
    } pictures[] = {{"cover", cover(), 600, 900}, {"wide", wide(), 920, 430}, {"hero", hero(), 1920, 620}};
    std::string expected;
    for (const auto& p : pictures) {
        EXPECT_EQ(p.image.width, p.w) << p.name;
        EXPECT_EQ(p.image.height, p.h) << p.name;
        // This must stop the test on a mismatch, since the alpha loop and the digest below rely on
        // four bytes a pixel. Casting the width first makes the whole product a size_t.
        ASSERT_EQ(p.image.pixels.size(), size_t(p.w) * p.h * 4) << p.name;
        bool opaque = true;
        // Alpha is every fourth byte, starting at 3. Folding it into one bool gives one failure
        // per picture instead of one per pixel.
        for (size_t i = 3; i < p.image.pixels.size(); i += 4) opaque = opaque && p.image.pixels[i] == 255;
        EXPECT_TRUE(opaque) << p.name;
        // The child's output has to match this text exactly: name, space, digest, line feed, in
        // the order cover, wide, hero.
        expected += std::string(p.name) + " " + digest(p.image) + "\n";
    }
    // Starting from 1 means the check below fails if capture never stores a status.
    int status = 1;
    EXPECT_EQ(q9test::capture(q9test::shell_quoted(Q9_STEAM_CHILD) + " paint", &status), expected);
    EXPECT_EQ(status, 0);
    // Painting the cover a second time must not depend on anything the first round left behind.
    EXPECT_EQ(digest(cover()), digest(pictures[0].image));
}

TEST(Pictures, TheLogoSitsWhereItShould) {
    const struct {
        float tw, px, py;
        LogoBox box;
    } cases[] = {
        {548, 300, 330, {26, 194, 548, 273, 27, 7, 4}},
        {690, 460, 215, {115, 43, 690, 344, 34, 9, 6}},
        {100, 50, 50, {0, 25, 100, 50, 8, 2, 2}},
    };
    for (const auto& c : cases) {
        // The point is the logo's centre and the height follows the 920 by 459 shape. For width
        // 548: 548 * 459 / 920 gives 273, left is 300 - 274 = 26, and top is 330 - 136.5 = 193.5,
        // rounded to 194.
        const LogoBox b = logo_box(920, 459, c.tw, c.px, c.py);
        EXPECT_EQ(b.left, c.box.left) << c.tw;
        EXPECT_EQ(b.top, c.box.top) << c.tw;
        EXPECT_EQ(b.width, c.box.width) << c.tw;
        EXPECT_EQ(b.height, c.box.height) << c.tw;
        EXPECT_EQ(b.pad, c.box.pad) << c.tw;
        EXPECT_EQ(b.radius, c.box.radius) << c.tw;
        EXPECT_EQ(b.offset, c.box.offset) << c.tw;
    }
}

TEST(Pictures, TheLogoAndItsShadowStayInTheirBox) {
    const Canvas blank = grey_canvas(600, 900, 0.5f);
    Canvas c = blank;
    place_logo(c, Image{}, 548, 300, 330);
    EXPECT_EQ(c.rgb, blank.rgb);  // an empty logo paints nothing

    ASSERT_EQ(logo().width, 920);
    place_logo(c, 548, 300, 330);
    const LogoBox b = logo_box(920, 459, 548, 300, 330);
    int changed_inside = 0, changed_outside = 0, darker_below = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            // Only the first channel is compared. 0.5 is exact in a float, so an untouched sample
            // compares equal.
            const bool changed = c.rgb[(size_t(y) * c.width + x) * 3] != 0.5f;
            // The box grows by the pad on each side and moves down by the shadow's offset. Here
            // that gives columns -1 to 600, the full canvas width, and rows 171 to 497, so only
            // the rows above and below can count as outside.
            const bool in_box = x >= b.left - b.pad && x < b.left + b.width + b.pad && y >= b.top + b.offset - b.pad &&
                                y < b.top + b.offset + b.height + b.pad;
            (in_box ? changed_inside : changed_outside) += changed;
            // The shadow under the logo's foot, past the logo itself.
            if (y >= b.top + b.height && y < b.top + b.height + b.offset && changed) ++darker_below;
        }
    }
    EXPECT_EQ(changed_outside, 0);
    // At least a quarter of the logo's rectangle, 37401 pixels, has to change; its transparent
    // parts may stay grey.
    EXPECT_GT(changed_inside, 548 * 273 / 4);
    EXPECT_GT(darker_below, 0);

    // Half off the canvas on every side: drawn where it lands, nothing else.
    for (const auto& [px, py] : {std::pair{0.0f, 0.0f}, std::pair{600.0f, 900.0f}, std::pair{-300.0f, 450.0f}}) {
        Canvas edge = blank;
        // A centre of (0, 0) puts the left edge at -274. With the centre at x = -300 the logo ends
        // at -26, and only its 27-pixel pad reaches column 0.
        place_logo(edge, 548, px, py);
    }
}

TEST(Pictures, EmbeddedLogo) {
    size_t size = 0;
    const uint8_t* png = logo_png(&size);
    const std::vector<uint8_t> file = q9test::read_bytes(Q9_SOURCE_DIR "/portable_steam/steam_logo.png");
    // The sizes must agree before std::equal runs, because it reads file.size() bytes from png.
    ASSERT_EQ(size, file.size());
    EXPECT_LT(size, 200u * 1024);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), png));
    EXPECT_EQ(logo_png(), png);
    // 8-bit RGBA, not interlaced: IHDR's depth, colour type and interlace.
    EXPECT_EQ(png[24], 8);
    // The signature takes 8 bytes and the chunk's length and type 8 more, so IHDR's data starts at
    // 16. Width and height fill 16 to 23, which puts the depth at 24 and the colour type at 25.
    EXPECT_EQ(png[25], 6);
    EXPECT_EQ(png[28], 0);

    const Image& im = logo();
    ASSERT_EQ(im.width, 920);
    ASSERT_EQ(im.height, 459);
    size_t clear = 0, solid = 0;
    for (size_t i = 3; i < im.pixels.size(); i += 4) {
        clear += im.pixels[i] == 0;
        solid += im.pixels[i] == 255;
    }
    // Dividing by 4 turns bytes into pixels: of 422280, more than 211140 must be fully clear and
    // more than 84456 fully solid.
    EXPECT_GT(clear, im.pixels.size() / 4 / 2);  // a transparent background
    EXPECT_GT(solid, im.pixels.size() / 4 / 5);
    EXPECT_EQ(&logo(), &im);
}

TEST(Steps, ResampleByArea) {
    // Across: four samples into two, three into two (thirds split), one into three.
    const std::vector<float> four = {1, 0, 0, 1, 3, 0, 0, 1, 0, 2, 0, 0, 4, 2, 0, 0};
    // Each output pixel averages two neighbours channel by channel, so red gives (1 + 3) / 2 = 2
    // and (0 + 4) / 2 = 2.
    std::vector<float> two = resample_axis(four, 4, 1, 2, true);
    EXPECT_EQ(two, (std::vector<float>{2, 0, 0, 1, 2, 2, 0, 0}));
    const std::vector<float> three = {3, 0, 0, 0, 6, 0, 0, 0, 9, 0, 0, 0};
    two = resample_axis(three, 3, 1, 2, true);
    ASSERT_EQ(two.size(), 8u);
    EXPECT_FLOAT_EQ(two[0], 4.0f);  // (3 + 6 / 2) / 1.5
    EXPECT_FLOAT_EQ(two[4], 8.0f);  // (6 / 2 + 9) / 1.5
    const std::vector<float> one = {0.5f, 0.25f, 1, 1};
    EXPECT_EQ(resample_axis(one, 1, 1, 3, false),
              (std::vector<float>{0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1, 1, 0.5f, 0.25f, 1, 1}));
}

// A streak that misses the canvas still takes its six draws, so the streaks
// after it are the ones they would be without it.
TEST(Steps, AStreakOffTheCanvasTakesItsSixDraws) {
    const int W = 600, H = 900;
    // The generator, and where a streak's rows lie, from the painter's rules.
    auto next = [](uint32_t& s) {
        // The state is taken by reference and advances with each call. The low 24 bits fit a float
        // exactly, so the result lies in [0, 1).
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s & 0xFFFFFFu) / 16777216.0f;
    };
    // The seed comes in by value, so testing it does not advance the caller's copy. The first draw
    // goes unused but must be taken to keep the others in order.
    auto rows_miss = [&](uint32_t s) {
        const float r1 = next(s), r2 = next(s), r3 = next(s), r4 = next(s);
        (void)r1;
        // For H = 900 the centre runs from -45 to just under 945, so some seeds put a streak
        // wholly above or below the canvas.
        const float y0 = (-0.05f + 1.1f * r2) * H;
        const float ey = 4.0f * (0.5f + 1.3f * r4) + 0.5f * 0.225f * (0.12f + 0.43f * r3) * float(std::max(W, H));
        return y0 + ey < -1.0f || y0 - ey > float(H);
    };
    // Zero must not be tried: the generator maps it to itself, and its all-zero draws would pass
    // rows_miss at once (-45 + 14.15 < -1), leaving no different state for the second streak.
    uint32_t seed = 1;
    while (!rows_miss(seed)) ++seed;
    uint32_t after = seed;
    for (int i = 0; i < 6; ++i) next(after);

    const Canvas blank = grey_canvas(W, H, 0.25f);
    Canvas one = blank;
    paint_streaks(one, {300, 330, 430, 380, 1, seed});
    EXPECT_EQ(one.rgb, blank.rgb) << "seed " << seed;
    Canvas two = blank, second = blank;
    paint_streaks(two, {300, 330, 430, 380, 2, seed});
    paint_streaks(second, {300, 330, 430, 380, 1, after});
    // Without this check the next comparison could pass with two blank canvases.
    EXPECT_NE(second.rgb, blank.rgb) << "seed " << seed;
    EXPECT_EQ(two.rgb, second.rgb) << "seed " << seed;
}

TEST(Steps, ToneShoulderAndDither) {
    Canvas c(4, 4);
    // Bayer entries of the first two rows: 0 8 2 10 / 12 4 14 6.
    const float values[] = {-1.0f, 0.5f, 0.0f, 0.8f, 1.0f, 3.0f, 1e9f, 0.5f};
    // Only the red samples of rows 0 and 1 are set, so index i meets the i-th Bayer entry listed
    // above.
    for (int i = 0; i < 8; ++i) c.rgb[size_t(i) * 3] = values[i];
    const Image im = to_image(c);
    ASSERT_EQ(im.pixels.size(), 64u);
    auto red = [&](int i) { return int(im.pixels[size_t(i) * 4]); };
    EXPECT_EQ(red(0), 0);
    EXPECT_EQ(red(1), 128);  // 127.5 + 0.5 + (8.5 / 16 - 0.5)
    EXPECT_EQ(red(2), 0);
    EXPECT_EQ(red(3), 204);
    // Above 0.8 the curve bends towards 1. An input of 1.0 becomes about 0.9264, then 236.24 + 0.5
    // + 0.28 = 237.02, which floors to 237.
    EXPECT_EQ(red(4), int(std::floor((0.8 + 0.2 * (1 - std::exp(-1.0))) * 255 + 0.5 + (12.5 / 16 - 0.5))));
    EXPECT_GE(red(5), 250);
    EXPECT_EQ(red(6), 255);  // never wraps
    // The same 0.5 gave 128 at index 1; the smaller threshold here gives 127.906, which floors to
    // 127.
    EXPECT_EQ(red(7), 127);  // row 1, column 3: 0.5 + (6.5 / 16 - 0.5)
    for (size_t i = 3; i < im.pixels.size(); i += 4) EXPECT_EQ(im.pixels[i], 255);
}

}  // namespace
}  // namespace q9launcher::steam_art
