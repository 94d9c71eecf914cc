/*
 * Pins down what the bug report maker writes and what it hides. The first tests feed plain strings
 * to the path redaction, the user name lookup, the byte cap and the version texts. The fixture
 * tests then build a home, a data folder and an output folder under the temporary directory, run
 * make_bug_report on them and read the ZIP back with the unzip tool. Home and time zone come from
 * the environment, so SetUp has to set them before a report is made.
 */
#include "core/bug_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/version.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9port;

namespace {

// Several rules meet in this table. A path under a given home becomes "~" whatever its letter
// case, and another name right after /Users/ or /home/ becomes <user>. In "/Users/../jane/x" the
// ".." stands where a user name would and becomes the first <user>; jane, known from the home's
// last component, becomes the second.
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
        // Whole components: another folder that begins with the name is
        // another user's; "//" and "." components change nothing.
        {"/Users/jane_b/x", "/Users/<user>/x"},
        {"/Users/jane.old/x", "/Users/<user>/x"},
        {"/Users/jane-2", "/Users/<user>"},
        {"/Users/./jane/x", "~/x"},
        {"/Users//./jane//x", "~//x"},
        {"/Users/.jane/x", "/Users/<user>/x"},
        {"/Users/../jane/x", "/Users/<user>/<user>/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact_paths(c.in, homes), c.out) << c.in;
    // A home given without its trailing slash has to work like the one above that has it.
    EXPECT_EQ(redact_paths("/home/jane/x", {"/home/jane"}), "~/x");
    // One home is a prefix of the other here. Matching plain text would turn the second path into
    // "~2/y"; matching whole components gives each home its own "~".
    EXPECT_EQ(redact_paths("/home/jane/x /home/jane2/y", {"/home/jane", "/home/jane2"}), "~/x ~/y");
}

// The user's own name goes wherever it stands as a whole path component,
// however the separators before it are spelled.
TEST(Redact, TheUsersNameInEveryFormOfPath) {
    // jane is missing from the names below on purpose: redact_paths has to take that name from the
    // last component of the home, which is why "/media/jane/usb" loses it too.
    const std::vector<std::string> homes = {"/home/jane"};
    const std::vector<std::string> names = {"bob.smith", "al"};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/home//jane/x", "~/x"},
        {"/home/./jane/x", "~/x"},
        {"\\/home\\/jane\\/x", "~\\/x"},
        {"/home/jane_b/x", "/home/<user>/x"},
        {"%2Fhome%2Fjane%2Fx", "%2Fhome%2F<user>%2Fx"},
        {"%2fhome%2fJANE", "%2fhome%2f<user>"},
        {"C:\\Users\\\\jane\\x", "C:\\Users\\\\<user>\\x"},
        {"%5CUsers%5cJane%5Cx", "%5CUsers%5c<user>%5Cx"},
        {"/media/jane/usb", "/media/<user>/usb"},
        {"/run/media/jane/usb", "/run/media/<user>/usb"},
        {"home/jane/x", "home/<user>/x"},
        {"file:///mnt/Jane: gone", "file:///mnt/<user>: gone"},
        {"/srv/jane.bak/x", "/srv/<user>.bak/x"},
        {"/srv/bob.smith/x /srv/al", "/srv/<user>/x /srv/<user>"},
        // Not a whole component, or not after a separator: left alone.
        {"/srv/janet/x", "/srv/janet/x"},
        {"/srv/xjane", "/srv/xjane"},
        {"/srv/jane\xC3\xA9", "/srv/jane\xC3\xA9"},
        {"hello jane and al", "hello jane and al"},
        {"jane/x", "jane/x"},
        {"/srv/alpha", "/srv/alpha"},
        {"%2F", "%2F"},
        {"%", "%"},
    };
    // Percent-encoded separators keep their spelling: "%2Fhome%2Fjane%2Fx" does not shrink to "~",
    // but the name in it still goes. What follows a name decides whether it ends there: "jane.bak"
    // loses its "jane", while "janet" and "jane" followed by a UTF-8 byte stay whole.
    for (const Case& c : cases) EXPECT_EQ(redact_paths(c.in, homes, names), c.out) << c.in;
    // Names that cannot be told apart as a component are not used.
    EXPECT_EQ(redact_paths("/x/../~/%/a<b/ /y", {}, {"..", "~", "%", "a<b", " ", "", "x/y"}), "/x/../~/%/a<b/ /y");
}

