// ISO 9660 and raw CD images through the disc layer: real images made by
// xorriso (and raw BINs written from them), hand-made volumes for what no
// tool writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "asset/disc.h"
#include "asset/disc_image.h"
#include "disc_support.h"

namespace disc = q9asset::disc;
using disc_test::IsoBuilder;
using disc_test::TempDir;

namespace {

struct SourceFile {
    std::string rel;
    std::vector<uint8_t> bytes;
};

std::vector<SourceFile> source_files() {
    return {
        {"README.TXT", disc_test::pattern(11, 1)},
        {"EMPTY.DAT", {}},
        {"DATA/GLOBALUS.BIN", disc_test::pattern(100000, 2)},
        {"DATA/EDGE2048.BIN", disc_test::pattern(2048, 3)},
        {"DATA/EDGE2049.BIN", disc_test::pattern(2049, 4)},
        {"DATA/A.BIN", disc_test::pattern(5, 5)},
        {"DATA/a.bin", disc_test::pattern(6, 6)},
        {"DATA/CARS/CAR01.DAT", disc_test::pattern(70001, 7)},
    };
}

// One xorriso ISO, and the mode 1 and mode 2 raw images written from it.
struct RealImages {
    TempDir dir;
    std::string iso, bin1, bin2;
    std::vector<uint8_t> iso_bytes;
    bool ok = false;

    RealImages() {
        for (const SourceFile& f : source_files()) disc_test::write_bytes(dir.path() / "src" / f.rel, f.bytes);
        iso = dir.str("disc.iso");
        bin1 = dir.str("mode1.bin");
        bin2 = dir.str("mode2.bin");
        ok = disc_test::make_iso(dir.path() / "src", iso);
        iso_bytes = disc_test::read_bytes(iso);
        disc_test::write_bytes(bin1, disc_test::raw_cd_image(iso_bytes, 1));
        disc_test::write_bytes(bin2, disc_test::raw_cd_image(iso_bytes, 2));
    }
};

RealImages& real_images() {
    static RealImages* images = new RealImages;
    return *images;
}

std::vector<std::string> names(const std::vector<disc::Entry>& entries) {
    std::vector<std::string> out;
    for (const disc::Entry& e : entries) out.push_back(e.name);
    return out;
}

}  // namespace

TEST(IsoImages, LayoutOfEachImageKind) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    struct Case {
        std::string path;
        uint32_t sector_size, data_offset;
    } cases[] = {{r.iso, 2048, 0}, {r.bin1, 2352, 16}, {r.bin2, 2352, 24}};
    for (const Case& c : cases) {
        auto image = disc::open_image_uncached(c.path);
        ASSERT_TRUE(image) << c.path;
        EXPECT_EQ(image->sector_size, c.sector_size) << c.path;
        EXPECT_EQ(image->data_offset, c.data_offset) << c.path;
        EXPECT_EQ(image->base, 0u);
    }
}

TEST(IsoImages, EveryFileReadsAsTheSourceInEveryLayout) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    for (const std::string& image : {r.iso, r.bin1, r.bin2}) {
        EXPECT_TRUE(disc::is_image(image));
        EXPECT_FALSE(disc::is_chd(image));
        for (const SourceFile& f : source_files()) {
            if (f.rel == "DATA/A.BIN" || f.rel == "DATA/a.bin") continue;  // ambiguous: see below
            const std::string path = image + "/" + f.rel;
            std::vector<uint8_t> got;
            ASSERT_TRUE(disc::read_file(path, got)) << path;
            EXPECT_EQ(got, f.bytes) << path;
            EXPECT_EQ(disc::file_size(path), int64_t(f.bytes.size())) << path;
            EXPECT_TRUE(disc::is_file(path));
            EXPECT_FALSE(disc::is_dir(path));
        }
        // Reads that start inside a file and cross sector ends.
        disc::File f;
        ASSERT_TRUE(f.open(image + "/DATA/GLOBALUS.BIN"));
        const std::vector<uint8_t> want = source_files()[2].bytes;
        std::vector<uint8_t> buf(5000);
        ASSERT_EQ(f.read_at(2040, buf.data(), 5000), 5000);
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), want.begin() + 2040));
        EXPECT_EQ(f.read_at(99990, buf.data(), 5000), 10);  // the rest only
        EXPECT_EQ(f.read_at(100000, buf.data(), 5000), 0);
    }
}

