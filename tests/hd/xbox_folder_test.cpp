// The Xbox import's folder: the status file written and read back, the swap
// that puts a new import in place, removal and free space.
#include "hd/xbox_import_folder.h"

#include <gtest/gtest.h>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace q9asset;
namespace xi = q9asset::xboximport;
namespace fs = std::filesystem;

// Gives each skip reason its own count, i * 10 + 1, so reason 0 holds 1 and reason 8 holds 81. Two
// swapped lines in the status text would then show up as wrong numbers.
xi::Result sample_result() {
    xi::Result r;
    r.written = 1234;
    r.cars = 56;
    r.bytes = 7890123;
    r.keys = 2000;
    r.alpha_ps2 = 7;
    for (int i = 0; i < xi::kSkipReasons; ++i) r.skipped[i] = uint64_t(i * 10 + 1);
    return r;
}

TEST(XboxImportFolder, TheStatusFileHasItsTwentyOneLines) {
    // The full text is compared, which fixes the order of the keys, the spacing and the final
    // newline. The skip counts are written as ';' lines, which read_status passes over.
    const std::string want =
        "; Import Xbox textures: made by the launcher from the player's own Xbox disc\n"
        "[import]\n"
        "version = 1\n"
        "image = Vantor 3.iso\n"
        "image_size = 4700000000\n"
        "image_time = 1700000000\n"
        "date = 1750000000\n"
        "written = 1234\n"
        "cars = 56\n"
        "bytes = 7890123\n"
        "keys = 2000\n"
        "alpha_ps2 = 7\n"
        "; skipped, no Xbox file: 1\n"
        "; skipped, no Xbox texture of that name: 11\n"
        "; skipped, Xbox texture not larger: 21\n"
        "; skipped, 32 texels or less: 31\n"
        "; skipped, water placeholder: 41\n"
        "; skipped, several palettes: 51\n"
        "; skipped, colour check failed: 61\n"
        "; skipped, Xbox format not handled: 71\n"
        "; skipped, car paint mapping not clean: 81\n";
    EXPECT_EQ(xi::status_text("Vantor 3.iso", 4700000000u, 1700000000, 1750000000, sample_result()), want);
    // read_status lets the last line of a key win, and the image line comes after the version
    // line. With its line break kept, a file name could therefore set the version to 9.
    EXPECT_EQ(xi::status_text("a\r\nversion = 9\n.iso", 1, 2, 3, {}).find("\nversion = 9"), std::string::npos)
        << "a line break in the image name adds no key";
    EXPECT_STREQ(xi::reason_name(9), "?");
    EXPECT_STREQ(xi::reason_name(-1), "?");
}

TEST(XboxImportFolder, WriteStatusThenReadItBack) {
    q9test::TempDir dir;
    // The newline in the name goes through the real write and read: it is dropped, so the name
    // comes back as discname.iso.
    const fs::path image = dir / "disc\nname.iso";
    q9test::write_bytes(image, std::string(3000, 'x'));
    ASSERT_TRUE(q9test::run_tool({"touch", "-d", "@1600000000", image.string()}));
    std::string err;
    // write_status does not make the folder; the caller has to create it first.
    EXPECT_FALSE(xi::write_status(dir / "out", image, sample_result(), &err)) << "no folder yet";
    fs::create_directories(dir / "out");
    ASSERT_TRUE(xi::write_status(dir / "out", image, sample_result(), &err)) << err;
    const xi::Status s = xi::read_status(dir / "out");
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.image, "discname.iso");
    EXPECT_EQ(s.image_size, 3000);
    EXPECT_EQ(s.image_time, 1600000000);
    // write_status is given no date, so the test can only bound the value from below.
    EXPECT_GT(s.date, 1700000000);
    EXPECT_EQ(s.written, 1234);
    EXPECT_EQ(s.cars, 56);
    EXPECT_EQ(s.bytes, 7890123);
    const xi::Status none = xi::read_status(dir / "nowhere");
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.version, 0);
    EXPECT_EQ(none.image, "");
}

