// An install and a roll-back killed at every file-system step (strace fault
// injection), then the start-up clean-up: the install folder is always the
// tree before, or the finished one once the plan was removed, and a player's
// data folder is never touched. And a second launcher started while the
// first is in the middle of its swap.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "update/installer.h"
#include "update/oneclick.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace q9launcher::installer;

// The system calls of the swap and the clean-up. strace counts invocations
// per system call, so each one gets a loop of its own: one loop over the
// whole set would always stop at the busiest call (openat) and never reach
// the late renames.
const char* const kCalls[] = {"rename", "renameat", "renameat2", "mkdir", "mkdirat",   "unlink", "unlinkat",
                              "rmdir",  "openat",   "write",     "fsync", "fdatasync", "syncfs"};
const int kMaxRuns = 400;  // per call: far above what a small package needs

struct Node {
    char type;  // 'f' file, 'd' folder, 'l' link
    unsigned mode;
    std::string content;
    bool operator==(const Node& o) const { return type == o.type && mode == o.mode && content == o.content; }
};
using Tree = std::map<std::string, Node>;

Tree listing(const fs::path& root) {
    Tree out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        Node n{S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f', unsigned(st.st_mode & 07777), {}};
        if (n.type == 'f') {
            auto b = q9test::read_bytes(it->path());
            n.content.assign(b.begin(), b.end());
        }
        out[fs::relative(it->path(), root).string()] = n;
    }
    return out;
}

std::string describe(const Tree& a, const Tree& b) {
    std::string out;
    for (const auto& [k, v] : a)
        if (!b.count(k) || !(b.at(k) == v)) out += " -" + k;
    for (const auto& [k, v] : b)
        if (!a.count(k)) out += " +" + k;
    return out;
}

// The driver's exit: 0 ok, 1 refused, -9 killed, other: something else.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return 127;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

