// The Xbox disc image reader on XDVDFS images written by the tests into
// sparse files: volume bases, the bounds on damaged images, paths and reads.
#include "hd/xbox_disc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/xbox_support.h"

namespace {

using q9asset::XdvdfsImage;
using q9test::XdvdfsNode;
using q9test::XdvdfsWriter;
namespace fs = std::filesystem;

// Checks how XdvdfsImage opens, lists and reads Xbox disc images, and with which message it turns
// damaged ones away. The tests that need an image write one into a temporary folder, either whole
// from a list of paths or piece by piece through XdvdfsWriter, and then open it. The writer hands
// back sector numbers that parent tables and the descriptor must carry, so the piecewise images
// are built from the inside out. The helper here flattens a listing into strings in which a
// trailing slash marks a folder, so a single comparison covers names, kinds and order.
std::vector<std::string> paths(const XdvdfsImage& x) {
    std::vector<std::string> out;
    for (const auto& e : x.entries()) out.push_back(e.path + (e.directory ? "/" : ""));
    return out;
}

TEST(XdvdfsImage, KeysFoldCaseSlashesAndEmptyParts) {
    EXPECT_EQ(XdvdfsImage::key("Data\\Global.txd"), "data/global.txd");
    EXPECT_EQ(XdvdfsImage::key("/DATA//global.TXD/"), "data/global.txd");
    // The literal is two backslashes, so there are only empty parts and the key comes out empty.
    EXPECT_EQ(XdvdfsImage::key("\\\\"), "");
    // The first two bytes are one non-ASCII letter in UTF-8 and must pass through untouched, while
    // the plain Z after them becomes z.
    EXPECT_EQ(XdvdfsImage::key("\xC3\x84Z"), "\xC3\x84z") << "only ASCII letters fold";
}

TEST(XdvdfsImage, ListsFindsAndReadsFiles) {
    q9test::TempDir dir;
    const fs::path image = dir / "disc.iso";
    // 5000 bytes fill two sectors of 2048 and 904 bytes of a third, so the read has to cross
    // sectors and stop inside one.
    const std::vector<uint8_t> global = q9test::pattern(5000, 1);
    q9test::write_xdvdfs(image, {{"Data/Global.txd", global},
                                 {"Data/Empty.bin", {}},
                                 {"default.xbe", q9test::pattern(10, 2)},
                                 {"TRACKS/A/B/STATIC.DAT", q9test::pattern(3000, 3)}});
    XdvdfsImage x;
    std::string err;
    ASSERT_TRUE(x.open(image, &err)) << err;
    EXPECT_EQ(x.base(), 0u);
    // A folder comes right before its contents, and names sort without regard to case: by raw byte
    // values "TRACKS" would come ahead of "default.xbe".
    EXPECT_EQ(paths(x), (std::vector<std::string>{"Data/", "Data/Empty.bin", "Data/Global.txd", "default.xbe",
                                                  "TRACKS/", "TRACKS/A/", "TRACKS/A/B/", "TRACKS/A/B/STATIC.DAT"}));
    const XdvdfsImage::Entry* e = x.find("DATA\\GLOBAL.TXD");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->path, "Data/Global.txd");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(x.read(*e, bytes));
    EXPECT_EQ(bytes, global);
    EXPECT_EQ(x.find("tracks/a"), nullptr) << "a folder is not found";
    EXPECT_FALSE(x.read("Data/Missing.bin", bytes));
    // Stale bytes go in first, so the check below proves that reading an empty file clears the
    // vector and does not just leave it alone.
    bytes.assign(3, 7);
    EXPECT_TRUE(x.read("data/empty.bin", bytes));
    EXPECT_TRUE(bytes.empty());
    x.close();
    EXPECT_EQ(x.find("default.xbe"), nullptr);
    // Once closed, even a read of zero bytes has to fail.
    EXPECT_FALSE(x.read_at(0, bytes.data(), 0));
}

