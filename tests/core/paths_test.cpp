/*
 * Checks how stored paths are made relative to the launcher's folder and turned back, the names of
 * the files in the data folder, and how the program finds its own real path. The path conversions
 * are tested as text, on folders that need not exist. The last test differs: it starts this test
 * program again through a symbolic link and compares what the second process sees.
 */
#include "core/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace q9launcher;

namespace {

// Paths are compared by whole elements and by case, so /Apps/Portable is not under /Apps/Port. Dot
// elements are resolved first: x/../y becomes y, while ../Other leads outside and the text is then
// kept exactly as given. An empty launcher folder leaves the text alone.
TEST(InstallForm, StoredTextsFollowTheLauncherFolder) {
    struct Case {
        const char* text;
        const char* launcher;
        const char* stored;
    } cases[] = {
        {"/Apps/Port/saves", "/Apps/Port", "<install>/saves"},
        {"/Apps/Port/saves", "/Apps/Port/", "<install>/saves"},
        {"/Apps/Port", "/Apps/Port", "<install>"},
        {"/Apps/Port/x/../y", "/Apps/Port", "<install>/y"},
        {"/Apps/Port/../Other/x", "/Apps/Port", "/Apps/Port/../Other/x"},
        {"/Apps/Portable/x", "/Apps/Port", "/Apps/Portable/x"},
        {"/apps/port/x", "/Apps/Port", "/apps/port/x"},
        {"relative/x", "/Apps/Port", "relative/x"},
        {"", "/Apps/Port", ""},
        {"<install>/z", "/Apps/Port", "<install>/z"},
        {"/Apps/Port//a/./b", "/Apps/Port", "<install>/a/b"},
        {"/Apps/Port/x", "", "/Apps/Port/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_to_install_relative(c.text, c.launcher), c.stored) << c.text << " under " << c.launcher;
}

// The marker counts only at the start of the text. Separators after it, of either kind, collapse
// to one, and one is added where it is missing. A lone byte E9, which is not valid UTF-8, is taken
// as the character it stands for in Latin-1 and becomes C3 A9.
TEST(InstallForm, StoredTextsResolveAgainstTheLauncherFolder) {
    struct Case {
        const char* stored;
        const char* launcher;
        const char* path;
    } cases[] = {
        {"<install>", "/Apps/Port", "/Apps/Port"},
        {"<install>/saves", "/Apps/Port", "/Apps/Port/saves"},
        {"<install>//saves", "/Apps/Port", "/Apps/Port/saves"},
        {"<install>\\saves", "/Apps/Port", "/Apps/Port/saves"},
        {"<install>x", "/Apps/Port", "/Apps/Port/x"},
        {"/elsewhere/<install>", "/Apps/Port", "/elsewhere/<install>"},
        {"<install>/saves", "", "<install>/saves"},
        {"<install>/caf\xE9", "/Apps/Port", "/Apps/Port/caf\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_from_install_relative(c.stored, c.launcher), c.path) << c.stored << " under " << c.launcher;
}

TEST(DataFolderNames, AppendOneElement) {
    fs::path data = "/home/p/.local/share/q9port/native";
    EXPECT_EQ(settings_file(data), data / "pc_settings.ini");
    EXPECT_EQ(run_state_file(data), data / "run_state.ini");
    EXPECT_EQ(config_file(data), data / "launcher.ini");
    EXPECT_EQ(logs_folder(data), data / "logs");
    EXPECT_EQ(saves_folder(data), data / "saves");
    // An empty override means the same as none; one that is not empty replaces the whole path.
    EXPECT_EQ(saves_folder(data, ""), data / "saves");
    EXPECT_EQ(saves_folder(data, "/mnt/saves"), fs::path("/mnt/saves"));
    EXPECT_EQ(null_device(), fs::path("/dev/null"));
    EXPECT_EQ(utf8_of(path_from_utf8("/a/caf\xE9")), "/a/caf\xE9");  // bytes pass unchanged
}

TEST(SelfExePath, ResolvesSymbolicLinksToTheCanonicalProgram) {
    fs::path exe = self_exe_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_TRUE(fs::is_regular_file(exe));
    EXPECT_EQ(launcher_folder(), exe.parent_path());

    if (std::getenv("Q9_SELF_EXE_CHILD")) {
        // Started through the link below: report what we see.
        std::printf("%s\n", exe.c_str());
        // The child must stop here, or it would make a link and start a further child in its turn.
        return;
    }
    fs::path dir = fs::temp_directory_path() / ("q9_self_exe_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path link = dir / "linked-launcher";
    fs::create_symlink(exe, link);
    // The child runs this one test, whichever share of the cases the parent
    // runs (GoogleTest's sharding variables).
    std::string cmd = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX Q9_SELF_EXE_CHILD=1 '" + link.string() +
                      "' --gtest_filter=SelfExePath.* 2>/dev/null | grep '^/' > '" + (dir / "out").string() + "'";
    // The grep keeps only the line with the path out of GoogleTest's own output. Its status is the
    // pipeline's, so 0 also shows that the child printed such a line.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "out");
    std::string seen;
    std::getline(in, seen);
    EXPECT_EQ(seen, exe.string());
    fs::remove_all(dir);
}

}  // namespace
