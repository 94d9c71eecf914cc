// The Mods page with the App in-process: a data folder of real mods, frames
// drawn by SDL's software renderer and read back, texts through the capture,
// widgets pressed as the player would; the card's text block as a table; and
// installing packs made by Info-ZIP's zip.
#include "app/pages.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/code_trust.h"
#include "app/events.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/mod_card.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/refresh.h"
#include "app/start_game.h"
#include "app/widgets.h"
#include "core/file_url.h"
#include "core/paths.h"
#include "mod/code_settings.h"
#include "mod/discover.h"
#include "mod/install.h"
#include "mod/manifest.h"
#include "mod/state.h"
#include "mod/trust.h"
#include "settings/settings_file.h"
#include "settings/translate.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"
#include "ui/draw.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string plain(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

std::string manifest(const std::string& id, const std::string& extra = "", const std::string& api = "3") {
    return "[mod]\nid = " + id + "\nname = Mod " + id + "\nversion = 1\napi = " + api + "\n" + extra;
}

// A code mod's settings as the game reports them in mods-state.ini.
q9mod::SettingRow slider_row(const std::string& id, const std::string& key, const std::string& label) {
    q9mod::SettingRow row;
    row.mod_id = id;
    row.key = key;
    row.label = label;
    row.kind = q9mod::kSlider;
    row.count = 5;
    row.value = 1;
    return row;
}

class ModsPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        fs::create_directories(app().data_dir);
        app().page = 7;
        app().keep_focus_visible = false;
    }
    App& app() { return win_.app; }
    fs::path data() { return app().data_dir; }
    fs::path mods() { return data() / "mods"; }
    void mod(const std::string& folder, const std::string& text) {
        q9test::write_bytes(mods() / folder / "mod.ini", text);
    }
    void order(const std::string& text) { q9test::write_bytes(data() / "mods.ini", "[order]\n" + text); }
    void frame() {
        seen_ = &win_.capture();
        draw_frame(app());
        win_.read_back();
    }
    // Whether the text was drawn, also when wrapped into several lines (they
    // are joined again with the spaces the wrapping took out).
    bool drew_wrapped(const std::string& text) {
        std::string all;
        for (const std::string& t : *seen_) all += t + " ";
        return all.find(text) != std::string::npos;
    }
    const Widget& widget(size_t i) {
        EXPECT_LT(i, app().widgets.size());
        return app().widgets.at(i);
    }
    void press(size_t i) {
        ASSERT_LT(i, app().widgets.size());
        ASSERT_TRUE(app().widgets[i].on_press) << i << " " << app().widgets[i].description;
        app().widgets[i].on_press();
    }
    // Presses the open dialog's button with this label.
    void answer(const std::string& label) {
        ASSERT_TRUE(app().modal_open);
        for (size_t k = 0; k < app().modal.buttons.size(); ++k) {
            if (app().modal.buttons[k].label != label) continue;
            app().modal.focused = k;
            run_modal_button(app());
            return;
        }
        FAIL() << "no button " << label;
    }
    // n plain mods m000, m001, ... in that order, none on, each with a
    // description, as a collection a player gathers.
    void many_mods(int n) {
        std::string list;
        for (int i = 0; i < n; ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "m%03d", i);
            mod(id, manifest(id, "description = New paint for a few cars and a track, made for a season of races.\n"));
            list += std::string(id) + " = off\n";
        }
        order(list);
        refresh(app());
    }
    // Three plain mods, none on: alpha, beta and gamma.
    void three_mods() {
        for (const char* id : {"alpha", "beta", "gamma"}) mod(id, manifest(id));
        refresh(app());
    }

    q9test::TempDir tmp_;
    q9test::AppWindow win_;
    std::vector<std::string>* seen_ = nullptr;  // the texts of the last frame
};

