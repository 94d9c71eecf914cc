// The Play page, the run summary, starting the game and watching it, the
// direct start and the consent for mods' code, with the App in-process: a
// real window drawn by SDL's software renderer, texts through the capture,
// and a stand-in game program (tests/app/stand_in_support.h) started for real.
#include "app/pages.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/code_trust.h"
#include "app/direct_start.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/play_summary.h"
#include "app/refresh.h"
#include "app/start_game.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/run_logs.h"
#include "mod/trust.h"
#include "settings/run_state.h"
#include "stand_in_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"
#include "ui/draw.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A text without the verbatim marker.
std::string plain(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

// Packs a drawing colour into 0xRRGGBB so it can be compared with a pixel of the window; alpha is
// dropped. Each channel is rounded, not cut: 0.5 * 255 = 127.5 becomes 128, so (1, 0.5, 0) gives
// 0xFF8000.
uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

// Compared byte for byte with the start of the trust file, line end included, so a change to the
// header's wording has to be made here too.
const std::string kTrustHeader =
    "# Vantor 3 port: the mods' code you allowed to run (the launcher asks once per mod and set of files).\n";

class Play : public ::testing::Test {
protected:
    // A skip or a failed ASSERT returns from this function only. A derived fixture that calls it
    // has to look at IsSkipped() and HasFatalFailure() before it goes on.
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        App& a = app();
        a.launcher_dir = tmp_ / "launcher";
        stand_in(std::nullopt);
        q9test::make_game_disc(tmp_ / "game");
        a.program_test = q9test::accepting_program();
        a.game_dir = tmp_ / "game";
        fs::create_directories(a.data_dir);
        // Comes after the folders and the program test are set: the check result asserted below is
        // the one made for them.
        refresh(a);
        ASSERT_TRUE(a.game_check.ok) << a.game_check.summary;
        a.page = 0;
    }
    void TearDown() override {
        for (int pid : started_) q9test::stop_stand_in(pid);
        SDL_SetModState(SDL_KMOD_NONE);
    }
    App& app() { return win_.app; }
    // Reads the pixels back after drawing, so colour checks that follow see this frame.
    void frame() {
        draw_frame(app());
        win_.read_back();
    }
    // A fresh stand-in beside the launcher with a record folder of its own.
    void stand_in(std::optional<int> exit_code) {
        record_ = tmp_ / ("record" + std::to_string(++records_));
        q9test::write_stand_in(app().launcher_dir, record_, exit_code);
    }
    std::optional<q9test::StandInRecord> record() {
        auto rec = q9test::wait_for_record(record_, 20);
        if (rec) started_.push_back(rec->pid);
        return rec;
    }
    // Watches the started game once every 10 ms, as the frames do, until
    // the watch ends it or `seconds` pass.
    void watch(double seconds) {
        // The time limit only keeps a test from hanging. The loop also ends quietly when it runs
        // out, so callers check app().child or the dialog afterwards.
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (app().child && Clock::now() < until) {
            watch_game(app());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The widget of the last frame whose description is `description`.
    const Widget* widget(const std::string& description) const {
        // The pointer goes into app.widgets, whose content changes with the next frame: use it, or
        // turn it into an index, before drawing again. Null when no widget has the text.
        for (const Widget& w : win_.app.widgets) {
            if (w.description == description) return &w;
        }
        return nullptr;
    }
    std::vector<std::string> labels(const Modal& m) const {
        std::vector<std::string> out;
        for (const ModalButton& b : m.buttons) out.push_back(b.label);
        return out;
    }

    // Declared before win_ and so destroyed after it: the window and its App are gone before the
    // folder they work in.
    q9test::TempDir tmp_;
    q9test::AppWindow win_;
    fs::path record_;
    int records_ = 0;
    std::vector<int> started_;
};

// ---- The page ----

TEST_F(Play, StartGameSaysWhyItCannotStartInOrder) {
    const std::string ready = "Starts the game with your settings. The launcher closes once it runs.";
    const std::string installing = "An update is being installed: wait for it to finish (or cancel it).";
    const std::string no_data = "Set the game data (disc image or folder) first: Game Data page.";
    const std::string no_program =
        "The game program (dadezo_zovi) is not beside the launcher: keep them in one folder.";
    // The three conditions are whether the program is there, whether the game data is accepted and
    // whether an update is being installed.
    struct Case {
        bool program, data, install;
        std::string description;
    };
    // Where several things are wrong, the expected text shows which one wins: an install before
    // missing data, missing data before a missing program. {false, false, true}, for instance, has
    // all three and must name the install.
    const std::vector<Case> cases = {
        {true, true, false, ready},     {false, false, true, installing}, {true, true, true, installing},
        {false, false, false, no_data}, {true, false, false, no_data},    {false, true, false, no_program},
    };
    const fs::path program = game_program(app().launcher_dir);
    // Kept in memory so that a case can put the program back after an earlier one removed it.
    const std::vector<uint8_t> script = q9test::read_bytes(program);
    for (const Case& c : cases) {
        fs::remove(program);
        if (c.program) q9test::write_bytes(program, script);
        app().game_check.ok = c.data;
        // The job's presence alone counts as an install going on; this one has no work in it.
        app().install_job = c.install ? std::make_shared<App::InstallJob>() : nullptr;
        win_.capture();
        frame();
        // Guards the index below: with an empty list the test stops here instead of reading past
        // its end.
        ASSERT_GE(app().widgets.size(), 2u);
        EXPECT_EQ(app().widgets[0].description, c.description) << c.program << c.data << c.install;
        EXPECT_TRUE(win_.drew("START GAME"));
        EXPECT_TRUE(win_.drew("START IN SAFE MODE"));
    }
    app().install_job.reset();
    // The last case removed the program and did not put it back, so the picture shows the page in
    // that state.
    win_.save_png("play_page_no_program.png");
}

TEST_F(Play, ButtonRowAndNoticeLines) {
    // The switch is worded the other way round from the setting: launcher_at_start = false means
    // the direct start is ON.
    app().settings.launcher_at_start = false;
    app().open_reason = SkipBlock::KeyHeld;
    app().portable.data_writable = false;
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("Start the game directly next time (skip this launcher): ON"));
    EXPECT_FALSE(win_.drew("Clear the crash count"));
    EXPECT_TRUE(win_.drew(skip_block_text(SkipBlock::KeyHeld)));
    EXPECT_TRUE(win_.drew(
        "Your data folder cannot be written (a write-protected drive?): settings and saves will not be kept."));
    // START GAME, safe mode, the switch, "Bug report...", "Quit".
    EXPECT_EQ(app().widgets.size(), 5u);

    // The setting on: "OFF", and no reason line whatever the reason.
    app().settings.launcher_at_start = true;
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("Start the game directly next time (skip this launcher): OFF"));
    EXPECT_FALSE(win_.drew(skip_block_text(SkipBlock::KeyHeld)));

    // After an unclean run the button stands between the switch and "Bug
    // report..."; pressed, it clears the count and is gone from the next frame.
    ASSERT_TRUE(q9settings::save_run_state(utf8_of(run_state_file(app().data_dir)), {true, 1}));
    // The state was written to the file only; the refresh is what brings it into the App, and with
    // it the extra button.
    refresh(app());
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("Clear the crash count"));
    // One more than the five before. The new button is at index 3, after START GAME, safe mode and
    // the switch, which moves "Bug report..." to index 4.
    ASSERT_EQ(app().widgets.size(), 6u);
    EXPECT_EQ(app().widgets[3].description,
              "The last run did not end cleanly. This marks it as ended, so the next start uses your own settings "
              "(safe mode is not chosen by itself).");
    // The order in the list is also the order on screen: the next widget lies further to the right
    // in the row.
    EXPECT_GT(app().widgets[4].rect.x, app().widgets[3].rect.x);
    win_.save_png("play_page_unclean.png");
    app().widgets[3].on_press();
    // Clearing puts a default state in place of the unclean one and does not drop it, so a run
    // state still counts as present.
    EXPECT_TRUE(app().run_state_present);
    EXPECT_EQ(app().run_state, q9settings::RunState{});
    win_.capture();
    frame();
    EXPECT_FALSE(win_.drew("Clear the crash count"));
}

