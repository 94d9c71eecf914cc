// The prototype-car import as the App runs it: the job with its progress
// dialog, the result's line on the Game Data page, the "Which car is it?"
// questions, the system dialog handing over several files, shut-down, and
// the Game Data page's prototype panel drawn and read back.
#include "app/prototype_import.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/choose_path.h"
#include "app/frame.h"
#include "app/imports.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/shutdown.h"
#include "core/paths.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"
#include "tests/imports/prototype_support.h"
#include "ui/draw.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace beta = q9asset::beta;
using namespace std::chrono_literals;

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Drops one leading \x01 byte, so that a dialog's body compares by its words alone, whether or not
// it carries that mark.
std::string plain(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

// Packs a colour as 0xRRGGBB, the form the pixel checks take. Channels run from 0 to 1 and are
// rounded, not cut: 0.5 becomes 127.5 and then 128. Alpha is left out.
uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

// ---- The result's line (no window) ----

TEST(BetaNote, EveryCase) {
    beta::Result none_error;
    none_error.error = "not a folder: /x";
    beta::Result none;
    none.disc = beta::Disc{"jun21", "the June 21, 2004 PS2 demo", 1};
    none.messages = {"a: one", "b: two"};
    beta::Result to_choose;
    // The same file is both a message and an unresolved entry, so the console line below counts it
    // twice: 1 skipped and 1 to choose.
    to_choose.messages = {"a.vgv: its name does not say which car it is: choose it"};
    to_choose.unresolved = {"/in/a.vgv"};
    beta::Result one;
    one.added = {"k: Heavy 4 (prototype) (6,144 bytes)"};
    beta::Result two;
    two.added = {"k1: A", "k2: B"};
    two.messages = {"x: bad"};
    two.error = "the import stopped: an unknown error";
    // These are counted apart from the messages. The text says "3 other files", while "1 skipped"
    // on the console is the single message.
    two.skipped = 3;
    two.limited = true;
    const std::string series = ". They are the BETA series on SELECT CAR (SINGLE EVENT) from the next start.";
    // The kind is 1 as soon as a car was added, even with an error beside it (two); 0 when none
    // was added but a file waits for an answer (to_choose); and 2 when nothing came in and nothing
    // is to be asked.
    const struct {
        const beta::Result* r;
        int kind;
        std::string text;
        std::string console;
    } cases[] = {
        {&none_error, 2, "Nothing was imported: not a folder: /x.",
         "q9launcher: prototype cars: files: 0 imported, 0 skipped, 0 to choose; not a folder: /x\n"},
        {&none, 2, "No car was imported from the June 21, 2004 PS2 demo: a: one; b: two.",
         "q9launcher: prototype cars: jun21: 0 imported, 2 skipped, 0 to choose\n"},
        {&to_choose, 0, "No car was imported: a.vgv: its name does not say which car it is: choose it.",
         "q9launcher: prototype cars: files: 0 imported, 1 skipped, 1 to choose\n"},
        {&one, 1, "1 car imported" + series, "q9launcher: prototype cars: files: 1 imported, 0 skipped, 0 to choose\n"},
        {&two, 1,
         "2 cars imported" + series +
             " Not imported: x: bad. the import stopped: an unknown error. 3 other files in the folder were not car "
             "files. The folder holds more than the import looks through: choose the folder with the car files.",
         "q9launcher: prototype cars: files: 2 imported, 1 skipped, 0 to choose; the import stopped: an unknown "
         "error\n"},
    };
    for (const auto& c : cases) {
        const BetaNote note = beta_note_of(*c.r);
        EXPECT_EQ(note.kind, c.kind) << c.text;
        EXPECT_EQ(note.text, c.text);
        EXPECT_EQ(note.console, c.console);
    }
}

// ---- The App ----

class PrototypeCars : public ::testing::Test {
protected:
    // The game folder must be filled and named before refresh, which sets the game_check tested
    // last. A failed ASSERT or a skip here keeps the test body from running, but TearDown still
    // runs.
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 800, &why)) << why;
        fs::create_directories(app().data_dir);
        app().program_test = q9test::accepting_program();
        app().page = 1;
        app().keep_focus_visible = false;
        q9test::make_donor_game(game_, q9test::fixture_donors());
        app().game_dir = game_;
        refresh(app());
        ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    }
    // A test that stops at a failed ASSERT can leave its job running, and destroying a std::thread
    // that is still joinable ends the whole program. Hence the join here, and the check for tests
    // that started no job or have already joined it.
    void TearDown() override {
        if (app().beta_thread.joinable()) app().beta_thread.join();
    }
    App& app() { return win_.app; }
    fs::path cars() { return app().data_dir / "cars" / "beta"; }

    // Capturing starts before the drawing so that the frame's strings are collected; the pixels
    // are read back after it. Checks of text, widgets and pixels all refer to the last call of
    // this.
    void frame() {
        seen_ = &win_.capture();
        draw_frame(app());
        win_.read_back();
    }
    // Joins the drawn strings with spaces, so a phrase is found even when wrapping split it: "from
    // the car" and "file CAR5.VGV" still match as one. Needs a frame() first, since seen_ is null
    // until then.
    bool drew_wrapped(const std::string& text) {
        std::string all;
        for (const std::string& t : *seen_) all += t + " ";
        return all.find(text) != std::string::npos;
    }
    // Polls as the main loop does until the job is over; the console line
    // it printed.
    std::string finish_job() {
        // The console line is printed while polling, so the capture has to span the whole loop.
        testing::internal::CaptureStdout();
        // At most 3000 pauses of 5 ms, about 15 s; a job that hangs then fails the check below
        // instead of holding the loop for good.
        for (int i = 0; i < 3000 && app().beta_job; ++i) {
            poll_beta_import(app());
            if (app().beta_job) std::this_thread::sleep_for(5ms);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(app().beta_job);
        return out;
    }
    // Scrolls the page to its end (the prototype panel) and draws again.
    void scroll_down() {
        // page_height comes from the last drawn frame, so a frame() must come first. A page
        // shorter than 600 stays at 0; one of 1400 scrolls to 800. The strings and widgets are
        // stale until the new frame is drawn.
        app().page_scroll[1] = std::max(0.0f, app().page_height - 600);
        frame();
    }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const ModalButton& b : app().modal.buttons) out.push_back(b.label);
        return out;
    }
    // Presses a dialog button by its label, by way of the focus. A failed check in here ends only
    // this helper, and the calling test goes on.
    void answer(const std::string& label) {
        ASSERT_TRUE(app().modal_open);
        for (size_t k = 0; k < app().modal.buttons.size(); ++k) {
            if (app().modal.buttons[k].label != label) continue;
            app().modal.focused = k;
            run_modal_button(app());
            // Leaves at once: the press may have put another dialog in place, with a different
            // list of buttons.
            return;
        }
        FAIL() << "no button " << label;
    }
    // Finds the nth widget with this description, counted from 0, or null. The pointer goes into
    // the App's widget list, so look the button up again after a frame().
    const Widget* button(const std::string& description, size_t nth = 0) {
        for (const Widget& w : app().widgets) {
            // nth goes down only on a matching description, because && stops before it otherwise.
            // With nth 1 the first match lowers it to 0 and the second is returned.
            if (w.description == description && nth-- == 0) return &w;
        }
        return nullptr;
    }
    // Keeps the folder part of `rel`, because it matters to the import: COMP/CAR9.VGV tells which
    // car it is, while downloads/a.vgv has to be asked about.
    fs::path put(const std::string& rel, const std::vector<uint8_t>& bytes) {
        const fs::path p = tmp_.path() / "in" / rel;
        fs::create_directories(p.parent_path());
        q9test::write_bytes(p, bytes);
        return p;
    }

    q9test::FixtureTables tables_;
    q9test::TempDir tmp_;
    // Must stay below tmp_, since members are initialized in the order they are declared and this
    // one calls it.
    std::string game_ = tmp_.str("game");
    // Declared after tmp_ and so destroyed before it: the App is gone before the folder with its
    // game is.
    q9test::AppWindow win_;
    // Points at the list of strings owned by win_; set by frame().
    std::vector<std::string>* seen_ = nullptr;
};

