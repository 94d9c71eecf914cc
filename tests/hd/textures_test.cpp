/*
 * Checks the path from a PS2 raster to its replacement at three depths. The HdReplace tests write
 * a pack file named by the raster's key, open the folder and decode through the installed hook,
 * then compare pixels, formats and counters. The HdChain tests pass hand-made blocks straight to
 * bc_chain and bc_rule_chain, and the HdLoad tests read single files without a pack. The hook, the
 * compression switches, the environment and several counters belong to the process, so helpers
 * reset them on leaving a scope and counter checks mostly compare with a value read before.
 */
#include "hd/hd_textures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "asset/bcn.h"
#include "hd/hd_keys.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;

// The decoded budget is read once per process: 1 MiB here, so that the
// budget test sees evictions and every other test works with pictures that
// are dropped and made again.
const bool kSmallBudget = setenv("Q9_HD_DECODED_MB", "1", 1) == 0;

// Sets the hook for one scope. It has to be declared after the HdTextures it installs, so that the
// hook is cleared before that object is destroyed.
struct Installed {
    explicit Installed(HdHook* p) { set_hd_textures(p); }
    ~Installed() { set_hd_textures(nullptr); }
};

// Sets both global switches for one scope. The destructor turns both off whatever they were
// before, so an inner scope would also end an outer one.
struct Switches {
    Switches(bool compressed, bool encode) {
        set_hd_compressed(compressed);
        set_hd_encode(encode);
    }
    ~Switches() {
        set_hd_compressed(false);
        set_hd_encode(false);
    }
};

// Fills the raster with scattered colours: bits 8 to 31 of i times the constant become the colour
// under a fixed alpha. Texel 1 is 0x9E3779B1 >> 8, or 0x809E3779 with the default alpha.
q9test::RasterSpec ct32(uint32_t w, uint32_t h, bool tcc, uint32_t alpha = 0x80) {
    std::vector<uint32_t> texels(size_t(w) * h);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = alpha << 24 | uint32_t(i * 2654435761u >> 8 & 0xFFFFFF);
    return q9test::texture(kPsmCt32, w, h, texels, tcc);
}

// Decodes the raster through the installed replacer.
DecodedRaster decode_hooked(const q9test::Decoded& d) {
    GsMemory gs;
    DecodedRaster out;
    std::string err;
    // Fails the test only when the PS2 raster itself cannot be decoded. A raster left unreplaced
    // passes here, so callers check hd_applied.
    EXPECT_TRUE(decode_raster(d.bytes, 0, gs, out, 0, &err)) << err;
    return out;
}

TEST(HdReplace, APictureIsCutToTheUsedArea) {
    ASSERT_TRUE(kSmallBudget);
    q9test::TempDir dir;
    q9test::Decoded d;
    q9test::decode_spec(ct32(320, 240, true), d);
    // TEX0 holds the logarithms of the texture's size: 9 and 8 mean 512 x 256, of which the raster
    // uses 320 x 240.
    ASSERT_EQ(d.raster.header.tex0 >> 26 & 0xF, 9u);
    ASSERT_EQ(d.raster.header.tex0 >> 30 & 0xF, 8u);
    const std::vector<uint8_t> pic = q9test::test_picture(512, 512, 0x80);
    ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(d) + ".png"), 512, 512, pic, "PNG32:"));
    HdTextures hd;
    std::string err;
    ASSERT_TRUE(hd.open(dir.str(), &err)) << err;
    Installed installed(&hd);
    const DecodedRaster out = decode_hooked(d);
    ASSERT_TRUE(out.hd_applied);
    ASSERT_EQ(out.levels.size(), 1u);
    // The picture covers the whole 512 x 256 texture at scale 1 across and 2 down, so the used
    // area becomes 320 x 480 and the rest of the picture is cut away.
    EXPECT_EQ(out.levels[0].width, 320);
    EXPECT_EQ(out.levels[0].height, 480);
    EXPECT_EQ(out.levels[0].format, kImageRgba);
    // Row 479 of the new level is row 479 of the picture; alpha 128 is opaque.
    const size_t at = (size_t(479) * 320 + 319) * 4;
    // The last pixel of the level shows a wrong stride at once: rows are 320 pixels long in the
    // level but 512 in the picture.
    EXPECT_EQ(out.levels[0].rgba[at], pic[(size_t(479) * 512 + 319) * 4]);
    EXPECT_EQ(out.levels[0].rgba[at + 1], pic[(size_t(479) * 512 + 319) * 4 + 1]);
    EXPECT_EQ(out.levels[0].rgba[at + 3], 255);
    EXPECT_EQ(hd.stats().looked_up, 1u);
    EXPECT_EQ(hd.stats().replaced, 1u);
    EXPECT_EQ(hd.stats().decoded, 1u);
    EXPECT_EQ(hd.stats().failed, 0u);
    EXPECT_TRUE(out.ps2_levels.empty()) << "switch_from is -1: nothing keeps its PS2 levels";
}

TEST(HdReplace, ASmallerReplacementIsRefused) {
    q9test::TempDir dir;
    q9test::Decoded d;
    q9test::decode_spec(ct32(512, 512, true), d);
    ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(d) + ".png"), 256, 256,
                                     q9test::test_picture(256, 256, 0x80), "PNG32:"));
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    Installed installed(&hd);
    const DecodedRaster out = decode_hooked(d);
    EXPECT_FALSE(out.hd_applied);
    ASSERT_EQ(out.levels.size(), 1u);
    EXPECT_EQ(out.levels[0].width, 512);
    // A refusal counts as failed and leaves the PS2 level as it was, byte for byte.
    EXPECT_EQ(out.levels[0].rgba, d.raster.levels[0].rgba);
    EXPECT_EQ(hd.stats().failed, 1u);
    EXPECT_EQ(hd.stats().replaced, 0u);
}