TEST_F(Play, TheSwitchSavesTheSetting) {
    app().settings.launcher_at_start = true;
    frame();
    const Widget* sw = widget(
        "On: starting the launcher starts the game at once, with these settings, saves, mods and music. To see "
        "the launcher again, hold Shift (or Back / Select on a controller) while it starts, or turn OPEN THE "
        "LAUNCHER AT START back on in the game's SETTINGS > GAME > STARTING AND LOADING.");
    ASSERT_NE(sw, nullptr);
    // The press does both halves: it flips the setting in memory and writes the settings file,
    // with no separate save. The file is read back below to prove the second half.
    sw->on_press();
    EXPECT_FALSE(app().settings.launcher_at_start);
    const std::vector<uint8_t> file = q9test::read_bytes(settings_file(app().data_dir));
    EXPECT_NE(std::string(file.begin(), file.end()).find("launcher_at_start = false"), std::string::npos);
}

// The summary's values in the examples' states; the measuring and drawing
// passes end at one bottom, which the box behind the rows fits.
TEST_F(Play, RunSummary) {
    const fs::path program = game_program(app().launcher_dir);
    // Computes the summary anew at each call, so a line shows the App's state as changed just
    // before. at() throws for a missing row, which fails the test instead of reading past the end.
    const auto line = [&](size_t i) { return summary_lines(app(), program, true).at(i); };
    EXPECT_EQ(plain(line(0).value), utf8_of(app().game_dir));
    EXPECT_EQ(line(0).dot, SummaryDot::good);
    EXPECT_EQ(plain(line(1).value), utf8_of(program));
    app().save_slots.clear();
    EXPECT_EQ(line(2).value, "File 1");  // no active slot
    EXPECT_EQ(line(4).value, "No run yet.");
    EXPECT_EQ(line(6).value, "None on: the game as on your disc.");
    EXPECT_EQ(line(6).dot, SummaryDot::good);

    // The program is still on disk here: the row goes by the flag passed in and does not look for
    // the file itself.
    const SummaryLine missing = summary_lines(app(), program, false).at(1);
    EXPECT_EQ(plain(missing.value), "dadezo_zovi is not beside the launcher (" + utf8_of(app().launcher_dir) + ").");
    EXPECT_EQ(missing.dot, SummaryDot::danger);

    SaveSlot slot;
    slot.number = 2;
    slot.is_file = true;
    slot.size = 2048;
    slot.active = true;
    app().save_slots = {slot};
    // The 2048 bytes are shown as 2048 / 1024 = 2 KB.
    EXPECT_EQ(plain(line(2).value), "File 2 (profile-2.sav, 2 KB)");  // no time known: none shown
    app().save_slots[0].is_file = false;
    EXPECT_EQ(plain(line(2).value), "File 2 (new: the game makes it at its first save)");

    q9settings::Settings& s = app().settings;
    s.fullscreen = true;
    s.vsync = true;
    // One sample is shown as "no MSAA" and a frame cap of 0 as no limit at all, so "fps limit"
    // must not appear in the text.
    s.msaa = 1;
    s.frame_cap = 0;
    s.hd_pack_dir.clear();
    std::string v = plain(line(5).value);
    // The search starts at " preset", which leaves the preset's own name unchecked.
    EXPECT_NE(v.find(" preset, fullscreen, vsync, no MSAA, no HD pack"), std::string::npos) << v;
    EXPECT_EQ(v.find("fps limit"), std::string::npos) << v;
    s.fullscreen = false;
    s.vsync = false;
    s.msaa = 4;
    s.frame_cap = 60;
    s.hd_pack_dir = "/packs/hd";
    // With a pack folder set and images found, the text is "HD pack off" because of this switch;
    // without a folder it was "no HD pack".
    s.hd_textures = false;
    app().hd_check.is_folder = true;  // as the check finds a pack with images
    app().hd_check.count = 3;
    v = plain(line(5).value);
    EXPECT_NE(v.find(" preset, window, MSAA 4x, 60 fps limit, HD pack off"), std::string::npos) << v;

    // Two mods on, of which the selection keeps one; then after two unclean
    // runs, the safe-mode note before the page's name.
    q9mod::Mod kept;
    kept.manifest.id = "a";
    // Only entries that are on are counted and named: a and b make "2 on", while c is off and does
    // not appear.
    app().mod_order.entries = {{"a", true}, {"b", true}, {"c", false}};
    // The selection keeps one mod of the two that are on, so 2 - 1 = 1 is "left out". It holds
    // plain pointers, so `kept` has to live as long as the entry does; the list is emptied further
    // down, before the page is drawn.
    app().mod_selection.mods = {&kept};
    EXPECT_EQ(plain(line(6).value), "2 on: a, b; 1 of them left out (see the Mods page) (the Mods page)");
    EXPECT_EQ(line(6).dot, SummaryDot::warning);
    app().run_state = {true, 2};
    app().run_state_present = true;
    // Makes sure the state really is the one that leads to safe mode, so that a failure of the
    // mods line below points to the line and not to the count.
    ASSERT_EQ(summarize_run(app().run_state, true).kind, 3);
    EXPECT_EQ(plain(line(6).value),
              "2 on: a, b; 1 of them left out (see the Mods page); the next start is in safe "
              "mode: without mods (the Mods page)");
    EXPECT_EQ(line(4).dot, SummaryDot::danger);

    // Game data that cannot be checked.
    app().game_dir = tmp_ / "nowhere";
    refresh(app());
    // The row repeats the reason from the game check and adds where to set it, so the two texts
    // cannot drift apart.
    EXPECT_EQ(line(0).value, app().game_check.summary + " Set it on the Game Data page.");
    EXPECT_EQ(line(0).dot, SummaryDot::danger);
    app().mod_selection.mods.clear();
    app().mod_order.entries.clear();

    // Both passes, in a few states, narrow and wide.
    for (const float w : {400.0f, 892.0f}) {
        for (const bool present : {true, false}) {
            // The last argument picks the pass: false measures and true draws. Both return the
            // bottom edge, and a difference between them would make the box behind the rows too
            // short or too long.
            const float m = play_summary(app(), 328, 300, w, program, present, false);
            EXPECT_FLOAT_EQ(play_summary(app(), 328, 300, w, program, present, true), m) << w << present;
            // 8 * 21.12 = 168.96, so the bottom has to lie below 468.96 when the rows start at
            // 300. It keeps the comparison above from passing with two results that are equal but
            // empty.
            EXPECT_GT(m, 300 + 8 * 21.12f);
        }
    }
    // At the page's end: the box's end is in the window however far the
    // test folders' long paths make their lines wrap.
    app().keep_focus_visible = false;
    app().page_scroll[static_cast<size_t>(app().page)] = 100000;  // clamped to the page's end
    frame();
    frame();
    win_.save_png("play_page_summary.png");
    const int bottom = int(app().page_height);
    // Looks three pixels to either side of the page's end: the upper pixel must have the panel's
    // colour and the lower one must not.
    EXPECT_TRUE(win_.near(700, bottom - 3, rgb_of(palette::panel))) << std::hex << win_.rgb(700, bottom - 3);
    EXPECT_FALSE(win_.near(700, bottom + 3, rgb_of(palette::panel))) << "the box ends at the page end";
}

