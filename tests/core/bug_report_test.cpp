#include "core/bug_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/version.h"

namespace fs = std::filesystem;
using namespace q9port;

namespace {

TEST(Redact, HomesAndOtherUsers) {
    std::vector<std::string> homes = {"/Users/jane/"};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/Users/jane/Library/x", "~/Library/x"},
        {"/users/JANE/x", "~/x"},
        {"\\Users\\jane\\x", "~\\x"},
        {"/Users/janet/x", "/Users/<user>/x"},
        {"/home/bob/x", "/home/<user>/x"},
        {"/Users/Jane Doe/x", "~ Doe/x"},  // the home matches: a space is no letter
        {"/Users/John Doe/x", "/Users/<user>/x"},
        {"log: \"/home/bob\" done", "log: \"/home/<user>\" done"},
        {"/home//x", "/home//x"},
        {"/homes/x", "/homes/x"},
        {"/Users/jane", "~"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_paths(c.in, homes), c.out) << c.in;
    EXPECT_EQ(redact_paths("/home/jane/x", {"/home/jane"}), "~/x");
    EXPECT_EQ(redact_paths("/home/jane/x /home/jane2/y", {"/home/jane", "/home/jane2"}), "~/x ~/y");
}

TEST(CapBytes, CutsTheMiddle) {
    std::string text(30, 'a');
    text += std::string(50, 'b');
    EXPECT_EQ(cap_bytes(text, 63), text);
    EXPECT_EQ(cap_bytes(text, 80), text);
    std::string capped = cap_bytes(text, 64);
    EXPECT_EQ(capped, std::string(16, 'a') + "\n\n[... 16 bytes left out of the bug report ...]\n\n" +
                          std::string(48, 'b'));
}

TEST(Version, BannerAndSystemDescription) {
    EXPECT_EQ(version_banner("1.2.3+0badf00d", ""), "Vantor 3 native port 1.2.3+0badf00d");
    EXPECT_EQ(version_banner("1.2.3+0badf00d", "2026-12-16"), "Vantor 3 native port 1.2.3+0badf00d (built 2026-12-16)");
    std::string v = version();
    ASSERT_GE(v.size(), 14u);
    EXPECT_EQ(v.find('+'), v.size() - 9) << v;
    EXPECT_NE(v.substr(v.size() - 8), "00000000");  // the commit of this build, not a placeholder
    EXPECT_EQ(build_date().size(), 10u);

    EXPECT_EQ(os_description_from("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Linux 6.1 x86_64"),
              "Debian GNU/Linux 12 (bookworm) (Linux 6.1 x86_64)");
    EXPECT_EQ(os_description_from("", "Linux 6.1 x86_64"), "Linux (Linux 6.1 x86_64)");
    EXPECT_EQ(cpu_description_from("processor\t: 0\nmodel name\t: Example CPU @ 3.0GHz  \n"), "Example CPU @ 3.0GHz");
    EXPECT_EQ(cpu_description_from("processor\t: 0\n"), "unknown CPU");

    std::string info = system_info("", false);  // SDL video not started
    EXPECT_NE(info.find("\ngpu: (not asked)\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\ndisplay: (none found: SDL video not started)\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nsdl: 3.2."), std::string::npos) << info;
    EXPECT_EQ(info.find("version: Vantor 3 native port "), 0u);
    EXPECT_NE(system_info("My GPU (vulkan)", true).find("\ngpu: My GPU (vulkan)\n"), std::string::npos);
}

class BugReport : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("q9_bug_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        data = root / "home" / "jane" / "data";
        out = root / "desk";
        fs::create_directories(data / "logs");
        fs::create_directories(out);
        setenv("HOME", (root / "home" / "jane").c_str(), 1);
        unsetenv("USERPROFILE");
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string unzip(const fs::path& zip, const std::string& entry) {
        std::string cmd = "unzip -p '" + zip.string() + "' '" + entry + "'";
        std::string s;
        FILE* f = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        pclose(f);
        return s;
    }
    fs::path root, data, out;
};

TEST_F(BugReport, EntriesInOrderRedactedAndNamedPerSecond) {
    write(data / "pc_settings.ini", "hd_folder = " + (root / "home" / "jane" / "hd").string() + "\n");
    write(data / "launcher.ini", "game_dir = /home/bob/game.chd\n");
    for (const char* f : {"run-20250101-120000.log", "run-20250101-120000.pads.txt", "run-20250102-080000.log",
                          "run-20250102-080000.pads.txt", "run-20250101-110000.log"})
        write(data / "logs" / f, "log of " + std::string(f) + "\n");
    write(data / "save.dat", "/home/jane/should-stay-unredacted");

    BugReportInput in;
    in.data_folder = data;
    in.folder = out;
    in.max_runs = 2;
    in.save_path = data / "save.dat";
    in.system_description = "os: test\n";
    in.time = 1735732800;
    BugReportResult r = make_bug_report(in);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, out / "bug-report-20250101-120000.zip");
    EXPECT_EQ(r.entries, (std::vector<std::string>{
                             "README.txt", "version.txt", "system-info.txt", "pc_settings.ini", "launcher.ini",
                             "logs/run-20250102-080000.log", "logs/run-20250102-080000.pads.txt",
                             "logs/run-20250101-120000.log", "logs/run-20250101-120000.pads.txt", "save/save.dat"}));
    std::string readme = unzip(r.path, "README.txt");
    std::string banner = version_banner(version(), build_date());
    EXPECT_EQ(readme,
              "Vantor 3 native port -- bug report\n\n" + banner +
                  "\nMade by the launcher at 20250101-120000 (local time).\n\n"
                  "version.txt       the build\n"
                  "system-info.txt   OS, CPU, RAM, GPU and driver, display\n"
                  "*.ini             the PC settings, the launcher's choices, the last run's state, the mods' load order\n"
                  "logs/             the newest runs: run-<date-time>.log (the game's output) and .pads.txt (its controls,\n"
                  "                  replayable: dadezo_zovi --replay-pad <file>)\n"
                  "save/              the active save file (asked for)\n"
                  "No game data is in this archive.\n\nRuns:\n  run-20250102-080000\n  run-20250101-120000\n");
    EXPECT_EQ(unzip(r.path, "pc_settings.ini"), "hd_folder = ~/hd\n");
    EXPECT_EQ(unzip(r.path, "launcher.ini"), "game_dir = /home/<user>/game.chd\n");
    EXPECT_EQ(unzip(r.path, "save/save.dat"), "/home/jane/should-stay-unredacted");

