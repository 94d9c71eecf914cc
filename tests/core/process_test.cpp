/*
 * Starts real programs through spawn and checks what reaches them, how poll_exit reports their end
 * and how release lets one go. The fixture gives each test a folder for small shell scripts; a
 * script writes what it saw into files there, and the test reads them once the child has ended. A
 * test must therefore wait for the exit before it reads. The last two tests start nothing and only
 * check the program path, the arguments and the Windows command line as built.
 */
#include "core/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace q9launcher;

namespace {

class Process : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folder.
        dir = fs::temp_directory_path() / ("q9_proc_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "work");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path script(const std::string& name, const std::string& body) {
        fs::path p = dir / name;
        // The stream is a temporary so that the file is closed before the script is started; Linux
        // refuses to execute a file that is open for writing.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        return p;
    }
    // A missing file reads as empty text, so the comparison in the test fails instead of the read.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Polls up to 500 times, 10 ms apart, so a child that hangs fails its test after about five
    // seconds. The -1000 cannot be mistaken for an exit code or for 128 plus a signal.
    static int wait_exit(Child& c) {
        for (int i = 0; i < 500; ++i) {
            if (auto code = poll_exit(c)) return *code;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1000;
    }
    fs::path dir;
};

TEST_F(Process, ArgumentsFolderAndStreamsAreAsBuilt) {
    fs::path prog =
        script("dadezo_zovi",
               "printf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/argv.txt\"; pwd > \"$(dirname \"$0\")/pwd.txt\"; "
               "read line; echo \"stdin:[$line]\"; echo to-stderr >&2; exit 3");
    fs::path before = fs::current_path();
    std::vector<std::string> args = game_arguments("/x/disc with space.iso", true);
    args.push_back("--extra");
    std::string err;
    auto [child, ok] = spawn(prog, args, dir / "work", dir / "out.log", &err);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(fs::current_path(), before);  // the launcher never moves
    EXPECT_EQ(wait_exit(child), 3);
    // The poll that delivers the exit code also clears the pid, so the code is given once and a
    // further poll returns nothing.
    EXPECT_EQ(child.pid, 0);
    EXPECT_FALSE(poll_exit(child).has_value());
    EXPECT_EQ(read(dir / "argv.txt"), prog.string() + "\n--game\n/x/disc with space.iso\n--safe-mode\n--extra\n");
    EXPECT_EQ(read(dir / "pwd.txt"), (dir / "work").string() + "\n");
    // The script's read meets the end of input at once, hence the empty brackets, and both output
    // streams land in the one log.
    EXPECT_EQ(read(dir / "out.log"), "stdin:[]\nto-stderr\n");
}

// Descriptors the launcher holds without close-on-exec (as a library or
// whoever started the launcher may leave them) never reach the game; the
// standard three are /dev/null.
TEST_F(Process, NoDescriptorAboveTwoReachesTheChild) {
    const int fd = open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    ASSERT_GE(fd, 0);
    // Takes the lowest free number from 57 up, well away from those a shell is likely to open
    // itself.
    const int high = fcntl(fd, F_DUPFD, 57);  // F_DUPFD leaves close-on-exec off
    ASSERT_GE(high, 57);
    // The $$ is the shell's own process id, so the listing shows the descriptors the shell was
    // given and not those of ls.
    fs::path prog = script("fds",
                           "ls /proc/$$/fd > \"$(dirname \"$0\")/fds.txt\"; "
                           "r=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
                           "printf '%s\\n' \"$r\" > \"$(dirname \"$0\")/std.txt\"");
    std::string err;
    auto [child, ok] = spawn(prog, {}, dir, "/dev/null", &err);
    // Both must stay open until spawn has returned, or there would be nothing for the child to
    // inherit.
    close(high);
    close(fd);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(wait_exit(child), 0);
    // The shell's own descriptor for the listing may show up above 2; none
    // of ours (fd, 57 and up) does.
    std::istringstream listed(read(dir / "fds.txt"));
    for (std::string n; listed >> n;) {
        EXPECT_TRUE(std::stoi(n) <= 2 || (std::stoi(n) != fd && std::stoi(n) < 57)) << "fd " << n << " inherited";
    }
    EXPECT_EQ(read(dir / "std.txt"), "/dev/null\n/dev/null\n/dev/null\n");
}

// Each script kills its own shell, so signal 9 must be reported as 137 and signal 11 as 139.
TEST_F(Process, KilledChildrenReport128PlusTheSignal) {
    for (int sig : {9, 11}) {
        fs::path prog = script("kill" + std::to_string(sig), "kill -" + std::to_string(sig) + " $$");
        auto [child, ok] = spawn(prog, {}, {}, "/dev/null", nullptr);
        ASSERT_TRUE(ok);
        EXPECT_EQ(wait_exit(child), 128 + sig);
    }
    Child none;
    EXPECT_FALSE(poll_exit(none).has_value());
}

TEST_F(Process, MissingProgramAndReleasedChild) {
    std::string err;
    auto [child, ok] = spawn(dir / "dadezo_zovi", game_arguments("/x/disc.iso", false), dir, {}, &err);
    EXPECT_FALSE(ok);
    EXPECT_EQ(child.pid, 0);
    EXPECT_EQ(err, "cannot start " + (dir / "dadezo_zovi").string() + ": No such file or directory");

    fs::path prog = script("sleeper", "sleep 0.2");
    // A working folder that does not exist does not stop the start either.
    auto [running, started] = spawn(prog, {}, dir / "missing-folder", "/dev/null", &err);
    ASSERT_TRUE(started);
    EXPECT_FALSE(poll_exit(running).has_value());
    // Copied first because release sets the pid to 0, and the waitpid below still needs it.
    int pid = running.pid;
    release(running);
    EXPECT_EQ(running.pid, 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);  // reap it here, as the game outlives the launcher
}

// A working folder that is there but may not be entered is left out: the
// start succeeds in the launcher's own folder. Root enters any folder, so the
// start runs in a forked process that gives up root first.
TEST_F(Process, WorkingFolderThatCannotBeEnteredIsLeftOut) {
    constexpr uid_t kNobody = 65534;
    fs::path prog = dir / "pwd-writer";
    std::ofstream(prog) << "#!/bin/sh\npwd > \"$1\"\n";
    // Others need read and execute rights because the script may run as another user once root is
    // given up.
    fs::permissions(prog, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_all);
    const bool root = geteuid() == 0;
    // As root, the out folder is handed to the other user so that it can write there, while locked
    // stays open to its owner alone. Without root the owner is the one to shut out, so locked
    // loses all its rights.
    if (root) {
        ASSERT_EQ(chown((dir / "out").c_str(), kNobody, kNobody), 0);
    } else {
        fs::permissions(dir / "locked", fs::perms::none);
    }
    const fs::path out = dir / "out" / "pwd.txt";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is no longer root, the process may not change its
        // group.
        if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(10);
        std::string err;
        auto [child, ok] = spawn(prog, {out.string()}, dir / "locked", {}, &err);
        if (!ok) {
            std::ofstream(dir / "out" / "error.txt") << err;
            _exit(11);
        }
        int status = 0;
        // The codes 10, 11 and 12 tell which step failed. _exit keeps the forked copy from running
        // the test program's own exit handlers.
        _exit(waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read(dir / "out" / "error.txt");
    EXPECT_EQ(read(out), fs::current_path().string() + "\n");
    // Gives the rights back so that TearDown can remove the folder.
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

TEST(GameProgram, NamesAndArguments) {
    EXPECT_EQ(game_program("/Apps/Port"), fs::path("/Apps/Port/dadezo_zovi"));
    EXPECT_EQ(game_arguments("/x/disc.iso", false), (std::vector<std::string>{"--game", "/x/disc.iso"}));
    EXPECT_EQ(game_arguments("/x/disc.iso", true), (std::vector<std::string>{"--game", "/x/disc.iso", "--safe-mode"}));
}

// Only an argument that is empty or holds a space or a quote is put in quotes. Backslashes are
// doubled only before a quote, including the closing one: two backslashes and a quote become five
// backslashes and a quote, while plain\path stays as it is.
TEST(WindowsCommandLine, QuotesAsWindowsParses) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"ab", "c d", ""}, "ab \"c d\" \"\""}, {{"a\"b"}, "\"a\\\"b\""},   {{"c d\\"}, "\"c d\\\\\""},
        {{"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},   {{"a\\b c"}, "\"a\\b c\""}, {{"plain\\path"}, "plain\\path"},
    };
    for (const Case& c : cases) EXPECT_EQ(windows_command_line(c.args), c.line);
}

}  // namespace
