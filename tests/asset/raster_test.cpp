/*
 * Checks the raster decoder by building small raster files in memory, decoding them through a
 * simulated GS memory and comparing pixels, alpha statistics, header fields and error texts with
 * values worked out here. The picture test takes one index pattern along two paths: encode() turns
 * it into texels and a palette for a given format, reference_rgba() turns it straight into RGBA
 * bytes, and the decoded file must equal the second. The failure tests copy a valid file, patch a
 * few bytes and expect one exact reason, so they depend on the header's byte offsets and on the
 * order of the checks. The GIF test skips the file format and hands a register stream to
 * run_gif().
 */
#include "asset/raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "tests/common/raster_builder.h"

namespace {

using namespace q9asset;
using q9test::RasterSpec;

// ---------------------------------------------------------------------------
// One picture in every pixel format
// ---------------------------------------------------------------------------

// Sixteen opaque colours that every GS colour format holds exactly (5 bits a
// channel), as (r, g, b) in 0..31.
struct Rgb5 {
    uint32_t r, g, b;
};
// The sixteen entries are all different, so a wrong palette index or a texel read from the wrong
// place shows up as a wrong colour. The count matches the 16 entries of a 4-bit palette.
const Rgb5 kColours[16] = {{0, 0, 0},   {31, 31, 31}, {31, 0, 0},   {0, 31, 0},  {0, 0, 31},  {16, 8, 4},
                           {1, 2, 3},   {30, 29, 28}, {7, 14, 21},  {21, 14, 7}, {5, 25, 15}, {12, 0, 30},
                           {31, 16, 0}, {2, 30, 9},   {19, 19, 19}, {10, 20, 30}};

// Repeats the top three bits in the low three, so the ends of the range stay exact: 0 gives 0, 31
// gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }

// Packs a colour with red in the lowest bits and full GS opacity where the format has alpha: bit
// 15 for the 16-bit formats, 0x80 in the top byte for 32-bit. {16, 8, 4} becomes 0x9110 in CT16
// and 0x80214284 in CT32. CT24 has no alpha bits to set.
uint32_t colour_value(int psm, const Rgb5& c) {
    if (psm == kPsmCt16 || psm == kPsmCt16s) return c.r | c.g << 5 | c.b << 10 | 0x8000;
    const uint32_t rgb = expand5(c.r) | expand5(c.g) << 8 | expand5(c.b) << 16;
    return psm == kPsmCt24 ? rgb : rgb | 0x80u << 24;
}

constexpr uint32_t kW = 130, kH = 70;  // crosses page edges in every layout
// One step right changes the index by 3 or 4 and one step down by 5, so direct neighbours never
// share a colour and a swapped or shifted texel is noticed. At (8, 2) the sum is 24 + 10 + 1 = 35,
// which gives index 3.
uint32_t index_at(uint32_t x, uint32_t y) { return (x * 3 + y * 5 + x / 7) % 16; }

// The expected bytes, row by row from the top. Alpha is 255 throughout because colour_value()
// stores each colour as opaque, so one reference serves all the encodings.
std::vector<uint8_t> reference_rgba() {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            const Rgb5& c = kColours[index_at(x, y)];
            out.insert(out.end(), {uint8_t(expand5(c.r)), uint8_t(expand5(c.g)), uint8_t(expand5(c.b)), 255});
        }
    }
    return out;
}

// One row of the format table. The palette fields matter for the T8 and T4 families; rows with
// direct colour leave them at 0 and false.
struct Encoding {
    int psm;
    int cpsm;
    bool csm2;
    // Counts in steps of 16 palette entries, so 5 places a 4-bit palette at entry 80 of the
    // palette buffer.
    uint32_t csa;
};

