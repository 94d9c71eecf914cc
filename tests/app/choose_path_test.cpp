// Choosing a path in the App: the own file list opened, drawn and driven by
// keys, controller buttons, clicks and navigation actions; the system dialog
// through a stand-in zenity; the queue of dialog answers; what each chosen
// path does; and the Game Data page with "Search again" and "Open". Frames
// are drawn with SDL's software renderer (the test command starts Xvfb),
// checked by pixels and by the texts drawn, and kept as PNG files in the
// build tree.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/choose_path.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "save/sav.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"
#include "tests/common/virtual_pad.h"
#include "tests/save/save_fixtures.h"
#include "ui/draw.h"
#include "ui/game_data_panel.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kControl = 0x222834;
constexpr uint32_t kPanel = 0x191D25;
constexpr uint32_t kGood = 0x4CC38A;
constexpr uint32_t kAccent = 0xFF7A1A;

// The navigation actions by value (NavAction of the navigation code).
NavAction nav_action(int value) { return static_cast<NavAction>(value); }
constexpr int kSelect = 4, kBack = 5;

std::string text_of(const fs::path& file) {
    const std::vector<uint8_t> b = q9test::read_bytes(file);
    return std::string(b.begin(), b.end());
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Choosing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!win_.open(1280, 720, &why)) GTEST_SKIP() << why;
        app().launcher_dir = dir_.path() / "launcher";
        app().start_dir = app().launcher_dir;
        fs::create_directories(app().launcher_dir);
        fs::create_directories(app().data_dir);  // as start-up leaves it
        app().program_test = q9test::accepting_program();
        set_app_instance(&app());
        q9test::set_env("Q9LAUNCHER_FILE_DIALOG", "launcher");
    }
    void TearDown() override {
        clear_app_instance(app());
        q9test::set_env("Q9LAUNCHER_FILE_DIALOG", nullptr);
    }

    App& app() { return win_.app; }
    fs::path ini() { return config_file(app().data_dir); }

    void frame() {
        draw_frame(app());
        win_.read_back();
    }
    void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = k;
        e.key.down = true;
        EXPECT_TRUE(browser_take_event(app(), e));
    }
    bool pad(SDL_GamepadButton b) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        e.gbutton.button = static_cast<uint8_t>(b);
        e.gbutton.down = true;
        return browser_take_event(app(), e);
    }
    void click(const SDL_FRect& r, uint8_t button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
        e.button.button = button;
        e.button.down = true;
        e.button.x = r.x + r.w / 2;
        e.button.y = r.y + r.h / 2;
        EXPECT_TRUE(browser_take_event(app(), e));
    }
    // Takes the dialog answers each "frame" until every system dialog shown
    // has answered.
    bool wait_for_answers() {
        for (int i = 0; i < 2000 && app().pending_dialogs > 0; ++i) {
            take_dialog_result(app());
            if (app().pending_dialogs > 0) std::this_thread::sleep_for(10ms);
        }
        return app().pending_dialogs == 0;
    }
    // The Game Data page's button with the description of game_data_buttons' index.
    const Widget* page_button(size_t index) {
        const std::string description = game_data_buttons(app().game_check)[index].description;
        for (const Widget& w : app().widgets) {
            if (w.description == description) return &w;
        }
        return nullptr;
    }

    q9test::AppWindow win_;
    q9test::TempDir dir_;
};

// ---- The own file list ----