TEST(HdReplace, WithoutTccEveryAlphaIsOpaque) {
    q9test::TempDir dir;
    q9test::Decoded d;
    // Neither the raster's alpha 0x10 nor the picture's 0x20 may show: without TCC the texture's
    // alpha is not used.
    q9test::decode_spec(ct32(32, 32, false, 0x10), d);
    ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(d) + ".png"), 64, 64, q9test::test_picture(64, 64, 0x20),
                                     "PNG32:"));
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    Installed installed(&hd);
    const DecodedRaster out = decode_hooked(d);
    ASSERT_TRUE(out.hd_applied);
    ASSERT_EQ(out.levels[0].width, 64);
    for (size_t i = 3; i < out.levels[0].rgba.size(); i += 4) ASSERT_EQ(out.levels[0].rgba[i], 255) << i;
    EXPECT_EQ(hd.stats().alpha_held, 0u);
}

TEST(HdReplace, AWholePictureIsHandedToEveryRasterWithoutACopy) {
    q9test::TempDir dir;
    q9test::Decoded d;
    q9test::decode_spec(ct32(32, 32, true), d);
    const std::vector<uint8_t> pic = q9test::test_picture(64, 64, 0x80);
    ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(d) + ".png"), 64, 64, pic, "PNG32:"));
    // The file's alpha 0x80 is the GS's full value and is expanded to 255, so that is what each
    // raster receives.
    std::vector<uint8_t> want = pic;
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    Installed installed(&hd);
    const DecodedRaster first = decode_hooked(d);
    DecodedRaster again = decode_hooked(d);
    ASSERT_TRUE(first.hd_applied);
    ASSERT_TRUE(again.hd_applied);
    ASSERT_EQ(first.levels.size(), 1u);
    EXPECT_TRUE(first.levels[0].rgba.is_shared());
    // again is not const, so as_const picks the reading access. A writing access is what parts a
    // raster from the shared buffer, as the next step does on purpose.
    EXPECT_EQ(first.levels[0].rgba.data(), std::as_const(again).levels[0].rgba.data())
        << "one buffer, the loaded picture's";
    EXPECT_EQ(first.levels[0].rgba, want);
    // An owner that writes to its raster's level changes no other raster.
    again.levels[0].rgba[0] ^= 0xFF;
    EXPECT_EQ(first.levels[0].rgba, want);
    EXPECT_EQ(decode_hooked(d).levels[0].rgba, want);
    // Three decodes, one load: the loaded picture, 16 KiB, fits the small budget and stays.
    EXPECT_EQ(hd.stats().decoded, 1u);
    EXPECT_EQ(hd.stats().replaced, 3u);
}

TEST(HdReplace, AlphaIsHeldToThePs2Texture) {
    q9test::TempDir dir;
    // Left half transparent, right half at GS alpha 0x40 (expanded 0x80).
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) texels[y * 16 + x] = (x < 8 ? 0u : 0x40u) << 24 | 0x808080;
    q9test::Decoded d;
    q9test::decode_spec(q9test::texture(kPsmCt32, 16, 16, texels, true), d);
    // The highest alpha of the PS2 texture, in GS units; 0x40 expanded is 0x80, the ceiling for
    // the replacement.
    ASSERT_EQ(d.raster.max_alpha, 0x40);
    ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(d) + ".png"), 64, 64, q9test::test_picture(64, 64, 0x80),
                                     "PNG32:"));
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    Installed installed(&hd);
    const DecodedRaster out = decode_hooked(d);
    ASSERT_TRUE(out.hd_applied);
    const std::vector<uint8_t>& px = out.levels[0].rgba;
    // The replacement is four times as large, so column 2 falls on PS2 column 0 in the transparent
    // half and column 60 on column 15 in the other. The picture's own alpha expands to 255 in
    // both.
    EXPECT_EQ(px[(10 * 64 + 2) * 4 + 3], 0) << "transparent where the PS2 texture is";
    EXPECT_EQ(px[(10 * 64 + 60) * 4 + 3], 0x80) << "never above the PS2 maximum";
    EXPECT_EQ(hd.stats().alpha_held, 1u);
}