// The widget order, by description, in a page with a mod that shows a setting row.
TEST_F(ModsPage, WidgetsStandInPageOrder) {
    mod("alpha", manifest("alpha"));
    mod("fast", manifest("fast", "[code]\nwindows = fast.dll\n"));
    order("fast = off\nalpha = off\n");
    q9mod::ModState state;
    state.id = "fast";
    state.rows = {slider_row("fast", "grip", "Grip")};
    ASSERT_TRUE(q9mod::save_state(data(), {state}, nullptr));
    refresh(app());
    frame();
    const std::vector<std::string> want = {
        "Opens the mods folder in the file manager (made when it is not there yet). Each mod is a folder in it.",
        "Reads the mods folder again (mods added or removed since).",
        "Installs a mod from a .q9mod or .zip file: unpacked into its own folder in the mods folder (checked first: "
        "nothing outside that folder is written). New mods are off.",
        "Installs a mod from a folder: copied into its own folder in the mods folder. A pack of the game's own files "
        "without a mod.ini (its DATA, PVEH or TRACKS folders) can be installed as a file-replacement mod.",
        "For mod authors: code mods that say [code] platform = yes may then change the game's platform layer (the "
        "kernel, the disc and pad drivers). Leave it off unless a mod's author asks for it.",
        "The game uses this mod from the next start.",
        "Earlier in the list: this mod wins over the ones below it when two have the same file.",
        "Later in the list: the mods above it win when two have the same file.",
        "",  // fast's setting row: its description, empty here
        "The game uses this mod from the next start.",
        "Earlier in the list: this mod wins over the ones below it when two have the same file.",
        "Later in the list: the mods above it win when two have the same file.",
    };
    ASSERT_EQ(app().widgets.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(app().widgets[i].description, want[i]) << i;
    // The first card's Move up and the last card's Move down do nothing.
    EXPECT_FALSE(widget(6).on_press);
    EXPECT_TRUE(widget(7).on_press);
    EXPECT_TRUE(widget(10).on_press);
    EXPECT_FALSE(widget(11).on_press);
    // The row buttons flow left to right on one line, the developer button below.
    EXPECT_EQ(widget(1).rect.y, widget(0).rect.y);
    EXPECT_FLOAT_EQ(widget(4).rect.y, widget(0).rect.y + 48 + 12);
    EXPECT_FLOAT_EQ(widget(5).rect.x, 304 + 52);
    EXPECT_FLOAT_EQ(widget(8).rect.y, widget(5).rect.y + 50);
    EXPECT_TRUE(
        win_.drew("Its settings (also in the game: PC SETTINGS > MODS); a change here applies at the next "
                  "start:"));
    EXPECT_TRUE(win_.drew("Grip"));
    // The closing paragraph ends the page.
    EXPECT_GT(app().page_height, widget(11).rect.y + 40);
}

TEST_F(ModsPage, InstalledRowCountsAndItsDot) {
    // Nothing installed: the sentence, a dim dot, no card.
    frame();
    EXPECT_TRUE(
        drew_wrapped("None installed. Put each mod in its own folder in the mods folder (a folder with a mod.ini), "
                     "then Look again."));
    EXPECT_EQ(app().widgets.size(), 5u);
    // The Installed row's dot: heading, one line of folder, then the row.
    const int dot_x = 304 + 24 + 6;
    const int dot_y = static_cast<int>(100 + 20 + 22.5f + 23.76f + 8 + 11);
    EXPECT_TRUE(win_.near(dot_x, dot_y, 0x6E7686)) << std::hex << win_.rgb(dot_x, dot_y);
    win_.save_png("mods_page_none.png");

    three_mods();
    frame();
    EXPECT_TRUE(win_.drew("Installed: 3, on: 0."));
    EXPECT_TRUE(win_.near(dot_x, dot_y, 0x4CC38A)) << std::hex << win_.rgb(dot_x, dot_y);
    EXPECT_FALSE(win_.drew("Conflicts"));
    EXPECT_FALSE(win_.drew("Last change"));

    press(5);  // alpha on
    frame();
    EXPECT_TRUE(win_.drew("Installed: 3, on: 1."));
    EXPECT_TRUE(win_.near(dot_x, dot_y, 0xF2B544)) << std::hex << win_.rgb(dot_x, dot_y);
    EXPECT_TRUE(win_.drew("Last change"));
    EXPECT_TRUE(win_.drew("Turned on alpha. Used from the next start."));
}

TEST_F(ModsPage, ConflictsRowAndLookAgain) {
    for (const char* id : {"alpha", "beta"}) {
        mod(id, manifest(id));
        q9test::write_bytes(mods() / id / "data" / "DATA" / "X.BIN", id);
    }
    order("alpha = on\nbeta = on\n");
    refresh(app());
    app().page_scroll[7] = 260;  // both cards in the page area: only what it shows is drawn
    frame();
    win_.save_png("mods_page_conflicts.png");
    EXPECT_TRUE(win_.drew("Conflicts"));
    EXPECT_TRUE(
        drew_wrapped("1 file is in more than one mod that is on (2 mods): the mod higher in the list wins. "
                     "Each card lists its own."))
        << app().mod_conflicts.size();
    EXPECT_TRUE(drew_wrapped("Wins over another mod for 1 file: DATA/X.BIN (beta)"));
    EXPECT_TRUE(drew_wrapped("Hidden by a mod above for 1 file: DATA/X.BIN (alpha)"));

    press(1);  // Look again
    EXPECT_EQ(app().mod_note, "Read the mods folder again: 2 mods.");
    fs::remove_all(mods() / "beta");
    press(1);
    EXPECT_EQ(app().mod_note, "Read the mods folder again: 1 mod.");
    EXPECT_FALSE(app().mod_note_failed);
    fs::remove_all(mods() / "alpha");
    press(1);
    EXPECT_EQ(app().mod_note, "Read the mods folder again: 0 mods.");
}

TEST_F(ModsPage, MoveUpSwapsTheLinesAndKeepsTheFocus) {
    mod("a", manifest("a", "[code]\nwindows = a.dll\n"));
    mod("b", manifest("b"));
    mod("c", manifest("c"));
    order("a = on\nb = off\nc = off\n");
    q9mod::ModState state;
    state.id = "a";
    state.rows = {slider_row("a", "one", "One"), slider_row("a", "two", "Two")};
    ASSERT_TRUE(q9mod::save_state(data(), {state}, nullptr));
    refresh(app());
    frame();
    // a: 5 on/off, 6 up, 7 down, 8 and 9 its rows; b: 10, 11 up, 12; c: 13, 14 up, 15.
    ASSERT_EQ(app().widgets.size(), 16u);
    app().focus = 11;
    press(11);
    EXPECT_EQ(app().mod_note, "Moved b up. Used from the next start.");
    EXPECT_EQ(text_of(data() / "mods.ini").substr(text_of(data() / "mods.ini").find("[order]")),
              "[order]\nb = off\na = on\nc = off\n");
    EXPECT_EQ(app().focus, 6);
    frame();
    EXPECT_EQ(widget(6).description,
              "Earlier in the list: this mod wins over the ones below it when two have the same file.");
    EXPECT_FALSE(widget(6).on_press) << "b's Move up, now first";
    // And down again past a, whose rows the focus passes too.
    app().focus = 7;
    press(7);
    EXPECT_EQ(app().mod_note, "Moved b down. Used from the next start.");
    EXPECT_EQ(app().focus, 12);
    frame();
    EXPECT_EQ(app().mod_order.entries[1].id, "b");
    EXPECT_EQ(widget(12).description, "Later in the list: the mods above it win when two have the same file.");
}

TEST_F(ModsPage, AnOrderThatCannotBeSavedIsShownInRed) {
    three_mods();
    // A folder with something in it where the order file goes.
    fs::create_directories(data() / "mods.ini" / "keep");
    frame();
    press(5);  // alpha on
    EXPECT_EQ(app().mod_note.rfind("Cannot save the mods' order: ", 0), 0u) << app().mod_note;
    EXPECT_TRUE(app().mod_note_failed);
    EXPECT_TRUE(fs::is_directory(data() / "mods.ini" / "keep"));
    EXPECT_TRUE(app().mod_order.entries[0].on) << "the change stays in memory";
    frame();
    win_.save_png("mods_page_order_not_saved.png");
    EXPECT_TRUE(win_.drew("ON"));
    EXPECT_TRUE(win_.drew("Installed: 3, on: 1."));
    // The Last change row's dot is red.
    bool red = false;
    for (int y = 150; y < 400 && !red; ++y) red = win_.near(304 + 24 + 6, y, 0xF0605D);
    EXPECT_TRUE(red);
}

TEST_F(ModsPage, ASettingRowWritesTheModsSettingsFile) {
    mod("fast", manifest("fast", "[code]\nwindows = fast.dll\n"));
    q9mod::ModState state;
    state.id = "fast";
    state.rows = {slider_row("fast", "grip", "Grip")};
    ASSERT_TRUE(q9mod::save_state(data(), {state}, nullptr));
    refresh(app());
    frame();
    ASSERT_EQ(app().widgets.size(), 9u);
    const Widget& row = widget(8);
    ASSERT_TRUE(row.on_step);
    row.on_step(+1);
    row.on_step(+1);  // both from the value drawn, 1: 2
    EXPECT_EQ(app().mod_settings["fast"][0].value, 2);
    frame();
    widget(8).on_step(+1);
    EXPECT_EQ(app().mod_settings["fast"][0].value, 3);
    EXPECT_EQ(app().mod_note, "fast: Grip = 3. Used from the next start.");
    EXPECT_FALSE(app().mod_note_failed);
    EXPECT_EQ(q9mod::load_values(data() / "mod-settings" / "fast.ini").at("grip"), "3");
    EXPECT_FALSE(fs::exists(data() / "mods.ini")) << "the order is not touched";
    // A settings file that cannot be written: the reason, in red.
    fs::remove(data() / "mod-settings" / "fast.ini");
    fs::create_directories(data() / "mod-settings" / "fast.ini" / "keep");
    frame();
    widget(8).on_step(+1);
    EXPECT_EQ(plain(app().mod_note).rfind("Cannot save fast's settings: ", 0), 0u) << app().mod_note;
    EXPECT_TRUE(app().mod_note_failed);
    EXPECT_EQ(app().mod_settings["fast"][0].value, 4);
}

TEST_F(ModsPage, OpenTheFolderAndTheDeveloperSwitch) {
    const q9test::StandIns bin(tmp_.path() / "bin");
    bin.add("xdg-open", q9test::kFakeXdgOpen);
    const fs::path log = tmp_.path() / "opened.txt";
    q9test::set_env("FAKE_OPEN_LOG", log.c_str());
    app().data_dir = tmp_.path() / "my data";
    frame();
    press(0);
    for (int i = 0; i < 400 && !fs::exists(log); ++i) std::this_thread::sleep_for(25ms);
    EXPECT_TRUE(fs::is_directory(tmp_.path() / "my data" / "mods"));
    EXPECT_EQ(text_of(log), file_url(tmp_.path() / "my data" / "mods") + "\n");
    EXPECT_NE(text_of(log).find("my%20data/mods"), std::string::npos);
    EXPECT_TRUE(app().mod_note.empty()) << app().mod_note;
    bin.none();
    press(0);
    EXPECT_EQ(app().mod_note.rfind("Cannot open the folder: ", 0), 0u) << app().mod_note;
    q9test::set_env("FAKE_OPEN_LOG", nullptr);
    bin.first();

    // Developer mods: flipped and merged into pc_settings.ini.
    EXPECT_TRUE(win_.drew("Developer mods: Off"));
    press(4);
    EXPECT_EQ(app().settings.developer_mods, 1);
    EXPECT_EQ(app().mod_note, "Developer mods on (also PC SETTINGS > MODS > DEVELOPER MODS).");
    q9settings::Settings saved;
    ASSERT_TRUE(q9settings::load_file(utf8_of(app().data_dir / "pc_settings.ini"), saved, nullptr));
    EXPECT_EQ(saved.developer_mods, 1);
    frame();
    EXPECT_TRUE(win_.drew("Developer mods: On"));
    press(4);
    EXPECT_EQ(app().mod_note, "Developer mods off.");
    // Changed on the Settings page, the label follows.
    apply_setting_change(app(), 170, 1);
    frame();
    EXPECT_TRUE(win_.drew("Developer mods: On"));
}

// ---- Consent for code ----

class ModsConsent : public ModsPage {
protected:
    void SetUp() override {
        ModsPage::SetUp();
        if (IsSkipped()) return;
        mod("fast", manifest("fast", "[code]\nlinux = lib/libfast.so\n", "2"));
        q9test::write_bytes(mods() / "fast" / "lib" / "libfast.so", "not really a library");
        mod("gone", manifest("gone", "[code]\nlinux = lib/libgone.so\n", "2"));
        mod("lua", manifest("lua", "[script]\nmain = s/main.lua\nunsafe = yes\n"));
        q9test::write_bytes(mods() / "lua" / "s" / "main.lua", "-- hi");
        order("fast = off\ngone = off\nlua = off\n");
        refresh(app());
    }
};

TEST_F(ModsConsent, TurningOnCodeAsksWithCancelFocused) {
    frame();
    const std::string before = text_of(data() / "mods.ini");
    press(5);  // fast on
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Allow this mod's code to run?");
    ASSERT_EQ(app().modal.buttons.size(), 2u);
    EXPECT_EQ(app().modal.buttons[0].label, "Allow and turn on");
    EXPECT_EQ(app().modal.focused, 1u) << "Cancel";
    answer("Cancel");
    EXPECT_EQ(text_of(data() / "mods.ini"), before);
    EXPECT_FALSE(fs::exists(data() / "mods-trusted.ini"));
    EXPECT_FALSE(app().mod_order.entries[0].on);

    press(5);
    answer("Allow and turn on");
    EXPECT_EQ(app().mod_note, "Turned on fast (its code allowed to run). Used from the next start.");
    EXPECT_TRUE(app().mod_order.entries[0].on);
    const std::string trusted = text_of(data() / "mods-trusted.ini");
    EXPECT_NE(trusted.find(" = fast 1\n"), std::string::npos) << trusted;
    EXPECT_NE(text_of(data() / "mods.ini").find("fast = on"), std::string::npos);
    frame();
    EXPECT_TRUE(win_.drew("Contains code: runs as a program on your PC (allowed to run)."));

    // Turning off never asks; on again needs no question now.
    press(5);
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(app().mod_note, "Turned off fast. Used from the next start.");
    frame();
    press(5);
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(app().mod_note, "Turned on fast. Used from the next start.");
}

TEST_F(ModsConsent, AMissingLibraryAsksNothingAnUnsafeScriptDoes) {
    frame();
    press(8);  // gone on: its library is not there
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(app().mod_note, "Turned on gone. Used from the next start.");
    frame();
    press(11);  // lua on: an unsafe script
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.buttons[0].label, "Allow and turn on");
    answer("Cancel");
    EXPECT_FALSE(app().mod_order.entries[2].on);
}