TEST_F(Choosing, OwnListInTheGameFolderChoosesItWithStart) {
    const fs::path disc = dir_.path() / "disc";
    q9test::make_game_disc(disc);
    choose_path(app(), DialogKind::GameFolder, utf8_of(disc));
    ASSERT_TRUE(app().browser_open);
    EXPECT_EQ(app().pending_dialogs, 0);
    EXPECT_EQ(app().browser.folder, disc);
    EXPECT_EQ(app().browser.hint, "The game's files are here: Start chooses this folder.");

    win_.capture();
    frame();
    win_.save_png("own_list_game_folder.png");
    EXPECT_TRUE(win_.drew("Choose the game data folder or disc image"));
    // No controller is open: the hint is in the keyboard's words.
    EXPECT_TRUE(win_.drew("The game's files are here: Space chooses this folder."));
    EXPECT_TRUE(win_.drew("PLACES"));
    EXPECT_TRUE(win_.drew("DATA"));
    EXPECT_TRUE(win_.drew("Choose this folder"));
    // At 1280 the panel is 1140 wide at x 70: its fill just inside the left
    // edge, the dimmed page just outside, the hint's green dot, and the
    // focused first entry in the accent colour.
    EXPECT_TRUE(win_.near(74, 400, kControl)) << std::hex << win_.rgb(74, 400);
    EXPECT_FALSE(win_.near(66, 400, kControl));
    EXPECT_TRUE(win_.near(100, 104, kGood, 12)) << std::hex << win_.rgb(100, 104);
    const SDL_FRect row = app().browser.entry_rects.at(0);
    EXPECT_TRUE(win_.near(int(row.x + row.w - 20), int(row.y + row.h / 2), kAccent));

    EXPECT_TRUE(pad(SDL_GAMEPAD_BUTTON_START));
    EXPECT_FALSE(app().browser_open);
    EXPECT_EQ(app().game_dir, disc);
    EXPECT_TRUE(app().game_check.ok);
    EXPECT_EQ(app().game_note, "Remembered: the game starts with this folder.");
    EXPECT_NE(text_of(ini()).find(utf8_of(disc)), std::string::npos) << text_of(ini());
}

// The list's hint line names what to press on the device in use, as the
// hint bar does: a controller's Start and A, or the keyboard's Space and
// Enter; names from the disk stay as they are.
TEST_F(Choosing, TheHintSaysWhatToPressOnTheDeviceInUse) {
    const fs::path discs = dir_.path() / "Start A on";
    q9test::write_bytes(discs / "one.iso", std::string("x"));
    const fs::path outer = dir_.path() / "outer";
    q9test::make_game_disc(outer / "Start disc");
    const fs::path music = dir_.path() / "music";
    q9test::write_bytes(music / "a.mp3", std::string("x"));
    struct Case {
        DialogKind kind;
        fs::path folder;
        std::string pad, keys;
    };
    const std::vector<Case> cases = {
        {DialogKind::LanguageDisc, discs,
         "Disc images here: A on one copies its languages (a European copy of the game).",
         "Disc images here: Enter on one copies its languages (a European copy of the game)."},
        {DialogKind::GameFolder, outer, "The game's files are in Start disc here: Start chooses it.",
         "The game's files are in Start disc here: Space chooses it."},
        {DialogKind::MusicFolder, music, "1 song in this folder (its subfolders count too). Start chooses it.",
         "1 song in this folder (its subfolders count too). Space chooses it."},
        {DialogKind::ModFile, discs, "No such files in this folder.", "No such files in this folder."},
    };
    // A controller open and in use: its words; else the keyboard's.
    q9test::VirtualPad xbox;
    ASSERT_NE(xbox.attach(q9test::PadModel::xbox), 0u) << SDL_GetError();
    SDL_Gamepad* gamepad = SDL_OpenGamepad(xbox.id);
    ASSERT_NE(gamepad, nullptr) << SDL_GetError();
    app().gamepads = {gamepad};
    for (const Case& c : cases) {
        for (const bool pad_mode : {true, false}) {
            choose_path(app(), c.kind, utf8_of(c.folder));
            ASSERT_TRUE(app().browser_open);
            app().pad_mode = pad_mode;
            win_.capture();
            frame();
            const std::string& want = pad_mode ? c.pad : c.keys;
            EXPECT_TRUE(win_.drew(want)) << want;
            EXPECT_FALSE(win_.drew(pad_mode ? c.keys : c.pad) && c.keys != c.pad) << want;
            close_file_browser(app());
        }
    }
    // The note for Enter on a file where only folders are chosen, likewise.
    choose_path(app(), DialogKind::MusicFolder, utf8_of(music));
    key(SDLK_RETURN);
    app().pad_mode = false;
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("The files are shown to help you find the folder: Space chooses the folder they are in."));
    // In German, the keyboard's words are translated too.
    app().settings.language = "GE";
    app().languages = {{"GE", "Deutsch"}};
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew(
        "Die Dateien werden angezeigt, damit Sie den Ordner finden: Space wählt den Ordner, in dem sie liegen."));
    close_file_browser(app());
    app().gamepads.clear();
    SDL_CloseGamepad(gamepad);
}