TEST(XboxImportFolder, ReadStatusTable) {
    struct Case {
        const char* name;
        std::string text;
        int version;
        std::string image;
        int64_t cars, bytes;
    };
    // In the section row, ';' and '[' lines are skipped and a bare "version" has no '=', which
    // leaves 3. Numbers out of range stop at the limit of their type: 99999999999 becomes
    // INT32_MAX, the longer row of nines INT64_MAX. "Cars" is not the key "cars", so the last row
    // goes from 1 to 2.
    const Case cases[] = {
        {"LF", "[import]\nversion = 1\nimage = a.iso\ncars = 3\nbytes = 4\n", 1, "a.iso", 3, 4},
        {"CRLF", "[import]\r\nversion = 1\r\nimage = a.iso\r\ncars = 3\r\nbytes = 4\r\n", 1, "a.iso", 3, 4},
        {"blanks around values", "version=2\nimage = \t a b.iso \t\n", 2, "a b.iso", 0, 0},
        {"comment and section lines", ";version = 5\n[version = 6]\nversion\nversion = 3", 3, "", 0, 0},
        {"leading digits", "cars = 12abc\nbytes = abc\n", 0, "", 12, 0},
        {"signs and limits", "cars = -7\nbytes = 99999999999999999999999\nversion = 99999999999\n", INT32_MAX, "", -7,
         INT64_MAX},
        {"last one wins, case matters", "cars = 1\nCars = 5\ncars = 2\nkeys = 9\n", 0, "", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q9test::TempDir dir;
        q9test::write_bytes(dir / "import.ini", c.text);
        const xi::Status s = xi::read_status(dir.path());
        EXPECT_TRUE(s.found);
        EXPECT_EQ(s.version, c.version);
        EXPECT_EQ(s.image, c.image);
        EXPECT_EQ(s.cars, c.cars);
        EXPECT_EQ(s.bytes, c.bytes);
    }
    // Only the first 1 MiB of a 3 MiB file is read.
    q9test::TempDir dir;
    // The ';' run fills one comment line up to 12 bytes short of 1 MiB. "\nbytes = 9\n" adds 11
    // bytes and so ends one byte before the limit, while 2 MiB of blanks push the version line far
    // past it, which leaves version at 0.
    std::string big = "cars = 5\n";
    big.resize(1048576 - 12, ';');
    big += "\nbytes = 9\n" + std::string(2 << 20, ' ') + "\nversion = 4\n";
    q9test::write_bytes(dir / "import.ini", big);
    const xi::Status s = xi::read_status(dir.path());
    EXPECT_EQ(s.cars, 5);
    EXPECT_EQ(s.bytes, 9) << "the line ends within the first MiB";
    EXPECT_EQ(s.version, 0);
}

// A finished import waiting in its partial folder, with neither a published nor an old folder yet;
// each test adds the folders its case needs. dir must stay the first member, since out is built
// from it, and partial and old from out.
struct Imports {
    q9test::TempDir dir;
    fs::path out = dir / "xbox-textures";
    fs::path partial = xi::partial_path(out);
    fs::path old = xi::old_path(out);
    Imports() {
        q9test::write_bytes(partial / "new.dds", "new");
        q9test::write_bytes(partial / "import.ini", "version = 1\n");
    }
    std::string file(const fs::path& folder, const char* name) {
        const std::vector<uint8_t> b = q9test::read_bytes(folder / name);
        return std::string(b.begin(), b.end());
    }
};

TEST(XboxImportFolder, PublishSwapsTheNewImportIn) {
    Imports im;
    EXPECT_EQ(im.partial, im.dir / "xbox-textures.partial");
    EXPECT_EQ(im.old, im.dir / "xbox-textures.old");
    q9test::write_bytes(im.out / "earlier.dds", "earlier");
    std::string err;
    // The empty Remover leaves the removal to publish's own default.
    ASSERT_TRUE(xi::publish(im.partial, im.out, {}, &err)) << err;
    EXPECT_EQ(im.file(im.out, "new.dds"), "new");
    EXPECT_FALSE(fs::exists(im.out / "earlier.dds"));
    EXPECT_FALSE(fs::exists(im.partial));
    EXPECT_FALSE(fs::exists(im.old));
}

TEST(XboxImportFolder, AFullOldFolderLeavesTheImportUntouched) {
    Imports im;
    q9test::write_bytes(im.out / "earlier.dds", "earlier");
    q9test::write_bytes(im.old / "held.dds", "held open");
    // The refusal stands for a file held open in the old folder. publish has to clear that folder
    // before the earlier import can move there, so it must stop at this point, with out and
    // partial both as they were.
    const xi::Remover refusing = [](const fs::path&) { return false; };
    std::string err;
    EXPECT_FALSE(xi::publish(im.partial, im.out, refusing, &err));
    EXPECT_EQ(err, "could not replace the earlier import (a file in it is open?)");
    EXPECT_EQ(im.file(im.out, "earlier.dds"), "earlier");
    EXPECT_TRUE(fs::exists(im.partial));
}

// An old folder with no published one is what remains when a swap stops after moving the earlier
// import aside and before moving the new one in.
TEST(XboxImportFolder, ALoneOldFolderOfAnInterruptedSwapIsMovedBackFirst) {
    Imports im;
    q9test::write_bytes(im.old / "earlier.dds", "earlier");
    // The new pack cannot be moved into place: the earlier import must be
    // where it belongs, not lost with the old path.
    fs::remove_all(im.partial);
    std::string err;
    // The call fails as a whole, yet its first step must last: the earlier import is back in out
    // and the old path is free.
    EXPECT_FALSE(xi::publish(im.partial, im.out, {}, &err));
    EXPECT_EQ(err, "could not move the textures into place");
    EXPECT_EQ(im.file(im.out, "earlier.dds"), "earlier");
    EXPECT_FALSE(fs::exists(im.old));
    // And with a pack to publish, the swap goes through.
    Imports again;
    q9test::write_bytes(again.old / "earlier.dds", "earlier");
    ASSERT_TRUE(xi::publish(again.partial, again.out, {}, &err)) << err;
    EXPECT_EQ(again.file(again.out, "new.dds"), "new");
    EXPECT_FALSE(fs::exists(again.old));
}

TEST(XboxImportFolder, RemoveClearsThePartialFolderToo) {
    Imports im;
    q9test::write_bytes(im.out / "a.dds", "a");
    std::string err;
    EXPECT_TRUE(xi::remove(im.out, &err));
    EXPECT_FALSE(fs::exists(im.out));
    EXPECT_FALSE(fs::exists(im.partial));

    // Only the partial folder exists in this case; the published one was never made.
    Imports missing;
    EXPECT_TRUE(xi::remove(missing.out, &err)) << "nothing left is success";
    EXPECT_FALSE(fs::exists(missing.partial));

    Imports held;
    q9test::write_bytes(held.out / "a.dds", "a");
    std::vector<fs::path> asked;
    // Records each path and refuses it. The expected list below shows the order, partial folder
    // first, and that a refusal there does not keep the published folder from being tried.
    const xi::Remover refusing = [&](const fs::path& p) {
        asked.push_back(p);
        return false;
    };
    EXPECT_FALSE(xi::remove(held.out, &err, refusing));
    EXPECT_EQ(err, "could not delete " + held.out.string() + " (a file in it is open?)");
    EXPECT_EQ(asked, (std::vector<fs::path>{held.partial, held.out}));
    EXPECT_TRUE(fs::exists(held.out / "a.dds"));
    EXPECT_FALSE(xi::remove(held.out, nullptr, refusing)) << "no text asked for";
}

TEST(XboxImportFolder, FreeBytesMeasuresTheNearestFolderThatExists) {
    q9test::TempDir dir;
    const uint64_t here = xi::free_bytes(dir.path());
    EXPECT_GT(here, 0u);
    const uint64_t below = xi::free_bytes(dir / "not" / "yet");
    EXPECT_GT(below, 0u);
    // Free space can change between the two calls, so they may differ by just under 64 MiB. The
    // values are unsigned, hence the smaller is taken from the larger.
    EXPECT_LT(below > here ? below - here : here - below, uint64_t(64) << 20);
    q9test::write_bytes(dir / "file", "x");
    EXPECT_GT(xi::free_bytes(dir / "file" / "under"), 0u) << "a regular file on the way is measured itself";
    EXPECT_TRUE(xi::remove_tree_plain(dir / "nothing"));
    fs::create_directories(dir / "tree" / "a");
    q9test::write_bytes(dir / "tree" / "a" / "f", "x");
    EXPECT_TRUE(xi::remove_tree_plain(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

}  // namespace
