// Installing in place, going back, the journal's texts and the start-up
// clean-up, on packages made by GNU tar.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/sha256.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "update/installer.h"

namespace {

namespace fs = std::filesystem;
using namespace q9launcher::installer;

int sh(const std::string& cmd) { return std::system(("bash -c '" + cmd + "' >/dev/null 2>&1").c_str()); }

const Limits kLimits{1u << 30, 1ull << 32, 20000};

std::string sha_of(const fs::path& p) {
    q9port::Sha256Digest d{};
    EXPECT_TRUE(q9port::sha256_file(p, d));
    return q9port::sha256_hex(d);
}

// A package of the files (relative path → text) in the top folder.
fs::path make_package(const q9test::TempDir& dir, const std::string& name, const std::string& top,
                      const std::vector<std::pair<std::string, std::string>>& files) {
    fs::path src = dir / ("src-" + name);
    for (const auto& [rel, text] : files) q9test::write_bytes(src / top / rel, text);
    fs::path pkg = dir / (name + ".tar.gz");
    EXPECT_EQ(sh("cd " + src.string() + " && tar -czf " + pkg.string() + " " + top), 0);
    return pkg;
}

Result install_pkg(const fs::path& pkg, const fs::path& folder) { return install(pkg, folder, kLimits, sha_of(pkg)); }

std::string text_of(const fs::path& p) {
    auto b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

bool only_ours_left(const fs::path& folder) {
    return !fs::exists(fs::symlink_status(folder / kStaging)) && !fs::exists(fs::symlink_status(folder / kTrash));
}

TEST(Journal, PlanLogAndManifestTexts) {
    std::vector<SwapStep> steps = {{'C', "bin", ""}, {'R', ".update-staging/files/bin/x", "bin/x"}};
    EXPECT_EQ(plan_text(steps), "vantor3-native swap plan 1\nC\tbin\nR\t.update-staging/files/bin/x\tbin/x\n");
    std::vector<SwapStep> back;
    ASSERT_TRUE(parse_plan(plan_text(steps), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].second, "bin/x");
    const char* bad_plans[] = {
        "vantor3-native swap plan 2\n",
        "vantor3-native swap plan 1\nX\ta\n",
        "vantor3-native swap plan 1\nR\tbin/x\n",
        "vantor3-native swap plan 1\nC\ta\tb\n",
        "vantor3-native swap plan 1\nR\t../x\tb\n",
        "vantor3-native swap plan 1\nC\n",
    };
    for (const char* p : bad_plans) EXPECT_FALSE(parse_plan(p, back)) << p;

    UndoState s = parse_log("0\n1\n2");
    EXPECT_EQ(s.done, 2u);
    s = parse_log("0\n1\n2\n3\nu 3\nu 2\n");
    EXPECT_EQ(s.done, 4u);
    EXPECT_EQ(s.undone, (std::set<uint64_t>{2, 3}));

    Manifest m{"2.1.0", "2.0.0", {{"bin/x", true, false}, {"docs/a.txt", false, true}}};
    EXPECT_EQ(manifest_text(m),
              "vantor3-native update manifest 1\ninstalled 2.1.0\nprevious 2.0.0\n10 bin/x\n01 docs/a.txt\n");
    Manifest r;
    ASSERT_TRUE(parse_manifest(manifest_text(m), r));
    EXPECT_TRUE(r.entries[0].kept);
    EXPECT_FALSE(r.entries[0].present);
    const char* bad_manifests[] = {
        "vantor3-native update manifest 1\ninstalled 2\nprevious 1\n",
        "vantor3-native update manifest 1\ninstalled 2\nprevious 1\n11 bin/X\n11 bin/x\n",
        "vantor3-native update manifest 1\ninstalled 2\nprevious 1\n11 previous-version/x\n",
        "vantor3-native update manifest 1\ninstalled 2\nprevious 1\n12 x\n",
        "vantor3-native update manifest 1\nprevious 1\ninstalled 2\n11 x\n",
        "vantor3-native update manifest 1\ninstalled 2\nprevious 1\n11 a/\n",
    };
    for (const char* t : bad_manifests) EXPECT_FALSE(parse_manifest(t, r)) << t;
}

TEST(Install, FirstAndSecondInstallThenRollBackTwice) {
    q9test::TempDir dir;
    fs::path app = dir / "app";
    q9test::write_bytes(app / "VERSION.txt", "Vantor 3 native port 1.0.0\n");
    q9test::write_bytes(app / "bin/q9launcher", "old launcher");
    q9test::write_bytes(app / "mine.txt", "not in any package");
    q9test::write_bytes(app / "appdata/save.bin", "a save");
    const std::string t2 = "vantor3-native-2.0.0", t3 = "vantor3-native-3.0.0";
    fs::path p2 = make_package(dir, "p2", t2, {{"bin/q9launcher", "launcher 2"}, {"docs/x.txt", "new doc"}});
    Result r = install_pkg(p2, app);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(text_of(app / "bin/q9launcher"), "launcher 2");
    EXPECT_EQ(text_of(app / "docs/x.txt"), "new doc");
    EXPECT_EQ(text_of(app / "previous-version/bin/q9launcher"), "old launcher");
    // No VERSION.txt in the package: the version comes from its top folder.
    EXPECT_EQ(text_of(app / "previous-version/.update-manifest"),
              "vantor3-native update manifest 1\ninstalled 2.0.0\nprevious 1.0.0\n11 bin/q9launcher\n01 docs/x.txt\n");
    EXPECT_TRUE(only_ours_left(app));
    EXPECT_EQ(previous_version(app), "1.0.0");

    fs::path p3 = make_package(dir, "p3", t3, {{"bin/q9launcher", "launcher 3"}, {"VERSION.txt", "3.0.0\n"}});
    r = install_pkg(p3, app);
    ASSERT_TRUE(r.ok) << r.error;
    // The first install's previous version went to the trash and is gone.
    EXPECT_EQ(text_of(app / "previous-version/bin/q9launcher"), "launcher 2");
    EXPECT_FALSE(fs::exists(app / "previous-version/docs"));
    // The version the install folder's own VERSION.txt named before.
    EXPECT_EQ(previous_version(app), "1.0.0");
    EXPECT_TRUE(only_ours_left(app));

    r = roll_back(app);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(text_of(app / "bin/q9launcher"), "launcher 2");
    EXPECT_EQ(text_of(app / "VERSION.txt"), "Vantor 3 native port 1.0.0\n");
    EXPECT_EQ(previous_version(app), "3.0.0");
    r = roll_back(app);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(text_of(app / "bin/q9launcher"), "launcher 3");
    EXPECT_EQ(text_of(app / "previous-version/bin/q9launcher"), "launcher 2");
    EXPECT_EQ(text_of(app / "mine.txt"), "not in any package");
    EXPECT_EQ(text_of(app / "appdata/save.bin"), "a save");
    EXPECT_TRUE(only_ours_left(app));
}

TEST(Install, RefusalsLeaveTheFolderAsItWas) {
    q9test::TempDir dir;
    fs::path app = dir / "app";
    q9test::write_bytes(app / "bin/tool/inner", "a folder where the package has a file");
    q9test::write_bytes(app / "data", "a file where the package needs a folder");
    const std::string t = "vantor3-native-2.0.0";
    q9test::write_bytes(dir / "pic.png", std::string("\x89PNG\r\n\x1a\n", 8));
    Result r = install(dir / "pic.png", app, kLimits, "");
    EXPECT_EQ(r.error, "not a release package (a .zip or .tar.gz)");
    EXPECT_FALSE(fs::exists(app / kStaging));

    fs::path a = make_package(dir, "a", t, {{"bin/tool", "x"}});
    EXPECT_EQ(install_pkg(a, app).error, "bin/tool: the install folder has a folder there, the update has a file");
    EXPECT_TRUE(only_ours_left(app));
    fs::path b = make_package(dir, "b", t, {{"data/a.txt", "x"}});
    EXPECT_EQ(install_pkg(b, app).error, "data: the install folder has a file there, the update needs a folder");
    EXPECT_TRUE(only_ours_left(app));
    // The bytes unpacked are the bytes signed.
    fs::path c = make_package(dir, "c", t, {{"ok.txt", "x"}});
    r = install(c, app, kLimits, std::string(64, '0'));
    EXPECT_EQ(r.error, "the package does not match its signed checksum");
    EXPECT_FALSE(fs::exists(app / "ok.txt"));
    EXPECT_TRUE(only_ours_left(app));
    // Never through a link.
    fs::create_symlink(c, dir / "link.tar.gz");
    EXPECT_EQ(install_pkg(dir / "link.tar.gz", app).error, "cannot read the package " + (dir / "link.tar.gz").string());
}

TEST(Install, ARunningProgramIsReplacedByRename) {
    q9test::TempDir dir;
    fs::path app = dir / "app";
    fs::create_directories(app);
    fs::copy_file("/bin/sleep", app / "sleep");
    pid_t pid = fork();
    if (pid == 0) {
        execl((app / "sleep").c_str(), "sleep", "30", (char*)nullptr);
        _exit(127);
    }
    usleep(100000);
    fs::path p = make_package(dir, "p", "vantor3-native-2.0", {{"sleep", "#!/bin/sh\n"}});
    Result r = install_pkg(p, app);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(text_of(app / "sleep"), "#!/bin/sh\n");
}

TEST(Install, PlanOrderForNewFoldersAndPreviousVersion) {
    // The plan is seen by cutting the swap short: a file of the package is
    // gone from the staging area when its step comes, so the swap fails,
    // undoes and reports; we read the plan from a stand-alone build instead.
    q9test::TempDir dir;
    fs::path app = dir / "app";
    q9test::write_bytes(app / "bin/x", "old");
    std::vector<SwapStep> steps = {{'N', "previous-version", ""},
                                   {'R', "bin/x", "previous-version/bin/x"},
                                   {'R', ".update-staging/files/gone", "gone"}};
    ASSERT_TRUE(prepare_staging(app));
    Result r = swap(app, steps, 1, "the update");
    EXPECT_EQ(r.error, "the update failed, nothing was changed: .update-staging/files/gone is gone");
    EXPECT_EQ(text_of(app / "bin/x"), "old");
    EXPECT_FALSE(fs::exists(app / "previous-version"));
    EXPECT_TRUE(only_ours_left(app));
}

TEST(CleanUp, LeftoversAtStart) {
    q9test::TempDir dir;
    fs::path app = dir / "app";
    // Staging without a plan: discarded, trash too.
    q9test::write_bytes(app / ".update-staging/files/a", "x");
    q9test::write_bytes(app / ".update-trash/staging/b", "x");
    clean_leftovers(app);
    EXPECT_TRUE(only_ours_left(app));

    // A bad plan: nothing touched, and the next install stops.
    q9test::write_bytes(app / ".update-staging/swap-plan", "vantor3-native swap plan 1\nX\ta\n");
    clean_leftovers(app);
    EXPECT_TRUE(fs::exists(app / ".update-staging/swap-plan"));
    std::string err;
    EXPECT_FALSE(prepare_staging(app, &err));
    EXPECT_EQ(err, "an earlier update was cut short and could not be undone yet (.update-staging is still there)");
    fs::remove_all(app / ".update-staging");

    // Four steps done (and logged): all four undone, last first; a log line
    // "u 3" from an undo cut short skips step 3.
    q9test::write_bytes(app / "a", "new a");
    q9test::write_bytes(app / "previous-version/a", "old a");
    // Step 4 was undone already (its line "u 4" is complete): the new b is
    // back in the staging area.
    q9test::write_bytes(app / ".update-staging/files/b", "new b");
    q9test::write_bytes(app / "previous-version/b", "old b");
    std::vector<SwapStep> steps = {{'N', "previous-version", ""},
                                   {'R', "a", "previous-version/a"},
                                   {'R', ".update-staging/files/a", "a"},
                                   {'R', "b", "previous-version/b"},
                                   {'R', ".update-staging/files/b", "b"}};
    fs::create_directories(app / ".update-staging/files");
    q9test::write_bytes(app / ".update-staging/swap-plan", plan_text(steps));
    q9test::write_bytes(app / ".update-staging/swap-done", "0\n1\n2\n3\n4\nu 4\nu 3");  // the last line is cut
    clean_leftovers(app);
    EXPECT_TRUE(only_ours_left(app));
    EXPECT_EQ(text_of(app / "a"), "old a");
    EXPECT_EQ(text_of(app / "b"), "old b");  // step 3 was undone again: the cut line does not count
    EXPECT_FALSE(fs::exists(app / "previous-version"));
}

// The install folder's files and folders outside the updater's work areas
// ("<path>/" for a folder), with their contents.
std::map<std::string, std::string> tree_of(const fs::path& app) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(app); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), app).string();
        if (rel == kStaging || rel == kTrash || rel == kLock) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        out[it->is_directory() ? rel + "/" : rel] = it->is_directory() ? "" : text_of(it->path());
    }
    return out;
}