TEST_F(Choosing, AFileChosenForTheFolderKindIsTheImage) {
    const fs::path discs = dir_.path() / "discs";
    q9test::make_game_disc(dir_.path() / "src");
    fs::create_directories(discs);
    const fs::path iso = discs / "game.iso";
    ASSERT_TRUE(q9test::make_iso(dir_.path() / "src", iso));
    // The current value is the image: the list opens in its folder with it focused.
    choose_path(app(), DialogKind::GameFolder, utf8_of(iso));
    ASSERT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.folder, discs);
    ASSERT_EQ(app().browser.entries.size(), 1u);
    EXPECT_EQ(app().browser.selected, 0);

    EXPECT_TRUE(browser_take_nav(app(), nav_action(kSelect)));
    EXPECT_FALSE(app().browser_open);
    EXPECT_EQ(app().game_dir, iso);
    EXPECT_TRUE(app().game_check.ok) << app().game_check.summary;
    EXPECT_EQ(app().game_note, "Remembered: the game starts with this disc image.");
}

TEST_F(Choosing, ClicksOpenAFolderThenChooseIt) {
    const fs::path music = dir_.path() / "music";
    q9test::write_bytes(music / "album" / "one.mp3", std::string("not really a song"));
    choose_path(app(), DialogKind::MusicFolder, utf8_of(music));
    ASSERT_TRUE(app().browser_open);
    frame();
    ASSERT_EQ(app().browser.entries.size(), 1u);
    // The first click focuses the row (already focused here: it opens it).
    app().browser.column = 0;
    click(app().browser.entry_rects[0]);
    EXPECT_EQ(app().browser.column, 1);
    EXPECT_EQ(app().browser.folder, music);
    click(app().browser.entry_rects[0]);
    EXPECT_EQ(app().browser.folder, music / "album");
    frame();
    // The right click goes back up; the choose button chooses the folder shown.
    click({400, 300, 1, 1}, SDL_BUTTON_RIGHT);
    EXPECT_EQ(app().browser.folder, music);
    frame();
    click(app().browser.choose_rect);
    EXPECT_FALSE(app().browser_open);
    EXPECT_EQ(app().settings.music_folder, utf8_of(music));
}

TEST_F(Choosing, BackspaceAtTheRootGoesToThePlacesAndBackCloses) {
    choose_path(app(), DialogKind::HdPack, "/");
    ASSERT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.folder, fs::path("/"));
    key(SDLK_BACKSPACE);
    EXPECT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.column, 0);
    EXPECT_TRUE(browser_take_nav(app(), nav_action(kBack)));
    EXPECT_FALSE(app().browser_open);
    // Closed, it takes nothing more.
    EXPECT_FALSE(browser_take_nav(app(), nav_action(kBack)));
}

TEST_F(Choosing, ControllerButtonsAndAnOpenSystemDialog) {
    choose_path(app(), DialogKind::HdPack, utf8_of(dir_.path()));
    ASSERT_TRUE(app().browser_open);
    EXPECT_TRUE(pad(SDL_GAMEPAD_BUTTON_NORTH));
    EXPECT_EQ(app().browser.column, 0);
    EXPECT_FALSE(pad(SDL_GAMEPAD_BUTTON_SOUTH));  // a navigation action, not the list's
    // Behind a system dialog every press is taken and ignored.
    app().pending_dialogs = 1;
    EXPECT_TRUE(pad(SDL_GAMEPAD_BUTTON_BACK));
    EXPECT_TRUE(app().browser_open);
    app().pending_dialogs = 0;
    // A dialog over the list: the list takes nothing.
    app().modal_open = true;
    EXPECT_FALSE(pad(SDL_GAMEPAD_BUTTON_BACK));
    app().modal_open = false;
    EXPECT_TRUE(pad(SDL_GAMEPAD_BUTTON_BACK));
    EXPECT_FALSE(app().browser_open);
}

