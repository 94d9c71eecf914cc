// Finding Steam: the candidate folders of each system, the roots of a
// made-up home with Steam's usual links, the accounts, and whether Steam
// runs, from a made-up process folder and from the real one.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "portable_steam/steam_flatpak.h"
#include "portable_steam/steam_folders.h"
#include "steam_support.h"
#include "tests/common/temp_dir.h"

// Steam's folders, accounts and running process are looked up here in made-up surroundings. Places
// values stand for a machine's settings and go to candidate_roots, which lists paths, and to
// find_roots, which keeps the installations that exist in a temporary tree. EnvVar changes the
// real environment for the one test that reads it. The last test starts a real process and hands
// it this process's environment through environ.
extern char** environ;

namespace q9launcher::steam {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Leaves steam_dirs and parent_dirs at their defaults; the Windows cases fill them in afterwards.
Places places(std::string home, std::string xdg = "") {
    Places p;
    p.home = std::move(home);
    p.xdg_data_home = std::move(xdg);
    return p;
}

// Sets an environment variable for the test's length.
class EnvVar {
public:
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned. A null value unsets the variable. The name is kept as a pointer, so it must
    // outlive the object, as a literal does.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // An empty old_ means the variable was not set before, so it is removed again rather than set
    // to an empty string.
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Candidates, EachSystemInOrder) {
    const std::string flatpak = ".var/app/" + std::string(kFlatpakId);
    EXPECT_EQ(candidate_roots(places("/h", "/x"), Os::linux),
              (Paths{"/h/.steam/steam", "/h/.local/share/Steam", "/x/Steam", "/h/.steam/root",
                     "/h/" + flatpak + "/.local/share/Steam", "/h/" + flatpak + "/.steam/steam",
                     "/h/snap/steam/common/.local/share/Steam"}));
    // Without an XDG folder its entry drops out, leaving six of the seven.
    EXPECT_EQ(candidate_roots(places("/h"), Os::linux).size(), 6u);
    EXPECT_EQ(candidate_roots(places("/h", "/x"), Os::macos), (Paths{"/h/Library/Application Support/Steam"}));
    // No home, no candidates, whatever XDG_DATA_HOME says.
    EXPECT_TRUE(candidate_roots(places("", "/x"), Os::linux).empty());
    EXPECT_TRUE(candidate_roots(places("", "/x"), Os::macos).empty());

    Places win = places("C:\\Users\\a");
    win.steam_dirs = {"D:/Steam"};
    win.parent_dirs = {"C:/Program Files (x86)", "E:/Games"};
    // Entries of steam_dirs are taken as they are and come first; those of parent_dirs get "Steam"
    // appended. The home set above adds nothing on Windows.
    EXPECT_EQ(candidate_roots(win, Os::windows), (Paths{"D:/Steam", "C:/Program Files (x86)/Steam", "E:/Games/Steam"}));
    EXPECT_TRUE(candidate_roots(win, Os::linux).size() == 6u);
    // A value outside the enumeration gives an empty list.
    EXPECT_TRUE(candidate_roots(win, static_cast<Os>(9)).empty());
    EXPECT_EQ(this_os(), Os::linux);
}

TEST(Candidates, FromTheEnvironment) {
    {
        EnvVar home("HOME", "/home/someone"), xdg("XDG_DATA_HOME", "");
        const Places p = this_places();
        EXPECT_EQ(p.home, "/home/someone");
        EXPECT_EQ(p.xdg_data_home, "");
        EXPECT_TRUE(p.steam_dirs.empty() && p.parent_dirs.empty());
    }
    {
        // getenv returns null for an unset HOME, and that has to arrive as an empty string. The
        // block's end restores both variables.
        EnvVar home("HOME", nullptr), xdg("XDG_DATA_HOME", "/data");
        const Places p = this_places();
        EXPECT_EQ(p.home, "");
        EXPECT_EQ(p.xdg_data_home, "/data");
    }
}

TEST(Roots, OneInstallationThroughItsLinksAndTheOthersInOrder) {
    q9test::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path local = home / ".local" / "share" / "Steam";
    fs::create_directories(local / "userdata");
    fs::create_directories(home / ".steam");
    fs::create_directory_symlink(local, home / ".steam" / "steam");
    // A relative link resolves from the folder that holds it, .steam, so this one reaches the same
    // place as the absolute link above.
    fs::create_directory_symlink("../.local/share/Steam", home / ".steam" / "root");
    // Another one under XDG_DATA_HOME, through a link of its own.
    fs::create_directories(dir / "data" / "real-steam" / "userdata");
    fs::create_directory_symlink(dir / "data" / "real-steam", dir / "data" / "Steam");
    // The Flatpak's with only "config"; the snap's with neither.
    const fs::path flatpak = home / ".var" / "app" / std::string(kFlatpakId) / ".local" / "share" / "Steam";
    fs::create_directories(flatpak / "config");
    fs::create_directories(home / "snap" / "steam" / "common" / ".local" / "share" / "Steam" / "logs");

    // The roots come back with links resolved, so the expected paths need the temporary folder's
    // resolved form too, in case it is itself reached through a link.
    const fs::path real = fs::canonical(dir.path());
    // Three candidates lead to the one local folder, which appears once. The Flatpak folder counts
    // through its "config" alone, and the snap's, holding only "logs", is left out.
    EXPECT_EQ(find_roots(places(home.string()), Os::linux),
              (Paths{real / "home/.local/share/Steam", real / "home" / flatpak.lexically_relative(home)}));
    EXPECT_EQ(find_roots(places(home.string(), (dir / "data").string()), Os::linux),
              (Paths{real / "home/.local/share/Steam", real / "data/real-steam",
                     real / "home" / flatpak.lexically_relative(home)}));
    EXPECT_TRUE(find_roots(places((dir / "nobody").string()), Os::linux).empty());

    // Windows: lexical forms; one folder named twice appears once.
    Places win;
    // In std::filesystem the normal form of "Steam/userdata/.." is "Steam/", which does not
    // compare equal to "Steam", yet all three entries must end up as one.
    win.steam_dirs = {local, local / "userdata" / "..", local};
    EXPECT_EQ(find_roots(win, Os::windows), (Paths{local}));
}

TEST(Accounts, DigitFoldersInNumericOrder) {
    q9test::TempDir dir;
    const fs::path userdata = dir / "userdata";
    // Names made only of zeros, names with letters and the 13-digit one are left out; 12 digits
    // still pass.
    for (const char* name : {"0", "0000", "12345", "9", "1001", "steam", "1234567890123", "123456789012"})
        fs::create_directories(userdata / name);
    q9test::write_bytes(userdata / "77", "a file");
    // A link to a folder counts as an account, unlike the plain file 77 and the link 66, whose
    // target does not exist.
    fs::create_directory_symlink(userdata / "9", userdata / "55");
    fs::create_symlink(userdata / "none", userdata / "66");
    // Sorted as text, "1001" would come before "9"; the order has to be by value.
    EXPECT_EQ(account_ids(dir.path()), (std::vector<std::string>{"9", "55", "1001", "12345", "123456789012"}));
    EXPECT_TRUE(account_ids(dir / "missing").empty());
}

TEST(Running, MadeUpProcessFolders) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> processes;  // folder, comm
        bool running;
    } cases[] = {
        {"steam", {{"1", "bash\n"}, {"1234", "steam\n"}}, true},
        {"steam without a line feed", {{"7", "steam"}}, true},
        {"only look-alikes", {{"1", "steam_osx_helper\n"}, {"2", "Steam\n"}, {"3", "steamwebhelper\n"}}, false},
        {"steam_osx is not steam here", {{"1", "steam_osx\n"}}, false},
        {"a folder that is no process", {{"self", "steam\n"}, {"12a", "steam\n"}}, false},
        {"a process without comm, then steam", {{"10", std::nullopt}, {"11", "steam\nmore\n"}}, true},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps one case's processes out of the next.
        q9test::TempDir proc;
        for (const auto& [folder, comm] : c.processes) {
            fs::create_directories(proc / folder);
            // A missing optional leaves the process folder without a comm file, and the search
            // must go on past it to the next process.
            if (comm) q9test::write_bytes(proc / folder / "comm", *comm);
        }
        EXPECT_EQ(steam_running_in_proc(proc.path()), c.running) << c.what;
    }
    EXPECT_FALSE(steam_running_in_proc("/nonexistent/proc"));
}

TEST(Running, ARealProcessNamedSteam) {
    // With Steam already running, the final check that nothing is found could not hold.
    if (steam_running()) GTEST_SKIP() << "a process named steam runs on this machine already";
    q9test::TempDir dir;
    const fs::path program = dir / "steam";
    // Linux takes a process's comm from the file name it executes, so a copy of sleep called
    // "steam" shows up under that name.
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    // argv needs writable char pointers, hence the named strings. The 30 seconds also end the
    // child by itself if the test dies before the kill.
    std::string path = program.string(), seconds = "30";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);

    bool seen = false;
    // The child may not show its new name at once, so this polls up to 200 times, 10 ms apart,
    // about two seconds in all.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = steam_running();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // The child must be reaped before the last check: a killed process keeps its entry and comm in
    // /proc until it is waited for. Checking seen only afterwards means a failure cannot leave the
    // child running.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(steam_running());
}

}  // namespace
}  // namespace q9launcher::steam