// Per-frame checks never hash a library that has not changed.
TEST_F(ModsConsent, TrustIsTakenOncePerChangeOfTheFiles) {
    frame();  // the renderer and the fonts' atlases ready
    const fs::path lib = mods() / "fast" / "lib" / "libfast.so";
    {
        // Written in pieces: no 50 MB buffer.
        std::ofstream out(lib, std::ios::binary | std::ios::trunc);
        const std::vector<char> piece(1u << 20, 0x5A);
        for (int i = 0; i < 50; ++i) out.write(piece.data(), std::streamsize(piece.size()));
    }
    std::this_thread::sleep_for(150ms);  // older than the cache's window for racy times
    refresh(app());
    app().trust_cache = {};
    // The page as each frame draws it, its pixels clipped away: the
    // renderer runs each frame's commands (a queue of 200 frames would
    // otherwise be drawn at the end), and drawing is not what is measured.
    std::vector<Widget> widgets;
    Ui ui{&app(), &widgets};
    const SDL_Rect corner{0, 0, 1, 1};
    SDL_SetRenderClipRect(app().renderer, &corner);
    const auto page_frame = [&] {
        widgets.clear();
        page_mods(app(), ui, 304, 100, 940);
        SDL_FlushRenderer(app().renderer);
    };
    page_frame();
    // The 50 MB library, and the unsafe script's small files.
    const uint64_t once = app().trust_cache.hashed_bytes;
    EXPECT_GE(once, uint64_t(50) << 20);
    EXPECT_LT(once, (uint64_t(50) << 20) + 1000);
    for (int i = 1; i < 100; ++i) page_frame();
    EXPECT_EQ(app().trust_cache.hashed_bytes, once);
    // The library touched: one more digest, then none.
    fs::last_write_time(lib, fs::last_write_time(lib) - 10s);
    std::this_thread::sleep_for(150ms);
    for (int i = 0; i < 100; ++i) page_frame();
    EXPECT_EQ(app().trust_cache.hashed_bytes, once + (uint64_t(50) << 20));
    SDL_SetRenderClipRect(app().renderer, nullptr);
}

// With the overlay built on a thread (as while the window runs): turning a
// mod on changes the order at once, the frames go on while the build is
// held, the page says its state is not whole yet, START GAME waits for the
// build, and a second change during it is the one that ends in force.
double g_seconds = 0;  // the clock of the overlay test's frames

