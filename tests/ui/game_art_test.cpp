// The game's fonts and front-end pictures: font definitions, texture
// dictionaries, the game program (a real ELF file linked by ld from a data
// blob), case-blind lookups in folders and in an ISO made by xorriso, and the
// mods' files standing in for the disc's.
#include "ui/game_art.h"

#include "mod/overlay.h"
#include "tests/common/files.h"
#include "tests/common/game_art_fixture.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using q9test::read_bytes;
using q9test::run_tool;
using q9test::TempDir;
using q9test::write_bytes;

// ------------------------------------------------------------ fixtures

using q9test::font_def;
using q9test::game_program_blob;
using q9test::sample_glyphs;
// The address the test programs are linked at. The font table is looked up at fixed addresses, so
// a program linked elsewhere parses but yields no fonts, as FontFailuresNameTheFont shows with
// 0x00100000.
constexpr std::uint32_t kBase = q9test::kGameProgramBase;

// Each pair is a picture's name and its colour, with red in the lowest byte: 0x80123456 reads back
// with a red of 0x56. Tests give pictures different reds to tell which one was loaded.
std::vector<std::uint8_t> txd(const std::vector<std::pair<std::string, std::uint32_t>>& pictures) {
    return q9test::art_txd(pictures);
}

bool link_program(const TempDir& dir, const std::vector<std::uint8_t>& blob, std::uint32_t address,
                  const fs::path& out) {
    return q9test::link_program(dir.path(), blob, address, out);
}

// A game data folder: the program and both dictionaries, named as given.
struct GameFolder {
    TempDir dir;
    // One level below the temporary folder, so a test can put an ISO or a mod's files beside the
    // game data without their becoming part of it.
    fs::path root;
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so the
    // link result is kept here. Tests assert it first; otherwise a failed link would look like a
    // failure of the loader.
    bool ok = false;
    // The names set the spelling on disk, which lets a test use lower case. An empty dictionary
    // name leaves that file out.
    explicit GameFolder(const std::string& program = "SLUS_582.91", const std::string& global = "DATA/GLOBAL.TXD",
                        const std::string& frontend = "DATA/FRONTEND.TXD") {
        root = dir.path() / "game";
        fs::create_directories(root);
        ok = link_program(dir, game_program_blob(), kBase, root / program);
        // Four of these five pictures are ones the loader asks for; "other" is there to be left
        // out. With the two of the front-end dictionary a full load gives six.
        if (!global.empty()) {
            write_bytes(root / global, txd({{"Q9Logo", 0x80102030},
                                            {"GRID", 0x80405060},
                                            {"big_curve", 0x80000000},
                                            {"FE_Element01", 0x80FFFFFF},
                                            {"other", 0x80000000}}));
        }
        if (!frontend.empty())
            write_bytes(root / frontend, txd({{"titlescreen_logo", 0x80111111}, {"Halo", 0x80222222}}));
    }
};

// Gives 0 for a picture without pixels, so a failed load shows up as a wrong value instead of a
// read past the end. The reds expected by the tests are all nonzero.
std::uint8_t red_of(const ArtImage& image) { return image.rgba.empty() ? 0 : image.rgba[0]; }

// ------------------------------------------------------------ font definitions and fonts

TEST(GameFontDef, ReadsTheGlyphRecords) {
    // The two scales differ, so a reader that swapped the axes would be caught.
    const std::vector<std::uint8_t> def = font_def(sample_glyphs(), 2, 3);
    GameFont font;
    std::string err;
    ASSERT_TRUE(parse_font_def(def.data(), def.size(), font, &err)) << err;
    EXPECT_EQ(font.cell_scale_x, 2);
    EXPECT_EQ(font.cell_scale_y, 3);
    EXPECT_EQ(font.spare, 0.5f);
    ASSERT_EQ(font.glyphs.size(), 3u);
    // The second record is checked because reading it correctly also depends on the record size,
    // which the first would not show.
    const GameGlyph& b = font.glyphs[1];
    EXPECT_EQ(b.code, u'b');
    EXPECT_FLOAT_EQ(b.u, 0.25f);
    EXPECT_FLOAT_EQ(b.w, 0.2f);
    EXPECT_FLOAT_EQ(b.xoff, 0.05f);
    EXPECT_FLOAT_EQ(b.advance, 0.25f);
}

