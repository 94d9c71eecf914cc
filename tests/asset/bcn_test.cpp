#include "asset/bcn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Decodes `blocks` (a picture of `bw` x `bh` blocks) with Pillow.
std::vector<uint8_t> pillow_decode(int format, const std::vector<uint8_t>& blocks, int bw, int bh) {
    fs::path dir = fs::temp_directory_path() / ("q9_bcn_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "blocks", std::ios::binary);
        out.write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size()));
    }
    std::string cmd = "/usr/bin/python3 '" Q9_TEST_SOURCE_DIR "/bcn_pillow.py' " + std::to_string(format) + " " +
                      std::to_string(bw * 4) + " " + std::to_string(bh * 4) + " '" + (dir / "blocks").string() + "' '" +
                      (dir / "rgba").string() + "'";
    std::vector<uint8_t> rgba;
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(dir / "rgba", std::ios::binary);
        rgba.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(dir);
    return rgba;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(rng());
    return v;
}

TEST(Bc7, DecodesLikePillowInEveryMode) {
    ASSERT_TRUE(q9asset::bc7_tables_check());
    const int bw = 64, per_mode = 1024;  // 8 modes x 1024 blocks
    const int bh = 8 * per_mode / bw;
    std::vector<uint8_t> blocks = random_bytes(size_t(bw) * bh * 16, 7);
    for (size_t b = 0; b < blocks.size() / 16; ++b) {
        int mode = int(b / per_mode);
        uint8_t& first = blocks[b * 16];
        first = uint8_t((first & ~((2 << mode) - 1)) | (1 << mode));
    }
    std::vector<uint8_t> want = pillow_decode(7, blocks, bw, bh);
    ASSERT_EQ(want.size(), size_t(bw) * bh * 64) << "Pillow did not decode (needs python3-pil)";
    std::vector<uint8_t> got(want.size());
    q9asset::bc_decode(7, blocks.data(), bw * 4, bh * 4, got.data());
    int wrong[8] = {};
    for (size_t i = 0; i < got.size(); ++i) {
        size_t x = i / 4 % (bw * 4), y = i / 4 / (bw * 4);
        size_t block = (y / 4) * bw + x / 4;
        if (got[i] != want[i]) ++wrong[block / per_mode];
    }
    for (int m = 0; m < 8; ++m) EXPECT_EQ(wrong[m], 0) << "mode " << m;

    // Byte 0 = 0 is no mode: all zero; 0x40 selects mode 6.
    uint8_t zero[16] = {}, px[16][4];
    std::memset(px, 0xAB, sizeof px);
    q9asset::bc7_decode_block(zero, px);
    for (auto& t : px) EXPECT_EQ(t[0] | t[1] | t[2] | t[3], 0);
    uint8_t mode6[16] = {0x40};  // every endpoint 0 and p-bits 0: black, alpha 0
    mode6[15] = 0xFF;            // high index bits set
    q9asset::bc7_decode_block(mode6, px);
    EXPECT_EQ(px[15][3], 0);
}

