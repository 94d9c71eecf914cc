/*
 * Checks how a decoded raster leads to the name of its replacement file: the hash function, the
 * bytes that go into the texture and palette hashes, the text form of a key, and the ordered
 * candidate keys that a lookup tries. The raster tests decode a spec with decode_spec, then pass
 * its GS memory and header to hd_key, hd_candidate_keys or hd_lookup. Expected hashes are taken by
 * libxxhash over bytes laid out by hand, so the key code never supplies its own answer. Packs are
 * opened on temporary folders of one-byte files, since the lookup goes by name alone.
 */
#include "hd/hd_keys.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include "hd/hd_pack.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;

// Entry 1 is 0x80010203, and no two entries are alike. At i = 255 the product runs past 24 bits
// into the top byte, which gives 0x810100FD.
std::vector<uint32_t> grey_palette(size_t n) {
    std::vector<uint32_t> pal(n);
    for (size_t i = 0; i < n; ++i) pal[i] = 0x80000000u | uint32_t(i * 0x010203u);
    return pal;
}

uint64_t hash_of(const std::vector<uint8_t>& b) { return XXH3_64bits(b.data(), b.size()); }

TEST(HdKeys, Xxh3IsLibxxhashWithSeedZero) {
    EXPECT_EQ(xxh3_64("", 0), 0x2D06800538D394C2ull);
    const std::vector<uint8_t> bytes = q9test::pattern(1000, 3);
    EXPECT_EQ(xxh3_64(bytes.data(), bytes.size()), XXH3_64bits_withSeed(bytes.data(), bytes.size(), 0));
}

// The texture hash is pinned by bytes known without the GS layout: a level
// of whole blocks hashes one 256-byte block per block in raster order, and a
// level smaller than a block hashes its indices row by row.
TEST(HdKeys, TextureHashCoversBlocksOrIndicesInOrder) {
    {
        // Each 16 x 16 block is filled with its own number in raster order: x = 40, y = 20 gives 2
        // + 4 * 1 = 6. As a block is uniform, the expected bytes are eight runs of 256, whatever
        // the order of texels inside a block.
        std::vector<uint32_t> texels(64 * 32);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x) texels[y * 64 + x] = x / 16 + 4 * (y / 16);
        q9test::Decoded d;
        q9test::decode_spec(q9test::texture(kPsmT8, 64, 32, texels, true, kPsmCt32, grey_palette(256)), d);
        std::vector<uint8_t> want;
        for (int k = 0; k < 8; ++k) want.insert(want.end(), 256, uint8_t(k));
        HdKey key;
        ASSERT_TRUE(hd_key(d.gs, d.raster.header, 0, 1, key));
        EXPECT_EQ(key.texture_hash, hash_of(want));
        // The word packs the format with log2 of the size: 64 is 2^6 and 32 is 2^5.
        EXPECT_EQ(key.word, uint32_t(kPsmT8 | 6 << 6 | 5 << 10));
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(hd_texture_bytes(d.gs, kPsmT8, 6, 5, 0, d.raster.header.tex0 >> 14 & 0x3F, bytes));
        EXPECT_EQ(bytes, want);
    }
    struct Case {
        int psm;
        uint32_t side;
        uint32_t mask;
    };
    // Both sides are below the format's block size (16 x 16 for T8, 32 x 16 for T4). The 4-bit
    // indices are expected unpacked, one per byte: i = 5 gives 35 & 0xF = 3.
    for (const Case& c : {Case{kPsmT8, 8, 0xFF}, Case{kPsmT4, 16, 0xF}}) {
        std::vector<uint32_t> texels(c.side * c.side);
        std::vector<uint8_t> want;
        for (uint32_t i = 0; i < texels.size(); ++i) {
            texels[i] = (i * 7) & c.mask;
            want.push_back(uint8_t(texels[i]));
        }
        q9test::Decoded d;
        q9test::decode_spec(
            q9test::texture(c.psm, c.side, c.side, texels, true, kPsmCt32, grey_palette(c.psm == kPsmT4 ? 16 : 256)),
            d);
        HdKey key;
        ASSERT_TRUE(hd_key(d.gs, d.raster.header, 0, 1, key)) << c.psm;
        EXPECT_EQ(key.texture_hash, hash_of(want)) << c.psm;
    }
}