// The log is synced once per group of steps, so a power loss may keep moves
// of the last group whose log lines it lost (but never lose the lines of an
// earlier group). For every number of steps carried out and every log the
// disk may have kept then, the clean-up puts the folder back as it was: an
// install's moves, and a roll-back's, whose third move of a file takes a
// name its first move filled and so opens a new group.
TEST(CleanUp, MovesWhoseLogLinesALossDroppedArePutBack) {
    const std::string f = std::string(kStaging) + "/files/", p = std::string(kPrevious) + "/";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<SwapStep> steps;
        std::vector<size_t> groups;
    };
    const Case cases[] = {
        {"install",
         {{"a", "old a"}, {"sub/b", "old b"}, {f + "a", "new a"}, {f + "sub/b", "new b"}, {f + "new/c", "new c"}},
         {{'N', kPrevious, ""},
          {'C', "new", ""},
          {'R', "a", p + "a"},
          {'R', f + "a", "a"},
          {'R', f + "new/c", "new/c"},
          {'R', "sub/b", p + "sub/b"},
          {'R', f + "sub/b", "sub/b"}},
         {7}},
        {"roll-back",
         {{"x", "current x"}, {p + "x", "earlier x"}, {"y", "current y"}, {p + "y", "earlier y"}},
         {{'R', "x", f + "x"},
          {'R', p + "x", "x"},
          {'R', f + "x", p + "x"},
          {'R', "y", f + "y"},
          {'R', p + "y", "y"},
          {'R', f + "y", p + "y"}},
         {2, 5, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(swap_groups(c.steps), c.groups) << c.name;
        for (size_t done = 0; done <= c.steps.size(); ++done) {
            // The lines of every group before the one of the last move are on disk.
            size_t least = 0;
            for (size_t end : c.groups)
                if (end < done) least = end;
            for (size_t logged = least; logged <= done; ++logged) {
                const std::string what = std::string(c.name) + ": " + std::to_string(done) + " steps done, " +
                                         std::to_string(logged) + " logged";
                q9test::TempDir dir;
                const fs::path app = dir / "app";
                for (const auto& [rel, text] : c.files) q9test::write_bytes(app / rel, text);
                const std::map<std::string, std::string> before = tree_of(app);
                for (size_t i = 0; i < done; ++i) {
                    const SwapStep& s = c.steps[i];
                    if (s.kind == 'N' || s.kind == 'C') {
                        ASSERT_TRUE(fs::create_directory(app / s.first)) << what;
                        continue;
                    }
                    fs::create_directories((app / s.second).parent_path());
                    ASSERT_TRUE(move_in_install(app, s.first, s.second)) << what;
                }
                std::string log;
                for (size_t i = 0; i < logged; ++i) log += std::to_string(i) + "\n";
                q9test::write_bytes(app / kStaging / "swap-plan", plan_text(c.steps));
                q9test::write_bytes(app / kStaging / "swap-done", log);
                clean_leftovers(app);
                EXPECT_TRUE(only_ours_left(app)) << what;
                EXPECT_EQ(tree_of(app), before) << what;
            }
        }
    }
}

// While another holds the install lock, the clean-up leaves a journal alone
// and an install or a roll-back is refused; a lock file that a killed holder
// left goes with the next clean-up.
TEST(CleanUp, AHeldLockLeavesEverythingAlone) {
    q9test::TempDir dir;
    fs::path app = dir / "app";
    q9test::write_bytes(app / "bin/x", "old");
    fs::path p = make_package(dir, "p", "vantor3-native-2.0", {{"bin/x", "new"}});
    ASSERT_TRUE(install_pkg(p, app).ok);
    EXPECT_FALSE(fs::exists(app / kLock));
    q9test::write_bytes(app / ".update-staging/files/a", "x");
    {
        InstallLock other(app);
        ASSERT_TRUE(other.held()) << other.error();
        clean_leftovers(app);
        EXPECT_TRUE(fs::exists(app / ".update-staging/files/a"));
        EXPECT_EQ(install_pkg(p, app).error, kBusy);
        EXPECT_EQ(roll_back(app).error, kBusy);
        InstallLock second(app);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.error(), kBusy);
    }
    EXPECT_FALSE(fs::exists(app / kLock));
    clean_leftovers(app);
    EXPECT_TRUE(only_ours_left(app));
    EXPECT_EQ(text_of(app / "bin/x"), "new");

    q9test::write_bytes(app / kLock, "");
    clean_leftovers(app);
    EXPECT_FALSE(fs::exists(app / kLock));
    EXPECT_EQ(install_pkg(p, dir / "none").error, "the install folder " + dir.str("none") + " is not there");
}