// BC1 to BC3 palettes round to nearest, where Pillow rounds down: the two
// endpoints must agree exactly, interpolated entries within one level.
TEST(Bc1To3, DecodeAgreesWithPillowOnEndpointsAndWithinOneOnMixes) {
    const int bw = 64, bh = 32;
    for (int format : {1, 2, 3}) {
        size_t bs = format == 1 ? 8 : 16;
        std::vector<uint8_t> blocks = random_bytes(size_t(bw) * bh * bs, 100 + format);
        std::vector<uint8_t> want = pillow_decode(format, blocks, bw, bh);
        ASSERT_EQ(want.size(), size_t(bw) * bh * 64);
        std::vector<uint8_t> got(want.size());
        q9asset::bc_decode(format, blocks.data(), bw * 4, bh * 4, got.data());
        int exact_wrong = 0, far = 0;
        for (size_t p = 0; p < got.size() / 4; ++p) {
            size_t x = p % (bw * 4), y = p / (bw * 4), t = (y % 4) * 4 + x % 4;
            const uint8_t* block = blocks.data() + ((y / 4) * bw + x / 4) * bs;
            const uint8_t* colour = format == 1 ? block : block + 8;
            int ci = (colour[4 + t / 4] >> (2 * (t % 4))) & 3;
            bool three = format == 1 && (colour[0] | colour[1] << 8) <= (colour[2] | colour[3] << 8);
            bool colour_exact = ci < 2 || (three && ci == 3);
            for (int c = 0; c < 3; ++c) {
                int d = std::abs(got[p * 4 + c] - want[p * 4 + c]);
                if (colour_exact ? d != 0 : d > 1) (colour_exact ? exact_wrong : far)++;
            }
            int da = std::abs(got[p * 4 + 3] - want[p * 4 + 3]);
            bool alpha_exact = true;
            if (format == 3) {
                uint64_t bits = 0;
                for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
                int ai = int(bits >> (3 * t) & 7);
                alpha_exact = ai < 2 || (block[0] <= block[1] && ai >= 6);
            }
            if (alpha_exact ? da != 0 : da > 1) (alpha_exact ? exact_wrong : far)++;
        }
        EXPECT_EQ(exact_wrong, 0) << "format " << format;
        EXPECT_EQ(far, 0) << "format " << format;
    }
}

TEST(Bc1To3, InterpolationRoundsToNearest) {
    uint8_t px[16][4];
    // BC1, c0 = red 31 (255), c1 = red 0: entries 2 and 3 are 170 and 85.
    const uint8_t bc1[8] = {0x00, 0xF8, 0x00, 0x00, 0xE4, 0, 0, 0};  // texels 0..3 use 0, 1, 2, 3
    q9asset::bc_decode_block(1, bc1, px);
    EXPECT_EQ(px[0][0], 255);
    EXPECT_EQ(px[1][0], 0);
    EXPECT_EQ(px[2][0], 170);
    EXPECT_EQ(px[3][0], 85);
    // Green 6 bits 1 and 0: 4 and 0 give (2*4+0+1)/3 = 3 where rounding down gives 2.
    const uint8_t g[8] = {0x20, 0x00, 0x00, 0x00, 0x02, 0, 0, 0};
    q9asset::bc_decode_block(1, g, px);
    EXPECT_EQ(px[0][1], 3);
    // BC1 with c0 = c1: three-colour mode, index 3 is transparent black.
    const uint8_t same[8] = {0x34, 0x12, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF};
    q9asset::bc_decode_block(1, same, px);
    EXPECT_EQ(px[5][0] | px[5][1] | px[5][2] | px[5][3], 0);
    // BC3 alpha: a0 = 200 > a1 = 100: value 2 = (6*200 + 100 + 3) / 7 = 186;
    // a0 <= a1: values 6 and 7 are 0 and 255, value 2 = (4*10 + 20 + 2) / 5 = 12.
    uint8_t bc3[16] = {200, 100, 0x02};  // texel 0 index 2
    q9asset::bc_decode_block(3, bc3, px);
    EXPECT_EQ(px[0][3], 186);
    uint8_t six[16] = {10, 20, 0xF2, 0x01};  // texels 0..2: indices 2, 6, 7
    q9asset::bc_decode_block(3, six, px);
    EXPECT_EQ(px[0][3], 12);
    EXPECT_EQ(px[1][3], 0);
    EXPECT_EQ(px[2][3], 255);
    // BC2: 4-bit alpha times 17, low nibble first.
    uint8_t bc2[16] = {0xA5};
    q9asset::bc_decode_block(2, bc2, px);
    EXPECT_EQ(px[0][3], 5 * 17);
    EXPECT_EQ(px[1][3], 10 * 17);
}

// ---------------------------------------------------------------------------
// Encoding

