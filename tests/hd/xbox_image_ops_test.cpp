// The Xbox import's picture work on small pictures whose answers are
// worked out by hand, and its DDS files read back by ImageMagick.
#include "hd/xbox_image_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "asset/bcn.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"
#include "tests/hd/xbox_support.h"

namespace {

using q9asset::Image;
namespace xi = q9asset::xboximport;

// Does not check that rgba holds w * h * 4 bytes. A caller that passes an empty list has to fill
// the pixels itself before the picture is used.
Image picture(int w, int h, std::vector<uint8_t> rgba) {
    Image i;
    i.width = w;
    i.height = h;
    i.rgba = std::move(rgba);
    return i;
}

// A w x h picture of one colour.
Image flat(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
    return picture(w, h, px);
}

// One channel of each texel in row order; c runs from 0 for red to 3 for alpha.
std::vector<int> channel(const Image& i, int c) {
    std::vector<int> out;
    for (size_t t = 0; t < i.rgba.size() / 4; ++t) out.push_back(i.rgba[t * 4 + size_t(c)]);
    return out;
}

TEST(XboxImageOps, BoxDownAveragesWholeBlocksOnly) {
    // A row of 6 texels is 24 bytes, so bytes 0 and 4 are the reds of the first two texels, and 24
    // and 28 those of the two texels right below them.
    Image src = flat(6, 4, 0, 0, 0, 0);
    // The top-left 2 x 2 block of red: 1, 1, 2, 2.
    src.rgba[0] = 1, src.rgba[4] = 1, src.rgba[24] = 2, src.rgba[28] = 2;
    // A size that does not divide the source still gives a picture of the asked size, but filled
    // with zeros. Callers cannot tell the refusal from the dimensions alone.
    const Image zero = xi::box_down(src, 4, 2);
    EXPECT_EQ(zero.width, 4);
    EXPECT_EQ(zero.rgba, std::vector<uint8_t>(4 * 2 * 4, 0)) << "6 is no whole multiple of 4";
    const Image down = xi::box_down(src, 3, 2);
    EXPECT_EQ(channel(down, 0), (std::vector<int>{2, 0, 0, 0, 0, 0})) << "(6 + 2) / 4, halves rounding up";
    EXPECT_EQ(xi::box_down(src, 0, 2).rgba.size(), 0u);
}

TEST(XboxImageOps, BilinearSamplesAtTexelCentresClampedOrWrapped) {
    // Going from 2 to 4 columns, the sample points (i + 0.5) * 2 / 4 - 0.5 are -0.25, 0.25, 0.75
    // and 1.25. Clamped, the outer two read a single texel and give 0 and 200. Wrapped, the first
    // mixes a quarter of 200 with three quarters of 0, which is 50, and the last comes to 150.
    const Image src = picture(2, 1, {0, 0, 0, 0, 200, 100, 40, 255});
    EXPECT_EQ(channel(xi::bilinear(src, 4, 1, false), 0), (std::vector<int>{0, 50, 150, 200}));
    EXPECT_EQ(channel(xi::bilinear(src, 4, 1, true), 0), (std::vector<int>{50, 50, 150, 150}))
        << "the first column's left neighbour is the last";
    // A quarter of 255 is 63.75 and three quarters are 191.25, so the results are rounded to the
    // nearest value, not cut off.
    EXPECT_EQ(channel(xi::bilinear(src, 4, 1, false), 3), (std::vector<int>{0, 64, 191, 255}));
    EXPECT_EQ(channel(xi::bilinear(src, 1, 1, false), 0), (std::vector<int>{100}));
}

// The formula texel by texel, for sizes up, down and odd, clamped and wrapped.
TEST(XboxImageOps, BilinearIsTheFormulaAtEveryTexel) {
    // A slow, direct form of the filter, computed for one channel of one texel. tap finds the two
    // source texels on one axis and the weight of the second; the four reads are then mixed across
    // and down.
    auto reference = [](const Image& s, int w, int h, bool wrap, int x, int y, int c) {
        auto tap = [wrap](int i, int source, int target, int& i0, int& i1) {
            const double p = (i + 0.5) * source / target - 0.5;
            i0 = int(std::floor(p));
            i1 = i0 + 1;
            const double f = p - std::floor(p);
            // The remainder of a negative number is negative in C++, so source is added before the
            // second remainder: with 7 columns, -1 becomes 6. The weight was taken from the
            // position before this step, so moving the index does not change it.
            i0 = wrap ? (i0 % source + source) % source : std::clamp(i0, 0, source - 1);
            i1 = wrap ? (i1 % source + source) % source : std::clamp(i1, 0, source - 1);
            return f;
        };
        int x0, x1, y0, y1;
        const double fx = tap(x, s.width, w, x0, x1), fy = tap(y, s.height, h, y0, y1);
        auto p = [&](int px, int py) { return double(s.rgba[(size_t(py) * s.width + px) * 4 + c]); };
        const double v =
            (1 - fy) * ((1 - fx) * p(x0, y0) + fx * p(x1, y0)) + fy * ((1 - fx) * p(x0, y1) + fx * p(x1, y1)) + 0.5;
        // v already has 0.5 added, so the cast rounds to the nearest integer.
        return int(std::clamp(int64_t(v), int64_t(0), int64_t(255)));
    };
    const Image src = picture(7, 5, q9test::pattern(7 * 5 * 4, 12));
    // The sizes cover an exact doubling, an uneven enlargement, a reduction, and a width kept at
    // 7, where the column weights are 0 and only the rows mix.
    for (const auto& [w, h] : {std::pair{14, 10}, std::pair{16, 16}, std::pair{3, 2}, std::pair{7, 11}})
        for (bool wrap : {false, true}) {
            const Image out = xi::bilinear(src, w, h, wrap);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 4; ++c)
                        ASSERT_EQ(out.rgba[(size_t(y) * w + x) * 4 + size_t(c)], reference(src, w, h, wrap, x, y, c))
                            << w << "x" << h << " wrap " << wrap << " at " << x << "," << y;
        }
}

