/*
 * Checks the two stages that turn a folder into pictures: HdPack scans folders and indexes files
 * by the key in their names, and the DDS and PNG readers decode a file's bytes. The pack tests
 * write small trees to temporary folders, open them, and compare the winning path, the counters
 * and the exact message, which also carries warnings when the open succeeds. HdIndex is tested
 * alone with keys that share their low bits. The reader tests use headers built by hand for
 * refusals and level counts, and ImageMagick's files for pixels; alpha is expected expanded from
 * the pack's range to the full one.
 */
#include "hd/hd_pack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "asset/bcn.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;
namespace fs = std::filesystem;

// The message of `count` names found twice in `folder`, with its example.
std::string told_twice(int count, const std::string& folder, const std::string& name, const std::string& used,
                       const std::string& not_used) {
    // The result is compared whole, so a change to the pack's wording must be made here too. Only
    // a count of 1 takes the singular "name".
    return std::to_string(count) + " replacement name" + (count == 1 ? "" : "s") + " found more than once in " +
           folder + " (the first in path order is used; e.g. " + name + ": " + used + " used, " + not_used + " not)";
}

TEST(HdPack, ANameTwiceInOneFolderIsToldOnceAndTheFirstInPathOrderWins) {
    q9test::TempDir dir;
    const std::string f = dir.str();
    q9test::write_bytes(dir / "a/1f-00002a14.png", std::string("p"));
    q9test::write_bytes(dir / "b/1F-00002A14.dds", std::string("d"));
    HdPack pack;
    std::string err;
    ASSERT_TRUE(pack.open(f, &err));
    // The name quoted is that of the file passed over, in its own spelling; hex case does not
    // matter to the key, so both files claim the same one.
    EXPECT_EQ(err, told_twice(1, f, "1F-00002A14.dds", f + "/a/1f-00002a14.png", f + "/b/1F-00002A14.dds"));
    // The counters by type take in only the file that was kept, so the DDS file shows up in
    // `duplicates` alone.
    EXPECT_EQ(pack.png, 1u);
    EXPECT_EQ(pack.dds, 0u);
    EXPECT_EQ(pack.duplicates, 1u);
    ASSERT_NE(pack.find({0x1F, 0, 0x2A14}), nullptr);
    EXPECT_EQ(*pack.find({0x1F, 0, 0x2A14}), f + "/a/1f-00002a14.png");
    EXPECT_EQ(pack.folder, f);
    EXPECT_EQ(pack.folders, std::vector<std::string>{f});
}