TEST(HdReplace, Bc1FilesGiveAPictureOrAChainSharedByRastersOfOneJob) {
    q9test::TempDir dir;
    q9test::Decoded d;
    // No TCC, so BC1 can hold the result and no alpha rule comes into play.
    q9test::decode_spec(ct32(64, 64, false), d);
    const std::string file = (dir / (q9test::key_stem(d) + ".dds")).string();
    ASSERT_TRUE(q9test::magick_write(file, 128, 128, q9test::test_picture(128, 128, 255), "",
                                     {"dds:compression=dxt1", "dds:mipmaps=7"}));
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    Installed installed(&hd);
    {
        // With compression off, the blocks are decoded and a single RGBA level is handed over.
        const DecodedRaster out = decode_hooked(d);
        ASSERT_TRUE(out.hd_applied);
        ASSERT_EQ(out.levels.size(), 1u);
        EXPECT_EQ(out.levels[0].format, kImageRgba);
        EXPECT_EQ(out.levels[0].width, 128);
        EXPECT_EQ(hd.stats().kept_compressed, 0u);
    }
    // The switch is on from here to the end of the test, and the pack is opened again under it.
    Switches compressed(true, false);
    ASSERT_TRUE(hd.open(dir.str()));
    hd.keep_originals_after({});  // the one folder keeps the PS2 levels
    HdCompressScope scope;
    const DecodedRaster a = decode_hooked(d);
    const DecodedRaster b = decode_hooked(d);
    for (const DecodedRaster* r : {&a, &b}) {
        ASSERT_TRUE(r->hd_applied);
        // 128 x 128 down to 1 x 1 makes eight levels, the same as the file stores: the full size
        // and seven smaller ones.
        ASSERT_EQ(r->levels.size(), 8u);
        EXPECT_EQ(r->levels[0].format, kImageBc1);
        EXPECT_EQ(r->levels[0].width, 128);
        EXPECT_EQ(r->levels[7].width, 1);
        ASSERT_EQ(r->ps2_levels.size(), 1u) << "the folder is at switch_from: the PS2 level stays beside";
        EXPECT_EQ(r->ps2_levels[0].rgba, d.raster.levels[0].rgba);
    }
    // Compares the pointers, not the contents: two rasters asking for one file and job must share
    // memory.
    EXPECT_EQ(a.levels[0].blocks.get(), b.levels[0].blocks.get()) << "one block buffer for one file and job";
    EXPECT_EQ(hd.stats().kept_compressed, 2u);
    EXPECT_EQ(hd.stats().decoded, 1u);
    EXPECT_EQ(hd.chain_count(), 1u);
    EXPECT_EQ(hd.stats().ps2_levels_kept, 2u);
    // BC1 takes half a byte per pixel, so two top levels alone are 16384 bytes; the sum must be
    // larger because the smaller levels are counted too.
    EXPECT_GT(hd.stats().compressed_bytes, 2u * 128 * 128 / 2);
}

TEST(HdReplace, KeepsOriginalFollowsTheLongestFolder) {
    // With a switch_from of 1, the folders at index 1 and 2 keep the PS2 levels and /m1 at index 0
    // does not. The trailing slash of the last one must make no difference.
    const std::vector<std::string> folders = {"/m1", "/p", "/p/sub/"};
    struct Case {
        const char* path;
        bool keeps;
    };
    // A folder matches whole path parts only: /pack/a.png is not inside /p, and /p itself is not a
    // file inside /p.
    for (const Case& c : {Case{"/p/sub/a.png", true}, Case{"/p/a.png", true}, Case{"/m1/a.png", false},
                          Case{"/pack/a.png", false}, Case{"/p", false}, Case{"/m1\\a.png", false}}) {
        EXPECT_EQ(hd_keeps_original(folders, 1, c.path), c.keeps) << c.path;
    }
    // An index of -1 means no folder keeps its levels, and 3 lies past the last folder.
    EXPECT_FALSE(hd_keeps_original(folders, -1, "/p/a.png"));
    EXPECT_FALSE(hd_keeps_original(folders, 3, "/p/a.png"));
}

// ---------------------------------------------------------------------------
// Chains from hand-made blocks
// ---------------------------------------------------------------------------

std::unique_ptr<HdTextures::Source> block_source(uint32_t format, int w, int h, int levels,
                                                 const std::vector<uint8_t>& blocks) {
    // Stands for a loaded DDS file: blocks and header values are filled in directly and there is
    // no decoded picture, so a chain can come from the blocks alone.
    auto s = std::make_unique<HdTextures::Source>();
    s->bytes = blocks;
    s->info = {format, w, h, levels, 0};
    return s;
}

// Unpacks a block level to RGBA so that pixels can be compared where the exact block bytes may
// differ. The level must have blocks.
std::vector<uint8_t> decoded(const Image& level) {
    std::vector<uint8_t> out(size_t(level.width) * level.height * 4);
    bc_decode(level.format, level.blocks->data(), level.width, level.height, out.data());
    return out;
}

// A job holds the raster's width and height, the logarithms of the texture's size, and whether its
// alpha is used: here 4 x 4 pixels, 2 and 2 because 4 is 2 to the power 2.
const HdTextures::Job kAlphaJob{4, 4, 2, 2, true};
const HdTextures::Job kOpaqueJob{4, 4, 2, 2, false};

