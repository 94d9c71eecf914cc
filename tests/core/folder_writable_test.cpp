#include "core/folder_writable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9launcher::folder_writable;

TEST(FolderWritable, WritesAndLeavesNothingBehind) {
    q9test::TempDir tmp;
    EXPECT_TRUE(folder_writable(tmp.path()));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    // A test file left by an earlier run is replaced and removed.
    q9test::write_bytes(tmp / ".q9port-write-test", "old");
    EXPECT_TRUE(folder_writable(tmp.path()));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(FolderWritable, NotAFolderOrNotWritable) {
    q9test::TempDir tmp;
    q9test::write_bytes(tmp / "file", "x");
    EXPECT_FALSE(folder_writable(""));
    EXPECT_FALSE(folder_writable(tmp / "missing"));
    EXPECT_FALSE(folder_writable(tmp / "file"));
    // Tests run as root, which chmod does not stop: a folder that cannot be
    // written stands in as a name below a regular file.
    EXPECT_FALSE(folder_writable(tmp / "file" / "below"));
    // The test file's name taken by a folder: opening it fails.
    fs::create_directories(tmp / "taken" / ".q9port-write-test");
    EXPECT_FALSE(folder_writable(tmp / "taken"));
    EXPECT_TRUE(fs::is_directory(tmp / "taken" / ".q9port-write-test"));
}

TEST(FolderWritable, NeitherThroughALinkNorBlockedByAPipe) {
    q9test::TempDir tmp;
    q9test::write_bytes(tmp / "victim", "keep");
    fs::create_symlink(tmp / "victim", tmp / ".q9port-write-test");
    EXPECT_FALSE(folder_writable(tmp.path()));
    EXPECT_EQ(q9test::read_bytes(tmp / "victim"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(tmp / ".q9port-write-test"));
    fs::remove(tmp / ".q9port-write-test");
    ASSERT_EQ(::mkfifo((tmp / ".q9port-write-test").c_str(), 0644), 0);
    EXPECT_FALSE(folder_writable(tmp.path()));  // returns at once, no reader needed
    EXPECT_TRUE(fs::is_fifo(tmp / ".q9port-write-test"));
}

}  // namespace