TEST(GameFontDef, RefusesBadDefinitions) {
    const std::vector<std::uint8_t> good = font_def(sample_glyphs());
    // Each case starts from a fresh copy of a good definition, so the one changed field must be
    // the reason for the refusal.
    const auto with_u32 = [&](std::size_t at, std::uint32_t v) {
        std::vector<std::uint8_t> b = good;
        q9test::set_u32(b, at, v);
        return b;
    };
    // The table holds 128 offsets from byte 32, and the word at 28 is the offset of the last
    // record. The lowest offset is put at entry 77, with all others 32 higher, so the reader has
    // to search for the minimum. For first 512 a reader trusting entry 0 would see 544, just after
    // the header, and accept the table.
    const auto with_offsets = [&](std::uint32_t first, std::uint32_t last) {
        std::vector<std::uint8_t> b = good;
        for (std::size_t i = 0; i < 128; ++i) q9test::set_u32(b, 32 + 4 * i, first + 32);
        q9test::set_u32(b, 32 + 4 * 77, first);
        q9test::set_u32(b, 28, last);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    // The header is 32 + 4 * 128 = 544 bytes, so 543 is one too few. NaN makes every ordered
    // comparison false, so a check that only looks for values out of range would let it pass.
    // Records are 32 bytes and both ends count: a span of 32 * 4096 means 4097 records. 0xFFFFFFE0
    // + 32 is exactly 2^32, which wraps to 0 in 32 bits and would slip through an end check done
    // in that width.
    const Case cases[] = {
        {"shorter than its header", std::vector<std::uint8_t>(good.begin(), good.begin() + 543),
         "not a font definition"},
        {"wrong magic", with_u32(0, 0x76657234), "not a font definition"},
        {"vertical scale 100", with_u32(12, std::bit_cast<std::uint32_t>(100.0f)), "bad cell scale"},
        {"horizontal scale 0", with_u32(8, 0), "bad cell scale"},
        {"scale NaN", with_u32(8, std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN())),
         "bad cell scale"},
        {"first record inside the header", with_offsets(512, 576), "bad glyph table"},
        {"last before first", with_offsets(608, 576), "bad glyph table"},
        {"span not a whole record", with_offsets(544, 560), "bad glyph table"},
        {"last record past the end", with_offsets(544, 544 + 32 * 3), "bad glyph table"},
        {"more than 4096 records", with_offsets(544, 544 + 32 * 4096), "bad glyph table"},
        {"last offset near 2^32", with_offsets(544, 0xFFFFFFE0), "bad glyph table"},
    };
    for (const Case& c : cases) {
        GameFont font;
        // A glyph is put in beforehand so that the check below can tell an untouched font from a
        // cleared one.
        font.glyphs.resize(1);
        std::string err;
        EXPECT_FALSE(parse_font_def(c.bytes.data(), c.bytes.size(), font, &err)) << c.what;
        EXPECT_EQ(err, c.reason) << c.what;
        // Only a refusal at the header is held to leaving the font alone; for the later reasons
        // the glyph list is not checked.
        if (std::string(c.reason) == "not a font definition") {
            EXPECT_EQ(font.glyphs.size(), 1u) << "left as it was";
        }
    }
    GameFont font;
    EXPECT_FALSE(parse_font_def(nullptr, 0, font));
}

TEST(GameFontDef, AllOffsetsAtTheLastRecordGiveOneGlyph) {
    std::vector<std::uint8_t> def = font_def(sample_glyphs());
    // 608 is the start of the third record. With first and last equal the span is 0, and 0 / 32 +
    // 1 gives one glyph, the '?'. A table like this is valid and must not be refused as empty.
    const std::uint32_t last = 544 + 64;
    for (std::size_t i = 0; i < 128; ++i) q9test::set_u32(def, 32 + 4 * i, last);
    q9test::set_u32(def, 28, last);
    GameFont font;
    ASSERT_TRUE(parse_font_def(def.data(), def.size(), font));
    ASSERT_EQ(font.glyphs.size(), 1u);
    EXPECT_EQ(font.glyphs[0].code, u'?');
}

