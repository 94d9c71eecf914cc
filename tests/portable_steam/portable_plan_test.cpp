// The status of portable mode, the plan of a switch, and the count of the data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "portable_steam/portable_plan.h"
#include "portable_support.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9launcher::portable;
using q9test::portable::q;
using q9test::portable::sh;

namespace {

TEST(PortableStatus, TheFirstReasonThatAppliesIsShown) {
    q9test::TempDir t;
    const fs::path launcher = t / "game";
    fs::create_directories(launcher);
    const std::string pref = "A data folder was given when the launcher was started (--pref), so this does not apply.";
    const std::string env = "Q9PORT_USER_DIR is set to a data folder of your choice, so this does not apply.";
    const std::string install =
        "The install folder cannot be written by you: move the game to a folder of your own to use portable mode.";
    const std::string running = "The game is running: close it first.";
    const std::string unknown = "The launcher's own folder is not known.";
    struct Case {
        fs::path launcher;
        int source;
        bool writable, running;
        std::string why;
    } cases[] = {
        {{}, 0, true, false, unknown},      {{}, 2, false, true, unknown},    {launcher, 2, false, true, env},
        {launcher, 1, false, true, pref},   {launcher, 7, true, false, pref}, {launcher, 0, false, true, install},
        {launcher, 0, true, true, running}, {launcher, 0, true, false, ""},
    };
    for (const Case& c : cases) {
        const Status s = status(c.launcher, false, false, false, c.source, c.writable, c.running);
        SCOPED_TRACE(c.why);
        EXPECT_TRUE(s.shown);
        EXPECT_FALSE(s.on);
        EXPECT_EQ(s.why, c.why);
        EXPECT_EQ(s.can_switch, c.why.empty());
    }
    // Not offered: everything false, whatever else holds.
    for (int flag = 0; flag < 3; ++flag) {
        const Status s = status(launcher, flag == 0, flag == 1, flag == 2, 0, true, false);
        EXPECT_FALSE(s.shown || s.can_switch || s.on);
        EXPECT_EQ(s.why, "");
    }
    // On exactly while L/appdata is a folder (a link to one counts, a file does not).
    q9test::write_bytes(launcher / "appdata", "x");
    EXPECT_FALSE(status(launcher, false, false, false, 0, true, false).on);
    fs::remove(launcher / "appdata");
    fs::create_directory(t / "elsewhere");
    fs::create_directory_symlink(t / "elsewhere", launcher / "appdata");
    EXPECT_TRUE(status(launcher, false, false, false, 0, true, false).on);
}

TEST(PortablePlan, FailuresInTheirOrder) {
    q9test::TempDir t;
    const fs::path launcher = t / "game", home = t / "home" / "q9port" / "native";
    fs::create_directories(launcher);
    struct Case {
        bool on;
        fs::path launcher, home;
        std::string error;
    } cases[] = {
        {true, {}, {}, "the launcher's own folder is not known"},
        {true, launcher, {}, "this computer gives no user data folder (no APPDATA / HOME)"},
        {false, launcher, home, "portable mode is off already"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(plan(c.on, c.launcher, c.home, &error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(plan(true, {}, {}, nullptr));  // no reason asked for

    // A file named appdata: not a folder to turn on into, and portable mode is off.
    q9test::write_bytes(launcher / "appdata", "x");
    std::string error;
    EXPECT_FALSE(plan(true, launcher, home, &error));
    EXPECT_EQ(error, (launcher / "appdata").string() + " is a file, not a folder");
    EXPECT_FALSE(plan(false, launcher, home, &error));
    EXPECT_EQ(error, "portable mode is off already");
    fs::remove(launcher / "appdata");
    // A dangling link named appdata is something that is not a folder.
    fs::create_symlink(t / "gone", launcher / "appdata");
    EXPECT_FALSE(plan(true, launcher, home, &error));
    EXPECT_EQ(error, (launcher / "appdata").string() + " is a file, not a folder");
    fs::remove(launcher / "appdata");

    fs::create_directories(launcher / "appdata");
    EXPECT_FALSE(plan(true, launcher, home, &error));
    EXPECT_EQ(error, "portable mode is on already");
}

TEST(PortablePlan, PathsOfBothDirections) {
    q9test::TempDir t;
    const fs::path launcher = t / "game", home = t / "share" / "q9port" / "native";
    q9test::write_bytes(home / "saves" / "profile-0.sav", q9test::pattern(1000, 1));
    q9test::write_bytes(home / "launcher.ini", "x");
    fs::create_directories(launcher);

    std::string error;
    auto on = plan(true, launcher / "", home / "", &error);  // trailing separators change nothing
    ASSERT_TRUE(on) << error;
    EXPECT_TRUE(on->on);
    EXPECT_EQ(on->source, home);
    EXPECT_EQ(on->target, launcher / "appdata" / "native");
    EXPECT_EQ(on->old, home);
    EXPECT_EQ(on->partial, launcher / "appdata.partial");
    EXPECT_EQ(on->copy_dir, launcher / "appdata.partial" / "native");
    EXPECT_EQ(on->root, launcher / "appdata");
    EXPECT_EQ(on->files, 2u);
    EXPECT_EQ(on->bytes, 1001u);
    EXPECT_FALSE(on->target_has_data);
    EXPECT_GT(on->free, 0u);
    EXPECT_TRUE(on->fits);

    fs::create_directories(launcher / "appdata" / "native" / "logs");
    q9test::write_bytes(launcher / "appdata" / "native" / "logs" / "run.log", "abc");
    auto off = plan(false, launcher, home, &error);
    ASSERT_TRUE(off) << error;
    EXPECT_FALSE(off->on);
    EXPECT_EQ(off->source, launcher / "appdata" / "native");
    EXPECT_EQ(off->target, home);
    EXPECT_EQ(off->old, launcher / "appdata");
    EXPECT_EQ(off->partial, t / "share" / "q9port" / "native.partial");
    EXPECT_EQ(off->copy_dir, off->partial);
    EXPECT_EQ(off->root, home);
    EXPECT_EQ(off->files, 1u);
    EXPECT_EQ(off->bytes, 3u);
    EXPECT_TRUE(off->target_has_data);

    // H missing: nothing there, and the free space is asked where a folder is.
    fs::remove_all(t / "share");
    off = plan(false, launcher, home, &error);
    ASSERT_TRUE(off) << error;
    EXPECT_FALSE(off->target_has_data);
    EXPECT_GT(off->free, 0u);
    // The same with an empty H.
    fs::create_directories(home);
    EXPECT_FALSE(plan(false, launcher, home)->target_has_data);
}

TEST(PortablePlan, FreeSpaceRule) {
    struct Case {
        uint64_t bytes, free;
        bool fits;
    } cases[] = {
        {1000, 67108914, false},  // needs 1,000 + 50 + 67,108,864 = 67,109,914
        {1000, 67109913, false},
        {1000, 67109914, true},
        {0, kFreeMargin, true},
        {0, kFreeMargin - 1, false},
        {UINT64_MAX, UINT64_MAX, false},  // a sum past the range never fits
        {UINT64_MAX - kFreeMargin, UINT64_MAX, false},
    };
    for (const Case& c : cases) EXPECT_EQ(fits(c.bytes, c.free), c.fits) << c.bytes << " in " << c.free;
}

// The free space is asked where the data goes: the nearest existing folder
// above `partial`, here a 16 MiB tmpfs (in a mount namespace of the helper's
// own), whose answer is far below the big disk's around it.
TEST(PortablePlan, FreeSpaceOfTheNearestExistingFolder) {
    q9test::TempDir t;
    fs::create_directories(t / "game" / "appdata" / "native");
    q9test::write_bytes(t / "game" / "appdata" / "native" / "a", q9test::pattern(1000, 3));
    fs::create_directories(t / "small");
    const std::string child = Q9_PORTABLE_CHILD;
    // Turning off to H = small/a/b/native, of which only small exists.
    const q9test::portable::Shell r =
        sh("unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs -o size=16m tmpfs " + q(t / "small") + " && " +
           child + " plan off " + q(t / "game") + " " + q(t / "small" / "a" / "b" / "native") + "'");
    if (r.status != 0 && r.output.find("free=") == std::string::npos) {
        if (std::getenv("CI")) FAIL() << "no mount namespace with a tmpfs: " << r.output;
        GTEST_SKIP() << "no mount namespace with a tmpfs here: " << r.output;
    }
    EXPECT_NE(r.output.find("free=16777216\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("fits=0\n"), std::string::npos) << r.output;  // 16 MiB < 64 MiB of margin
    EXPECT_NE(r.output.find("bytes=1000\n"), std::string::npos) << r.output;
}

TEST(PortablePlan, PathLimitWalksOnlyWhenSet) {
    q9test::TempDir t;
    const fs::path launcher = t / "game", home = t / "home" / "native";
    fs::create_directories(launcher);
    const std::string deep = "a/bb/ccc/" + std::string(100, 'd') + "/file.bin";
    q9test::write_bytes(home / deep, "x");

    EXPECT_TRUE(plan(true, launcher, home, nullptr, 0));
    const fs::path longest = launcher / "appdata.partial" / "native" / deep;  // the copy form is longer
    std::string error;
    EXPECT_TRUE(plan(true, launcher, home, &error, longest.string().size())) << error;
    EXPECT_FALSE(plan(true, launcher, home, &error, longest.string().size() - 1));
    EXPECT_EQ(error, "a path would be too long for Windows (" + std::to_string(longest.string().size()) +
                         " characters, the limit is " + std::to_string(longest.string().size() - 1) +
                         "): " + longest.string() +
                         ". Move the game to a folder with a shorter path, such as C:\\Games\\Vantor 3");
    // Turning off, the target form (H/rel) and the copy form (H.partial/rel):
    // the copy form is longer by ".partial".
    fs::create_directories(launcher / "appdata" / "native" / "x");
    const fs::path off_longest = t / "home" / "native.partial" / "x";
    EXPECT_FALSE(plan(false, launcher, home, &error, off_longest.string().size() - 1));
    EXPECT_NE(error.find("): " + off_longest.string() + ". Move"), std::string::npos) << error;
}

TEST(PortableMeasure, CountsWhatFindCounts) {
    q9test::TempDir t;
    const fs::path data = t / "data";
    q9test::portable::make_data(data);
    q9test::write_bytes(t / "large.bin", q9test::pattern(5 << 20, 9));
    fs::create_symlink(t / "large.bin", data / "large-link");  // a link to a large file adds nothing
    uint64_t files = 7, bytes = 7;
    measure(data, files, bytes);
    const std::string count = sh("find " + q(data) + " -type f | wc -l").output;
    const std::string size = sh("find " + q(data) + " -type f -printf '%s\\n' | awk '{s+=$1} END {print s}'").output;
    EXPECT_EQ(std::to_string(files) + "\n", count);
    EXPECT_EQ(std::to_string(bytes) + "\n", size);
    EXPECT_EQ(files, 5u);

    measure(t / "missing", files, bytes);
    EXPECT_EQ(files, 0u);
    EXPECT_EQ(bytes, 0u);
    measure(data / "launcher.ini", files, bytes);  // a file is no folder
    EXPECT_EQ(files, 0u);
}

}  // namespace
