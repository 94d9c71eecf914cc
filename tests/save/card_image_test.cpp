/*
 * Checks the memory card image writer and reader against each other and against fixed byte
 * offsets. Most tests build an image from directories in memory, then either look at its raw words
 * or change some of them and read it back. The helpers at the top turn the card's own cluster
 * numbers into byte positions, so the patches depend on the order in which the writer hands out
 * clusters: the root first, then each directory followed by its files. A change to that order
 * moves the words the later tests overwrite.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "save/card_image.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;
using q9test::peek32;
using q9test::poke32;

// Two pages of 512 bytes.
constexpr size_t kCluster = 1024;
// Clusters 0 to 7 hold the superblock and its filler, 8 the indirect table and 9 to 40 the 32 FAT
// clusters, so 9 + 32 = 41.
constexpr size_t kAlloc = 41;  // first allocatable cluster

CardTimestamp ts(int y, int mo, int d, int h, int mi, int s) {
    return CardTimestamp{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(h), uint8_t(mi), uint8_t(s)};
}

// Byte offset of a cluster counted from the first allocatable one, which is how directory entries
// and the FAT number them: rel(0) is 41 * 1024 = 41984.
size_t rel(size_t c) { return (kAlloc + c) * kCluster; }
// The FAT clusters lie one after another, so the table can be indexed flat without going through
// cluster 8: entry 5 is at 9 * 1024 + 20 = 9236.
uint32_t fat(const std::vector<uint8_t>& img, size_t c) { return peek32(img, 9 * kCluster + c * 4); }

TEST(CardImage, EmptyCardLayout) {
    std::string err;
    const std::vector<uint8_t> img = build_card_image({}, &err);
    ASSERT_EQ(img.size(), 8388608u) << err;
    EXPECT_EQ(std::memcmp(img.data(), "Sony PS2 Memory Card Format 1.2.0.0", 35), 0);
    EXPECT_EQ(img[0x28] | img[0x29] << 8, 512);
    EXPECT_EQ(img[0x2A], 2);
    EXPECT_EQ(img[0x2C], 16);
    EXPECT_EQ(img[0x2E] | img[0x2F] << 8, 0xFF00);
    // 8192 clusters of 1024 bytes give the 8388608 bytes of the image.
    EXPECT_EQ(peek32(img, 0x30), 8192u);
    EXPECT_EQ(peek32(img, 0x34), 41u);
    // 41 + 8135 = 8176, so the allocatable area stops where erase block 1022 begins: 1022 * 8
    // clusters. Blocks 1022 and 1023, named in the two words at 0x40 and 0x44, stay out of reach
    // of files.
    EXPECT_EQ(peek32(img, 0x38), 8135u);
    EXPECT_EQ(peek32(img, 0x3C), 0u);
    EXPECT_EQ(peek32(img, 0x40), 1023u);
    EXPECT_EQ(peek32(img, 0x44), 1022u);
    EXPECT_EQ(peek32(img, 0x50), 8u);
    EXPECT_EQ(peek32(img, 0x54), 0u);
    EXPECT_EQ(peek32(img, 0xD0), 0xFFFFFFFFu);
    EXPECT_EQ(img[0x150], 2);
    EXPECT_EQ(img[0x151], 0x52);
    for (size_t i = 0x152; i < 0x200; ++i) ASSERT_EQ(img[i], 0) << "superblock byte " << i;
    EXPECT_EQ(img[0x200], 0xFF);  // the rest of clusters 0..7
    // The indirect table names the FAT clusters 9 to 40 in order; behind these 128 bytes the
    // cluster is filled with 0xFF.
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(peek32(img, 8 * kCluster + i * 4), 9 + i);
    EXPECT_EQ(img[8 * kCluster + 128], 0xFF);
    EXPECT_EQ(fat(img, 0), 0xFFFFFFFFu);  // the root's one cluster
    EXPECT_EQ(fat(img, 1), 0x7FFFFFFFu);
    // 8134 is the last cluster that can be handed out and reads as free. The entries after it are
    // marked 0xFFFFFFFF, so they can't be taken for free space.
    EXPECT_EQ(fat(img, 8134), 0x7FFFFFFFu);
    EXPECT_EQ(fat(img, 8135), 0xFFFFFFFFu);
    // 0x7FC000 is 8176 * 1024, the first byte after the allocatable area.
    EXPECT_EQ(img[0x7FC000], 0xFF);
    // Root "." has length 2 and is dated 2000-01-01 00:00:00.
    const size_t root = rel(0);
    EXPECT_EQ(img[root] | img[root + 1] << 8, 0x8427);
    EXPECT_EQ(peek32(img, root + 4), 2u);
    EXPECT_EQ(img[root + 0x40], '.');
    EXPECT_EQ(img[root + 0x0E] | img[root + 0x0F] << 8, 2000);
    EXPECT_EQ(img[root + 512] | img[root + 513] << 8, 0xA426);
    auto back = read_card_image(img.data(), img.size(), &err);
    ASSERT_TRUE(back) << err;
    // The root's "." and ".." entries are not reported as saves.
    EXPECT_TRUE(back->empty());
}

// The file sizes sit around the cluster boundary: 0 bytes take no cluster, 1024 take one, 1025
// take two and 5000 take five. Other tests patch words at positions that follow from these sizes,
// so changing one shifts their targets.
CardSaveDirectories sample() {
    CardSaveDirectory d;
    d.name = "BASLUS-58291";
    d.mode = 0x0427;
    d.created = ts(2004, 1, 2, 3, 4, 5);
    d.modified = ts(2005, 6, 7, 8, 9, 10);
    CardSaveFile empty;
    empty.name = "empty";
    empty.mode = 0x0497;
    CardSaveFile k1;
    k1.name = "exact";
    k1.bytes = q9test::pattern(1024, 1);
    k1.created = ts(2001, 2, 3, 4, 5, 6);
    CardSaveFile k2;
    k2.name = "over";
    k2.bytes = q9test::pattern(1025, 2);
    d.files = {empty, k1, k2};
    CardSaveDirectory e;
    e.name = "SECOND";
    CardSaveFile big;
    big.name = "big";
    big.bytes = q9test::pattern(5000, 3);
    e.files = {big};
    return {d, e};
}

// The writer adds the type bits to whatever mode it is given, so a round trip returns 0x0427 as
// 0x8427 and 0x0497 as 0x8497. Expected values must go through here before being compared.
CardSaveDirectories with_type_bits(CardSaveDirectories dirs) {
    for (auto& d : dirs) {
        d.mode |= 0x8020;
        for (auto& f : d.files) f.mode |= 0x8010;
    }
    return dirs;
}

// Rebuilds the image as a raw dump with 16 spare bytes after each page, so 16384 pages of 528
// bytes make 8650752. The spare bytes are a constant filler, which the reader has to step over and
// not mix into the data.
std::vector<uint8_t> with_spare_bytes(const std::vector<uint8_t>& img) {
    std::vector<uint8_t> out;
    out.reserve(img.size() / 512 * 528);
    for (size_t p = 0; p < img.size(); p += 512) {
        out.insert(out.end(), img.begin() + long(p), img.begin() + long(p + 512));
        out.insert(out.end(), 16, 0xA5);
    }
    return out;
}

TEST(CardImage, BuildThenReadWithBothPageStrides) {
    const CardSaveDirectories dirs = sample();
    std::string err;
    const std::vector<uint8_t> img = build_card_image(dirs, &err);
    ASSERT_FALSE(img.empty()) << err;
    const std::vector<uint8_t> spare = with_spare_bytes(img);
    ASSERT_EQ(spare.size(), 8650752u);
    for (const auto* data : {&img, &spare}) {
        auto back = read_card_image(data->data(), data->size(), &err);
        ASSERT_TRUE(back) << err;
        EXPECT_EQ(*back, with_type_bits(dirs));
    }
}

TEST(CardImage, ClustersAreHandedOutInOrder) {
    std::string err;
    const std::vector<uint8_t> img = build_card_image(sample(), &err);
    ASSERT_FALSE(img.empty()) << err;
    // root: 4 entries = clusters 0-1; dir 1: 5 entries = 2-4; "empty": none;
    // "exact": 5; "over": 6-7; dir 2: 3 entries = 8-9; "big": 10-14.
    const size_t dir1 = rel(2);
    // Entries 0 and 1 of a directory are "." and "..", so the first save is entry 2. Within an
    // entry, +4 is the length and +0x10 the first cluster.
    EXPECT_EQ(peek32(img, rel(0) + 2 * 512 + 0x10), 2u);
    EXPECT_EQ(peek32(img, dir1 + 0x14), 2u);  // "." holds its index in the root
    const size_t e_empty = dir1 + 2 * 512, e_exact = dir1 + 3 * 512, e_over = dir1 + 4 * 512;
    EXPECT_EQ(peek32(img, e_empty + 4), 0u);
    EXPECT_EQ(peek32(img, e_empty + 0x10), 0xFFFFFFFFu);
    EXPECT_EQ(peek32(img, e_exact + 0x10), 5u);
    EXPECT_EQ(fat(img, 5), 0xFFFFFFFFu);
    EXPECT_EQ(peek32(img, e_over + 0x10), 6u);
    // The top bit marks a cluster in use and the rest is the next one, so 0x80000007 leads from 6
    // to 7; 0xFFFFFFFF ends the chain.
    EXPECT_EQ(fat(img, 6), 0x80000007u);
    EXPECT_EQ(fat(img, 7), 0xFFFFFFFFu);
    // Byte 1025 of "over" is alone in its second cluster, and the rest of that cluster must be
    // zero.
    EXPECT_EQ(img[rel(7)], sample()[0].files[2].bytes[1024]);
    for (size_t i = 1; i < kCluster; ++i) ASSERT_EQ(img[rel(7) + i], 0) << i;
    EXPECT_EQ(peek32(img, rel(0) + 3 * 512 + 0x10), 8u);
    EXPECT_EQ(peek32(img, rel(8) + 2 * 512 + 0x10), 10u);
    EXPECT_EQ(fat(img, 14), 0xFFFFFFFFu);
    EXPECT_EQ(fat(img, 15), 0x7FFFFFFFu);
}

TEST(CardImage, BuildRefusals) {
    CardSaveDirectories long_name(1);
    long_name[0].name = std::string(32, 'D');
    CardSaveDirectories bad_file = sample();
    bad_file[0].files[1].name = "a/b";
    CardSaveDirectories full(1);
    full[0].name = "FULL";
    // Each file needs 3072 clusters. The root takes 2 and the directory 3, so after two files 8135
    // - 5 - 6144 = 1986 are left, too few for f2.
    for (int i = 0; i < 3; ++i) {
        CardSaveFile f;
        f.name = "f" + std::to_string(i);
        f.bytes.assign(3 * 1024 * 1024, uint8_t(i));
        full[0].files.push_back(f);
    }
    // One cluster more than the 8135 there are, so the root fails before any of the directories is
    // placed.
    CardSaveDirectories many(16269);  // 16271 root entries need 8136 clusters
    for (size_t i = 0; i < many.size(); ++i) many[i].name = "D" + std::to_string(i);
    struct Case {
        const char* what;
        const CardSaveDirectories* dirs;
        std::string want;
    } cases[] = {
        {"directory name", &long_name, "save directory name not storable: " + std::string(32, 'D')},
        {"file name", &bad_file, "file not storable: BASLUS-58291/a/b"},
        {"full", &full, "card full (file FULL/f2)"},
        {"root", &many, "card full (root directory)"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_TRUE(build_card_image(*c.dirs, &err).empty()) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
}

// The writer refuses '/' but stores a backslash. The reader drops such an entry without an error,
// a directory together with its files, and keeps the rest: "empty" and "over" remain.
TEST(CardImage, UnsafeNamesArePassedOverWhenRead) {
    CardSaveDirectories dirs = sample();
    dirs[0].files[1].name = "back\\slash";
    dirs[1].name = "DIR\\X";
    std::string err;
    const std::vector<uint8_t> img = build_card_image(dirs, &err);
    ASSERT_FALSE(img.empty()) << err;
    auto back = read_card_image(img.data(), img.size(), &err);
    ASSERT_TRUE(back) << err;
    ASSERT_EQ(back->size(), 1u);
    ASSERT_EQ((*back)[0].files.size(), 2u);
    EXPECT_EQ((*back)[0].files[1].name, "over");
}

TEST(CardImage, ReaderFaults) {
    std::string err;
    const std::vector<uint8_t> good = build_card_image(sample(), &err);
    ASSERT_FALSE(good.empty()) << err;
    struct Case {
        const char* what;
        std::vector<uint8_t> img;
        std::string want;
    };
    std::vector<Case> cases;
    cases.push_back({"no magic", std::vector<uint8_t>(600, 0), "no PS2 memory card superblock"});
    // The magic is there, but 511 bytes are less than one page.
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 511), "no PS2 memory card superblock"});
    {
        auto v = good;
        v[0x28] = 0;  // page length 1024
        v[0x29] = 4;
        cases.push_back({"page length", v, "unsupported card geometry"});
        auto w = good;
        w[0x2A] = 17;
        cases.push_back({"pages per cluster", w, "unsupported card geometry"});
    }
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + 8000000),
                     "card image shorter than its superblock's 16384 pages"});
    {
        auto v = good;
        // A directory has at least "." and "..", so a length below 2 is refused.
        poke32(v, rel(0) + 4, 1);  // root "." length
        cases.push_back({"root count", v, "card image: a directory of 1 entries"});
        auto w = good;
        // The directory's chain has room for only 6 entries, yet the message gives the count, so
        // the count is judged before the chain is followed.
        poke32(w, rel(0) + 2 * 512 + 4, 5000);
        cases.push_back({"dir count", w, "card image: a directory of 5000 entries"});
    }
    {
        auto v = good;
        poke32(v, 9 * kCluster + 6 * 4, 0x7FFFFFFF);  // "over"'s chain marked free after its first cluster
        cases.push_back({"chain ends", v, "card image: a cluster chain ends before its file"});
        auto w = good;
        // 8190 lies past the 8135 allocatable clusters; 41 + 8190 = 8231 is even beyond the
        // image's 8192.
        poke32(w, 9 * kCluster + 6 * 4, 0x80000000 | 8190);
        cases.push_back({"chain leaves", w, "card image: a cluster chain leaves the card"});
        auto x = good;
        // Entry 4 of the first directory is "over"; 9000000 bytes exceed the card's 8388608.
        poke32(x, rel(2) + 4 * 512 + 4, 9000000);
        cases.push_back({"file too long", x, "card image: a file longer than the card"});
        auto y = good;
        poke32(y, 0x50, 9000);  // indirect FAT cluster outside the card
        cases.push_back({"indirect", y, "card image: a cluster chain ends before its file"});
    }
    for (const Case& c : cases) {
        EXPECT_FALSE(read_card_image(c.img.data(), c.img.size(), &err)) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
}

// Reading stops at the file's length and not at an end mark, so a loop in the chain ends too:
// clusters 4, 5, 4, 5 and so on repeat every 2048 bytes until 10247 bytes are read.
TEST(CardImage, LoopingChainRepeatsItsClusters) {
    CardSaveDirectories dirs(1);
    dirs[0].name = "D";
    CardSaveFile f;
    f.name = "f";
    f.bytes = q9test::pattern(3 * 1024, 9);
    dirs[0].files = {f};
    std::string err;
    std::vector<uint8_t> img = build_card_image(dirs, &err);
    ASSERT_FALSE(img.empty()) << err;
    // root 0-1, directory 2-3, file 4-6: point 5 back at 4 and make the file longer.
    poke32(img, 9 * kCluster + 5 * 4, 0x80000004);
    poke32(img, rel(2) + 2 * 512 + 4, 10 * 1024 + 7);
    auto back = read_card_image(img.data(), img.size(), &err);
    ASSERT_TRUE(back) << err;
    const std::vector<uint8_t>& got = (*back)[0].files[0].bytes;
    ASSERT_EQ(got.size(), 10u * 1024 + 7);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], f.bytes[i % 2048]) << i;
}

TEST(CardImage, FilesSharingClustersCannotAddUpBeyondTheCard) {
    // Many entries pointing at one long chain would otherwise read the card
    // over and over.
    CardSaveDirectories dirs(1);
    dirs[0].name = "D";
    for (int i = 0; i < 3; ++i) {
        CardSaveFile f;
        f.name = "f" + std::to_string(i);
        f.bytes = q9test::pattern(3 * 1024 * 1024, uint32_t(i));
        dirs[0].files.push_back(f);
    }
    // Three files of 3 MiB would not fit when building, so the third is stored short and gets its
    // large length afterwards in the image.
    dirs[0].files[2].bytes.resize(100);
    std::string err;
    std::vector<uint8_t> img = build_card_image(dirs, &err);
    ASSERT_FALSE(img.empty()) << err;
    // Now f2 claims 3 MiB starting at f0's first cluster. Each file alone is below the 8 MiB card
    // size, so only the running total of 9 MiB can reveal the excess.
    poke32(img, rel(2) + 4 * 512 + 4, 3 * 1024 * 1024);
    poke32(img, rel(2) + 4 * 512 + 0x10, peek32(img, rel(2) + 2 * 512 + 0x10));
    EXPECT_FALSE(read_card_image(img.data(), img.size(), &err));
    EXPECT_EQ(err, "card image: its files hold more than the card");
}

}  // namespace