// The panel is min(W - 32, 1140) wide: 968 at W 1000 (x 16), 1140 at W 1400 (x 130).
TEST_F(Choosing, PanelWidthFollowsTheWindow) {
    ASSERT_TRUE(win_.resize(1400, 720));
    struct Case {
        float width;
        int left, right;  // the panel's first and last columns
    };
    for (const Case& c : {Case{1000, 16, 983}, Case{1400, 130, 1269}}) {
        choose_path(app(), DialogKind::HdPack, utf8_of(dir_.path()));
        SDL_SetRenderScale(app().renderer, 1, 1);
        draw::set_renderer(app().renderer, 1);
        SDL_SetRenderDrawColor(app().renderer, 0, 0, 0, 255);
        SDL_RenderClear(app().renderer);
        app().ui_width = c.width;
        app().ui_height = 720;
        draw_file_browser(app());
        win_.read_back();
        win_.save_png("own_list_" + std::to_string(int(c.width)) + ".png");
        EXPECT_TRUE(win_.near(c.left + 3, 400, kControl)) << c.width;
        EXPECT_TRUE(win_.near(c.right - 3, 400, kControl)) << c.width;
        EXPECT_FALSE(win_.near(c.left - 3, 400, kControl)) << c.width;
        EXPECT_FALSE(win_.near(c.right + 3, 400, kControl)) << c.width;
        close_file_browser(app());
    }
}

// ---- The system dialog ----

class SystemDialog : public Choosing {
protected:
    void SetUp() override {
        Choosing::SetUp();
        if (IsSkipped()) return;
        bin_.add("zenity", q9test::kFakeZenity);
        q9test::set_env("Q9LAUNCHER_FILE_DIALOG", "system");
        q9test::set_env("FAKE_ZENITY_LOG", dir_.file("args.txt").c_str());
        q9test::set_env("FAKE_ZENITY_EXIT", "0");
        SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
    }
    void TearDown() override {
        for (const char* name : {"FAKE_ZENITY_LOG", "FAKE_ZENITY_EXIT", "FAKE_ZENITY_PRINT"}) {
            q9test::set_env(name, nullptr);
        }
        Choosing::TearDown();
    }
    q9test::StandIns bin_{dir_.path() / "bin"};
};

TEST_F(SystemDialog, AFolderChosenReachesLauncherIni) {
    const fs::path disc = dir_.path() / "disc";
    q9test::make_game_disc(disc);
    const fs::path image = dir_.path() / "images" / "old.iso";
    q9test::write_bytes(image, std::string("not a disc"));
    q9test::set_env("FAKE_ZENITY_PRINT", utf8_of(disc).c_str());

    choose_path(app(), DialogKind::GameFolder, utf8_of(image));
    EXPECT_FALSE(app().browser_open);
    EXPECT_EQ(app().last_dialog_start, utf8_of(image));
    ASSERT_TRUE(wait_for_answers());
    EXPECT_EQ(app().game_dir, disc);
    EXPECT_EQ(app().game_note, "Remembered: the game starts with this folder.");
    EXPECT_NE(text_of(ini()).find(utf8_of(disc)), std::string::npos);
    // A folder dialog starting inside the image's folder.
    const std::string args = text_of(dir_.path() / "args.txt");
    EXPECT_NE(args.find("--directory\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--filename\n" + utf8_of(image.parent_path()) + "/\n"), std::string::npos) << args;
}

TEST_F(SystemDialog, ACancelChangesNothing) {
    const fs::path disc = dir_.path() / "disc";
    q9test::make_game_disc(disc);
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(disc));
    const std::string before = text_of(ini());
    q9test::set_env("FAKE_ZENITY_EXIT", "1");
    choose_path(app(), DialogKind::GameFolder, utf8_of(disc));
    ASSERT_TRUE(wait_for_answers());
    EXPECT_EQ(app().game_dir, disc);
    EXPECT_FALSE(app().browser_open);
    EXPECT_EQ(text_of(ini()), before);
}

