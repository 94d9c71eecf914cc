// Starting the game end to end: the launcher binary, linked beside a
// stand-in dadezo_zovi (tests/app/stand_in_support.h) in a folder of the
// test's own, run on an X server of the test's own with a descriptor (57) it
// must not pass on, a data folder from --pref and a synthetic game folder.
// The display is the test's alone: on one shared with tests running beside
// it, a click lands on whichever launcher window lies on top at that point,
// and a Shift held down reaches every launcher that is starting.
//
// The shipped q9launcher takes the synthetic disc as game data that will not
// run (its program file is not the real one), so its direct start never
// fires; q9launcher_synthetic_disc is the test-only build whose check takes
// it, for the direct start. START GAME itself is clicked with xdotool once
// the launcher answers clicks and keys (app/nav.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mod/manifest.h"
#include "mod/trust.h"
#include "process_support.h"
#include "stand_in_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PlayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = std::make_unique<q9test::PrivateDisplay>(tmp_ / "xvfb");
        ASSERT_FALSE(display_->name().empty()) << display_->error();
        bin_ = tmp_ / "bin";
        fs::create_directories(bin_);
        // The launcher finds its folder through /proc/self/exe: a link by
        // name would lead back to the build tree, a hard link (or a copy)
        // stays here.
        for (const char* program : {Q9_LAUNCHER_BINARY, Q9_SYNTHETIC_LAUNCHER_BINARY}) {
            const fs::path to = bin_ / fs::path(program).filename();
            std::error_code ec;
            fs::create_hard_link(program, to, ec);
            if (ec) fs::copy_file(program, to);
        }
        q9test::make_game_disc(tmp_ / "game");
        game_ = fs::canonical(tmp_ / "game");
    }
    void TearDown() override {
        for (int pid : stand_ins_) q9test::stop_stand_in(pid);
    }

    // A data folder that remembers the synthetic game; with `direct`, the
    // setting that opens the launcher at start is off.
    fs::path data_folder(const std::string& name, bool direct) {
        const fs::path data = tmp_ / name;
        fs::create_directories(data);
        q9test::write_bytes(data / "launcher.ini", "game_dir = " + game_.string() + "\n");
        if (direct) q9test::write_bytes(data / "pc_settings.ini", std::string("launcher_at_start = false\n"));
        return data;
    }
    // A fresh stand-in beside the launcher, recording into its own folder.
    void stand_in(std::optional<int> exit_code) {
        record_ = tmp_ / ("record" + std::to_string(++runs_));
        q9test::write_stand_in(bin_, record_, exit_code);
    }
    // The program of bin_ run with descriptor 57 open (no close-on-exec), a
    // HOME of the test's own and the options given.
    std::unique_ptr<q9test::Process> launch(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), (bin_ / program).string());
        const fs::path folder = tmp_ / ("run" + std::to_string(++launches_));
        fs::create_directories(folder);
        const int fd = open("/dev/null", O_RDONLY);
        const bool held = fd >= 0 && dup2(fd, 57) == 57;
        if (fd >= 0) close(fd);
        q9test::Environment env = display_->env();
        env.insert({{"HOME", (tmp_ / "home").string()},
                    {"XDG_DATA_HOME", (tmp_ / "xdg").string()},
                    {"Q9PORT_USER_DIR", std::nullopt},
                    {"FLATPAK_ID", std::nullopt},
                    {"APPIMAGE", std::nullopt}});
        auto p = std::make_unique<q9test::Process>(args, env, folder);
        if (held) close(57);
        return p;
    }
    std::string tool(const std::vector<std::string>& argv) {
        fs::create_directories(tmp_ / "tool");
        return q9test::capture(argv, tmp_ / "tool", display_->env());
    }
    // The launcher's window once it is shown, else empty.
    std::string window_of(const q9test::Process& p) {
        const auto until = Clock::now() + 60s;
        while (Clock::now() < until) {
            const std::string ids = tool({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                          std::to_string(p.pid()), "--name", "^Vantor 3 Launcher"});
            if (!ids.empty()) return ids.substr(0, ids.find('\n'));
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    // Whether START GAME shows on the Play page, ready to be clicked (its
    // accent fill, or the lighter one under the pointer), within 60 s; with
    // `shown` false, whether it stops showing so (a dialog dims the page).
    // The window shows before the launcher's first frame, and on a busy
    // machine (the sanitizers' build) that frame may come many seconds
    // later: a click before it finds no button.
    bool start_shown(const std::string& id, bool shown = true) {
        const auto until = Clock::now() + 60s;
        do {
            const q9test::WindowPicture shot = q9test::window_picture(id, tmp_ / "tool", display_->env());
            bool accent = false;
            for (int x = 310; x < 400 && !accent; ++x) {
                const uint32_t c = shot.rgb(x, 256);
                accent = c == 0xFF7A1A || c == 0xFF9A4A;
            }
            if (shot.width > 0 && accent == shown) return true;
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < until);
        return false;
    }
    std::optional<q9test::StandInRecord> record(double seconds) {
        auto rec = q9test::wait_for_record(record_, seconds);
        if (rec) stand_ins_.push_back(rec->pid);
        return rec;
    }
    // What the game must have been given, with the --log of a data folder.
    void expect_started_right(const q9test::StandInRecord& rec, const fs::path& data, bool log) {
        ASSERT_GE(rec.argv.size(), 3u);
        EXPECT_EQ(rec.argv[0], (bin_ / "dadezo_zovi").string());
        EXPECT_EQ(rec.argv[1], "--game");
        EXPECT_EQ(rec.argv[2], game_.string());
        if (log) {
            ASSERT_EQ(rec.argv.size(), 5u);
            EXPECT_EQ(rec.argv[3], "--log");
            const fs::path run_log = rec.argv[4];
            EXPECT_EQ(run_log.parent_path(), data / "logs");
            EXPECT_EQ(run_log.filename().string().rfind("run-", 0), 0u) << run_log;
            EXPECT_EQ(run_log.extension(), ".log");
        } else {
            EXPECT_EQ(rec.argv.size(), 3u);
        }
        EXPECT_EQ(rec.pwd, fs::canonical(bin_).string());
        EXPECT_EQ(rec.std_fds, "/dev/null\n/dev/null\n/dev/null\n");
        EXPECT_FALSE(rec.fd57_open) << "the launcher's descriptor reached the game";
        EXPECT_NE(rec.env.find("\nQ9PORT_USER_DIR=" + data.string() + "\n"), std::string::npos) << rec.env;
    }

    q9test::TempDir tmp_;
    std::unique_ptr<q9test::PrivateDisplay> display_;
    fs::path bin_, game_, record_;
    int runs_ = 0;
    int launches_ = 0;
    std::vector<int> stand_ins_;
};

TEST_F(PlayEndToEnd, TheDirectStartRunsTheGameAndTheLauncherEndsWhileItRunsOn) {
    const fs::path data = data_folder("data", true);
    stand_in(std::nullopt);
    auto p = launch("q9launcher_synthetic_disc", {"--size", "1280x720", "--pref", data.string()});
    const auto rec = record(60);
    const auto seen = Clock::now();
    ASSERT_TRUE(rec) << p->err();
    expect_started_right(*rec, data, true);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
    // The watch lets the game go 2.5 s after the start; the stand-in was
    // seen a moment after it started. How soon after that the launcher is
    // gone depends on the machine.
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - seen).count(), 2.0);
    EXPECT_TRUE(q9test::process_alive(rec->pid)) << "the game runs on";
    EXPECT_NE(p->out().find("q9launcher: OPEN THE LAUNCHER AT START is off: starting the game (hold Shift or Back / "
                            "Select for the launcher)\n"),
              std::string::npos)
        << p->out();
    const std::vector<uint8_t> log = q9test::read_bytes(rec->argv[4]);
    EXPECT_EQ(std::string(log.begin(), log.end()).rfind("log line 1\r\nlog line 2\r\n", 0), 0u);
}

