#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "save/folder_lock.h"
#include "save/profile.h"
#include "save_fixtures.h"

extern char** environ;

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

// A child process that lives until the test ends it.
struct Child {
    pid_t pid = -1;
    explicit Child(const char* seconds) {
        const char* argv[] = {"sleep", seconds, nullptr};
        posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
    }
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ~Child() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) end();
    }
};

std::string lock_text(int64_t pid, const std::string& host, const std::string& boot, uint64_t start, int slot,
                      int64_t since) {
    return "pid=" + std::to_string(pid) + "\nhost=" + host + "\nboot=" + boot + "\nstart=" + std::to_string(start) +
           "\nslot=" + std::to_string(slot) + "\nsince=" + std::to_string(since) + "\n";
}

class Locks : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    q9test::TempDir tmp;
    void write_lock(const std::string& text) { q9test::write_bytes(tmp / "game.lock", text); }
};

TEST_F(Locks, ReadsTheSixLines) {
    write_lock("pid=42\r\nhost=box\r\nboot=t17\r\nstart=99x\r\nslot=-1\r\nsince=-5\r\njunk\r\nother=1\r\n");
    auto lock = read_folder_lock(tmp.path());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->pid, 42);
    EXPECT_EQ(lock->host, "box");
    EXPECT_EQ(lock->boot, "t17");
    EXPECT_EQ(lock->start, 99u);
    EXPECT_EQ(lock->slot, -1);
    EXPECT_EQ(lock->since, -5);
    EXPECT_FALSE(read_folder_lock(tmp / "none"));
}

TEST_F(Locks, SameBoot) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"t1700000000", "t1700000120", true}, {"t1700000000", "t1700000121", false},
        {"t1700000120", "t1700000000", true}, {"", "", false},
        {"t0", "t0", false},                  {"abc", "abc", true},
        {"abc", "abd", false},                {"t5", "5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_boot(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(Locks, LivenessByHostBootPidAndStart) {
    Child child("30");
    ASSERT_GT(child.pid, 0);
    const std::string host = lock_host_text(), boot = boot_id();
    ASSERT_FALSE(boot.empty());
    const uint64_t start = process_start_time(child.pid);
    ASSERT_NE(start, 0u);
    // Our own start read twice agrees (writer and reader convert alike).
    EXPECT_EQ(process_start_time(::getpid()), process_start_time(::getpid()));

    struct Case {
        const char* what;
        FolderLock lock;
        bool live;
    } cases[] = {
        {"the child", {child.pid, host, boot, start, 1, 0}, true},
        {"start unknown", {child.pid, host, boot, 0, 1, 0}, true},
        {"another start", {child.pid, host, boot, start + 1000000, 1, 0}, false},
        {"other host", {child.pid, host + "x", boot, start, 1, 0}, false},
        {"other boot", {child.pid, host, "t1", start, 1, 0}, false},
        {"no boot", {child.pid, host, "", start, 1, 0}, false},
        {"own pid", {::getpid(), host, boot, 0, 1, 0}, false},
        {"pid 0", {0, host, boot, 0, 1, 0}, false},
        {"pid -1", {-1, host, boot, 0, 1, 0}, false},
        {"pid above INT_MAX", {int64_t(INT_MAX) + 1, host, boot, 0, 1, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_lock_live(c.lock), c.live) << c.what;

    child.end();
    EXPECT_FALSE(folder_lock_live({child.pid, host, boot, start, 1, 0}));
}

TEST_F(Locks, HolderTexts) {
    Child child("30");
    const std::string host = lock_host_text(), boot = boot_id();
    const int64_t since = 1741944605;  // 20250314-093005
    write_lock(lock_text(child.pid, host, boot, 0, -1, since));
    EXPECT_EQ(folder_lock_holder(tmp.path()), "the launcher, moving your data folder (since 20250314-093005)");
    write_lock(lock_text(child.pid, host, boot, 0, 0, since));
    EXPECT_EQ(folder_lock_holder(tmp.path()), "another game on this computer (file 0, since 20250314-093005)");
    write_lock(lock_text(child.pid, host, boot, 0, 7, since));
    EXPECT_EQ(folder_lock_holder(tmp.path()), "another game on this computer (file 7, since 20250314-093005)");
    write_lock("pid=" + std::to_string(child.pid) + "\n");  // no boot: never live
    EXPECT_EQ(folder_lock_holder(tmp.path()), "");

    // A live holder keeps others out, and its file stays as it was.
    const std::string held = lock_text(child.pid, host, boot, 0, 2, since);
    write_lock(held);
    std::string err;
    EXPECT_FALSE(acquire_folder_lock(tmp.path(), 3, since, &err));
    EXPECT_EQ(err, "another game on this computer (file 2, since 20250314-093005)");
    EXPECT_EQ(q9test::read_text(tmp / "game.lock"), held);
    release_folder_lock(tmp.path());  // not ours
    EXPECT_TRUE(fs::exists(tmp / "game.lock"));

    child.end();  // gone: the lock is stale and is taken over
    EXPECT_EQ(folder_lock_holder(tmp.path()), "");
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 3, since + 1, &err)) << err;
    EXPECT_EQ(q9test::read_text(tmp / "game.lock"),
              lock_text(::getpid(), host, boot, process_start_time(::getpid()), 3, since + 1));
}

TEST_F(Locks, OwnLockIsNoHolderAndIsReleased) {
    std::string err;
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 1, 10, &err)) << err;
    EXPECT_EQ(folder_lock_holder(tmp.path()), "");
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 2, 20, &err)) << err;  // rewritten
    EXPECT_EQ(read_folder_lock(tmp.path())->slot, 2);
    for (const auto& e : fs::directory_iterator(tmp.path())) EXPECT_EQ(e.path().filename(), "game.lock");

    // Our pid written before a reboot is not ours to remove.
    write_lock(lock_text(::getpid(), lock_host_text(), "t1", 0, 1, 0));
    release_folder_lock(tmp.path());
    EXPECT_TRUE(fs::exists(tmp / "game.lock"));
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 1, 10, &err)) << err;
    release_folder_lock(tmp.path());
    EXPECT_FALSE(fs::exists(tmp / "game.lock"));
    EXPECT_FALSE(acquire_folder_lock(tmp / "missing", 1, 10, &err));
}

TEST_F(Locks, OnlyOneOfManyRacingTakersGetsTheLock) {
    constexpr int kTakers = 8;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < kTakers; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const char got = acquire_folder_lock(tmp.path(), i + 1, 100) ? '1' : '0';
            (void)!::write(pipe_fds[1], &got, 1);
            ::usleep(500000);  // stay alive so that the holder stays live
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    ::close(pipe_fds[1]);
    int won = 0;
    char c;
    for (int i = 0; i < kTakers && ::read(pipe_fds[0], &c, 1) == 1; ++i) won += c == '1';
    ::close(pipe_fds[0]);
    for (pid_t pid : kids) ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(won, 1);
}

}  // namespace