    BugReportResult second = make_bug_report(in);
    BugReportResult third = make_bug_report(in);
    ASSERT_TRUE(second.ok && third.ok);
    EXPECT_EQ(second.path, out / "bug-report-20250101-120000-2.zip");
    EXPECT_EQ(third.path, out / "bug-report-20250101-120000-3.zip");
}

TEST_F(BugReport, MissingSaveNoRunsAndNoFolder) {
    BugReportInput in;
    in.data_folder = data;
    in.folder = out;
    in.save_path = data / "gone.sav";
    in.time = 1735732800;
    BugReportResult r = make_bug_report(in);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.entries, (std::vector<std::string>{"README.txt", "version.txt", "system-info.txt", "save/MISSING.txt"}));
    EXPECT_EQ(unzip(r.path, "system-info.txt"), "(no system information)\n");
    EXPECT_EQ(unzip(r.path, "save/MISSING.txt"), "The save file ~/data/gone.sav was asked for and is not there.\n");
    EXPECT_NE(unzip(r.path, "README.txt").find("Runs: none yet\n"), std::string::npos);

    in.folder = root / "nowhere";
    EXPECT_EQ(make_bug_report(in).error, "no folder to write the report to");
    EXPECT_EQ(report_folder({"", root / "nowhere", out, data}), out);
}

}  // namespace