TEST(HdPack, AnEarlierFolderWinsSilentlyAndExtensionsAreCaseBlind) {
    q9test::TempDir mod, chosen;
    q9test::write_bytes(mod / "1f-00002a14.PNG", std::string("m"));
    q9test::write_bytes(chosen / "x/1f-00002a14.dds", std::string("c"));
    q9test::write_bytes(chosen / "20-00002a14.jpeg", std::string("j"));
    q9test::write_bytes(chosen / "readme.txt", std::string("r"));
    q9test::write_bytes(chosen / "nokey.png", std::string("n"));
    q9test::write_bytes(chosen / "21-abc-00002a14.dds", std::string("d"));
    HdPack pack;
    std::string err = "stale";
    // `err` starts as "stale" to show that an open with nothing to tell empties it.
    ASSERT_TRUE(pack.open({mod.str(), chosen.str()}, &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(*pack.find({0x1F, 0, 0x2A14}), mod.file("1f-00002a14.PNG"));
    EXPECT_EQ(pack.png, 1u);
    EXPECT_EQ(pack.dds, 1u);
    // The JPEG, the text file and the PNG whose name is no key make 3. The DDS file hidden by the
    // earlier folder is in none of the counters.
    EXPECT_EQ(pack.other, 3u);
    EXPECT_EQ(pack.duplicates, 0u);
    EXPECT_EQ(pack.index.size(), 2u);
    EXPECT_NE(pack.find({0x21, 0xABC, 0x2A14}), nullptr);
    EXPECT_EQ(pack.find({0x21, 0, 0x2A14}), nullptr) << "keys compare on the palette hash too";
}

// The first in path order wins whatever order the folders list their
// files in: '-' and '.' sort before '/', capitals before small letters.
TEST(HdPack, OfManyFilesOnOneKeyTheFirstInPathOrderWins) {
    q9test::TempDir dir;
    const std::string f = dir.str();
    for (const char* rel : {"c/d/1f-00002a14.png", "b/1f-00002a14.png", "a/1f-00002a14.png", "a/1F-00002A14.dds",
                            "a.b/1f-00002a14.png", "a-b/1f-00002a14.png"})
        q9test::write_bytes(dir / rel, std::string("x"));
    for (int i = 39; i >= 0; --i) {  // created last first
        char rel[32];
        std::snprintf(rel, sizeof rel, "n%02d/20-00002a14.dds", i);
        q9test::write_bytes(dir / rel, std::string("x"));
    }
    HdPack pack;
    std::string err;
    ASSERT_TRUE(pack.open(f, &err));
    // Six files share key 1f and 40 share key 20, so 5 + 39 = 44 are passed over. The example is
    // the first clash in path order: a-b is used, and a.b comes next.
    EXPECT_EQ(err, told_twice(44, f, "1f-00002a14.png", f + "/a-b/1f-00002a14.png", f + "/a.b/1f-00002a14.png"));
    EXPECT_EQ(pack.index.size(), 2u);
    EXPECT_EQ(pack.duplicates, 44u);
    EXPECT_EQ(pack.png, 1u);
    EXPECT_EQ(pack.dds, 1u);
    EXPECT_EQ(*pack.find({0x1F, 0, 0x2A14}), f + "/a-b/1f-00002a14.png");
    EXPECT_EQ(*pack.find({0x20, 0, 0x2A14}), f + "/n00/20-00002a14.dds");

    // A later folder is told of its own names twice only: a key an earlier
    // folder holds is that folder's, however often the later one has it.
    q9test::TempDir first;
    q9test::write_bytes(first / "1f-00002a14.png", std::string("x"));
    // The same pack is opened again, so its index and counters must start afresh. Only the 39
    // spare files of key 20 are told now.
    ASSERT_TRUE(pack.open({first.str(), f}, &err));
    EXPECT_EQ(err, told_twice(39, f, "20-00002a14.dds", f + "/n00/20-00002a14.dds", f + "/n01/20-00002a14.dds"));
    EXPECT_EQ(*pack.find({0x1F, 0, 0x2A14}), first.file("1f-00002a14.png"));
    EXPECT_EQ(pack.png, 1u);
    EXPECT_EQ(pack.dds, 1u);
}

// Keys whose low bits are all alike (hand-made names, or hashes that differ
// only high up) are all kept and found as the table grows, and a key that
// differs in one field from a held one is not found.
TEST(HdIndex, HoldsEveryKeyAsItGrowsAndTellsNearKeysApart) {
    HdIndex index;
    constexpr uint64_t kKeys = 5000;
    // The low 40 bits of the texture hash are 0 in each key, so a table that picks slots by low
    // bits alone would pile them up. For example, i = 6 gives 6 << 40, 6 << 44 and the word
    // 0x2A15.
    auto key = [](uint64_t i) { return HdKey{i << 40, i % 3 ? 0 : i << 44, uint32_t(0x2A14 + i % 5)}; };
    for (uint64_t i = 0; i < kKeys; ++i) {
        const auto [entry, added] = index.try_emplace(key(i), "p" + std::to_string(i));
        ASSERT_TRUE(added) << i;
        // Entries are numbered in the order they were added, and growth must not renumber them.
        ASSERT_EQ(entry, i);
    }
    EXPECT_EQ(index.size(), kKeys);
    for (uint64_t i = 0; i < kKeys; ++i) {
        const std::string* path = index.find(key(i));
        ASSERT_NE(path, nullptr) << i;
        EXPECT_EQ(*path, "p" + std::to_string(i));
        // A key already held gives back its old entry number and false.
        EXPECT_EQ(index.try_emplace(key(i), "again"), std::make_pair(size_t(i), false));
        HdKey k = key(i);
        // Held words run from 0x2A14 to 0x2A18, so adding 8 gives one that no key has. The flipped
        // low palette bit is likewise set in no held key.
        k.word += 8;
        EXPECT_EQ(index.find(k), nullptr) << i;
        k = key(i);
        k.palette_hash ^= 1;
        EXPECT_EQ(index.find(k), nullptr) << i;
    }
    EXPECT_EQ(index.find(key(kKeys)), nullptr);
    index[key(kKeys)] = "new";
    EXPECT_EQ(*index.find(key(kKeys)), "new");
    EXPECT_EQ(index.size(), kKeys + 1);
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(index.find(key(1)), nullptr);
}

TEST(HdPack, AMissingFolderIsNoDirectory) {
    q9test::TempDir dir;
    const std::string missing = dir.file("gone");
    HdPack pack;
    // A leftover entry, to show that a failed open still clears what the pack held before.
    pack.index[{1, 2, 3}] = "old";
    std::string err;
    EXPECT_FALSE(pack.open(missing, &err));
    EXPECT_EQ(err, "not a directory: " + missing);
    EXPECT_TRUE(pack.index.empty());
    EXPECT_TRUE(pack.folders.empty());
    // Beside a good one the message stays and the open succeeds.
    EXPECT_TRUE(pack.open({missing, dir.str()}, &err));
    EXPECT_EQ(err, "not a directory: " + missing);
    EXPECT_EQ(pack.folders, std::vector<std::string>{dir.str()});
}

// Entries whose type cannot be read (a dangling link, a link to itself) are
// left out and counted; every other file of the tree is still indexed,
// whatever order the folder lists them in.
TEST(HdPack, UnreadableEntriesAreLeftOutAndTheScanGoesOn) {
    q9test::TempDir dir;
    const std::string f = dir.str();
    for (int i = 0; i < 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s/1f-%08x.png", i % 2 ? "a" : "b", 0x2A00 + i);
        q9test::write_bytes(dir / name, std::string("p"));
    }
    // The first link points at a file that does not exist, the second at itself. The second has no
    // key in its name and is counted all the same, so the count does not depend on the name.
    fs::create_symlink(dir / "gone.png", dir / "a/20-00002a14.png");
    fs::create_symlink(dir / "b/loop.dds", dir / "b/loop.dds");
    HdPack pack;
    std::string err;
    ASSERT_TRUE(pack.open(f, &err));
    EXPECT_EQ(pack.png, 24u);
    EXPECT_EQ(pack.index.size(), 24u);
    EXPECT_EQ(pack.left_out, 2u);
    // rfind from position 0 tests for a prefix. The end is left open because either link may be
    // the example and the system's error text follows it.
    EXPECT_EQ(err.rfind("2 entries in " + f + " could not be read and were left out (e.g. " + f + "/", 0), 0u) << err;
    EXPECT_EQ(err.find("directory scan stopped"), std::string::npos) << err;
    // The count starts again with each open.
    fs::remove(dir / "b/loop.dds");
    ASSERT_TRUE(pack.open(f, &err));
    EXPECT_EQ(pack.left_out, 1u);
    EXPECT_EQ(
        err.rfind("1 entry in " + f + " could not be read and was left out (e.g. " + f + "/a/20-00002a14.png: ", 0), 0u)
        << err;
}

TEST(HdDds, RefusalsSayWhy) {
    q9test::TempDir dir;
    ASSERT_TRUE(q9test::run_tool(
        {"convert", "-size", "8x8", "xc:red", "-define", "dds:compression=none", dir.file("im24.dds")}));
    const std::vector<uint8_t> im24 = q9test::read_bytes(dir / "im24.dds");
    std::vector<uint8_t> dx10 = q9test::dds_file("DX10", 4, 4, 0, std::vector<uint8_t>(16), 71);
    // Magic, header and DX10 extension take 4 + 124 + 20 = 148 bytes; this copy stops one short.
    std::vector<uint8_t> short_dx10(dx10.begin(), dx10.begin() + 147);
    std::vector<uint8_t> bad_size = q9test::dds_file("DXT1", 4, 4, 0, std::vector<uint8_t>(8));
    // Byte 16 holds the width, set here to one above 16384. Byte 4, changed below, holds the
    // header's own size, which must be 124.
    q9test::set_u32(bad_size, 16, 16385);
    std::vector<uint8_t> not_dds = q9test::dds_file("DXT1", 4, 4, 0, std::vector<uint8_t>(8));
    q9test::set_u32(not_dds, 4, 123);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* reason;
    };
    // Each file breaks one thing, so that the reason can be matched exactly. "BC1 cut short" is 8
    // x 4, two blocks of 8 bytes, and has 15 of the 16 it needs.
    const Case cases[] = {
        {"147-byte DX10", short_dx10, "truncated DX10 header"},
        {"DXGI 80", q9test::dds_file("DX10", 4, 4, 0, std::vector<uint8_t>(16), 80),
         "BC4 / BC5 DDS (one- / two-channel: not read; PCSX2 does not either)"},
        {"DXGI 95", q9test::dds_file("DX10", 4, 4, 0, std::vector<uint8_t>(16), 95), "BC6H DDS (HDR: not read)"},
        {"DXGI 10", q9test::dds_file("DX10", 4, 4, 0, std::vector<uint8_t>(16), 10), "unsupported DX10 format 10"},
        {"ATI2", q9test::dds_file("ATI2", 4, 4, 0, std::vector<uint8_t>(16)),
         "BC4 / BC5 DDS (one- / two-channel: not read; PCSX2 does not either)"},
        {"FourCC", q9test::dds_file("ABCD", 4, 4, 0, std::vector<uint8_t>(16)), "unsupported DDS FourCC"},
        {"ImageMagick's 24-bit file", im24, "unsupported DDS pixel format"},
        {"RGB mask", q9test::dds_file("", 1, 1, 0, std::vector<uint8_t>(4), 0, 0xF0), "unsupported DDS RGB mask"},
        {"BC1 cut short", q9test::dds_file("DXT1", 8, 4, 0, std::vector<uint8_t>(15)), "DDS data truncated"},
        {"header size", not_dds, "not a DDS file"},
        {"too short", std::vector<uint8_t>(100), "not a DDS file"},
        {"size", bad_size, "bad DDS size"},
    };
    for (const Case& c : cases) {
        DdsInfo info;
        std::string err;
        EXPECT_FALSE(parse_dds(c.file.data(), c.file.size(), info, &err)) << c.what;
        EXPECT_EQ(err, c.reason) << c.what;
    }
    // A DDS RGB file without the alpha flag.
    std::vector<uint8_t> no_alpha = q9test::dds_file("", 1, 1, 0, std::vector<uint8_t>(4));
    // Byte 80 holds the pixel format flags; 0x40 alone means RGB with no alpha flag.
    q9test::set_u32(no_alpha, 80, 0x40);
    DdsInfo info;
    std::string err;
    EXPECT_FALSE(parse_dds(no_alpha.data(), no_alpha.size(), info, &err));
    EXPECT_EQ(err, "DDS RGB without alpha not handled");
    // The uncut DX10 file parses, so it was the missing byte that had the short copy refused. Its
    // data starts after the extension, at 148.
    ASSERT_TRUE(parse_dds(dx10.data(), dx10.size(), info, &err)) << err;
    EXPECT_EQ(info.format, kDdsBc1);
    EXPECT_EQ(info.offset, 148u);
}

TEST(HdDds, LevelsAreCountedWhileTheFileHoldsThem) {
    // 4 x 4 BC1 with a mip count of 5: 4x4, 2x2 and 1x1, 8 bytes each.
    const std::vector<uint8_t> all = q9test::dds_file("DXT1", 4, 4, 5, std::vector<uint8_t>(24));
    DdsInfo info;
    ASSERT_TRUE(parse_dds(all.data(), all.size(), info));
    // Levels smaller than a block still take a whole one, hence 8 bytes each. The chain ends at 1
    // x 1 although the header claims 5.
    EXPECT_EQ(info.levels, 3);
    EXPECT_EQ(info.offset, 128u);
    // One byte less costs the last level only; the file is not refused.
    ASSERT_TRUE(parse_dds(all.data(), all.size() - 1, info));
    EXPECT_EQ(info.levels, 2);
    // Without the mip count flag only the first level counts, even with data for three.
    const std::vector<uint8_t> no_flag = q9test::dds_file("DXT1", 4, 4, 0, std::vector<uint8_t>(24));
    ASSERT_TRUE(parse_dds(no_flag.data(), no_flag.size(), info));
    EXPECT_EQ(info.levels, 1);
}

// What ImageMagick itself decodes its DDS files to, with the pack's alpha
// range expanded.
TEST(HdDds, DecodesImageMagickFilesAsImageMagickDoes) {
    q9test::TempDir dir;
    const int w = 32, h = 16;
    std::vector<uint8_t> src = q9test::test_picture(w, h, 0);
    // 37 is odd, so i * 37 % 256 goes through all 256 alpha values, twice over the 512 pixels.
    for (size_t i = 0; i < size_t(w) * h; ++i) src[i * 4 + 3] = uint8_t(i * 37 % 256);
    struct Case {
        const char* compression;
        uint32_t format;
    };
    for (const Case& c : {Case{"dxt1", kDdsBc1}, Case{"dxt5", kDdsBc3}, Case{"none", kDdsBgra8}}) {
        const auto file = dir / (std::string(c.compression) + ".dds");
        ASSERT_TRUE(q9test::magick_write(file, w, h, src, "",
                                         {std::string("dds:compression=") + c.compression, "dds:mipmaps=3"}));
        const std::vector<uint8_t> bytes = q9test::read_bytes(file);
        DdsInfo info;
        std::string err;
        ASSERT_TRUE(parse_dds(bytes.data(), bytes.size(), info, &err)) << c.compression << ": " << err;
        EXPECT_EQ(info.format, c.format) << c.compression;
        // The define asks for 3 mipmaps, and the full-size level comes on top of them.
        EXPECT_EQ(info.levels, 4) << c.compression;
        std::vector<uint8_t> want = q9test::magick_rgba(file, w, h);
        ASSERT_FALSE(want.empty()) << c.compression;
        // ImageMagick gives alpha as stored, while load_dds gives it expanded, so the expected
        // bytes need the same step before they can be compared.
        hd_expand_alpha(want.data(), size_t(w) * h);
        Image img;
        ASSERT_TRUE(load_dds(file.string(), img, &err)) << err;
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        int worst_colour = 0, worst_alpha = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            int& worst = i % 4 == 3 ? worst_alpha : worst_colour;
            worst = std::max(worst, std::abs(int(want[i]) - int(img.rgba[i])));
        }
        // The block codec rounds interpolated palette entries to nearest,
        // ImageMagick down: they may differ by one step (two once alpha is
        // expanded); uncompressed files match exactly.
        const bool bc = c.format != kDdsBgra8;
        EXPECT_LE(worst_alpha, bc ? 2 : 0) << c.compression;
        EXPECT_LE(worst_colour, bc ? 1 : 0) << c.compression;
    }
}