TEST_F(ModsPage, TheOverlayIsBuiltBehindFramesAndAStartWaitsForIt) {
    three_mods();
    app().mod_set_in_background = true;
    g_seconds = 10;
    app().clock = [] { return g_seconds; };
    std::atomic<bool> held{false}, release{false};
    app().job_gate = [&] {
        held.store(true);
        while (!release.load()) std::this_thread::sleep_for(1ms);
    };
    struct LetGo {
        App& app;
        std::atomic<bool>& release;
        ~LetGo() {
            release.store(true);
            stop_mod_overlay(app);
        }
    } let_go{app(), release};

    app().mod_order.entries[0].on = true;  // alpha
    store_mod_order(app(), "Turned on alpha.");
    ASSERT_TRUE(app().overlay_job);
    EXPECT_EQ(app().mod_selection.mods.size(), 1u) << "the selection changes at once";
    EXPECT_TRUE(app().overlay.active.empty()) << "the overlay in force stays the last whole one";
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!held.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(held.load());

    const std::string line =
        "The mods' patches are being applied and their files read: what is below may still change.";
    std::vector<std::string>& seen = win_.capture();
    seen_ = &seen;
    EXPECT_TRUE(loop_iteration(app()));
    EXPECT_FALSE(drew_wrapped(line)) << "a short build does not flash its line";
    g_seconds += kBuildLineDelay;
    int drawn = 0;
    for (int i = 0; i < 3; ++i) drawn += loop_iteration(app()) ? 1 : 0;
    EXPECT_EQ(drawn, 3);
    EXPECT_TRUE(drew_wrapped(line));

    start_game(app(), false, {});
    EXPECT_FALSE(app().child);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Preparing the mods");
    // Beta on and above alpha while the first build is held.
    app().mod_order.entries = {{"beta", true}, {"alpha", true}, {"gamma", false}};
    store_mod_order(app(), "Moved beta up.");

    release.store(true);
    while (app().overlay_job && std::chrono::steady_clock::now() < until) loop_iteration(app());
    ASSERT_FALSE(app().overlay_job);
    ASSERT_EQ(app().overlay.active.size(), 2u);
    EXPECT_EQ(app().overlay.active[0].id, "beta");
    EXPECT_EQ(app().overlay.active[1].id, "alpha");
    // The waiting start went on once the build ended: here it finds no game
    // program beside the launcher.
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "The game is not here");
    EXPECT_FALSE(app().start_after_overlay);
}

// ---- Installing ----

class ModsInstall : public ModsPage {
protected:
    // Waits for the install under way (if any) and takes its outcome, as the
    // main loop's poll does; false when it did not end within 30 s.
    bool finish() {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (app().mod_install_job) {
            if (poll_mod_install(app())) break;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return !app().mod_install_thread.joinable();
    }
    // add_mod, then its outcome.
    void install(const fs::path& source) {
        add_mod(app(), source, false, {});
        ASSERT_TRUE(finish());
    }
    // Presses the dialog's button, then takes the install it started.
    void answer_and_finish(const std::string& label) {
        answer(label);
        ASSERT_TRUE(finish());
    }
    // A zip made by Info-ZIP of the files under `tree`, written to `zip`.
    void zip(const fs::path& tree, const fs::path& zip) {
        ASSERT_TRUE(q9test::run_tool({"sh", "-c", "cd '" + tree.string() + "' && zip -qr '" + zip.string() + "' ."}));
    }
    fs::path game_files_pack() {
        const fs::path tree = tmp_.path() / "pack";
        q9test::write_bytes(tree / "DATA" / "GLOBALUS.BIN", "strings");
        q9test::write_bytes(tree / "PVEH" / "CAR.VGV", "car");
        q9test::write_bytes(tree / "TRACKS" / "T1" / "STATIC.DAT", "track");
        const fs::path pack = tmp_.path() / "My Pack.zip";
        if (!fs::exists(pack)) zip(tree, pack);
        return pack;
    }
};

TEST_F(ModsInstall, APackOfGameFilesAsksThenInstallsOffThenReplaces) {
    const fs::path pack = game_files_pack();
    install(pack);
    ASSERT_TRUE(app().modal_open) << app().mod_note;
    EXPECT_EQ(app().modal.title, "Install as a file-replacement mod?");
    EXPECT_EQ(plain(app().modal.body),
              "This pack has no mod.ini. Install it as a file-replacement mod named My Pack? Its files replace the "
              "game's files of the same names; it has no code, so nothing in it runs. A mod.ini is written for it, "
              "and it starts off.");
    ASSERT_EQ(app().modal.buttons.size(), 2u);
    EXPECT_TRUE(app().modal.buttons[0].danger);
    EXPECT_EQ(app().modal.focused, 0u);
    EXPECT_FALSE(fs::exists(mods()));
    answer_and_finish("Install");
    EXPECT_EQ(app().mod_note, "Added My Pack (my-pack 1, 3 files). It is off: turn it on to use it.");
    EXPECT_FALSE(app().mod_note_failed);
    ASSERT_EQ(app().mods.size(), 1u);
    EXPECT_FALSE(app().mod_order.entries[0].on);

    // The same pack again asks again; the installer gives the new mod an id
    // of its own, so nothing is replaced.
    install(pack);
    EXPECT_EQ(app().modal.title, "Install as a file-replacement mod?");
    answer_and_finish("Install");
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(app().mod_note, "Added My Pack (my-pack-2 1, 3 files). It is off: turn it on to use it.");
    EXPECT_EQ(app().mods.size(), 2u);
}

// "Add mod..." and "Add folder..." start where the last mod came from, not
// in the home folder each time.
TEST_F(ModsInstall, AddStartsWhereTheLastModCameFrom) {
    const q9test::ScopedEnv own_list("Q9LAUNCHER_FILE_DIALOG", "launcher");
    const std::string add_file =
        "Installs a mod from a .q9mod or .zip file: unpacked into its own folder in the mods folder (checked first: "
        "nothing outside that folder is written). New mods are off.";
    const std::string add_folder =
        "Installs a mod from a folder: copied into its own folder in the mods folder. A pack of the game's own files "
        "without a mod.ini (its DATA, PVEH or TRACKS folders) can be installed as a file-replacement mod.";
    const auto opens_in = [&](const std::string& description) {
        frame();
        for (const Widget& w : app().widgets)
            if (w.description == description && w.on_press) w.on_press();
        EXPECT_TRUE(app().browser_open) << description;
        const fs::path folder = app().browser.folder;
        close_file_browser(app());
        return folder;
    };
    const fs::path downloads = tmp_.path() / "downloads";
    fs::create_directories(downloads);
    const auto same = [](const fs::path& a, const fs::path& b) {
        std::error_code ec;
        return fs::equivalent(a, b, ec);
    };
    EXPECT_FALSE(same(opens_in(add_file), downloads));

    const fs::path pack = game_files_pack();
    fs::rename(pack, downloads / pack.filename());
    apply_chosen_path(app(), DialogKind::ModFile, utf8_of(downloads / pack.filename()));
    ASSERT_TRUE(finish());
    if (app().modal_open) close_modal(app());  // the install's question: not the point here
    for (const std::string& button : {add_file, add_folder}) EXPECT_TRUE(same(opens_in(button), downloads)) << button;

    // A folder chosen last: its parent, where its neighbours are.
    const fs::path tree = tmp_.path() / "unpacked" / "fast";
    q9test::write_bytes(tree / "mod.ini", "[mod]\nid = fast\nname = Fast\nversion = 1\n");
    apply_chosen_path(app(), DialogKind::ModFolder, utf8_of(tree));
    ASSERT_TRUE(finish());
    if (app().modal_open) close_modal(app());
    EXPECT_TRUE(same(opens_in(add_file), tmp_.path() / "unpacked"));
}

TEST_F(ModsInstall, AnInstalledIdAsksToReplaceAndKeepsItsPlace) {
    const fs::path v1 = tmp_.path() / "v1", v2 = tmp_.path() / "v2";
    q9test::write_bytes(v1 / "mod.ini", "[mod]\nid = fast\nname = Fast\nversion = 1\n");
    q9test::write_bytes(v2 / "mod.ini", "[mod]\nid = fast\nname = Fast\nversion = 2\n");
    q9test::write_bytes(v2 / "data" / "DATA" / "X.BIN", "x");
    zip(v2, tmp_.path() / "fast-2.zip");
    mod("alpha", manifest("alpha"));
    install(v1);
    ASSERT_EQ(app().mod_note, "Added Fast (fast 1, 1 file). It is off: turn it on to use it.");
    // On, and moved below alpha.
    ASSERT_EQ(app().mod_order.entries.size(), 2u);
    app().mod_order.entries = {{"alpha", false}, {"fast", true}};
    store_mod_order(app(), "Moved fast down.");

    install(tmp_.path() / "fast-2.zip");
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Replace fast?");
    EXPECT_EQ(plain(app().modal.body),
              "a mod with the id fast is installed already (version 1, folder fast). Replace it with version 2 from "
              "fast-2.zip? Its folder is replaced; its place in the list and its on / off switch stay.");
    EXPECT_TRUE(app().modal.buttons[0].danger);
    EXPECT_EQ(app().modal.focused, 0u);
    answer_and_finish("Replace");
    EXPECT_EQ(app().mod_note, "Replaced Fast (fast 2, 2 files).");
    ASSERT_EQ(app().mod_order.entries.size(), 2u);
    EXPECT_EQ(app().mod_order.entries[1].id, "fast");
    EXPECT_TRUE(app().mod_order.entries[1].on);
    EXPECT_EQ(q9mod::find_mod(app().mods, "fast")->manifest.version, "2");
    // Cancel changes nothing.
    install(v1);
    answer("Cancel");
    EXPECT_EQ(q9mod::find_mod(app().mods, "fast")->manifest.version, "2");
}

TEST_F(ModsInstall, FailuresTellTheirProblems) {
    // Eight links in a folder: six problems and "... and 2 more".
    const fs::path links = tmp_.path() / "links";
    q9test::write_bytes(links / "mod.ini", manifest("links"));
    for (int i = 0; i < 8; ++i) fs::create_symlink("mod.ini", links / ("l" + std::to_string(i)));
    install(links);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Mod not added");
    // Six of the eight problems, one a line (in the order the folder lists them), then the count of the rest.
    const std::string body = plain(app().modal.body);
    EXPECT_EQ(body.rfind("links was not installed; nothing was written.\nl", 0), 0u) << body;
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 7) << body;
    EXPECT_EQ(std::count(body.begin(), body.end(), ':'), 6) << body;
    EXPECT_TRUE(body.ends_with(": a link (not allowed in a mod)\n... and 2 more")) << body;
    const std::string first =
        body.substr(body.find('\n') + 1, body.find('\n', body.find('\n') + 1) - body.find('\n') - 1);
    EXPECT_EQ(app().mod_note, "Not added (links): " + first);
    EXPECT_TRUE(app().mod_note_failed);
    close_modal(app());