// A failing dialog, and none at all: the own list opens where the dialog
// would have started, in the player's words: SDL's reason (zenity's exit
// code, posix_spawn) goes to the console line. With no zenity SDL answers
// from inside the call, which would hang if choose_path held the dialog lock.
TEST_F(SystemDialog, AFailedOrMissingDialogOpensTheOwnList) {
    const fs::path start = dir_.path() / "start";
    fs::create_directories(start);
    const std::string note = "There is no file dialog on this system: choose here, or type the path.";

    q9test::set_env("FAKE_ZENITY_EXIT", "2");
    testing::internal::CaptureStderr();
    choose_path(app(), DialogKind::HdPack, utf8_of(start));
    const bool answered = wait_for_answers();
    std::string console = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.kind, DialogKind::HdPack);
    EXPECT_EQ(app().browser.folder, start);
    EXPECT_EQ(app().browser.note, note);
    EXPECT_NE(console.find("q9launcher: no file dialog: "), std::string::npos) << console;
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew(note)) << "whole, on one line";
    close_file_browser(app());

    bin_.none();
    testing::internal::CaptureStderr();
    choose_path(app(), DialogKind::MusicFolder, utf8_of(start));
    const bool answered_again = wait_for_answers();
    console = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answered_again);
    ASSERT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.kind, DialogKind::MusicFolder);
    EXPECT_EQ(app().browser.note, note);
    EXPECT_GT(console.size(), std::string("q9launcher: no file dialog: \n").size()) << console;
}

// ---- The answers' queue ----

TEST_F(Choosing, TwoAnswersBeforeAFrameApplyInTheirOrder) {
    const fs::path a = dir_.path() / "a", b = dir_.path() / "b";
    q9test::make_game_disc(a);
    q9test::make_game_disc(b);
    app().pending_dialogs = 2;
    const std::string pa = utf8_of(a), pb = utf8_of(b);
    const char* first[] = {pa.c_str(), nullptr};
    const char* second[] = {pb.c_str(), nullptr};
    const char* cancel[] = {nullptr};
    dialog_callback(kind_userdata(DialogKind::GameFolder), first, -1);
    dialog_callback(kind_userdata(DialogKind::GameImage), second, -1);
    dialog_callback(kind_userdata(DialogKind::GameFolder), cancel, -1);
    // Queued only: nothing happens before the frame takes them.
    EXPECT_TRUE(app().game_dir.empty());
    take_dialog_result(app());
    EXPECT_EQ(app().game_dir, b);
    EXPECT_EQ(app().pending_dialogs, 0);  // three taken, never below 0
    EXPECT_TRUE(app().dialog_results.empty());
    EXPECT_NE(text_of(ini()).find(pb), std::string::npos);
}

// ---- What each chosen path does ----

TEST_F(Choosing, GameDataChoicesAndTheirLines) {
    // The files one level down: that folder is used and said.
    const fs::path outer = dir_.path() / "outer";
    q9test::make_game_disc(outer / "Vantor 3");
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(outer));
    EXPECT_EQ(app().game_dir, outer / "Vantor 3");
    EXPECT_EQ(app().game_note, "Using " + utf8_of(outer / "Vantor 3") + " (the game's files are in it).");
    EXPECT_TRUE(app().game_check.ok);

    // A path that fails its check is remembered, with the check's summary.
    const fs::path empty = dir_.path() / "empty";
    fs::create_directories(empty);
    apply_chosen_path(app(), DialogKind::GameImage, utf8_of(empty));
    EXPECT_EQ(app().game_dir, empty);
    EXPECT_FALSE(app().game_check.ok);
    EXPECT_FALSE(app().game_check.summary.empty());
    EXPECT_EQ(app().game_note, app().game_check.summary);
    EXPECT_NE(text_of(ini()).find(utf8_of(empty)), std::string::npos);

    // A folder name with a line feed adds no line to launcher.ini.
    const std::string before = text_of(ini());
    const fs::path odd = dir_.path() / "odd\nname";
    q9test::make_game_disc(odd);
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(odd));
    EXPECT_EQ(text_of(ini()), before);
    EXPECT_EQ(app().game_note.rfind("Cannot remember the folder: ", 0), 0u) << app().game_note;
    EXPECT_EQ(app().game_dir, odd);  // used for this run

    // launcher.ini cannot be written: the path is kept for the run.
    const fs::path disc = dir_.path() / "disc";
    q9test::make_game_disc(disc);
    q9test::write_bytes(dir_.path() / "blocker", std::string("a file"));
    app().data_dir = dir_.path() / "blocker" / "data";
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(disc));
    EXPECT_EQ(app().game_dir, disc);
    EXPECT_TRUE(app().game_check.ok);
    EXPECT_EQ(app().game_note.rfind("Cannot remember the folder: ", 0), 0u) << app().game_note;
}

