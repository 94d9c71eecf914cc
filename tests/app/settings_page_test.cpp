// The Settings page and the Play page's bug report, with the App in-process:
// a real window drawn by SDL's software renderer, frames read back by pixels,
// texts through the capture, and stand-in desktop programs (xdg-open) that
// record what the launcher asked them to open.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bug_report_dialog.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/pages.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "app/update_jobs.h"
#include "core/config.h"
#include "core/file_url.h"
#include "core/folder_writable.h"
#include "core/page_helpers.h"
#include "core/paths.h"
#include "core/sha256.h"
#include "settings/content.h"
#include "settings/settings_file.h"
#include "settings/translate.h"
#include "tests/common/files.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"
#include "ui/draw.h"
#include "update/installer.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The value app().page takes while these tests draw; the bug report's fixture switches it to 0,
// the Play page.
constexpr int kSettingsPage = 3;

// Drops one leading \x01 byte, which the body of a modal can carry in front of its words, so that
// comparisons see the words alone. Other strings, the empty one included, come back unchanged.
std::string plain(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

// Packs a float colour as 0xRRGGBB and drops the alpha. Each channel is rounded, not cut: 0.5 *
// 255 = 127.5 becomes 128, so (1, 0.5, 0) gives 0xFF8000. Channels have to lie in 0..1, as a
// larger one would spill into its neighbour's bits.
uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// What a program prints on standard output, run without a shell.
std::string output_of(const std::string& command) {
    std::string out;
    // popen hands the string to the shell, so callers put the zip's path in single quotes: the
    // test home is named "home dir", and its space would otherwise split the argument. If popen
    // fails the result is empty.
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        // The exit status is dropped; a program that failed shows up as text missing from the
        // output.
        pclose(f);
    }
    return out;
}

// Waits for a stand-in's log to appear; its text, or empty.
std::string wait_for_file(const fs::path& log) {
    // At most 400 waits of 25 ms, ten seconds, and done as soon as the file exists. An opener that
    // never ran thus ends in a failed comparison and not in a hang.
    for (int i = 0; i < 400 && !fs::exists(log); ++i) std::this_thread::sleep_for(25ms);
    return text_of(log);
}

// Drives the page without input events. frame() draws and fills app().widgets, press() calls a
// widget's handler directly, and another frame() is needed before the effect shows in the widgets,
// the captured texts or the pixels.
class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from this function only. GoogleTest then leaves out the test's body but
        // still calls TearDown(), and a derived SetUp() has to ask IsSkipped() itself.
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        fs::create_directories(app().data_dir);
        refresh(app());
        app().page = kSettingsPage;
        // With fetching off a check still runs as a job, but it ends in "no requests in a check
        // run", the status TurningTheCheckOnStartsOneWhenDue expects.
        app().update_fetch = false;
    }
    void TearDown() override {
        // A check started by a test is taken before the App goes.
        for (int i = 0; i < 400 && app().update_job; ++i) {
            // poll_update() is what takes a finished check and empties update_job, so sleeping
            // alone would never end this loop early. The wait is bounded at 400 * 10 ms, about
            // four seconds.
            poll_update(app());
            if (app().update_job) std::this_thread::sleep_for(10ms);
        }
    }
    App& app() { return win_.app; }
    void frame() {
        // Draw first, then read back: the pixel searches and save_png() work on the copy that was
        // read, which would otherwise be that of the frame before.
        draw_frame(app());
        win_.read_back();
    }
    // The count of the content's tabs is also the index of the launcher's own tab, which comes
    // right after the last of them.
    size_t content_tabs() { return settings_page_content(app()).tabs.size(); }
    void launcher_tab() {
        app().settings_tab = content_tabs();
        frame();
    }
    // The widget of the last frame whose description is `description`.
    Widget* widget(const std::string& description) {
        // The first match wins, so a description has to be unique on the page to be of use here.
        // The pointer leads into app().widgets and must not be kept over the next frame().
        for (Widget& w : app().widgets) {
            if (w.description == description) return &w;
        }
        return nullptr;
    }
    // A widget without a handler is a disabled one, and pressing it fails the test. A failed
    // ASSERT leaves only this helper: the calling test goes on with its next line.
    void press(const std::string& description) {
        Widget* w = widget(description);
        ASSERT_NE(w, nullptr) << description;
        ASSERT_TRUE(w->on_press) << description;
        w->on_press();
    }
    // False for a disabled widget and also for one that isn't there. A test that means "drawn, but
    // disabled" checks widget() for null as well.
    bool enabled(const std::string& description) {
        Widget* w = widget(description);
        return w && w->on_press;
    }
    std::vector<std::string> labels(const Modal& m) const {
        std::vector<std::string> out;
        for (const ModalButton& b : m.buttons) out.push_back(b.label);
        return out;
    }
    // Makes launcher.ini a folder that holds a file: no write can replace it,
    // also as root.
    void block_launcher_ini() {
        // The plain file has to go first, because the next line needs a folder of the same name.
        // Removing a file that doesn't exist is no error.
        fs::remove(config_file(app().data_dir));
        q9test::write_bytes(config_file(app().data_dir) / "keep", "x");
    }
    // remove_all, since the folder holds the file "keep" and a plain remove would refuse it.
    void unblock_launcher_ini() { fs::remove_all(config_file(app().data_dir)); }
    // The first pixel row in the column x (page area) of that colour.
    int find_in_column(int x, uint32_t rgb) {
        // A hit is at least 90 and a miss is -1, so callers compare the result with 0.
        for (int y = 90; y < win_.height(); ++y) {
            if (win_.near(x, y, rgb, 6)) return y;
        }
        return -1;
    }

    // Declared before the window on purpose of order: members are destroyed in reverse, so the App
    // goes while the folder its paths can point into is still there.
    q9test::TempDir tmp_;
    q9test::AppWindow win_;
};