// All texels use index 3, yet the hash must cover the 16 entries in order, as 64 little-endian
// bytes with their alpha as stored. Hashing only the used colours would break the names of
// existing files.
TEST(HdKeys, PaletteHashCoversTheEntriesOfItsGroup) {
    std::vector<uint32_t> pal = {0x80112233, 0x00445566, 0x7F778899, 0x80AABBCC, 1, 2,  3,  4,
                                 5,          6,          7,          8,          9, 10, 11, 0xFFFFFFFF};
    q9test::Decoded d;
    q9test::decode_spec(q9test::texture(kPsmT4, 16, 16, std::vector<uint32_t>(256, 3), true, kPsmCt32, pal, false, 2),
                        d);
    std::vector<uint8_t> want;
    for (uint32_t v : pal) put_le32(want, v);
    HdKey key;
    ASSERT_TRUE(hd_key(d.gs, d.raster.header, 0, 1, key));
    EXPECT_EQ(key.palette_hash, hash_of(want));
    // A palette variant elsewhere is another key.
    HdKey other;
    ASSERT_TRUE(hd_key(d.gs, d.raster.header, 0x40, 1, other));
    EXPECT_NE(other.palette_hash, key.palette_hash);
    EXPECT_EQ(other.texture_hash, key.texture_hash);
}

TEST(HdKeys, FormatsWithoutAKeyHaveNoCandidates) {
    struct Case {
        const char* what;
        q9test::RasterSpec spec;
    };
    const std::vector<uint32_t> texels(16 * 16, 1);
    const Case cases[] = {
        {"CT16", q9test::texture(kPsmCt16, 16, 16, texels)},
        {"CT24", q9test::texture(kPsmCt24, 16, 16, texels)},
        {"CSM2 palette", q9test::texture(kPsmT4, 16, 16, texels, true, kPsmCt32, grey_palette(16), true)},
        {"16-bit palette", q9test::texture(kPsmT4, 16, 16, texels, true, kPsmCt16, grey_palette(16))},
    };
    q9test::TempDir dir;
    // One valid name is indexed, so a null from hd_lookup below cannot be put down to an empty
    // pack.
    q9test::write_bytes(dir / "1f-00002a14.png", std::string("x"));
    HdPack pack;
    ASSERT_TRUE(pack.open(dir.str()));
    for (const Case& c : cases) {
        q9test::Decoded d;
        q9test::decode_spec(c.spec, d);
        // The raster itself must decode; otherwise a missing key would prove nothing about its
        // format.
        ASSERT_FALSE(d.raster.levels.empty()) << c.what;
        HdKey key;
        EXPECT_FALSE(hd_key(d.gs, d.raster.header, 0, 1, key)) << c.what;
        EXPECT_TRUE(hd_candidate_keys(d.gs, d.raster.header, 0).empty()) << c.what;
        EXPECT_EQ(hd_lookup(pack, d.gs, d.raster.header, 0), nullptr) << c.what;
    }
}

q9test::RasterSpec seven_levels() {
    // Halving 64 down to 1 takes seven levels. Level 0 lies in the texture's own buffer, levels 1
    // to 3 in the first register and 4 to 6 in the second.
    q9test::RasterSpec s = q9test::texture(kPsmCt32, 64, 64, std::vector<uint32_t>(64 * 64, 0x80123456));
    s.mip_levels = 7;
    const MipBuffer a[3] = {{0x200, 1}, {0x240, 1}, {0x260, 1}};
    const MipBuffer b[3] = {{0x270, 1}, {0x278, 1}, {0x27C, 1}};
    s.miptbp1 = q9test::miptbp(a);
    s.miptbp2 = q9test::miptbp(b);
    return s;
}