// Builds the same picture in the wanted format. Indexed formats store palette numbers and get
// their colours from the palette; direct formats store the packed colour in each texel and pass an
// empty palette.
RasterSpec encode(const Encoding& e) {
    std::vector<uint32_t> texels, palette;
    const bool t8 = e.psm == kPsmT8 || e.psm == kPsmT8h;
    const bool t4 = e.psm == kPsmT4 || e.psm == kPsmT4hl || e.psm == kPsmT4hh;
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // For T8 the low four bits vary with position without changing the colour: index 5 at
            // x + y = 7 is stored as 87, and entry 87 holds colour 87 / 16 = 5. Losing either half
            // of the byte's bits therefore has a chance to show only through the palette layout,
            // not the picture itself.
            const uint32_t i = index_at(x, y);
            // 8-bit texels use all 256 entries: entry j holds colour j / 16.
            texels.push_back(t8 ? i * 16 + (x + y) % 16 : t4 ? i : colour_value(e.psm, kColours[i]));
        }
    }
    if (t8)
        for (uint32_t j = 0; j < 256; ++j) palette.push_back(colour_value(e.cpsm, kColours[j / 16]));
    if (t4)
        for (const Rgb5& c : kColours) palette.push_back(colour_value(e.cpsm, c));
    return q9test::texture(e.psm, kW, kH, texels, true, e.cpsm, palette, e.csm2, e.csa);
}

TEST(Raster, OnePictureDecodesAlikeInEveryFormat) {
    const Encoding encodings[] = {
        {kPsmCt32, 0, false, 0},        {kPsmCt24, 0, false, 0},          {kPsmCt16, 0, false, 0},
        {kPsmCt16s, 0, false, 0},       {kPsmT8, kPsmCt32, false, 0},     {kPsmT8, kPsmCt16, true, 0},
        {kPsmT8, kPsmCt24, false, 0},   {kPsmT8h, kPsmCt16s, false, 0},   {kPsmT4, kPsmCt32, false, 0},
        {kPsmT4, kPsmCt16, false, 5},   {kPsmT4, kPsmCt24, true, 0},      {kPsmT4hl, kPsmCt32, false, 15},
        {kPsmT4hh, kPsmCt16s, true, 0}, {kPsmT4hh, kPsmCt16s, false, 10},
    };
    const std::vector<uint8_t> want = reference_rgba();
    // The same memory object is passed for every row, so the result for one format must not depend
    // on what an earlier decode did with it.
    GsMemory gs;
    for (const Encoding& e : encodings) {
        const std::string what = std::string(psm_name(e.psm)) + " palette " + psm_name(e.cpsm) +
                                 (e.csm2 ? " CSM2" : " CSM1") + " CSA " + std::to_string(e.csa);
        const q9test::BuiltRaster r = q9test::build_raster(encode(e));
        DecodedRaster out;
        std::string err;
        ASSERT_TRUE(decode_raster(r.bytes, 0, gs, out, 0, &err)) << what << ": " << err;
        ASSERT_EQ(out.levels.size(), 1u) << what;
        EXPECT_EQ(out.levels[0].width, int32_t(kW)) << what;
        EXPECT_EQ(out.levels[0].height, int32_t(kH)) << what;
        EXPECT_EQ(out.levels[0].format, kImageRgba) << what;
        EXPECT_TRUE(out.levels[0].rgba == want) << what;
        // The statistic is the GS alpha before doubling, hence 128 here although the output alpha
        // is 255. Formats without stored alpha, such as CT24, must report 128 as well.
        EXPECT_EQ(out.max_alpha, 128) << what;
        EXPECT_FALSE(out.has_low_alpha) << what;
    }
}

// ---------------------------------------------------------------------------
// Alpha
// ---------------------------------------------------------------------------

std::vector<uint8_t> alphas_of(const Image& img) {
    std::vector<uint8_t> a;
    for (size_t i = 3; i < img.rgba.size(); i += 4) a.push_back(img.rgba[i]);
    return a;
}