TEST_F(PrototypeCars, TheProgressDialogFollowsTheJobAndComesBackAfterBack) {
    // Three gates hold the worker at known points, so the test needs no sleeps: go lets it report,
    // reported tells the test that it has, and finish lets it return.
    std::promise<void> go, reported, finish;
    // A shared_future can be copied along with the lambda that captures it; a plain future could
    // not.
    std::shared_future<void> released = go.get_future().share();
    std::shared_future<void> finished = finish.get_future().share();
    start_beta_job(app(), [&, released, finished](beta::Progress progress, void* user) {
        released.wait();
        progress("1/3 jun21-hevy-car4", user);
        reported.set_value();
        finished.wait();
        return beta::Result{};
    });
    // The worker still waits for go, so there can be no progress text yet and the body is the
    // opening one.
    poll_beta_import(app());
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Importing prototype cars");
    EXPECT_EQ(app().modal.body, "Reading...");
    EXPECT_TRUE(app().modal.buttons.empty());
    // A second start while one runs is dropped.
    bool second = false;
    // The flag is read only after the first job is over, so a second one that had merely been put
    // off until then is not seen as dropped too early.
    start_beta_job(app(), [&](beta::Progress, void*) {
        second = true;
        return beta::Result{};
    });
    go.set_value();
    // Without this wait the poll could come before the worker's report and still find
    // "Reading...".
    reported.get_future().wait();
    poll_beta_import(app());
    EXPECT_EQ(plain(app().modal.body), "Converting the cars: 1/3 jun21-hevy-car4.");
    // Back closes it for this frame only.
    close_modal(app());
    poll_beta_import(app());
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Importing prototype cars");
    // Another dialog that opened meanwhile is not replaced.
    show_notice(app(), "Something else", "Its body.");
    poll_beta_import(app());
    EXPECT_EQ(app().modal.title, "Something else");
    finish.set_value();
    // The end of the job must leave the unrelated dialog open as well, not only the polls during
    // it.
    finish_job();
    EXPECT_EQ(app().modal.title, "Something else");
    EXPECT_FALSE(second);
    // The result is empty, so nothing stands between the colon and the full stop; with no car and
    // no question its kind is 2.
    EXPECT_EQ(app().beta_note, "No car was imported: .");
    EXPECT_EQ(app().beta_note_kind, 2);
}