// The volume's base, where the descriptor is found.
TEST(XdvdfsImage, FindsTheVolumeAtEachBaseOrSaysItIsNone) {
    q9test::TempDir dir;
    for (uint64_t base : {uint64_t(0x18300000), uint64_t(0x0FD90000), uint64_t(0x02080000)}) {
        const fs::path image = dir / "base.iso";
        q9test::write_xdvdfs(image, {{"default.xbe", {1, 2, 3}}}, base);
        XdvdfsImage x;
        std::string err;
        ASSERT_TRUE(x.open(image, &err)) << err;
        EXPECT_EQ(x.base(), base);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(x.read("default.xbe", bytes));
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})) << "sectors count from the base";
    }
    const fs::path short_image = dir / "short.iso";
    // The descriptor sits at 0x10000, which is sector 32. The image ends one byte short of that
    // full sector, so the right signature alone does not make a volume.
    std::vector<uint8_t> bytes(0x10000 + 2047, 0);
    std::memcpy(&bytes[0x10000], "MICROSOFT*XBOX*MEDIA", 20);
    q9test::write_bytes(short_image, bytes);
    // One object takes all three failing opens, so a failed open must leave it fit for another
    // try.
    XdvdfsImage x;
    std::string err;
    EXPECT_FALSE(x.open(short_image, &err));
    EXPECT_EQ(err, "not an Xbox disc image (no XDVDFS volume in it)");
    EXPECT_FALSE(x.open(dir / "missing.iso", &err));
    EXPECT_EQ(err, "cannot open the file");
    EXPECT_FALSE(x.open(dir.path(), &err)) << "a folder is no image";
}

// Files past 1 GiB and past the image's end are left out without an error.
TEST(XdvdfsImage, LeavesOutFilesOverOneGibibyteOrPastTheEnd) {
    q9test::TempDir dir;
    const fs::path image = dir / "big.iso";
    {
        XdvdfsWriter w(image);
        // Room for 1 GiB and one byte. Together with the minimum size set below, this puts
        // over.bin wholly inside the image, so only its length can rule it out.
        const uint32_t data = w.reserve(0x40000001);
        uint32_t size = 0;
        const uint32_t root = w.table(
            {{"exact.bin", data, 0x40000000}, {"over.bin", data, 0x40000001}, {"past.bin", data + 0x80000 + 1, 4096}},
            &size);
        w.descriptor(root, size);
        w.size_at_least(uint64_t(data) * 2048 + 0x40000001);
    }
    XdvdfsImage x;
    std::string err;
    ASSERT_TRUE(x.open(image, &err)) << err;
    EXPECT_EQ(paths(x), (std::vector<std::string>{"exact.bin"}));
}