    // Neither mod.ini nor the game's folders: "Not a mod".
    const fs::path readme = tmp_.path() / "readme";
    q9test::write_bytes(readme / "readme.txt", "hello");
    install(readme);
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Not a mod");
    EXPECT_EQ(plain(app().modal.body),
              "readme was not installed; nothing was written. It has no mod.ini, and no folders of the game's own "
              "(DATA, PVEH, TRACKS, SOUND, OVID) to install as replacement files. A mod.ini is the small text file at "
              "the top of a mod that names it: its id, name and version. How to make one: docs/modding in the port's "
              "source.");
    EXPECT_FALSE(fs::exists(mods() / "links"));
}

TEST_F(ModsInstall, AModAddedAgainIsOffWhateverAStaleLineSaid) {
    const fs::path tree = tmp_.path() / "fast";
    q9test::write_bytes(tree / "mod.ini", manifest("fast"));
    q9test::write_bytes(tree / "data" / "DATA" / "X.BIN", "x");
    // Its mods.ini line from an earlier copy, removed by hand since.
    order("fast = on\n");
    install(tree);
    EXPECT_EQ(app().mod_note, "Added Mod fast (fast 1, 2 files). It is off: turn it on to use it.");
    ASSERT_EQ(app().mod_order.entries.size(), 1u);
    EXPECT_FALSE(app().mod_order.entries[0].on);
    EXPECT_NE(text_of(data() / "mods.ini").find("fast = off"), std::string::npos);
    EXPECT_TRUE(app().mod_selection.mods.empty());
}

TEST_F(ModsInstall, AChosenArchiveIsInstalled) {
    const fs::path tree = tmp_.path() / "one";
    q9test::write_bytes(tree / "mod.ini", manifest("one"));
    zip(tree, tmp_.path() / "one.q9mod");
    apply_chosen_path(app(), DialogKind::ModFile, utf8_of(tmp_.path() / "one.q9mod"));
    ASSERT_TRUE(finish());
    EXPECT_EQ(app().mod_note, "Added Mod one (one 1, 1 file). It is off: turn it on to use it.");
    EXPECT_EQ(app().mods.size(), 1u);
}

// The install's thread is held where it clears its staging folder (the
// installer's test seam) until the test lets it go.
std::atomic<bool> g_held{false};
std::atomic<bool> g_release{false};
int hold_at_clear(std::string_view step) {
    if (step == "clear") {
        g_held.store(true);
        while (!g_release.load()) std::this_thread::sleep_for(1ms);
    }
    return 0;
}

// While the install runs, add_mod has returned and the main loop draws its
// frames with the progress dialog; Cancel stops it with nothing installed,
// and an install let go ends as before.
TEST_F(ModsInstall, RunsBehindFramesWithAProgressDialogAndCancel) {
    const fs::path tree = tmp_.path() / "big";
    q9test::write_bytes(tree / "mod.ini", manifest("big"));
    q9test::write_bytes(tree / "data" / "DATA" / "X.BIN", std::string(size_t(1) << 20, 'x'));
    zip(tree, tmp_.path() / "big.zip");
    struct Unhook {
        ~Unhook() {
            g_release.store(true);
            q9mod::set_install_fault_hook(nullptr);
        }
    } unhook;
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "let go");
        g_held.store(false);
        g_release.store(false);
        q9mod::set_install_fault_hook(hold_at_clear);
        add_mod(app(), tmp_.path() / "big.zip", false, {});
        ASSERT_TRUE(app().mod_install_job);
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!g_held.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(g_held.load());

        std::vector<std::string>& seen = win_.capture();
        int frames = 0;
        for (int i = 0; i < 4; ++i) frames += loop_iteration(app()) ? 1 : 0;
        EXPECT_EQ(frames, 4);
        EXPECT_NE(std::find(seen.begin(), seen.end(), "Installing a mod"), seen.end());
        ASSERT_TRUE(app().mod_install_job);
        if (cancel) answer("Cancel");
        g_release.store(true);
        while (app().mod_install_job && std::chrono::steady_clock::now() < until) loop_iteration(app());
        ASSERT_FALSE(app().mod_install_job);
        q9mod::set_install_fault_hook(nullptr);
        EXPECT_FALSE(app().modal_open);
        EXPECT_FALSE(fs::exists(mods() / ".install-big"));
        if (cancel) {
            EXPECT_EQ(app().mod_note, "Install cancelled: nothing was installed.");
            EXPECT_FALSE(fs::exists(mods() / "big"));
            EXPECT_TRUE(app().mods.empty());
        } else {
            EXPECT_EQ(app().mod_note, "Added Mod big (big 1, 2 files). It is off: turn it on to use it.");
            EXPECT_EQ(app().mods.size(), 1u);
        }
    }
}

