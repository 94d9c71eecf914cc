/*
 * Checks the game.lock file that keeps a data folder to one process at a time. A lock is live when
 * its host, boot and pid fit a running process other than the caller and its start time, if known,
 * matches. The tests write lock texts into a temporary folder, ask who holds it, then acquire or
 * release. Child processes supply real live pids, while FakeComputer plays clock steps and reboots
 * through an injected LockProbe. Locks in the older form, based on clock time, must still be
 * understood.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "save/folder_lock.h"
#include "save/profile.h"
#include "save_fixtures.h"

extern char** environ;

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

// A child process that lives until the test ends it.
struct Child {
    // end() and the destructor leave a pid of 0 or less alone: kill(-1) would reach every process
    // the user may signal.
    pid_t pid = -1;
    explicit Child(const char* seconds) {
        const char* argv[] = {"sleep", seconds, nullptr};
        posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
    }
    // Reaps as well as kills, since a killed child stays a zombie with its pid in use until
    // waitpid. The pid is kept so that tests can ask about the dead process.
    void end() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ~Child() {
        // Zero means the child still runs. After end() waitpid returns -1 instead, so a pid that
        // may have passed to another process is not signalled.
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) end();
    }
};

std::string lock_text(int64_t pid, const std::string& host, const std::string& boot, uint64_t start, int slot,
                      int64_t since) {
    // Positional, so the order must stay pid, host, boot, start, slot, since.
    return format_folder_lock({pid, host, boot, start, slot, since});
}

// btime of /proc/stat, as older launchers wrote it.
int64_t btime() {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("btime ", 0) == 0) return std::stoll(line.substr(6));
    return 0;
}

// A game.lock as an older launcher wrote it for a process: the boot as "t"
// and btime, the start in microseconds since 1970 through that btime.
FolderLock older_lock(int64_t pid, int64_t boot_seconds, uint64_t ticks, int64_t per_second) {
    // Whole seconds and the remainder are converted apart to keep the products small: 5025 ticks
    // at 100 a second give 50 * 1000000 + 25 * 1000000 / 100 = 50250000.
    const uint64_t micros = ticks / per_second * 1000000u + ticks % per_second * 1000000u / per_second;
    return {pid, lock_host_text(), "t" + std::to_string(boot_seconds), uint64_t(boot_seconds) * 1000000u + micros, 1,
            0};
}

class Locks : public testing::Test {
protected:
    // Holder texts print since as a date. A fixed UTC zone makes 1741944605 read 20250314-093005
    // on any machine.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    q9test::TempDir tmp;
    void write_lock(const std::string& text) { q9test::write_bytes(tmp / "game.lock", text); }
};

TEST_F(Locks, ReadsAndWritesTheSixLines) {
    // Windows line ends, text after a number, junk lines and unknown keys are tolerated: start=99x
    // reads as 99.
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

    // Values at or next to the limits of their types expose a parser that uses a narrower type;
    // UINT64_MAX does not fit in int64_t.
    const FolderLock full{-7, "box", "0b1c-9e", UINT64_MAX, INT32_MIN, INT64_MIN + 1};
    EXPECT_EQ(format_folder_lock(full),
              "pid=-7\nhost=box\nboot=0b1c-9e\nstart=18446744073709551615\nslot=-2147483648\n"
              "since=-9223372036854775807\n");
    write_lock(format_folder_lock(full));
    lock = read_folder_lock(tmp.path());
    ASSERT_TRUE(lock);
    EXPECT_EQ(format_folder_lock(*lock), format_folder_lock(full));
}

TEST_F(Locks, SameBoot) {
    // "t" texts are boot times in seconds and match up to 120 s apart, in either order. Other
    // texts must be equal. An empty text or t0 means the boot is unknown and matches nothing, not
    // even itself.
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"t1700000000", "t1700000120", true},
        {"t1700000000", "t1700000121", false},
        {"t1700000120", "t1700000000", true},
        {"", "", false},
        {"t0", "t0", false},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"t5", "5", false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_boot(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST_F(Locks, LivenessByHostBootPidAndStart) {
    Child child("30");
    ASSERT_GT(child.pid, 0);
    const std::string host = lock_host_text(), boot = boot_id();
    // The kernel's boot_id, a UUID: never a "t" text.
    ASSERT_EQ(boot.size(), 36u) << boot;
    EXPECT_EQ(boot, q9test::read_text("/proc/sys/kernel/random/boot_id").substr(0, 36));
    const uint64_t start = process_start_ticks(child.pid);
    // 0 stands for an unknown start, so with it the "another start" case below would prove
    // nothing.
    ASSERT_NE(start, 0u);
    EXPECT_GE(start, process_start_ticks(::getpid()));  // ticks since boot, the child started later

    // A start that differs by one tick means the pid was reused, while start 0 leaves host, boot
    // and pid to decide. The caller's own pid is not a holder, and pids outside 1 to INT_MAX are
    // refused.
    struct Case {
        const char* what;
        FolderLock lock;
        bool live;
    } cases[] = {
        {"the child", {child.pid, host, boot, start, 1, 0}, true},
        {"start unknown", {child.pid, host, boot, 0, 1, 0}, true},
        {"another start", {child.pid, host, boot, start + 1, 1, 0}, false},
        {"other host", {child.pid, host + "x", boot, start, 1, 0}, false},
        {"other boot", {child.pid, host, "0" + boot.substr(1), start, 1, 0}, false},
        {"older form, other boot", {child.pid, host, "t1", 0, 1, 0}, false},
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
    // Slot -1 marks the launcher moving the folder; 0 and above are printed as file numbers.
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
    // The new lock names this process with its own start ticks, and nothing of the dead holder's
    // text remains.
    EXPECT_EQ(q9test::read_text(tmp / "game.lock"),
              lock_text(::getpid(), host, boot, process_start_ticks(::getpid()), 3, since + 1));
}

TEST_F(Locks, OwnLockIsNoHolderAndIsReleased) {
    std::string err;
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 1, 10, &err)) << err;
    EXPECT_EQ(folder_lock_holder(tmp.path()), "");
    // Our own lock is no obstacle, so a second acquire replaces it with the new slot.
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 2, 20, &err)) << err;  // rewritten
    EXPECT_EQ(read_folder_lock(tmp.path())->slot, 2);
    // No temporary file may be left beside game.lock.
    for (const auto& e : fs::directory_iterator(tmp.path())) EXPECT_EQ(e.path().filename(), "game.lock");

    // Our pid written before a reboot is not ours to remove.
    write_lock(lock_text(::getpid(), lock_host_text(), "t1", 0, 1, 0));
    release_folder_lock(tmp.path());
    EXPECT_TRUE(fs::exists(tmp / "game.lock"));
    // The leftover from boot t1 is stale and can be taken over. Now the lock is ours, so release
    // removes it.
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 1, 10, &err)) << err;
    release_folder_lock(tmp.path());
    EXPECT_FALSE(fs::exists(tmp / "game.lock"));
    EXPECT_FALSE(acquire_folder_lock(tmp / "missing", 1, 10, &err));
}

// A computer seen through an injected probe: pid 4242 runs, started 50 s
// after boot (5000 ticks at 100 a second); this process is pid 1.
struct FakeComputer {
    std::string boot = "6f1c2d0e-aaaa-4bbb-8ccc-123456789abc";
    int64_t boot_time = 1700000000;
    uint64_t ticks = 5000;
    bool running = true;
    // The lambdas hold this, so the FakeComputer must outlive the probe, and later changes to its
    // fields show through a probe made earlier.
    LockProbe probe() const {
        return {[] { return std::string("box"); },
                [this] { return boot; },
                [this] { return boot_time; },
                [this](int64_t pid) { return pid == 4242 ? ticks : 0; },
                [] { return int64_t(100); },
                [] { return int64_t(1); },
                [this](int64_t pid) { return pid == 4242 && running; }};
    }
};

TEST_F(Locks, AClockStepKeepsAHolderAndANewBootFreesIt) {
    const std::string uuid = "6f1c2d0e-aaaa-4bbb-8ccc-123456789abc";
    const FolderLock now{4242, "box", uuid, 5000, 2, 0};
    // An older launcher's lock: btime 1700000000, start 50 s later in microseconds.
    const FolderLock older{4242, "box", "t1700000000", 1700000050000000u, 2, 0};
    // Without a start, the boot times and their 120-second limit are left to tell boots apart.
    const FolderLock older_no_start{4242, "box", "t1700000000", 0, 2, 0};
    struct Case {
        const char* what;
        void (*change)(FakeComputer&);
        // The new form goes by boot id and ticks. The older one still matches after a clock step,
        // because its start minus its own boot time is 50 s, or 5000 ticks, whatever the clock
        // says now. If either start is missing, the boot times must lie within 120 s.
        bool now_live, older_live, older_no_start_live;
    } cases[] = {
        {"as written", [](FakeComputer&) {}, true, true, true},
        // Stepping the wall clock moves btime (the kernel derives it from the
        // clock), nothing else.
        {"clock stepped a day ahead", [](FakeComputer& c) { c.boot_time += 86400; }, true, true, false},
        {"clock stepped a year back", [](FakeComputer& c) { c.boot_time -= 365 * 86400; }, true, true, false},
        {"clock stepped 2 minutes", [](FakeComputer& c) { c.boot_time += 120; }, true, true, true},
        {"a new boot", [](FakeComputer& c) { c.boot = "0d3e4f5a-bbbb-4ccc-8ddd-23456789abcd"; }, false, true, true},
        {"a new boot, pid reused later",
         [](FakeComputer& c) {
             // In the case before this one the older locks stay live, since boot time and ticks
             // are unchanged. Here the boot time moves by an hour and 9000 ticks are 90 s, not 50,
             // so both older forms fail too.
             c.boot = "0d3e4f5a-bbbb-4ccc-8ddd-23456789abcd";
             c.boot_time += 3600;
             c.ticks = 9000;
         },
         false, false, false},
        {"pid reused", [](FakeComputer& c) { c.ticks = 5001; }, false, false, true},
        {"start unreadable", [](FakeComputer& c) { c.ticks = 0; }, true, true, true},
        {"holder gone", [](FakeComputer& c) { c.running = false; }, false, false, false},
        {"boot unknown", [](FakeComputer& c) { c.boot = ""; }, false, true, true},
    };
    for (const Case& c : cases) {
        // A new FakeComputer for each case keeps one change out of the next.
        FakeComputer computer;
        c.change(computer);
        const LockProbe probe = computer.probe();
        EXPECT_EQ(folder_lock_live(now, probe), c.now_live) << c.what;
        EXPECT_EQ(folder_lock_live(older, probe), c.older_live) << c.what << " (older lock)";
        EXPECT_EQ(folder_lock_live(older_no_start, probe), c.older_no_start_live) << c.what << " (older, start 0)";
    }
    // Older locks whose numbers cannot be one process's.
    const FakeComputer as_written;
    const LockProbe probe = as_written.probe();
    EXPECT_FALSE(folder_lock_live({4242, "box", "t1700000000", 5000, 2, 0}, probe));  // start before the boot
    // No digits, a negative number and one too large for 64 bits are refused as boot times.
    EXPECT_FALSE(folder_lock_live({4242, "box", "t", 1700000050000000u, 2, 0}, probe));
    EXPECT_FALSE(folder_lock_live({4242, "box", "t-5", 1700000050000000u, 2, 0}, probe));
    EXPECT_FALSE(folder_lock_live({4242, "box", "t99999999999999999999", UINT64_MAX, 2, 0}, probe));

    // What the probe says is what acquire writes, and the holder stays after a step.
    FakeComputer computer;
    std::string err;
    // The fake caller is pid 1, for which the probe returns no start ticks, so the file gets
    // start=0.
    ASSERT_TRUE(acquire_folder_lock(tmp.path(), 4, 1741944605, &err, computer.probe())) << err;
    EXPECT_EQ(q9test::read_text(tmp / "game.lock"),
              "pid=1\nhost=box\nboot=" + uuid + "\nstart=0\nslot=4\nsince=1741944605\n");
    write_lock(format_folder_lock(now));
    // The step moves the boot time but not the boot id, so the holder stays. A new id further down
    // frees the lock although pid 4242 still runs.
    computer.boot_time -= 86400;
    EXPECT_EQ(folder_lock_holder(tmp.path(), computer.probe()),
              "another game on this computer (file 2, since 19700101-000000)");
    EXPECT_FALSE(acquire_folder_lock(tmp.path(), 4, 1741944605, &err, computer.probe()));
    computer.boot = "0d3e4f5a-bbbb-4ccc-8ddd-23456789abcd";
    EXPECT_EQ(folder_lock_holder(tmp.path(), computer.probe()), "");
}

TEST_F(Locks, AnOlderLaunchersLockOfALiveProcessStaysLive) {
    Child child("30");
    ASSERT_GT(child.pid, 0);
    const int64_t boot = btime();
    ASSERT_GT(boot, 0);
    const int64_t per_second = ::sysconf(_SC_CLK_TCK);
    const uint64_t ticks = process_start_ticks(child.pid);
    ASSERT_NE(ticks, 0u);
    const FolderLock older = older_lock(child.pid, boot, ticks, per_second);
    EXPECT_TRUE(folder_lock_live(older));
    // After a clock step the kernel's btime moves: the holder stays live.
    LockProbe stepped = system_lock_probe();
    // Two hours is far past the 120-second limit, so the lock can stay live only through its start
    // measured from its own boot time.
    stepped.boot_time = [boot] { return boot - 7200; };
    EXPECT_TRUE(folder_lock_live(older, stepped));
    EXPECT_FALSE(folder_lock_live(older_lock(child.pid, boot, ticks + 1, per_second)));
    child.end();
    EXPECT_FALSE(folder_lock_live(older));
}

TEST_F(Locks, SlotHolder) {
    Child child("30");
    const std::string host = lock_host_text(), boot = boot_id();
    write_lock(lock_text(child.pid, host, boot, process_start_ticks(child.pid), 2, 1741944605));
    // A holder is reported just for the slot its lock names: this one blocks 2 but not 3. Asking
    // for -1 finds a launcher moving the folder.
    EXPECT_EQ(slot_lock_holder(tmp.path(), 2), "another game on this computer (file 2, since 20250314-093005)");
    EXPECT_EQ(slot_lock_holder(tmp.path(), 3), "");
    write_lock(lock_text(child.pid, host, boot, 0, -1, 1741944605));
    EXPECT_EQ(slot_lock_holder(tmp.path(), -1), "the launcher, moving your data folder (since 20250314-093005)");
    EXPECT_EQ(slot_lock_holder(tmp.path(), 1), "");
    write_lock(lock_text(::getpid(), host, boot, 0, 2, 1741944605));  // our own
    EXPECT_EQ(slot_lock_holder(tmp.path(), 2), "");
}

TEST_F(Locks, OnlyOneOfManyRacingTakersGetsTheLock) {
    constexpr int kTakers = 8;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::vector<pid_t> kids;
    for (int i = 0; i < kTakers; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must leave through _exit: returning would run the fixture's teardown and the
        // remaining tests in the child as well.
        if (pid == 0) {
            const char got = acquire_folder_lock(tmp.path(), i + 1, 100) ? '1' : '0';
            (void)!::write(pipe_fds[1], &got, 1);
            ::usleep(500000);  // stay alive so that the holder stays live
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    ::close(pipe_fds[1]);
    // The parent's write end is closed by now, so if a child dies without reporting, read returns
    // 0 once the others have exited instead of blocking.
    int won = 0;
    char c;
    for (int i = 0; i < kTakers && ::read(pipe_fds[0], &c, 1) == 1; ++i) won += c == '1';
    ::close(pipe_fds[0]);
    for (pid_t pid : kids) ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(won, 1);
}

}  // namespace
