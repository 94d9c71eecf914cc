// The move of the data folder on real temporary trees: what arrives, what is
// set aside under which name, and that every failure leaves the player's
// data exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "portable_steam/portable_move.h"
#include "portable_steam/portable_plan.h"
#include "portable_support.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9launcher::portable;
using q9test::portable::content_listing;
using q9test::portable::listing;
using q9test::portable::q;
using q9test::portable::sh;

namespace {

constexpr const char* kOnStamp = "20261120-120000";
constexpr const char* kOffStamp = "20261120-130000";

// L (the launcher's folder) and H (this computer's data folder) in a fresh
// temporary folder; H holds the small data folder of the fixtures.
struct Places {
    q9test::TempDir t;
    fs::path launcher = t / "game";
    fs::path share = t / "share" / "q9port";
    fs::path home = share / "native";
    fs::path appdata = launcher / "appdata";
    fs::path portable = appdata / "native";
    Places() {
        fs::create_directories(launcher);
        q9test::portable::make_data(home);
    }
    Plan plan_of(bool on) const {
        std::string error;
        auto p = plan(on, launcher, home, &error);
        EXPECT_TRUE(p) << error;
        return p.value_or(Plan{});
    }
};

// `diff -r --no-dereference` of the source and its copy: the same but for
// the FIFO, which is not copied.
void expect_same_tree(const fs::path& source, const fs::path& copy) {
    const auto d = sh("diff -r --no-dereference " + q(source) + " " + q(copy));
    EXPECT_EQ(d.output, "Only in " + (source / "logs").string() + ": pipe\n");
    // Bits and times of files and links, and the bits of folders, as well.
    std::string want = content_listing(source);
    const std::string pipe_line = want.substr(want.find("p 644 0"));
    want.erase(want.find("p 644 0"), pipe_line.find('\n') + 1);
    EXPECT_EQ(content_listing(copy), want);
}

TEST(PortableMove, OnThenOffThenOnAgain) {
    Places p;
    const std::string before = content_listing(p.home);
    Progress progress;
    Result r = move(p.plan_of(true), Keep::portable, kOnStamp, &progress);
    ASSERT_TRUE(r.ok) << r.error;
    const fs::path moved = p.share / "native.moved-20261120-120000";
    EXPECT_EQ(r.old, moved);
    EXPECT_EQ(r.aside, fs::path());
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(r.files, 5u);
    EXPECT_EQ(r.bytes, 70000u + 3000u + (1u << 20 | 17u) + 21u);
    EXPECT_EQ(progress.total, 2 * r.bytes);
    EXPECT_EQ(progress.done, 2 * r.bytes);
    EXPECT_EQ(progress.stage, 2);
    EXPECT_FALSE(fs::exists(p.home));
    EXPECT_FALSE(fs::exists(p.launcher / "appdata.partial"));
    EXPECT_EQ(content_listing(moved), before);  // the old folder is renamed, not touched
    expect_same_tree(moved, p.portable);
    struct stat st {};
    ASSERT_EQ(::stat((p.portable / "saves" / "profile-0.sav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Back to this computer: H is gone, so nothing is set aside.
    const std::string portable_before = content_listing(p.portable);
    r = move(p.plan_of(false), Keep::portable, kOffStamp);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.old, p.launcher / "appdata.moved-20261120-130000");
    EXPECT_EQ(r.aside, fs::path());
    EXPECT_FALSE(fs::exists(p.appdata));
    EXPECT_FALSE(fs::exists(p.share / "native.partial"));
    EXPECT_EQ(content_listing(r.old / "native"), portable_before);
    // The pipe stayed behind in the old folder, so that copy has no pipe.
    EXPECT_EQ(sh("diff -r --no-dereference " + q(r.old / "native") + " " + q(p.home)).output, "");

    // On again under the same stamp: the dated name is taken, so "-2".
    r = move(p.plan_of(true), Keep::portable, kOnStamp);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.old, p.share / "native.moved-20261120-120000-2");
    EXPECT_TRUE(fs::exists(moved / "launcher.ini"));
}

TEST(PortableMove, OffOverDataSetsItAsideOrKeepsIt) {
    for (Keep keep : {Keep::portable, Keep::this_computer}) {
        Places p;
        ASSERT_TRUE(move(p.plan_of(true), Keep::portable, kOnStamp).ok);
        // This computer's folder gets data of its own meanwhile.
        q9test::write_bytes(p.home / "launcher.ini", "game_dir = /elsewhere\n");
        const std::string home_before = listing(p.home), portable_before = content_listing(p.portable);
        const Result r = move(p.plan_of(false), keep, kOffStamp);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.old, p.launcher / "appdata.moved-20261120-130000");
        EXPECT_FALSE(fs::exists(p.appdata));
        EXPECT_EQ(content_listing(r.old / "native"), portable_before);
        if (keep == Keep::portable) {
            EXPECT_EQ(r.aside, p.share / "native.aside-20261120-130000");
            EXPECT_EQ(listing(r.aside), home_before);  // set aside whole, never mixed
            EXPECT_EQ(sh("diff -r --no-dereference " + q(r.old / "native") + " " + q(p.home)).output, "");
            EXPECT_GT(r.files, 0u);
        } else {
            EXPECT_EQ(r.aside, fs::path());
            EXPECT_EQ(listing(p.home), home_before);  // nothing copied
            EXPECT_EQ(r.files, 0u);
            EXPECT_EQ(r.bytes, 0u);
        }
    }
}

TEST(PortableMove, NothingToMoveAndAnEmptyTarget) {
    Places p;
    fs::remove_all(p.t / "share");
    Result r = move(p.plan_of(true), Keep::portable, kOnStamp);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.files, 0u);
    EXPECT_EQ(r.old, fs::path());
    EXPECT_TRUE(fs::is_directory(p.portable));
    EXPECT_TRUE(fs::is_empty(p.portable));