// A staging area or a trash that is a link to a folder outside (a player's
// or another program's doing) is refused: the clean-up says why on the
// console and leaves it, an install and a roll-back are refused with the
// reason, and nothing is moved into, written to or removed from the link's
// destination. The outside folder holds what the updater would act on
// there: a plan and staged files, or a name its moves would take.
TEST(CleanUp, AStagingAreaOrTrashThatIsALinkIsLeftAlone) {
    for (const char* linked : {kStaging, kTrash}) {
        SCOPED_TRACE(linked);
        q9test::TempDir dir;
        const fs::path app = dir / "app", outside = dir / "outside";
        q9test::write_bytes(app / "bin/x", "old");
        const fs::path p = make_package(dir, "p", "vantor3-native-2.0", {{"bin/x", "new"}});
        ASSERT_TRUE(install_pkg(p, app).ok);  // previous-version is there: the next install sets it aside
        q9test::write_bytes(outside / "keep.txt", "mine");
        q9test::write_bytes(outside / "swap-plan", plan_text({{'C', "made", ""}}));
        q9test::write_bytes(outside / "files/a", "x");
        if (std::string(linked) == kTrash) q9test::write_bytes(app / ".update-staging/files/a", "x");
        fs::create_directory_symlink(outside, app / linked);
        const auto listing = [](const fs::path& folder) {
            std::map<std::string, std::string> out;
            for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
                out[fs::relative(it->path(), folder).string()] = it->is_directory() ? "/" : text_of(it->path());
            return out;
        };
        const auto before = listing(outside);
        const std::string why = std::string(linked) + " is a link, not a folder of the install folder";

        testing::internal::CaptureStderr();
        clean_leftovers(app);
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find(why), std::string::npos) << console;
        EXPECT_TRUE(fs::is_symlink(app / linked));
        EXPECT_FALSE(fs::exists(app / "made"));

        const Result installed = install_pkg(p, app);
        EXPECT_FALSE(installed.ok);
        EXPECT_EQ(installed.error, why);
        const Result back = roll_back(app);
        EXPECT_FALSE(back.ok);
        EXPECT_EQ(back.error, why);
        EXPECT_EQ(text_of(app / "bin/x"), "new");
        EXPECT_EQ(listing(outside), before);
        EXPECT_TRUE(fs::is_symlink(app / linked));
    }
}