TEST(HdChain, Bc3AlphaIsExpandedInTheBlocks) {
    // Endpoints 128 and 0, indices 0 and 1 alternating: copied, endpoints doubled.
    std::vector<uint8_t> b = {128, 0, 0x48, 0x92, 0x24, 0x49, 0x92, 0x24, 0x1F, 0x00, 0xE0, 0xFF, 0, 0x55, 0xAA, 0xFF};
    HdTextures::Chain c = HdTextures::bc_chain(*block_source(kDdsBc3, 4, 4, 1, b), kAlphaJob, 1);
    ASSERT_TRUE(c);
    // One stored level, three in the chain: the 2 x 2 and 1 x 1 levels are built.
    ASSERT_EQ(c->size(), 3u);
    std::vector<uint8_t> want = b;
    // 128 doubled is 256 and is held at 255; the other endpoint stays 0. The indices point at the
    // endpoints and not at values between them, so they need no change.
    want[0] = 255;
    EXPECT_EQ(std::vector<uint8_t>((*c)[0].blocks->begin(), (*c)[0].blocks->end()), want);
    // Endpoints 200 and 0: decoded, expanded, encoded again.
    b[0] = 200;
    c = HdTextures::bc_chain(*block_source(kDdsBc3, 4, 4, 1, b), kAlphaJob, 1);
    ASSERT_TRUE(c);
    std::vector<uint8_t> src_px(64), got = decoded((*c)[0]);
    bc_decode(kImageBc3, b.data(), 4, 4, src_px.data());
    // The block was encoded anew, so the test compares alpha texel by texel and not byte by byte.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i * 4 + 3], hd_expand_alpha(src_px[i * 4 + 3])) << i;
    // Bytes 8 to 15 are the colour half of a BC3 block. They are copied even when the alpha half
    // is made again, so colour loses nothing.
    EXPECT_EQ(std::vector<uint8_t>((*c)[0].blocks->begin() + 8, (*c)[0].blocks->end()),
              std::vector<uint8_t>(b.begin() + 8, b.end()));
    // Without the job's alpha the alpha block is fully opaque.
    c = HdTextures::bc_chain(*block_source(kDdsBc3, 4, 4, 1, b), kOpaqueJob, 1);
    ASSERT_TRUE(c);
    // Both endpoints are 255 and the six index bytes are zero, so all sixteen texels read 255.
    EXPECT_EQ(std::vector<uint8_t>((*c)[0].blocks->begin(), (*c)[0].blocks->begin() + 8),
              (std::vector<uint8_t>{255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST(HdChain, Bc2AlphaDoublesOrSaturates) {
    std::vector<uint8_t> b(16);
    // BC2 stores four bits of alpha per texel, two texels to a byte with the first in the low
    // half. Byte 3 is 0x76, for texels 6 and 7.
    for (int i = 0; i < 8; ++i) b[i] = uint8_t((2 * i) | (2 * i + 1) << 4);  // v = 0..15
    b[8] = 0xFF, b[9] = 0xFF;
    HdTextures::Chain c = HdTextures::bc_chain(*block_source(kDdsBc2, 4, 4, 1, b), kAlphaJob, 1);
    ASSERT_TRUE(c);
    const BlockBytes& out = *(*c)[0].blocks;
    for (int v = 0; v < 16; ++v) {
        const int got = out[v / 2] >> (4 * (v & 1)) & 15;
        // Doubling stays within four bits up to 7, which gives 14; from 8 on the result is held at
        // 15. The byte 0x76 thus becomes 0xEC.
        EXPECT_EQ(got, v >= 8 ? 15 : 2 * v) << v;
    }
}

TEST(HdChain, PunchThroughBc1TakesTheJobsAlpha) {
    // Three-colour block (c0 <= c1), first row index 3 (transparent).
    const std::vector<uint8_t> punch = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    HdTextures::Chain c = HdTextures::bc_chain(*block_source(kDdsBc1, 4, 4, 1, punch), kAlphaJob, 1);
    ASSERT_TRUE(c);
    // A BC1 block with see-through texels cannot keep the job's alpha in the four-colour form, so
    // the chain moves to BC3 and the holes become real alpha.
    EXPECT_EQ((*c)[0].format, kImageBc3);
    std::vector<uint8_t> px = decoded((*c)[0]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i * 4 + 3], i < 4 ? 0 : 255) << i;
    // One chain has one format, so the built levels follow the first into BC3.
    for (const Image& l : *c) EXPECT_EQ(l.format, kImageBc3);

    c = HdTextures::bc_chain(*block_source(kDdsBc1, 4, 4, 1, punch), kOpaqueJob, 1);
    ASSERT_TRUE(c);
    // When the job ignores alpha, BC1 is enough, but the first row must no longer decode as
    // transparent.
    EXPECT_EQ((*c)[0].format, kImageBc1);
    px = decoded((*c)[0]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px[i * 4 + 3], 255) << i;

    // A four-colour block stays BC1 and is copied, with or without alpha.
    const std::vector<uint8_t> opaque = {0xFF, 0xFF, 0x00, 0x00, 0x1B, 0x1B, 0x1B, 0x1B};
    c = HdTextures::bc_chain(*block_source(kDdsBc1, 4, 4, 1, opaque), kAlphaJob, 1);
    ASSERT_TRUE(c);
    // The first endpoint, 0xFFFF, is greater than the second, so index 3 is a colour and not a
    // hole. The block has no alpha to carry, and BC3 would double its size for nothing.
    EXPECT_EQ((*c)[0].format, kImageBc1);
    EXPECT_EQ(std::vector<uint8_t>((*c)[0].blocks->begin(), (*c)[0].blocks->end()), opaque);
}

// 16 x 16 BC1 with three stored levels whose second is black.
std::vector<uint8_t> black_mip_blocks() {
    const std::vector<uint8_t> white = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::vector<uint8_t> b;
    // 16 blocks for 16 x 16, 4 zeroed ones for 8 x 8 and 1 for 4 x 4: 21 blocks of 8 bytes. A
    // zeroed BC1 block decodes to black.
    for (int i = 0; i < 16; ++i) b.insert(b.end(), white.begin(), white.end());
    b.insert(b.end(), 4 * 8, 0);
    b.insert(b.end(), white.begin(), white.end());
    return b;
}

TEST(HdChain, ABlackStoredLevelIsCutAndRebuilt) {
    const auto s = block_source(kDdsBc1, 16, 16, 3, black_mip_blocks());
    const HdTextures::Job job{16, 16, 4, 4, false};
    // The count belongs to the process, and other tests may have added to it, so only the
    // difference is checked.
    const uint64_t before = HdTextures::mips_rebuilt();
    testing::internal::CaptureStderr();
    HdTextures::Chain c = HdTextures::bc_chain(*s, job, 2, "pack/x.dds");
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(c);
    // 16, 8, 4, 2 and 1: the chain is complete although two of the three stored levels were given
    // up. The white third level goes too, since all below the cut is rebuilt.
    ASSERT_EQ(c->size(), 5u);
    EXPECT_EQ(HdTextures::mips_rebuilt(), before + 1);
    EXPECT_EQ(printed,
              "hd pack: pack/x.dds: stored mip level 1 of 3 (8x8) is not the level above made smaller (black or "
              "empty mips?): levels 1 and below built from level 0 instead\n");
    std::vector<uint8_t> px = decoded((*c)[1]);
    EXPECT_GT(px[0], 200) << "level 1 is made from the white level 0";
}

// Brings the process-wide count to 19, then looks at the next two calls. It works from any
// starting count up to 19, so the tests that run before it must not rebuild twenty chains between
// them.
TEST(HdChain, TheTwentiethLineSaysSoAndTheNextAreSilent) {
    const auto s = block_source(kDdsBc1, 16, 16, 3, black_mip_blocks());
    const HdTextures::Job job{16, 16, 4, 4, false};
    testing::internal::CaptureStderr();
    while (HdTextures::mips_rebuilt() < 19) ASSERT_TRUE(HdTextures::bc_chain(*s, job, 1));
    // Drops the lines printed on the way to 19 and starts afresh, so that the next capture holds
    // exactly one call's output.
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    HdTextures::bc_chain(*s, job, 1);
    const std::string twentieth = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    HdTextures::bc_chain(*s, job, 1);
    const std::string twenty_first = testing::internal::GetCapturedStderr();
    // No file name was passed to bc_chain, so the line speaks of a DDS file in general.
    EXPECT_NE(twentieth.find("a DDS file: stored mip level 1 of 3"), std::string::npos) << twentieth;
    EXPECT_NE(twentieth.find("instead (no more of these lines)\n"), std::string::npos) << twentieth;
    EXPECT_EQ(twenty_first, "");
    // The last rebuild printed nothing but was still counted.
    EXPECT_EQ(HdTextures::mips_rebuilt(), 21u);
}

TEST(HdChain, RuleChainTakesThePicturesAlpha) {
    const std::vector<uint8_t> opaque = {0xFF, 0xFF, 0x00, 0x00, 0x1B, 0x1B, 0x1B, 0x1B};
    std::vector<uint8_t> blocks;
    // Four blocks cover the 8 x 8 picture.
    for (int i = 0; i < 4; ++i) blocks.insert(blocks.end(), opaque.begin(), opaque.end());
    HdTextures::Chain plain =
        HdTextures::bc_chain(*block_source(kDdsBc1, 8, 8, 1, blocks), HdTextures::Job{8, 8, 3, 3, false}, 1);
    ASSERT_TRUE(plain);
    Image pic;
    pic.width = pic.height = 8;
    pic.rgba = q9test::test_picture(8, 8, 0);
    // The edge between alpha 0 and 255 falls at column 4, a block border, so each alpha block
    // holds a single value and is encoded without loss.
    for (int i = 0; i < 64; ++i) pic.rgba[i * 4 + 3] = i % 8 < 4 ? 0 : 255;
    HdTextures::Chain rule = HdTextures::bc_rule_chain(*plain, pic, 4);
    ASSERT_TRUE(rule);
    ASSERT_EQ(rule->size(), plain->size());
    EXPECT_EQ((*rule)[0].format, kImageBc3);
    const std::vector<uint8_t> px = decoded((*rule)[0]);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(px[i * 4 + 3], i % 8 < 4 ? 0 : 255) << i;
    // The colour half of the new BC3 block is the plain chain's BC1 block, taken over without
    // encoding it again.
    EXPECT_EQ(std::vector<uint8_t>((*rule)[0].blocks->begin() + 8, (*rule)[0].blocks->begin() + 16), opaque);
    Image wrong = pic;
    wrong.width = 4;
    // The picture must be as large as the chain's first level, and the chain must exist; otherwise
    // the result is empty.
    EXPECT_FALSE(HdTextures::bc_rule_chain(*plain, wrong, 1));
    EXPECT_FALSE(HdTextures::bc_rule_chain({}, pic, 1));
}

// A 16 x 16 raster with TCC whose left half has GS alpha `left` and right
// half `right`.
q9test::Decoded halves(uint32_t left, uint32_t right) {
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) texels[y * 16 + x] = (x < 8 ? left : right) << 24 | 0x808080;
    q9test::Decoded d;
    q9test::decode_spec(q9test::texture(kPsmCt32, 16, 16, texels, true), d);
    return d;
}

TEST(HdReplace, CompressedChainsTakeThePlainOrTheRuleKey) {
    // A DXT5 file of alpha 0x80 (expanded: 255) for three rasters: alpha the
    // rule leaves alone (plain key), a transparent half with a low maximum
    // (rule key: BC3 re-encoded with the held alpha), and the same raster
    // with the rule switched off.
    struct Case {
        // left and right are the raster's GS alphas, raw switches the rule off through the
        // environment, rule tells whether a second chain is expected, and the last two are the
        // alphas to find in the halves of the result.
        const char* what;
        uint32_t left, right;
        bool raw;
        bool rule;
        uint8_t left_alpha, right_alpha;
    };
    const Case cases[] = {{"alpha the rule keeps", 0x80, 0x80, false, false, 255, 255},
                          {"alpha held", 0x00, 0x40, false, true, 0, 0x80},
                          {"Q9_HD_RAW_ALPHA", 0x00, 0x40, true, false, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        q9test::TempDir dir;
        const q9test::Decoded d = halves(c.left, c.right);
        const std::string file = dir.file(q9test::key_stem(d) + ".dds");
        ASSERT_TRUE(q9test::magick_write(file, 64, 64, q9test::test_picture(64, 64, 0x80), "",
                                         {"dds:compression=dxt5", "dds:mipmaps=6"}));
        // The variable is read when the pack is opened, so it is set just around that call and
        // does not reach the other cases.
        if (c.raw) setenv("Q9_HD_RAW_ALPHA", "", 1);
        HdTextures hd;
        ASSERT_TRUE(hd.open(dir.str()));
        unsetenv("Q9_HD_RAW_ALPHA");
        EXPECT_EQ(hd.raw_alpha(), c.raw);
        Installed installed(&hd);
        Switches compressed(true, false);
        HdCompressScope scope;
        const DecodedRaster a = decode_hooked(d);
        const DecodedRaster b = decode_hooked(d);
        for (const DecodedRaster* r : {&a, &b}) {
            ASSERT_TRUE(r->hd_applied);
            ASSERT_EQ(r->levels.size(), 7u);
            ASSERT_EQ(r->levels[0].format, kImageBc3);
            const std::vector<uint8_t> px = decoded(r->levels[0]);
            // The level is four times the raster's size: column 5 belongs to raster column 1 in
            // the left half, column 60 to column 15 in the right.
            EXPECT_EQ(px[(20 * 64 + 5) * 4 + 3], c.left_alpha);
            EXPECT_EQ(px[(20 * 64 + 60) * 4 + 3], c.right_alpha);
        }
        EXPECT_EQ(a.levels[0].blocks.get(), b.levels[0].blocks.get()) << "the stored chain is used again";
        const std::string plain = hd_chain_key(file, hd_job(d.raster));
        // The plain key is the file and the job: raster size, the two logarithms (16 is 2 to the
        // power 4) and 1 for alpha in use.
        EXPECT_EQ(plain, file + "|16x16/4x4/1");
        ASSERT_TRUE(hd.chain(plain).levels);
        EXPECT_EQ(hd.chain_count(), c.rule ? 2u : 1u) << "the rule's chain is made from the plain one";
        if (c.rule) {
            const std::string rule = hd_rule_key(plain, d.raster);
            char tail[64];
            // The rule's result depends on the PS2 picture, so its key adds the maximum alpha
            // (0x40 is 64), the level's size and a hash of its pixels. Rasters that share a file
            // but not their alpha get chains of their own.
            std::snprintf(tail, sizeof tail, "|rule 64 16x16 %016llx",
                          (unsigned long long)xxh3_64(d.raster.levels[0].rgba.data(), d.raster.levels[0].rgba.size()));
            EXPECT_EQ(rule, plain + tail);
            ASSERT_TRUE(hd.chain(rule).levels);
            EXPECT_TRUE(hd.chain(rule).alpha_changed);
            ASSERT_TRUE(hd.chain(rule).levels);
            // The decodes were handed the rule's chain itself, not a copy and not the plain one.
            EXPECT_EQ((*hd.chain(rule).levels)[0].blocks.get(), a.levels[0].blocks.get());
        }
        EXPECT_EQ(hd.stats().alpha_held, c.rule ? 2u : 0u);
        // Counts the rasters that received such a chain: two, though the chain was built once.
        EXPECT_EQ(hd.stats().rule_reencoded, c.rule ? 2u : 0u);
        EXPECT_EQ(hd.stats().kept_compressed, 2u);
        EXPECT_EQ(hd.stats().decoded, 1u);
    }
}

TEST(HdReplace, RawAlphaKeepsTheReplacementsOwnAlpha) {
    q9test::TempDir dir;
    const q9test::Decoded d = halves(0x00, 0x40);
    ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(d) + ".png"), 64, 64, q9test::test_picture(64, 64, 0x30),
                                     "PNG32:"));
    setenv("Q9_HD_RAW_ALPHA", "0", 1);  // any value switches the rule off
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    unsetenv("Q9_HD_RAW_ALPHA");
    Installed installed(&hd);
    const DecodedRaster out = decode_hooked(d);
    ASSERT_TRUE(out.hd_applied);
    const std::vector<uint8_t>& px = out.levels[0].rgba;
    // 0x30 doubled is 0x60, in the left half as well, where the PS2 texture is fully transparent.
    EXPECT_EQ(px[(10 * 64 + 2) * 4 + 3], 0x60) << "expanded, not held to the transparent half";
    EXPECT_EQ(px[(10 * 64 + 60) * 4 + 3], 0x60);
    EXPECT_EQ(hd.stats().alpha_held, 0u);
    // A later open without the variable brings the rule back.
    ASSERT_TRUE(hd.open(dir.str()));
    EXPECT_FALSE(hd.raw_alpha());
    EXPECT_EQ(decode_hooked(d).levels[0].rgba[(10 * 64 + 2) * 4 + 3], 0);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST(HdLoad, PngsAreEncodedAtLoadToBc1WhenOpaqueElseBc3) {
    q9test::TempDir dir;
    ASSERT_TRUE(q9test::magick_write(dir / "full.png", 16, 16, q9test::test_picture(16, 16, 255), "PNG32:"));
    ASSERT_TRUE(q9test::magick_write(dir / "half.png", 16, 16, q9test::test_picture(16, 16, 128), "PNG32:"));
    // With both switches on, a load that passes false turns the PNG into blocks.
    Switches on(true, true);
    const uint64_t before = hd_encoded_at_load();
    auto full = load_source(dir.file("full.png"), false);
    auto half = load_source(dir.file("half.png"), false);
    ASSERT_TRUE(full && half);
    EXPECT_TRUE(full->encoded);
    EXPECT_EQ(full->info.format, kDdsBc1);
    // 16 x 16 pixels are 16 blocks, of 8 bytes each in BC1.
    EXPECT_EQ(full->bytes.size(), 16u * 8);
    EXPECT_TRUE(half->encoded);
    // The file's own alpha decides: 128 is not taken as opaque here, although expansion would make
    // it 255.
    EXPECT_EQ(half->info.format, kDdsBc3);
    EXPECT_EQ(hd_encoded_at_load(), before + 2);
    // The picture of an encoded file comes back from its blocks.
    auto pic = hd_source_picture(half);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->rgba[3], 255);
}