TEST(IsoImages, ListsInDiscOrderAndMatchesWithoutCase) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    for (const std::string& image : {r.iso, r.bin2}) {
        std::vector<disc::Entry> data = disc::list_dir(image + "/DATA");
        EXPECT_EQ(names(data),
                  (std::vector<std::string>{"A.BIN", "CARS", "EDGE2048.BIN", "EDGE2049.BIN", "GLOBALUS.BIN", "a.bin"}));
        ASSERT_EQ(data.size(), 6u);
        EXPECT_EQ(data[1].path, image + "/DATA/CARS");
        EXPECT_TRUE(data[1].is_dir);
        EXPECT_EQ(data[1].size, 0u);
        EXPECT_EQ(data[4].size, 100000u);

        EXPECT_EQ(disc::file_size(image + "/data/globalus.bin"), 100000);
        EXPECT_EQ(disc::file_size(image + "/Data/Cars/car01.dat"), 70001);
        // Names that differ only in case are unreachable, in either spelling.
        EXPECT_FALSE(disc::exists(image + "/DATA/A.BIN"));
        EXPECT_FALSE(disc::exists(image + "/DATA/a.bin"));
        // "." and ".." are resolved in the key before the walk ...
        EXPECT_TRUE(disc::is_file(image + "/DATA/./GLOBALUS.BIN"));
        EXPECT_TRUE(disc::is_file(image + "/DATA/../README.TXT"));
        // ... but a ".." hidden behind backslashes reaches the walk and fails it.
        EXPECT_FALSE(disc::exists(image + "/DATA\\..\\README.TXT"));
        EXPECT_TRUE(disc::exists(image + "/DATA\\CARS\\CAR01.DAT"));
    }
}

TEST(IsoImages, TheImageFileIsAFileAndTheRootFolder) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(disc::is_file(r.iso));
    EXPECT_TRUE(disc::is_dir(r.iso));
    EXPECT_EQ(disc::file_size(r.iso), int64_t(r.iso_bytes.size()));
    std::vector<uint8_t> got;
    ASSERT_TRUE(disc::read_file(r.iso, got));
    EXPECT_EQ(got, r.iso_bytes);
    EXPECT_EQ(names(disc::list_dir(r.iso)), (std::vector<std::string>{"DATA", "EMPTY.DAT", "README.TXT"}));
    EXPECT_TRUE(disc::is_dir(r.iso + "/"));
    EXPECT_FALSE(disc::File().open(r.iso + "/DATA"));  // a folder is no file
}

// "disc.iso/" names the image's root folder whether or not the image was
// opened before: each form is tried first on a copy no test has opened.
TEST(IsoImages, TrailingSeparatorNamesTheRootOpenedOrNot) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    TempDir t;
    const std::vector<std::string> root_names = {"DATA", "EMPTY.DAT", "README.TXT"};
    int n = 0;
    for (const char* form : {"/", "//", "/.", "/DATA/.."}) {
        const std::string fresh = t.str("fresh" + std::to_string(n++) + ".iso");
        std::filesystem::copy_file(r.iso, fresh);
        for (const char* when : {"not opened", "opened"}) {
            EXPECT_TRUE(disc::is_dir(fresh + form)) << form << ", " << when;
            EXPECT_TRUE(disc::exists(fresh + form)) << form << ", " << when;
            EXPECT_FALSE(disc::is_file(fresh + form)) << form << ", " << when;
            EXPECT_EQ(names(disc::list_dir(fresh + form)), root_names) << form << ", " << when;
            EXPECT_TRUE(disc::is_dir(fresh));  // opens it for the second round
        }
    }
    // A file that is no image stays nothing with a separator after it.
    EXPECT_FALSE(disc::exists(r.dir.str() + "/src/README.TXT/"));
}

TEST(IsoImages, ResolveCaseInsensitivePaths) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    const std::string root = r.dir.str();
    EXPECT_EQ(disc::resolve_ci(root, "DISC.ISO/data/cars\\car01.dat"), r.iso + "/DATA/CARS/CAR01.DAT");
    EXPECT_EQ(disc::resolve_ci(r.iso, "data"), r.iso + "/DATA");
    EXPECT_EQ(disc::resolve_ci(root, ""), root);
    EXPECT_EQ(disc::resolve_ci(root, "disc.iso/DATA/../README.TXT"), "");
    EXPECT_EQ(disc::resolve_ci(root, "disc.iso/DATA/a.bin"), "");  // ambiguous
    EXPECT_EQ(disc::resolve_ci(root, "disc.iso/NOPE"), "");
}