// These descriptions are the keys that widget(), press() and enabled() look up. They have to equal
// the page's texts character for character, so a change of wording there needs the same change
// here.
const std::string kCheckRowHelp =
    "Each time the launcher starts, asks GitHub whether a newer release of the port is out (shown on the Play page). "
    "Nothing else is sent; GitHub sees your IP address. Nothing is downloaded until you choose Install update. Off: no "
    "request at all.";
const std::string kCheckNowOn =
    "Asks GitHub for the latest release now (the launcher also checks each time it starts).";
// The same "Check now" button as above, while the check is off. Its description changes with the
// state, so a lookup by one text finds nothing in the other state.
const std::string kCheckNowOff = "Turn CHECK FOR UPDATES on first: while it is off the launcher makes no request.";
const std::string kUndo =
    "Puts the previous version back (the one an update replaced), then restart the launcher. Your saves and settings "
    "stay as they are.";
const std::string kRestart = "Starts the launcher that is now in place.";
const std::string kAddToSteam =
    "Adds Vantor 3: Ruckmar to the Steam library of every account on this computer, with its own cover, background "
    "and logo. Close Steam first: it rewrites its list of games when it closes.";
const std::string kUsePortArt =
    "Forgets the pictures you chose: the next Add to Steam uses the port's own cover, background and logo.";
const std::string kCover =
    "Choose your own picture for the library's cover (PNG or JPEG; 600 x 900 fits best). It goes into Steam at the "
    "next Add to Steam.";
const std::string kFindArt =
    "Opens the pictures that people shared on SteamGridDB for Vantor 3: Ruckmar in your browser. Download a cover, "
    "background or logo you like there, then choose it with the buttons above.";
const std::string kResetAll = "Every PC setting back to its default (asks first). Your saves are not touched.";

// ---- Tabs and the game's rows ----

TEST_F(SettingsPage, TheGamesTabsThenTheLaunchersOwn) {
    const q9settings::Content content = settings_page_content(app());
    ASSERT_GE(content.tabs.size(), 5u);
    // capture() comes before frame(): it starts a new list, the frame fills it, and drew() looks
    // the texts up in it.
    win_.capture();
    frame();
    win_.save_png("settings_page_display.png");
    // The strip is the first widget; the game's tabs first, LAUNCHER last.
    ASSERT_FALSE(app().widgets.empty());
    EXPECT_EQ(app().widgets[0].description,
              "The settings' groups, as in the game, and the launcher's own. Left / right (or PageUp / PageDown, LT / "
              "RT) switch them.");
    for (const q9settings::Tab& tab : content.tabs) EXPECT_TRUE(win_.drew(tab.name)) << tab.name;
    EXPECT_TRUE(win_.drew("LAUNCHER"));
    EXPECT_FALSE(win_.drew("CHECK FOR UPDATES"));
    EXPECT_EQ(app().settings_lang_row, -1);
    EXPECT_GT(app().page_height, 100 + 44 + 18 + 52.0f);

    // Every index at or past the number of content tabs draws the launcher tab.
    for (const size_t tab : {content.tabs.size(), content.tabs.size() + 7}) {
        // With five content tabs, for example, this draws the indexes 5 and 12.
        app().settings_tab = tab;
        win_.capture();
        frame();
        EXPECT_TRUE(win_.drew("CHECK FOR UPDATES")) << tab;
        EXPECT_TRUE(win_.drew("OPEN THE LAUNCHER AT START")) << tab;
        EXPECT_EQ(app().settings_lang_row, -1);
    }
    // Page Up from the first tab goes to the launcher's, Page Down back round.
    app().settings_tab = 0;
    app().page_focus = true;
    nav(app(), NavAction::page_up);
    // The index runs over one more tab than the content has: up from 0 wraps to tabs.size(), and
    // down from there wraps to 0. nav() changes it at once, so no frame is needed between the two.
    EXPECT_EQ(app().settings_tab, content.tabs.size());
    nav(app(), NavAction::page_down);
    EXPECT_EQ(app().settings_tab, 0u);
}