TEST(HdLoad, TheDecodedBudgetKeepsTheNewestPicture) {
    q9test::TempDir dir;
    ASSERT_TRUE(q9test::magick_write(dir / "a.png", 512, 512, q9test::test_picture(512, 512, 128), "PNG32:"));
    ASSERT_TRUE(q9test::magick_write(dir / "b.png", 512, 512, q9test::test_picture(512, 512, 64), "PNG32:"));
    ASSERT_TRUE(q9test::magick_write(dir / "c.png", 1024, 600, q9test::test_picture(1024, 600, 64), "PNG32:"));
    EXPECT_EQ(hd_decoded_stats().budget, uint64_t(1) << 20);
    // 512 x 512 x 4 bytes are exactly 1 MiB, so this picture alone fills the budget and any second
    // one goes over it.
    auto a = load_source(dir.file("a.png"), true);
    ASSERT_TRUE(a && a->decoded);
    const uint64_t evictions = hd_decoded_stats().evictions;
    auto b = load_source(dir.file("b.png"), true);
    ASSERT_TRUE(b);
    EXPECT_EQ(hd_decoded_stats().evictions, evictions + 1);
    EXPECT_FALSE(a->decoded) << "the older picture was dropped";
    EXPECT_TRUE(b->decoded);
    EXPECT_EQ(hd_decoded_stats().bytes, uint64_t(512) * 512 * 4);
    // The source itself outlives its dropped picture, so the picture can be made again on request;
    // callers use hd_source_picture and do not count on decoded.
    auto again = hd_source_picture(a);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rgba[3], 255);
    auto c = load_source(dir.file("c.png"), true);
    // 1024 x 600 x 4 is 2457600 bytes, more than twice the budget. Dropping the newest as well
    // would leave the caller without what it just asked for.
    ASSERT_TRUE(c && c->decoded) << "the newest stays even alone over the budget";
    EXPECT_EQ(hd_decoded_stats().bytes, uint64_t(1024) * 600 * 4);
    c.reset();
    // a and b are still alive, but their pictures were dropped earlier, so nothing is counted once
    // c has gone.
    EXPECT_EQ(hd_decoded_stats().bytes, 0u) << "a Source that goes leaves the list";
}

