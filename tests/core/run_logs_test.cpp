#include "core/run_logs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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

}  // namespace