TEST_F(SettingsPage, RowsEditTheSettingsAndSaveThem) {
    frame();
    // The first toggle of the first tab, as drawn: a press flips it, and the
    // merged save writes the file.
    const q9settings::Content content = settings_page_content(app());
    // Points into `content`, which therefore has to stay alive until the press below.
    const q9settings::Row* toggle = nullptr;
    for (const q9settings::Row& r : content.tabs[0].rows) {
        // Locked rows are passed over, because the test needs a row that a press can flip.
        if (r.kind == q9settings::kToggle && !(r.flags & q9settings::kLocked)) {
            toggle = &r;
            break;
        }
    }
    ASSERT_NE(toggle, nullptr);
    const q9settings::Settings before = app().settings;
    // A row's help text is its widget's description, which is how the row from the content leads
    // to the widget that was drawn.
    press(toggle->help);
    EXPECT_NE(app().settings, before);
    const fs::path file = settings_file(app().data_dir);
    EXPECT_EQ(app().settings_note, "Saved to " + utf8_of(file));
    // Read back into a fresh Settings and compared as a whole, so a save that lost or altered any
    // compared value fails, not just one that missed the toggle.
    q9settings::Settings read;
    ASSERT_TRUE(q9settings::load_file(utf8_of(file), read));
    EXPECT_EQ(read, app().settings);
}

TEST_F(SettingsPage, TheFirstLanguageImportRowIsKept) {
    // The content is built from a hand-made Env and not by settings_page_content(), so that the
    // import rows are there whatever this computer has installed.
    q9settings::Env env;
    env.for_launcher = true;
    env.language_imports = true;
    // FR is listed twice, with a different last field, beside one GE entry.
    env.dj_voices = {{"FR", "French", 1000, 0, -1, false},
                     {"GE", "German", 1000, 0, -1, false},
                     {"FR", "French", 1000, 0, -1, true}};
    const q9settings::Content content = q9settings::build_content(app().settings, env);
    const q9settings::Tab* tab = nullptr;
    for (const q9settings::Tab& t : content.tabs) {
        for (const q9settings::Row& r : t.rows) {
            // `!tab` keeps the first tab that has such a row; later matches don't replace it.
            if (r.id >= 385 && r.id <= 388 && !tab) tab = &t;
        }
    }
    ASSERT_NE(tab, nullptr) << "no tab with the DJ voice rows";
    std::vector<Widget> widgets(3);  // as if three widgets came before the rows
    Ui ui{&app(), &widgets};
    settings_tab_rows(app(), ui, *tab, 304, 100, 940);
    // The stored value is an index into the widget list, so with three widgets in front it cannot
    // be below 3.
    ASSERT_GE(app().settings_lang_row, 3);
    ASSERT_LT(size_t(app().settings_lang_row), widgets.size());
    // Works out the expected index from the rows: each row adds one widget, except headings, which
    // add none. A heading and two toggles before the first import row would give 3 + 2 = 5.
    size_t index = 3;
    int32_t first = 0;
    for (const q9settings::Row& r : tab->rows) {
        if (r.kind == q9settings::kHeading) continue;
        if ((r.id >= 385 && r.id <= 388) || (r.id >= 420 && r.id <= 423)) {
            first = r.id;
            break;
        }
        ++index;
    }
    EXPECT_EQ(size_t(app().settings_lang_row), index) << "row " << first;

    // A tab without such rows leaves -1.
    widgets.clear();
    // The call before left a real index in settings_lang_row, so this also shows that drawing a
    // tab resets it and doesn't merely leave it alone.
    settings_tab_rows(app(), ui, content.tabs[0], 304, 100, 940);
    EXPECT_EQ(app().settings_lang_row, -1);
}

// ---- Launcher: the update check ----

TEST_F(SettingsPage, CheckForUpdatesSavesLauncherIni) {
    app().config.update.on = true;
    // A check just made means that none is due, so turning the row on again further down must not
    // start a job.
    app().config.update.last_check = static_cast<int64_t>(std::time(nullptr));  // not due
    launcher_tab();
    EXPECT_TRUE(enabled(kCheckNowOn));
    win_.save_png("settings_page_launcher.png");

    // Off: saved, and "Check now" asks to turn the row on first.
    press(kCheckRowHelp);
    EXPECT_FALSE(app().config.update.on);
    // The line end is part of the search, so a longer value that merely begins with 0 doesn't
    // match.
    EXPECT_NE(text_of(config_file(app().data_dir)).find("update_check = 0\n"), std::string::npos);
    frame();
    // Needed beside the next line, because enabled() is false for a missing widget too.
    ASSERT_NE(widget(kCheckNowOff), nullptr);
    EXPECT_FALSE(enabled(kCheckNowOff));
    EXPECT_FALSE(app().update_job);

    // On again while a check is not due: saved, no check starts.
    press(kCheckRowHelp);
    EXPECT_TRUE(app().config.update.on);
    EXPECT_NE(text_of(config_file(app().data_dir)).find("update_check = 1\n"), std::string::npos);
    EXPECT_FALSE(app().update_job);

    // A save that fails keeps the value in memory and says why in the
    // settings file's place.
    block_launcher_ini();
    frame();
    press(kCheckRowHelp);
    // The press still flips the value from on to off; the failed save doesn't roll it back.
    EXPECT_FALSE(app().config.update.on);
    // rfind with position 0 can match at the very start only, so this reads as "begins with". The
    // same form is used throughout the file.
    EXPECT_EQ(app().settings_note.rfind("Not saved: ", 0), 0u) << app().settings_note;
    // A reference to the live list: it is taken before the frame and holds that frame's texts
    // afterwards.
    const std::vector<std::string>& seen = win_.capture();
    frame();
    bool shown = false;
    const std::string& note = app().settings_note;
    for (const std::string& t : seen) {
        // A long note loses its head (it holds a path).
        const std::string tail = t.rfind("...", 0) == 0 ? t.substr(3) : t;
        // Compares a drawn text with the end of the note. If the note ends in
        // "/tmp/a/launcher.ini" and "...a/launcher.ini" was drawn, the tail "a/launcher.ini"
        // matches its last characters. The file name is required too, since an empty or very short
        // text could be the end of the note by chance.
        shown =
            shown || (note.size() >= tail.size() && note.compare(note.size() - tail.size(), tail.size(), tail) == 0 &&
                      tail.find("launcher.ini") != std::string::npos);
    }
    EXPECT_TRUE(shown);
    unblock_launcher_ini();
}