TEST_F(Play, TextsAreTranslated) {
    // An unclean run makes the button for the crash count appear, so that its French label can be
    // checked as well.
    ASSERT_TRUE(q9settings::save_run_state(utf8_of(run_state_file(app().data_dir)), {true, 1}));
    refresh(app());
    // As if French had been imported from a European disc (the refresh reads
    // the languages folder, which this test leaves empty).
    app().settings.language = "FR";
    app().languages = {{"FR", "Français"}};
    win_.capture();
    frame();
    // The switch ends in "NON" because launcher_at_start is on here: the label tells the reverse
    // of the setting.
    for (const char* t :
         {"LANCER LE JEU", "LANCER EN MODE SANS ÉCHEC", "Effacer le compte des plantages", "Rapport de bug...",
          "Quitter", "Programme du jeu", "Dernière session", "Dossier de données", "Fichier de sauvegarde", "Réglages",
          "Lancer directement le jeu la prochaine fois (sans ce lanceur) : NON"}) {
        EXPECT_TRUE(win_.drew(t)) << t;
    }
    win_.save_png("play_page_fr.png");
}

// ---- Starting the game ----

TEST_F(Play, StartRefusesInOrder) {
    // Checks one refusal: its dialog is open with this text and no game was started. It then
    // closes the dialog, so the next call has to open one of its own.
    const auto notice = [&](const std::string& title, const std::string& body) {
        EXPECT_TRUE(app().modal_open);
        EXPECT_EQ(app().modal.title, title);
        EXPECT_EQ(plain(app().modal.body), body);
        EXPECT_FALSE(app().child);
        close_modal(app());
    };
    // Both jobs are present at once, so the first refusal shows that the install is looked at
    // before the data move. The second call, made in safe mode, shows that safe mode does not get
    // round these checks.
    app().install_job = std::make_shared<App::InstallJob>();
    app().portable.job = std::make_shared<App::PortableJob>();
    start_game(app(), false, {});
    notice("Cannot start the game", "An update is being installed: wait for it to finish (or cancel it).");
    app().install_job.reset();
    start_game(app(), true, {});
    notice("Cannot start the game", "Your data is being moved: wait for it to finish (or cancel it).");
    app().portable.job.reset();

    const fs::path program = game_program(app().launcher_dir);
    // Moved away and not deleted, so that it comes back with its permissions and can be started.
    fs::rename(program, tmp_ / "away");
    // Program and data are now both wrong, and the program is named first. On the page it is the
    // other way round: there missing data is named before a missing program.
    app().game_check.ok = false;
    start_game(app(), false, {});
    notice("The game is not here",
           "The launcher starts dadezo_zovi from its own folder, and it is not there:\n" + utf8_of(program));
    fs::rename(tmp_ / "away", program);
    start_game(app(), false, {});
    notice("No game data",
           "Choose your Vantor 3 disc image, or the folder with its files, on the Game Data page first.\n" +
               app().game_check.summary);
    app().game_check.ok = true;

    // A program that cannot be run: spawn's reason; the run log stays named.
    fs::rename(program, tmp_ / "away");
    // A folder at the program's path passes the check that something is there but cannot be
    // executed, so the failure comes from the spawn itself.
    fs::create_directories(program);
    start_game(app(), false, {});
    EXPECT_EQ(app().modal.title, "Cannot start the game");
    // rfind(text, 0) == 0 asks whether the body starts with the text. The system's reason after
    // the colon is left open.
    EXPECT_EQ(plain(app().modal.body).rfind("cannot start " + utf8_of(program) + ": ", 0), 0u) << app().modal.body;
    EXPECT_FALSE(app().child);
    // The log's name is chosen before the spawn and is not taken back when the spawn fails.
    EXPECT_FALSE(app().run_log.empty());
}