TEST_F(PrototypeCars, ADiscChosenIsImportedAndTurnsTheSeriesOn) {
    const fs::path disc = tmp_.path() / "jun21";
    q9test::make_prototype_disc(disc, "jun21");
    // Any value but 1 would do: the checks below see that the import sets it to 1, both in memory
    // and in the settings file.
    app().settings.extra_beta_cars = -1;
    app().saves_note = "untouched by the prototype kinds";
    apply_chosen_path(app(), DialogKind::PrototypeImage, utf8_of(disc));
    ASSERT_TRUE(app().beta_job);
    const std::string out = finish_job();
    EXPECT_EQ(app().beta_note_kind, 1);
    // The length is that of the expected text, so the two change together. The final "Th" begins
    // the sentence about the BETA series.
    EXPECT_EQ(app().beta_note.substr(0, 51), "2 cars imported from the June 21, 2004 PS2 demo. Th");
    EXPECT_EQ(out.substr(0, 63), "q9launcher: prototype cars: jun21: 2 imported, 7 skipped, 0 to ");
    ASSERT_EQ(app().beta_cars.size(), 2u);
    EXPECT_EQ(app().beta_cars[0].folder, "01-jun21-hevy-car4");
    EXPECT_EQ(app().settings.extra_beta_cars, 1);
    EXPECT_NE(text_of(settings_file(app().data_dir)).find("extra_beta_cars = 1"), std::string::npos);
    EXPECT_TRUE(app().beta_pending.empty());

    // A folder whose car files are the game's own: nothing to import.
    apply_chosen_path(app(), DialogKind::PrototypeFolder, game_);
    finish_job();
    EXPECT_EQ(app().beta_note_kind, 2);
    EXPECT_EQ(app().beta_note.substr(0, 62), "No car was imported: CAR1.VGV: a car file of the game's own la");
}

