// The q9launcher program run end to end: exit codes and console lines, and,
// under a display, its window (title and size through xdotool), SIGTERM,
// what it costs when idle, keys typed into it (xdotool, the window read back
// with ImageMagick's import), and the update check at start against a
// loopback server. No other test lets the launcher reach the network: each
// gets an answer file that does not exist.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "core/version.h"
#include "process_support.h"
#include "tests/common/files.h"
#include "tests/common/https_loopback.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unreadable.h"
#include "update/https.h"
#include "update/release.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using q9test::capture;
using q9test::cpu_seconds;
using q9test::Process;

bool has_display() { return std::getenv("DISPLAY") != nullptr; }

class Launcher : public ::testing::Test {
protected:
    // The program with a data folder of the test's own, HOME and
    // XDG_DATA_HOME pointed into the temporary folder.
    // `as` goes before the program: a command that runs it (as another user).
    std::unique_ptr<Process> launch(std::vector<std::string> args,
                                    std::map<std::string, std::optional<std::string>> env = {},
                                    const std::vector<std::string>& as = {}) {
        args.insert(args.begin(), Q9_LAUNCHER_BINARY);
        args.insert(args.begin(), as.begin(), as.end());
        env.emplace("HOME", (tmp_ / "home").string());
        env.emplace("XDG_DATA_HOME", (tmp_ / "xdg").string());
        env.emplace("Q9PORT_USER_DIR", std::nullopt);
        env.emplace("FLATPAK_ID", std::nullopt);
        env.emplace("APPIMAGE", std::nullopt);
        env.emplace("Q9LAUNCHER_UPDATE_FILE", (tmp_ / "no-update-answer.json").string());
        for (const auto& [name, value] : display_env_) env.emplace(name, value);
        return std::make_unique<Process>(args, env, tmp_.path());
    }
    // Sends the programs the test starts from here on (the launcher, xdotool,
    // import) to an X server of the test's own.
    void use_private_display() {
        display_ = std::make_unique<q9test::PrivateDisplay>(tmp_ / "xvfb");
        display_env_ = display_->env();
    }
    // The id of the launcher's window once it is shown, else empty.
    std::string window_of(const Process& p) {
        const auto until = Clock::now() + 60s;
        while (Clock::now() < until) {
            const std::string ids = tool({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                          std::to_string(p.pid()), "--name", "^Vantor 3 Launcher"});
            if (!ids.empty()) return ids.substr(0, ids.find('\n'));
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    std::string tool(const std::vector<std::string>& argv) { return capture(argv, tmp_ / "tool", display_env_); }
    // xdotool's geometry of the window once it reads as `size` (the window
    // may be shown before the X server has its final size), else the last
    // answer.
    std::string geometry(const std::string& id, const std::string& size) {
        const auto until = Clock::now() + 10s;
        std::string last;
        do {
            last = tool({"xdotool", "getwindowgeometry", id});
            if (last.find("Geometry: " + size + "\n") != std::string::npos) break;
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < until);
        return last;
    }

    void SetUp() override { fs::create_directories(tmp_ / "tool"); }
    q9test::TempDir tmp_;
    std::unique_ptr<q9test::PrivateDisplay> display_;
    q9test::Environment display_env_;
};

TEST_F(Launcher, UsageAndRefusalsEndBeforeSdlStarts) {
    const std::string usage =
        "usage: q9launcher [--pref DIR] [--size WxH] [--launcher] [--screenshot DIR] [--portable on|off [--keep "
        "portable|this]]\n";
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        int status;
        std::string out, err;
    };
    const std::string not_offered = "q9launcher: portable mode is not offered here (macOS, an AppImage or a Flatpak)\n";
    // No display is needed: none of these reaches SDL.
    const std::vector<Case> cases = {
        {{"--bogus"}, {}, 2, "", usage},
        {{"foo"}, {}, 2, "", usage},
        {{"--version"}, {}, 2, "", usage},
        {{"--portable", "maybe"}, {}, 2, "", "q9launcher: --portable on|off, not 'maybe'\n"},
        {{"--portable", "on"}, {{"APPIMAGE", "/tmp/q9.AppImage"}}, 1, not_offered, ""},
        {{"--portable", "off"}, {{"FLATPAK_ID", "com.valvesoftware.Steam"}}, 1, not_offered, ""},
    };
    for (const Case& c : cases) {
        auto env = c.env;
        env["DISPLAY"] = std::nullopt;
        auto p = launch(c.args, env);
        EXPECT_EQ(p->wait(60s), c.status) << c.args[0];
        EXPECT_EQ(p->out(), c.out) << c.args[0];
        EXPECT_EQ(p->err(), c.err) << c.args[0];
    }
}

TEST_F(Launcher, ANonExistentVideoDriverFailsSdlInit) {
    auto p = launch({"--pref", (tmp_ / "data").string()}, {{"SDL_VIDEODRIVER", "nosuch"}});
    EXPECT_EQ(p->wait(60s), 1);
    EXPECT_EQ(p->err().rfind("q9launcher: SDL_Init: ", 0), 0u) << p->err();
    EXPECT_FALSE(fs::exists(tmp_ / "data")) << "nothing is written before SDL starts";
}

// The window fitted to the usable bounds SDL is told of, its title, and a
// clean end on SIGTERM.
TEST_F(Launcher, WindowFitsTheDisplayAndSigtermEndsCleanly) {
    if (!has_display()) GTEST_SKIP() << "no display";
    auto p = launch({"--pref", (tmp_ / "data").string()}, {{"SDL_DISPLAY_USABLE_BOUNDS", "0,0,1920,1080"}});
    const std::string id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    EXPECT_EQ(tool({"xdotool", "getwindowname", id}), "Vantor 3 Launcher - " + q9port::version() + " - by kelvor\n");
    const std::string fitted = geometry(id, "1440x810");
    EXPECT_NE(fitted.find("Geometry: 1440x810"), std::string::npos) << fitted;
    ASSERT_EQ(kill(p->pid(), SIGTERM), 0);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
    EXPECT_TRUE(fs::is_directory(tmp_ / "data"));
}

// A given size is kept, even below the 1024 x 576 minimum; and the idle loop
// waits instead of spinning.
TEST_F(Launcher, AGivenSizeStaysAndIdleCostsLittle) {
    if (!has_display()) GTEST_SKIP() << "no display";
    auto p = launch({"--pref", (tmp_ / "data").string(), "--size", "800x600"},
                    {{"SDL_DISPLAY_USABLE_BOUNDS", "0,0,1920,1080"}});
    const std::string id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();

    // Start-up goes on after the window shows (renderer, fonts): wait until
    // a quarter second passes with little CPU time (the idle frames' only)
    // before measuring.
    const auto until = Clock::now() + 30s;
    for (double last = cpu_seconds(p->pid());;) {
        std::this_thread::sleep_for(250ms);
        const double now = cpu_seconds(p->pid());
        ASSERT_GE(now, 0) << "the launcher ended: " << p->err();
        if (now - last < 0.1) break;
        ASSERT_LT(Clock::now(), until) << "the launcher never went idle";
        last = now;
    }
    const double before = cpu_seconds(p->pid());
    std::this_thread::sleep_for(3s);  // the idle time being measured
    const double used = cpu_seconds(p->pid()) - before;
    // Idle, the loop still draws a whole frame every 100 ms wait (here the
    // Game Data page, where start-up opens without game data); under the
    // sanitizers on a busy machine that costs up to about a third of a core.
    // A spinning loop would take the whole 3 s.
    EXPECT_LT(used, 1.5) << "3 s idle cost " << used << " s of CPU";

    // Checked after the idle time, so that a late enlargement shows too.
    const std::string kept = tool({"xdotool", "getwindowgeometry", id});
    EXPECT_NE(kept.find("Geometry: 800x600\n"), std::string::npos) << kept;
    ASSERT_FALSE(p->wait(0ms)) << "the launcher ended by itself: " << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

// Keys typed into the running launcher move through the page list: the
// selected side-bar row, which carries the accent bar, follows them. On a
// display of its own: on the shared one, windows of tests running beside it
// open over the launcher's and take the input focus, and typed keys go to
// them.
TEST_F(Launcher, KeysMoveThroughThePageList) {
    use_private_display();
    ASSERT_FALSE(display_->name().empty()) << display_->error();
    auto p = launch({"--pref", (tmp_ / "data").string(), "--launcher", "--size", "1280x720"});
    const std::string id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    ASSERT_NE(geometry(id, "1280x720").find("Geometry: 1280x720"), std::string::npos);

    // The row whose accent bar (x 22, the row's middle) shows, -1 for none;
    // polled until `want` shows or 60 s pass. The first frame may come many
    // seconds after the window shows on a busy machine (the sanitizers'
    // build): keys typed before it are taken, but the picture is black.
    const auto rows = q9launcher::sidebar_rows(720, false);
    const auto accent_row = [&](int want) {
        int found = -1;
        const auto until = Clock::now() + 60s;
        do {
            const q9test::WindowPicture shot = q9test::window_picture(id, tmp_ / "tool", display_env_);
            found = -1;
            for (size_t i = 0; i < rows.size() && shot.width == 1280 && shot.height == 720; ++i) {
                if (shot.rgb(22, static_cast<int>(rows[i].y + rows[i].h / 2)) == 0xFF7A1A) found = static_cast<int>(i);
            }
            if (found == want) break;
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < until);
        return found;
    };
    // There is no window manager: the launcher's window takes the input
    // focus before each batch.
    const auto keys = [&](std::vector<std::string> names) {
        std::vector<std::string> args{"xdotool", "windowfocus", "--sync", id, "key"};
        args.insert(args.end(), names.begin(), names.end());
        tool(args);
    };
    // Without game data the launcher opens on the Game Data page, focus in the page.
    EXPECT_EQ(accent_row(1), 1);
    keys({"Escape", "Down"});
    EXPECT_EQ(accent_row(2), 2) << "Escape leaves the page, Down moves to the next";
    keys({"Up", "Up", "Up"});
    EXPECT_EQ(accent_row(11), 11) << "Up from Play wraps to the last page";
    keys({"Tab"});
    EXPECT_EQ(accent_row(0), 0);

    ASSERT_FALSE(p->wait(0ms)) << "the launcher ended by itself: " << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_TRUE(p->wait(30s).has_value());
}

// A data folder whose files are there but cannot be read (a launcher.ini
// over its cap, left by another program, the others each unreadable another
// way): the launcher names each on the console, runs with defaults, and
// replaces none of them, not even by the save the update check at start
// makes. Each is the same thing, untouched, after the launcher ended.
TEST_F(Launcher, FilesItCannotReadAreNamedAndKeptAsTheyAre) {
    if (!has_display()) GTEST_SKIP() << "no display";
    using q9test::Unreadable;
    const fs::path data = tmp_ / "data";
    const std::vector<std::pair<std::string, Unreadable>> planted = {
        {"launcher.ini", Unreadable::over_cap},   {"pc_settings.ini", Unreadable::fifo},
        {"controls.ini", Unreadable::folder},     {"mods.ini", Unreadable::link_to_folder},
        {"run_state.ini", Unreadable::link_loop}, {"mods-state.ini", Unreadable::over_cap},
    };
    std::map<std::string, q9test::NameEntry> before;
    for (const auto& [name, how] : planted) {
        ASSERT_TRUE(q9test::make_unreadable(data / name, how, "game_dir = /kept/game\n")) << name;
        before[name] = q9test::name_entry(data / name);
    }
    auto p = launch({"--pref", data.string(), "--launcher", "--size", "640x480"});
    // The update check is due (the defaults have never checked): its answer
    // is saved to launcher.ini, which is refused.
    const std::string refused = "q9launcher: launcher.ini not saved: ";
    // The mods' files are read on a job of their own, so their lines may come
    // after the refusal: wait for all of them.
    const auto all_named = [&] {
        for (const auto& [name, how] : planted) {
            if (p->err().find("q9launcher: " + name + " cannot be read (") == std::string::npos) return false;
        }
        return true;
    };
    for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
        if (p->err().find(refused) != std::string::npos && all_named()) break;
        if (!(q9test::name_entry(data / "launcher.ini") == before["launcher.ini"])) break;
        ASSERT_FALSE(p->wait(0ms)) << "the launcher ended: " << p->err();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(p->err().find(refused + (data / "launcher.ini").string() +
                            " is larger than 4194304 bytes, so it is "
                            "not replaced\n"),
              std::string::npos)
        << p->err();
    for (const auto& [name, how] : planted) {
        EXPECT_EQ(q9test::name_entry(data / name), before[name]) << name << ", " << q9test::unreadable_name(how);
        const std::string line = "q9launcher: " + name + " cannot be read (";
        EXPECT_NE(p->err().find(line), std::string::npos) << name << ": " << p->err();
    }
    ASSERT_FALSE(p->wait(0ms)) << "the launcher ended by itself: " << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
    for (const auto& [name, how] : planted) {
        EXPECT_EQ(q9test::name_entry(data / name), before[name]) << name << " after the end";
    }
}

// The everyday case: a launcher.ini that a run under sudo left, owned by
// root with mode 0600, in the player's own data folder. The player's next
// start (here as the account nobody) cannot open it: it is named and kept,
// and the save of the update check's answer is refused.
TEST_F(Launcher, ALauncherIniLeftByARunAsRootIsKept) {
    if (!has_display()) GTEST_SKIP() << "no display";
    if (::getuid() != 0) GTEST_SKIP() << "needs root, to leave a file of root's for another account";
    if (capture({"setpriv", "--version"}, tmp_ / "tool").empty()) Q9_SKIP_OR_FAIL_IN_CI("no setpriv to run as nobody");
    constexpr uid_t kNobody = 65534;
    const fs::path data = tmp_ / "player" / "data", home = tmp_ / "player" / "home";
    fs::create_directories(data);
    fs::create_directories(home);
    fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const fs::path& p : {data.parent_path(), data, home}) ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    q9test::write_bytes(data / "launcher.ini", "game_dir = /kept/game\n");
    fs::permissions(data / "launcher.ini", fs::perms::owner_read | fs::perms::owner_write);
    const q9test::NameEntry before = q9test::name_entry(data / "launcher.ini");

    auto p = launch({"--pref", data.string(), "--launcher", "--size", "640x480"},
                    {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
                    {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const std::string refused = "q9launcher: launcher.ini not saved: ";
    for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
        if (p->err().find(refused) != std::string::npos) break;
        if (!(q9test::name_entry(data / "launcher.ini") == before)) break;
        ASSERT_FALSE(p->wait(0ms)) << "the launcher ended: " << p->err();
        std::this_thread::sleep_for(50ms);
    }
    const std::string reason = "cannot open " + (data / "launcher.ini").string() + " (Permission denied)";
    EXPECT_NE(p->err().find("q9launcher: launcher.ini cannot be read (" + reason + ")"), std::string::npos) << p->err();
    EXPECT_NE(p->err().find(refused + reason + ", so it is not replaced\n"), std::string::npos) << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
    EXPECT_EQ(q9test::name_entry(data / "launcher.ini"), before);
    const std::vector<uint8_t> text = q9test::read_bytes(data / "launcher.ini");
    EXPECT_EQ(std::string(text.begin(), text.end()), "game_dir = /kept/game\n");
}

// The launcher in a private network whose release feed is a loopback server
// with a test CA in the system's trust path.
class LauncherOnline : public Launcher {
protected:
    static void SetUpTestSuite() {
        net_ = new q9test::Loopback;
        refused_ = new std::string(
            net_->enter({std::string(q9launcher::update::api_host()), std::string(q9launcher::update::site_host())},
                        "wrong-name.test"));
    }
    static void TearDownTestSuite() {
        delete net_;
        delete refused_;
    }
    static inline q9test::Loopback* net_ = nullptr;
    static inline std::string* refused_ = nullptr;
};

TEST_F(LauncherOnline, TheStartUpCheckStoresTheLatestRelease) {
    if (!has_display()) GTEST_SKIP() << "no display";
    if (!refused_->empty()) Q9_SKIP_OR_FAIL_IN_CI(*refused_);
    q9test::write_bytes(net_->folder() / "latest.json",
                        R"({"tag_name": "v9.9.9", "name": "Loopback release", "prerelease": false,
                            "published_at": "2026-03-01T10:00:00Z", "body": "## Changes\n- one"})");
    const fs::path data = tmp_ / "data";
    auto p = launch({"--pref", data.string(), "--launcher"}, {{"Q9LAUNCHER_UPDATE_FILE", std::nullopt}});
    std::string ini;
    for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
        const std::vector<uint8_t> b = q9test::read_bytes(data / "launcher.ini");
        ini.assign(b.begin(), b.end());
        if (ini.find("update_tag = v9.9.9\n") != std::string::npos) break;
        ASSERT_FALSE(p->wait(0ms)) << "the launcher ended: " << p->err();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(ini.find("update_tag = v9.9.9\n"), std::string::npos) << ini << p->err();
    EXPECT_NE(ini.find("update_name = Loopback release\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("update_notes = Changes\\none\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("update_error = \n"), std::string::npos) << ini;
    const std::string asked = net_->requests();
    EXPECT_NE(asked.find("GET /repos/kelvor/vantor3-native/releases/latest\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("User-Agent: q9port-launcher/" + q9port::version() + "\n"), std::string::npos) << asked;
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

}  // namespace