TEST_F(SettingsPage, TurningTheCheckOnStartsOneWhenDue) {
    app().config.update.on = false;
    // Zero stands for "never checked", which makes a check due as soon as the row is turned on.
    app().config.update.last_check = 0;
    launcher_tab();
    press(kCheckRowHelp);
    ASSERT_TRUE(app().update_job) << "never checked: due";
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("Checking..."));
    EXPECT_TRUE(win_.drew("Checking for updates..."));
    // The row is on here, so it is the running job that disables the button.
    EXPECT_FALSE(enabled(kCheckNowOn)) << "disabled while a check runs";
    for (int i = 0; i < 400 && app().update_job; ++i) {
        poll_update(app());
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(app().update_job);

    // The failed check's status with the time of its answer.
    ASSERT_GT(app().config.update.last_check, 0);
    win_.capture();
    frame();
    // Built with the page's own format_time(), so the expected text follows the computer's time
    // zone.
    const std::string status = "Couldn't check for updates (no requests in a check run). Last checked " +
                               format_time(app().config.update.last_check);
    EXPECT_TRUE(win_.drew(status));
    // "Check now" starts another.
    press(kCheckNowOn);
    EXPECT_TRUE(app().update_job);
}

TEST_F(SettingsPage, UndoTheLastUpdate) {
    // A real install: the launcher's folder with version 1, then package 2.
    const fs::path launcher = tmp_ / "launcher";
    q9test::write_bytes(launcher / "q9launcher", "launcher 1");
    q9test::write_bytes(launcher / "VERSION.txt", "1.0.0\n");
    // The package has one top folder named after the version. tar's -C below makes the archive's
    // paths begin with that folder and not with the temporary path.
    const fs::path src = tmp_ / "src" / "vantor3-native-2.0.0";
    q9test::write_bytes(src / "q9launcher", "launcher 2");
    q9test::write_bytes(src / "VERSION.txt", "2.0.0\n");
    const fs::path package = tmp_ / "p.tar.gz";
    ASSERT_TRUE(
        q9test::run_tool({"tar", "-czf", package.string(), "-C", (tmp_ / "src").string(), "vantor3-native-2.0.0"}));
    q9port::Sha256Digest digest{};
    ASSERT_TRUE(q9port::sha256_file(package, digest));
    // The installer gets the expected digest as hex text, so it has to be computed from this very
    // package after tar has written it.
    const installer::Result installed =
        installer::install(package, launcher, {1u << 30, 1ull << 32, 20000}, q9port::sha256_hex(digest));
    ASSERT_TRUE(installed.ok) << installed.error;

    // Without the launcher's folder, or while an install runs: no button.
    launcher_tab();
    EXPECT_EQ(widget(kUndo), nullptr);
    app().launcher_dir = launcher;
    // An empty job object is enough: the page hides the button while install_job is set, and shows
    // it again after the reset() below.
    app().install_job = std::make_shared<App::InstallJob>();
    frame();
    EXPECT_EQ(widget(kUndo), nullptr);
    app().install_job.reset();
    frame();
    ASSERT_NE(widget(kUndo), nullptr);
    EXPECT_EQ(widget(kRestart), nullptr);

    press(kUndo);
    // Undoing sets the same flag as an update, because here too the launcher in place is no longer
    // the one running.
    EXPECT_TRUE(app().update_installed);
    EXPECT_EQ(app().install_note, "The previous version is back. Restart the launcher to use it.");
    EXPECT_EQ(text_of(launcher / "q9launcher"), "launcher 1");
    win_.capture();
    frame();
    win_.save_png("settings_page_undone.png");
    // The button is drawn only while there is a version to go back to, so the rest runs only if
    // the undo itself left one.
    if (installer::can_roll_back(launcher)) {
        EXPECT_NE(widget(kRestart), nullptr);
        EXPECT_TRUE(win_.drew(app().install_note));
        // A press whose earlier version went meanwhile: the reason, no restart.
        fs::remove_all(launcher / installer::kPrevious);
        press(kUndo);
        // The failed undo also clears the flag that the successful one had set, and with it the
        // Restart button in the next frame.
        EXPECT_FALSE(app().update_installed);
        EXPECT_EQ(app().install_note.rfind("Could not undo the update: ", 0), 0u) << app().install_note;
        EXPECT_EQ(app().install_note.back(), '.');
        frame();
        EXPECT_EQ(widget(kUndo), nullptr);
        EXPECT_EQ(widget(kRestart), nullptr);
    }
}