TEST(IsoImages, BchunkAgreesWithTheRawImageWriter) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    for (int mode : {1, 2}) {
        const std::string bin = mode == 1 ? r.bin1 : r.bin2;
        const std::string cue = r.dir.str("mode" + std::to_string(mode) + ".cue");
        disc_test::write_bytes(
            cue, "FILE \"x.bin\" BINARY\n  TRACK 01 MODE" + std::to_string(mode) + "/2352\n    INDEX 01 00:00:00\n");
        const std::string out = r.dir.str("bchunk" + std::to_string(mode));
        ASSERT_TRUE(disc_test::run("bchunk '" + bin + "' '" + cue + "' '" + out + "'"));
        EXPECT_EQ(disc_test::read_bytes(out + "01.iso"), r.iso_bytes) << "mode " << mode;
    }
}

// Raw images are read in scattered runs of whole sectors, large reads in
// pieces at once: reads of every shape (inside one sector, ending just before
// or after a gap's length, longer than one run of the kernel's 1024 pieces),
// whole or in pieces, and images cut short in a sector's user bytes or in the
// bytes after them give exactly the ISO's bytes that are there.
TEST(IsoImages, RawReadsOfEveryShapeMatchTheIso) {
    RealImages& r = real_images();
    ASSERT_TRUE(r.ok);
    std::vector<uint8_t> plain = r.iso_bytes;
    const std::vector<uint8_t> tail = disc_test::pattern((5u << 19) + 777, 9);  // past 2 MiB a run
    plain.insert(plain.end(), tail.begin(), tail.end());
    plain.resize((plain.size() + 2047) / 2048 * 2048, 0);
    const uint64_t sectors = plain.size() / 2048;
    const uint64_t reads[][2] = {{0, 1},
                                 {5, 2043},
                                 {2047, 2},
                                 {0, 2048 + 303},
                                 {0, 2048 + 304},
                                 {0, 2048 + 305},
                                 {100, 3 * 2048},
                                 {2040, (2u << 20) + 9},
                                 {0, 3u << 20},
                                 {4096, 1u << 22},
                                 {(sectors - 3) * 2048 + 7, 1u << 20}};
    TempDir t;
    for (int mode : {1, 2}) {
        const std::vector<uint8_t> raw = disc_test::raw_cd_image(plain, mode);
        const uint32_t offset = mode == 1 ? 16 : 24;
        // Whole, cut inside the last sector's user bytes, cut inside the
        // bytes after the second last sector's user bytes.
        for (uint64_t size : {uint64_t(raw.size()), (sectors - 1) * 2352 + offset + 1000, (sectors - 1) * 2352 - 100}) {
            const std::string bin = t.str("m" + std::to_string(mode) + "_" + std::to_string(size) + ".bin");
            disc_test::write_bytes(bin, std::vector<uint8_t>(raw.begin(), raw.begin() + int64_t(size)));
            auto image = disc::open_image_uncached(bin);
            ASSERT_TRUE(image) << bin;
            ASSERT_EQ(image->sector_size, 2352u);
            for (const auto& rd : reads) {
                const uint64_t at = rd[0], n = rd[1];
                uint64_t want = 0;  // the bytes of [at, at + n) the cut file still holds
                while (want < n && at + want < plain.size()) {
                    const uint64_t l = at + want;
                    const uint64_t piece = std::min({2048 - l % 2048, n - want, plain.size() - l});
                    const uint64_t pos = (l / 2048) * 2352 + offset + l % 2048;
                    const uint64_t have = pos < size ? std::min(piece, size - pos) : 0;
                    want += have;
                    if (have < piece) break;
                }
                // As read_logical picks, and split into pieces (more pieces
                // than sectors leaves some empty).
                for (size_t pieces : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7)}) {
                    std::vector<uint8_t> got(n + 512, 0xEE);  // with a guard that must stay untouched
                    const int64_t count = pieces == 0 ? disc::read_logical(*image, at, got.data(), n)
                                                      : disc::read_raw_split(*image, at, got.data(), n, pieces);
                    const std::string where = "mode " + std::to_string(mode) + ", size " + std::to_string(size) +
                                              ", at " + std::to_string(at) + ", n " + std::to_string(n) + ", pieces " +
                                              std::to_string(pieces);
                    ASSERT_EQ(count, int64_t(want)) << where;
                    EXPECT_TRUE(std::equal(got.begin(), got.begin() + int64_t(want), plain.begin() + int64_t(at)))
                        << where;
                    EXPECT_TRUE(std::all_of(got.begin() + int64_t(n), got.end(), [](uint8_t b) { return b == 0xEE; }))
                        << where;
                }
            }
        }
    }
}