TEST(XboxImageOps, BleedSpreadsCoveredColoursThenFillsWithTheMean) {
    // One red texel is covered among 39 transparent blue ones, and no blue may survive. The mean
    // of the covered colours is the same red, so the result does not depend on how far the
    // spreading reaches before the fill takes over.
    Image row = flat(40, 1, 0, 0, 255, 0);
    std::memcpy(&row.rgba[20 * 4], "\xFF\x00\x00\xFF", 4);
    const Image out = xi::bleed(row, false);
    for (int x = 0; x < 40; ++x) {
        EXPECT_EQ(out.rgba[size_t(x) * 4], 255) << x;
        EXPECT_EQ(out.rgba[size_t(x) * 4 + 2], 0) << x;
        EXPECT_EQ(out.rgba[size_t(x) * 4 + 3], row.rgba[size_t(x) * 4 + 3]) << "alpha stays";
    }
    // Two colours: neighbours average (integer division); wrap reaches across.
    Image two = flat(5, 1, 0, 0, 0, 0);
    // Texel 0 is covered with red 100, and texel 2 with red 201 at alpha 8, which is still enough
    // to count as covered.
    two.rgba[0] = 100, two.rgba[3] = 255;
    two.rgba[8] = 201, two.rgba[11] = 8;
    // Texel 1 lies between both colours: (100 + 201) / 2 gives 150. Texel 3 takes 201 from texel 2
    // and then hands it on to texel 4.
    EXPECT_EQ(channel(xi::bleed(two, false), 0), (std::vector<int>{100, 150, 201, 201, 201}));
    // Texel 4 now touches texel 0 across the edge and gets 100 in the first step. It does not
    // become a mix with texel 3, because a step reads only the texels that were covered before it
    // began.
    EXPECT_EQ(channel(xi::bleed(two, true), 0), (std::vector<int>{100, 150, 201, 201, 100}));
    // Nothing or everything covered: unchanged.
    const Image none = flat(3, 3, 9, 9, 9, 7);
    EXPECT_EQ(xi::bleed(none, false).rgba, none.rgba);
}

