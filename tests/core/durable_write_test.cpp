/*
 * Writes real files in a folder of its own for each test and checks the content, the error texts
 * and what is left in the folder afterwards. Most tests go through write_file_atomic, which writes
 * a temporary beside the target and renames it over the target; replace_file_synced,
 * write_file_synced and sync_folder are also called directly. A replacement fsync in this program
 * records the path behind each descriptor, so the last test can compare the order of syncs. That
 * record is shared by the whole process and has to be emptied before a test reads it.
 */
#include "core/durable_write.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace q9launcher;

namespace {

class DurableWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep runs that share the temporary folder apart.
        dir = fs::temp_directory_path() / ("q9_durable_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left this folder behind, and old files
        // would upset the checks for leftovers.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

TEST_F(DurableWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    fs::path target = dir / "launcher.ini";
    // A marker instead of an empty string: a success that cleared the text would show too.
    std::string err = "untouched";
    ASSERT_TRUE(write_file_atomic(target, "old\n", &err)) << err;
    ASSERT_TRUE(write_file_atomic(target, "new content\n", &err)) << err;
    EXPECT_EQ(read(target), "new content\n");
    EXPECT_EQ(err, "untouched");  // written only on failure
    EXPECT_FALSE(fs::exists(dir / "launcher.ini.tmp"));

    // With false as the last argument nothing is synced, as the last test shows. Empty content
    // must still leave a file of 0 bytes, not a missing one.
    ASSERT_TRUE(write_file_atomic(target, "", &err, false));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(DurableWrite, MissingFolderFailsAtCreate) {
    fs::path target = dir / "missing" / "launcher.ini";
    std::string err;
    EXPECT_FALSE(write_file_atomic(target, "x", &err));
    // The message gives the temporary's name without its unique ending, so the text is the same on
    // each run.
    EXPECT_EQ(err, "cannot create " + (dir / "missing" / "launcher.ini.tmp").string() + " (No such file or directory)");
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(DurableWrite, FolderInTheWayFailsAtReplaceAndKeepsIt) {
    fs::path target = dir / "pc_settings.ini";
    fs::create_directories(target / "inner");
    std::string err;
    EXPECT_FALSE(write_file_atomic(target, "x", &err));
    EXPECT_EQ(err, "cannot replace " + target.string() + " (Is a directory)");
    EXPECT_FALSE(fs::exists(dir / "pc_settings.ini.tmp"));
    EXPECT_TRUE(fs::is_directory(target / "inner"));
}

TEST_F(DurableWrite, FailedRenameRemovesTheTemporaryAndKeepsTheTarget) {
    const fs::path temp = dir / "save.ini.tmp-000000000000", target = dir / "save.ini";
    { std::ofstream(temp) << "new"; }
    fs::create_directories(target / "inner");  // a folder that is not empty: rename(2) refuses it
    std::string err;
    // Starts at 0, so the EISDIR below can only have come from the call.
    int error_number = 0;
    EXPECT_FALSE(replace_file_synced(temp, target, &err, true, &error_number));
    EXPECT_EQ(err, "cannot replace " + target.string() + " (Is a directory)");
    EXPECT_EQ(error_number, EISDIR);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_directory(target / "inner"));
}

TEST_F(DurableWrite, CrashedWritersTemporaryIsRemovedAndAFixedNameIsLeftAlone) {
    fs::path target = dir / "run_state.ini";
    { std::ofstream(dir / "run_state.ini.tmp-0123456789ab") << "left over from a crash"; }
    // "<target>.tmp" is no name of the writer's: it may be the player's.
    { std::ofstream(dir / "run_state.ini.tmp") << "someone's"; }
    // The error text is optional: a null pointer is accepted here.
    ASSERT_TRUE(write_file_atomic(target, "running = 0\n", nullptr));
    EXPECT_EQ(read(target), "running = 0\n");
    EXPECT_FALSE(fs::exists(dir / "run_state.ini.tmp-0123456789ab"));
    EXPECT_EQ(read(dir / "run_state.ini.tmp"), "someone's");
}

TEST_F(DurableWrite, BareFileNameWritesInTheCurrentFolder) {
    fs::path old = fs::current_path();
    fs::current_path(dir);
    std::string err;
    bool ok = write_file_atomic("bare.ini", "a", &err);
    // The current folder belongs to the whole process. It is put back before the ASSERT, which
    // leaves the function on failure and would otherwise let TearDown remove the folder the
    // process stands in.
    fs::current_path(old);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(read(dir / "bare.ini"), "a");
}

TEST_F(DurableWrite, SyncedWriteOntoAFolderFailsAtCreate) {
    std::string err;
    // This call opens the target itself, with no temporary, so the error names the folder and
    // comes at create, not at replace.
    EXPECT_FALSE(write_file_synced(dir, "x", 1, &err));
    EXPECT_EQ(err, "cannot create " + dir.string() + " (Is a directory)");
    EXPECT_TRUE(sync_folder(dir));
    EXPECT_FALSE(sync_folder(dir / "nope"));
}

}  // namespace

// Every fsync of this test program is recorded by the path of its descriptor,
// so the tests can see that both the file and its folder reach the disk.
#include <sys/syscall.h>

#include <mutex>
#include <vector>

namespace {
std::mutex g_synced_mutex;
std::vector<std::string> g_synced;
}  // namespace

// Defined in the program with C linkage, this takes the place of the C library's fsync for calls
// linked to it.
extern "C" int fsync(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no ending zero, so the string is built from the returned length.
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0) {
        std::lock_guard<std::mutex> lock(g_synced_mutex);
        g_synced.emplace_back(target, size_t(n));
    }
    // Calling fsync here would call this function again. The raw system call does the real sync
    // and, like fsync, returns -1 and sets errno on failure.
    return int(syscall(SYS_fsync, fd));
}

namespace {

TEST_F(DurableWrite, SyncsTheFileAndThenItsFolder) {
    {
        std::lock_guard<std::mutex> lock(g_synced_mutex);
        // Drops what earlier tests in the same process have recorded.
        g_synced.clear();
    }
    ASSERT_TRUE(write_file_atomic(dir / "launcher.ini", "x", nullptr));
    std::vector<std::string> durable;
    {
        std::lock_guard<std::mutex> lock(g_synced_mutex);
        // The swap also leaves g_synced empty, so the last check sees the second write alone.
        durable.swap(g_synced);
    }
    ASSERT_EQ(durable.size(), 2u);
    // The file under its unique temporary name, then the folder after the rename.
    EXPECT_EQ(durable[0].rfind((dir / "launcher.ini.tmp-").string(), 0), 0u) << durable[0];
    EXPECT_EQ(durable[1], dir.string());

    ASSERT_TRUE(write_file_atomic(dir / "launcher.ini", "y", nullptr, false));
    std::lock_guard<std::mutex> lock(g_synced_mutex);
    EXPECT_TRUE(g_synced.empty());
}

}  // namespace