TEST_F(Play, TheGameGetsItsCommandLineAndAnEarlyEndShowsItsLog) {
    stand_in(3);
    // A descriptor the launcher holds open without close-on-exec.
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(fd, 57), 57);
    close(fd);
    start_game(app(), false, {"--replay", "a replay.rpl"});
    // Closed only after the start: it had to be open in the launcher while the child was made.
    close(57);
    ASSERT_TRUE(app().child) << app().modal.title << ": " << app().modal.body;
    const auto rec = record();
    ASSERT_TRUE(rec);
    const fs::path log = app().run_log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.parent_path(), logs_folder(app().data_dir));
    // The order is fixed: the program, the game data as an absolute path, the caller's extra
    // arguments, and the log last. "a replay.rpl" has to arrive as one argument in spite of its
    // space.
    EXPECT_EQ(rec->argv, (std::vector<std::string>{utf8_of(game_program(app().launcher_dir)), "--game",
                                                   utf8_of(fs::absolute(app().game_dir)), "--replay", "a replay.rpl",
                                                   "--log", utf8_of(log)}));
    // The game runs with the launcher's folder as its working directory. canonical() resolves
    // links in the temporary path, as the child sees it.
    EXPECT_EQ(rec->pwd, utf8_of(fs::canonical(app().launcher_dir)));
    // Input, output and error, one per line: the game holds on to none of the launcher's streams.
    EXPECT_EQ(rec->std_fds, "/dev/null\n/dev/null\n/dev/null\n");
    EXPECT_FALSE(rec->fd57_open);

    watch(10);
    EXPECT_FALSE(app().child);
    // An early end keeps the launcher open to show the notice, where a game that runs on makes it
    // quit.
    EXPECT_FALSE(app().quit);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "The game ended at once");
    // Only the last eight lines of the log are shown, 3 to 10 here, below the exit code and the
    // log's path.
    EXPECT_EQ(plain(app().modal.body), "dadezo_zovi ended with code 3. The end of its log (" + utf8_of(log) +
                                           "):\n\nlog line 3\nlog line 4\nlog line 5\nlog line 6\nlog line 7\n"
                                           "log line 8\nlog line 9\nlog line 10\n");
    close_modal(app());

    // Safe mode: "--safe-mode" right after the game data.
    stand_in(0);
    start_game(app(), true, {});
    const auto safe = record();
    ASSERT_TRUE(safe);
    ASSERT_GE(safe->argv.size(), 4u);
    // Index 3 follows the program, "--game" and the folder. With no extra arguments "--log" comes
    // directly after it.
    EXPECT_EQ(safe->argv[3], "--safe-mode");
    EXPECT_EQ(safe->argv[4], "--log");
    watch(10);
    // Code 0 gets the notice too: ending this early is what counts, not the code.
    EXPECT_EQ(plain(app().modal.body).rfind("dadezo_zovi ended with code 0.", 0), 0u);
}

TEST_F(Play, NoLogArgumentForANonAsciiPathOrWhenEveryNameIsTaken) {
    // A data folder with a non-ASCII name: no "--log"; the early-end notice
    // shows the newest run log the logs folder holds.
    app().data_dir = tmp_ / "dätä";
    const fs::path logs = logs_folder(app().data_dir);
    fs::create_directories(logs);
    q9test::write_bytes(logs / "run-20200101-000000.log", std::string("old\n"));
    // The later stamp in the name makes this the newest log, so its text is expected in the notice
    // and "old" is not. Its CRLF line ends come out as plain line feeds.
    q9test::write_bytes(logs / "run-20250101-000000.log", std::string("a\r\nb\r\n"));
    stand_in(1);
    start_game(app(), false, {});
    auto rec = record();
    ASSERT_TRUE(rec);
    // Only the program, "--game" and the folder are left, so both the option and its path are
    // gone.
    EXPECT_EQ(rec->argv.size(), 3u);
    EXPECT_TRUE(app().run_log.empty());
    watch(10);
    EXPECT_EQ(plain(app().modal.body), "dadezo_zovi ended with code 1. The end of its log (" +
                                           utf8_of(logs / "run-20250101-000000.log") + "):\n\na\nb\n");
    close_modal(app());

    // Every name of this second (and the next few) taken: no "--log" rather
    // than a log written into another run's.
    app().data_dir = tmp_ / "data2";
    const fs::path logs2 = logs_folder(app().data_dir);
    fs::create_directories(logs2);
    const time_t now = std::time(nullptr);
    // Four seconds from now on, each with the plain name and the suffixes -2 to -99: 99 names a
    // second, 396 files in all. The start below has to fall within these seconds for the test to
    // mean what it says.
    for (time_t t = now; t < now + 4; ++t) {
        const std::string stem = "run-" + local_stamp(t);
        q9test::write_bytes(logs2 / (stem + ".log"), std::string("taken\n"));
        for (int n = 2; n <= 99; ++n)
            q9test::write_bytes(logs2 / (stem + "-" + std::to_string(n) + ".log"), std::string("taken\n"));
    }
    stand_in(0);
    start_game(app(), false, {});
    rec = record();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->argv.size(), 3u) << rec->argv.back();
    EXPECT_TRUE(app().run_log.empty());
    watch(10);
}