    // Off over an empty H: the empty folder goes, nothing is set aside.
    q9test::write_bytes(p.portable / "a", "x");
    fs::create_directories(p.home);
    r = move(p.plan_of(false), Keep::portable, kOffStamp);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.aside, fs::path());
    EXPECT_TRUE(fs::exists(p.home / "a"));
}

TEST(PortableMove, DatedNames) {
    q9test::TempDir t;
    const fs::path f = t / "appdata";
    EXPECT_EQ(dated_name(f, "moved", kOnStamp), t / "appdata.moved-20261120-120000");
    EXPECT_EQ(dated_name(t / "appdata/", "aside", kOnStamp), t / "appdata.aside-20261120-120000");
    fs::create_directories(t / "appdata.moved-20261120-120000");
    EXPECT_EQ(dated_name(f, "moved", kOnStamp), t / "appdata.moved-20261120-120000-2");
    fs::create_symlink(t / "gone", t / "appdata.moved-20261120-120000-2");  // a dangling link is there too
    EXPECT_EQ(dated_name(f, "moved", kOnStamp), t / "appdata.moved-20261120-120000-3");
    for (int n = 3; n <= 999; ++n) fs::create_directory(t / ("appdata.moved-20261120-120000-" + std::to_string(n)));
    EXPECT_EQ(dated_name(f, "moved", kOnStamp), fs::path());
    EXPECT_EQ(dated_name(f, "aside", kOnStamp), t / "appdata.aside-20261120-120000");

    const std::string now = stamp_now();
    EXPECT_EQ(now.size(), 15u);
    EXPECT_EQ(now[8], '-');

    // All 999 names taken: the step that needs one fails, and nothing moves.
    Places p;
    ASSERT_TRUE(move(p.plan_of(true), Keep::portable, kOnStamp).ok);
    fs::create_directory(p.launcher / "appdata.moved-20261120-130000");
    for (int n = 2; n <= 999; ++n)
        fs::create_directory(p.launcher / ("appdata.moved-20261120-130000-" + std::to_string(n)));
    const std::string before = listing(p.appdata);
    for (Keep keep : {Keep::portable, Keep::this_computer}) {
        const Result r = move(p.plan_of(false), keep, kOffStamp);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, keep == Keep::portable
                               ? "cannot rename " + p.appdata.string() + " (is a file in it open?): nothing was moved"
                               : "cannot rename " + p.appdata.string());
        EXPECT_EQ(listing(p.appdata), before);
        EXPECT_FALSE(fs::exists(p.home));
        EXPECT_FALSE(fs::exists(p.share / "native.partial"));
    }
}