TEST(XboxImageOps, ColourCheckMeasuresGainAndAgreement) {
    const std::vector<uint8_t> ps2px = q9test::texels_rgba(q9test::smooth_texels(8, 8, 1));
    const Image ps2 = picture(8, 8, ps2px);
    // Each PS2 texel becomes a 2 x 2 block of equal texels, so averaging the twin back down gives
    // the PS2 picture exactly. A psnr of 99 is the value for no difference at all.
    const Image twice = picture(16, 16, q9test::enlarged(ps2px, 8, 8, 2));
    xi::Check c = xi::colour_check(ps2, twice);
    EXPECT_DOUBLE_EQ(c.gain[0], 1);
    EXPECT_DOUBLE_EQ(c.gain[2], 1);
    EXPECT_EQ(c.psnr, 99);
    EXPECT_TRUE(c.ok);
    EXPECT_TRUE(c.opaque);
    EXPECT_TRUE(c.alpha_close);

    // Brighter or darker Xbox pictures: a gain of 0.5 passes, past it fails.
    auto scaled = [&](double f) {
        // Scales the colours and leaves alpha alone. Results are capped at 255, as a larger value
        // would not fit the byte.
        Image s = twice;
        for (size_t i = 0; i < s.rgba.size(); ++i)
            if (i % 4 != 3) s.rgba[i] = uint8_t(std::min(255.0, s.rgba[i] * f));
        return s;
    };
    // The gain is what the Xbox colours must be multiplied by to match the PS2 ones: 50 against
    // 100 is 0.5. Doubling keeps all colours at 240 or less, so nothing is cut off and the match
    // stays exact.
    const Image dark = picture(2, 1, {50, 60, 70, 255, 100, 110, 120, 255});
    Image doubled = dark;
    for (size_t i = 0; i < 8; ++i)
        if (i % 4 != 3) doubled.rgba[i] = uint8_t(dark.rgba[i] * 2);
    c = xi::colour_check(dark, doubled);
    EXPECT_DOUBLE_EQ(c.gain[1], 0.5);
    EXPECT_EQ(c.psnr, 99);
    EXPECT_TRUE(c.ok);
    Image more = doubled;
    // Reds of 120 and 255 against 50 and 100 need a gain of about 0.4, so one channel out of range
    // is enough to fail the whole check.
    more.rgba[0] = 120, more.rgba[4] = 255;
    EXPECT_FALSE(xi::colour_check(dark, more).ok) << "red gain below 0.5";
    EXPECT_FALSE(xi::colour_check(ps2, scaled(0.45)).ok) << "gains above 2";

    // A fully transparent pair selects every texel.
    Image clear = dark, clear_x = doubled;
    clear.rgba[3] = clear.rgba[7] = clear_x.rgba[3] = clear_x.rgba[7] = 0;
    c = xi::colour_check(clear, clear_x);
    EXPECT_DOUBLE_EQ(c.gain[0], 0.5);
    EXPECT_TRUE(c.ok);
    EXPECT_FALSE(c.opaque);

    // Sizes that are not whole multiples are never ok.
    c = xi::colour_check(ps2, picture(12, 12, std::vector<uint8_t>(12 * 12 * 4, 0)));
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.psnr, 0);
}