// A chosen folder is counted on a job: its page says so, and the note of the
// choice comes with the count. A folder chosen while another is counted is
// the one the page ends with.
TEST_F(Choosing, HdPackAndMusicFolders) {
    const auto counted_as = [&](bool hd, const std::string& counting, const std::string& status) {
        EXPECT_TRUE(folder_counting(app(), hd));
        EXPECT_EQ(hd ? app().hd_note : app().music_note, "") << "the note comes with the count";
        app().page = hd ? 5 : 6;
        win_.capture();
        frame();
        EXPECT_TRUE(win_.drew(counting));
        for (int i = 0; i < 30000 && (app().folder_job || app().mods_read_job); ++i) {
            poll_refresh_jobs(app());
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_FALSE(folder_counting(app(), hd));
        win_.capture();
        frame();
        EXPECT_FALSE(win_.drew(counting));
        // Also when the status wraps onto two lines.
        std::string joined;
        for (const std::string& t : win_.captured()) joined += t + " ";
        EXPECT_NE(joined.find(status), std::string::npos) << status << "\n" << joined;
    };
    const std::string images = "Counting the images...";
    const fs::path missing = dir_.path() / "missing";
    apply_chosen_path(app(), DialogKind::HdPack, utf8_of(missing));
    EXPECT_EQ(app().settings.hd_pack_dir, utf8_of(missing));
    EXPECT_NE(text_of(app().data_dir / "pc_settings.ini").find(utf8_of(missing)), std::string::npos);
    counted_as(true, images, "The folder is not there (moved or on a drive that is not connected).");
    EXPECT_EQ(app().hd_note, "That folder is not there.");

    const fs::path pack = dir_.path() / "pack";
    q9test::write_bytes(pack / "a.png", std::string("png"));
    apply_chosen_path(app(), DialogKind::HdPack, utf8_of(pack));
    counted_as(true, images,
               "Its .dds / .png images are not named for the game's textures, so none is used: not a texture pack "
               "folder?");
    EXPECT_EQ(app().hd_note,
              "Chosen, but its .dds / .png images are not named for the game's textures, so none is used.");
    const fs::path named = dir_.path() / "named pack";
    q9test::write_bytes(named / "1f-00002a14.png", std::string("png"));
    q9test::write_bytes(named / "a.png", std::string("png"));
    apply_chosen_path(app(), DialogKind::HdPack, utf8_of(named));
    counted_as(true, images, "1 image (.dds / .png). Used from the next start.");
    EXPECT_EQ(app().hd_note, "Folder chosen: in use from the next start.");
    apply_chosen_path(app(), DialogKind::HdPack, utf8_of(missing));
    fs::create_directories(dir_.path() / "no images");
    apply_chosen_path(app(), DialogKind::HdPack, dir_.str("no images"));
    counted_as(true, images, "No .dds / .png images in it: not a texture pack folder?");
    EXPECT_EQ(app().hd_note, "Chosen, but no .dds / .png images were found in it.");
    EXPECT_EQ(app().hd_check_of, dir_.str("no images"));

    const std::string songs_counted = "Counting the songs...";
    const fs::path songs = dir_.path() / "songs";
    q9test::write_bytes(songs / "one.mp3", std::string("mp3"));
    apply_chosen_path(app(), DialogKind::MusicFolder, utf8_of(songs));
    EXPECT_EQ(app().settings.music_folder, utf8_of(songs));
    counted_as(false, songs_counted, "1 song found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included).");
    EXPECT_EQ(app().music_note, "1 song found: in use from the next song (PLAYLIST: Custom only or Mixed).");
    apply_chosen_path(app(), DialogKind::MusicFolder, utf8_of(pack));
    counted_as(false, songs_counted, "No MP3, FLAC, Ogg Vorbis or WAV files in it or its subfolders.");
    EXPECT_EQ(app().music_note, "Chosen, but no MP3, FLAC, Ogg Vorbis or WAV files were found in it.");
    apply_chosen_path(app(), DialogKind::MusicFolder, utf8_of(missing));
    counted_as(false, songs_counted, "The folder is not there (moved, or on a drive that is not connected).");
    EXPECT_EQ(app().music_note, "That folder is not there.");

    // A self-check run, which draws its pages at once, counts at once.
    app().check_run = true;
    apply_chosen_path(app(), DialogKind::HdPack, utf8_of(named));
    EXPECT_FALSE(folder_counting(app(), true));
    EXPECT_EQ(app().hd_note, "Folder chosen: in use from the next start.");
}

TEST_F(Choosing, SavesImportedAndExported) {
    const fs::path source = dir_.path() / "mine.sav";
    ASSERT_TRUE(q9native::save::write_sav_file(source, q9test::game_directories(q9test::make_game_save())));
    apply_chosen_path(app(), DialogKind::ImportSave, utf8_of(source));
    EXPECT_FALSE(app().saves_note_failed) << app().saves_note;
    EXPECT_EQ(app().saves_note,
              "Imported into file 1 (the old one kept as profile-1.sav.bak). "
              "The game loads it at the next start.");

    // No extension: ".sav" is added.
    apply_chosen_path(app(), DialogKind::ExportSave, dir_.str("out"));
    EXPECT_FALSE(app().saves_note_failed) << app().saves_note;
    EXPECT_EQ(app().saves_note, "Exported file 1 to " + dir_.str("out.sav"));
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / "out.sav"));
    // The name with ".sav" added was not the one chosen: a file there stays.
    const std::vector<uint8_t> kept = q9test::read_bytes(dir_.path() / "out.sav");
    apply_chosen_path(app(), DialogKind::ExportSave, dir_.str("out"));
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_EQ(app().saves_note.rfind("EXPORT FAILED: ", 0), 0u) << app().saves_note;
    EXPECT_EQ(q9test::read_bytes(dir_.path() / "out.sav"), kept);

    apply_chosen_path(app(), DialogKind::ImportFolderCard, dir_.str("no card"));
    EXPECT_TRUE(app().saves_note_failed);
    EXPECT_EQ(app().saves_note.rfind("IMPORT FAILED: ", 0), 0u) << app().saves_note;
}