// ---- Data folder ----

TEST_F(SettingsPage, AnUnwritableDataFolderTurnsTheDotRed) {
    launcher_tab();
    // 304 is the left edge that settings_tab_rows() is given above, so the column is 314.
    // Searching a whole column finds the dot whatever its height on the page.
    const int x = 304 + 4 + 6;  // the bullet's dot
    EXPECT_GT(find_in_column(x, rgb_of(palette::good)), 0);
    EXPECT_LT(find_in_column(x, rgb_of(palette::danger)), 0);

    // A data folder below a regular file, as start-up finds it.
    q9test::write_bytes(tmp_ / "plain-file", "x");
    app().data_dir = tmp_ / "plain-file" / "data";
    // The page goes by this stored flag, so a new data_dir alone would not change the dot.
    app().portable.data_writable = folder_writable(app().data_dir);
    ASSERT_FALSE(app().portable.data_writable);
    win_.capture();
    frame();
    win_.save_png("settings_page_unwritable.png");
    EXPECT_GT(find_in_column(x, rgb_of(palette::danger)), 0);
    // Path and sentence are drawn as one text that can break over several lines, hence the wrapped
    // comparison.
    EXPECT_TRUE(win_.drew_wrapped(utf8_of(app().data_dir) + ". It cannot be written: settings and saves are not kept."));
}

// ---- Steam ----

TEST_F(SettingsPage, SteamPicturesAndTheAddButton) {
    launcher_tab();
    // Draws a frame and counts the pictures still captioned as the port's own: cover, background
    // and logo give 3, and a chosen cover leaves 2.
    const auto captions = [&] {
        const std::vector<std::string>& seen = win_.capture();
        frame();
        return std::count(seen.begin(), seen.end(), "The port's own");
    };
    EXPECT_EQ(captions(), 3);
    ASSERT_NE(widget(kUsePortArt), nullptr);
    EXPECT_FALSE(enabled(kUsePortArt));
    // steam_button is an index into the widgets, so the pointer is turned into one by subtracting
    // the start of the list.
    EXPECT_EQ(app().steam_button, widget(kAddToSteam) - app().widgets.data());

    // The file doesn't exist; the caption needs only the name from the path.
    app().config.steam_cover = utf8_of(tmp_ / "art" / "my cover.png");
    EXPECT_EQ(captions(), 2);
    EXPECT_TRUE(win_.drew("my cover.png"));
    press(kUsePortArt);
    EXPECT_TRUE(app().config.steam_cover.empty());
    EXPECT_EQ(app().steam_message, "The next Add to Steam uses the port's own pictures.");
    EXPECT_EQ(app().steam_message_kind, 0);
    Config read;
    ASSERT_TRUE(load_config(config_file(app().data_dir), read));
    EXPECT_TRUE(read.steam_cover.empty());

    // A save that fails: its message, in the failed kind.
    app().config.steam_logo = "/x/logo.png";
    block_launcher_ini();
    frame();
    press(kUsePortArt);
    // As with the update row, the value changes in memory although the file could not be written.
    EXPECT_TRUE(app().config.steam_logo.empty());
    EXPECT_EQ(app().steam_message.rfind("Not saved: ", 0), 0u) << app().steam_message;
    // Kind 3 marks a failure, where the notice after a good save has kind 0.
    EXPECT_EQ(app().steam_message_kind, 3);
    unblock_launcher_ini();

    // Add to Steam: the next frame says so and takes no more presses; the
    // work runs after that frame.
    frame();
    press(kAddToSteam);
    EXPECT_TRUE(app().steam_requested);
    EXPECT_TRUE(app().steam_message.empty());
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("Adding..."));
    EXPECT_TRUE(win_.drew("Adding to Steam..."));
    EXPECT_FALSE(enabled(kAddToSteam));
    EXPECT_FALSE(enabled(kCover));
    // Drawing alone leaves the request standing. The work is called here directly, and it clears
    // the flag.
    add_to_steam(app());
    EXPECT_FALSE(app().steam_requested);
}