TEST_F(Play, AGameStillRunningIsLetGoAfterTwoAndAHalfSeconds) {
    start_game(app(), false, {});
    const auto started = Clock::now();
    ASSERT_TRUE(app().child);
    // Copied now because the watch drops app().child when it lets the game go, and the id is
    // needed after that.
    const int pid = app().child->pid;
    while (!app().quit && Clock::now() - started < std::chrono::seconds(10)) {
        watch_game(app());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double after = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_TRUE(app().quit);
    EXPECT_FALSE(app().child);
    EXPECT_FALSE(app().modal_open);
    // The lower limit is the rule itself. The upper one leaves a second for a slow machine.
    EXPECT_GE(after, 2.5);
    EXPECT_LT(after, 3.5);
    EXPECT_TRUE(q9test::process_alive(pid)) << "the game runs on";
    started_.push_back(pid);
}

// ---- Consent for mods' code ----

class Consent : public Play {
protected:
    // Adds one mod with a library, switched on and not yet allowed, to the state from Play. The
    // checks on the second line matter because a skip in the base does not stop this function.
    void SetUp() override {
        Play::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        add_mod("fast", "Fast", "1.2", "[code]\nlinux = lib/libfast.so\n");
        q9test::write_bytes(mod_dir("fast") / "lib" / "libfast.so", std::string("library bytes"));
        q9test::write_bytes(app().data_dir / "mods.ini", std::string("[order]\nfast = on\n"));
        // Has to follow the mod's files and mods.ini, as the selection is built from what is on
        // disk at this point.
        refresh(app());
        ASSERT_EQ(app().mod_selection.mods.size(), 1u);
    }
    fs::path mod_dir(const std::string& id) { return app().data_dir / "mods" / id; }
    // `extra` goes at the end of mod.ini, so it can open a section of its own such as [code]. The
    // id is also the folder's name.
    void add_mod(const std::string& id, const std::string& name, const std::string& version, const std::string& extra) {
        fs::create_directories(mod_dir(id) / "lib");
        q9test::write_bytes(mod_dir(id) / "mod.ini", "[mod]\nid = " + id + "\nname = " + name +
                                                         "\nversion = " + version + "\napi = 2\n" + extra);
    }
    std::string trusted_file() {
        const std::vector<uint8_t> b = q9test::read_bytes(q9mod::trust_file(app().data_dir));
        return std::string(b.begin(), b.end());
    }
    // Computed from the files as they are now, so the same call gives another value once the
    // library has changed. A test that needs the earlier value has to keep it. Empty for an id the
    // App does not know.
    std::string digest(const std::string& id) {
        for (const q9mod::Mod& m : app().mods) {
            if (m.manifest.id == id) return q9mod::trust_digest(m.folder, m.manifest.code, m.manifest.script);
        }
        return {};
    }
    void end_game() {
        if (app().child) started_.push_back(app().child->pid);
        app().child.reset();
    }
};

TEST_F(Consent, AskedBeforeTheStartThenRecordedAndAskedAgainWhenTheCodeChanges) {
    start_game(app(), false, {});
    ASSERT_TRUE(app().modal_open);
    EXPECT_FALSE(app().child);
    EXPECT_EQ(app().modal.title, "Allow this mod's code to run?");
    EXPECT_EQ(plain(app().modal.body),
              "Fast 1.2 contains code: a library the game loads and runs as a program on your PC, with your user's "
              "rights, like any program you install. Allow code only from people you trust, ideally with its "
              "source. You are asked again when any of its code changes (a new version of the mod, or any library "
              "or script file in it).");
    EXPECT_EQ(labels(app().modal), (std::vector<std::string>{"Allow and start", "Cancel"}));
    // Index 1 is "Cancel": the dialog opens on the button that changes nothing.
    EXPECT_EQ(app().modal.focused, 1u);

    // Return at once chooses "Cancel": nothing recorded, nothing started.
    run_modal_button(app());
    EXPECT_FALSE(app().modal_open);
    EXPECT_FALSE(fs::exists(q9mod::trust_file(app().data_dir)));
    EXPECT_FALSE(app().child);

    // Allowed: recorded, then the start goes on.
    start_game(app(), false, {});
    // From "Cancel" at index 1 to "Allow and start" at index 0.
    move_modal_focus(app(), -1);
    run_modal_button(app());
    EXPECT_FALSE(app().modal_open) << app().modal.title << ": " << app().modal.body;
    ASSERT_TRUE(app().child);
    ASSERT_TRUE(record());
    const std::string file = trusted_file();
    EXPECT_EQ(file.rfind(kTrustHeader, 0), 0u) << file;
    // One line for each permission: the digest, then the mod's id and version. Comparing the end
    // of the file also shows that nothing follows the entry.
    const std::string entry = digest("fast") + " = fast 1.2\n";
    ASSERT_GE(file.size(), entry.size());
    EXPECT_EQ(file.substr(file.size() - entry.size()), entry) << file;
    end_game();

    // The next start asks nothing.
    stand_in(std::nullopt);
    start_game(app(), false, {});
    EXPECT_FALSE(app().modal_open);
    EXPECT_TRUE(app().child);
    ASSERT_TRUE(record());
    end_game();

    // One changed byte of the library: asked again; in safe mode, not asked.
    q9test::write_bytes(mod_dir("fast") / "lib" / "libfast.so", std::string("library byteS"));
    start_game(app(), false, {});
    EXPECT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Allow this mod's code to run?");
    EXPECT_FALSE(app().child);
    close_modal(app());
    stand_in(std::nullopt);
    // Safe mode runs without mods, so there is no code to ask about, even though the changed
    // library is still not allowed.
    start_game(app(), true, {});
    EXPECT_FALSE(app().modal_open);
    EXPECT_TRUE(app().child);
    ASSERT_TRUE(record());
    end_game();
}

TEST_F(Consent, TheQuestionComesBeforeTheProgramCheckAndSkipsModsWithNothingToLoad) {
    // Not asked: a [code] mod whose library for this system is not named,
    // and one whose library is not there.
    add_mod("noname", "No name", "1", "[code]\nwindows = lib/x.dll\n");
    add_mod("gone", "Gone", "1", "[code]\nlinux = lib/libgone.so\n");
    q9test::write_bytes(app().data_dir / "mods.ini", std::string("[order]\nnoname = on\nfast = on\ngone = on\n"));
    refresh(app());
    // The two mods with nothing to load are still selected. It is the question that passes over
    // them, not the selection.
    ASSERT_EQ(app().mod_selection.mods.size(), 3u);

    const fs::path program = game_program(app().launcher_dir);
    // With the program gone, the question still opens first, and the missing program is reported
    // only after it is answered.
    fs::remove(program);
    start_game(app(), false, {});
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Allow this mod's code to run?") << "only fast is asked about";
    EXPECT_EQ(plain(app().modal.body).rfind("Fast 1.2 contains code: ", 0), 0u);
    move_modal_focus(app(), -1);
    run_modal_button(app());
    EXPECT_EQ(app().modal.title, "The game is not here");
    // The permission is kept although the start failed afterwards, so the user need not answer
    // again once the program is back.
    EXPECT_NE(trusted_file().find(digest("fast") + " = fast 1.2\n"), std::string::npos);
}

// The digest is the code's as it was when the question was asked: code
// changed while the dialog is open is recorded as it was and asked about
// again before the game starts.
TEST_F(Consent, WhatIsAllowedIsTheCodeAsAsked) {
    // Taken before the dialog opens, because digest() reads the files anew and would give the
    // changed library's value later.
    const std::string asked = digest("fast");
    start_game(app(), false, {});
    ASSERT_TRUE(app().modal_open);
    // Changes the library between the question and the answer, so the code on disk is no longer
    // the code the user was asked about.
    q9test::write_bytes(mod_dir("fast") / "lib" / "libfast.so", std::string("changed meanwhile"));
    move_modal_focus(app(), -1);
    run_modal_button(app());
    EXPECT_NE(trusted_file().find(asked + " = fast 1.2\n"), std::string::npos);
    EXPECT_EQ(trusted_file().find(digest("fast")), std::string::npos);
    // The old digest was recorded, but it does not cover the new files. The start therefore stops
    // at a second question.
    EXPECT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Allow this mod's code to run?");
    EXPECT_FALSE(app().child);
}

TEST_F(Consent, AFailedRecordSaysWhyAndStartsNothing) {
    // The second mod's library is a folder: its code cannot be read, so it
    // has no digest to record.
    add_mod("second", "Second", "2", "[code]\nlinux = lib/libsecond.so\n");
    // Creates the folder where the library's file should be: something is there, so the mod is
    // asked about, but it has no content to make a digest from.
    fs::create_directories(mod_dir("second") / "lib" / "libsecond.so");
    q9test::write_bytes(app().data_dir / "mods.ini", std::string("[order]\nfast = on\nsecond = on\n"));
    refresh(app());
    ASSERT_EQ(app().mod_selection.mods.size(), 2u);
    start_game(app(), false, {});
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Allow these mods' code to run?");
    // Both mods share one question, named in mods.ini's order, with the title and the verb in the
    // plural.
    EXPECT_EQ(plain(app().modal.body).rfind("Fast 1.2, Second 2 contain code: a library ", 0), 0u);
    move_modal_focus(app(), -1);
    // The permissions are recorded one mod at a time: Fast succeeds, then Second fails and the
    // start is given up. Fast's entry stays in the file, as checked at the end.
    run_modal_button(app());
    EXPECT_EQ(app().mod_note, "Cannot record the permission: no digest of the mod's code");
    EXPECT_TRUE(app().mod_note_failed);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Cannot start the game");
    EXPECT_EQ(plain(app().modal.body), "Cannot record the permission: no digest of the mod's code");
    EXPECT_FALSE(app().child);
    // The first stays allowed.
    EXPECT_NE(trusted_file().find(digest("fast") + " = fast 1.2\n"), std::string::npos);
}

// Needs no window or files: the texts are built from the manifests' fields alone.
TEST(CodeTrust, TheBodyNamesLibrariesAndScripts) {
    q9mod::Mod lib, script, both;
    lib.manifest.name = "Alpha";
    lib.manifest.version = "1.0";
    lib.manifest.code.present = true;
    script.manifest.name = "Beta";
    // With an empty version the space before it stays, which is why the expected texts have two
    // spaces after "Beta".
    script.manifest.version = "";
    script.manifest.script.present = true;
    script.manifest.script.unsafe = true;
    both.manifest.name = "Gamma";
    both.manifest.version = "3";
    both.manifest.code.present = true;
    both.manifest.script.present = true;
    both.manifest.script.unsafe = true;
    const std::string library =
        "a library the game loads and runs as a program on your PC, with your user's rights, like any program you "
        "install";
    const std::string unsafe =
        "an unsafe script (unsafe = yes) that may write the game's memory and call or replace its functions, which "
        "can reach past the script sandbox to your PC";
    const std::string closing =
        ". Allow code only from people you trust, ideally with its source. You are asked again when any of its code "
        "changes (a new version of the mod, or any library or script file in it).";
    EXPECT_EQ(code_trust_title(1), "Allow this mod's code to run?");
    EXPECT_EQ(code_trust_title(2), "Allow these mods' code to run?");
    // Each kind of code is described once for the whole list and the parts are joined by "; or ".
    // The verb follows the number of mods.
    EXPECT_EQ(code_trust_body({&lib, &script}, ""),
              "Alpha 1.0, Beta  contain code: " + library + "; or " + unsafe + closing);
    EXPECT_EQ(code_trust_body({&script}, ""), "Beta  contains code: " + unsafe + closing);
    // A mod with both a library and an unsafe script gets the library's text only.
    EXPECT_EQ(code_trust_body({&both}, ""), "Gamma 3 contains code: " + library + closing);
}

// ---- The direct start ----

class DirectStart : public Play {
protected:
    // Starts on page 3 so that a return to the Play page, number 0, can be seen when the direct
    // start is decided.
    void SetUp() override {
        Play::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        app().settings.launcher_at_start = false;
        app().page = 3;
    }
    // Seconds on SDL's own clock, the one auto_start_at is compared with. A time from another
    // clock would make a start look long due or far away.
    double now() const { return double(SDL_GetTicksNS()) / 1e9; }
};

TEST_F(DirectStart, ScheduledOneSecondOnAndStartedWhenDue) {
    testing::internal::CaptureStdout();
    const double before = now();
    decide_direct_start(app(), false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "q9launcher: OPEN THE LAUNCHER AT START is off: starting the game (hold Shift or Back / Select for the "
              "launcher)\n");
    EXPECT_EQ(app().open_reason, SkipBlock::None);
    EXPECT_EQ(app().page, 0);
    // The exact time is not known, so it is held between two readings: one second after the clock
    // before the call and one second after the clock now.
    EXPECT_GE(app().auto_start_at, before + 1.0);
    EXPECT_LE(app().auto_start_at, now() + 1.0);

    auto_start_tick(app());  // not yet due
    EXPECT_GT(app().auto_start_at, 0);
    EXPECT_FALSE(app().child);
    // Moves the due time into the past, so the test need not wait out the second.
    app().auto_start_at = now() - 0.01;
    auto_start_tick(app());
    // Zero means that nothing is scheduled. It is cleared when the start is made, so the next tick
    // does not start the game again.
    EXPECT_EQ(app().auto_start_at, 0);
    EXPECT_EQ(app().auto_starts, 1);
    EXPECT_TRUE(app().auto_started);
    ASSERT_TRUE(app().child);
    ASSERT_TRUE(record());
    started_.push_back(app().child->pid);
    app().child.reset();

    // Suppressed: counted, nothing started.
    app().start_suppressed = true;
    app().auto_started = false;
    app().auto_start_at = now() - 0.01;
    auto_start_tick(app());
    EXPECT_EQ(app().auto_starts, 2);
    EXPECT_FALSE(app().child);
    EXPECT_FALSE(app().auto_started);
}

TEST_F(DirectStart, ShiftOrBackHeldKeepsTheLauncherOpen) {
    // Held when the decision is made: the launcher opens, nothing scheduled.
    SDL_SetModState(SDL_KMOD_LSHIFT);
    decide_direct_start(app(), false);
    EXPECT_EQ(app().open_reason, SkipBlock::KeyHeld);
    EXPECT_EQ(app().auto_start_at, 0);

    // Held in the second before the start: cancelled.
    SDL_SetModState(SDL_KMOD_NONE);
    decide_direct_start(app(), false);
    ASSERT_GT(app().auto_start_at, 0);
    // The other Shift key this time: either one holds the start back. The key is looked at again
    // in the tick, not only when the start is decided.
    SDL_SetModState(SDL_KMOD_RSHIFT);
    testing::internal::CaptureStdout();
    auto_start_tick(app());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "q9launcher: Shift / Back held: the launcher opens\n");
    EXPECT_EQ(app().auto_start_at, 0);
    EXPECT_EQ(app().open_reason, SkipBlock::KeyHeld);
    SDL_SetModState(SDL_KMOD_NONE);

    // A controller's Back, on a virtual pad.
    SDL_VirtualJoystickDesc d;
    // Fills the description with its defaults and version, which SDL checks when the pad is
    // attached.
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.vendor_id = 0x045E;
    d.product_id = 0x0B12;
    d.naxes = SDL_GAMEPAD_AXIS_COUNT;
    d.nbuttons = 21;
    // Sets the lowest 21 bits, one for each button (0x1FFFFF), so that each of them counts as
    // present, Back included. The axis mask is built in the same way.
    d.button_mask = (1u << 21) - 1;
    d.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    d.name = "Xbox Series X Controller";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
    ASSERT_NE(id, 0u) << SDL_GetError();
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    app().gamepads = {pad};
    decide_direct_start(app(), false);
    ASSERT_GT(app().auto_start_at, 0);
    SDL_SetJoystickVirtualButton(SDL_GetGamepadJoystick(pad), SDL_GAMEPAD_BUTTON_BACK, true);
    // SDL applies a virtual button's new state at the next update only. Without this call the tick
    // would still see Back as released.
    SDL_UpdateJoysticks();
    testing::internal::CaptureStdout();
    auto_start_tick(app());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "q9launcher: Shift / Back held: the launcher opens\n");
    EXPECT_EQ(app().open_reason, SkipBlock::KeyHeld);
    EXPECT_FALSE(app().child);
    // The App's list holds the bare pointer, so it is emptied before the pad is closed.
    app().gamepads.clear();
    SDL_CloseGamepad(pad);
    SDL_DetachVirtualJoystick(id);
}