TEST_F(PrototypeCars, FilesWhoseCarIsAskedAreImportedByASecondJob) {
    // The first file is placed by its folder and name; the three in downloads are not, and become
    // the questions below.
    const std::vector<std::string> files = {
        utf8_of(put("COMP/CAR9.VGV", q9test::prototype_car(0x15, 61))),
        utf8_of(put("downloads/a.vgv", q9test::prototype_car(0x15, 62))),
        utf8_of(put("downloads/b.vgv", q9test::prototype_car(0x14, 63))),
        utf8_of(put("downloads/c.vgv", q9test::prototype_car(0x15, 64))),
    };
    start_beta_files(app(), files);
    finish_job();
    // One car came in, so the kind is 1 although three files are still open.
    EXPECT_EQ(app().beta_note_kind, 1);
    EXPECT_EQ(app().beta_note.substr(0, 16), "1 car imported. ");
    EXPECT_NE(app().beta_note.find(" Not imported: a.vgv: its name does not say which car it is: choose it; b.vgv: "),
              std::string::npos)
        << app().beta_note;
    ASSERT_EQ(app().beta_pending.size(), 3u);
    // No call opens this dialog: the poll that ended the job did, inside finish_job.
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Which car is it?");
    EXPECT_EQ(plain(app().modal.body).substr(0, 45), "a.vgv is a prototype car file whose name does");
    EXPECT_EQ(labels(), (std::vector<std::string>{"COMP", "MSCL", "CUPE", "SPRT", "SUPR", "HSPC", "HEVY", "Skip"}));
    EXPECT_EQ(app().modal.focused, 0u);

    answer("Skip");  // a.vgv is not imported
    EXPECT_EQ(plain(app().modal.body).substr(0, 6), "b.vgv ");
    answer("CUPE");  // the game has no Coupe: only Back
    EXPECT_EQ(labels(), std::vector<std::string>{"Back"});
    // Back returns to the class question for the same file; it neither skips b.vgv nor moves on to
    // c.vgv.
    answer("Back");
    EXPECT_EQ(plain(app().modal.body).substr(0, 6), "b.vgv ");
    answer("COMP");
    EXPECT_EQ(plain(app().modal.body), "b.vgv: the game car whose engine sound and handling it takes (COMP).");
    // Only cars the game folder really has are offered, here two of the class.
    EXPECT_EQ(labels(), (std::vector<std::string>{"CAR1", "CAR9", "Back"}));
    answer("CAR1");
    EXPECT_FALSE(app().beta_job);  // c.vgv is still to be asked
    answer("HEVY");
    answer("CAR5");
    ASSERT_TRUE(app().beta_job);  // one job for both answers
    // Another dialog, such as the job's progress, may be open by now; only the question must be
    // gone.
    EXPECT_FALSE(app().modal_open && app().modal.title == "Which car is it?");
    const std::string out = finish_job();
    // The second job takes just the two answered files: the skipped a.vgv and the CAR9 imported
    // earlier are not counted again.
    EXPECT_EQ(out, "q9launcher: prototype cars: files: 2 imported, 0 skipped, 0 to choose\n");
    std::vector<std::string> names;
    for (const auto& car : app().beta_cars) names.push_back(car.name);
    // The list spans both jobs: Compact 9 is from the first, while Compact 1 and Heavy 5 take
    // their numbers from the answers CAR1 and CAR5.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Compact 1 (prototype)", "Compact 9 (prototype)", "Heavy 5 (prototype)"}));
    // Answers left behind would be there when the next import starts.
    EXPECT_TRUE(app().beta_answers.donors.empty());
    EXPECT_TRUE(app().beta_answers.files.empty());
}