TEST(Raster, AlphaIsDoubledAndStatisticsKeepTheGsValue) {
    // The alphas stand on both sides of 0x80, the GS value for opaque: 0x40 doubles to 0x80 and
    // 0x7F to 0xFE, while 0x80 and 0xFF would pass 255 and are held there. The first two are what
    // makes has_low_alpha true.
    const std::vector<uint32_t> texels = {0x40000000, 0x7F000000, 0x80000000, 0xFF0000FF};
    GsMemory gs;
    DecodedRaster out;
    std::string err;

    auto with_tcc = q9test::build_raster(q9test::texture(kPsmCt32, 2, 2, texels, true));
    ASSERT_TRUE(decode_raster(with_tcc.bytes, 0, gs, out, 0, &err)) << err;
    EXPECT_EQ(alphas_of(out.levels[0]), (std::vector<uint8_t>{0x80, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(out.max_alpha, 0xFF);
    EXPECT_TRUE(out.has_low_alpha);

    // With the TCC flag off the stored alpha is ignored, even the 0x10 in the second texel: the
    // output is opaque and the statistics count 128 for the texels.
    auto without = q9test::build_raster(q9test::texture(kPsmCt32, 2, 2, {0, 0x10000000, 0, 0}, false));
    ASSERT_TRUE(decode_raster(without.bytes, 0, gs, out, 0, &err)) << err;
    EXPECT_EQ(alphas_of(out.levels[0]), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(out.max_alpha, 128);
    EXPECT_FALSE(out.has_low_alpha);

    // 16-bit texels: bit 15 is the whole alpha.
    auto ct16 = q9test::build_raster(q9test::texture(kPsmCt16, 2, 1, {0x801F, 0x001F}, true));
    ASSERT_TRUE(decode_raster(ct16.bytes, 0, gs, out, 0, &err)) << err;
    EXPECT_EQ(alphas_of(out.levels[0]), (std::vector<uint8_t>{0xFF, 0x00}));
    // A set bit 15 counts as 0x80 and a clear one as 0, so the maximum is 128 and the second texel
    // alone sets the low-alpha flag.
    EXPECT_EQ(out.max_alpha, 128);
    EXPECT_TRUE(out.has_low_alpha);

    // Palette texels take the statistics from their entry.
    auto t4 =
        q9test::build_raster(q9test::texture(kPsmT4, 2, 1, {1, 1}, true, kPsmCt32, {0x00000000, 0x20FFFFFF}, false));
    ASSERT_TRUE(decode_raster(t4.bytes, 0, gs, out, 0, &err)) << err;
    // Both texels use entry 1, whose alpha 0x20 doubles to 0x40.
    EXPECT_EQ(alphas_of(out.levels[0]), (std::vector<uint8_t>{0x40, 0x40}));
    EXPECT_EQ(out.max_alpha, 0x20) << "entry 0 is not used";
    EXPECT_TRUE(out.has_low_alpha);
}

TEST(Raster, GsColourToRgba8) {
    struct Case {
        int psm;
        uint32_t value;
        bool use_alpha;
        // Red is the lowest byte and alpha the highest, so 0xFF8400FF reads as R 255, G 0, B 0x84,
        // A 255.
        uint32_t rgba;
    };
    // The rows cover each way to get alpha: bit 15 for the 16-bit formats, a constant 255 for CT24
    // or when use_alpha is false, and the doubled, capped top byte for CT32. Colour channels of
    // CT24 and CT32 pass through unchanged.
    const Case cases[] = {
        {kPsmCt16, 0x801F | 16 << 10, true, 0xFF8400FF},  // 5-bit channels fill 8 bits
        {kPsmCt16s, 0x03E0, true, 0x0000FF00},           {kPsmCt16, 0x03E0, false, 0xFF00FF00},
        {kPsmCt24, 0x00112233, true, 0xFF112233},        {kPsmCt32, 0x40112233, true, 0x80112233},
        {kPsmCt32, 0x7F000000, true, 0xFE000000},        {kPsmCt32, 0x80000000, true, 0xFF000000},
        {kPsmCt32, 0xFF000000, true, 0xFF000000},        {kPsmCt32, 0x00ABCDEF, true, 0x00ABCDEF},
        {kPsmCt32, 0x00ABCDEF, false, 0xFFABCDEF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gs_color_to_rgba8(c.psm, c.value, c.use_alpha), c.rgba)
            << psm_name(c.psm) << " " << std::hex << c.value;
}

// ---------------------------------------------------------------------------
// Mip levels
// ---------------------------------------------------------------------------

TEST(Raster, EveryMipLevelReadsItsOwnBuffer) {
    // Seven levels take a 64 x 64 picture down to 64 >> 6 = 1, and each level is filled with a
    // colour of its own.
    RasterSpec s;
    s.width = s.height = 64;
    s.mip_levels = 7;
    s.tex0.psm = kPsmCt32;
    s.tex0.tbw = 1;
    MipBuffer bufs[7];
    for (uint32_t level = 0; level < 7; ++level) {
        // A 64 x 64 level of 32-bit pixels takes 16384 bytes, which is 64 blocks of 256. Bases 64
        // blocks apart therefore keep the levels from overlapping.
        bufs[level] = {64 * level, 1};
        q9test::Upload u;
        u.dbp = bufs[level].tbp;
        u.w = u.h = 64 >> level;
        // Red tells the levels apart, from 0x10 at level 0 to 0x70 at level 6, so a level read
        // from another level's buffer fails on its first texel.
        u.pixels.assign(size_t(u.w) * u.h, 0x80000000u | (level + 1) * 0x10);
        s.uploads.push_back(u);
    }
    // Level 0 takes its address from TEX0, levels 1 to 3 from the first MIPTBP value and 4 to 6
    // from the second, so the order inside the lists matters.
    s.tex0.tbp0 = bufs[0].tbp;
    s.miptbp1 = q9test::miptbp({bufs[1], bufs[2], bufs[3]});
    s.miptbp2 = q9test::miptbp({bufs[4], bufs[5], bufs[6]});
    const auto r = q9test::build_raster(s);

    GsMemory gs;
    DecodedRaster out;
    std::string err;
    ASSERT_TRUE(decode_raster(r.bytes, 0, gs, out, 0, &err)) << err;
    ASSERT_EQ(out.levels.size(), 7u);
    for (uint32_t level = 0; level < 7; ++level) {
        const Image& img = out.levels[level];
        EXPECT_EQ(img.width, int32_t(64 >> level));
        EXPECT_EQ(img.height, int32_t(64 >> level));
        for (size_t i = 0; i < img.rgba.size(); i += 4)
            ASSERT_EQ(img.rgba[i], (level + 1) * 0x10) << "level " << level << " texel " << i / 4;
    }
}

// Width and height halve separately and stop at 1: the height 4 goes 4, 2, 1 and would be 4 >> 3 =
// 0 at level 3. Only sizes are compared here, not pixels.
TEST(Raster, LevelSizesNeverGoBelowOne) {
    RasterSpec s = q9test::texture(kPsmCt32, 256, 4, std::vector<uint32_t>(256 * 4, 0x80FFFFFF));
    s.mip_levels = 4;
    const auto r = q9test::build_raster(s);
    GsMemory gs;
    DecodedRaster out;
    std::string err;
    ASSERT_TRUE(decode_raster(r.bytes, 0, gs, out, 0, &err)) << err;
    const int32_t sizes[4][2] = {{256, 4}, {128, 2}, {64, 1}, {32, 1}};
    ASSERT_EQ(out.levels.size(), 4u);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(out.levels[l].width, sizes[l][0]);
        EXPECT_EQ(out.levels[l].height, sizes[l][1]);
        EXPECT_EQ(out.levels[l].rgba.size(), size_t(sizes[l][0] * sizes[l][1] * 4));
    }
}

// ---------------------------------------------------------------------------
// Palette variants
// ---------------------------------------------------------------------------

RasterSpec variant_raster() {
    // Three palettes lie 0x10 blocks apart and differ in the red of entry 1: 0x11, 0x22 and 0x33.
    // Both texels use entry 1, so the red of the first pixel tells which palette was loaded.
    RasterSpec s = q9test::texture(kPsmT4, 2, 1, {1, 1}, true, kPsmCt32, {0, 0x80000011});
    s.uploads.push_back(q9test::palette_upload(kPsmT4, kPsmCt32, q9test::kTestClutBase + 0x10, {0, 0x80000022}, false));
    s.uploads.push_back(q9test::palette_upload(kPsmT4, kPsmCt32, q9test::kTestClutBase + 0x20, {0, 0x80000033}, false));
    s.palette_count = 3;
    s.palette_offsets[0] = 0x99;  // never read
    s.palette_offsets[1] = 0x10;
    s.palette_offsets[2] = 0x20;
    s.palette_offsets[3] = 0x20;  // beyond the count
    return s;
}

TEST(Raster, PaletteVariants) {
    const auto r = q9test::build_raster(variant_raster());
    GsMemory gs;
    DecodedRaster out;
    std::string err;
    struct Case {
        int variant;
        uint8_t red;
    };
    // With a count of 3, variants 1 and 2 select their own offset and the other numbers fall back
    // to the base palette. Variant 3 is the telling one: its slot holds 0x20, so ignoring the
    // count would give 0x33.
    const Case cases[] = {{0, 0x11}, {1, 0x22}, {2, 0x33}, {-1, 0x11}, {3, 0x11}, {8, 0x11}, {7, 0x11}};
    for (const Case& c : cases) {
        ASSERT_TRUE(decode_raster(r.bytes, 0, gs, out, c.variant, &err)) << err;
        EXPECT_EQ(out.levels[0].rgba[0], c.red) << "variant " << c.variant;
    }
    // This call takes the palette offset itself instead of a variant number, so 0x20 gives the
    // same palette as variant 2.
    ASSERT_TRUE(decode_raster_clut(r.bytes, 0, gs, out, 0x20, &err)) << err;
    EXPECT_EQ(out.levels[0].rgba[0], 0x33);

    Bytes b(r.bytes);
    EXPECT_EQ(palette_cbp_add(b, 0, 1), 0x10u);
    // The offset table starts at byte 144. A view of 161 bytes leaves 17 from there and is
    // accepted; one of 160 leaves 16 and yields 0, the same answer as for a raster offset beyond
    // the buffer.
    EXPECT_EQ(palette_cbp_add(b.sub(0, 161), 0, 2), 0x20u);
    EXPECT_EQ(palette_cbp_add(b.sub(0, 160), 0, 2), 0u) << "16 bytes from the table are not enough";
    EXPECT_EQ(palette_cbp_add(b, b.size + 1, 1), 0u);
}

// ---------------------------------------------------------------------------
// Header checks
// ---------------------------------------------------------------------------

TEST(Raster, HeaderChecks) {
    // A valid 4 x 4 CT32 raster, so TW and TH are both 2. Each row patches a fresh copy, which
    // keeps one patch from affecting the next.
    const auto base = q9test::build_raster(q9test::texture(kPsmCt32, 4, 4, std::vector<uint32_t>(16)));
    const size_t upload = base.upload;
    struct Case {
        const char* what;
        // Plain function pointers, so the lambdas cannot capture; what they need comes in as the
        // bytes and the offset of the upload block. The vector is passed by reference because one
        // row also resizes it.
        void (*patch)(std::vector<uint8_t>&, size_t upload);
        const char* reason;  // null: accepted
    };
    const Case cases[] = {
        {"valid", [](std::vector<uint8_t>&, size_t) {}, nullptr},
        {"cType 3", [](std::vector<uint8_t>& b, size_t) { b[32] = 3; }, "cType is not 4 (texture)"},
        {"cType checked first", [](std::vector<uint8_t>& b, size_t) { b[32] = 0, q9test::set_u32(b, 12, 0); },
         "cType is not 4 (texture)"},
        {"width 0", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 12, 0); }, "bad raster size"},
        {"height 2049", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 16, 2049); }, "bad raster size"},
        {"psm 5", [](std::vector<uint8_t>& b, size_t) { b[62] = uint8_t((b[62] & 0x0F) | 0x50); }, "unknown TEX0 PSM"},
        {"width 3, TW 2", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 12, 3); }, nullptr},
        {"width 1, TW 0",
         [](std::vector<uint8_t>& b, size_t) {
             q9test::set_u32(b, 12, 1);
             // TW is bits 26 to 29 of TEX0, which starts at byte 60, so it lies in bits 2 to 5 of
             // byte 63. Clearing it gives TW 0, which fits a width of 1.
             b[63] &= ~0x3C;
         },
         nullptr},
        {"width 1, TW 2", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 12, 1); },
         "TEX0 TW/TH disagree with the raster size"},
        {"height 5, TH 2", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 16, 5); },
         "TEX0 TW/TH disagree with the raster size"},
        {"mip byte 24", [](std::vector<uint8_t>& b, size_t) { b[74] = 24; }, nullptr},
        {"mip byte 28", [](std::vector<uint8_t>& b, size_t) { b[74] = 28; }, "more than 7 mip levels"},
        {"upload offset 0", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 36, 0); }, "no upload block"},
        {"upload at the end", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 36, uint32_t(b.size() - 15)); },
         "no upload block"},
        {"upload offset huge", [](std::vector<uint8_t>& b, size_t) { q9test::set_u32(b, 36, 0xFFFFFFF0); },
         "no upload block"},
        {"transfer count 0", [](std::vector<uint8_t>& b, size_t u) { q9test::set_u32(b, u, 0); },
         "bad upload transfer count"},
        {"transfer count 17", [](std::vector<uint8_t>& b, size_t u) { q9test::set_u32(b, u, 17); },
         "bad upload transfer count"},
        {"transfers past the end",
         [](std::vector<uint8_t>& b, size_t u) {
             // Sixteen is an allowed count, so this row fails on length alone: a 16-byte block
             // header and 16 entries of 64 bytes need 1040 bytes, and the file ends one byte
             // short.
             q9test::set_u32(b, u, 16);
             b.resize(u + 16 + 64 * 16 - 1);
         },
         "bad upload transfer count"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = base.bytes;
        c.patch(bytes, upload);
        RasterHeader h;
        // A marker that shows whether the reader wrote to the string: on success it must leave it
        // alone, on failure replace it with the exact reason.
        std::string err = "untouched";
        const bool ok = read_raster_header(bytes, 0, h, &err);
        if (c.reason) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_EQ(err, c.reason) << c.what;
        } else {
            EXPECT_TRUE(ok) << c.what << ": " << err;
            EXPECT_EQ(err, "untouched") << c.what;
        }
    }
}