TEST_F(DirectStart, WhatKeepsTheLauncherOpen) {
    // The portable-mode question asked at start waits for its answer.
    show_notice(app(), "Portable", "Question");
    app().portable.asked_at_start = true;
    decide_direct_start(app(), false);
    EXPECT_EQ(app().open_reason, SkipBlock::PortableAnswer);
    EXPECT_EQ(app().auto_start_at, 0);
    close_modal(app());

    // So does the notice of a file that is there but cannot be read.
    app().unread_files[app().data_dir / "controls.ini"] = "controls.ini is not a regular file";
    decide_direct_start(app(), false);
    EXPECT_EQ(app().open_reason, SkipBlock::UnreadFile);
    EXPECT_EQ(app().auto_start_at, 0);
    app().unread_files.clear();

    // Each cause before this one was removed first, so the reason found belongs to the case at
    // hand. Here the second argument alone keeps the launcher open.
    decide_direct_start(app(), true);
    EXPECT_EQ(app().open_reason, SkipBlock::LauncherOption);
    fs::remove(game_program(app().launcher_dir));
    decide_direct_start(app(), false);
    EXPECT_EQ(app().open_reason, SkipBlock::ProgramMissing);
    EXPECT_EQ(app().auto_start_at, 0);
}

// The game program counts as there in one way for the direct start, the
// page and START GAME: a link is followed, so a dangling one is missing
// everywhere and no direct start is scheduled for a program that is not
// there.
TEST_F(Play, TheProgramIsThereOrNotAlikeEverywhere) {
    stand_in(0);
    const fs::path program = game_program(app().launcher_dir);
    const std::vector<uint8_t> script = q9test::read_bytes(program);
    // Lies outside the launcher's folder as the link's target, so it stays in place while the
    // program's path is cleared for each case.
    const fs::path real = tmp_ / "real_program";
    q9test::write_bytes(real, script);
    fs::permissions(real, fs::perms::owner_all);
    struct Case {
        const char* what;
        std::function<void()> make;
        bool there;
    };
    const std::vector<Case> cases = {
        {"a file", [&] { q9test::write_bytes(program, script), fs::permissions(program, fs::perms::owner_all); }, true},
        {"a link to a file", [&] { fs::create_symlink(real, program); }, true},
        {"a dangling link", [&] { fs::create_symlink(tmp_ / "nowhere", program); }, false},
        {"nothing", [] {}, false},
    };
    app().settings.launcher_at_start = false;
    for (const Case& c : cases) {
        // Removes a link itself and not the file it points to, and does nothing when the path is
        // already empty.
        fs::remove(program);
        c.make();
        EXPECT_EQ(skip_launcher_decision(app(), false, false).program_present, c.there) << c.what;
        // Reset so that the reason and time checked below come from this case's decision and not
        // from the one before.
        app().open_reason = SkipBlock::None;
        app().auto_start_at = 0;
        decide_direct_start(app(), false);
        EXPECT_EQ(app().auto_start_at > 0, c.there) << c.what;
        EXPECT_EQ(app().open_reason, c.there ? SkipBlock::None : SkipBlock::ProgramMissing) << c.what;
        // Drops the scheduled start: the game is to be started by start_game() below.
        app().auto_start_at = 0;

        frame();
        const std::string no_program =
            "The game program (dadezo_zovi) is not beside the launcher: keep them in one folder.";
        ASSERT_FALSE(app().widgets.empty());
        // Compares two yes/no answers: the page must show this text exactly when the program
        // counts as missing, so a wrong warning fails as well as an absent one.
        EXPECT_EQ(app().widgets[0].description == no_program, !c.there) << c.what;

        start_game(app(), false, {});
        EXPECT_EQ(app().modal_open && app().modal.title == "The game is not here", !c.there) << c.what;
        close_modal(app());
        if (app().child) {
            const auto rec = record();
            EXPECT_TRUE(rec) << c.what;
            // Watching to the end clears app().child and opens the early-end notice, which is
            // closed so that the next case starts without a game or a dialog.
            watch(10);
            close_modal(app());
        }
    }
}