TEST(HdKeys, SevenLevelsGive84CandidatesInLookupOrder) {
    q9test::Decoded d;
    q9test::decode_spec(seven_levels(), d);
    ASSERT_EQ(d.raster.levels.size(), 7u);
    const std::vector<HdCandidate> c = hd_candidate_keys(d.gs, d.raster.header, 0);
    // A size level s, a first level from s on and a run of levels that ends by level 6 give 28 +
    // 21 + 15 + 10 + 6 + 3 + 1 = 84 choices.
    ASSERT_EQ(c.size(), 84u);
    EXPECT_EQ(c[0].size_level, 0);
    EXPECT_EQ(c[0].first_level, 0);
    EXPECT_EQ(c[0].levels, 1);
    HdKey plain;
    ASSERT_TRUE(hd_key(d.gs, d.raster.header, 0, 1, plain));
    EXPECT_EQ(c[0].key(), plain);
    // The second is the key of levels 0 and 1; the word keeps level 0's size.
    EXPECT_EQ(c[1].levels, 2);
    EXPECT_EQ(c[1].word, plain.word);
    // The last: size level 6, first level 6, one level; the word of a 1 x 1.
    EXPECT_EQ(c.back().size_level, 6);
    EXPECT_EQ(c.back().first_level, 6);
    EXPECT_EQ(c.back().word, uint32_t(kPsmCt32));
}

TEST(HdKeys, NamesAndParsing) {
    EXPECT_EQ(hd_key_name({0x1F, 0, 0x2A14}), "1f-00002a14");
    EXPECT_EQ(hd_key_name({0x1F, 0xABC, 0x2A14}), "1f-abc-00002a14");
    struct Case {
        const char* name;
        bool ok;
        HdKey key;
    };
    // Fields may be shorter than full width, but 9 digits in the word or 17 in a hash are refused,
    // even with a leading zero. The key ends at the first dot, and an extension is required. In
    // the first row bit 0x4000 is dropped from the word: 0x6A54 is read as 0x2A54.
    const Case cases[] = {
        {"1F-00006A54.png", true, {0x1F, 0, 0x2A54}},
        {"1f-abc-00002a14.dds", true, {0x1F, 0xABC, 0x2A14}},
        {"ffffffffffffffff-1.png", true, {~0ull, 0, 1}},
        {"1f-00002a14.x.png", true, {0x1F, 0, 0x2A14}},
        {"1f.png", false, {}},
        {".1f-00002a14.png", false, {}},
        {"1f-00002a14", false, {}},
        {"1f-2-3-4.png", false, {}},
        {"1f-000002a14.png", false, {}},
        {"1ffffffffffffffff-2a14.png", false, {}},
        {"1g-2a14.png", false, {}},
        {"1f--2a14.png", false, {}},
        {"-2a14.png", false, {}},
    };
    for (const Case& c : cases) {
        // Filled with sevens so that a name without a palette part must set that hash to 0 and not
        // leave it alone.
        HdKey key{7, 7, 7};
        EXPECT_EQ(parse_hd_name(c.name, key), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.name;
        }
    }
}

TEST(HdKeys, LookupFindsTheFileNamedByAKeyAndSaysWhichCandidate) {
    q9test::Decoded d;
    q9test::decode_spec(seven_levels(), d);
    const std::vector<HdCandidate> c = hd_candidate_keys(d.gs, d.raster.header, 0);
    ASSERT_EQ(c.size(), 84u);
    q9test::TempDir dir;
    // Only the key of levels 2..3 sized as level 1 is in the pack.
    const HdCandidate* want = nullptr;
    // `want` points into `c`, which must therefore stay unchanged until the file name is made.
    for (const HdCandidate& k : c)
        if (k.size_level == 1 && k.first_level == 2 && k.levels == 2) want = &k;
    ASSERT_NE(want, nullptr);
    const std::string file = dir.file("sub/" + hd_key_name(want->key()) + ".dds");
    q9test::write_bytes(file, std::string("x"));
    HdPack pack;
    ASSERT_TRUE(pack.open(dir.str()));
    HdCandidate got;
    const std::string* path = hd_lookup(pack, d.gs, d.raster.header, 0, &got);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(*path, file);
    EXPECT_EQ(got.size_level, 1);
    EXPECT_EQ(got.first_level, 2);
    EXPECT_EQ(got.levels, 2);
    EXPECT_EQ(hd_lookup(HdPack{}, d.gs, d.raster.header, 0), nullptr);
}

}  // namespace