// Damaged images: each case fails the open with its reason, or passes at
// the bound.
TEST(XdvdfsImage, RefusesDamagedImagesAtTheirBounds) {
    struct Case {
        const char* what;
        std::function<void(XdvdfsWriter&)> build;
        const char* error;  // empty: opens
    };
    // The returned builder captures the count by value because it runs long after this call has
    // ended. The root claims the given length but holds a single entry, and the image is stretched
    // to cover the whole claim, so the size limit is what gets tested and not the check for tables
    // outside the image.
    auto big_root = [](uint32_t bytes) {
        return [bytes](XdvdfsWriter& w) {
            const uint32_t root = w.reserve(bytes);
            w.put(root, q9test::xdvdfs_table({{"a.bin", 0, 0}}));
            w.size_at_least(uint64_t(root) * 2048 + bytes);
            w.descriptor(root, bytes);
        };
    };
    // Wraps the leaf's table in one folder per level, from the innermost outwards. With 2 levels
    // the file ends up at d/d/leaf.bin.
    auto nested = [](int levels) {
        return [levels](XdvdfsWriter& w) {
            uint32_t size = 0;
            uint32_t sector = w.table({{"leaf.bin", 0, 0}}, &size);
            // The entry copies the child's size while the arguments are evaluated, before the call
            // overwrites that variable with the new table's size.
            for (int i = 0; i < levels; ++i) sector = w.table({{"d", sector, size, true}}, &size);
            w.descriptor(sector, size);
        };
    };
    // Folders count towards the limit as well: 20 folders with 9,999 files each make 20 * (9,999 +
    // 1) = 200,000 entries, and one extra file in the root goes over it.
    auto many = [](int extra_root_files) {
        return [extra_root_files](XdvdfsWriter& w) {
            std::vector<XdvdfsNode> files;
            for (int i = 0; i < 9999; ++i) files.push_back({"f" + std::to_string(i), 0, 0});
            uint32_t size = 0;
            // This size serves all 20 folders, since their tables are built from the same file
            // list.
            const uint32_t folder = w.table(files, &size);
            std::vector<XdvdfsNode> root;
            // Each folder has a table of its own (a table is listed once).
            for (int i = 0; i < 20; ++i)
                root.push_back({"d" + std::to_string(i), i == 0 ? folder : w.table(files, nullptr), size, true});
            for (int i = 0; i < extra_root_files; ++i) root.push_back({"x" + std::to_string(i), 0, 0});
            uint32_t root_size = 0;
            const uint32_t r = w.table(root, &root_size);
            w.descriptor(r, root_size);
        };
    };
    // Limits come in pairs, the last value that opens and the first that fails, so a bound that
    // shifts by one breaks a case. A root of zero length is valid and opens.
    const Case cases[] = {
        {"a 16 MiB table", big_root(0x1000000), ""},
        {"one byte more", big_root(0x1000001), "a folder on the disc is too large (a damaged image?)"},
        {"32 levels", nested(32), ""},
        {"33 levels", nested(33), "the disc's folders nest too deep (a damaged image?)"},
        {"200,000 entries", many(0), ""},
        {"200,001 entries", many(1), "too many files on the disc (a damaged image?)"},
        {"a table past the end",
         [](XdvdfsWriter& w) {
             uint32_t size = 0;
             // Sector 900000 starts about 1.8 GB in, far beyond this tiny image.
             const uint32_t r = w.table({{"d", 900000, 2048, true}}, &size);
             w.descriptor(r, size);
         },
         "a folder on the disc lies outside the image (cut short?)"},
        {"an empty root", [](XdvdfsWriter& w) { w.descriptor(40, 0); }, ""},
    };
    q9test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path image = dir / "case.iso";
        {
            XdvdfsWriter w(image);
            c.build(w);
        }
        XdvdfsImage x;
        std::string err;
        EXPECT_EQ(x.open(image, &err), std::string(c.error).empty()) << err;
        // The string is new for each case, so a successful open must also leave it empty.
        EXPECT_EQ(err, c.error);
        if (!std::string(c.error).empty()) {
            // A failure can come after many entries have been gathered, as with the file limit,
            // and none of them may remain visible.
            EXPECT_FALSE(x.is_open());
            EXPECT_TRUE(x.entries().empty());
        }
    }
}

// Loops inside a table and tables named twice are read once; names that
// could leave a folder are dropped.
TEST(XdvdfsImage, ReadsEachNodeAndTableOnceAndDropsUnsafeNames) {
    q9test::TempDir dir;
    const fs::path image = dir / "loops.iso";
    {
        XdvdfsWriter w(image);
        const uint32_t data = w.reserve(4);
        w.put(data, {9, 8, 7, 6});
        uint32_t size = 0;
        const uint32_t shared = w.table({{"inner.bin", data, 4}}, &size);
        // The first two folders name the same table. The NUL name needs its explicit length of 3,
        // or the string would end after "a".
        std::vector<uint8_t> root = q9test::xdvdfs_table({{"A", shared, size, true},
                                                          {"B", shared, size, true},
                                                          {"top.bin", data, 4},
                                                          {".", data, 4},
                                                          {"..", shared, size, true},
                                                          {"a/b", data, 4},
                                                          {"a\\b", data, 4},
                                                          {std::string("a\0b", 3), data, 4}},
                                                         false);
        // The last node's left child points back at node 1, one of its ancestors.
        const size_t last = root.size() - 20;
        ASSERT_EQ(root[last + 13], 3);
        // Child offsets count 4-byte units. Node 0 takes 14 + 1 bytes, padded to 16, so node 1
        // starts at 16 / 4 = 4.
        q9test::set_u16(root, last, 4);
        q9test::set_u16(root, last + 2, 0);
        const uint32_t r = w.reserve(root.size());
        w.put(r, root);
        w.descriptor(r, uint32_t(root.size()));
    }
    XdvdfsImage x;
    std::string err;
    ASSERT_TRUE(x.open(image, &err)) << err;
    // B stays in the list as a folder without contents. An exact repeat of a table is skipped
    // quietly, unlike the partial overlaps in the next test, which fail the open.
    EXPECT_EQ(paths(x), (std::vector<std::string>{"A/", "A/inner.bin", "B/", "top.bin"}))
        << "the files below a table named twice are listed under the path walked first";
}