TEST(GameFontOps, FindLineSizeAndWidth) {
    GameFont font;
    font.cell_scale_x = 2;
    font.cell_scale_y = 4;
    // A font without glyphs has nothing to fall back on, so find gives null here and only here.
    // Its line height is 0, and size_for must answer 0 instead of dividing by it.
    EXPECT_EQ(font.find(u'A'), nullptr);
    EXPECT_EQ(font.line(), 0);
    EXPECT_EQ(font.size_for(10), 0);
    EXPECT_EQ(font.width(u"A", 1), 0);

    font.glyphs = sample_glyphs();
    EXPECT_TRUE(font.has(u'b'));
    // The pointer is into the font's own glyph list, so it is good only until that list changes.
    EXPECT_EQ(font.find(u'b'), &font.glyphs[1]);
    EXPECT_FALSE(font.has(u'z'));
    // Since find always answers once there are glyphs, has is the way to learn whether a code is
    // really present.
    EXPECT_EQ(font.find(u'z'), &font.glyphs.back()) << "a missing code takes the last glyph";
    EXPECT_FLOAT_EQ(font.line(), 0.6f);                   // '?': 0 + 0.6 beats 'A': 0.1 + 0.5
    // The line is 0.6 * 4 = 2.4 high at size 1, so a height of 12 needs size 5.
    EXPECT_FLOAT_EQ(font.size_for(12), 12 / (0.6f * 4));  // one line 12 high
    EXPECT_FLOAT_EQ(font.width(u"b", 3), 3 * 2 * 0.2f) << "one character: its cell width";
    // A then b: A's advance, less A's offset, plus b's offset and width.
    EXPECT_FLOAT_EQ(font.width(u"Ab", 1), 2 * (0.3f - 0.0f + 0.05f + 0.2f));
    EXPECT_EQ(font.width(u"", 1), 0);

    GameFont below;
    below.cell_scale_y = 1;
    // The glyph ends at -2 + 1 = -1, above the top of the line. The height is held at 0 instead of
    // going negative, which also keeps size_for from returning a negative size.
    below.glyphs = {{0, 0, 1, 1, 0, -2, 1, u'x'}};
    EXPECT_EQ(below.line(), 0) << "all glyphs above the line's top";
    EXPECT_EQ(below.size_for(10), 0);
}

TEST(GameFontOps, ToU16) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Each broken or unsupported sequence gives one '?', not one per byte, and the byte that broke
    // it is read again as the start of the next character. "\x80" and "a" are separate literals
    // because a hex escape takes every hex digit that follows, and would swallow the 'a'.
    const Case cases[] = {
        {"", u""},
        {"Ab 1", u"Ab 1"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"?"},  // beyond 16 bits
        {"x\xC3", u"x?"},            // cut by the end
        {"\xE2\x41", u"?A"},         // broken sequence: resumes at the bad byte
        {"\xE2\x82\x41", u"?A"},
        {"\x80"
         "a",
         u"?a"},  // stray continuation byte
        {"\xFF", u"?"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_u16(c.in), c.out) << c.in;
}

TEST(GameFontOps, VisibleBox) {
    ArtImage image;
    image.width = 16;
    image.height = 9;
    image.rgba.assign(16 * 9 * 4, 0);
    using Box = std::array<std::int32_t, 4>;
    EXPECT_EQ(visible_box(image, 3, 0), (Box{0, 0, 16, 9})) << "fully transparent: the whole picture";
    // Sets the alpha of the pixel at column 10, row 5; each pixel has four bytes, with alpha last.
    image.rgba[(5 * 16 + 10) * 4 + 3] = 200;
    // Boxes are left, top, right, bottom, with right and bottom one past the last pixel. The pixel
    // alone is 10, 5, 11, 6, and a margin of 3 on each side gives 7, 2, 14, 9.
    EXPECT_EQ(visible_box(image, 3, 0), (Box{7, 2, 14, 9}));
    EXPECT_EQ(visible_box(image, 0, 0), (Box{10, 5, 11, 6}));
    EXPECT_EQ(visible_box(image, 3, 200), (Box{0, 0, 16, 9})) << "the threshold is strict";
    // The margin is cut off at the edges of the picture, however large it is.
    EXPECT_EQ(visible_box(image, 1000000, 0), (Box{0, 0, 16, 9}));
    // A 16 by 9 picture needs 576 bytes. With only 10 the pixels must not be searched, and the
    // whole picture is the answer.
    image.rgba.resize(10);
    EXPECT_EQ(visible_box(image, 3, 0), (Box{0, 0, 16, 9})) << "too few pixels: unusable";
    image.width = -4;
    // A negative width is treated as 0, while the height is still reported.
    EXPECT_EQ(visible_box(image, 3, 0), (Box{0, 0, 0, 9}));
}