TEST_F(SettingsPage, FindArtOnlineOpensTheSearch) {
    EXPECT_EQ(art_search_url("Vantor 3: Ruckmar"),
              "https://www.steamgriddb.com/search/grids?term=Vantor%203%3A%20Ruckmar");
    // Every character with a meaning in a URL is escaped: & becomes %26, = becomes %3D and /
    // becomes %2F, while ~ may stay. A bare & would end the search term and begin another
    // parameter.
    EXPECT_EQ(art_search_url("a&b=c/d~e"), "https://www.steamgriddb.com/search/grids?term=a%26b%3Dc%2Fd~e");
    const q9test::StandIns bin(tmp_ / "bin");
    bin.add("xdg-open", q9test::kFakeXdgOpen);
    const fs::path log = tmp_ / "opened.txt";
    q9test::set_env("FAKE_OPEN_LOG", log.c_str());
    launcher_tab();
    press(kFindArt);
    EXPECT_EQ(wait_for_file(log), "https://www.steamgriddb.com/search/grids?term=Vantor%203%3A%20Ruckmar\n");
    q9test::set_env("FAKE_OPEN_LOG", nullptr);

    // No opener on PATH: the Steam section's line says why, as a failure.
    bin.none();
    // Captured and thrown away, so that the expected complaint doesn't clutter the test's output.
    testing::internal::CaptureStderr();
    press(kFindArt);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(app().steam_message,
              "Cannot open the address: no web browser is installed to open it. It is "
              "https://www.steamgriddb.com/search/grids?term=Vantor%203%3A%20Ruckmar");
    EXPECT_EQ(app().steam_message_kind, 3);
    const std::vector<std::string>& seen = win_.capture();
    frame();
    // Looks for the beginning of the sentence only, as the full text with its address need not be
    // drawn in one piece.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const std::string& t) { return t.find("Cannot open the address:") != std::string::npos; }))
        << "the line is drawn";
    bin.first();
}

// ---- Resetting every setting ----

TEST_F(SettingsPage, ResetAsksWithCancelFocused) {
    // The file has to differ from the defaults, or the last comparison would hold even if "Reset"
    // did nothing.
    app().settings.vsync = !app().settings.vsync;
    app().settings.frame_cap = 60;
    save_settings(app(), true);
    const fs::path file = settings_file(app().data_dir);
    const fs::path before = tmp_ / "before.ini";
    fs::copy_file(file, before);

    launcher_tab();
    press(kResetAll);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Reset every setting?");
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Reset", "Cancel"}));
    EXPECT_TRUE(app().modal.buttons[0].danger);
    EXPECT_EQ(app().modal.focused, 1u);
    frame();
    win_.save_png("settings_page_reset.png");

    // Enter on "Cancel", and Back: the file as it was, byte for byte.
    modal_nav(app(), NavAction::select);
    EXPECT_FALSE(app().modal_open);
    // cmp succeeds only if both files are identical, which also catches a rewrite that keeps the
    // values but changes the text.
    EXPECT_TRUE(q9test::run_tool({"cmp", file.string(), before.string()}));
    confirm_reset(app());
    modal_nav(app(), NavAction::back);
    EXPECT_FALSE(app().modal_open);
    EXPECT_TRUE(q9test::run_tool({"cmp", file.string(), before.string()}));

    // "Reset": the whole file, as the defaults write it.
    confirm_reset(app());
    // The dialog opens with "Cancel" focused, index 1, so one step to the left reaches "Reset" at
    // 0.
    modal_nav(app(), NavAction::left);
    modal_nav(app(), NavAction::select);
    EXPECT_EQ(app().settings, q9settings::Settings{});
    const fs::path defaults = tmp_ / "defaults.ini";
    ASSERT_TRUE(q9settings::save_file(utf8_of(defaults), q9settings::Settings{}));
    EXPECT_TRUE(q9test::run_tool({"cmp", file.string(), defaults.string()}));
    EXPECT_EQ(app().settings_note, "Every setting is back to its default. Saved to " + utf8_of(file));
}

// ---- Texts ----

