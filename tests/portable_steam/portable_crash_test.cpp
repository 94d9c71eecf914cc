// A move killed at every file-system call it makes: after each kill, the
// start-up clean-up and the data-folder lookup find the player's data byte
// for byte, and every folder that held data before is still there under its
// own name or a dated one. The helper program makes the move under strace,
// which kills it at the K-th call of one system call, for every K.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "portable_steam/portable_record.h"
#include "portable_support.h"
#include "save/user_data.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using q9test::portable::q;
using q9test::portable::sh;

namespace {

constexpr const char* kStamp = "20261120-120000";
// The calls a kill may cut: everything that creates, writes, renames,
// removes or syncs (access is the helper's marker and only traced).
constexpr const char* kCalls =
    "openat,write,close,mkdir,mkdirat,symlink,symlinkat,rename,renameat,renameat2,unlink,unlinkat,rmdir,fsync,"
    "fdatasync,syncfs,utimensat,fchmod,fchmodat,chmod";

// The tree below `root`, every entry with its type, bits, size, time, link
// target and bytes: equal texts mean identical trees. "-" when nothing is there.
std::string tree_of(const fs::path& root) {
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return "-";
    std::vector<std::string> lines;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (::lstat(p.c_str(), &st) != 0) continue;
        std::string line = p.lexically_relative(root).string() + " " + std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) {
            const auto bytes = q9test::read_bytes(p);
            line += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                    std::string(bytes.begin(), bytes.end());
        } else if (S_ISLNK(st.st_mode)) {
            line += " -> " + fs::read_symlink(p, ec).string();
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

void make_tree(const fs::path& root, const std::string& tag) {
    q9test::write_bytes(root / "launcher.ini", "game_dir = /games/" + tag + "\n");
    q9test::write_bytes(root / "saves" / "profile-0.sav", q9test::pattern(5000, 1));
    fs::permissions(root / "saves" / "profile-0.sav", fs::perms(0600));
    fs::create_symlink("saves/profile-0.sav", root / "current.sav");
}

// One move, killed at every call in turn.
struct Scenario {
    bool on;                  // turning on; else off over data of this computer's own
    fs::path launcher, home;  // L and H
    fs::path source;          // the data the move carries
    std::string source_tree, home_tree;

    void reset(const fs::path& base) {
        std::error_code ec;
        fs::remove_all(base, ec);
        launcher = base / "game";
        home = base / "share" / "native";
        fs::create_directories(launcher);
        if (on) {
            make_tree(home, "home");
            source = home;
        } else {
            make_tree(q9native::save::portable_data_dir(launcher), "portable");
            make_tree(home, "this computer");
            source = q9native::save::portable_data_dir(launcher);
        }
        source_tree = tree_of(source);
        home_tree = tree_of(home);
    }
    std::string command(const std::string& strace_args) const {
        return "ASAN_OPTIONS=detect_leaks=0 strace " + strace_args + " " + Q9_PORTABLE_CHILD + " move " +
               (on ? "on" : "off") + " portable " + q(launcher) + " " + q(home) + " " + kStamp;
    }
    // What start-up sees after a kill: the data in use and every earlier folder.
    void check(const std::string& where) const {
        SCOPED_TRACE(where);
        q9launcher::portable::clean_partials(launcher, home);
        EXPECT_FALSE(fs::exists(fs::symlink_status(launcher / "appdata.partial")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.parent_path() / "native.partial")));
        q9native::save::UserDataInputs in;
        in.launcher_dir = launcher.string();
        in.portable = fs::is_directory(q9native::save::portable_root(launcher));
        in.platform_dir = home.string();
        const fs::path in_use = q9native::save::locate_user_data(in).path;
        EXPECT_EQ(tree_of(in_use), source_tree) << in_use;
        const fs::path moved_home = home.parent_path() / (std::string("native.moved-") + kStamp);
        const fs::path aside_home = home.parent_path() / (std::string("native.aside-") + kStamp);
        const fs::path appdata = q9native::save::portable_root(launcher);
        const fs::path moved_appdata = launcher / (std::string("appdata.moved-") + kStamp);
        if (on) {
            EXPECT_TRUE(tree_of(home) == home_tree || tree_of(moved_home) == home_tree);
        } else {
            EXPECT_TRUE(tree_of(home) == home_tree || tree_of(aside_home) == home_tree);
            EXPECT_TRUE(tree_of(appdata / "native") == source_tree || tree_of(moved_appdata / "native") == source_tree);
        }
    }
};

void kill_at_every_call(bool on) {
    q9test::TempDir t;
    const fs::path base = t / "run", trace = t / "trace.txt";
    Scenario s{on, {}, {}, {}, {}, {}};
    s.reset(base);
    const auto probe = sh(s.command("-f -s 4096 -o " + q(trace) + " -e trace=access," + kCalls));
    ASSERT_EQ(probe.status, 0) << probe.output;
    ASSERT_EQ(
        tree_of(q9native::save::portable_data_dir(s.launcher)) == s.source_tree || tree_of(s.home) == s.source_tree,
        true);
    // How many of each call the program makes before the move and in all.
    std::map<std::string, int> before, total;
    bool started = false;
    std::string accesses;  // shown when the marker is missing
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // "PID  call(...)": strace pads the process id, so skip every blank after it.
        const size_t sp = line.find(' '), paren = line.find('(');
        if (sp == std::string::npos || paren == std::string::npos || paren < sp) continue;
        const size_t name = line.find_first_not_of(' ', sp);
        const std::string call = line.substr(name, paren - name);
        if (call == "access") {
            accesses += line + "\n";
            if (line.find(".q9-move-starts") != std::string::npos) started = true;
            continue;
        }
        ++total[call];
        if (!started) ++before[call];
    }
    ASSERT_TRUE(started) << accesses;
    int kills = 0;
    for (const auto& [call, count] : total) {
        for (int k = before[call] + 1; k <= count; ++k) {
            s.reset(base);
            const std::string where = call + " #" + std::to_string(k);
            const auto r = sh(s.command("-o /dev/null -e trace=" + call + " -e inject=" + call +
                                        ":signal=KILL:when=" + std::to_string(k)));
            if (r.output.find("ok=") == std::string::npos) ++kills;
            s.check(where);
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(kills, 30);
}

TEST(PortableCrash, TurningOnKilledAtEveryCall) { kill_at_every_call(true); }
TEST(PortableCrash, TurningOffOverDataKilledAtEveryCall) { kill_at_every_call(false); }

}  // namespace