TEST(PortableMove, RenameRetryNeverReplaces) {
    q9test::TempDir t;
    fs::create_directories(t / "a");
    fs::create_directories(t / "b");  // an empty folder, which a plain rename would replace
    std::string error;
    EXPECT_FALSE(rename_retry(t / "a", t / "b", &error));
    EXPECT_EQ(error, (t / "b").string() + " is there already");
    EXPECT_FALSE(rename_retry(t / "missing", t / "c", &error));
    EXPECT_EQ(error, "cannot rename " + (t / "missing").string() + " to c: No such file or directory");
    EXPECT_TRUE(rename_retry(t / "a", t / "c", &error)) << error;
    EXPECT_TRUE(fs::is_directory(t / "c"));
    EXPECT_FALSE(rename_retry(t / "c", t / "b", nullptr));
}

// Each fault point forced through the hook: its text, the player's data
// byte-identical, no ".partial" left.
TEST(PortableMove, EveryFaultPointLeavesTheDataAsItWas) {
    struct Case {
        bool on;
        Fault fault;
        std::string error;  // with <L>, <H>, <P> for the launcher's folder, H and the partial folder
    } cases[] = {
        {true, Fault::copy_file, "cannot write <P>/native/launcher.ini (a test's failure)"},
        {true, Fault::check_file,
         "the copy of saves/profile-0.sav does not match the original (<P>/native/saves): nothing was moved"},
        {true, Fault::source_changed,
         "files in <H> changed while they were copied: nothing was moved; close the game and try again"},
        {true, Fault::put_in_place, "cannot rename <P> to appdata"},
        {false, Fault::copy_file, "cannot write <P>/launcher.ini (a test's failure)"},
        {false, Fault::put_in_place, "cannot rename <P> to native"},
        {false, Fault::set_old_aside, "cannot rename <L>/appdata (is a file in it open?): nothing was moved"},
    };
    for (const Case& c : cases) {
        for (bool home_has_data : {false, true}) {
            if (c.on && home_has_data) continue;
            Places p;
            if (!c.on) {
                ASSERT_TRUE(move(p.plan_of(true), Keep::portable, kOnStamp).ok);
                if (home_has_data) q9test::write_bytes(p.home / "mine.txt", "this computer's");
            }
            const Plan plan = p.plan_of(c.on);
            const std::string source_before = listing(plan.source), home_before = listing(p.home);
            const std::string launcher_before = listing(p.launcher);
            std::string expected = c.error;
            for (auto [key, value] :
                 {std::pair<std::string, fs::path>{"<L>", p.launcher}, {"<H>", plan.source}, {"<P>", plan.partial}}) {
                const size_t at = expected.find(key);
                if (at != std::string::npos) expected.replace(at, key.size(), value.string());
            }
            const std::string file = c.fault == Fault::check_file ? "saves/profile-0.sav" : "launcher.ini";
            const Result r = move(plan, Keep::portable, kOffStamp, nullptr, [&](Fault f, const fs::path& path) {
                if (f != c.fault) return false;
                if (f == Fault::copy_file || f == Fault::check_file) return path == file;
                return true;
            });
            SCOPED_TRACE(expected);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, expected);
            EXPECT_EQ(listing(plan.source), source_before);
            EXPECT_EQ(listing(p.home), home_before);  // an aside folder was put back
            EXPECT_EQ(listing(p.launcher), launcher_before);
            EXPECT_FALSE(fs::exists(fs::symlink_status(plan.partial)));
            const char* share_now = c.on            ? "native\n"
                                    : home_has_data ? "native\nnative.moved-20261120-120000\n"
                                                    : "native.moved-20261120-120000\n";
            EXPECT_EQ(sh("ls " + q(p.share)).output, share_now);
        }
    }
}

// A file that turned into a link or a pipe after the walk is neither
// followed nor waited on, and the failure says why.
TEST(PortableMove, AFileThatChangedItsKindSaysWhy) {
    for (const q9test::TurnedFile& c : q9test::kTurnedFiles) {
        SCOPED_TRACE(c.what);
        Places p;
        const Plan plan = p.plan_of(true);
        const Result r = move(plan, Keep::portable, kOnStamp, nullptr, [&](Fault f, const fs::path& path) {
            if (f == Fault::copy_file && path == "launcher.ini") {
                fs::remove(p.home / path);
                c.make(p.home / path);
            }
            return false;
        });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "cannot read " + (p.home / "launcher.ini").string() + ": " + c.reason);
        EXPECT_FALSE(fs::exists(fs::symlink_status(plan.partial)));
        EXPECT_TRUE(fs::is_directory(p.home));
    }
}

