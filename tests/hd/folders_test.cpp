// The HD folders in use, the installed replacer, which replacements keep the
// PS2 levels, and the lines the layer prints.
#include "hd/hd_folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "hd/hd_cache.h"
#include "hd/hd_textures.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

using Folders = std::vector<std::string>;

TEST(HdFolders, ModsFirstThenTheChosenPackThenTheXboxImport) {
    // An inherited Q9_HD_PACK would stand in for the empty chosen folder in the cases below, so it
    // is cleared before them.
    unsetenv("Q9_HD_PACK");
    EXPECT_EQ(hd_folders("/p", false, {"/m1", "/m2"}, "/x"), (Folders{"/m1", "/m2", "/p", "/x"}));
    // With the second argument true, the chosen folder and the import both drop out and only the
    // mods' folders remain.
    EXPECT_EQ(hd_folders("/p", true, {"/m1", "/m2"}, "/x"), (Folders{"/m1", "/m2"}));
    // An import equal to the chosen folder is listed once, at the chosen folder's place.
    EXPECT_EQ(hd_folders("/p", false, {"/m1", "/m2"}, "/p"), (Folders{"/m1", "/m2", "/p"}));
    EXPECT_EQ(hd_folders("", false, {}, "/x"), (Folders{"/x"}));
    EXPECT_TRUE(hd_folders("", false, {}, "").empty());
    setenv("Q9_HD_PACK", "/env", 1);
    // The variable stands in for an empty chosen folder and takes its place in the order, after
    // the mods and before the import.
    EXPECT_EQ(hd_folders("", false, {"/m1"}, "/x"), (Folders{"/m1", "/env", "/x"}));
    EXPECT_EQ(hd_folders("/p", false, {}, ""), (Folders{"/p"})) << "a chosen folder wins over Q9_HD_PACK";
    unsetenv("Q9_HD_PACK");
    EXPECT_EQ(hd_xbox_folder(), "");
    set_hd_xbox_folder("/x");
    EXPECT_EQ(hd_xbox_folder(), "/x");
    // The import folder outlives the test, so it is emptied again for tests that run later in the
    // process.
    set_hd_xbox_folder("");
}

TEST(HdFolders, KeepsOriginalFollowsTheFolderOfTheFile) {
    // The number passed along is the index of the first folder whose files keep the original: with
    // 1, "/p" does and "/m1" does not.
    std::vector<std::string> folders = {"/m1", "/p"};
    EXPECT_TRUE(hd_keeps_original(folders, 1, "/p/sub/a.png"));
    EXPECT_FALSE(hd_keeps_original(folders, 1, "/m1/a.png"));
    EXPECT_FALSE(hd_keeps_original(folders, 1, "/pack/a.png")) << "/p is no folder of /pack";
    folders = {"/p", "/p/inner"};
    EXPECT_TRUE(hd_keeps_original(folders, 1, "/p/inner/a.png")) << "the longest folder holds the file";
    EXPECT_FALSE(hd_keeps_original(folders, 1, "/p/a.png"));
    // Index -1 means that no folder keeps the original, even for a file that index 1 would have
    // covered.
    EXPECT_FALSE(hd_keeps_original(folders, -1, "/p/inner/a.png"));
}

// An empty mod folder and a chosen folder holding one usable replacement and one file that is no
// key. dir has to stay declared before mod and chosen, which are initialised from it.
struct TwoPacks {
    q9test::TempDir dir;
    q9test::Decoded raster;
    fs::path mod = dir / "mod", chosen = dir / "chosen";
    TwoPacks() {
        std::vector<uint32_t> texels(32 * 32, 0x80102030u);
        // The raster is decoded before key_stem is called, because the key is computed from the GS
        // memory and header filled in here.
        q9test::decode_spec(q9test::texture(kPsmCt32, 32, 32, texels, true), raster);
        fs::create_directories(mod);
        // magick_write creates the chosen folder itself, so only mod is made by hand. The picture
        // is 64x64 for a 32x32 raster, twice its size.
        EXPECT_TRUE(q9test::magick_write(chosen / (q9test::key_stem(raster) + ".png"), 64, 64,
                                         q9test::test_picture(64, 64, 0x80), "PNG32:"));
        q9test::write_bytes(chosen / "readme.txt", "not a key");
    }
};