// ---- The card's text ----

TEST(ModCard, EveryLineInItsPlace) {
    q9test::TempDir tmp;
    App app;
    app.data_dir = tmp.path();
    const auto mod_of = [&](const std::string& id) {
        q9mod::Mod m;
        m.folder = tmp / "mods" / id;
        m.folder_name = id;
        m.manifest.id = id;
        m.manifest.name = "Mod " + id;
        m.manifest.version = "1";
        m.manifest.api = 3;
        return m;
    };
    struct Case {
        std::string what;
        q9mod::Mod mod;
        bool on = false;
        std::vector<std::pair<std::string, uint32_t>> lines;  // text, colour
        std::vector<std::string> absent;
    };
    const uint32_t secondary = 0xA0A8B6, dim = 0x6E7686, warning = 0xF2B544, bad = 0xF0605D;
    std::vector<Case> cases;

    {
        Case c{"info line with author", mod_of("plain"), false, {}, {}};
        c.mod.manifest.author = "Ann";
        c.mod.manifest.description = "What it does.";
        c.lines = {{"id plain  |  version 1  |  api 3  |  by Ann  |  folder plain", dim}, {"What it does.", secondary}};
        cases.push_back(c);
    }
    {
        Case c{"a problem, on: shown twice", mod_of("broken"), true, {}, {}};
        c.mod.manifest.problems = {"line 3: no id"};
        c.lines = {{"Error: line 3: no id", bad}, {"Off at the next start: line 3: no id", bad}};
        cases.push_back(c);
        Case off{"a problem, off: once", c.mod, false, {}, {}};
        off.lines = {{"Error: line 3: no id", bad}};
        off.absent = {"Off at the next start: line 3: no id"};
        cases.push_back(off);
    }
    {
        Case c{"requires and a preset", mod_of("needs"), false, {}, {}};
        c.mod.manifest.requirements = {{"base", "2"}, {"other", ""}};
        c.mod.manifest.preset = "tuning/fast.ini";
        c.mod.manifest.notes = {"no data folder: the mod replaces no game files"};
        c.lines = {{"Note: no data folder: the mod replaces no game files", warning},
                   {"Requires: base 2 or newer, other", secondary},
                   {"Changes gameplay: a tuning preset (tuning/fast.ini). Replays and ghosts made with it are marked "
                    "with this mod.",
                    warning}};
        cases.push_back(c);
    }
    {
        Case c{"six conflicts won, one lost", mod_of("wins"), true, {}, {}};
        c.lines = {{"Wins over another mod for 6 files: A (b), B (b), C (b), D (b) and 2 more", secondary},
                   {"Hidden by a mod above for 1 file: Z (top)", warning}};
        cases.push_back(c);
    }
    {
        Case c{"no library for this system", mod_of("win"), false, {}, {}};
        c.mod.manifest.code.present = true;
        c.mod.manifest.code.windows = "fast.dll";
        c.mod.manifest.code.platform = true;
        c.lines = {
            {"Contains code: runs as a program on your PC (no library for this system: it cannot run here).", bad},
            {"Asks to change the platform layer: only with Developer mods on.", warning}};
        cases.push_back(c);
    }
    {
        Case c{"a missing library, gameplay, last start", mod_of("lib"), false, {}, {}};
        c.mod.manifest.code.present = true;
        c.mod.manifest.code.linux = "lib/libx.so";
        c.mod.manifest.code.gameplay = true;
        c.lines = {{"Contains code: runs as a program on your PC (its library " +
                        utf8_of(c.mod.folder / "lib/libx.so") + " is missing).",
                    bad},
                   {"Changes gameplay: times and replays made with it are kept apart.", warning},
                   {"At the last start: not loaded: it crashed", bad},
                   {"Its settings (also in the game: PC SETTINGS > MODS); a change here applies at the next start:",
                    secondary}};
        cases.push_back(c);
    }
    {
        Case c{"a library there, not allowed; loaded last time", mod_of("there"), false, {}, {}};
        c.mod.manifest.code.present = true;
        c.mod.manifest.code.linux = "libthere.so";
        q9test::write_bytes(c.mod.folder / "libthere.so", "lib");
        c.lines = {{"Contains code: runs as a program on your PC (not allowed yet: you are asked when it is turned on "
                    "or the game starts).",
                    warning},
                   {"At the last start: loaded.", secondary}};
        c.absent = {"Its settings (also in the game: PC SETTINGS > MODS); a change here applies at the next start:"};
        cases.push_back(c);
    }
    {
        Case c{"scripts", mod_of("lua"), false, {}, {}};
        c.mod.manifest.script.present = true;
        c.mod.manifest.script.main = "s/main.lua";
        c.mod.manifest.script.gameplay = false;
        c.lines = {{"A Lua script (s/main.lua): it runs inside the game and can only do what the script API offers.",
                    secondary},
                   {"Only reads and draws (gameplay = no).", secondary}};
        c.absent = {"Changes gameplay: times and replays made with it are kept apart."};
        cases.push_back(c);
        Case u{"an unsafe script that changes gameplay", c.mod, false, {}, {}};
        u.mod.manifest.script.unsafe = true;
        u.mod.manifest.script.gameplay = true;
        u.lines = {{"Unsafe script: may write the game's memory and call or replace its functions (not allowed yet: "
                    "you are asked when it is turned on or the game starts).",
                    warning},
                   {"Changes gameplay: times and replays made with it are kept apart.", warning}};
        cases.push_back(u);
    }

    {
        Case c{"more problems and notes than are kept", mod_of("junk"), false, {}, {}};
        c.mod.manifest.problems = {"line 3: no id"};
        c.mod.manifest.more_problems = 5;
        c.mod.manifest.notes = {"line 4: not \"key = value\" or [section]: ignored"};
        c.mod.manifest.more_notes = 199990;
        c.lines = {{"and 5 more lines like these", bad}, {"and 199990 more lines like these", warning}};
        cases.push_back(c);
    }

    // The App's state the cases read.
    app.mod_selection.left_out = {"broken: line 3: no id", "brokenx: other"};
    app.mod_selection.warnings = {
        "needs requires base and is below it: where both have a file, base's wins (move "
        "needs up if it is meant to change base)"};
    for (const char* key : {"A", "B", "C", "D", "E", "F"}) app.mod_conflicts.push_back({key, "wins", {"b"}});
    app.mod_conflicts.push_back({"Z", "top", {"wins"}});
    q9mod::ModState crashed, loaded;
    crashed.id = "lib";
    crashed.reason = "it crashed";
    loaded.id = "there";
    loaded.loaded = true;
    app.mod_states = {crashed, loaded};
    app.mod_settings["lib"] = {slider_row("lib", "k", "K")};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CardLine> lines = card_lines(app, {c.mod.manifest.id, c.on}, c.mod);
        for (const auto& [text, colour] : c.lines) {
            const std::string& wanted = text;  // clang 14 cannot capture a structured binding
            const auto it =
                std::find_if(lines.begin(), lines.end(), [&](const CardLine& l) { return plain(l.text) == wanted; });
            ASSERT_NE(it, lines.end()) << text;
            EXPECT_EQ(rgb_of(it->colour), colour) << text;
        }
        for (const std::string& text : c.absent) {
            EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [&](const CardLine& l) {
                return plain(l.text) == text;
            })) << text;
        }
    }
    // The order warning of a mod below one it requires.
    const std::vector<CardLine> needs = card_lines(app, {"needs", false}, cases[3].mod);
    EXPECT_TRUE(std::any_of(needs.begin(), needs.end(), [&](const CardLine& l) {
        return plain(l.text) == "Note: " + app.mod_selection.warnings[0];
    }));
    // Developer mods on: the platform line says allowed.
    app.settings.developer_mods = 1;
    const std::vector<CardLine> dev = card_lines(app, {"win", false}, cases[5].mod);
    EXPECT_TRUE(std::any_of(dev.begin(), dev.end(), [](const CardLine& l) {
        return plain(l.text) == "Asks to change the platform layer: allowed (Developer mods on).";
    }));
    // One conflict: " file: " and no " and ".
    EXPECT_EQ(conflict_list_text({{"A", "b"}}, ""), "A (b)");
}


