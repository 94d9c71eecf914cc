// Xbox texture files: the swizzled order, finding textures with and
// without a container table, the header checks, and decoding.
#include "hd/xbox_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "asset/bcn.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/hd/xbox_support.h"

namespace {

namespace xbox = q9asset::xbox;
using q9test::XboxTextureSpec;

// Builds small Xbox textures in memory from a spec and checks what the library makes of them. The
// spec builders supply texel data and palettes, support code turns a spec into the bytes of a
// texture or a file of them, and the tests run those bytes through scan, parse, indices and
// decode, often after changing a header field by its byte offset. A texture has to parse before
// its indices or colours can be asked for, as both calls take the parsed record beside the bytes.
XboxTextureSpec dxt1(int w, int h, const std::string& name) {
    XboxTextureSpec s;
    s.format = xbox::kDxt1;
    s.width = w;
    s.height = h;
    s.name = name;
    s.data = q9test::xbox_dxt(xbox::kDxt1, q9test::pattern(size_t(w) * h * 4, 5), w, h);
    return s;
}

// The texel data is a bare pattern taken as indices already in swizzled order. The palettes differ
// from each other only in bits 16 to 23 of each entry, so a decode with the wrong palette shows in
// that channel: entry 3 of palette 1 is 0xFF285603, and the same entry of palette 0 is 0xFF005603.
XboxTextureSpec p8(int w, int h, const std::string& name, int palettes) {
    XboxTextureSpec s;
    s.format = xbox::kP8;
    s.width = w;
    s.height = h;
    s.name = name;
    s.data = q9test::pattern(size_t(w) * h, 6);
    for (int i = 0; i < palettes; ++i) {
        std::vector<uint32_t> entries(256);
        for (uint32_t e = 0; e < 256; ++e) entries[e] = e | (e ^ 0x55u) << 8 | uint32_t(i * 40) << 16 | 0xFFu << 24;
        s.palettes.push_back(q9test::xbox_palette(entries));
    }
    return s;
}

// Parses at offset 0. The record is copied out even when parsing fails, so a caller must look at
// the result before using the fields.
bool parses(const std::vector<uint8_t>& b, xbox::Texture* out = nullptr) {
    xbox::Texture t;
    const bool ok = xbox::parse(b.data(), b.size(), 0, t);
    if (out) *out = t;
    return ok;
}

TEST(XboxTexture, SwizzleInterleavesTheBitsOfXAndY) {
    struct Case {
        uint32_t x, y, w, h, index;
    };
    // In 8x2 y has one bit and x three, so the bits run x0, y0, x1, x2: (7, 1) sets all four and
    // gives 15, while (2, 0) sets x1 alone and gives 4. In 1x4 x has no bits and those of y pack
    // together, so (0, 3) gives 3.
    for (const Case& c : {Case{1, 0, 4, 4, 1}, Case{0, 1, 4, 4, 2}, Case{3, 3, 4, 4, 15}, Case{2, 0, 8, 2, 4},
                          Case{0, 1, 8, 2, 2}, Case{7, 1, 8, 2, 15}, Case{0, 0, 1, 1, 0}, Case{0, 3, 1, 4, 3}})
        EXPECT_EQ(xbox::swizzle(c.x, c.y, c.w, c.h), c.index) << c.x << "," << c.y << " of " << c.w << "x" << c.h;
    // A square texture is Morton order with x in the lower bit of each pair.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint32_t m = 0;
            for (int b = 0; b < 5; ++b) m |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
            ASSERT_EQ(xbox::swizzle(x, y, 32, 32), m);
        }
    // Swizzling and unswizzling give the texels back, 4 bytes a texel too.
    const std::vector<uint8_t> rows = q9test::pattern(64 * 8, 3);
    std::vector<uint8_t> back;
    xbox::unswizzle(q9test::xbox_swizzled(rows, 64, 8).data(), back, 64, 8, 1);
    EXPECT_EQ(back, rows);
    std::vector<uint8_t> wide(16 * 4 * 4), swz(wide.size());
    wide = q9test::pattern(wide.size(), 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x) std::memcpy(&swz[xbox::swizzle(x, y, 16, 4) * 4], &wide[(y * 16 + x) * 4], 4);
    // swizzle counts texels, not bytes, hence the factor 4 on both offsets above: (0, 1) of 16x4
    // is texel 2, so its bytes start at 8 in the swizzled copy and at 64 in the rows.
    xbox::unswizzle(swz.data(), back, 16, 4, 4);
    EXPECT_EQ(back, wide);
}