// A PNG of about a megabyte that announces 16384 x 16384 pixels of zeros
// would decode to a gigabyte: a replacement larger than the game can use is
// refused, with its reason, before anything of its size is made.
TEST(HdLoad, ReplacementsLargerThanTheGameCanUseAreRefusedBeforeDecoding) {
    q9test::TempDir dir;
    const std::vector<uint8_t> huge = q9test::zero_png(16384, 16384);
    EXPECT_LT(huge.size(), size_t(2) << 20);
    q9test::write_bytes(dir / "huge.png", huge);
    // One pixel over the limit on one side is enough to be refused, however small the picture is;
    // exactly 8192 is still accepted.
    q9test::write_bytes(dir / "wide.png", q9test::zero_png(kHdMaxSide + 1, 1));
    q9test::write_bytes(dir / "edge.png", q9test::zero_png(kHdMaxSide, 1));
    q9test::write_bytes(dir / "tall.dds",
                        q9test::dds_file("", 1, kHdMaxSide + 1, 0, std::vector<uint8_t>(size_t(kHdMaxSide + 1) * 4)));
    const std::string too_large = " pixels: larger than the game can use (at most 8192 x 8192)";
    struct Case {
        const char* file;
        const char* size;  // empty: usable
    };
    const Case cases[] = {
        {"huge.png", "16384 x 16384"}, {"wide.png", "8193 x 1"}, {"tall.dds", "1 x 8193"}, {"edge.png", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.file(c.file);
        const std::vector<uint8_t> bytes = q9test::read_bytes(file);
        const bool usable = std::string(c.size).empty();
        Image img;
        std::string err;
        // Both ways in are checked: the decoder returns the reason as text, and load_source prints
        // the same reason behind the file's name.
        EXPECT_EQ(decode_replacement(bytes.data(), bytes.size(), img, &err), usable) << err;
        EXPECT_EQ(err, usable ? "" : c.size + too_large);
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_source(file, true) != nullptr, usable);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  usable ? "" : "hd pack: " + file + ": " + c.size + too_large + "\n");
    }
    // Neither the refused files nor the loaded one may leave bytes reserved, or later loads would
    // wait for room that never comes free.
    EXPECT_EQ(hd_decode_flight().bytes, 0u);
    // The crafted stream is a real one: a smaller picture made the same way
    // (several repeated pieces) decodes to zeros.
    const std::vector<uint8_t> small = q9test::zero_png(1024, 1024);
    Image img;
    std::string err;
    ASSERT_TRUE(decode_replacement(small.data(), small.size(), img, &err)) << err;
    EXPECT_EQ(img.rgba.size(), size_t(1024) * 1024 * 4);
    // All bytes are zero, alpha included.
    EXPECT_EQ(std::count(img.rgba.begin(), img.rgba.end(), 0), std::ptrdiff_t(img.rgba.size()));
}