TEST(HdDds, UncompressedAlphaIsExpanded) {
    // Expansion doubles alpha and stops at 255: 0x40 becomes 0x80, 0x7F becomes 0xFE, and both
    // 0x80 and 0xFF become 0xFF.
    const std::vector<uint8_t> px = {10, 20, 30, 0x40, 1, 2, 3, 0x80, 4, 5, 6, 0xFF, 7, 8, 9, 0x7F};
    Image img;
    for (uint32_t red : {0x000000FFu, 0x00FF0000u}) {
        const std::vector<uint8_t> file = q9test::dds_file("", 2, 2, 0, px, 0, red);
        std::string err;
        ASSERT_TRUE(decode_replacement(file.data(), file.size(), img, &err)) << err;
        // With the red mask in the third byte the file is in BGRA order, so the first pixel 10,
        // 20, 30 must come out as 30, 20, 10.
        const bool bgra = red != 0xFF;
        EXPECT_EQ(img.rgba[0], bgra ? 30 : 10);
        EXPECT_EQ(img.rgba[2], bgra ? 10 : 30);
        EXPECT_EQ(img.rgba[3], 0x80);
        EXPECT_EQ(img.rgba[7], 0xFF);
        EXPECT_EQ(img.rgba[11], 0xFF);
        EXPECT_EQ(img.rgba[15], 0xFE);
    }
    std::string err;
    EXPECT_FALSE(load_replacement("/nonexistent/1f-00002a14.png", img, &err));
    EXPECT_EQ(err, "cannot read the replacement file");
    EXPECT_FALSE(load_dds("/nonexistent/1f-00002a14.dds", img, &err));
    EXPECT_EQ(err, "cannot read DDS file");
}