// ------------------------------------------------------------ dictionaries and the program

TEST(GameArtTxd, FindsPicturesByNameInAnyCase) {
    const std::vector<std::uint8_t> dict = txd({{"Halo", 0x80123456}, {"halo", 0x80000000}});
    std::string err;
    const auto halo = txd_texture(dict.data(), dict.size(), "HALO", &err);
    ASSERT_TRUE(halo) << err;
    EXPECT_EQ(halo->width, 12);
    EXPECT_EQ(halo->height, 10);
    // The stored area is larger than the picture, and both sizes are kept. Only the picture's own
    // 12 * 10 pixels are in rgba, so rows are 12 pixels apart, not 16.
    EXPECT_EQ(halo->area_width, 16);
    EXPECT_EQ(halo->area_height, 16);
    ASSERT_EQ(halo->rgba.size(), 12u * 10 * 4);
    EXPECT_EQ(halo->rgba[0], 0x56) << "the first match wins";
    EXPECT_EQ(halo->rgba[3], 255);

    // Names have to match in full; the beginning of "Halo" is not enough. The message repeats the
    // name as it was asked for.
    EXPECT_FALSE(txd_texture(dict.data(), dict.size(), "Hal", &err));
    EXPECT_EQ(err, "no texture Hal");
    std::vector<std::uint8_t> damaged = dict;
    damaged[4] ^= 0xFF;
    EXPECT_FALSE(txd_texture(damaged.data(), damaged.size(), "Halo", &err));
    EXPECT_EQ(err, "not a texture dictionary");
}