TEST(Raster, HeaderFieldsAndOutsideTheFile) {
    RasterSpec s = q9test::texture(kPsmT8, 16, 8, std::vector<uint32_t>(128), false, kPsmCt16, {0}, true, 3);
    s.name = "wheel_rim";
    s.mip_levels = 2;
    s.miptbp1 = 0x0123456789ULL;
    s.palette_count = 2;
    auto r = q9test::build_raster(s);
    // Place it at 48 of a bigger buffer.
    std::vector<uint8_t> buf(48, 0xEE);
    buf.insert(buf.end(), r.bytes.begin(), r.bytes.end());

    RasterHeader h;
    std::string err;
    ASSERT_TRUE(read_raster_header(buf, 48, h, &err)) << err;
    EXPECT_EQ(h.offset, 48u);
    EXPECT_EQ(h.width, 16u);
    EXPECT_EQ(h.height, 8u);
    EXPECT_EQ(h.depth, 8u);
    EXPECT_EQ(h.cType, 4);
    // Offsets stay relative to the start of the raster: the value is the same as in the
    // stand-alone file although the raster now begins at 48.
    EXPECT_EQ(h.upload_offset, r.upload);
    EXPECT_EQ(h.clut_base, q9test::kTestClutBase);
    EXPECT_EQ(h.mip_levels, 2u);
    EXPECT_EQ(h.miptbp1, 0x0123456789ULL);
    EXPECT_EQ(h.palette_count, 2);
    EXPECT_EQ(h.name, "wheel_rim");
    // One transfer for the texels and one for the palette.
    EXPECT_EQ(h.transfer_count, 2u);
    const Tex0 t = tex0_fields(h.tex0);
    EXPECT_EQ(t.psm, kPsmT8);
    // The sizes are stored as powers of two: 16 = 1 << 4 and 8 = 1 << 3.
    EXPECT_EQ(t.tw, 4u);
    EXPECT_EQ(t.th, 3u);
    EXPECT_FALSE(t.tcc);
    EXPECT_EQ(t.cpsm, kPsmCt16);
    EXPECT_TRUE(t.csm2);
    EXPECT_EQ(t.csa, 3u);

    RasterHeader kept;
    kept.name = "kept";
    // Leaves 199 bytes where the header needs 200. A failed read must also leave the caller's
    // header as it was, which the name shows.
    EXPECT_FALSE(read_raster_header(buf, buf.size() - 199, kept, &err));
    EXPECT_EQ(err, "raster header outside the file");
    EXPECT_EQ(kept.name, "kept");
    // An offset beyond the end needs its own care, since an unsigned size minus offset would wrap
    // round to a huge remainder.
    EXPECT_FALSE(read_raster_header(buf, buf.size() + 5, kept, &err));
    EXPECT_EQ(kept.name, "kept");
}