TEST_F(PrototypeCars, TheSystemDialogHandsSeveralFilesToOneJob) {
    // A script named zenity takes the place of the real dialog: it logs its arguments and prints
    // the paths set below, so these settings must be in place before choose_path.
    q9test::StandIns bin(tmp_.path() / "bin");
    bin.add("zenity", q9test::kFakeZenity);
    q9test::set_env("Q9LAUNCHER_FILE_DIALOG", "system");
    q9test::set_env("FAKE_ZENITY_LOG", tmp_.file("args.txt").c_str());
    q9test::set_env("FAKE_ZENITY_EXIT", "0");
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    set_app_instance(&app());
    // One path a line. Class folder and car number are in all three paths, so the job needs to ask
    // nothing.
    const std::string files = utf8_of(put("HEVY/CAR4.VGV", q9test::prototype_car(0x15, 71))) + "\n" +
                              utf8_of(put("MSCL/CAR2.VGV", q9test::prototype_car(0x15, 72))) + "\n" +
                              utf8_of(put("COMP/CAR1.VGV", q9test::prototype_car(0x15, 73)));
    q9test::set_env("FAKE_ZENITY_PRINT", files.c_str());
    choose_path(app(), DialogKind::PrototypeCar, utf8_of(tmp_.path() / "in"));
    // The answer comes from another program, so it is polled for, with at most 2000 pauses of 10
    // ms, about 20 s.
    for (int i = 0; i < 2000 && app().pending_dialogs > 0; ++i) {
        take_dialog_result(app());
        if (app().pending_dialogs > 0) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(app().beta_job);
    finish_job();
    EXPECT_EQ(app().beta_cars.size(), 3u) << app().beta_note;
    // --multiple is the zenity option that allows more than one file to be picked.
    EXPECT_NE(text_of(tmp_.path() / "args.txt").find("--multiple"), std::string::npos);
    clear_app_instance(app());
    // The environment belongs to the whole process, so values left here would reach tests that run
    // later in it.
    for (const char* name : {"Q9LAUNCHER_FILE_DIALOG", "FAKE_ZENITY_LOG", "FAKE_ZENITY_EXIT", "FAKE_ZENITY_PRINT"}) {
        q9test::set_env(name, nullptr);
    }
}

TEST_F(PrototypeCars, ShutDownJoinsARunningImport) {
    // Atomic because the worker writes it while this thread may read it.
    std::atomic<bool> finished{false};
    start_beta_job(app(), [&](beta::Progress, void*) {
        // Long enough that the job is normally still running when stop_jobs is called.
        std::this_thread::sleep_for(200ms);
        finished = true;
        return beta::Result{};
    });
    EXPECT_FALSE(stop_jobs(app()));
    // True only if stop_jobs waited for the worker to finish rather than leaving it behind.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(app().beta_thread.joinable());
}

TEST_F(PrototypeCars, ThePanel) {
    // One car from a disc, one from a file.
    const fs::path disc = tmp_.path() / "jun21";
    q9test::make_prototype_disc(disc, "jun21");
    // Calls the import directly, with no job and no dialog. The App learns of the cars only
    // through the refresh below.
    beta::Result r = beta::import_cars(utf8_of(disc), game_, cars());
    ASSERT_EQ(r.added.size(), 2u);
    r = beta::import_files({put("HEVY/CAR5.VGV", q9test::prototype_car(0x15, 81))}, game_, cars(), nullptr, nullptr,
                           {});
    ASSERT_EQ(r.added.size(), 1u);
    refresh(app());
    frame();
    scroll_down();
    // Either way of writing the heading passes.
    EXPECT_TRUE(win_.drew("BETA / PROTOTYPE CARS") || win_.drew("Beta / Prototype cars"));
    EXPECT_TRUE(drew_wrapped("from the car file CAR5.VGV"));
    EXPECT_TRUE(drew_wrapped("VEHICLES/HEVY/CAR4.VGV (June 21 demo)"));
    EXPECT_TRUE(win_.drew("SUV"));
    const std::string disc_help =
        "Your disc image of the June 8, 2004 prototype or the June 21, 2004 demo (.iso, .bin or .chd). A few seconds.";
    const std::string remove_help = "Deletes the converted cars (your disc image and files are not touched).";
    // A missing button ends the test here, before the next line would follow a null pointer.
    ASSERT_NE(button(disc_help), nullptr);
    EXPECT_TRUE(button(disc_help)->on_press);
    ASSERT_NE(button(remove_help), nullptr);
    EXPECT_TRUE(button(remove_help)->on_press);
    EXPECT_GT(app().page_height, button(remove_help)->rect.y + 47);
    win_.save_png("prototype_panel.png");

    // While an import runs: no imports, no Remove; Open stays.
    std::promise<void> go;
    // The job stays blocked until go is set, so the next frame is sure to be drawn while it runs.
    start_beta_job(app(), [f = go.get_future().share()](beta::Progress, void*) {
        f.wait();
        return beta::Result{};
    });
    frame();
    EXPECT_FALSE(button(disc_help)->on_press);
    EXPECT_FALSE(button(remove_help)->on_press);
    EXPECT_TRUE(button("Opens the folder in the file manager.")->on_press);
    go.set_value();
    finish_job();

    // Remove: the dialog starts on Cancel; the line is neutral.
    frame();
    button(remove_help)->on_press();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Remove the prototype cars?");
    EXPECT_EQ(labels(), (std::vector<std::string>{"Remove", "Cancel"}));
    // Index 1 is Cancel, so pressing the focused button straight away deletes nothing.
    EXPECT_EQ(app().modal.focused, 1u);
    EXPECT_TRUE(app().modal.buttons[0].danger);
    answer("Remove");
    // The folder itself goes, not just the files in it, and the App's list is emptied without a
    // refresh from the test.
    EXPECT_FALSE(fs::exists(cars()));
    EXPECT_TRUE(app().beta_cars.empty());
    EXPECT_EQ(app().beta_note, "The prototype cars were removed.");
    EXPECT_EQ(app().beta_note_kind, 0);
    // Closes whatever dialog is still open, so that it does not cover the panel in the next frame.
    app().modal_open = false;
    frame();
    scroll_down();
    EXPECT_TRUE(win_.drew("Not imported."));
    EXPECT_FALSE(button(remove_help)->on_press);
    EXPECT_FALSE(button("Opens the folder in the file manager.")->on_press);
    // The Last change row's dot is faint: find it left of its label.
    bool faint = false;
    // Only the column is known, x = 304 + 4 + 6 = 314, so the whole height of the window is
    // searched. A colour difference of up to 6 is accepted.
    for (int yy = 0; yy < win_.height() && !faint; ++yy) {
        if (win_.near(304 + 4 + 6, yy, rgb_of(palette::text_faint), 6)) faint = true;
    }
    EXPECT_TRUE(faint);
    win_.save_png("prototype_panel_removed.png");
    // Removing with no folder at all says the same.
    app().beta_note.clear();
    // Called directly because the panel's own Remove button is off when there are no cars. The
    // note was cleared first, so the text checked below must come from this second removal.
    confirm_beta_remove(app());
    answer("Remove");
    EXPECT_EQ(app().beta_note, "The prototype cars were removed.");
}

TEST_F(PrototypeCars, WithoutGameDataTheImportsWait) {
    // Undoes the game folder chosen in SetUp; the refresh then makes the App see that it has none.
    app().game_dir.clear();
    refresh(app());
    frame();
    const std::string wait =
        "Choose the game's own data first (above): the prototype cars take their engine sound from its cars.";
    // The three import buttons share this one text as their description, so they are told apart by
    // position, 0 to 2. The check for number 3 after the loop shows that no other widget carries
    // it.
    for (size_t i = 0; i < 3; ++i) {
        const Widget* w = button(wait, i);
        ASSERT_NE(w, nullptr) << i;
        EXPECT_FALSE(w->on_press) << i;
    }
    EXPECT_EQ(button(wait, 3), nullptr);
    EXPECT_TRUE(win_.drew("Not imported."));
}

}  // namespace
}  // namespace q9launcher