// Turning on, an old folder that cannot be set aside is no failure: the
// launcher finds the appdata folder from now on.
TEST(PortableMove, OldFolderNotRenamedTurningOn) {
    Places p;
    const std::string before = listing(p.home);
    const Result r = move(p.plan_of(true), Keep::portable, kOnStamp, nullptr,
                          [](Fault f, const fs::path&) { return f == Fault::set_old_aside; });
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.old, fs::path());
    EXPECT_EQ(r.note, "The old folder " + p.home.string() +
                          " could not be renamed (a test's failure); it is left as it was and no longer used.");
    EXPECT_EQ(listing(p.home), before);
    expect_same_tree(p.home, p.portable);
}

TEST(PortableMove, SourceChangedDuringTheCopy) {
    for (bool rewrite : {true, false}) {
        Places p;
        const Result r = move(p.plan_of(true), Keep::portable, kOnStamp, nullptr, [&](Fault f, const fs::path& path) {
            if (f != Fault::copy_file || path != "saves/backups/profile-0.sav.1") return false;
            if (rewrite) {
                // The game saves while the file is being copied.
                q9test::write_bytes(p.home / "launcher.ini", "game_dir = /games/v3\n");
                q9test::write_bytes(p.home / path, q9test::pattern(3000, 7));
            } else {
                q9test::write_bytes(p.home / "saves" / "profile-1.sav", "new");
            }
            return false;
        });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "files in " + p.home.string() + " changed while they were copied" +
                               (rewrite ? " (saves/backups/profile-0.sav.1)" : "") +
                               ": nothing was moved; close the game and try again");
        EXPECT_FALSE(fs::exists(p.launcher / "appdata.partial"));
        EXPECT_FALSE(fs::exists(p.appdata));
        EXPECT_TRUE(fs::exists(p.home / "launcher.ini"));
    }
}

// Waits until a change made now gets a later change time than the file
// has: the kernel stamps changes from a clock that may tick only every few
// milliseconds.
void wait_past_change_time(const fs::path& file) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        ::usleep(1000);
    }
}

// A save written again while the move checks its copy, keeping its size and
// its modification time: the copy holds the old bytes, so the move must see
// the change (the change time, or the inode of a file renamed into place).
TEST(PortableMove, ASaveRewrittenWithItsSizeAndTimeIsSeen) {
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "in place" : "renamed over");
        Places p;
        const fs::path save = p.home / "saves" / "profile-0.sav";
        struct stat old {};
        ASSERT_EQ(::stat(save.c_str(), &old), 0);
        const std::vector<uint8_t> newer = q9test::pattern(size_t(old.st_size), 9);
        wait_past_change_time(save);
        bool rewritten = false;
        const Result r = move(p.plan_of(true), Keep::portable, kOnStamp, nullptr, [&](Fault f, const fs::path&) {
            if (f != Fault::check_file || rewritten) return false;
            rewritten = true;
            // The game saves over the file (or through a temporary renamed
            // over it) and puts the old time back.
            if (in_place) {
                const int fd = ::open(save.c_str(), O_WRONLY);
                EXPECT_EQ(::pwrite(fd, newer.data(), newer.size(), 0), ssize_t(newer.size()));
                ::close(fd);
            } else {
                q9test::write_bytes(p.t / "profile-0.sav.new", newer);
                fs::rename(p.t / "profile-0.sav.new", save);
            }
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            EXPECT_EQ(::utimensat(AT_FDCWD, save.c_str(), times, 0), 0);
            return false;
        });
        ASSERT_TRUE(rewritten);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "files in " + p.home.string() +
                               " changed while they were copied (saves/profile-0.sav): nothing was moved; close the "
                               "game and try again");
        EXPECT_FALSE(fs::exists(p.appdata));
        EXPECT_FALSE(fs::exists(p.launcher / "appdata.partial"));
        EXPECT_EQ(q9test::read_bytes(save), newer);
    }
}