TEST_F(PlayEndToEnd, AGameThatEndsAtOnceKeepsTheLauncherOpenAndANonAsciiFolderGetsNoLog) {
    const fs::path data = data_folder("dätä", true);
    stand_in(3);
    auto p = launch("q9launcher_synthetic_disc", {"--size", "1280x720", "--pref", data.string()});
    const auto rec = record(60);
    ASSERT_TRUE(rec) << p->err();
    expect_started_right(*rec, data, false);
    EXPECT_FALSE(p->wait(4s)) << "the launcher ended: " << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

TEST_F(PlayEndToEnd, TheShippedBuildTakesNoSyntheticDisc) {
    const fs::path data = data_folder("data", true);
    stand_in(std::nullopt);
    auto p = launch("q9launcher", {"--size", "1280x720", "--pref", data.string()});
    ASSERT_FALSE(window_of(*p).empty()) << p->err();
    EXPECT_FALSE(record(3)) << "the shipped launcher started the game on a synthetic disc";
    EXPECT_EQ(p->out().find("starting the game"), std::string::npos) << p->out();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

// Shift is pressed on the window as soon as it shows (SDL learns of keys
// from the window's key events), so SDL has it either at the decision (the
// launcher opens at once) or in the second before the start (the start is
// called off, with its console line). Either way the game never starts;
// which one depends on the machine's speed.
TEST_F(PlayEndToEnd, ShiftHeldKeepsTheLauncherOpen) {
    const fs::path data = data_folder("data", true);
    stand_in(std::nullopt);
    auto p = launch("q9launcher_synthetic_disc", {"--size", "1280x720", "--pref", data.string()});
    const std::string id = window_of(*p);
    if (!id.empty()) {
        tool({"xdotool", "windowfocus", id});
        tool({"xdotool", "keydown", "shift"});
    }
    // Until the start is called off or the game starts; when no start was
    // scheduled, a few seconds show that none comes.
    const std::string held = "q9launcher: Shift / Back held: the launcher opens\n";
    const auto since = Clock::now();
    while (Clock::now() - since < 60s && !fs::exists(record_ / "done") && p->out().find(held) == std::string::npos &&
           (p->out().find("starting the game") != std::string::npos || Clock::now() - since < 5s)) {
        std::this_thread::sleep_for(20ms);
    }
    const auto rec = record(1);
    tool({"xdotool", "keyup", "shift"});
    ASSERT_FALSE(id.empty()) << p->err();
    EXPECT_FALSE(rec) << "the game started with Shift held";
    if (p->out().find("starting the game") != std::string::npos) {
        EXPECT_NE(p->out().find(held), std::string::npos) << p->out() << p->err();
    }
    EXPECT_FALSE(p->wait(0ms)) << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

// A mod with code stops the direct start at the question; nothing is
// recorded and nothing starts until the player answers.
TEST_F(PlayEndToEnd, ModsCodeIsAskedAboutFirst) {
    const fs::path data = data_folder("data", true);
    const fs::path mod = data / "mods" / "fast";
    fs::create_directories(mod / "lib");
    q9test::write_bytes(mod / "mod.ini", std::string("[mod]\nid = fast\nname = Fast\nversion = 1.2\napi = 2\n"
                                                     "[code]\nlinux = lib/libfast.so\n"));
    q9test::write_bytes(mod / "lib" / "libfast.so", std::string("library bytes"));
    q9test::write_bytes(data / "mods.ini", std::string("[order]\nfast = on\n"));
    stand_in(std::nullopt);
    auto p = launch("q9launcher_synthetic_disc", {"--size", "1280x720", "--pref", data.string()});
    ASSERT_FALSE(window_of(*p).empty()) << p->err();
    EXPECT_FALSE(record(3)) << "the game started before the question";
    EXPECT_FALSE(fs::exists(q9mod::trust_file(data)));
    EXPECT_FALSE(p->wait(0ms)) << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

#if __has_include("app/nav.h")

// START GAME clicked in the shipped launcher (opened by --launcher): the
// game starts with its command line, and the launcher ends 2.5 s later.
TEST_F(PlayEndToEnd, StartGameClicked) {
    const fs::path data = data_folder("data", false);
    stand_in(std::nullopt);
    auto p = launch("q9launcher", {"--launcher", "--size", "1280x720", "--pref", data.string()});
    const std::string id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    ASSERT_TRUE(start_shown(id)) << p->err();
    // Timed from before the click is sent: the game may start before
    // xdotool has even exited.
    const auto clicked = Clock::now();
    tool({"xdotool", "mousemove", "--window", id, "400", "256", "click", "1"});
    const auto rec = record(60);
    ASSERT_TRUE(rec) << p->err();
    expect_started_right(*rec, data, true);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
    // The watch lets the game go 2.5 s after it started, which was after the
    // click; how soon after that the launcher is gone depends on the machine.
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - clicked).count(), 2.5);
    EXPECT_TRUE(q9test::process_alive(rec->pid));
}

TEST_F(PlayEndToEnd, SafeStartClicked) {
    const fs::path data = data_folder("data", false);
    stand_in(0);
    auto p = launch("q9launcher", {"--launcher", "--size", "1280x720", "--pref", data.string()});
    const std::string id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    ASSERT_TRUE(start_shown(id)) << p->err();
    tool({"xdotool", "mousemove", "--window", id, "800", "256", "click", "1"});
    const auto rec = record(60);
    ASSERT_TRUE(rec) << p->err();
    ASSERT_GE(rec->argv.size(), 4u);
    EXPECT_EQ(rec->argv[3], "--safe-mode");
    EXPECT_FALSE(p->wait(3s)) << "a game that ended at once keeps the launcher open";
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

// The consent through the dialog: Return at once cancels; allowing records
// the mod and starts the game; the next start asks nothing; a changed
// library byte asks again.
TEST_F(PlayEndToEnd, ConsentThroughTheDialog) {
    const fs::path data = data_folder("data", false);
    const fs::path mod = data / "mods" / "fast";
    fs::create_directories(mod / "lib");
    q9test::write_bytes(mod / "mod.ini", std::string("[mod]\nid = fast\nname = Fast\nversion = 1.2\napi = 2\n"
                                                     "[code]\nlinux = lib/libfast.so\n"));
    q9test::write_bytes(mod / "lib" / "libfast.so", std::string("library bytes"));
    q9test::write_bytes(data / "mods.ini", std::string("[order]\nfast = on\n"));
    const std::vector<std::string> args = {"--launcher", "--size", "1280x720", "--pref", data.string()};
    const auto click_start = [&](const std::string& id) {
        ASSERT_TRUE(start_shown(id)) << "the Play page never showed";
        tool({"xdotool", "mousemove", "--window", id, "400", "256", "click", "1"});
    };
    // Keys for the dialog, once it dims the page.
    const auto answer = [&](const std::string& id, std::vector<std::string> keys) {
        ASSERT_TRUE(start_shown(id, false)) << "no dialog came";
        keys.insert(keys.begin(), {"xdotool", "windowfocus", "--sync", id, "key"});
        tool(keys);
    };

    stand_in(std::nullopt);
    auto p = launch("q9launcher", args);
    std::string id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    click_start(id);
    EXPECT_FALSE(record(2)) << "started without asking";
    answer(id, {"Return"});  // "Cancel" has the focus
    ASSERT_TRUE(start_shown(id)) << "the dialog stayed";
    EXPECT_FALSE(fs::exists(q9mod::trust_file(data)));
    click_start(id);
    answer(id, {"Left", "Return"});
    const auto rec = record(60);
    ASSERT_TRUE(rec) << p->err();
    EXPECT_EQ(p->wait(30s), 0) << p->err();
    q9mod::CodeSpec code;
    code.present = true;
    code.linux = "lib/libfast.so";
    const std::vector<uint8_t> file = q9test::read_bytes(q9mod::trust_file(data));
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.rfind("# Vantor 3 port: the mods' code you allowed to run", 0), 0u) << text;
    const std::string entry = q9mod::trust_digest(mod, code, {}) + " = fast 1.2\n";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), entry.size())), entry) << text;

    stand_in(std::nullopt);
    p = launch("q9launcher", args);
    id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    click_start(id);
    ASSERT_TRUE(record(60)) << "asked again: " << p->err();
    EXPECT_EQ(p->wait(30s), 0) << p->err();

    q9test::write_bytes(mod / "lib" / "libfast.so", std::string("library byteS"));
    stand_in(std::nullopt);
    p = launch("q9launcher", args);
    id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    click_start(id);
    EXPECT_FALSE(record(3)) << "a changed library was not asked about";
    kill(p->pid(), SIGTERM);
    EXPECT_EQ(p->wait(30s), 0) << p->err();
}

#endif  // app/nav.h

}  // namespace
