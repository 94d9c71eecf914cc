// The zip writer's deflate lanes (threads): also run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/zip_writer.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using q9port::ZipWriter;

namespace {

class ZipLanes : public ::testing::Test {
protected:
    q9test::TempDir temp;
    const fs::path& dir = temp.path();
};

// Pieces of an entry are deflated side by side on the CPUs the writer may
// use: the archive is the same bytes whether it had one CPU or all of them,
// and tools read it.
TEST_F(ZipLanes, ArchiveBytesDoNotDependOnTheCpus) {
    std::string text;
    std::mt19937 rng(5);
    const char* words[] = {"frame", "texture", "upload", "steer", "brake", "lap", "ok", "warn"};
    while (text.size() < 3200000) text += "[" + std::to_string(text.size()) + "] " + words[rng() % 8] + "\n";
    auto write = [&](const fs::path& path) {
        ZipWriter z;
        EXPECT_TRUE(z.open(path));
        EXPECT_TRUE(z.add("a.log", text.data(), text.size(), 1700000000));
        EXPECT_TRUE(z.add("b.log", text.data(), 1048576 * 3 + 1, 1700000000));
        EXPECT_TRUE(z.close()) << z.error();
    };
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    write(dir / "one.zip");
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    write(dir / "all.zip");
    EXPECT_EQ(q9test::read_bytes(dir / "one.zip"), q9test::read_bytes(dir / "all.zip"));
    const std::string zip = (dir / "all.zip").string();
    EXPECT_NE(q9test::command_output("unzip -t '" + zip + "'").find("No errors detected"), std::string::npos);
    EXPECT_EQ(q9test::command_output("unzip -p '" + zip + "' a.log"), text);
    EXPECT_EQ(q9test::command_output("unzip -p '" + zip + "' b.log"), text.substr(0, 1048576 * 3 + 1));
}

}  // namespace
