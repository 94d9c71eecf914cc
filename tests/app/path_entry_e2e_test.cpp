// Typing and pasting a path end to end: the test-only launcher that takes
// the synthetic disc, on an X server of the test's own, its Game data page's
// "Type a path..." driven by xdotool keys and typing, and the clipboard
// filled by xclip; what the launcher remembers is read from launcher.ini.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "process_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PathEntryEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = std::make_unique<q9test::PrivateDisplay>(tmp_ / "xvfb");
        ASSERT_FALSE(display_->name().empty()) << display_->error();
        fs::create_directories(tmp_ / "tool");
    }
    std::unique_ptr<q9test::Process> launch(const fs::path& data) {
        q9test::Environment env = display_->env();
        env.insert({{"HOME", (tmp_ / "home").string()},
                    {"XDG_DATA_HOME", (tmp_ / "xdg").string()},
                    {"Q9PORT_USER_DIR", std::nullopt},
                    {"FLATPAK_ID", std::nullopt},
                    {"APPIMAGE", std::nullopt},
                    {"Q9LAUNCHER_UPDATE_FILE", (tmp_ / "no-update-answer.json").string()}});
        fs::create_directories(tmp_ / "run");
        return std::make_unique<q9test::Process>(
            std::vector<std::string>{Q9_SYNTHETIC_LAUNCHER_BINARY, "--pref", data.string(), "--launcher", "--size",
                                     "1280x720"},
            env, tmp_ / "run");
    }
    std::string tool(const std::vector<std::string>& argv) {
        return q9test::capture(argv, tmp_ / "tool", display_->env());
    }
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
    // Whether the side bar's accent bar on the Game data page's row shows
    // bright (`bright`: the page is drawn and takes keys) or dimmed (a dialog
    // is open over it), within 60 s. Keys typed into the dialog wait for it:
    // text input starts with the dialog, and keys the launcher took from
    // the X server before that give no text.
    bool game_row(const std::string& id, bool bright) {
        const auto rows = q9launcher::sidebar_rows(720, false);
        const auto until = Clock::now() + 60s;
        do {
            const q9test::WindowPicture shot = q9test::window_picture(id, tmp_ / "tool", display_->env());
            const uint32_t c = shot.rgb(22, static_cast<int>(rows[1].y + rows[1].h / 2));
            if (shot.width > 0 && (c == 0xFF7A1A) == bright && (bright || (c >> 16) > 0x30)) return true;
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < until);
        return false;
    }
    // There is no window manager: the window takes the input focus first.
    void keys(const std::string& id, std::vector<std::string> names) {
        std::vector<std::string> args{"xdotool", "windowfocus", "--sync", id, "key", "--delay", "30"};
        args.insert(args.end(), names.begin(), names.end());
        tool(args);
    }
    // launcher.ini's game_dir line once it names `path`, within 60 s.
    bool remembered(const fs::path& data, const fs::path& path) {
        const std::string want = "game_dir = " + path.string() + "\n";
        const auto until = Clock::now() + 60s;
        do {
            const std::vector<uint8_t> b = q9test::read_bytes(data / "launcher.ini");
            if (std::string(b.begin(), b.end()).find(want) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        } while (Clock::now() < until);
        return false;
    }

    q9test::TempDir tmp_;
    std::unique_ptr<q9test::PrivateDisplay> display_;
};

TEST_F(PathEntryEndToEnd, TypedAndPastedGameFolders) {
    q9test::make_game_disc(tmp_ / "game");
    q9test::make_game_disc(tmp_ / "My Game");
    const fs::path typed = fs::canonical(tmp_ / "game");
    const fs::path pasted = fs::canonical(tmp_ / "My Game");
    const fs::path data = tmp_ / "data";
    fs::create_directories(data);

    auto p = launch(data);
    const std::string id = window_of(*p);
    ASSERT_FALSE(id.empty()) << p->err();
    ASSERT_TRUE(game_row(id, true)) << p->err();

    // Without game data the launcher opens on the Game data page with the
    // focus on its first button; "Type a path..." is the third.
    keys(id, {"Right", "Right", "Return"});
    ASSERT_TRUE(game_row(id, false)) << "no dialog: " << p->err();
    tool({"xdotool", "windowfocus", "--sync", id, "type", "--delay", "20", typed.string()});
    keys(id, {"Return"});
    EXPECT_TRUE(remembered(data, typed)) << p->err();

    // A quoted path copied with its line break pastes as the bare path; the
    // dialog opens with the folder in use, which goes first.
    fs::create_directories(tmp_ / "xclip");
    q9test::write_bytes(tmp_ / "clip.txt", "\"" + pasted.string() + "\"\n");
    auto xclip = std::make_unique<q9test::Process>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-loops", "1", "-i", (tmp_ / "clip.txt").string()},
        display_->env(), tmp_ / "xclip");
    ASSERT_TRUE(game_row(id, true)) << p->err();
    keys(id, {"Return"});
    ASSERT_TRUE(game_row(id, false)) << "no dialog: " << p->err();
    std::vector<std::string> erase(typed.string().size() + 4, "BackSpace");
    keys(id, erase);
    keys(id, {"ctrl+v"});
    keys(id, {"Return"});
    EXPECT_TRUE(remembered(data, pasted)) << p->err();
    EXPECT_TRUE(xclip->wait(10s).has_value()) << "the clipboard was never read";

    ASSERT_FALSE(p->wait(0ms)) << "the launcher ended by itself: " << p->err();
    kill(p->pid(), SIGTERM);
    EXPECT_TRUE(p->wait(30s).has_value());
}

}  // namespace