TEST(Redact, UserNamesFromEverySource) {
    const char* saved[] = {std::getenv("USER"), std::getenv("LOGNAME"), std::getenv("HOME")};
    setenv("USER", "alice", 1);
    setenv("LOGNAME", "al", 1);
    // The trailing slash checks that the name is taken from the last component that is not empty,
    // "hh" and not "".
    setenv("HOME", "/home/hh/", 1);
    std::vector<std::string> names = user_names();
    for (const char* want : {"alice", "al", "hh"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    // The password database gives a name that does not depend on the variables set above. A user
    // id without an entry there yields null, and then there is nothing to compare.
    if (const passwd* pw = getpwuid(geteuid())) {
        EXPECT_NE(std::find(names.begin(), names.end(), pw->pw_name), names.end()) << pw->pw_name;
    }
    // USER and LOGNAME now agree, so the list has to drop the duplicate.
    setenv("LOGNAME", "alice", 1);
    names = user_names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "alice"), 1);
    const char* vars[] = {"USER", "LOGNAME", "HOME"};
    for (int i = 0; i < 3; ++i) saved[i] ? (void)setenv(vars[i], saved[i], 1) : (void)unsetenv(vars[i]);
}

// A limit of 64 is split into a quarter for the head and the rest for the tail: 16 + 48 bytes kept
// of 80, so 16 are reported as left out. The marker comes on top of the limit. A limit of 63
// leaves the same text whole, and so does one equal to its size.
TEST(CapBytes, CutsTheMiddle) {
    // The letters show where the cuts fall: the head is 16 of the 30 a's, the tail 48 of the 50
    // b's, and the 16 bytes lost are 14 a's and 2 b's.
    std::string text(30, 'a');
    text += std::string(50, 'b');
    EXPECT_EQ(cap_bytes(text, 63), text);
    EXPECT_EQ(cap_bytes(text, 80), text);
    std::string capped = cap_bytes(text, 64);
    EXPECT_EQ(capped,
              std::string(16, 'a') + "\n\n[... 16 bytes left out of the bug report ...]\n\n" + std::string(48, 'b'));
}