// ---- A long list ----

// The cards the window does not show are neither drawn nor laid out again:
// a frame with 500 mods draws and measures what one with 100 does, at the top
// of the list and in its middle, and still has a widget for every control.
TEST_F(ModsPage, AFrameDoesOneScreenOfCardsWhateverTheirCount) {
    // Folder buttons and the developer switch, then on / off, Move up and
    // Move down a card.
    q9test::expect_one_screen_of_work(win_, {[&](int n) { many_mods(n); }, 100, 500, 6000, 5, 3, 100,
                                             "mods_page_500_middle.png"});
}

// A first visit with 500 mods measures the cards in and near the view and a
// few more a frame, the frames after it asked for at once, until every card
// is measured: the page then has the length it has when every card is
// measured in one frame (the view at its end needs every card above it).
TEST_F(ModsPage, AFirstVisitMeasuresTheCardsNearTheViewFirst) {
    std::string list;
    for (int i = 0; i < 500; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "m%03d", i);
        std::string description = "description =";
        for (int k = 0; k <= i % 4; ++k) description += " New paint for a few cars and a track, made for a season.";
        mod(id, manifest(id, description + "\n"));
        list += std::string(id) + " = off\n";
    }
    order(list);
    refresh(app());
    const auto measured = [&] { return win_.text->measured_bytes; };
    const uint64_t start = measured();
    app().frame_wanted_at = std::numeric_limits<double>::infinity();
    frame();
    const uint64_t first = measured() - start;
    int frames = 1;
    while (app().frame_wanted_at <= ui_seconds(app()) && frames < 100) {
        app().frame_wanted_at = std::numeric_limits<double>::infinity();
        frame();
        ++frames;
    }
    EXPECT_LT(first * 4, measured() - start) << "the first frame measured most cards";
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 20);
    const float settled = app().page_content[7];
    // Every card measured again in one frame, the view at the end.
    touch_mod_view(app(), false);
    app().page_scroll[7] = settled;
    frame();
    EXPECT_NEAR(app().page_content[7], settled, 0.5f);
    EXPECT_GT(app().page_scroll[7], 0);
}

// Focus moves, presses, the wheel and clicks reach cards the last frame
// did not draw: the page scrolls to a focused card and its buttons work,
// also for a press that comes before the next frame.
TEST_F(ModsPage, CardsOffTheViewAreReachedAndWork) {
    many_mods(200);
    app().keep_focus_visible = true;
    frame();
    app().focus = 5;  // m000's Turn on
    for (int i = 0; i < 40; ++i) {
        nav(app(), NavAction::down);
        frame();
    }
    ASSERT_EQ(app().focus, 5 + 3 * 40);
    frame();  // the frame after a move shows the scroll that follows it
    const SDL_FRect r = widget(static_cast<size_t>(app().focus)).rect;
    EXPECT_GE(r.y, 90);
    EXPECT_LE(r.y + r.h, 720 - 98);
    EXPECT_TRUE(win_.drew("Mod m040"));
    nav(app(), NavAction::select);
    EXPECT_TRUE(app().mod_order.entries[40].on);
    frame();

    // Three cards down and a press, all before the next frame.
    for (int i = 0; i < 3; ++i) nav(app(), NavAction::down);
    nav(app(), NavAction::select);
    EXPECT_TRUE(app().mod_order.entries[43].on);
    frame();

    // The wheel far down: the focused card is off the view, and Down and a
    // press before the next frame still work from it.
    q9test::turn_wheel(app(), -200);
    frame();
    EXPECT_FALSE(win_.drew("Mod m043"));
    nav(app(), NavAction::down);
    nav(app(), NavAction::select);
    EXPECT_TRUE(app().mod_order.entries[44].on);
    frame();  // scrolls to the focus
    frame();
    const SDL_FRect followed = widget(static_cast<size_t>(app().focus)).rect;
    EXPECT_GE(followed.y, 90) << "the page follows the focus again";
    EXPECT_LE(followed.y + followed.h, 720 - 98);

    // A click on a card the wheel brought into view.
    q9test::turn_wheel(app(), -20);
    frame();
    for (size_t i = 5; i < app().widgets.size(); i += 3) {
        const SDL_FRect& b = widget(i).rect;
        if (b.y < 200 || b.y + b.h > 600) continue;
        mouse_click(app(), b.x + b.w / 2, b.y + b.h / 2);
        EXPECT_TRUE(app().mod_order.entries[(i - 5) / 3].on) << (i - 5) / 3;
        return;
    }
    FAIL() << "no card in view after the wheel";
}

// The wheel turned past the list's end (or its top), one notch a frame as a
// mouse turns it, leaves the page drawn at its end: the frame after it, with
// no event between, draws the cards where they were, and a click on the
// last card's "Turn on" as drawn turns that mod on.
TEST_F(ModsPage, TheWheelPastTheEndDrawsTheEndAndAClickHitsWhatIsDrawn) {
    many_mods(12);
    frame();
    const size_t last = 5 + 3 * 11;  // m011's Turn on
    for (const float notch : {-1.0f, 1.0f}) {
        const bool down = notch < 0;
        for (int i = 0; i < 80; ++i) {
            q9test::turn_wheel(app(), notch);
            frame();
        }
        const size_t row = down ? last : 5;
        const SDL_FRect drawn = widget(row).rect;
        const float scroll = app().page_scroll[7];
        frame();  // as a pointer move draws
        EXPECT_EQ(app().page_scroll[7], scroll) << (down ? "end" : "top");
        EXPECT_EQ(widget(row).rect.y, drawn.y) << (down ? "past the end" : "past the top");
        EXPECT_GE(drawn.y, 90);
        EXPECT_LE(drawn.y + drawn.h, 720 - 98);
        mouse_click(app(), drawn.x + drawn.w / 2, drawn.y + drawn.h / 2);
        EXPECT_TRUE(app().mod_order.entries[down ? 11 : 0].on) << (down ? "the last mod" : "the first mod");
        for (size_t k = 1; k + 1 < 12; ++k) EXPECT_FALSE(app().mod_order.entries[k].on) << k;
        frame();
    }
}