TEST(BcEncode, SolidAndTransparentBlocks) {
    uint8_t t[16][4], out[8], px[16][4];
    for (auto& x : t) x[0] = 200, x[1] = 100, x[2] = 50, x[3] = 255;
    q9asset::bc_encode_color(t, out, false);
    EXPECT_EQ(out[0] | out[1] << 8, out[2] | out[3] << 8);
    EXPECT_EQ(out[4] | out[5] | out[6] | out[7], 0);
    q9asset::bc_decode_block(1, out, px);
    // 200 -> 5 bits 24 -> 198; 100 -> 6 bits 25 -> 101; 50 -> 5 bits 6 -> 49.
    EXPECT_EQ(px[7][0], 198);
    EXPECT_EQ(px[7][1], 101);
    EXPECT_EQ(px[7][2], 49);

    for (auto& x : t) x[3] = 0;
    q9asset::bc_encode_color(t, out, true);
    const uint8_t clear[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(out, clear, 8), 0);

    // Alpha 127 is transparent, 128 opaque.
    for (int i = 0; i < 16; ++i) t[i][3] = i == 3 ? 127 : 128;
    q9asset::bc_encode_color(t, out, true);
    EXPECT_LE(out[0] | out[1] << 8, out[2] | out[3] << 8);  // three-colour mode
    q9asset::bc_decode_block(1, out, px);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i][3], i == 3 ? 0 : 255) << i;
}

TEST(BcEncode, ColourBlocksStayCloseAndKeepTheirMode) {
    std::mt19937 rng(3);
    for (int n = 0; n < 2000; ++n) {
        uint8_t t[16][4], out[8], px[16][4];
        // A gradient with noise: what the principal axis fits well.
        int base[3] = {int(rng() % 256), int(rng() % 256), int(rng() % 256)};
        int dir[3] = {int(rng() % 9) - 4, int(rng() % 9) - 4, int(rng() % 9) - 4};
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 3; ++c)
                t[i][c] = uint8_t(std::clamp(base[c] + dir[c] * i + int(rng() % 5) - 2, 0, 255));
        for (int i = 0; i < 16; ++i) t[i][3] = (n % 3 == 0 && rng() % 4 == 0) ? 0 : 255;
        bool alpha = n % 3 == 0;
        q9asset::bc_encode_color(t, out, alpha);
        uint16_t c0 = uint16_t(out[0] | out[1] << 8), c1 = uint16_t(out[2] | out[3] << 8);
        bool any_clear = false;
        for (auto& x : t) any_clear |= alpha && x[3] < 128;
        if (!any_clear) {
            EXPECT_TRUE(c0 > c1 || (c0 == c1 && (out[4] | out[5] | out[6] | out[7]) == 0)) << n;
        } else {
            EXPECT_LE(c0, c1) << n;
        }
        q9asset::bc_decode_block(1, out, px);
        double se = 0;
        int opaque = 0;
        for (int i = 0; i < 16; ++i) {
            if (alpha && t[i][3] < 128) {
                EXPECT_EQ(px[i][3], 0) << n;
                continue;
            }
            ++opaque;
            for (int c = 0; c < 3; ++c) se += (px[i][c] - t[i][c]) * (px[i][c] - t[i][c]);
        }
        if (opaque) {
            EXPECT_LT(se / opaque, 3 * 12.0 * 12.0) << n;
        }
    }
}

TEST(BcEncode, AlphaBlocks) {
    uint8_t a[16], out[8], px[16][4];
    std::fill(a, a + 16, 255);
    q9asset::bc_encode_alpha(a, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{255, 255, 0, 0, 0, 0, 0, 0}));
    // Only 0 and 255: both candidates are exact, and the eight-value one wins.
    for (int i = 0; i < 16; ++i) a[i] = i & 1 ? 255 : 0;
    q9asset::bc_encode_alpha(a, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    // Alphas near both ends plus a middle run: six-value mode with exact
    // 0 and 255 does better.
    const uint8_t mix[16] = {0, 255, 100, 110, 120, 130, 0, 255, 105, 115, 125, 100, 0, 255, 130, 110};
    q9asset::bc_encode_alpha(mix, out);
    EXPECT_LE(out[0], out[1]);
    uint8_t block[16] = {};
    std::memcpy(block, out, 8);
    q9asset::bc_decode_block(3, block, px);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(px[i][3], mix[i], 3) << i;

    // Random alphas decode back close.
    std::mt19937 rng(5);
    for (int n = 0; n < 1000; ++n) {
        int lo = int(rng() % 256), span = int(rng() % 256);
        for (uint8_t& v : a) v = uint8_t(std::min(255, lo + int(rng() % (span + 1))));
        q9asset::bc_encode_alpha(a, block);
        q9asset::bc_decode_block(3, block, px);
        for (int i = 0; i < 16; ++i) EXPECT_LE(std::abs(px[i][3] - a[i]), span / 12 + 1) << n;
    }
}

