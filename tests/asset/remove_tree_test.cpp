// Removing trees: links never followed, no depth limit, progress and stop.
#include "asset/remove_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void deep_chain(const fs::path& top, int levels) {
    fs::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        if (i % 100 == 0) {
            const int file = ::openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(file, 0);
            ::close(file);
        }
    }
    ::close(fd);
}

TEST(RemoveTree, NeverFollowsLinksAndHasNoDepthLimit) {
    q9test::TempDir dir;
    EXPECT_TRUE(q9asset::remove_tree(dir / "nothing"));

    q9test::write_bytes(dir / "folder" / "file", "kept");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    EXPECT_TRUE(q9asset::remove_tree(dir / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::is_regular_file(dir / "folder" / "file"));
    // A link inside a removed tree goes; where it points stays.
    fs::create_directories(dir / "tree" / "sub");
    fs::create_directory_symlink(dir / "folder", dir / "tree" / "sub" / "out");
    q9test::write_bytes(dir / "tree" / "a", "a");
    EXPECT_TRUE(q9asset::remove_tree(dir / "tree/"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::is_regular_file(dir / "folder" / "file"));
    EXPECT_TRUE(q9asset::remove_tree(dir / "folder" / "file"));
    EXPECT_FALSE(fs::exists(dir / "folder" / "file"));

    // A tree deeper than the process may hold folders open: 300 levels with
    // room for only 100 descriptors.
    deep_chain(dir / "deep300", 300);
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    struct rlimit few = was;
    few.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    const bool removed = q9asset::remove_tree(dir / "deep300");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(fs::exists(dir / "deep300"));
}

// A removal with a progress record counts every entry it removed, and a
// stop leaves what it had not reached; the next removal finishes it.
TEST(RemoveTree, CountsAndStops) {
    q9test::TempDir dir;
    for (int i = 0; i < 40; ++i) q9test::write_bytes(dir / "tree" / ("f" + std::to_string(i)), "x");
    q9test::write_bytes(dir / "tree" / "sub" / "g", "y");
    q9asset::RemoveProgress stopped;
    stopped.cancel.store(true);
    EXPECT_FALSE(q9asset::remove_tree_ex(dir / "tree", &stopped));
    EXPECT_EQ(stopped.removed.load(), 0u);
    EXPECT_TRUE(fs::exists(dir / "tree" / "sub" / "g"));

    q9asset::RemoveProgress all;
    EXPECT_TRUE(q9asset::remove_tree_ex(dir / "tree", &all));
    EXPECT_EQ(all.removed.load(), 43u);  // 41 files, 2 folders
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

}  // namespace