// Folders keep their own bits, read-only ones included, in both directions.
TEST(PortableMove, ReadOnlyFoldersStayReadOnly) {
    Places p;
    fs::permissions(p.home / "mods" / "a" / "b", fs::perms(0500));
    fs::permissions(p.home / "saves", fs::perms(0555));
    fs::permissions(p.home / "logs", fs::perms(0750));
    fs::permissions(p.home, fs::perms(0555));
    const auto mode = [](const fs::path& f) {
        struct stat st {};
        return ::lstat(f.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    Result r = move(p.plan_of(true), Keep::portable, kOnStamp);
    ASSERT_TRUE(r.ok) << r.error;
    expect_same_tree(r.old, p.portable);  // the folders' bits in the listing too
    EXPECT_EQ(mode(p.portable), 0555u);
    EXPECT_EQ(mode(p.portable / "saves"), 0555u);
    EXPECT_EQ(mode(p.portable / "mods" / "a" / "b"), 0500u);
    EXPECT_EQ(mode(p.portable / "logs"), 0750u);

    r = move(p.plan_of(false), Keep::portable, kOffStamp);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(mode(p.home), 0555u);
    EXPECT_EQ(mode(p.home / "saves"), 0555u);
    EXPECT_EQ(mode(p.home / "mods" / "a" / "b"), 0500u);
}

// The user nobody owns the data: a copy whose read-only folders got their
// bits before it could be put in place is still removed whole, by the move
// itself and by the next start's clean-up of a move cut short there; so are
// the folders moves set aside.
TEST(PortableMove, AReadOnlyCopyIsRemovedByItsOwner) {
    if (::geteuid() != 0 || !q9test::run_tool({"setpriv", "--version"})) {
        if (std::getenv("CI")) FAIL() << "needs root and setpriv";
        GTEST_SKIP() << "needs root and setpriv";
    }
    Places p;
    fs::permissions(p.home / "saves", fs::perms(0555));
    fs::permissions(p.home / "mods" / "a", fs::perms(0500));
    const fs::path child = p.t / "q9_portable_child";
    fs::copy_file(Q9_PORTABLE_CHILD, child);
    fs::permissions(p.t.path(), fs::perms(0755));
    ASSERT_EQ(sh("chown -R 65534:65534 " + q(p.launcher) + " " + q(p.t / "share")).status, 0);
    const std::string as_nobody =
        "ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups -- " + q(child) + " ";
    const std::string before = listing(p.home);

    auto r =
        sh(as_nobody + "move on portable " + q(p.launcher) + " " + q(p.home) + " " + kOnStamp + " fail=put_in_place");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("error=cannot rename " + (p.launcher / "appdata.partial").string() + " to appdata\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(sh("ls -A " + q(p.launcher)).output, "");
    EXPECT_EQ(listing(p.home), before);

    // What a kill after the bits were set leaves: the copy, checked, with
    // its own bits.
    ASSERT_EQ(sh("cp -a " + q(p.home) + " " + q(p.launcher / "appdata.partial") + " && chmod 0555 " +
                 q(p.launcher / "appdata.partial"))
                  .status,
              0);
    r = sh(as_nobody + "clean " + q(p.launcher) + " " + q(p.home));
    EXPECT_EQ(r.output, "cleaned=1\n");
    EXPECT_EQ(sh("ls -A " + q(p.launcher)).output, "");
    EXPECT_EQ(listing(p.home), before);

    // On and off again: the two folders set aside, the copy with its
    // read-only folders among them, are removed when the player says so.
    const fs::path on_old = p.share / "native.moved-20261120-120000";
    const fs::path off_old = p.launcher / "appdata.moved-20261120-130000";
    r = sh(as_nobody + "move on portable " + q(p.launcher) + " " + q(p.home) + " " + kOnStamp);
    ASSERT_EQ(r.status, 0) << r.output;
    r = sh(as_nobody + "move off portable " + q(p.launcher) + " " + q(p.home) + " " + kOffStamp);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(fs::is_directory(off_old / "native" / "saves"));
    EXPECT_EQ(fs::status(p.home / "saves").permissions(), fs::perms(0555));
    for (const fs::path& old : {on_old, off_old}) {
        r = sh(as_nobody + "remove-old " + q(old) + " " + q(p.launcher) + " " + q(p.home));
        EXPECT_EQ(r.output, "removed=1\nerror=\n") << old;
        EXPECT_FALSE(fs::exists(fs::symlink_status(old)));
    }
}

TEST(PortableMove, LeftoversOfAnEarlierTry) {
    Places p;
    q9test::write_bytes(p.launcher / "appdata.partial" / "native" / "old", "x");
    Result r = move(p.plan_of(true), Keep::portable, kOnStamp);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(fs::exists(p.portable / "old"));

    // Not enough space: nothing touched, an old partial folder stays.
    Places s;
    q9test::write_bytes(s.launcher / "appdata.partial" / "x", "x");
    Plan plan = s.plan_of(true);
    plan.fits = false;
    plan.free = 5u << 20;
    r = move(plan, Keep::portable, kOnStamp);
    EXPECT_EQ(r.error, "not enough free space where the data goes (" + std::to_string((plan.bytes >> 20) + 64) +
                           " MB needed, 5 MB free)");
    EXPECT_TRUE(fs::exists(s.launcher / "appdata.partial" / "x"));
}

// A real full disk: the launcher's folder is a 4 MiB tmpfs (in a mount
// namespace of the helper's own) and the data is larger.
TEST(PortableMove, DiskFull) {
    Places p;
    q9test::write_bytes(p.home / "mods" / "big.bin", q9test::pattern(6 << 20, 5));
    const std::string before = listing(p.home);
    const std::string child = Q9_PORTABLE_CHILD;
    const auto r = sh("unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs -o size=4m tmpfs " + q(p.launcher) +
                      " && " + child + " move on portable " + q(p.launcher) + " " + q(p.home) + " " + kOnStamp +
                      " fits; echo status=$?; ls -A " + q(p.launcher) + "'");
    if (r.output.find("status=") == std::string::npos || r.output.find("status=2") != std::string::npos) {
        if (std::getenv("CI")) FAIL() << "no mount namespace with a tmpfs: " << r.output;
        GTEST_SKIP() << "no mount namespace with a tmpfs here: " << r.output;
    }
    EXPECT_NE(r.output.find("ok=0\nerror=cannot write " + (p.launcher / "appdata.partial" / "native").string()),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(": No space left on device\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("status=1\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(r.output.find("status=1\n") + 9), "");  // the tmpfs is empty again
    EXPECT_EQ(listing(p.home), before);
}

// The copy reaches storage before it is renamed into place, and each rename
// is followed by a sync of the folder it changed.
TEST(PortableMove, SyncBeforeTheRename) {
    Places p;
    const fs::path trace = p.t / "trace.txt";
    const std::string child = Q9_PORTABLE_CHILD;
    const auto r = sh("ASAN_OPTIONS=detect_leaks=0 strace -f -y -o " + q(trace) +
                      " -e trace=syncfs,fsync,fdatasync,sync,renameat2,rename " + child + " move on portable " +
                      q(p.launcher) + " " + q(p.home) + " " + kOnStamp);
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(trace);
    std::string line;
    int synced = -1, put = -1, parent_synced = -1, old_renamed = -1, share_synced = -1;
    for (int n = 0; std::getline(in, line); ++n) {
        if (line.find("syncfs(") != std::string::npos) synced = n;
        if (line.find("renameat2(") != std::string::npos && line.find("appdata.partial\"") != std::string::npos)
            put = n;
        if (put >= 0 && parent_synced < 0 && line.find("fsync(") != std::string::npos &&
            line.find("<" + p.launcher.string() + ">") != std::string::npos)
            parent_synced = n;
        if (line.find("renameat2(") != std::string::npos && line.find("native.moved-") != std::string::npos)
            old_renamed = n;
        if (old_renamed >= 0 && share_synced < 0 && line.find("fsync(") != std::string::npos &&
            line.find("<" + p.share.string() + ">") != std::string::npos)
            share_synced = n;
    }
    EXPECT_GE(synced, 0);
    EXPECT_GT(put, synced);
    EXPECT_GT(parent_synced, put);
    EXPECT_GT(old_renamed, parent_synced);
    EXPECT_GT(share_synced, old_renamed);
}

}  // namespace