TEST(BcEncode, PicturesEdgesFormatsAndThreads) {
    // 5 x 3: 2 x 1 blocks; the missing texels repeat column 4 and row 2.
    std::vector<uint8_t> px(5 * 3 * 4, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = &px[(y * 5 + x) * 4];
            p[0] = x == 4 ? 255 : 0, p[1] = y == 2 ? 255 : 0, p[2] = 0, p[3] = 255;
        }
    std::vector<uint8_t> out;
    q9asset::bc_encode(1, px.data(), 5, 3, out, 1);
    ASSERT_EQ(out.size(), 16u);
    uint8_t t[16][4];
    q9asset::bc_decode_block(1, out.data() + 8, t);  // the second block: column 4 and copies
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t[i][0], 255) << i;
        EXPECT_EQ(t[i][1], (i >> 2) >= 2 ? 255 : 0) << i;
    }

    // BC2 and BC3 carry alpha; BC2's is (a * 15 + 127) / 255 per texel.
    std::vector<uint8_t> a(8 * 8 * 4);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 37);
    for (int f : {2, 3}) {
        q9asset::bc_encode(f, a.data(), 8, 8, out, 1);
        ASSERT_EQ(out.size(), 4u * 16) << f;
        std::vector<uint8_t> back(a.size());
        q9asset::bc_decode(f, out.data(), 8, 8, back.data());
        for (size_t i = 3; i < a.size(); i += 4) {
            if (f == 2)
                EXPECT_EQ(back[i], (a[i] * 15 + 127) / 255 * 17) << i;
            else
                EXPECT_NEAR(back[i], a[i], 20) << i;
        }
    }

    // The same bytes with 1 and 8 threads, on pictures that split, and into
    // an Image's block storage that held other bytes (blocks are or-ed in,
    // and that storage is not cleared when it grows).
    for (auto [w, h] : {std::pair{64, 64}, std::pair{61, 203}, std::pair{100, 60}}) {
        std::vector<uint8_t> img(size_t(w) * h * 4);
        std::mt19937 rng(w * h);
        for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i / 4 % w) * 3 + (rng() % 16));
        for (int f : {1, 3}) {
            std::vector<uint8_t> one, eight;
            q9asset::bc_encode(f, img.data(), w, h, one, 1);
            q9asset::bc_encode(f, img.data(), w, h, eight, 8);
            EXPECT_EQ(one, eight) << w << "x" << h << " format " << f;
            EXPECT_EQ(one.size(), size_t((w + 3) / 4) * ((h + 3) / 4) * (f == 1 ? 8 : 16));
            q9asset::BlockBytes held(one.size() * 2, 0xA5);
            held.resize(7);
            q9asset::bc_encode(f, img.data(), w, h, held, 8);
            EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.end()), one) << w << "x" << h << " format " << f;
        }
    }
}

// ---------------------------------------------------------------------------
// Mip levels and chains

q9asset::Image rgba_image(int w, int h, std::vector<uint8_t> px) {
    q9asset::Image im;
    im.width = w, im.height = h, im.rgba = std::move(px);
    return im;
}