TEST(RollBack, KeptFileBecameAFolder) {
    q9test::TempDir dir;
    fs::path app = dir / "app";
    q9test::write_bytes(app / "bin/x", "old");
    fs::path p = make_package(dir, "p", "vantor3-native-2.0", {{"bin/x", "new"}});
    ASSERT_TRUE(install_pkg(p, app).ok);
    EXPECT_TRUE(can_roll_back(app));
    fs::remove(app / "previous-version/bin/x");
    fs::create_directories(app / "previous-version/bin/x");
    EXPECT_FALSE(can_roll_back(app));
    EXPECT_EQ(previous_version(app), "");
    EXPECT_EQ(roll_back(app).error, "there is no complete earlier version to go back to");
}

TEST(Facts, VersionFile) {
    q9test::TempDir dir;
    struct Case {
        std::string text;
        std::string want;
    };
    const Case cases[] = {
        {"Vantor 3 native port 2.1.0  \r\nmore\n", "2.1.0"},
        {"2.1.0\n", "2.1.0"},
        {"2.1\t0\n", ""},
        {std::string(5000, 'a'), ""},
        {std::string(99, 'a') + "\xc3\xa9" + "b\n", std::string(99, 'a')},
    };
    for (const Case& c : cases) {
        q9test::write_bytes(dir / "VERSION.txt", c.text);
        EXPECT_EQ(read_version_file(dir.path()), c.want) << c.text;
    }
    fs::remove(dir / "VERSION.txt");
    q9test::write_bytes(dir / "App.app/Contents/Resources/VERSION.txt", "Vantor 3 native port 3.0\n");
    fs::create_directories(dir / "App.app/Contents/MacOS");
    EXPECT_EQ(installed_version(dir / "App.app/Contents/MacOS"), "3.0");
}