// Every kind but the saves folder, the Steam pictures, the Xbox import and
// the prototype cars re-reads what the pages show (seen here in the game
// check, which a refresh makes again).
TEST_F(Choosing, WhichChoicesRefresh) {
    struct Case {
        uint32_t kind;
        bool refreshes;
    };
    // The saves folder (9) is not refreshed by the handling itself: its own
    // change refreshes once it has reported, whatever the outcome.
    const Case cases[] = {{7, true},   {8, true},   {13, true},  {18, true},  {19, true},  {25, true},  {9, true},
                          {10, false}, {11, false}, {12, false}, {14, false}, {15, false}, {16, false}, {17, false}};
    for (const Case& c : cases) {
        app().game_check.summary = "stale";
        apply_chosen_path(app(), static_cast<DialogKind>(c.kind), dir_.str("nothing"));
        EXPECT_EQ(app().game_check.summary != "stale", c.refreshes) << c.kind;
    }
    // The prototype kinds, the Xbox image and the mod kinds started jobs: they end before the App goes.
    if (app().beta_thread.joinable()) app().beta_thread.join();
    if (app().xbox_thread.joinable()) app().xbox_thread.join();
    if (app().mod_install_thread.joinable()) app().mod_install_thread.join();
}

// ---- The Game Data page ----

TEST_F(Choosing, GameDataPageWithNothingChosen) {
    app().page = 1;
    app().game_check = check_game_folder({}, app().program_test);
    win_.capture();
    frame();
    win_.save_png("game_data_nothing.png");
    EXPECT_TRUE(win_.drew("Not found."));
    for (const char* label : {"Choose folder...", "Choose disc image...", "Type a path...", "Search again", "Open"}) {
        EXPECT_TRUE(win_.drew(label)) << label;
    }
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(page_button(i), nullptr) << i;
        EXPECT_TRUE(page_button(i)->on_press) << i;
    }
    ASSERT_NE(page_button(4), nullptr);
    EXPECT_FALSE(page_button(4)->on_press);  // "Open" needs a usable check
    // The card's fill, just above the first button's left end.
    const SDL_FRect b = page_button(0)->rect;
    EXPECT_TRUE(win_.near(int(b.x + 20), int(b.y - 22 - 8), kPanel))
        << std::hex << win_.rgb(int(b.x + 20), int(b.y - 30));

    // "Choose folder..." opens the own list for the game data.
    page_button(0)->on_press();
    EXPECT_TRUE(app().browser_open);
    EXPECT_EQ(app().browser.kind, DialogKind::GameFolder);
    close_file_browser(app());
    page_button(1)->on_press();
    EXPECT_EQ(app().browser.kind, DialogKind::GameImage);
    close_file_browser(app());

    // "Search again" with nothing in the usual places.
    page_button(3)->on_press();
    EXPECT_EQ(app().game_note, "Not found in the usual places: choose the folder.");
    EXPECT_TRUE(app().game_dir.empty());
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew("Not found in the usual places: choose the folder."));
}