TEST(MipDown, BoxAverageWhenHalvingElseBilinear) {
    q9asset::Image dst;
    dst.format = 9;  // fields other than size and pixels are left alone
    q9asset::mip_down(rgba_image(1, 1, {1, 2, 3, 4}), dst);
    EXPECT_EQ(dst.width, 1);
    EXPECT_EQ(dst.rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(dst.format, 9);

    // 4 x 2 -> 2 x 1 by (a + b + c + d + 2) >> 2.
    std::vector<uint8_t> px(4 * 2 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
    q9asset::mip_down(rgba_image(4, 2, px), dst);
    ASSERT_EQ(dst.width, 2);
    ASSERT_EQ(dst.height, 1);
    EXPECT_EQ(dst.rgba[0], (0 + 4 + 16 + 20 + 2) >> 2);
    EXPECT_EQ(dst.rgba[4], (8 + 12 + 24 + 28 + 2) >> 2);

    // 3 x 3 -> 1 x 1 samples the centre texel exactly.
    std::vector<uint8_t> nine(9 * 4, 0);
    nine[4 * 4] = 77;
    q9asset::mip_down(rgba_image(3, 3, nine), dst);
    EXPECT_EQ(dst.width, 1);
    EXPECT_EQ(dst.rgba[0], 77);

    // 3 x 1 -> 1 x 1: centre at x = 1; 5 x 2 -> 2 x 1: x = 0.75 and 3.25,
    // y = 0.5 (a mean of both rows), rounded half away from zero.
    q9asset::mip_down(rgba_image(5, 2, {0, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 41, 0, 0, 0,
                                        0, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 41, 0, 0, 0}),
                      dst);
    ASSERT_EQ(dst.width, 2);
    EXPECT_EQ(dst.rgba[0], 8);   // 0.25 * 0 + 0.75 * 10 = 7.5
    EXPECT_EQ(dst.rgba[4], 33);  // 0.75 * 30 + 0.25 * 41 = 32.75
    // A source without its pixels gives zeros of the right size.
    q9asset::mip_down(rgba_image(8, 8, {}), dst);
    EXPECT_EQ(dst.rgba, std::vector<uint8_t>(4 * 4 * 4, 0));
}

q9asset::Image bc_image(int w, int h, int format, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    auto blocks = std::make_shared<q9asset::BlockBytes>();
    q9asset::bc_encode(format, px.data(), w, h, *blocks, 1);
    q9asset::Image im;
    im.width = w, im.height = h, im.format = format, im.blocks = blocks;
    return im;
}

TEST(BcChain, CountsLevelsThatAgree) {
    using L = std::vector<q9asset::Image>;
    EXPECT_EQ(q9asset::bc_consistent_levels({}, true), 0u);
    // Within 0.25 x the mean + 24.
    L good = {bc_image(256, 256, 3, 100, 100, 100, 255), bc_image(128, 128, 3, 140, 110, 100, 255),
              bc_image(64, 64, 3, 170, 120, 100, 255)};
    EXPECT_EQ(q9asset::bc_consistent_levels(good, true), 3u);
    L off = good;
    off[2] = bc_image(64, 64, 3, 240, 120, 100, 255);  // 240 - 140 > 0.25 * 140 + 24
    EXPECT_EQ(q9asset::bc_consistent_levels(off, true), 2u);
    L alpha = good;
    alpha[1] = bc_image(128, 128, 3, 140, 110, 100, 200);  // alpha 55 off
    EXPECT_EQ(q9asset::bc_consistent_levels(alpha, true), 1u);
    EXPECT_EQ(q9asset::bc_consistent_levels(alpha, false), 3u);
    // A level the check cannot read ends it with the whole count.
    L odd = off;
    odd[1].format = 7;
    EXPECT_EQ(q9asset::bc_consistent_levels(odd, true), 3u);
    L short_data = off;
    short_data[0].blocks = std::make_shared<q9asset::BlockBytes>(10, 0);
    EXPECT_EQ(q9asset::bc_consistent_levels(short_data, true), 3u);
    // The mean counts only texels inside the picture: a 2 x 2 level of a
    // 1-block picture.
    L tiny = {bc_image(4, 4, 1, 50, 50, 50, 255), bc_image(2, 2, 1, 60, 60, 60, 255)};
    EXPECT_EQ(q9asset::bc_consistent_levels(tiny, false), 2u);
}

}  // namespace