TEST(GameArtElf, ReadsSegmentsOfALinkedProgram) {
    TempDir dir;
    std::vector<std::uint8_t> blob(0x2000, 0);
    q9test::set_u32(blob, 0x1584, 0xCAFEF00D);
    ASSERT_TRUE(link_program(dir, blob, kBase, dir.path() / "prog"));
    ElfFile elf;
    elf.bytes = read_bytes(dir.path() / "prog");
    std::string err;
    ASSERT_TRUE(elf.parse(&err)) << err;
    ASSERT_EQ(elf.segments.size(), 1u);
    EXPECT_EQ(elf.segments[0].address, kBase);
    EXPECT_EQ(elf.segments[0].size, 0x2000u);
    // The address less the segment's start gives the place in the blob: 0x004E1584 - 0x004E0000 =
    // 0x1584, where the marker was written.
    EXPECT_EQ(elf.u32(0x004E1584), 0xCAFEF00Du);
    // The last word that fits: 0x1FFC + 4 is exactly the segment's size of 0x2000. One byte
    // further must fail.
    EXPECT_EQ(elf.offset_of(kBase + 0x1FFC, 4), elf.segments[0].offset + 0x1FFCu);
    EXPECT_FALSE(elf.offset_of(kBase + 0x1FFD, 4)) << "runs past the segment";
    EXPECT_FALSE(elf.u32(kBase - 4));
    // The address plus 4 wraps around to 3 in 32 bits, so an end check done in that width would
    // wrongly pass.
    EXPECT_FALSE(elf.offset_of(0xFFFFFFFF, 4));

    // Header faults, made by patching the linked file.
    const auto patched = [&](std::size_t at, std::uint32_t v, int width) {
        // Only the bytes are copied, so segments starts out empty and must still be empty after
        // the refused parse. The width picks how many bytes the patch overwrites.
        ElfFile e;
        e.bytes = elf.bytes;
        if (width == 1) e.bytes[at] = static_cast<std::uint8_t>(v);
        if (width == 2) q9test::set_u16(e.bytes, at, static_cast<std::uint16_t>(v));
        if (width == 4) q9test::set_u32(e.bytes, at, v);
        std::string why;
        EXPECT_FALSE(e.parse(&why));
        EXPECT_TRUE(e.segments.empty());
        return why;
    };
    // The ELF header holds the file offset of the program headers at byte 28. The patches at ph
    // and beyond change the first entry, those at 42 and 44 the size and number of entries.
    const std::uint32_t ph = q9asset::Bytes(elf.bytes).u32(28);
    EXPECT_EQ(patched(0, 0x7E, 1), "not a 32-bit little-endian ELF");
    EXPECT_EQ(patched(4, 2, 1), "not a 32-bit little-endian ELF") << "64-bit class";
    EXPECT_EQ(patched(5, 2, 1), "not a 32-bit little-endian ELF") << "big-endian";
    // A 32-bit program header takes 32 bytes, so entries of 16 could not hold the fields that are
    // read.
    EXPECT_EQ(patched(42, 16, 2), "bad program headers");
    EXPECT_EQ(patched(28, static_cast<std::uint32_t>(elf.bytes.size()) + 1, 4), "bad program headers");
    EXPECT_EQ(patched(44, 0xFFFF, 2), "bad program headers");
    // A table that is well formed but has no usable entry gets its own message. The linked program
    // has a single segment, so spoiling that one in the cases below leads to the same result.
    EXPECT_EQ(patched(44, 0, 2), "no loadable segment");
    EXPECT_EQ(patched(ph + 16, 0, 4), "no loadable segment") << "a file size of 0";
    // This offset plus the segment's size wraps past 2^32 to a small number, so the bounds check
    // must not add them in 32 bits.
    EXPECT_EQ(patched(ph + 4, 0xFFFFFFF0, 4), "no loadable segment") << "beyond the file";
    EXPECT_EQ(patched(ph, 4, 4), "no loadable segment") << "not loadable";
    ElfFile tiny;
    // The identifying bytes are all correct, so only a check of the length can stop the reader
    // from going on to fields that are not there.
    tiny.bytes = {0x7F, 'E', 'L', 'F', 1, 1};
    EXPECT_FALSE(tiny.parse());
}

TEST(GameArtElf, LoadsTheThreeFonts) {
    TempDir dir;
    ASSERT_TRUE(link_program(dir, game_program_blob(), kBase, dir.path() / "prog"));
    ElfFile elf;
    elf.bytes = read_bytes(dir.path() / "prog");
    ASSERT_TRUE(elf.parse());
    GameFont fonts[kGameFontCount];
    std::string err;
    ASSERT_TRUE(load_game_fonts(elf, fonts, &err)) << err;
    for (int i = 0; i < kGameFontCount; ++i) {
        ASSERT_EQ(fonts[i].glyphs.size(), 3u) << i;
        // The advances are 0.3, 0.4 and 0.5, so a font read twice or stored in the wrong place
        // would be noticed.
        EXPECT_FLOAT_EQ(fonts[i].glyphs[0].advance, 0.3f + 0.1f * static_cast<float>(i)) << "font " << i;
        EXPECT_EQ(fonts[i].image.width, 12);
        EXPECT_EQ(red_of(fonts[i].image), 0xFF) << "the picture named after the font, not the one before it";
    }
}