TEST(Raster, Names) {
    struct Case {
        std::string stored;
        std::string name;
    };
    // A name ends at its first zero byte or after 32 characters, with no terminator needed. A byte
    // such as 0x80 or 0x01 before that point empties the whole name instead of cutting it. The
    // split literal keeps DEF from being read as part of the hex escape.
    const Case cases[] = {
        {"car_body", "car_body"},
        {std::string("rim\0junk", 8), "rim"},
        {"ABC\x80"
         "DEF",
         ""},
        {"AB\x01", ""},
        {std::string(40, 'x'), std::string(32, 'x')},
        {"", ""},
    };
    const auto base = q9test::build_raster(q9test::texture(kPsmCt32, 1, 1, {0}));
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = base.bytes;
        // The name field is bytes 168 to 199. The bound keeps the 40-character case from writing
        // past it.
        for (size_t i = 0; i < c.stored.size() && 168 + i < 200; ++i) bytes[168 + i] = uint8_t(c.stored[i]);
        RasterHeader h;
        std::string err;
        ASSERT_TRUE(read_raster_header(bytes, 0, h, &err)) << err;
        EXPECT_EQ(h.name, c.name);
    }
}

// ---------------------------------------------------------------------------
// Upload chains
// ---------------------------------------------------------------------------