// Starts the program in a process group of its own (its pid is the group's),
// its standard output and error into files; -1 when it did not start.
pid_t start_group(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The exit status of a started program (as run gives it).
int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 127;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

std::string text_of(const fs::path& p) {
    auto b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> killed_at(const std::string& call, int k, std::vector<std::string> cmd) {
    std::vector<std::string> a = {"strace", "-f",
                                  "-o",     "/dev/null",
                                  "-e",     "trace=" + std::string(call),
                                  "-e",     "inject=" + call + ":signal=KILL:when=" + std::to_string(k)};
    a.insert(a.end(), cmd.begin(), cmd.end());
    return a;
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Modes as they were (copy keeps them; the folder itself too).
}

class Crash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // strace and LeakSanitizer do not mix: leak checking is off in the
        // driver while it is traced.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        dir_ = new q9test::TempDir();
        fs::path before = *dir_ / "before";
        q9test::write_bytes(before / "VERSION.txt", "Vantor 3 native port 1.0\n");
        q9test::write_bytes(before / "bin/q9launcher", "launcher 1");
        fs::permissions(before / "bin/q9launcher", fs::perms(0755));
        q9test::write_bytes(before / "docs/a.txt", "a 1");
        q9test::write_bytes(before / "appdata/saves/slot1.bin", "a save");
        q9test::write_bytes(before / "previous-version/.update-manifest",
                            "vantor3-native update manifest 1\ninstalled 1.0\nprevious 0.9\n01 docs/a.txt\n");
        fs::path src = *dir_ / "src/vantor3-native-2.0";
        q9test::write_bytes(src / "VERSION.txt", "Vantor 3 native port 2.0\n");
        q9test::write_bytes(src / "bin/q9launcher", "launcher 2");
        fs::permissions(src / "bin/q9launcher", fs::perms(0755));
        q9test::write_bytes(src / "docs/new/b.txt", "b 2");
        package_ = (*dir_ / "p.tar.gz").string();
        ASSERT_EQ(std::system(("cd " + dir_->str("src") + " && tar -czf " + package_ + " vantor3-native-2.0").c_str()),
                  0);
        q9port::Sha256Digest d{};
        ASSERT_TRUE(q9port::sha256_file(package_, d));
        sha_ = q9port::sha256_hex(d);
        copy_tree(before, *dir_ / "after");
        Result r = install(package_, *dir_ / "after", Limits{1 << 20, 1 << 20, 100}, sha_);
        ASSERT_TRUE(r.ok) << r.error;
        copy_tree(*dir_ / "after", *dir_ / "back");
        r = roll_back(*dir_ / "back");
        ASSERT_TRUE(r.ok) << r.error;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // The number of the first openat that the program itself makes below
    // the work folder (or of the package): the loader's and the sanitizer's
    // opens before it are no step worth killing.
    static int first_open_of(const fs::path& start, const fs::path& work, const std::vector<std::string>& cmd) {
        copy_tree(start, work);
        const std::string log = dir_->str("openat.log");
        std::vector<std::string> a = {"strace", "-f", "-o", log, "-e", "trace=openat"};
        a.insert(a.end(), cmd.begin(), cmd.end());
        run(a);
        std::string text;
        auto bytes = q9test::read_bytes(log);
        text.assign(bytes.begin(), bytes.end());
        int n = 0;
        for (size_t pos = 0; pos < text.size();) {
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            pos = nl == std::string::npos ? text.size() : nl + 1;
            if (line.find("openat(") == std::string::npos || line.find("resumed>") != std::string::npos) continue;
            ++n;
            if (line.find(work.string()) != std::string::npos || line.find(dir_->str()) != std::string::npos) return n;
        }
        return 1;
    }

    // Kills `cmd` (run on a copy of `start`) at every step; after each kill
    // the clean-up runs and the folder must be `start`, or `done` when the
    // plan was already gone. Returns the number of kills.
    int kill_everywhere(const fs::path& start, const fs::path& done, const std::vector<std::string>& cmd_tail) {
        const fs::path work = *dir_ / "work";
        const Tree tree_start = listing(start), tree_done = listing(done);
        const std::string driver = Q9_INSTALLER_DRIVER;
        std::vector<std::string> cmd = {driver};
        cmd.insert(cmd.end(), cmd_tail.begin(), cmd_tail.end());
        cmd.push_back(work.string());
        if (cmd_tail[0] == "install") cmd.push_back(sha_);
        const int first_open = first_open_of(start, work, cmd);
        int kills = 0;
        for (const char* call : kCalls) {
            for (int k = std::string(call) == "openat" ? first_open : 1; k <= kMaxRuns; ++k) {
                copy_tree(start, work);
                int rc = run(killed_at(call, k, cmd));
                if (rc != -9) {
                    EXPECT_EQ(rc, 0) << call << " " << k;
                    EXPECT_TRUE(listing(work) == tree_done) << call << " " << k << describe(tree_done, listing(work));
                    break;
                }
                ++kills;
                bool plan = fs::exists(work / ".update-staging/swap-plan");
                clean_leftovers(work);
                Tree now = listing(work);
                bool as_before = now == tree_start, as_done = now == tree_done;
                EXPECT_TRUE(plan ? as_before : (as_before || as_done))
                    << call << " " << k << (plan ? " (plan)" : "") << describe(tree_start, now);
                auto save = q9test::read_bytes(work / "appdata/saves/slot1.bin");
                EXPECT_EQ(std::string(save.begin(), save.end()), "a save") << call << " " << k;
                EXPECT_TRUE(k < kMaxRuns) << call;
            }
        }
        return kills;
    }

    static q9test::TempDir* dir_;
    static std::string package_, sha_;
};

q9test::TempDir* Crash::dir_ = nullptr;
std::string Crash::package_, Crash::sha_;

TEST_F(Crash, InstallKilledAtEveryStepIsPutBack) {
    int kills = kill_everywhere(*dir_ / "before", *dir_ / "after", {"install", package_});
    EXPECT_GT(kills, 20);
    // A fresh install then succeeds.
    Result r = install(package_, *dir_ / "work", Limits{1 << 20, 1 << 20, 100}, sha_);
    EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(Crash, RollBackKilledAtEveryStepIsPutBack) {
    int kills = kill_everywhere(*dir_ / "after", *dir_ / "back", {"rollback"});
    EXPECT_GT(kills, 20);
}

// The clean-up itself killed at every step of its undo: a second one
// finishes it.
TEST_F(Crash, CleanUpKilledIsFinishedByTheNext) {
    const fs::path work = *dir_ / "work2", cut = *dir_ / "cut";
    const std::string driver = Q9_INSTALLER_DRIVER;
    // An install cut short after its last move, before the plan's removal:
    // the clean-up has every step to undo.
    copy_tree(*dir_ / "before", cut);
    int rc = run(killed_at("syncfs", 2, {driver, "install", package_, cut.string(), sha_}));
    ASSERT_EQ(rc, -9);
    ASSERT_TRUE(fs::exists(cut / ".update-staging/swap-plan"));
    const Tree tree_start = listing(*dir_ / "before");
    int kills = 0;
    for (const char* call : kCalls) {
        for (int k = 1; k <= kMaxRuns; ++k) {
            copy_tree(cut, work);
            if (run(killed_at(call, k, {driver, "clean", work.string()})) != -9) break;
            ++kills;
            EXPECT_EQ(run({driver, "clean", work.string()}), 0);
            EXPECT_TRUE(listing(work) == tree_start) << call << " " << k << describe(tree_start, listing(work));
        }
    }
    EXPECT_GT(kills, 5);
}

}  // namespace

namespace {

// The order of the syncs in a traced install: the manifest and the plan are
// synced before the plan is in place, everything staged before the first
// move, the log at the end of every group of at most 256 moves and after the
// last, and the whole install folder before the plan's removal.
TEST_F(Crash, AnInstallSyncsInOrder) {
    const fs::path work = *dir_ / "traced";
    copy_tree(*dir_ / "before", work);
    const std::string log = dir_->str("trace.log");
    ASSERT_EQ(run({"strace", "-f", "-o", log, "-e", "trace=renameat2,fsync,fdatasync,syncfs,unlink,openat",
                   Q9_INSTALLER_DRIVER, "install", package_, work.string(), sha_}),
              0);
    auto bytes = q9test::read_bytes(log);
    std::string text(bytes.begin(), bytes.end());
    // One letter per event of interest, in order.
    std::string order;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (line.find(work.string()) == std::string::npos && line.find("sync") == std::string::npos) continue;
        if (line.find("renameat2(") != std::string::npos) {
            order += line.find("swap-plan.tmp") != std::string::npos ? 'P' : 'M';
        } else if (line.find("fdatasync(") != std::string::npos) {
            order += 'd';
        } else if (line.find("syncfs(") != std::string::npos) {
            order += 's';
        } else if (line.find("fsync(") != std::string::npos) {
            order += 'f';
        } else if (line.find("unlink(") != std::string::npos && line.find("swap-plan\"") != std::string::npos) {
            order += 'U';
        }
    }
    // Manifest and plan synced (f f), the plan in place (P), the folder
    // synced (f, then s), then the moves with their log synced at least
    // every 256 moves and after the last, and a syncfs before the plan goes.
    size_t p = order.find('P');
    ASSERT_NE(p, std::string::npos) << order;
    EXPECT_GE(std::count(order.begin(), order.begin() + long(p), 'f'), 2) << order;
    size_t first_move = order.find('M', p);
    ASSERT_NE(first_move, std::string::npos) << order;
    EXPECT_NE(order.substr(p, first_move - p).find('s'), std::string::npos) << order;
    size_t u = order.find('U');
    ASSERT_NE(u, std::string::npos) << order;
    std::string steps = order.substr(first_move, u - first_move);
    size_t unsynced = 0;
    for (char c : steps) {
        if (c == 'M') ++unsynced;
        if (c == 'd') unsynced = 0;
        EXPECT_LE(unsynced, 256u) << order;
    }
    const size_t last_move = steps.rfind('M');
    EXPECT_NE(steps.find('d', last_move), std::string::npos) << "the last moves' log lines are synced: " << order;
    EXPECT_EQ(steps.back(), 's') << order;
}

}  // namespace