TEST(GameArtElf, FontFailuresNameTheFont) {
    TempDir dir;
    // Loaded elsewhere: the font table's addresses are not in the program.
    ASSERT_TRUE(link_program(dir, game_program_blob(), 0x00100000, dir.path() / "elsewhere"));
    ElfFile elf;
    elf.bytes = read_bytes(dir.path() / "elsewhere");
    ASSERT_TRUE(elf.parse());
    GameFont fonts[kGameFontCount];
    std::string err;
    EXPECT_FALSE(load_game_fonts(elf, fonts, &err));
    EXPECT_EQ(err, "GlobalFont: not in this program (not the retail SLUS_582.91?)");

    // The font named here gets an unreadable dictionary while its place in the program stays
    // valid, so the failure comes at a later step than the one above.
    ASSERT_TRUE(link_program(dir, game_program_blob("HeadFont"), kBase, dir.path() / "broken"));
    elf.bytes = read_bytes(dir.path() / "broken");
    // parse has to run again whenever bytes is replaced, because the segments still describe the
    // previous file.
    ASSERT_TRUE(elf.parse());
    EXPECT_FALSE(load_game_fonts(elf, fonts, &err));
    EXPECT_EQ(err, "HeadFont: no texture dictionary");
    // Loading stops at the failing font and does not undo the earlier ones, so a false result can
    // leave the array partly filled.
    EXPECT_EQ(fonts[0].glyphs.size(), 3u) << "the font read before the failure stays";
    EXPECT_EQ(fonts[0].image.width, 12);
}

// ------------------------------------------------------------ finding files and the whole load

TEST(GameArtFind, FindsPathsWithoutRegardToCase) {
    TempDir dir;
    write_bytes(dir.path() / "Data" / "FrontEnd.txd", {1});
    write_bytes(dir.path() / "slus_582.91", {2});
    // The result has the spelling found on disk, not the one asked for, so it can be opened on a
    // case-sensitive file system.
    EXPECT_EQ(find_ci(dir.path(), "DATA/FRONTEND.TXD"), dir.path() / "Data" / "FrontEnd.txd");
    // Backslashes separate folders too, and doubled or trailing separators are ignored.
    EXPECT_EQ(find_ci(dir.path(), "data\\\\frontend.TXD/"), dir.path() / "Data" / "FrontEnd.txd");
    EXPECT_EQ(find_ci(dir.path(), "SLUS_582.91"), dir.path() / "slus_582.91");
    EXPECT_EQ(find_ci(dir.path(), "Data"), dir.path() / "Data");
    EXPECT_EQ(find_ci(dir.path(), ""), dir.path());
    // An empty path means not found, whether the last name is missing, a file stands where a
    // folder is needed, or the starting folder does not exist.
    EXPECT_TRUE(find_ci(dir.path(), "DATA/GLOBAL.TXD").empty());
    EXPECT_TRUE(find_ci(dir.path(), "SLUS_582.91/X").empty());
    EXPECT_TRUE(find_ci(dir.path() / "missing", "SLUS_582.91").empty());
}

TEST(GameArtLoad, ReadsAFolderWithLowerCaseNames) {
    GameFolder game("slus_582.91", "data/global.txd", "data/frontend.txd");
    ASSERT_TRUE(game.ok);
    const GameArt art = load_game_art(game.root, nullptr);
    EXPECT_EQ(art.error, "");
    EXPECT_TRUE(art.fonts_ok);
    EXPECT_EQ(art.fonts[kGameFontBold].glyphs.size(), 3u);
    for (const char* name : {"Q9Logo", "grid", "big_curve", "FE_Element01", "titlescreen_logo", "Halo"}) {
        EXPECT_NE(art.image(name), nullptr) << name;
    }
    EXPECT_EQ(art.images.size(), 6u) << "pictures not asked for are left out";
    ASSERT_NE(art.image("grid"), nullptr);
    EXPECT_EQ(red_of(*art.image("grid")), 0x60) << "stored under the asked name, found as GRID";
    // Case is ignored only while searching the dictionary. Afterwards image() compares exactly, so
    // callers must use the spelling that was asked for, here "grid".
    EXPECT_EQ(art.image("Grid"), nullptr);
}