TEST(XboxTexture, ScanFindsLooseTexturesAndThoseATableLists) {
    const std::vector<uint8_t> a = q9test::xbox_texture(dxt1(8, 8, "alpha")),
                               b = q9test::xbox_texture(p8(16, 16, "beta", 1));
    // Junk in front of the first texture. 36 is a multiple of 4 but not of 8, so a search in steps
    // of 8 or 16 from the start would miss the header.
    std::vector<uint8_t> loose(36, 0xEE);
    const std::vector<uint8_t> file = q9test::xbox_file({a, b}, false);
    loose.insert(loose.end(), file.begin(), file.end());
    std::vector<xbox::Texture> found = xbox::scan(loose.data(), loose.size());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].header, 36u);
    EXPECT_EQ(found[0].name, "alpha");
    EXPECT_EQ(found[1].name, "beta");
    EXPECT_EQ(found[1].palettes.size(), 1u);

    std::vector<uint8_t> table = q9test::xbox_file({b, a}, true);
    found = xbox::scan(table.data(), table.size());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "beta") << "in the table's order";
    // A record count past the end: the records wholly inside are read.
    q9test::set_u32(table, 8, 1000000);
    found = xbox::scan(table.data(), table.size());
    // At least two, since with so high a count the bytes after the two real records may be read as
    // records as well.
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[1].name, "alpha");
    // A buffer that ends one byte into record 1 reads record 0 alone.
    const std::vector<uint8_t> cut(table.begin(), table.begin() + 16 + 16 + 15);
    EXPECT_TRUE(xbox::scan(cut.data(), cut.size()).empty()) << "record 0's texture lies past the cut";

    // Too short for anything.
    EXPECT_TRUE(xbox::scan(a.data(), 15).empty());
    EXPECT_TRUE(xbox::scan(a.data(), 127).empty());
}