// Every text the launcher's tab and the two dialogs draw has an entry in each
// of the six tables (paths and names are drawn as they are).
TEST_F(SettingsPage, EveryTextIsTranslated) {
    std::vector<std::string> texts;
    // Adds one frame's texts to the list, which grows over all the states below and is checked
    // against the tables once at the end.
    const auto collect = [&] {
        auto& seen = win_.capture();
        frame();
        texts.insert(texts.end(), seen.begin(), seen.end());
    };
    app().settings_tab = content_tabs();
    collect();
    // Several unusual states at once, so that their texts turn up without a separate frame for
    // each.
    app().config.update.on = false;
    app().portable.data_writable = false;
    app().config.steam_cover = "/x/cover.png";
    app().steam_requested = true;
    app().page_focus = true;
    for (int focus = 0; focus < 12; ++focus) {
        app().focus = focus;  // the help line shows each description
        collect();
    }
    app().page_focus = false;
    app().steam_requested = false;
    app().steam_message = "The next Add to Steam uses the port's own pictures.";
    app().settings_note = "Every setting is back to its default. Saved to /x/pc_settings.ini";
    collect();
    confirm_reset(app());
    collect();
    confirm_bug_report(app());
    collect();
    show_notice(app(), "No bug report", verbatim("The report could not be written: not a folder: /home/player/reports"));
    collect();
    // Without this the notice would still be open in the French frame at the end.
    close_modal(app());

    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        // The folder in use and the sentence after it are one verbatim value,
        // drawn as made: as wrapped lines, pieces of it.
        const std::string in_use =
            utf8_of(app().data_dir) + ". It cannot be written: settings and saves are not kept.";
        q9test::expect_drawn_translated(table.code, *form, texts, [&](const std::string& t) {
            // A slash alone doesn't make a path: "Left / right" in the tab strip's help has spaces
            // and so must be translated, while "/x/cover.png" is let through.
            const bool path = t.find('/') != std::string::npos && t.find(' ') == std::string::npos;
            return path || t == "cover.png" || t.rfind(utf8_of(app().data_dir), 0) == 0 ||
                   in_use.find(t) != std::string::npos;
        });
    }

    // And drawn in French.
    app().settings.language = "FR";
    app().languages = {{"FR", "Français"}};
    win_.capture();
    frame();
    // The tab is still the launcher's, and a cover is still chosen, so "Celle du portage" comes
    // from the two other pictures.
    for (const char* t : {"LANCEUR", "RECHERCHER DES MISES À JOUR", "Rechercher maintenant", "Ajouter à Steam",
                          "Réinitialiser tous les réglages...", "Celle du portage", "Utilisé"}) {
        EXPECT_TRUE(win_.drew(t)) << t;
    }
    win_.save_png("settings_page_fr.png");
}

// ---- The bug report ----

class BugReport : public SettingsPage {
protected:
    void SetUp() override {
        SettingsPage::SetUp();
        // A skip in the base SetUp() returns only from there. Without this line the code below
        // would go on with no window.
        if (IsSkipped()) return;
        // The space is deliberate test data: it shows up as %20 in the folder's URL and needs
        // quoting in shell commands.
        home_ = tmp_ / "home dir";
        fs::create_directories(home_ / "Desktop");
        fs::create_directories(home_ / ".config");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            // A variable that was not set is kept as nullopt, so that TearDown() unsets it again
            // instead of leaving it empty.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        }
        q9test::set_env("HOME", home_.c_str());
        // Moved along with HOME, since a value from the real session would still lead to the
        // user's own configuration.
        q9test::set_env("XDG_CONFIG_HOME", (home_ / ".config").c_str());
        app().report_open_folder = false;
        app().page = 0;
    }
    void TearDown() override {
        // Restored first, and harmless after a skip, when saved_ is still empty.
        for (const auto& [name, value] : saved_) q9test::set_env(name.c_str(), value ? value->c_str() : nullptr);
        SettingsPage::TearDown();
    }
    // The report's path from the notice, once the dialog's button ran.
    fs::path report(size_t button) {
        // The button is an index into the question's labels: 0 is "Make report", 1 is "With my
        // save". The notice that follows is left open, so holds() can read it.
        confirm_bug_report(app());
        app().modal.focused = button;
        modal_nav(app(), NavAction::select);
        EXPECT_TRUE(app().modal_open);
        EXPECT_EQ(app().modal.title, "Bug report saved") << plain(app().modal.body);
        const std::string body = plain(app().modal.body);
        // The notice begins with the path, then a blank line, then what the zip holds; the path is
        // cut off at the first "\n\n".
        return path_from_utf8(body.substr(0, body.find("\n\n")));
    }
    std::string holds() {
        const std::string body = plain(app().modal.body);
        return body.substr(body.find("\n\n") + 2);
    }
    // A run leaves two files with one stem, the log and the controls, and the report counts them
    // as one run.
    void run_log(const std::string& stem) {
        q9test::write_bytes(logs_folder(app().data_dir) / (stem + ".log"), "log\n");
        q9test::write_bytes(logs_folder(app().data_dir) / (stem + ".pads.txt"), "pads\n");
    }