TEST(Facts, InstallBlocker) {
    q9test::TempDir dir;
    EXPECT_EQ(install_blocker(dir.path(), true, true),
              "this is an AppImage, which cannot change itself: download the new AppImage from the release page");
    EXPECT_EQ(install_blocker(dir.path(), false, true),
              "this is a Flatpak: update it with your software manager (or flatpak update)");
    EXPECT_EQ(install_blocker(dir / "none", false, false), "the install folder was not found");
    EXPECT_EQ(install_blocker(dir.path(), false, false), "");
    EXPECT_FALSE(fs::exists(dir / ".update-write-test"));
    // A read-only bind mount in a private mount namespace (root ignores modes).
    fs::create_directories(dir / "ro");
    std::string probe = std::string(Q9_INSTALLER_PROBE);
    int rc = sh("unshare -m bash -c \"mount --bind " + dir.str("ro") + " " + dir.str("ro") +
                " && mount -o remount,ro,bind " + dir.str("ro") + " && { " + probe + " " + dir.str("ro") + " > " +
                dir.str("answer") + "; true; }\"");
    if (rc != 0) {
        if (std::getenv("CI")) FAIL() << "no private mount namespace here";
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(text_of(dir / "answer"),
              "the install folder (" + dir.str("ro") +
                  ") cannot be written by you: move the game to a folder of your own, or download the update from the "
                  "release page\n");
    EXPECT_FALSE(fs::exists(dir / "ro/.update-write-test"));
}

}  // namespace