TEST(XboxTexture, ParseChecksTheHeader) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        bool ok;
        int format = xbox::kDxt1;
    };
    // The name bytes 31 and 127 lie just outside the printable range, and 32 letters fill the name
    // field with no closing zero. The size word 7 | 3 << 12 states the same 8x4 the texture has
    // and is still refused, so its presence with this format is what fails, not its value.
    const Case cases[] = {
        {"as made", [](std::vector<uint8_t>&) {}, true},
        {"not a texture", [](std::vector<uint8_t>& b) { q9test::set_u32(b, 0, 0x00030001); }, false},
        {"data offset 0", [](std::vector<uint8_t>& b) { q9test::set_u32(b, 4, 0); }, false},
        {"three dimensions", [](std::vector<uint8_t>& b) { b[12] = 0x30; }, false},
        {"a size word", [](std::vector<uint8_t>& b) { q9test::set_u32(b, 16, 7 | 3 << 12); }, false},
        {"a size word, format 0x05",
         [](std::vector<uint8_t>& b) {
             // Each part holds the size less one, with the width in the low 12 bits: 99 and 49
             // mean 100 by 50.
             q9test::set_u32(b, 16, 99 | 49 << 12);
             b[13] = 0x05;
         },
         true, 0x05},
        {"log2 width 12", [](std::vector<uint8_t>& b) { b[14] = uint8_t((b[14] & 0x0F) | 0xC0); }, false},
        {"data past the end", [](std::vector<uint8_t>& b) { q9test::set_u32(b, 4, uint32_t(b.size())); }, false},
        {"a name byte 127", [](std::vector<uint8_t>& b) { b[74] = 127; }, false},
        {"a name byte 31", [](std::vector<uint8_t>& b) { b[72] = 31; }, false},
        {"an empty name", [](std::vector<uint8_t>& b) { b[72] = 0; }, false},
        {"a name of 32 letters", [](std::vector<uint8_t>& b) { std::memset(&b[72], 'n', 32); }, true},
        {"texels cut short", [](std::vector<uint8_t>& b) { b.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = q9test::xbox_texture(dxt1(8, 4, "tex"));
        c.change(b);
        xbox::Texture t;
        EXPECT_EQ(parses(b, &t), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(t.format, c.format) << c.what;
        }
    }
    xbox::Texture t;
    ASSERT_TRUE(parses(q9test::xbox_texture(dxt1(2048, 1, "wide")), &t)) << "log2 11 is the largest";
    EXPECT_EQ(t.width, 2048);
    std::vector<uint8_t> odd = q9test::xbox_texture(dxt1(8, 4, "odd"));
    q9test::set_u32(odd, 16, 99 | 49 << 12);
    odd[13] = 0x05;
    ASSERT_TRUE(parses(odd, &t));
    EXPECT_EQ(t.width, 100);
    EXPECT_EQ(t.height, 50);
    EXPECT_EQ(xbox::format_name(0x0C), "DXT1");
    EXPECT_EQ(xbox::format_name(0x0B), "P8");
    EXPECT_EQ(xbox::format_name(0x12), "0x12");
}

TEST(XboxTexture, PaletteCountsAndOffsets) {
    xbox::Texture t;
    XboxTextureSpec none = p8(4, 4, "pal", 1);
    none.palette_count = 0;
    ASSERT_TRUE(parses(q9test::xbox_texture(none), &t));
    EXPECT_EQ(t.palettes.size(), 1u) << "count 0 reads one palette";
    XboxTextureSpec lots = p8(4, 4, "pal", 9);
    lots.palette_count = 200;
    ASSERT_TRUE(parses(q9test::xbox_texture(lots), &t));
    EXPECT_EQ(t.palettes.size(), 8u);
    std::vector<uint8_t> ended = q9test::xbox_texture(p8(4, 4, "pal", 3));
    // The palette offsets are 4 bytes each from byte 20, so byte 24 is palette 1's. Palette 2
    // still has its offset but lies behind the end of the list and is not read.
    q9test::set_u32(ended, 24, 0);
    ASSERT_TRUE(parses(ended, &t));
    EXPECT_EQ(t.palettes.size(), 1u) << "an offset of 0 ends the list";
    // With the first offset gone too the list would be empty, which parse refuses instead of
    // returning a P8 texture without colours.
    q9test::set_u32(ended, 20, 0);
    EXPECT_FALSE(parses(ended)) << "no palette at all";
}

TEST(XboxTexture, DecodesP8WithItsPalettesAndDxtThroughTheBlockDecoder) {
    const XboxTextureSpec spec = p8(8, 4, "car", 2);
    const std::vector<uint8_t> b = q9test::xbox_texture(spec);
    xbox::Texture t;
    ASSERT_TRUE(parses(b, &t));
    std::vector<uint8_t> index, first, second, fifth;
    ASSERT_TRUE(xbox::indices(b.data(), b.size(), t, index));
    EXPECT_EQ(q9test::xbox_swizzled(index, 8, 4), spec.data);
    ASSERT_TRUE(xbox::decode(b.data(), b.size(), t, first, 0));
    ASSERT_TRUE(xbox::decode(b.data(), b.size(), t, second, 1));
    ASSERT_TRUE(xbox::decode(b.data(), b.size(), t, fifth, 5));
    EXPECT_EQ(fifth, first) << "palette 5 of 2 is the first";
    EXPECT_NE(second, first);
    // Texel (3, 2): its index, read from palette 1 (stored B G R A).
    const size_t i = 2 * 8 + 3;
    // i is 2 * 8 + 3 = 19, counted in rows. An entry takes 4 bytes, so index 7 would start at byte
    // 28.
    const uint8_t* e = &spec.palettes[1][4 * size_t(index[i])];
    // Decoded texels are R G B A, so bytes 2 and 0 of the entry change places.
    EXPECT_EQ((std::vector<uint8_t>(&second[i * 4], &second[i * 4] + 4)),
              (std::vector<uint8_t>{e[2], e[1], e[0], e[3]}));

    for (int format : {xbox::kDxt1, xbox::kDxt3, xbox::kDxt5}) {
        XboxTextureSpec s = dxt1(16, 8, "dxt");
        s.format = format;
        s.data = q9test::xbox_dxt(format, q9test::pattern(16 * 8 * 4, 9), 16, 8);
        const std::vector<uint8_t> tb = q9test::xbox_texture(s);
        ASSERT_TRUE(parses(tb, &t)) << format;
        std::vector<uint8_t> rgba, want(16 * 8 * 4);
        ASSERT_TRUE(xbox::decode(tb.data(), tb.size(), t, rgba));
        // The same blocks go straight to the block decoder with no unswizzling in between: DXT
        // data lies in plain row order.
        q9asset::bc_decode(format == xbox::kDxt1   ? 1
                           : format == xbox::kDxt3 ? 2
                                                   : 3,
                           s.data.data(), 16, 8, want.data());
        EXPECT_EQ(rgba, want) << format;
        EXPECT_FALSE(xbox::indices(tb.data(), tb.size(), t, index)) << "indices are P8's alone";
    }
}

}  // namespace