// One state, one thing said: a failing choice's reason once (in red, not
// again in grey), and a Search again that finds nothing while the data in
// use is fine keeps it and says so, not "choose the folder".
TEST_F(Choosing, GameDataCardSaysOneThingPerState) {
    app().page = 1;
    const auto drawn = [this]() {
        std::string all;
        for (const std::string& t : win_.captured()) all += t + " ";
        return all;
    };
    const auto count = [](const std::string& all, const std::string& text) {
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    };
    const fs::path empty = dir_.path() / "empty";
    fs::create_directories(empty);
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(empty));
    ASSERT_FALSE(app().game_check.ok);
    win_.capture();
    frame();
    EXPECT_EQ(count(drawn(), app().game_check.summary), 1u) << drawn();

    const fs::path elsewhere = dir_.path() / "elsewhere" / "v3";
    q9test::make_game_disc(elsewhere);
    apply_chosen_path(app(), DialogKind::GameFolder, utf8_of(elsewhere));
    ASSERT_TRUE(app().game_check.ok);
    frame();
    page_button(3)->on_press();
    EXPECT_EQ(app().game_note, "Not found elsewhere in the usual places: the game data above stays in use.");
    EXPECT_TRUE(fs::equivalent(app().game_dir, elsewhere));
    win_.capture();
    frame();
    EXPECT_EQ(count(drawn(), app().game_check.summary), 1u) << drawn();
    EXPECT_EQ(count(drawn(), "choose the folder"), 0u) << drawn();
    EXPECT_EQ(count(drawn(), "the game data above stays in use."), 1u) << drawn();
}

TEST_F(Choosing, GameDataPageSearchesAndOpens) {
    app().page = 1;
    const fs::path found = app().launcher_dir / "game";
    q9test::make_game_disc(found);
    frame();
    page_button(3)->on_press();
    EXPECT_EQ(app().game_note, "Found and remembered: " + utf8_of(app().game_dir));
    EXPECT_TRUE(fs::equivalent(app().game_dir, found));
    EXPECT_TRUE(app().game_check.ok);
    EXPECT_NE(text_of(ini()).find("game"), std::string::npos);

    // A disc image in use: "Open" opens the folder that holds it.
    const fs::path iso = dir_.path() / "my discs" / "v3 #1.iso";
    fs::create_directories(iso.parent_path());
    ASSERT_TRUE(q9test::make_iso(found, iso));
    apply_chosen_path(app(), DialogKind::GameImage, utf8_of(iso));
    ASSERT_TRUE(app().game_check.usable);
    win_.capture();
    frame();
    win_.save_png("game_data_image.png");
    EXPECT_TRUE(win_.drew(utf8_of(iso)));
    ASSERT_NE(page_button(4), nullptr);
    ASSERT_TRUE(page_button(4)->on_press);

    const q9test::StandIns bin(dir_.path() / "bin");
    bin.add("xdg-open", q9test::kFakeXdgOpen);
    const fs::path log = dir_.path() / "opened.txt";
    q9test::set_env("FAKE_OPEN_LOG", log.c_str());
    app().game_note.clear();
    page_button(4)->on_press();
    for (int i = 0; i < 400 && !fs::exists(log); ++i) std::this_thread::sleep_for(25ms);
    EXPECT_EQ(text_of(log), "file://" + dir_.str() + "/my%20discs\n");
    EXPECT_TRUE(app().game_note.empty()) << app().game_note;

    // No program to open it: the reason and the folder, in the card.
    bin.none();
    page_button(4)->on_press();
    EXPECT_EQ(app().game_note.rfind("Cannot open the folder: ", 0), 0u) << app().game_note;
    EXPECT_TRUE(ends_with(app().game_note, ". It is " + utf8_of(iso.parent_path()))) << app().game_note;
    q9test::set_env("FAKE_OPEN_LOG", nullptr);
}

}  // namespace
}  // namespace q9launcher