    fs::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(BugReport, TheQuestionFromThePlayPage) {
    frame();
    const std::string description =
        "Puts the logs and controls of your last runs, your settings files, the version and a short system "
        "description in one zip on your Desktop (or in Documents) and opens its folder. No game data; your save only "
        "when you choose it. In the game, F10 makes one too.";
    press(description);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Make a bug report?");
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Make report", "With my save", "Cancel"}));
    EXPECT_EQ(app().modal.focused, 0u);
    frame();
    win_.save_png("bug_report_question.png");
    app().modal.focused = 2;
    modal_nav(app(), NavAction::select);
    EXPECT_FALSE(app().modal_open);
    // Cancelling must leave no zip behind.
    EXPECT_TRUE(fs::is_empty(home_ / "Desktop"));
}

TEST_F(BugReport, WhatTheReportHoldsAndWhereItGoes) {
    const std::string rest =
        ", your settings files, the version and a short system description (no save, no game data). Send it with a "
        "few words on what happened and when.";
    // No run logs yet; the report lands on the Desktop and is a sound zip.
    fs::path zip = report(0);
    EXPECT_EQ(zip.parent_path(), home_ / "Desktop");
    // unzip -t reads every entry and checks its checksum, so a damaged archive fails and not just
    // a missing one.
    EXPECT_TRUE(q9test::run_tool({"unzip", "-t", "-q", zip.string()}));
    EXPECT_EQ(holds(), "It holds no run logs yet" + rest);
    frame();
    win_.save_png("bug_report_saved.png");

    run_log("run-20250101-120000");
    fs::remove(zip);
    zip = report(0);
    EXPECT_EQ(holds(), "It holds the log of the last run and its controls" + rest);
    // Two more runs beside the first make three, which moves the wording from "the last run" to
    // "the last 3 runs".
    run_log("run-20250102-120000");
    run_log("run-20250103-120000");
    fs::remove(zip);
    zip = report(0);
    EXPECT_EQ(holds(), "It holds the logs of the last 3 runs and their controls" + rest);
    const std::string listing = output_of("unzip -l '" + zip.string() + "'");
    EXPECT_NE(listing.find("logs/run-20250103-120000.pads.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("system-info.txt"), std::string::npos) << listing;
    const std::string info = output_of("unzip -p '" + zip.string() + "' system-info.txt");
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(info.find("\nlauncher: "), std::string::npos) << info;
    EXPECT_NE(info.find("\ngame data: "), std::string::npos) << info;

    // Without a Desktop or Documents folder the report goes to the data folder.
    fs::remove(zip);
    // SetUp() makes no Documents folder, so removing the Desktop leaves neither of the two.
    fs::remove_all(home_ / "Desktop");
    zip = report(0);
    EXPECT_EQ(zip.parent_path(), app().data_dir);
}

TEST_F(BugReport, WithMySave) {
    // No save file in the active slot: made without one, and said so.
    fs::path zip = report(1);
    EXPECT_NE(holds().find(" (no save, no game data). "), std::string::npos) << holds();
    EXPECT_EQ(output_of("unzip -l '" + zip.string() + "'").find("save/"), std::string::npos);

    const fs::path saves = saves_folder(app().data_dir);
    // The active slot here is slot 1, so this is the file that the report picks up.
    q9test::write_bytes(saves / "profile-1.sav", "a save of slot 1");
    fs::remove(zip);
    zip = report(1);
    EXPECT_NE(holds().find(", your active save (no game data). "), std::string::npos) << holds();
    const std::string listing = output_of("unzip -l '" + zip.string() + "'");
    EXPECT_NE(listing.find("save/profile-1.sav"), std::string::npos) << listing;
    EXPECT_TRUE(app().report_with_save);

    // "Make report" afterwards leaves the save out again.
    fs::remove(zip);
    // The choice holds for one report: the button pressed sets report_with_save anew each time.
    zip = report(0);
    EXPECT_FALSE(app().report_with_save);
    EXPECT_EQ(output_of("unzip -l '" + zip.string() + "'").find("save/"), std::string::npos);
}

TEST_F(BugReport, TheFolderOpensAndAFailureIsShown) {
    const q9test::StandIns bin(tmp_ / "bin");
    bin.add("xdg-open", q9test::kFakeXdgOpen);
    const fs::path log = tmp_ / "opened.txt";
    q9test::set_env("FAKE_OPEN_LOG", log.c_str());
    app().report_open_folder = true;
    report(0);
    EXPECT_EQ(wait_for_file(log), q9port::file_url(utf8_of(home_ / "Desktop")) + "\n");
    // The line above expects what file_url() itself returns; this one pins down the escaped space
    // independently of it.
    EXPECT_NE(text_of(log).find("/home%20dir/Desktop"), std::string::npos) << text_of(log);
    q9test::set_env("FAKE_OPEN_LOG", nullptr);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(plain(app().modal.body).find("Cannot open"), std::string::npos) << plain(app().modal.body);
    close_modal(app());

    // No opener on PATH: the notice that tells where the report went says
    // why its folder did not open.
    bin.none();
    testing::internal::CaptureStderr();
    // The report itself still succeeds: the title stays "Bug report saved", and the reason is
    // added to the body after a blank line.
    report(0);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Bug report saved");
    const std::string body = plain(app().modal.body);
    EXPECT_NE(body.find("\n\nCannot open the folder: no file manager is installed to open folders. It is " +
                        utf8_of(home_ / "Desktop")),
              std::string::npos)
        << body;
    bin.first();
    close_modal(app());

    // A report folder that cannot be made: the reason, nothing written.
    q9test::write_bytes(tmp_ / "plain-file", "x");
    app().report_dir = tmp_ / "plain-file" / "reports";
    confirm_bug_report(app());
    // The question opens with "Make report" focused, so select alone starts it.
    modal_nav(app(), NavAction::select);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "No bug report");
    EXPECT_EQ(plain(app().modal.body).rfind("The report could not be written: ", 0), 0u) << plain(app().modal.body);
}

}  // namespace
}  // namespace q9launcher
