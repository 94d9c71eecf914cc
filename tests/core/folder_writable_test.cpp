#include "core/folder_writable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9launcher::folder_writable;

TEST(FolderWritable, WritesAndLeavesNothingBehind) {
    q9test::TempDir tmp;
    EXPECT_TRUE(folder_writable(tmp.path()));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    // A file at the test's old fixed name is someone's: neither emptied nor removed.
    q9test::write_bytes(tmp / ".q9port-write-test", "old");
    EXPECT_TRUE(folder_writable(tmp.path()));
    EXPECT_EQ(q9test::read_bytes(tmp / ".q9port-write-test"), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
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
}

// What a data folder copied from elsewhere may hold at the test's old fixed
// name (a folder, a link to a file of the player's, a pipe) neither makes a
// writable folder read as write-protected nor is followed, waited for or
// touched.
TEST(FolderWritable, NothingLeftAtAnyNameFailsItOrIsTouched) {
    q9test::TempDir tmp;
    q9test::write_bytes(tmp / "victim", "keep");
    fs::create_directories(tmp / "taken" / ".q9port-write-test");
    EXPECT_TRUE(folder_writable(tmp / "taken"));
    EXPECT_TRUE(fs::is_directory(tmp / "taken" / ".q9port-write-test"));
    fs::create_symlink(tmp / "victim", tmp / ".q9port-write-test");
    EXPECT_TRUE(folder_writable(tmp.path()));
    EXPECT_EQ(q9test::read_bytes(tmp / "victim"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(fs::is_symlink(tmp / ".q9port-write-test"));
    fs::remove(tmp / ".q9port-write-test");
    ASSERT_EQ(::mkfifo((tmp / ".q9port-write-test").c_str(), 0644), 0);
    EXPECT_TRUE(folder_writable(tmp.path()));
    EXPECT_TRUE(fs::is_fifo(tmp / ".q9port-write-test"));
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 3);
}

}  // namespace