// Folders that point at overlapping windows of the same bytes: a sparse
// image of a few kilobytes on disk whose folders, each 16 MiB long, start
// one sector apart, would have the open read 16 MiB per folder. The second
// table that shares bytes with one already read fails the open.
TEST(XdvdfsImage, RefusesFolderTablesThatOverlap) {
    q9test::TempDir dir;
    const fs::path image = dir / "overlap.iso";
    // Exactly the largest table size allowed, so the size limit cannot be what refuses the image.
    constexpr uint32_t kWindow = 0x1000000;
    constexpr int kFolders = 64;
    {
        XdvdfsWriter w(image);
        const uint32_t first = w.reserve(kWindow + kFolders * 2048);
        std::vector<XdvdfsNode> root;
        // A window spans 8192 sectors and starts one sector after the one before it, so neighbours
        // share 8191 of them.
        for (int i = 0; i < kFolders; ++i) root.push_back({"d" + std::to_string(i), first + i, kWindow, true});
        uint32_t size = 0;
        const uint32_t r = w.table(root, &size);
        w.descriptor(r, size);
        // Keeps all the windows inside the image, so that the overlap is the only fault left to
        // report.
        w.size_at_least(uint64_t(r + 1) * 2048 + uint64_t(kWindow) + kFolders * 2048);
    }
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. The check needs a file system that stores holes without
    // allocating them.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(1) << 20) << "the image is sparse";
    XdvdfsImage x;
    std::string err;
    EXPECT_FALSE(x.open(image, &err));
    EXPECT_EQ(err, "folders on the disc overlap (a damaged image?)");
    EXPECT_FALSE(x.is_open());

    // A sub-folder whose table lies inside its parent's table.
    const fs::path nested = dir / "nested.iso";
    {
        XdvdfsWriter w(nested);
        const uint32_t r = w.reserve(3 * 2048);
        std::vector<uint8_t> root = q9test::xdvdfs_table({{"inner", r + 1, 2048, true}});
        // Zero padding fills the three sectors the descriptor claims for the root. The inner table
        // is the middle one, so it lies wholly within its parent.
        root.resize(3 * 2048, 0);
        w.put(r, root);
        w.size_at_least(uint64_t(r + 3) * 2048);
        w.descriptor(r, 3 * 2048);
    }
    EXPECT_FALSE(x.open(nested, &err));
    EXPECT_EQ(err, "folders on the disc overlap (a damaged image?)");
}

// The open reads the cancel flag before each folder table: a set flag ends
// it at once, and the Xbox import then ends cancelled, not failed.
TEST(XdvdfsImage, TheOpenStopsOnTheCancelFlag) {
    q9test::TempDir dir;
    const fs::path image = dir / "disc.iso";
    q9test::write_xdvdfs(image, {{"default.xbe", {1, 2, 3}}});
    std::atomic<bool> cancel{true};
    XdvdfsImage x;
    std::string err;
    EXPECT_FALSE(x.open(image, &err, &cancel));
    EXPECT_EQ(err, "cancelled");
    EXPECT_FALSE(x.is_open());
    // The same object and image open once the flag is cleared, so a cancelled open leaves nothing
    // behind that blocks a retry.
    cancel = false;
    EXPECT_TRUE(x.open(image, &err, &cancel)) << err;
}

}  // namespace