// ---------------------------------------------------------------- hand-made volumes

namespace {

// A volume with the primary descriptor at 16, the terminator at 17 and the
// root directory at sector 20 (with "." and "..").
IsoBuilder basic_volume(uint32_t sectors = 40) {
    IsoBuilder b(sectors);
    b.descriptor(16, 1, 20, 2048);
    b.descriptor(17, 255);
    b.dots(20, 20, 20);
    return b;
}

std::shared_ptr<disc::Image> open_bytes(const TempDir& dir, const std::string& name,
                                        const std::vector<uint8_t>& bytes) {
    disc_test::write_bytes(dir.path() / name, bytes);
    return disc::open_image_uncached(dir.str(name));
}

}  // namespace

TEST(IsoHandMade, RefusedVolumes) {
    struct Case {
        const char* what;
        std::function<void(IsoBuilder&)> make;
    };
    const Case cases[] = {
        {"directory loop", [](IsoBuilder& b) { b.record(20, "LOOP", 20, 2048, 2); }},
        {"loop through a child",
         [](IsoBuilder& b) {
             b.record(20, "SUB", 21, 2048, 2);
             b.dots(21, 21, 20);
             b.record(21, "BACK", 20, 2048, 2);
         }},
        {"record of 33 bytes",
         [](IsoBuilder& b) {
             size_t at = b.record(20, "X", 30, 1, 0);
             b.sector(20)[at] = 33;
             b.sector(20)[at + 32] = 0;
         }},
        {"record crossing a sector",
         [](IsoBuilder& b) {
             b.descriptor(16, 1, 20, 4096);
             size_t at = 68;                                                 // after "." and ".."
             for (int i = 0; i < 7; ++i, at += 254) b.sector(20)[at] = 254;  // nameless records
             b.sector(20)[at] = 250;                                         // 1846 + 250 crosses 2048
         }},
        {"name longer than its record",
         [](IsoBuilder& b) {
             size_t at = b.record(20, "NAME", 30, 1, 0);
             b.sector(20)[at + 32] = 30;
         }},
        {"block size 512", [](IsoBuilder& b) { b.sector(16)[128] = 0, b.sector(16)[129] = 2; }},
        {"terminator first", [](IsoBuilder& b) { b.descriptor(16, 255); }},
        {"no CD001", [](IsoBuilder& b) { b.sector(16)[3] = 'X'; }},
        {"directory larger than 64 MiB", [](IsoBuilder& b) { b.descriptor(16, 1, 20, (64u << 20) + 1); }},
        {"directory past the end of the image", [](IsoBuilder& b) { b.descriptor(16, 1, 20, 60u << 20); }},
        {"subdirectory past the end", [](IsoBuilder& b) { b.record(20, "FAR", 0x7FFFFFF0, 2048, 2); }},
    };
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        IsoBuilder b = basic_volume();
        c.make(b);
        EXPECT_FALSE(open_bytes(dir, "bad" + std::to_string(n++) + ".iso", b.bytes)) << c.what;
    }
    // Too short for any descriptor.
    EXPECT_FALSE(open_bytes(dir, "short.iso", std::vector<uint8_t>(16 * 2048 + 100)));
}

TEST(IsoHandMade, RootDirectoryOverTheCapInsideTheImage) {
    // A sparse 100 MiB image whose root claims 80 MiB: the directory lies
    // wholly inside the file, so only the 64 MiB cap refuses it.
    IsoBuilder b = basic_volume();
    b.descriptor(16, 1, 20, 80u << 20);
    TempDir dir;
    const std::string path = dir.str("large_root.iso");
    disc_test::write_bytes(path, b.bytes);
    std::filesystem::resize_file(path, 100u << 20);
    EXPECT_FALSE(disc::open_image_uncached(path));
    // The same image with a root under the cap opens.
    b.descriptor(16, 1, 20, 2048);
    const std::string small = dir.str("small_root.iso");
    disc_test::write_bytes(small, b.bytes);
    std::filesystem::resize_file(small, 100u << 20);
    EXPECT_TRUE(disc::open_image_uncached(small));
}