TEST(HdFolders, EnableInstallsTheReplacerAndPrintsWhatItIndexed) {
    unsetenv("Q9_HD_PACK");
    TwoPacks packs;
    ::testing::internal::CaptureStderr();
    HdTextures* hd = hd_enable(packs.chosen.string(), false, {packs.mod.string()}, "");
    const std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hd_textures(), hd);
    // The PNG is the one replacement and readme.txt the one other file. The match stops before the
    // elapsed time, which varies from run to run.
    EXPECT_THAT(out, HasSubstr("hd pack " + packs.mod.string() + " + " + packs.chosen.string() +
                               ": 1 replacements indexed (0 DDS, 1 PNG; 1 other files) in "));
    // The folders are mod (0) and chosen (1), so switching starts at index 1.
    EXPECT_EQ(hd->switch_from(), 1);
    EXPECT_TRUE(hd_switchable());

    GsMemory gs;
    DecodedRaster r;
    // No replacer is passed here: decode_raster finds the one that hd_enable installed.
    ASSERT_TRUE(decode_raster(packs.raster.bytes, 0, gs, r, 0));
    EXPECT_TRUE(r.hd_applied);
    EXPECT_FALSE(r.ps2_levels.empty()) << "the chosen pack keeps the PS2 levels";
    EXPECT_FALSE((hd->source_count() == 0));
    // Trimming empties the replacer's sources and chains, while r, decoded earlier, stays marked
    // as replaced.
    hd_trim();
    EXPECT_TRUE((hd->source_count() == 0));
    EXPECT_TRUE((hd->chain_count() == 0));
    EXPECT_TRUE(r.hd_applied) << "a replaced raster keeps its levels";

    // Only mods' packs: nothing keeps the PS2 levels, nothing can be switched.
    ::testing::internal::CaptureStderr();
    // The same folder now comes in as a mod's pack, which changes the result from 1 to -1 although
    // its files are the same.
    hd = hd_enable("", true, {packs.chosen.string()}, "");
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hd->switch_from(), -1);
    EXPECT_FALSE(hd_switchable());

    // A missing chosen folder: the reason, and HD textures stay off.
    ::testing::internal::CaptureStderr();
    // This relies on /p not existing on the machine. The failed call also removes the replacer
    // installed above, as the null hd_textures() shows.
    EXPECT_EQ(hd_enable("/p", false, {}, ""), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "hd pack /p: not a directory: /p\n");
    EXPECT_EQ(hd_textures(), nullptr);
    EXPECT_FALSE(hd_switchable());

    // Nothing to open: null without a line.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(hd_enable("", false, {}, ""), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(HdFolders, TheReportLines) {
    unsetenv("Q9_HD_PACK");
    TwoPacks packs;
    q9test::TempDir cache;
    ::testing::internal::CaptureStderr();
    setenv("Q9_HD_RAW_ALPHA", "1", 1);
    HdTextures* hd = hd_enable(packs.chosen.string(), false, {}, "");
    // Removed before the ASSERT, which would otherwise leave the test with the variable still set.
    unsetenv("Q9_HD_RAW_ALPHA");
    ASSERT_NE(hd, nullptr);
    // The disk cache is pointed at a temporary folder before the decode and switched off after the
    // report, while that folder still exists.
    set_hd_cache_dir(cache.str());
    GsMemory gs;
    DecodedRaster r;
    ASSERT_TRUE(decode_raster(packs.raster.bytes, 0, gs, r, 0));
    hd_report();
    set_hd_cache_dir("");
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("hd pack: disk cache "));
    EXPECT_THAT(out, HasSubstr(" not written; the folder "));
    EXPECT_THAT(out, HasSubstr("hd pack: 1 rasters looked up, 1 replaced (1 files decoded, 0 failed, 0 with alpha held "
                               "to the original's coverage / maximum, Q9_HD_RAW_ALPHA: off, 1 originals kept); keys "));

    // A writer that did not finish within the report's wait.
    HdCacheStats st;
    st.read = 3;
    // 3 << 20 is 3145728 bytes and prints as 3.0 MB, so the line counts a megabyte as 2^20 bytes.
    st.read_bytes = 3 << 20;
    st.written = 2;
    EXPECT_EQ(hd_cache_line(st, false),
              "hd pack: disk cache 3 read (3.0 MB, 0 ms), 0 converted, 2 written (0.0 MB) (some still queued), 0 "
              "damaged, 0 evicted, 0 not written; the folder 0.0 MB\n");
    EXPECT_EQ(hd_cache_line(st, true).find(" (some still queued)"), std::string::npos);
    // Uninstalls the replacer so that later tests in this process decode without it.
    set_hd_textures(nullptr);
}

}  // namespace