// Loads on many threads (as the prefetch runs them) keep the pictures being
// decoded within the budget of bytes in flight; a picture over the budget
// still loads, alone.
TEST(HdLoad, DecodesInFlightStayWithinTheirBudget) {
    q9test::TempDir dir;
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(q9test::magick_write(dir / ("p" + std::to_string(i) + ".png"), 384, 384,
                                         q9test::test_picture(384, 384, uint8_t(0x40 + i)), "PNG32:"));
    ASSERT_TRUE(q9test::magick_write(dir / "big.png", 1024, 1024, q9test::test_picture(1024, 1024, 0x80), "PNG32:"));
    // Two such pictures would need 1152 KiB, more than the budget of 1024, so the eight loads must
    // take turns.
    constexpr uint64_t kBudget = uint64_t(1) << 20;  // one 384 x 384 picture (576 KiB) at a time
    // Earlier tests loaded larger pictures, so the exact peak expected below has to be one counted
    // from this call on.
    hd_set_decode_budget(kBudget);
    std::vector<std::thread> threads;
    std::atomic<int> loaded{0};
    for (int i = 0; i < kFiles; ++i)
        threads.emplace_back([&, i] {
            if (load_source(dir.file("p" + std::to_string(i) + ".png"), true)) ++loaded;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(loaded.load(), kFiles);
    EXPECT_LE(hd_decode_flight().peak, kBudget);
    // Equal and not just below: one picture was in flight at a time, and its full size was
    // reserved.
    EXPECT_EQ(hd_decode_flight().peak, uint64_t(384) * 384 * 4);
    // 4 MiB can never fit in 1 MiB. It is let through when nothing else is in flight, since
    // waiting for room would last forever.
    EXPECT_TRUE(load_source(dir.file("big.png"), true)) << "over the budget, alone";
    EXPECT_EQ(hd_decode_flight().peak, uint64_t(1024) * 1024 * 4);
    EXPECT_EQ(hd_decode_flight().bytes, 0u);
    // The budget is global, so the default is put back for the tests that follow.
    hd_set_decode_budget(kHdDecodeBudget);
}

TEST(HdLoad, BrokenFilesAreSkippedWithTheirReason) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "x.dds", std::string(200, 'x'));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_source(dir.file("x.dds"), true));
    EXPECT_FALSE(load_source(dir.file("missing.png"), true));
    // One line for two failed loads: broken content is reported, a missing file is passed over in
    // silence.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hd pack: " + dir.file("x.dds") + ": not a DDS file\n");
}

