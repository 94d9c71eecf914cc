#include "core/run_logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace q9launcher;

namespace {

class RunLogs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("q9_runlogs_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    fs::path dir;
};

TEST_F(RunLogs, NewestFirstEachRunOnce) {
    for (const char* f : {"run-20250101-120000.log", "run-20250101-120000.pads.txt", "run-20250101-120000-2.log",
                          "run-20250102-080000.log", "run-2025.log", "run-20250101-120000-.log",
                          "run-20250101-120000-2a.log", "run-20250101-120000-10.log"})
        touch(f);
    fs::create_directories(dir / "run-20250103-000000");
    fs::create_symlink(dir / "run-20250102-080000.log", dir / "run-20240101-000000.log");
    EXPECT_EQ(list_run_logs(dir),
              (std::vector<std::string>{"run-20250102-080000", "run-20250101-120000-10", "run-20250101-120000-2",
                                        "run-20250101-120000", "run-20240101-000000"}));
    EXPECT_TRUE(list_run_logs(dir / "missing").empty());
}

TEST(RunLogNames, StemsAndControllerLogs) {
    EXPECT_EQ(file_name_text("/x/run-1.tar.gz"), "run-1");
    EXPECT_EQ(file_name_text("/x/README"), "README");
    EXPECT_EQ(pads_log_path("logs/run-x.log").second, fs::path("logs/run-x.pads.txt"));
    EXPECT_EQ(pads_log_path("logs/run-x.txt").second, fs::path("logs/run-x.txt.pads.txt"));
    std::string stamp;
    int counter = 0;
    EXPECT_TRUE(parse_run_stem("run-20250101-120000", stamp, counter));
    EXPECT_EQ(stamp, "20250101-120000");
    EXPECT_EQ(counter, 1);
    EXPECT_TRUE(parse_run_stem("run-20250101-120000-7", stamp, counter));
    EXPECT_EQ(counter, 7);
    for (const char* bad :
         {"run-20250101-120000-", "run-20250101-120000-2a", "run-2025010-1120000", "walk-20250101-120000"})
        EXPECT_FALSE(parse_run_stem(bad, stamp, counter)) << bad;
}

TEST_F(RunLogs, NameSkipsTakenRunsAndLeftoverControllerLogs) {
    setenv("TZ", "UTC", 1);
    tzset();
    time_t now = 1735732800;  // 2025-01-01 12:00:00 UTC
    EXPECT_EQ(run_log_name(dir, now).first, dir / "run-20250101-120000.log");
    touch("run-20250101-120000.log");
    touch("run-20250101-120000-2.pads.txt");
    auto [log, pads] = run_log_name(dir, now);
    EXPECT_EQ(log, dir / "run-20250101-120000-3.log");
    EXPECT_EQ(pads, dir / "run-20250101-120000-3.pads.txt");
}

// The last lines over bytes already read: line ends, CR, a missing last line
// end and a window that starts inside a line.
TEST(RunLogTail, LinesOfTheEnd) {
    struct Case {
        std::string bytes;
        size_t count;
        bool cut;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"", 8, false, ""},
        {"\n", 8, false, "\n"},
        {"a\nb\nc\n", 8, false, "a\nb\nc\n"},
        {"a\nb\nc\n", 2, false, "b\nc\n"},
        {"a\nb\nc", 2, false, "b\nc\n"},       // the last line needs no line end
        {"a\r\nb\r\n", 8, false, "a\nb\n"},    // one CR before the LF goes
        {"a\r\r\nb\r", 8, false, "a\r\nb\n"},  // only one, and a lone last CR too
        {"a\n\n\nb\n", 3, false, "\n\nb\n"},   // empty lines count
        {"x\ny\nz\n", 0, false, ""},
        {"tail of a line\nb\nc\n", 8, true, "b\nc\n"},  // the cut line is left out
        {"only a piece", 8, true, "only a piece\n"},    // unless it is all there is
        {"piece\n", 8, true, "piece\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tail_lines(c.bytes, c.count, c.cut), c.lines) << "\"" << c.bytes << "\" " << c.count;
    }
}

TEST_F(RunLogs, TailReadsAtMostTheEndOfTheFile) {
    // Ten CRLF lines, as the game writes on some systems: the last eight.
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "line " + std::to_string(i) + "\r\n";
    std::ofstream(dir / "ten.log", std::ios::binary) << ten;
    EXPECT_EQ(run_log_tail(dir / "ten.log", 8), "line 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10\n");

    // A long log: only its last 64 KiB are read, and the line the window
    // starts in is not shown in part.
    const std::string big = std::string(kRunLogTailCap * 3, 'x') + "\n" + std::string(kRunLogTailCap, 'y') + "\nlast\n";
    std::ofstream(dir / "big.log", std::ios::binary) << big;
    EXPECT_EQ(run_log_tail(dir / "big.log", 8), "last\n");

    // Exactly the cap: the whole file, its first line whole.
    std::string exact = "first\n" + std::string(kRunLogTailCap - 6 - 5, 'z') + "\nend\n";
    ASSERT_EQ(exact.size(), kRunLogTailCap);
    std::ofstream(dir / "exact.log", std::ios::binary) << exact;
    EXPECT_EQ(run_log_tail(dir / "exact.log", 3), exact);

    // What cannot be read gives no lines and says why; a FIFO is never
    // waited on.
    std::string err;
    EXPECT_EQ(run_log_tail(dir / "missing.log", 8, &err), "");
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
    ASSERT_EQ(mkfifo((dir / "fifo.log").c_str(), 0600), 0);
    err.clear();
    EXPECT_EQ(run_log_tail(dir / "fifo.log", 8, &err), "");
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

}  // namespace