TEST(GameArtLoad, ReadsAnIsoImage) {
    GameFolder game;
    ASSERT_TRUE(game.ok);
    const fs::path iso = game.dir.path() / "disc.iso";
    // Needs the xorriso tool on the machine. The game folder is passed as the source, so its
    // contents land at the top of the image, laid out as in the folder test.
    ASSERT_TRUE(
        run_tool({"xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "3", "-o", iso.string(), game.root.string()}));
    const GameArt art = load_game_art(iso, nullptr);
    EXPECT_EQ(art.error, "");
    EXPECT_TRUE(art.fonts_ok);
    EXPECT_EQ(art.images.size(), 6u);
}

TEST(GameArtLoad, ReportsWhatIsMissing) {
    EXPECT_EQ(load_game_art({}, nullptr).error, "no game data folder");

    GameFolder no_frontend("SLUS_582.91", "DATA/GLOBAL.TXD", "");
    ASSERT_TRUE(no_frontend.ok);
    GameArt art = load_game_art(no_frontend.root, nullptr);
    // A missing dictionary costs only its own pictures: the fonts and the four from GLOBAL.TXD are
    // still there.
    EXPECT_EQ(art.error, "no DATA/FRONTEND.TXD");
    EXPECT_TRUE(art.fonts_ok);
    EXPECT_EQ(art.images.size(), 4u);
    EXPECT_EQ(art.image("Halo"), nullptr);

    TempDir empty;
    art = load_game_art(empty.path(), nullptr);
    // Loading goes on after each missing file and joins the messages in a fixed order, so one
    // attempt names everything that is absent.
    EXPECT_EQ(art.error, "no SLUS_582.91; no DATA/GLOBAL.TXD; no DATA/FRONTEND.TXD");
    EXPECT_FALSE(art.fonts_ok);

    GameFolder not_elf;
    ASSERT_TRUE(not_elf.ok);
    // 100 bytes are more than the 52 of an ELF header, so the file is refused for its contents and
    // not for its length.
    write_bytes(not_elf.root / "SLUS_582.91", std::vector<std::uint8_t>(100, 7));
    art = load_game_art(not_elf.root, nullptr);
    EXPECT_EQ(art.error, "fonts: not a 32-bit little-endian ELF");
    EXPECT_EQ(art.images.size(), 6u) << "pictures are read without the fonts";
}

TEST(GameArtLoad, TakesAModsDictionaryOverTheDiscs) {
    GameFolder game;
    ASSERT_TRUE(game.ok);
    const fs::path mine = game.dir.path() / "mods" / "look" / "files" / "FRONTEND.TXD";
    write_bytes(mine, txd({{"Halo", 0x80AAAAAA}}));

    q9mod::Overlay overlay;
    q9mod::ActiveMod mod;
    mod.id = "look";
    q9mod::OverlayFile file;
    file.key = "DATA/FRONTEND.TXD";
    file.source = mine.native();
    mod.files.push_back(file);
    q9mod::OverlayFile unapplied;  // a patch that was not applied: the disc's file is read
    // Its source stays empty, which is what marks it as not applied.
    unapplied.key = "DATA/GLOBAL.TXD";
    // Inserted at the front, which moves the FRONTEND.TXD entry from position 0 to 1; the index
    // below has to use the new positions.
    mod.files.insert(mod.files.begin(), unapplied);
    // The mod is copied into the overlay, so its file list must be complete by now.
    overlay.active.push_back(mod);
    overlay.index["DATA/GLOBAL.TXD"] = {0, 0};
    // The pair is the mod's position in active, then the file's position in that mod's files: {0,
    // 1} leads to active[0].files[1].
    overlay.index["DATA/FRONTEND.TXD"] = {0, 1};

    const GameArt art = load_game_art(game.root, &overlay);
    EXPECT_EQ(art.error, "");
    ASSERT_NE(art.image("Halo"), nullptr);
    EXPECT_EQ(red_of(*art.image("Halo")), 0xAA);
    EXPECT_EQ(art.image("titlescreen_logo"), nullptr) << "the mod's dictionary lacks it";
    ASSERT_NE(art.image("Q9Logo"), nullptr);
    // 0x30 is the lowest byte of 0x80102030, the colour in the disc's own dictionary, so the entry
    // without a source fell back to the disc.
    EXPECT_EQ(red_of(*art.image("Q9Logo")), 0x30);

    // The overlay still points to the file after it is gone, so the load must report it as
    // missing.
    fs::remove(mine);
    EXPECT_EQ(load_game_art(game.root, &overlay).error, "no DATA/FRONTEND.TXD")
        << "a mod's file that cannot be read is not replaced by the disc's";
}

}  // namespace
}  // namespace q9launcher