// ---- Pictures and translations ----

TEST_F(ModsPage, ThreeCardsByPixels) {
    mod("alpha", manifest("alpha", "description = The first of three.\n"));
    mod("beta", "[mod]\nid = beta\nname = " + std::string(200, 'B') + "\nversion = 2\napi = 9\n");
    mod("gamma", manifest("gamma"));
    order("gamma = on\nalpha = off\nbeta = off\n");
    refresh(app());
    app().mod_note = "Moved gamma up. Used from the next start.";
    app().page_scroll[7] = 260;  // the three cards in the page area
    frame();
    win_.save_png("mods_page_three_cards.png");
    EXPECT_TRUE(win_.drew("CANNOT BE USED"));
    EXPECT_TRUE(win_.drew("OFF"));
    EXPECT_TRUE(win_.drew("ON"));
    // The long name is cut so the state word still fits.
    bool elided = false;
    for (const std::string& t : *seen_) elided = elided || (t.find("BBBB...") != std::string::npos);
    EXPECT_TRUE(elided);
    ASSERT_EQ(app().widgets.size(), 14u);
    // gamma's card (on): its panel beside its buttons; alpha's "Turn on" in the accent colour.
    const SDL_FRect gamma_on = widget(5).rect;
    EXPECT_TRUE(win_.near(static_cast<int>(304 + 20), static_cast<int>(gamma_on.y + 20), 0x191D25));
    const SDL_FRect alpha_on = widget(8).rect;
    EXPECT_TRUE(win_.near(static_cast<int>(alpha_on.x + 6), static_cast<int>(alpha_on.y + 20), 0xFF7A1A))
        << std::hex << win_.rgb(static_cast<int>(alpha_on.x + 6), static_cast<int>(alpha_on.y + 20));
    // beta has a problem: its Turn on is disabled, and its state word red.
    EXPECT_FALSE(widget(11).on_press);
    EXPECT_EQ(widget(11).description, "This mod cannot be used: see its error.");
    const SDL_FRect beta_on = widget(11).rect;
    int red = 0;
    for (int y = static_cast<int>(beta_on.y) - 140; y < beta_on.y; ++y) {
        for (int x = 304 + 52; x < 1240; ++x) red += win_.near(x, y, 0xF0605D, 8) ? 1 : 0;
    }
    EXPECT_GT(red, 30) << "the red state word and error line";
}

TEST_F(ModsPage, ACardIsLaidOutOncePerChangeNotPerFrame) {
    // A mod.ini of 200,000 junk lines: a few lines on the card, and once
    // laid out, measuring and drawing it again measures no text.
    std::string junk = manifest("junk");
    for (int i = 0; i < 200000; ++i) junk += "junk\n";
    mod("junk", junk);
    refresh(app());
    const q9mod::Mod& m = *q9mod::find_mod(app().mods, "junk");
    q9mod::OrderEntry entry{"junk", false};
    const std::vector<CardLine> lines = card_lines(app(), entry, m);
    EXPECT_LE(lines.size(), 2 + q9mod::kManifestTexts + 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const CardLine& l) {
        return plain(l.text) == "and " + std::to_string(200000 - q9mod::kManifestTexts) + " more lines like these";
    }));

    const float bottom = mod_card(app(), 100, 304, 0, entry, m, 900, false);
    const uint64_t measured = app().text->measured_bytes;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(mod_card(app(), 100, 304, 0, entry, m, 900, false), bottom);
    EXPECT_EQ(app().text->measured_bytes, measured);
    std::vector<std::string> drawn;
    std::vector<std::string>* const was = app().text->capture;
    app().text->capture = &drawn;
    mod_card(app(), 100, 304, 0, entry, m, 900, true);
    app().text->capture = was;
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                            [](const std::string& t) { return t.find("more lines like these") != std::string::npos; }));
    // A narrower card is laid out anew.
    EXPECT_GT(mod_card(app(), 100, 304, 0, entry, m, 300, false), bottom);
    EXPECT_GT(app().text->measured_bytes, measured);
}

TEST_F(ModsPage, EveryTextIsTranslated) {
    mod("alpha", manifest("alpha", "author = Ann\n[requires]\nbeta = 1\n"));
    mod("beta", manifest("beta", "[code]\nlinux = lib.so\nplatform = yes\ngameplay = yes\n", "2"));
    q9test::write_bytes(mods() / "beta" / "lib.so", "x");
    mod("lua", manifest("lua", "[script]\nmain = s/m.lua\nunsafe = yes\n"));
    q9test::write_bytes(mods() / "lua" / "s" / "m.lua", "x");
    for (const char* id : {"alpha", "beta"}) q9test::write_bytes(mods() / id / "data" / "DATA" / "X.BIN", id);
    order("alpha = on\nbeta = on\nlua = off\n");
    q9mod::ModState state;
    state.id = "beta";
    state.reason = "why";
    state.rows = {slider_row("beta", "k", "K")};
    ASSERT_TRUE(q9mod::save_state(data(), {state}, nullptr));
    refresh(app());
    app().mod_note = "Turned on alpha. Used from the next start.";

    std::vector<std::string> texts;
    for (const bool game : {false, true}) {
        app().game_look = game;
        frame();
        texts.insert(texts.end(), seen_->begin(), seen_->end());
    }
    // Texts put together from translated pieces and the mods' own names are
    // drawn as they are.
    std::vector<std::string> assembled;
    for (const q9mod::OrderEntry& e : app().mod_order.entries) {
        for (const CardLine& l : card_lines(app(), e, *q9mod::find_mod(app().mods, e.id))) {
            if (l.text.starts_with('\x01')) assembled.push_back(l.text.substr(1));
        }
    }
    const auto fixture = [&](const std::string& t) {
        if (t.find("Mod ") == 0 || t.find(utf8_of(data())) != std::string::npos ||
            q9test::path_as_drawn(t, utf8_of(data())) || t.starts_with("Installed: ")) {
            return true;
        }
        return std::any_of(assembled.begin(), assembled.end(),
                           [&](const std::string& a) { return a.find(t) != std::string::npos; }) ||
               t.find("in more than one mod") != std::string::npos || t.find("card lists") != std::string::npos ||
               t == "own.";  // the conflicts line's last word, wrapped onto a line of its own
    };
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        q9test::expect_drawn_translated(table.code, *form, texts,
                                        [&](const std::string& t) { return t.size() <= 1 || fixture(t); });
    }

    // Drawn in French.
    app().game_look = false;
    app().settings.language = "FR";
    app().languages = {{"FR", "Français"}};
    frame();
    win_.save_png("mods_page_fr.png");
    for (const char* t : {"Ouvrir le dossier des mods", "Chercher à nouveau", "Installés : 3, activés : 2.",
                          "Désactiver", "Monter", "DOSSIER DES MODS"}) {
        EXPECT_TRUE(win_.drew(t)) << t;
    }
}

}  // namespace
}  // namespace q9launcher