namespace {

// A second launcher (a double-click during an install) while the first is in
// the middle of its swap, held there by a SIGSTOP that strace delivers after
// one of its moves: its start-up clean-up leaves the half-done swap alone and
// says so, its install and its going back are refused, and the first, let go,
// finishes its update as if alone.
TEST(Lock, ASecondLauncherLeavesARunningSwapAlone) {
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the driver runs under strace
    q9test::TempDir dir;
    const fs::path before = dir / "before", after = dir / "after", work = dir / "work";
    const fs::path src = dir / "src/vantor3-native-2.0";
    q9test::write_bytes(before / "VERSION.txt", "Vantor 3 native port 1.0\n");
    q9test::write_bytes(before / "README.txt", "read me 1");
    q9test::write_bytes(before / "bin/q9launcher", "launcher 1");
    q9test::write_bytes(src / "VERSION.txt", "Vantor 3 native port 2.0\n");
    q9test::write_bytes(src / "README.txt", "read me 2");
    q9test::write_bytes(src / "bin/q9launcher", "launcher 2");
    for (int i = 0; i < 12; ++i) {
        q9test::write_bytes(before / ("docs/page" + std::to_string(i) + ".txt"), "page 1." + std::to_string(i));
        q9test::write_bytes(src / ("docs/page" + std::to_string(i) + ".txt"), "page 2." + std::to_string(i));
    }
    const fs::path downloads = dir / "updates";
    fs::create_directories(downloads);
    const std::string package = (downloads / "vantor3-native-2.0-linux-x86_64.tar.gz").string();
    ASSERT_EQ(std::system(("cd " + dir.str("src") + " && tar -czf " + package + " vantor3-native-2.0").c_str()), 0);
    q9port::Sha256Digest digest{};
    ASSERT_TRUE(q9port::sha256_file(package, digest));
    const std::string sha = q9port::sha256_hex(digest);
    copy_tree(before, after);
    const Result alone = install(package, after, Limits{1 << 20, 1 << 20, 100}, sha);
    ASSERT_TRUE(alone.ok) << alone.error;
    const Tree done = listing(after);

    // The first launcher stops after its plan and three moves.
    copy_tree(before, work);
    const std::string driver = Q9_INSTALLER_DRIVER, trace = dir.str("first.trace");
    const pid_t first = start_group({"strace", "-f", "-o", trace, "-e", "trace=renameat2", "-e",
                                     "inject=renameat2:signal=STOP:when=4", driver, "install", package, work.string(),
                                     sha},
                                    dir / "first.out", dir / "first.err");
    ASSERT_GT(first, 0);
    struct Reaper {
        pid_t group;
        bool reaped = false;
        ~Reaper() {
            if (reaped) return;
            ::kill(-group, SIGKILL);
            ::waitpid(group, nullptr, 0);
        }
    } reaper{first};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (text_of(trace).find("stopped by SIGSTOP") == std::string::npos) {
        ASSERT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << "the first install ended early: " << text_of(trace);
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << text_of(trace);
        ::usleep(10000);
    }
    ASSERT_TRUE(fs::exists(work / ".update-staging/swap-plan"));
    const Tree held = listing(work);

    const fs::path out = dir / "second.out", err = dir / "second.err";
    EXPECT_EQ(wait_for(start_group({driver, "clean", work.string()}, out, err)), 0);
    EXPECT_NE(text_of(err).find(kBusy), std::string::npos) << text_of(err);
    EXPECT_NE(text_of(err).find("left as they are"), std::string::npos) << text_of(err);
    EXPECT_EQ(wait_for(start_group({driver, "rollback", work.string()}, out, err)), 1);
    EXPECT_EQ(text_of(out), std::string(kBusy) + "\n");
    EXPECT_EQ(wait_for(start_group({driver, "install", package, work.string(), sha}, out, err)), 1);
    EXPECT_EQ(text_of(out), std::string(kBusy) + "\n");
    EXPECT_TRUE(listing(work) == held) << describe(held, listing(work));
    // The package being installed is held too.
    q9launcher::oneclick::clean_downloads(downloads);
    EXPECT_TRUE(fs::exists(package));

    ASSERT_EQ(::kill(-first, SIGCONT), 0);
    reaper.reaped = true;
    EXPECT_EQ(wait_for(first), 0) << text_of(dir / "first.out");
    EXPECT_TRUE(listing(work) == done) << describe(done, listing(work));
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / kLock)));
    q9launcher::oneclick::clean_downloads(downloads);
    EXPECT_FALSE(fs::exists(package));
}

}  // namespace