TEST(XboxImageOps, DetailTransferKeepsPs2ColoursAndAddsXboxDetail) {
    const Image ps2 = flat(4, 4, 100, 120, 140, 255);
    Image xbox = flat(8, 8, 100, 120, 140, 255);
    // (i + i / 8) % 2 is a checkerboard on rows of 8. Each 2 x 2 block holds two texels at +10 and
    // two at -10 and averages to the flat colour, so the check sees a perfect match while the
    // detail is still there to be carried over.
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 3; ++c) xbox.rgba[size_t(i) * 4 + size_t(c)] += ((i + i / 8) % 2) ? 10 : -10;
    // detail_transfer relies on the gains and the alpha_close flag found here, so the check has to
    // be made on the same pair of pictures first.
    const xi::Check check = xi::colour_check(ps2, xbox);
    ASSERT_TRUE(check.ok);
    const Image out = xi::detail_transfer(ps2, xbox, check, false);
    ASSERT_EQ(out.width, 8);
    EXPECT_EQ(out.rgba, xbox.rgba) << "flat PS2 colour plus the Xbox checker";

    // Alpha: the PS2 alpha enlarged unless the Xbox one follows it.
    const Image half = flat(4, 4, 100, 120, 140, 128);
    Image xhalf = flat(8, 8, 100, 120, 140, 20);
    const xi::Check far = xi::colour_check(half, xhalf);
    EXPECT_FALSE(far.alpha_close);
    EXPECT_EQ(channel(xi::detail_transfer(half, xhalf, far, true), 3), std::vector<int>(64, 128));
    xhalf = flat(8, 8, 100, 120, 140, 130);
    // A single texel stands out, so the average of its block is 137.5, rounded to 138, and the
    // alpha still counts as close to 128. The expected result at that texel is 150.
    xhalf.rgba[3] = 160;
    const xi::Check near = xi::colour_check(half, xhalf);
    ASSERT_TRUE(near.alpha_close);
    const Image blended = xi::detail_transfer(half, xhalf, near, false);
    // low: the 2 x 2 block 160, 130, 130, 130 averages to 138.
    EXPECT_EQ(blended.rgba[3], 160 + 128 - 138) << "Xbox alpha + up - low";
}

TEST(XboxImageOps, CarMapPaintsTheXboxDrawingWithPs2Colours) {
    const Image ps2 = picture(2, 2, {200, 0, 0, 255, 0, 200, 0, 255, 0, 0, 200, 255, 90, 90, 90, 255});
    // Each quarter of the 4 x 4 drawing has an index of its own, 7 to 10, and lies over exactly
    // one PS2 texel. Every index therefore maps to one colour and the mapping is clean.
    std::vector<uint8_t> index(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) index[size_t(y) * 4 + x] = uint8_t(7 + (y / 2) * 2 + x / 2);
    xi::CarCheck check;
    Image out = xi::car_map(ps2, index, 4, 4, check);
    EXPECT_TRUE(check.clean);
    EXPECT_EQ(check.agree, 1);
    EXPECT_EQ(check.psnr, 99);
    EXPECT_EQ(out.rgba, q9test::enlarged(ps2.rgba, 2, 2, 2));

    // One index over two colours: the more frequent wins, the other keeps its own.
    index.assign(16, 3);
    // Index 3 lies over all four PS2 colours, four texels each, and can stand for only one of
    // them. A quarter of the texels then agree and three quarters are off.
    out = xi::car_map(ps2, index, 4, 4, check);
    EXPECT_EQ(out.rgba[0], 200) << "the first colour of four equal counts";
    EXPECT_DOUBLE_EQ(check.off, 0.75);
    EXPECT_DOUBLE_EQ(check.agree, 0.25);
    EXPECT_FALSE(check.clean);

    // 5 x 3 is no whole multiple of 2 x 2, so no texel can be paired and the picture comes back
    // empty.
    out = xi::car_map(ps2, std::vector<uint8_t>(15), 5, 3, check);
    EXPECT_TRUE(out.rgba.empty());
    EXPECT_EQ(out.width, 0);
    EXPECT_FALSE(check.clean);
}

TEST(XboxImageOps, ExtendRepeatsTheLastColumnAndRow) {
    Image src = picture(3, 2, {});
    // The reds count 0 to 5 in row order, so the rows are 0 1 2 and 3 4 5 and each copied texel
    // can be told from the others.
    for (int i = 0; i < 6; ++i) src.rgba.insert(src.rgba.end(), {uint8_t(i), 0, 0, 255});
    const Image out = xi::extend(src, 4, 4);
    EXPECT_EQ(channel(out, 0), (std::vector<int>{0, 1, 2, 2, 3, 4, 5, 5, 3, 4, 5, 5, 3, 4, 5, 5}));
    // A 100 x 64 raster of a 128 x 64 GS texture with a 2x twin: 200 x 128 to 256 x 128.
    Image wide = flat(200, 128, 1, 2, 3, 255);
    // Only the last texel of row 5 is marked. It has to reach column 255 of the same row, which
    // would fail if the copy mixed up the two row widths.
    wide.rgba[(5 * 200 + 199) * 4] = 77;
    const Image grown = xi::extend(wide, 256, 128);
    EXPECT_EQ(grown.width, 256);
    EXPECT_EQ(grown.rgba[(5 * 256 + 255) * 4], 77);
    EXPECT_EQ(xi::extend(src, 2, 1).rgba, (std::vector<uint8_t>{0, 0, 0, 255, 1, 0, 0, 255})) << "a crop";
}