TEST(HdDds, PngReplacementsSayWhetherTheyAreOpaque) {
    q9test::TempDir dir;
    const std::vector<uint8_t> pic = q9test::test_picture(8, 8, 0x40);
    ASSERT_TRUE(q9test::magick_write(dir / "a.png", 8, 8, pic, "PNG32:"));
    ASSERT_TRUE(q9test::magick_write(dir / "o.png", 8, 8, pic, "PNG24:"));
    for (const char* name : {"a.png", "o.png"}) {
        const std::vector<uint8_t> bytes = q9test::read_bytes(dir / name);
        Image img;
        // Starts as the opposite of the expected answer, so a decoder that never sets the flag
        // fails for both files.
        bool opaque = name[0] == 'a';
        std::string err;
        ASSERT_TRUE(decode_replacement(bytes.data(), bytes.size(), img, &err, &opaque)) << err;
        EXPECT_EQ(opaque, name[0] == 'o') << name;
        // PNG24 drops the alpha channel, so the pixel reads as 0xFF; PNG32 keeps 0x40, which is
        // expanded to 0x80. Colour is left alone in both.
        EXPECT_EQ(img.rgba[3], name[0] == 'o' ? 0xFF : 0x80) << name;
        EXPECT_EQ(img.rgba[4], pic[4]) << name;
    }
}

}  // namespace