// A help text longer than the two-line help bar is cut at its end, also
// when it names a choice with "/" or "a > b" in a sentence: its first words
// stay in view, in every language.
TEST_F(Play, TheHelpLineKeepsTheStartOfItsText) {
    const std::string help =
        "On: starting the launcher starts the game at once, with these settings, saves, mods and music. To see "
        "the launcher again, hold Shift (or Back / Select on a controller) while it starts, or turn OPEN THE "
        "LAUNCHER AT START back on in the game's SETTINGS > GAME > STARTING AND LOADING.";
    app().page_focus = true;
    app().languages = {{"FR", "Français"}, {"GE", "Deutsch"}};
    // The widget keeps the English description in each language, so the same search text finds it.
    // The translation is made for drawing.
    for (const char* language : {"", "FR", "GE"}) {
        app().settings.language = language;
        frame();
        const Widget* w = widget(help);
        ASSERT_TRUE(w) << language;
        // The help bar shows the focused widget's text. The pointer is turned into an index here
        // because the next frame changes the list it points into.
        app().focus = int(w - app().widgets.data());
        win_.capture();
        frame();
        // The translated help, wrapped as the bar wraps it: the bar's second
        // line starts where the wrap's second line starts and ends in "...".
        const std::string shown = tr_text(*app().text, help);
        // Wrapped at size 16 to 1280 - 340 = 940 wide, as the bar does. A change to the bar's text
        // size or margins has to be followed here.
        const std::vector<std::string> wrapped = app().text->wrap(shown, 16, 1280 - 340, false);
        // With only two lines the text would fit the bar and nothing would be cut, so the test
        // would prove nothing.
        ASSERT_GE(wrapped.size(), 3u) << language;
        const std::string second = plain(wrapped[1]);
        bool found = false;
        for (const std::string& t : win_.captured()) {
            // Only the first 12 bytes are compared, since the cut changes the end of the line. The
            // "..." shows that this is the shortened line.
            if (t.rfind(second.substr(0, 12), 0) == 0 && t.ends_with("...")) found = true;
        }
        EXPECT_TRUE(found) << language << ": no second line starting \"" << second.substr(0, 12) << "\"";
        EXPECT_TRUE(win_.drew(plain(wrapped[0]))) << language;
    }
}