TEST(XboxImageOps, EncodeDdsWritesDxt1OrDxt5WithThePs2Alpha) {
    q9test::TempDir dir;
    const std::vector<uint8_t> px = q9test::texels_rgba(q9test::smooth_texels(16, 8, 2));
    int kind = 0;
    const std::vector<uint8_t> opaque = xi::encode_dds(picture(16, 8, px), &kind);
    EXPECT_EQ(kind, 1);
    // The expected header is set field by field at its byte offset, the height at 12 coming before
    // the width at 16. The 64 at offset 20 is the size of the data: 4 x 2 blocks of 8 bytes.
    std::vector<uint8_t> head(128, 0);
    const uint8_t magic[] = {'D', 'D', 'S', ' '};
    std::memcpy(head.data(), magic, 4);
    q9test::set_u32(head, 4, 124);
    q9test::set_u32(head, 8, 0x81007);
    q9test::set_u32(head, 12, 8);
    q9test::set_u32(head, 16, 16);
    q9test::set_u32(head, 20, 64);
    q9test::set_u32(head, 76, 32);
    q9test::set_u32(head, 80, 4);
    std::memcpy(&head[84], "DXT1", 4);
    q9test::set_u32(head, 108, 0x1000);
    ASSERT_EQ(opaque.size(), 128u + 64);
    EXPECT_EQ(std::vector<uint8_t>(opaque.begin(), opaque.begin() + 128), head);
    q9test::write_bytes(dir / "opaque.dds", opaque);
    // ImageMagick is an independent reader of the file. A difference of 2 is allowed, since
    // decoders may round the in-between colours of a block differently.
    const std::vector<uint8_t> back = q9test::magick_rgba(dir / "opaque.dds", 16, 8);
    ASSERT_EQ(back.size(), px.size());
    std::vector<uint8_t> ours(px.size());
    q9asset::bc_decode(1, opaque.data() + 128, 16, 8, ours.data());
    for (size_t i = 0; i < px.size(); ++i) {
        ASSERT_NEAR(back[i], ours[i], 2) << i;
    }

    std::vector<uint8_t> clear = px;
    // One texel a single step below 255 is enough to switch the whole file to DXT5, whose 16-byte
    // blocks double the data to 128 bytes.
    clear[(2 * 16 + 5) * 4 + 3] = 254;
    const std::vector<uint8_t> alpha = xi::encode_dds(picture(16, 8, clear), &kind);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(std::string(alpha.begin() + 84, alpha.begin() + 88), "DXT5");
    EXPECT_EQ(alpha.size(), 128u + 128);
    q9test::write_bytes(dir / "alpha.dds", alpha);
    const std::vector<uint8_t> read = q9test::magick_rgba(dir / "alpha.dds", 16, 8);
    ASSERT_EQ(read.size(), px.size());
    // Alpha is stored on the PS2 scale, where 128 is opaque: 255 becomes 128 and 254 becomes 127.
    // The values must come back exact, which DXT5 can do here because a block holds at most two of
    // them.
    for (size_t t = 0; t < 16 * 8; ++t) ASSERT_EQ(read[t * 4 + 3], t == 2 * 16 + 5 ? 127 : 128) << "texel " << t;
    // An empty picture gives a bare header and counts as opaque.
    EXPECT_EQ(xi::encode_dds(Image{}, &kind).size(), 128u);
    EXPECT_EQ(kind, 1);
}

}  // namespace