TEST(Raster, BrokenUploadChains) {
    RasterSpec s = q9test::texture(kPsmT4, 8, 2, std::vector<uint32_t>(16, 1), true, kPsmCt32, {0, 0x80ABCDEF});
    const auto r = q9test::build_raster(s);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        const char* reason;
    };
    // A DMA tag holds its id in bits 28 to 30 and a quadword count in the low 16 bits; cnt is 1
    // and ref is 3. The second tag of an entry is at byte 48 and its source address at 52. The
    // last row keeps a valid id but asks for 65535 quadwords, about a megabyte.
    const Case cases[] = {
        {"first tag not DMAcnt", r.entry(0), 2u << 28 | 2, "upload chain is not DMAcnt + DMAref"},
        {"second tag not DMAref", r.entry(1) + 48, 1u << 28 | 1, "upload chain is not DMAcnt + DMAref"},
        {"source past the end", r.entry(1) + 52, uint32_t(r.bytes.size()), "upload source outside the file"},
        {"source runs past the end", r.entry(1) + 48, 3u << 28 | 0xFFFF, "upload source outside the file"},
    };
    GsMemory gs;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = r.bytes;
        q9test::set_u32(bytes, c.at, c.value);
        DecodedRaster out;
        // Filled with stale values first, so the checks below prove that a failed decode clears
        // the levels and statistics rather than leaving them from before.
        out.levels.resize(3);
        out.max_alpha = 7;
        std::string err;
        EXPECT_FALSE(decode_raster(bytes, 0, gs, out, 0, &err)) << c.what;
        EXPECT_EQ(err, c.reason) << c.what;
        EXPECT_TRUE(out.levels.empty()) << c.what;
        EXPECT_EQ(out.max_alpha, 0) << c.what;
        EXPECT_EQ(out.header.width, 8u) << "the header stays: " << c.what;
        // Picks the rows that break the second entry. Entries are replayed in order, so by then
        // the first has already put its texels into GS memory, and the last of them, (7, 1), reads
        // back as index 1.
        if (c.at > r.entry(0) + 16) {
            EXPECT_EQ(gs.read(kPsmT4, 0, s.tex0.tbw, 7, 1), 1u) << "the first transfer stays: " << c.what;
        }
    }
}