// A dialog whose body is taller than the window keeps its buttons inside
// the window: the body is cut, ending in "...", and OK takes a click.
TEST_F(Play, ATallDialogKeepsItsButtonsOnScreen) {
    std::string lines;
    // Forty lines, each with 150 more characters, are too much for even the tallest of the three
    // windows.
    for (int i = 1; i <= 40; ++i) lines += "log line " + std::to_string(i) + " " + std::string(150, 'x') + "\n";
    struct Case {
        int w, h;
    };
    for (const Case& c : {Case{1280, 720}, Case{1024, 576}, Case{640, 400}}) {
        ASSERT_TRUE(win_.resize(c.w, c.h));
        show_notice(app(), "The game ended at once", verbatim(game_ended_body(3, "/tmp/run.log", lines, "")));
        win_.capture();
        frame();
        ASSERT_EQ(app().modal.button_rects.size(), 1u);
        const SDL_FRect ok = app().modal.button_rects[0];
        const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_GE(ok.y, 0) << where;
        // The button has to end at least 20 units above the bottom of the window. The 0.01 allows
        // for rounding in the float layout.
        EXPECT_LE(ok.y + ok.h, app().ui_height - 20 + 0.01f) << where;
        EXPECT_TRUE(win_.drew("...")) << where;
        EXPECT_TRUE(win_.drew("OK")) << where;
        // The focused OK in the accent colour where it is said to be.
        const float s = float(win_.width()) / app().ui_width;
        // Looks just inside the button's left edge at half its height, to keep clear of the label
        // in the middle.
        EXPECT_TRUE(win_.near(int((ok.x + 6) * s), int((ok.y + ok.h / 2) * s), rgb_of(palette::accent), 6))
            << where << std::hex << " " << win_.rgb(int((ok.x + 6) * s), int((ok.y + ok.h / 2) * s));
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.windowID = SDL_GetWindowID(app().window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.down = true;
        e.button.clicks = 1;
        // The middle of the button in window coordinates. If the rectangle did not match what
        // takes clicks, the dialog would stay open and the check below would fail.
        e.button.x = (ok.x + ok.w / 2) * s;
        e.button.y = (ok.y + ok.h / 2) * s;
        handle_event(app(), e, 10);
        EXPECT_FALSE(app().modal_open) << where;
    }
}

}  // namespace
}  // namespace q9launcher