TEST(HdLoad, Bc7FilesDecodeAsPillowDoesAndKeepLevelZeroOnly) {
    // Random blocks in all eight modes (the mode is the lowest set bit of
    // byte 0), two stored levels.
    const int w = 64, h = 32;
    // 128 blocks for 64 x 32 and 32 for the half-size level, 16 bytes each: 2560 bytes.
    std::vector<uint8_t> blocks(size_t(w / 4) * (h / 4) * 16 + size_t(w / 8) * (h / 8) * 16);
    // A fixed seed gives the same blocks on each run, so a difference from Pillow can be
    // reproduced.
    uint32_t seed = 12345;
    for (uint8_t& b : blocks) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    for (size_t i = 0; i < blocks.size() / 16; ++i) {
        const int mode = int(i % 8);
        uint8_t& first = blocks[i * 16];
        // Clears the low mode + 1 bits and sets the highest of them: mode 3 clears 0x0F and sets
        // 0x08. The other bits stay random.
        first = uint8_t((first & ~((2 << mode) - 1)) | (1 << mode));
    }
    q9test::TempDir dir;
    const std::string file = dir.file("bc7.dds");
    q9test::write_bytes(file, q9test::dds_file("DX10", w, h, 2, blocks, 98));
    std::vector<uint8_t> want = q9test::pillow_rgba(file, w, h);
    ASSERT_EQ(want.size(), size_t(w) * h * 4) << "Pillow did not read the file (needs python3-pil)";
    // Pillow returns alpha as stored, while the loader expands it, so the expected picture is
    // expanded the same way.
    for (size_t i = 3; i < want.size(); i += 4) want[i] = hd_expand_alpha(want[i]);

    const uint64_t unused = HdTextures::bc7_mips_unused();
    testing::internal::CaptureStderr();
    auto src = load_source(file, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "hd pack: " + file +
                  ": 1 stored mip levels in a BC7 file are not used: levels 1 and below built from level 0 instead\n");
    ASSERT_TRUE(src && src->decoded);
    EXPECT_EQ(HdTextures::bc7_mips_unused(), unused + 1);
    EXPECT_EQ(src->info.format, kDdsBc7);
    // The file announces two levels, but the source reports the one it kept, so a chain does not
    // look for blocks that were given up.
    EXPECT_EQ(src->info.levels, 1);
    ASSERT_EQ(src->decoded->width, w);
    EXPECT_TRUE(src->decoded->rgba == want) << "BC7 level 0 differs from Pillow's";

    // Encoded at load: the random alpha makes it BC3, one level.
    Switches on(true, true);
    const uint64_t encoded = hd_encoded_at_load();
    // This load prints the line about the unused level again; it is captured to keep it out of the
    // test's output.
    testing::internal::CaptureStderr();
    auto enc = load_source(file, false);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(enc && enc->encoded);
    EXPECT_EQ(enc->info.format, kDdsBc3);
    EXPECT_EQ(enc->info.levels, 1);
    // 128 blocks of 16 bytes: level 0 alone, as BC3.
    EXPECT_EQ(enc->bytes.size(), size_t(w / 4) * (h / 4) * 16);
    EXPECT_EQ(hd_encoded_at_load(), encoded + 1);
}

TEST(HdLoad, AFileOverTheCapIsNotRead) {
    // A sparse DXT1 file one byte over 1.5 GiB: refused by its size, silently.
    q9test::TempDir dir;
    const std::string file = dir.file("big.dds");
    // Header and block are those of a valid small file, so its length is the one reason left to
    // refuse it.
    q9test::write_bytes(file, q9test::dds_file("DXT1", 4, 4, 0, std::vector<uint8_t>(8, 0)));
    // truncate lengthens the file with a hole, so the test needs neither the disk space nor the
    // time to write 1.5 GiB.
    ASSERT_EQ(::truncate(file.c_str(), off_t(kHdMaxFileBytes + 1)), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_source(file, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