// A hand-made GIF stream: a REGLIST to skip, PACKED with NREG 0 (sixteen
// registers, some not A+D), a register the decoder does not know, and IMAGE.
TEST(Raster, GifReplay) {
    q9test::ByteWriter w;
    q9test::gif_tag(w, 1, q9test::kGifReglist, 2, 0);
    // Skipped unread: it would start a transfer to the wrong place.
    w.u64(q9test::bitbltbuf(100, 1, kPsmCt32));
    w.u64(0x50);
    // Four bits per register, lowest first, where 0xE means A+D. Quadwords 0, 1, 3 and 4 are thus
    // register writes, 2 is a plain register, and 5 to 15 are PRIM, so the three 0x53 values there
    // start no transfer.
    uint64_t desc = 0xE | 0xE << 4 | 0x1 << 8 | 0xE << 12 | 0xE << 16;  // the rest: descriptor 0 (PRIM)
    q9test::gif_tag(w, 1, q9test::kGifPacked, 0, desc);
    const q9test::GsReg regs[16] = {{0x50, q9test::bitbltbuf(4, 1, kPsmCt32)},
                                    {0x51, q9test::trxpos(2, 3)},
                                    {0x52, q9test::trxreg(1, 1)},
                                    {0x3F, 0},
                                    {0x52, q9test::trxreg(2, 2)},
                                    {0x53, 0},
                                    {0x53, 0},
                                    {0x53, 0}};
    for (const q9test::GsReg& r : regs) {
        // An A+D quadword carries the data in its low half and the register address in the high
        // half, so the value goes first.
        w.u64(r.value);
        w.u64(r.addr);
    }
    // Quadword 2 is not A+D and would set TRXREG to 1 x 1; 5 and 6 neither.
    // Quadword 3 writes a register that is passed over.
    q9test::gif_packed_ad(w, {{0x53, 0}});
    q9test::gif_image(w, q9test::pack_pixels(kPsmCt32, {0x11, 0x22, 0x33, 0x44}));

    GsMemory gs;
    run_gif(w.bytes, 0, w.size() / 16, gs);
    // The 2 x 2 transfer goes to (2, 3) and fills row by row: 0x11 and 0x22 on row 3, 0x33 and
    // 0x44 on row 4. Checking the first and last pixel covers position and size.
    EXPECT_EQ(gs.read(kPsmCt32, 4, 1, 2, 3), 0x11u);
    EXPECT_EQ(gs.read(kPsmCt32, 4, 1, 3, 4), 0x44u);
    EXPECT_EQ(gs.read(kPsmCt32, 100, 1, 0, 0), 0u);
    // All four pixels have arrived, so the transfer has closed itself.
    EXPECT_FALSE(gs.active);

    // Local-to-host TRXDIR starts nothing; IMAGE data cut by the buffer or
    // by the count is skipped or shortened.
    GsMemory gs2;
    q9test::ByteWriter v;
    q9test::gif_packed_ad(v, {{0x50, q9test::bitbltbuf(0, 1, kPsmCt32)}, {0x52, q9test::trxreg(8, 1)}, {0x53, 1}});
    q9test::gif_image(v, q9test::pack_pixels(kPsmCt32, {1, 2, 3, 4}));
    run_gif(v.bytes, 0, v.size() / 16, gs2);
    EXPECT_FALSE(gs2.active);
    // Still zero, so nothing was written to memory.
    EXPECT_EQ(gs2.dirty_hi, 0u);

    q9test::ByteWriter x;
    // Eight 32-bit pixels are 32 bytes, so the transfer needs both quadwords of the IMAGE data.
    // The next two runs each take away part of it.
    q9test::gif_packed_ad(x, {{0x50, q9test::bitbltbuf(0, 1, kPsmCt32)}, {0x52, q9test::trxreg(8, 1)}, {0x53, 0}});
    q9test::gif_image(x, q9test::pack_pixels(kPsmCt32, {1, 2, 3, 4, 5, 6, 7, 8}));  // two quadwords
    // The count still promises both quadwords but the last byte is gone. The whole IMAGE block is
    // dropped, including its complete first quadword.
    run_gif(Bytes(x.bytes).sub(0, x.size() - 1), 0, x.size() / 16, gs2);
    EXPECT_EQ(gs2.dirty_hi, 0u) << "IMAGE data past the buffer is skipped";
    // Here the buffer is whole and the count is one short, so the first quadword is used: pixels 0
    // to 3 are written and pixel 4 is not.
    run_gif(x.bytes, 0, x.size() / 16 - 1, gs2);
    EXPECT_EQ(gs2.read(kPsmCt32, 0, 1, 3, 0), 4u);
    EXPECT_EQ(gs2.read(kPsmCt32, 0, 1, 4, 0), 0u) << "the count ends the IMAGE data";
    // Four of the eight pixels are still owed, so the transfer stays open.
    EXPECT_TRUE(gs2.active);
}

}  // namespace