// "<major>.<minor>.<patch>+" and 8 lower-case hex digits.
bool is_version(const std::string& v) {
    // The first '+' splits the text, and 9 is the '+' itself plus 8 hex digits. A second '+' would
    // land among the hex digits and be refused there.
    size_t plus = v.find('+');
    if (plus == std::string::npos || v.size() - plus != 9) return false;
    int dots = 0;
    // True once the number being read has a digit. Each dot needs it and clears it, so ".1.2" and
    // "1..2" fail at the dot, and "1.2." fails in the final return.
    bool digit = false;
    for (size_t i = 0; i < plus; ++i) {
        if (v[i] == '.') {
            if (!digit) return false;
            ++dots;
            digit = false;
        } else if (v[i] >= '0' && v[i] <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    for (size_t i = plus + 1; i < v.size(); ++i)
        if (!((v[i] >= '0' && v[i] <= '9') || (v[i] >= 'a' && v[i] <= 'f'))) return false;
    return dots == 2 && digit;
}

// Covers the texts that the report's version and system entries are built from. The helpers ending
// in _from take file contents as strings, so the results do not depend on the machine the test
// runs on.
TEST(Version, BannerAndSystemDescription) {
    EXPECT_EQ(version_banner("1.2.3+0badf00d", ""), "Vantor 3 native port 1.2.3+0badf00d");
    // An empty build date leaves the whole "(built ...)" part out, as the line above shows; no
    // empty brackets are printed.
    EXPECT_EQ(version_banner("1.2.3+0badf00d", "2026-12-16"), "Vantor 3 native port 1.2.3+0badf00d (built 2026-12-16)");
    // "<major>.<minor>.<patch>+<8 hex digits>": the commit when the build
    // could name one, eight zeros otherwise (a tree without git).
    std::string v = version();
    EXPECT_TRUE(is_version(v)) << v;
    // Ten characters is the length of a date written like 2026-12-16.
    EXPECT_EQ(build_date().size(), 10u);

    // PRETTY_NAME wins over NAME although NAME comes first, its quotes are removed, and the kernel
    // text follows in brackets. Without either key the name falls back to "Linux".
    EXPECT_EQ(
        os_description_from("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Linux 6.1 x86_64"),
        "Debian GNU/Linux 12 (bookworm) (Linux 6.1 x86_64)");
    EXPECT_EQ(os_description_from("", "Linux 6.1 x86_64"), "Linux (Linux 6.1 x86_64)");
    // The tab before the colon and the blanks at the end of the line must not reach the result.
    EXPECT_EQ(cpu_description_from("processor\t: 0\nmodel name\t: Example CPU @ 3.0GHz  \n"), "Example CPU @ 3.0GHz");
    EXPECT_EQ(cpu_description_from("processor\t: 0\n"), "unknown CPU");
}

// The build's version script, run as the build runs it, on a tree without
// git and on this source tree.
TEST(Version, ScriptNamesTheCommitOrZeros) {
    q9test::TempDir tmp;
    // Runs the script for one source tree and returns the version string found in the header it
    // writes. Both calls below share the same output path.
    auto run = [&](const fs::path& source) {
        fs::path out = tmp / "version.h";
        // A header left by an earlier call would otherwise answer for a run that wrote nothing.
        fs::remove(out);
        // CMake needs the -D definitions before -P, because the script reads only variables
        // defined ahead of it.
        EXPECT_TRUE(
            q9test::run_tool({Q9_CMAKE_COMMAND, "-DSOURCE_DIR=" + source.string(), "-DOUTPUT=" + out.string(),
                              "-DVERSION=1.2.3", "-P", std::string(Q9_SOURCE_DIR) + "/cmake/gen_version.cmake"}));
        std::vector<uint8_t> bytes = q9test::read_bytes(out);
        std::string text(bytes.begin(), bytes.end());
        const std::string define = "#define Q9_BUILD_VERSION \"";
        size_t at = text.find(define);
        // Returning the whole text lets the failing comparison show what the script wrote instead
        // of the define.
        if (at == std::string::npos) return text;
        at += define.size();
        return text.substr(at, text.find('"', at) - at);
    };
    fs::create_directories(tmp / "tree");
    EXPECT_EQ(run(tmp / "tree"), "1.2.3+00000000");

    // Stays empty if git is absent or the source tree is no checkout; the shell sends git's
    // complaint to /dev/null.
    std::string head;
    if (FILE* git =
            popen(("git -C '" + std::string(Q9_SOURCE_DIR) + "' rev-parse --short=8 HEAD 2>/dev/null").c_str(), "r")) {
        char buf[64] = {};
        if (fgets(buf, sizeof buf, git)) head = buf;
        pclose(git);
    }
    while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
    // The all-zeros case above has already been checked by the time this skips. Git prints more
    // than 8 digits when 8 would be ambiguous, and that skips too.
    if (head.size() != 8) GTEST_SKIP() << "the source tree is not a git checkout";
    EXPECT_EQ(run(Q9_SOURCE_DIR), "1.2.3+" + head);
}

// Gives each test a fresh tree: root/home/jane is the home, with the data folder inside it, and
// root/desk receives the archives. Keeping the output apart from the data lets tests count or list
// what a report left behind.
class BugReport : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs that share the temporary directory out of each
        // other's way; leftovers under the same name are removed first.
        root = fs::temp_directory_path() / ("q9_bug_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        data = root / "home" / "jane" / "data";
        out = root / "desk";
        fs::create_directories(data / "logs");
        fs::create_directories(out);
        // The home is a real folder under root, so paths in the logs and INI files are expected to
        // come back as "~/...".
        setenv("HOME", (root / "home" / "jane").c_str(), 1);
        unsetenv("USERPROFILE");
        // Archive names carry local time. With UTC fixed, the time 1735732800 used below is
        // 20250101-120000 on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    // With -p, unzip prints just the entry's bytes to the pipe. They are appended by count, not as
    // a C string, since the sparse log below is mostly NUL bytes.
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
    // Three runs against a limit of two. They are written out of date order, with the oldest last,
    // so the expected entries show that the date in the name decides and not the time of writing.
    for (const char* f : {"run-20250101-120000.log", "run-20250101-120000.pads.txt", "run-20250102-080000.log",
                          "run-20250102-080000.pads.txt", "run-20250101-110000.log"})
        write(data / "logs" / f, "log of " + std::string(f) + "\n");
    // Text entries would have this path redacted. The save has to arrive byte for byte, so the
    // same path must survive.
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
    // The order is part of the contract: the generated texts, the INI files, then the runs from
    // newest to oldest with each log before its pads file, and the save last.
    EXPECT_EQ(r.entries, (std::vector<std::string>{"README.txt", "version.txt", "system-info.txt", "pc_settings.ini",
                                                   "launcher.ini", "logs/run-20250102-080000.log",
                                                   "logs/run-20250102-080000.pads.txt", "logs/run-20250101-120000.log",
                                                   "logs/run-20250101-120000.pads.txt", "save/save.dat"}));
    std::string readme = unzip(r.path, "README.txt");
    std::string banner = version_banner(version(), build_date());
    EXPECT_EQ(
        readme,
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

    // Same input, same second: the name gets "-2", then "-3", and the earlier archives stay.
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
    // A save that was asked for and is gone does not fail the report. An entry named MISSING.txt
    // takes its place and says so, with the path redacted. INI files that do not exist add no
    // entry at all.
    in.save_path = data / "gone.sav";
    in.time = 1735732800;
    BugReportResult r = make_bug_report(in);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.entries,
              (std::vector<std::string>{"README.txt", "version.txt", "system-info.txt", "save/MISSING.txt"}));
    EXPECT_EQ(unzip(r.path, "system-info.txt"), "(no system information)\n");
    EXPECT_EQ(unzip(r.path, "save/MISSING.txt"), "The save file ~/data/gone.sav was asked for and is not there.\n");
    EXPECT_NE(unzip(r.path, "README.txt").find("Runs: none yet\n"), std::string::npos);

    // A missing output folder, on the other hand, is an error.
    in.folder = root / "nowhere";
    EXPECT_EQ(make_bug_report(in).error, "no folder to write the report to");
    // The first candidate that exists wins: the empty path and the missing folder are passed over,
    // and data, which exists too, comes too late.
    EXPECT_EQ(report_folder({"", root / "nowhere", out, data}), out);
}

// A log far larger than memory (sparse: 64 GiB that take no room) goes in as
// its head and tail, read alone; the result is cap_bytes of the whole.
TEST_F(BugReport, HugeSparseLogKeepsItsHeadAndTail) {
    const fs::path log = data / "logs" / "run-20250101-120000.log";
    const uint64_t size = uint64_t(64) << 30;
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the file is resized.
        std::ofstream(log, std::ios::binary) << "start of " << data.string() << "/x\n";
        fs::resize_file(log, size);
        // Opened without O_TRUNC, which would throw away the head. The end text is written at size
        // minus its own length, so the file keeps its exact size.
        int fd = ::open(log.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string end = "\nend of " + data.string() + "/y\n";
        ASSERT_EQ(::pwrite(fd, end.data(), end.size(), off_t(size - end.size())), ssize_t(end.size()));
        ::close(fd);
    }
    BugReportInput in;
    in.data_folder = data;
    in.folder = out;
    in.time = 1735732800;
    in.max_file_bytes = 1 << 16;  // the launcher keeps 24 MiB; a smaller cut keeps the test quick
    BugReportResult r = make_bug_report(in);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string got = unzip(r.path, "logs/run-20250101-120000.log");
    const uint64_t limit = in.max_file_bytes;
    std::string head = "start of " + data.string() + "/x\n";
    // The hole reads as NUL bytes. With a limit of 65536 the head is the start text padded to
    // 16384 bytes, and the tail is 49152 bytes that finish with the end text.
    head.resize(limit / 4, '\0');
    std::string tail = "\nend of " + data.string() + "/y\n";
    tail.insert(0, limit - limit / 4 - tail.size(), '\0');
    // 68719476736 - 65536 = 68719411200 bytes are left out, counted before redaction shortens any
    // path.
    const std::string marker =
        "\n\n[... " + std::to_string(size - limit) + " bytes left out of the bug report ...]\n\n";
    // Redaction runs over the text after the cut. Comparing inside EXPECT_TRUE keeps a mismatch
    // from printing two texts of 64 KiB.
    EXPECT_TRUE(got == redact_paths(head + marker + tail, home_folders(), user_names()));
    EXPECT_EQ(got.substr(0, 18), "start of ~/data/x\n");
    EXPECT_NE(got.find(marker), std::string::npos);
    EXPECT_TRUE(got.ends_with("\nend of ~/data/y\n")) << got.substr(got.size() - 40);

    // A small file cut the same way equals cap_bytes of its whole text.
    std::string text;
    // These lines come to 4390 bytes and hold no path, so the entry must equal the capped text
    // with nothing redacted. Writing them replaces the sparse file of the same name.
    for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
    write(data / "logs" / "run-20250101-120000.log", text);
    in.max_file_bytes = 1000;
    r = make_bug_report(in);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(unzip(r.path, "logs/run-20250101-120000.log"), cap_bytes(text, 1000));
}

// Every name of the second taken: the report is refused, nothing is replaced
// and nothing is left behind.
TEST_F(BugReport, EveryNameOfTheSecondTakenRefuses) {
    BugReportInput in;
    in.data_folder = data;
    in.folder = out;
    in.time = 1735732800;
    write(out / "bug-report-20250101-120000.zip", "mine");
    // The plain name and "-2" to "-99" make 99 names, all that one second can have.
    for (int n = 2; n <= 99; ++n) write(out / ("bug-report-20250101-120000-" + std::to_string(n) + ".zip"), "mine");
    BugReportResult r = make_bug_report(in);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error,
              "cannot finish " + (out / "bug-report-20250101-120000.zip").string() + ": every name for it is taken");
    EXPECT_TRUE(r.entries.empty());
    // Counting the files as well as reading them also catches a temporary file left beside the
    // archives.
    size_t files = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(out)) {
        ++files;
        std::ifstream f(e.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "mine") << e.path();
    }
    EXPECT_EQ(files, 99u);

    // A free name in the middle is taken.
    fs::remove(out / "bug-report-20250101-120000-57.zip");
    // 57 has taken names on both sides, so the search has to get past the lower ones and stop at
    // the gap.
    r = make_bug_report(in);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, out / "bug-report-20250101-120000-57.zip");
}

// A failure on the way (here a file no ZIP without ZIP64 can hold, with no
// cut asked for) leaves no archive at all.
TEST_F(BugReport, AFailedReportLeavesNothing) {
    const fs::path log = data / "logs" / "run-20250101-120000.log";
    std::ofstream(log, std::ios::binary) << "x";
    // 5 GiB is above the 4 GiB that a ZIP's 32-bit size fields can express; the file is sparse and
    // takes almost no room.
    fs::resize_file(log, uint64_t(5) << 30);
    BugReportInput in;
    in.data_folder = data;
    in.folder = out;
    in.time = 1735732800;
    // Zero means no cap, so the whole file would have to go in.
    in.max_file_bytes = 0;
    BugReportResult r = make_bug_report(in);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "logs/run-20250101-120000.log: too large for a ZIP without ZIP64");
    // No finished archive and no partial one: the output folder is as it was before the call.
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