TEST(IsoHandMade, BootRecordBeforeThePrimaryDescriptor) {
    IsoBuilder b(40);
    b.descriptor(16, 0);  // boot record
    b.descriptor(17, 1, 20, 2048);
    b.descriptor(18, 255);
    b.dots(20, 20, 20);
    b.record(20, "F", 30, 3, 0);
    TempDir dir;
    auto image = open_bytes(dir, "boot.iso", b.bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->entries.size(), 2u);
}

TEST(IsoHandMade, NamesAsTheyAreListed) {
    IsoBuilder b = basic_volume();
    b.record(20, "README.TXT;1", 30, 1, 0);
    b.record(20, "DATA.", 30, 1, 0);
    b.record(20, "DIR.", 21, 2048, 2);
    b.dots(21, 21, 20);
    b.record(20, std::string("CAF\xE9"), 30, 1, 0);
    // Names that cannot stand in a path are left out; "." and ".." too.
    b.record(20, "..;1", 30, 1, 0);
    b.record(20, "..", 22, 2048, 2);
    b.dots(22, 22, 20);
    b.record(20, ".", 30, 1, 0);
    b.record(20, "A/B", 30, 1, 0);
    b.record(20, "A\\B", 30, 1, 0);
    b.record(20, std::string("A\0B", 3), 30, 1, 0);
    b.record(20, ";1", 30, 1, 0);
    TempDir dir;
    disc_test::write_bytes(dir.path() / "names.iso", b.bytes);
    const std::string iso = dir.str("names.iso");
    EXPECT_EQ(names(disc::list_dir(iso)), (std::vector<std::string>{"README.TXT", "DATA", "DIR.", "CAF\xC3\xA9"}));
    EXPECT_TRUE(disc::is_file(iso + "/caf\xC3\xA9"));
    EXPECT_FALSE(disc::exists(iso + "\\..\\"));
    EXPECT_FALSE(disc::is_dir(iso + "/DIR.\\.."));
}

TEST(IsoHandMade, MultiExtentFileIsOneEntry) {
    IsoBuilder b = basic_volume();
    const std::vector<uint8_t> one = disc_test::pattern(2048, 8), two = disc_test::pattern(700, 9);
    std::copy(one.begin(), one.end(), b.sector(30));
    std::copy(two.begin(), two.end(), b.sector(33));
    b.record(20, "BIG.BIN;1", 30, 2048, 0x80);
    b.record(20, "BIG.BIN;1", 33, 700, 0);
    b.record(20, "NEXT.BIN;1", 33, 700, 0);
    TempDir dir;
    disc_test::write_bytes(dir.path() / "multi.iso", b.bytes);
    const std::string iso = dir.str("multi.iso");
    std::vector<uint8_t> got;
    ASSERT_TRUE(disc::read_file(iso + "/BIG.BIN", got));
    std::vector<uint8_t> want = one;
    want.insert(want.end(), two.begin(), two.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(names(disc::list_dir(iso)), (std::vector<std::string>{"BIG.BIN", "NEXT.BIN"}));
    // A read that starts in the second extent.
    disc::File f;
    ASSERT_TRUE(f.open(iso + "/BIG.BIN"));
    uint8_t buf[8];
    ASSERT_EQ(f.read_at(2050, buf, 8), 8);
    EXPECT_TRUE(std::equal(buf, buf + 8, two.begin() + 2));
}

TEST(IsoHandMade, CdSyncIsTestedOnlyFromSeventeenRawSectors) {
    // A plain volume that also holds the CD sync where a raw sector 16 would
    // begin: from 39,984 bytes on it is taken for a raw image (and fails).
    TempDir dir;
    for (size_t size : {size_t(39983), size_t(39984)}) {
        IsoBuilder b(20);
        b.descriptor(16, 1, 18, 2048);
        b.descriptor(17, 255);
        b.dots(18, 18, 18);
        b.bytes.resize(size);
        uint8_t* s = b.bytes.data() + 16 * 2352;
        std::fill(s + 1, s + 11, 0xFF);
        s[15] = 1;
        auto image = open_bytes(dir, "sync" + std::to_string(size) + ".iso", b.bytes);
        EXPECT_EQ(bool(image), size == 39983) << size;
    }
}
