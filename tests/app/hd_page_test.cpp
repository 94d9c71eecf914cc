// The HD Textures page and the Xbox import job with the App in-process:
// frames drawn by SDL's software renderer and read back by pixels, texts
// through the capture, the disk cache in a folder of the test, and the
// import run on a small PS2 game and its Xbox twin as an XDVDFS image.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/frame.h"
#include "app/hd_folders_in_use.h"
#include "app/hd_page.h"
#include "app/modal.h"
#include "app/play_summary.h"
#include "app/refresh.h"
#include "app/xbox_job.h"
#include "core/paths.h"
#include "settings/translate.h"
#include "tests/common/files.h"
#include "tests/common/guarded.h"
#include "tests/common/temp_dir.h"
#include "ui/draw.h"
#include "window_support.h"
#include "xbox_game_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace xi = q9asset::xboximport;
using namespace std::chrono_literals;

// The HD Textures page's index in the App. It selects the page, its scroll position and its side
// bar dot, so it has to follow the App's page order.
constexpr int kHdPage = 5;

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Packs a colour as 0xRRGGBB, the form the window's pixel checks take. Each part is rounded, not
// cut: 0.5 gives 127.5, which becomes 128 (0x80). The alpha is dropped.
uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The lines of `after` that `before` does not hold.
std::vector<std::string> new_lines(const std::string& before, const std::string& after) {
    const std::vector<std::string> old = lines_of(before);
    const std::set<std::string> had(old.begin(), old.end());
    std::vector<std::string> out;
    for (const std::string& line : lines_of(after)) {
        // Compares whole lines and ignores their order and number. A changed value shows up as one
        // new line; a line that was removed, moved or repeated does not show up at all.
        if (!had.count(line)) out.push_back(line);
    }
    return out;
}

using q9test::with_private_mounts;
using q9test::xbox_game;
using q9test::XboxGame;

// The links page_with_links hands to the page. They are global because a page function has no
// parameter for them; a test sets them before it draws with frame_with and empties them
// afterwards.
HdPackLinks g_links;
void page_with_links(App& app, Ui& ui, float x, float y, float w) { page_hd_with(app, ui, x, y, w, g_links); }

// Holds a real window with its App and a temporary folder for packs and images. A test changes the
// App's state, draws with frame(), then looks at the captured texts, the pixels or the widgets,
// and calls a widget's action directly instead of sending input. Nothing is drawn between frames,
// so a change shows only after the next frame().
class HdPage : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp leaves out the test's body, but GoogleTest still runs
        // TearDown, which is why TearDown looks at each thread before it joins it.
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win.open(1280, 720, &why)) << why;
        fs::create_directories(app().data_dir);
        // In a self-check run the cache is measured and cleared on the calling thread, so a test
        // can check the result at once. The two tests of the background jobs turn this off
        // themselves.
        app().check_run = true;
        app().page = kHdPage;
        app().keep_focus_visible = false;
    }
    void TearDown() override {
        if (app().xbox_thread.joinable()) {
            // The flag is set before the join, so a test that ended early does not wait for a
            // whole import. A job record without a thread, as the progress test makes, never gets
            // here.
            app().xbox_job->cancel.store(true);
            app().xbox_thread.join();
        }
        // Has to come before the joins: a job held by hold_jobs spins until `go` is set, and the
        // join would wait for ever. The joins themselves are needed because a std::thread
        // destroyed while joinable ends the program, and because the gate uses this fixture's
        // `go`.
        go = true;
        if (app().hd_clear_thread.joinable()) app().hd_clear_thread.join();
        if (app().hd_cache_thread.joinable()) app().hd_cache_thread.join();
    }
    // The cache's jobs (its measure, Clear cache) stop before they end
    // until `go` is set (TearDown sets it and joins them).
    void hold_jobs() {
        go = false;
        // The gate runs on the job's thread, so it only reads the atomic flag and sleeps. It stays
        // installed after `go` is set, and a test can close it again by setting `go` to false.
        app().job_gate = [this] {
            while (!go) std::this_thread::sleep_for(1ms);
        };
    }
    App& app() { return win.app; }

    // One frame, read back. A scroll above 0 takes a frame first: the frame
    // clamps it to the page's end for the next one.
    void frame(float scroll = 0) { frame_with(scroll, nullptr); }
    // Draws one frame with the given page function, or the App's own page when it is null. The
    // scroll is set anew each time, so a plain frame() goes back to the top of the page, and 1e6
    // stands for its end.
    void frame_with(float scroll, PageFunction page) {
        app().page_scroll[kHdPage] = scroll;
        const auto draw = [&] { page ? draw_frame_with(app(), page) : draw_frame(app()); };
        if (scroll > 0) draw();
        // The capture starts after the extra frame, so `seen` holds only the texts of the frame
        // that is read back. Code that looks at `seen` needs a frame drawn first.
        seen = &win.capture();
        draw();
        win.read_back();
    }
    // Every drawn text joined with spaces: wrapped sentences read whole.
    std::string all_text() const {
        // Texts drawn apart are joined too, so a check can span a label and its status, as "HD
        // texture cache Measuring..." does. For a text drawn in one piece, win.drew is the
        // stricter check.
        std::string out;
        for (const std::string& t : *seen) out += t + " ";
        return out;
    }
    bool shows(const std::string& text) const { return all_text().find(text) != std::string::npos; }
    // Null when no widget has exactly this description. The result points into the App's widget
    // list, so the tests look a widget up again after a frame instead of keeping the pointer.
    const Widget* widget(const std::string& description) const {
        for (const Widget& w : win.app.widgets) {
            if (w.description == description) return &w;
        }
        return nullptr;
    }
    const Widget* widget_starting(const std::string& start) const {
        for (const Widget& w : win.app.widgets) {
            if (w.description.rfind(start, 0) == 0) return &w;
        }
        return nullptr;
    }
    // Found by its place, the third widget of the frame, not by its text. A widget added before it
    // on the page moves it, and this index has to follow. at() throws when the frame has fewer
    // widgets.
    const Widget* open_pack() const { return &win.app.widgets.at(2); }
    const Widget* remove_pack() const { return widget("Stops using the folder from the next start (its files stay)."); }
    const Widget* import_button() const {
        return widget(
            "Choose your Xbox disc image of the game (.iso or .xiso). The import runs on this computer in about a "
            "minute.");
    }
    // The widget right after the Import button. With no Import button import_index() is -1 and
    // this would give widget 0, so the tests check import_index() before they use it.
    const Widget* xbox_open() const { return &win.app.widgets.at(size_t(import_index() + 1)); }
    const Widget* xbox_remove() const {
        return widget("Deletes the imported textures (your disc image is not touched).");
    }
    const Widget* clear_button() const { return widget_starting("Deletes the converted textures."); }
    int import_index() const {
        for (size_t i = 0; i < win.app.widgets.size(); ++i) {
            if (win.app.widgets[i].description.rfind("Choose your Xbox disc image", 0) == 0) return int(i);
        }
        return -1;
    }
    // Whether a pixel of column x between y0 and y1 is within 12 of `colour`
    // (a bullet row's dot).
    bool dot_between(int x, float y0, float y1, SDL_FColor colour) const {
        // The range is cut to the window, so a row partly outside it does not read pixels that do
        // not exist. Row y1 itself is not looked at.
        for (int y = std::max(0, int(y0)); y < std::min(win.height(), int(y1)); ++y) {
            if (win.near(x, y, rgb_of(colour), 12)) return true;
        }
        return false;
    }
    // Polls the import as the main loop does, a frame at a time, until it
    // ends; false when it does not end in two minutes.
    bool run_import() {
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < until) {
            // poll_xbox returns true in the one call that takes the job's end. Until then a frame
            // is drawn after each poll, so the progress dialog is drawn while the job's thread
            // works.
            if (poll_xbox(app())) return true;
            frame();
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    fs::path xbox_folder() const { return xbox_textures_folder(win.app); }
    // An import folder with its status file, as an earlier import left it.
    void earlier_import(int64_t written = 7) {
        // The page takes its figures from the status file, not from the textures. With the default
        // it shows 7 textures, 3 MB (3 * 1048576 bytes) and old.iso, although the folder holds one
        // file of 100 bytes.
        xi::Result r;
        r.ok = true;
        r.written = uint64_t(written);
        r.bytes = 3 * 1048576;
        q9test::write_bytes(xbox_folder() / "a.dds", q9test::pattern(100, 2));
        q9test::write_bytes(xbox_folder() / xi::kInfoName, xi::status_text("old.iso", 1000, 0, 0, r));
        refresh_xbox_status(app());
    }
    // A pack folder with `images` textures named as the game's pack index
    // names them, and `others` images of other names.
    fs::path pack_with(int images, int others = 0) {
        // The folder's name comes from the two counts, so pack_with(3) gives "pack3-0" each time
        // and a second call writes the same files again. The textures are named "1-00002a14.dds",
        // "2-00002a14.dds" and so on. They are empty, because the page's count goes by the names.
        const fs::path dir = tmp / ("pack" + std::to_string(images) + "-" + std::to_string(others));
        fs::create_directories(dir);
        for (int i = 0; i < images; ++i)
            q9test::write_bytes(dir / (std::to_string(i + 1) + "-00002a14.dds"), std::string_view());
        for (int i = 0; i < others; ++i) q9test::write_bytes(dir / ("cover" + std::to_string(i) + ".png"), "x");
        return dir;
    }
    void use_pack(const fs::path& dir) {
        app().settings.hd_pack_dir = dir.empty() ? std::string() : dir.string();
        // The count the page shows is taken here, not by the frame. After files in the folder
        // change, a test calls use_pack again with the same folder to have them counted anew. The
        // setting is changed in memory only, not saved.
        refresh_hd_folder(app(), true);
    }

    q9test::TempDir tmp;
    q9test::AppWindow win;
    const std::vector<std::string>* seen = nullptr;
    // Atomic because the test's thread writes it while a job's thread reads it.
    std::atomic<bool> go{true};  // see hold_jobs
};

// ---------------------------------------------------------------- the pack card

TEST_F(HdPage, PackStatusForEachFolder) {
    // One folder state and what it must show in three places: the page's card, the side bar and
    // the Play summary. The three do not always agree: a pack that is fine but switched off has a
    // warning dot on the card, no dot in the side bar and a good dot in the summary.
    struct Case {
        const char* name;
        fs::path folder;
        bool hd_on;
        std::string status;
        SDL_FColor colour;
        bool open, remove;
        std::optional<SDL_FColor> side;  // the side bar's dot: the same word as the status
        const char* summary;             // the Play summary's words for the pack, and its dot
        SummaryDot summary_dot;
    };
    const std::vector<Case> cases = {
        {"none",
         {},
         true,
         "The game draws its own textures.",
         palette::text_faint,
         false,
         false,
         std::nullopt,
         ", no HD pack",
         SummaryDot::good},
        {"missing", tmp / "gone", true, "The folder is not there (moved or on a drive that is not connected).",
         palette::danger, false, true, palette::danger, ", the HD pack folder is not there", SummaryDot::danger},
        {"no images", pack_with(0), true, "No .dds / .png images in it: not a texture pack folder?", palette::warning,
         true, true, palette::warning, ", no image in the HD pack folder", SummaryDot::warning},
        {"images", pack_with(3), true, "3 images (.dds / .png). Used from the next start.", palette::good, true, true,
         std::nullopt, ", HD pack", SummaryDot::good},
        // Only what the game takes from the folder counts.
        {"an image of another name", pack_with(3, 1), true, "3 images (.dds / .png). Used from the next start.",
         palette::good, true, true, std::nullopt, ", HD pack", SummaryDot::good},
        {"only images of other names", pack_with(0, 2), true,
         "Its .dds / .png images are not named for the game's textures, so none is used: not a texture pack folder?",
         palette::warning, true, true, palette::warning, ", no image in the HD pack folder", SummaryDot::warning},
        {"one image", pack_with(1), true, "1 image (.dds / .png). Used from the next start.", palette::good, true,
         true, std::nullopt, ", HD pack", SummaryDot::good},
        {"HD off", pack_with(3), false,
         "3 images (.dds / .png). Used from the next start, but HD TEXTURES is off (Settings > Graphics).",
         palette::warning, true, true, std::nullopt, ", HD pack off", SummaryDot::good},
    };
    for (const Case& c : cases) {
        // The cases share one window and one App, so both the folder and the switch are set for
        // each case, and nothing carries over from the case before.
        use_pack(c.folder);
        app().settings.hd_textures = c.hd_on;
        frame();
        EXPECT_TRUE(shows(c.status)) << c.name << ": " << all_text();
        EXPECT_EQ(win.drew("None chosen."), c.folder.empty()) << c.name;
        if (!c.folder.empty()) {
            EXPECT_TRUE(win.drew(c.folder.string())) << c.name;
        }
        EXPECT_TRUE(win.drew("FOLDER")) << c.name;
        // The status dot: below the heading (22.5) and the folder's line
        // (23.76 + 8), 11 into the row, 6 into the card's content.
        EXPECT_TRUE(win.near(304 + 24 + 6, int(100 + 20 + 22.5f + 23.76f + 8 + 11), rgb_of(c.colour), 10))
            << c.name << std::hex << " " << win.rgb(334, 185);
        // A disabled button is still in the widget list but has no action, so enabled or disabled
        // is read from on_press. For a missing folder Open is off while Remove stays on, since the
        // setting can still be cleared.
        EXPECT_EQ(bool(open_pack()->on_press), c.open) << c.name;
        ASSERT_NE(remove_pack(), nullptr);
        EXPECT_EQ(bool(remove_pack()->on_press), c.remove) << c.name;
        if (std::string(c.name) == "HD off") win.save_png("hd_page_pack_off.png");
        const std::optional<SDL_FColor> side = page_dot(app(), kHdPage);
        EXPECT_EQ(side.has_value(), c.side.has_value()) << c.name;
        if (side && c.side) EXPECT_EQ(rgb_of(*side), rgb_of(*c.side)) << c.name;
        // The sixth summary line is the one that speaks of the pack. The label is checked next, so
        // a changed order of the lines fails there and not in the texts.
        const SummaryLine settings = summary_lines(app(), app().launcher_dir / "dadezo_zovi", true).at(5);
        ASSERT_EQ(settings.label, "Settings");
        const std::string piece = c.summary;
        // Without this check a value shorter than the expected words would make the subtraction
        // below wrap around, and substr would throw instead of reporting a failure.
        ASSERT_GE(settings.value.size(), piece.size());
        // Only the end of the value is compared: the words for the pack come last, after the other
        // settings.
        EXPECT_EQ(settings.value.substr(settings.value.size() - piece.size()), piece)
            << c.name << ": " << settings.value;
        EXPECT_EQ(settings.dot, c.summary_dot) << c.name;
    }
    // The card, in the card colour, ends 10 below the status row.
    EXPECT_TRUE(win.near(310, 110, rgb_of(palette::panel), 3));
}

TEST_F(HdPage, ImageCountStopsAtTheLimit) {
    // One image more than the limit. The count gives up at 100000 and shows a plus; with one file
    // deleted exactly 100000 are left and the plus is gone, so the plus means "more than", not "at
    // least".
    const fs::path dir = pack_with(100001);
    use_pack(dir);
    frame();
    EXPECT_TRUE(shows("100000+ images (.dds / .png). Used from the next start.")) << all_text();
    fs::remove(dir / "1-00002a14.dds");
    use_pack(dir);
    frame();
    EXPECT_TRUE(shows("100000 images (.dds / .png). Used from the next start.")) << all_text();
}

// A folder chosen in a dialog, then Remove: their lines, the setting saved.
TEST_F(HdPage, ChosenFolderAndRemove) {
    struct Case {
        fs::path folder;
        std::string note;
    };
    // The order matters: the checks after the loop use the last case. They show that a folder that
    // is not there is still stored and saved, and that Remove then works on it.
    const std::vector<Case> cases = {{pack_with(2), "Folder chosen: in use from the next start."},
                                     {pack_with(0), "Chosen, but no .dds / .png images were found in it."},
                                     {tmp / "none", "That folder is not there."}};
    for (const Case& c : cases) {
        const int generation = app().hd_generation;
        apply_chosen_path(app(), DialogKind::HdPack, c.folder.string());
        EXPECT_EQ(app().hd_note, c.note);
        // Each choice raises the generation, also that of an empty or missing folder.
        EXPECT_GT(app().hd_generation, generation);
        frame();
        EXPECT_TRUE(win.drew("Last change"));
        EXPECT_TRUE(shows(c.note)) << all_text();
    }
    EXPECT_NE(text_of(settings_file(app().data_dir)).find(cases.back().folder.string()), std::string::npos);
    frame();
    ASSERT_TRUE(remove_pack() && remove_pack()->on_press);
    // The action clears the setting and saves it at once, so the file is checked before another
    // frame is drawn.
    remove_pack()->on_press();
    EXPECT_TRUE(app().settings.hd_pack_dir.empty());
    EXPECT_EQ(text_of(settings_file(app().data_dir)).find(cases.back().folder.string()), std::string::npos);
    frame();
    EXPECT_TRUE(shows("No HD pack from the next start.")) << all_text();
    EXPECT_TRUE(win.drew("None chosen."));
}

// ---------------------------------------------------------------- the switches

TEST_F(HdPage, HdTexturesSwitchSavesOnlyItsKey) {
    // Looks the row up by the start of its text, which both forms of the row share: the page's own
    // and the longer one of the Settings page, which also tells of the F4 key.
    const auto hd_row = [&] { return widget_starting("The HD texture pack given at start"); };
    // No pack and no import: the page's own row, with the short help.
    frame();
    ASSERT_NE(hd_row(), nullptr);
    EXPECT_EQ(hd_row()->description, "The HD texture pack given at start (applies when the game next starts).");
    EXPECT_TRUE(win.drew("HD TEXTURES"));
    // A chosen pack: the Settings page's row 22.
    use_pack(pack_with(1));
    frame();
    ASSERT_NE(hd_row(), nullptr);
    EXPECT_NE(hd_row()->description.find("F4 switches"), std::string::npos) << hd_row()->description;

    // Puts a settings file on disk that matches the App. The file is then edited behind the App's
    // back, so memory and disk hold different pack folders when the switch is pressed.
    save_settings(app(), true);
    const fs::path ini = settings_file(app().data_dir);
    // The game changes another key meanwhile: the merge keeps it.
    std::string game = text_of(ini);
    const std::string old_pack = "hd_pack_dir = " + app().settings.hd_pack_dir;
    ASSERT_NE(game.find(old_pack), std::string::npos) << game;
    game.replace(game.find(old_pack), old_pack.size(), "hd_pack_dir = /the/game/chose/this");
    q9test::write_bytes(ini, std::string_view(game));

    const int generation = app().hd_generation;
    ASSERT_TRUE(app().settings.hd_textures);
    hd_row()->on_press();
    EXPECT_FALSE(app().settings.hd_textures);
    // Compared with the edited file, exactly one line may be new. If the save wrote all the App
    // holds, the old pack folder would come back as a second new line.
    const std::vector<std::string> changed = new_lines(game, text_of(ini));
    ASSERT_EQ(changed.size(), 1u) << text_of(ini);
    EXPECT_NE(changed[0].find("false"), std::string::npos) << changed[0];
    // This switch leaves the generation alone, unlike the XBOX TEXTURES switch and the choice of a
    // folder, which raise it.
    EXPECT_EQ(app().hd_generation, generation);

    // A step that changes nothing writes nothing.
    const std::string now = text_of(ini);
    // With the file gone, any save would create it again, even one with the same contents. The
    // step of -1 is made with the switch already off, so it must not save. The file is put back
    // before the steps that do save.
    fs::remove(ini);
    frame();
    hd_row()->on_step(-1);
    EXPECT_FALSE(fs::exists(ini));
    q9test::write_bytes(ini, std::string_view(now));
    hd_row()->on_step(+1);
    EXPECT_TRUE(app().settings.hd_textures);
    frame();
    // A click with a position, 10 into the row from its corner, has to toggle just as on_press
    // does.
    hd_row()->on_press_at(hd_row()->rect.x + 10, hd_row()->rect.y + 10);
    EXPECT_FALSE(app().settings.hd_textures);
    EXPECT_EQ(new_lines(now, text_of(ini)), std::vector<std::string>{}) << "off again, as it was";
}

TEST_F(HdPage, XboxSwitchOnlyWithAnImport) {
    const auto xbox_row = [&] { return widget_starting("The textures imported from your Xbox disc"); };
    // The setting is on from the start, so the missing row below can only come from the missing
    // import.
    app().settings.xbox_textures = true;
    frame();
    EXPECT_EQ(xbox_row(), nullptr);
    EXPECT_TRUE(shows("Not imported.")) << all_text();
    // The height of the page as last drawn, kept to show that the row adds exactly its own 68 and
    // nothing else on the page grows.
    const float without = app().page_height;

    earlier_import();
    frame();
    ASSERT_NE(xbox_row(), nullptr);
    EXPECT_NEAR(app().page_height - without, 68, 0.01) << "the section below moves down";
    const int generation = app().hd_generation;
    xbox_row()->on_press();
    EXPECT_FALSE(app().settings.xbox_textures);
    EXPECT_EQ(app().hd_generation, generation + 1);
    // The switch is off by now, so a step to the left changes nothing, and the generation must
    // stay where the press put it.
    xbox_row()->on_step(-1);
    EXPECT_EQ(app().hd_generation, generation + 1) << "no change, no new generation";
    EXPECT_NE(text_of(settings_file(app().data_dir)).find("xbox_textures = false"), std::string::npos);
    frame(1e6);
    EXPECT_TRUE(shows("7 textures imported. Size: 3 MB. From: old.iso. XBOX TEXTURES is off.")) << all_text();
}

// ---------------------------------------------------------------- the cache

TEST(HdCache, SizeAndClearing) {
    q9test::TempDir tmp;
    const fs::path cache = hd_cache_folder(tmp.path());
    EXPECT_EQ(cache, tmp.path() / "cache" / "hd");
    EXPECT_EQ(hd_cache_size(cache).files, 0u);
    EXPECT_TRUE(clear_hd_cache(cache, nullptr)) << "a missing cache is clear";

    q9test::write_bytes(cache / "aa" / "x.q9hc", q9test::pattern(1000, 1));
    q9test::write_bytes(cache / "aa" / "y.q9hc.tmp", q9test::pattern(10, 1));
    q9test::write_bytes(cache / "aa" / "keep.txt", q9test::pattern(10, 1));
    q9test::write_bytes(cache / "ab" / "z.q9hc", q9test::pattern(24, 1));
    q9test::write_bytes(cache / "ab" / "cd" / "deep.q9hc", q9test::pattern(5, 1));
    q9test::write_bytes(cache / "top.q9hc", q9test::pattern(7, 1));
    // Counted are the .q9hc files at any depth: x (1000), z (24), deep (5) and top (7), 1036 bytes
    // in four files. The .tmp and the .txt file are left out.
    const HdCacheSize size = hd_cache_size(cache);
    EXPECT_EQ(size.files, 4u);
    EXPECT_EQ(size.bytes, 1000u + 24 + 5 + 7);

    std::string error;
    // Clearing takes another set of files than the size does. It looks only in the folders
    // directly below the cache and also takes the .q9hc.tmp files, which the size leaves out. So
    // deep and top are still counted afterwards, and a cleared cache need not be an empty one.
    EXPECT_TRUE(clear_hd_cache(cache, &error)) << error;
    EXPECT_FALSE(fs::exists(cache / "aa" / "x.q9hc"));
    EXPECT_FALSE(fs::exists(cache / "aa" / "y.q9hc.tmp"));
    EXPECT_TRUE(fs::exists(cache / "aa" / "keep.txt"));
    EXPECT_FALSE(fs::exists(cache / "ab" / "z.q9hc"));
    EXPECT_TRUE(fs::exists(cache / "ab" / "cd" / "deep.q9hc")) << "only one level below is cleared";
    EXPECT_TRUE(fs::exists(cache / "top.q9hc")) << "directly in the folder: counted, kept";
    EXPECT_EQ(hd_cache_size(cache).files, 2u);

    // A folder with a cache file's name that is not empty cannot go.
    q9test::write_bytes(cache / "aa" / "x.q9hc" / "inner", q9test::pattern(3, 1));
    EXPECT_FALSE(clear_hd_cache(cache, &error));
    EXPECT_EQ(error, "1 entries could not be deleted (in use by a running game?)");
    // A link to a folder elsewhere is not entered.
    q9test::TempDir other;
    q9test::write_bytes(other / "mine.q9hc", q9test::pattern(3, 1));
    fs::create_directory_symlink(other.path(), cache / "link");
    // The result is not checked: the x.q9hc folder from above is still there and makes this call
    // fail in any case. What counts is that the linked folder keeps its file.
    clear_hd_cache(cache, nullptr);
    EXPECT_TRUE(fs::exists(other / "mine.q9hc"));

    // Asked to stop (the App's end): it ends before the next entry, and
    // what stays is no failure.
    q9test::write_bytes(cache / "ab" / "w.q9hc", q9test::pattern(24, 1));
    std::stop_source stop;
    // Requested before the call, so not one entry is handled. The undeletable x.q9hc folder is
    // still there too: true as the result shows that the clearing stopped before it got that far.
    stop.request_stop();
    error.clear();
    EXPECT_TRUE(clear_hd_cache(cache, &error, stop.get_token())) << error;
    EXPECT_TRUE(fs::exists(cache / "ab" / "w.q9hc"));
}

TEST_F(HdPage, CacheMeasuredEveryFiveSecondsAndCleared) {
    const fs::path cache = hd_cache_folder(app().data_dir);
    frame();
    EXPECT_TRUE(shows("Empty: the game fills it as it draws the pack's textures.")) << all_text();
    ASSERT_NE(clear_button(), nullptr);
    // The button stays on the page when there is nothing to clear, only without its action.
    EXPECT_FALSE(clear_button()->on_press);

    // Together 1573864 bytes, 1.5 MB, shown as 2 MB. After the clearing only the 1000 bytes of
    // top.q9hc are left, which show as 0 MB and not as "Empty", since there is still a file.
    q9test::write_bytes(cache / "aa" / "x.q9hc", std::vector<uint8_t>(1572864, 1));
    q9test::write_bytes(cache / "top.q9hc", std::vector<uint8_t>(1000, 1));
    // Makes the earlier, empty measure look fresh. The files just written must not show up until
    // it expires.
    app().hd_cache_ticks = SDL_GetTicks();  // measured just now
    frame();
    EXPECT_TRUE(shows("Empty: the game fills it")) << "the measure is kept for 5 s";
    // A measure taken 5001 ms ago (SDL's ticks count from its start) has expired.
    while (SDL_GetTicks() <= 5002) std::this_thread::sleep_for(50ms);
    // The wait above keeps this subtraction above 0: the ticks are at least 5003 here, which gives
    // 2. Below 5001 the unsigned value would wrap around, and 0 is the value that stands for no
    // measure yet.
    app().hd_cache_ticks = SDL_GetTicks() - 5001;
    frame();
    EXPECT_TRUE(shows("2 MB of textures converted from the pack, read back on later races.")) << all_text();
    EXPECT_TRUE(clear_button() && clear_button()->on_press);
    const float row_y = clear_button()->rect.y;
    EXPECT_TRUE(dot_between(304 + 4 + 6, row_y - 40, row_y, palette::good));
    win.save_png("hd_page_cache.png");

    clear_button()->on_press();
    frame();
    EXPECT_TRUE(win.drew("Cleared."));
    EXPECT_TRUE(shows("0 MB of textures converted")) << "measured again on the next frame: " << all_text();
    EXPECT_TRUE(fs::exists(cache / "top.q9hc"));

    // A folder in a cache file's place that is not empty cannot be deleted, so the second clearing
    // fails and the card has to give the reason in place of "Cleared.".
    q9test::write_bytes(cache / "aa" / "x.q9hc" / "inner", q9test::pattern(3, 1));
    frame();
    clear_button()->on_press();
    frame();
    EXPECT_TRUE(shows("1 entries could not be deleted (in use by a running game?)")) << all_text();
}

// Outside a self-check run the cache is walked on a job: the page says it is
// measuring (Clear cache off) and asks for frames until the sums come, then
// shows what the walk on the main thread shows, pixel for pixel. A measure
// under way when the cache is cleared is dropped.
TEST_F(HdPage, CacheMeasuredBehindThePage) {
    const fs::path cache = hd_cache_folder(app().data_dir);
    q9test::write_bytes(cache / "aa" / "x.q9hc", std::vector<uint8_t>(1572864, 1));
    frame();  // a self-check run's: measured at once
    ASSERT_TRUE(shows("2 MB of textures converted from the pack, read back on later races.")) << all_text();
    // The texts and the pixels of the frame measured on the main thread are kept as the model for
    // the job's result further down.
    const std::vector<std::string> texts = win.captured();
    const auto pixels = [&] {
        std::vector<uint32_t> out;
        for (int y = 0; y < win.height(); ++y) {
            for (int x = 0; x < win.width(); ++x) out.push_back(win.rgb(x, y));
        }
        return out;
    };
    const std::vector<uint32_t> picture = pixels();

    // The job's thread stops here once it has walked the cache.
    hold_jobs();
    // Only now do the measures go to a job. The gate has to be in place first, or the job could
    // end before the page is seen measuring. The ticks, the sum and the flag go back to their
    // state before any measure, so the page has no earlier result to show.
    app().check_run = false;
    app().hd_cache_ticks = 0;
    app().hd_cache_bytes = 0;
    app().hd_cache_present = false;
    // Draws until the page has taken the job's result, for the frame is what collects it. It gives
    // up after 30000 rounds of at least 1 ms each and then returns false.
    const auto measured = [&] {
        for (int i = 0; i < 30000 && app().hd_cache_job; ++i) {
            std::this_thread::sleep_for(1ms);
            frame();
        }
        return !app().hd_cache_job;
    };
    frame();
    ASSERT_TRUE(app().hd_cache_job);
    EXPECT_TRUE(shows("HD texture cache Measuring...")) << all_text();
    EXPECT_FALSE(clear_button() && clear_button()->on_press);
    // A wanted time of infinity means no frame is asked for, so any value below 1e300 means the
    // page did ask.
    EXPECT_LT(app().frame_wanted_at, 1e300) << "the next frame looks for the sums";
    win.save_png("hd_page_cache_measuring.png");
    go = true;
    ASSERT_TRUE(measured());
    // Not only the cache card but the whole window has to match: the measure on a job may not
    // leave any other trace on the page.
    EXPECT_EQ(win.captured(), texts);
    EXPECT_TRUE(pixels() == picture);

    // Cleared while a measure runs: its sums are not taken.
    ASSERT_TRUE(clear_button() && clear_button()->on_press);
    // Copied while the button is on, because it has no action once a measure runs. Calling the
    // copy then stands for a clearing that comes in the middle of a measure.
    const std::function<void()> clear = clear_button()->on_press;
    go = false;
    // Ticks of 0 make the next frame start a new measure. With `go` false again, that job walks
    // the full cache and is then held with its sums not yet handed over.
    app().hd_cache_ticks = 0;
    frame();
    ASSERT_TRUE(app().hd_cache_job);
    clear();
    go = true;
    // The dropped sums give way to a measure of the cleared folder.
    ASSERT_TRUE(measured());
    EXPECT_TRUE(win.drew("Cleared."));
    // The held job had seen the 1572864 bytes. Had its sums been taken after the clearing, the
    // card would show 2 MB here.
    EXPECT_TRUE(shows("Empty: the game fills it as it draws the pack's textures.")) << all_text();
}

// Outside a self-check run Clear cache deletes on a job: the page says it
// is clearing, the button off and no measure taken, and asks for frames
// until the job ends; then it says it cleared and shows the emptied cache,
// measured again.
TEST_F(HdPage, CacheClearedBehindThePage) {
    const fs::path cache = hd_cache_folder(app().data_dir);
    // Three files of 1 MiB in two folders, so the card shows exactly 3 MB with no rounding.
    for (const char* name : {"aa/x.q9hc", "aa/y.q9hc", "ab/z.q9hc"}) {
        q9test::write_bytes(cache / name, std::vector<uint8_t>(1048576, 1));
    }
    frame();
    ASSERT_TRUE(shows("3 MB of textures converted from the pack, read back on later races.")) << all_text();

    // The job's thread stops here once it has deleted the files.
    hold_jobs();
    app().check_run = false;
    ASSERT_TRUE(clear_button() && clear_button()->on_press);
    // Copied so that the same press can be made twice: the frame drawn while it clears leaves the
    // button without an action.
    const std::function<void()> clear = clear_button()->on_press;
    clear();
    ASSERT_TRUE(app().hd_clear_job);
    clear();  // a second press while it runs starts nothing
    // Set to "no frame wanted" first, so the finite value found after the frame must come from
    // that frame.
    app().frame_wanted_at = std::numeric_limits<double>::infinity();
    frame();
    EXPECT_TRUE(shows("HD texture cache Clearing the cache...")) << all_text();
    EXPECT_FALSE(shows("Cleared.")) << all_text();
    EXPECT_TRUE(clear_button() && !clear_button()->on_press) << "off while it clears";
    EXPECT_FALSE(app().hd_cache_job) << "no measure of a cache being deleted";
    EXPECT_LT(app().frame_wanted_at, 1e300) << "the next frame looks for the end";
    win.save_png("hd_page_cache_clearing.png");

    go = true;
    // Waits for more than the end of the clearing. A new measure follows it, maybe a frame later,
    // so the loop goes on until no job is left and the ticks are no longer 0, which means that the
    // cleared cache has been measured.
    for (int i = 0; i < 30000 && (app().hd_clear_job || app().hd_cache_job || app().hd_cache_ticks == 0); ++i) {
        std::this_thread::sleep_for(1ms);
        frame();
    }
    ASSERT_FALSE(app().hd_clear_job);
    // The frame that sees the end of the job also joins its thread, so the next clearing can start
    // a new one.
    EXPECT_FALSE(app().hd_clear_thread.joinable());
    frame();
    EXPECT_TRUE(win.drew("Cleared."));
    EXPECT_TRUE(shows("Empty: the game fills it as it draws the pack's textures.")) << all_text();
    EXPECT_FALSE(fs::exists(cache / "aa" / "x.q9hc"));
    EXPECT_FALSE(clear_button()->on_press) << "nothing left to clear";
}

// ---------------------------------------------------------------- the Xbox import

TEST_F(HdPage, XboxImportEndToEnd) {
    const XboxGame& g = xbox_game();
    app().game_dir = g.folder;
    // Off, and saved as off, so that the checks further down prove that the import itself turns
    // the switch on and saves it.
    app().settings.xbox_textures = false;
    save_settings(app(), true);
    const int generation = app().hd_generation;
    testing::internal::CaptureStdout();
    apply_chosen_path(app(), DialogKind::XboxImage, g.image.string());
    ASSERT_TRUE(app().xbox_job) << app().xbox_note;
    // The result is kept and checked only after the captured output has been fetched: an ASSERT
    // that returned here would leave stdout redirected for the tests that follow.
    const bool ended = run_import();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    // The poll that returned true has already tidied up: the job record is dropped, the thread
    // joined and the progress dialog closed.
    EXPECT_FALSE(app().xbox_job);
    EXPECT_FALSE(app().xbox_thread.joinable());
    EXPECT_FALSE(app().modal_open);
    // The kind goes with the note's dot: 1 is a success in the good colour, 2 a failure in the
    // danger colour, and 0 a plain note such as a cancelled import or a removal.
    EXPECT_EQ(app().xbox_note_kind, 1);
    EXPECT_EQ(app().xbox_note,
              "1 textures imported. Used from the next start. It is a small improvement: some building fronts, signs "
              "and car paint are somewhat sharper.");
    EXPECT_NE(out.find("q9launcher: Xbox textures imported: 1 written (0 car paints), 0.0 MB, "), std::string::npos)
        << out;
    EXPECT_TRUE(app().settings.xbox_textures);
    EXPECT_NE(text_of(settings_file(app().data_dir)).find("xbox_textures = true"), std::string::npos);
    EXPECT_EQ(app().hd_generation, generation + 1);
    EXPECT_TRUE(app().xbox_status.found);
    // The folder the import works in must be gone at the end, here as well as after a failure.
    EXPECT_FALSE(fs::exists(xi::partial_path(xbox_folder())));

    frame(1e6);
    EXPECT_TRUE(shows("1 textures imported. Size: 0 MB. From: xbox.iso.")) << all_text();
    ASSERT_GE(import_index(), 0);
    const float row_y = import_button()->rect.y;
    EXPECT_TRUE(dot_between(304 + 4 + 6, row_y - 60, row_y, palette::good)) << "the last change in the good colour";
    EXPECT_TRUE(xbox_open()->on_press && xbox_remove()->on_press);
    win.save_png("hd_page_xbox_imported.png");
}

TEST_F(HdPage, XboxImportFailures) {
    const XboxGame& g = xbox_game();
    app().game_dir = g.folder;
    const fs::path zeros = tmp / "zeros.iso";
    // 102400 zero bytes: the file is there and can be read, but has no XDVDFS signature. So the
    // start accepts it, and the error comes from the job.
    q9test::write_bytes(zeros, std::vector<uint8_t>(102400, 0));
    start_xbox_import(app(), zeros);
    ASSERT_TRUE(run_import());
    EXPECT_EQ(app().xbox_note, "The import failed. Not an Xbox disc image (no XDVDFS volume in it).");
    EXPECT_EQ(app().xbox_note_kind, 2);
    // A failed import leaves neither its folder nor a partial one behind, and does not turn the
    // switch on.
    EXPECT_FALSE(fs::exists(xbox_folder()));
    EXPECT_FALSE(fs::exists(xi::partial_path(xbox_folder())));
    EXPECT_FALSE(app().settings.xbox_textures);
    frame(1e6);
    EXPECT_TRUE(dot_between(304 + 4 + 6, import_button()->rect.y - 60, import_button()->rect.y, palette::danger));

    // A free space that cannot be measured (0 on /proc) does not stop the start.
    app().data_dir = "/proc/self/q9-no-data";
    start_xbox_import(app(), zeros);
    // The job has to exist: a refusal for lack of space would have left none. It then fails for
    // the same reason as before, because of the image and not the data folder.
    EXPECT_TRUE(app().xbox_job);
    ASSERT_TRUE(run_import());
    EXPECT_EQ(app().xbox_note, "The import failed. Not an Xbox disc image (no XDVDFS volume in it).");
    // Back to the window's own data folder, which the code after this expects.
    app().data_dir = win.data / "data";

    // A data folder on a 150 MiB tmpfs: refused before any thread starts.
    const fs::path small = tmp / "small";
    fs::create_directories(small);
    // The mount is made in a child process, so it never shows in the rest of the system. What the
    // child does to the App stays in the child, which is why the state comes back as one string
    // and the data folder and the note need not be put back here.
    const std::string text = with_private_mounts([&]() -> std::string {
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=150m") != 0) return "skip: no tmpfs";
        app().data_dir = small / "data";
        // A note that is already there, so the check shows that the refusal replaces it and not
        // merely that a note exists.
        app().xbox_note = "earlier";
        start_xbox_import(app(), g.image);
        return app().xbox_note + "|" + std::to_string(app().xbox_note_kind) + "|" +
               (app().xbox_job ? "job" : "no job") + "|" + (app().xbox_thread.joinable() ? "thread" : "no thread");
    });
    if (text.rfind("skip: ", 0) == 0) {
        // On a developer's machine without the rights to mount, the test is skipped. In CI that
        // counts as a failure, so the check cannot drop out unnoticed.
        if (std::getenv("CI")) FAIL() << text;
        GTEST_SKIP() << text;
    }
    EXPECT_EQ(text, "The import failed. Not enough free space (about 200 MB needed).|2|no job|no thread");
}

// The progress dialog and the page while a job runs, with a job record
// whose progress the test writes (no thread).
TEST_F(HdPage, ProgressDialogWhileTheImportRuns) {
    // With an import present, Remove would be enabled. That it is off further down can then only
    // come from the running job.
    earlier_import();
    auto job = std::make_shared<App::XboxJob>();
    job->progress = {0, 3, 9, "tracks", 0};
    app().xbox_job = job;
    app().xbox_note = "before";

    EXPECT_FALSE(poll_xbox(app()));
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Importing Xbox textures");
    // The bar is shared by two steps, each with one half. In step 0, 3 of 9 gives 0.5 * 3 / 9,
    // about 0.17. Step 1 starts at 0.5, so 2 of 4 further down gives 0.5 + 0.25 = 0.75.
    EXPECT_NEAR(app().modal.progress, 0.5f * 3 / 9, 1e-6);
    ASSERT_EQ(app().modal.buttons.size(), 1u);
    EXPECT_EQ(app().modal.buttons[0].label, "Cancel");
    frame();
    EXPECT_TRUE(win.drew("Importing Xbox textures"));
    EXPECT_TRUE(shows("Reading the game's files: 3 / 9. Textures written: 0.")) << all_text();
    win.save_png("hd_page_xbox_progress.png");

    // Back closes it; the next frame brings it back.
    close_modal(app());
    EXPECT_FALSE(poll_xbox(app()));
    EXPECT_TRUE(app().modal_open);

    // Cancel: the flag is set and the body says so until the run returns.
    run_modal_button(app());
    // The dialog's only button sets the flag and no more. The job is not finished by that, so the
    // polls below go on returning false until the record says it has ended.
    EXPECT_TRUE(job->cancel.load());
    {
        // The mutex guards the progress and the result, which in a real run the import's thread
        // writes. The test keeps to the same rule, and the block ends the lock before poll_xbox
        // looks at them.
        std::lock_guard<std::mutex> hold(job->mutex);
        job->progress = {1, 2, 4, "cars", 5};
    }
    EXPECT_FALSE(poll_xbox(app()));
    frame();
    EXPECT_TRUE(shows("Building the textures: 2 / 4. Textures written: 5. Cancelling...")) << all_text();
    EXPECT_NEAR(app().modal.progress, 0.75f, 1e-6);

    // A second start does nothing.
    start_xbox_import(app(), tmp / "other.iso");
    // The same record, no thread and the old note: the call ended before it touched anything of
    // the running import.
    EXPECT_EQ(app().xbox_job, job);
    EXPECT_FALSE(app().xbox_thread.joinable());
    EXPECT_EQ(app().xbox_note, "before");

    // Import and Remove are disabled meanwhile, Open is kept.
    close_modal(app());
    frame(1e6);
    ASSERT_GE(import_index(), 0);
    EXPECT_FALSE(import_button()->on_press);
    EXPECT_FALSE(xbox_remove()->on_press);
    EXPECT_TRUE(xbox_open()->on_press);

    // A notice another part opened stays: the progress is not put over it,
    // and the end of the import does not close it.
    show_notice(app(), "Something else", "Read me.");
    EXPECT_FALSE(poll_xbox(app()));
    EXPECT_EQ(app().modal.title, "Something else");
    {
        // The result and the finished flag are set under one lock, so no poll can see a finished
        // job without its result.
        std::lock_guard<std::mutex> hold(job->mutex);
        job->result.cancelled = true;
        job->finished = true;
    }
    const int generation = app().hd_generation;
    EXPECT_TRUE(poll_xbox(app()));
    EXPECT_EQ(app().modal.title, "Something else");
    EXPECT_FALSE(app().xbox_job);
    EXPECT_EQ(app().xbox_note, "Import cancelled: nothing was changed.");
    EXPECT_EQ(app().xbox_note_kind, 0);
    // The generation goes up at the end of a cancelled import too, not only after one that wrote
    // textures.
    EXPECT_EQ(app().hd_generation, generation + 1);
    // The end is reported once. With the record gone, later polls find nothing to do.
    EXPECT_FALSE(poll_xbox(app()));
}

TEST_F(HdPage, RemoveTheImport) {
    earlier_import();
    app().settings.xbox_textures = true;
    // Saved as on, so that the "false" looked for in the file later can only come from the
    // removal.
    save_settings(app(), true);
    frame(1e6);
    ASSERT_TRUE(xbox_remove() && xbox_remove()->on_press);
    // The press only asks. Nothing is deleted until the dialog's Remove button is used.
    xbox_remove()->on_press();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Remove the Xbox textures?");
    EXPECT_EQ(app().modal.body,
              "The imported textures are deleted. You can import them again from your disc at any time.");
    ASSERT_EQ(app().modal.buttons.size(), 2u);
    EXPECT_EQ(app().modal.buttons[0].label, "Remove");
    EXPECT_TRUE(app().modal.buttons[0].danger);
    EXPECT_EQ(app().modal.buttons[1].label, "Cancel");
    // The focus starts on Cancel, and run_modal_button presses the focused button, so confirming
    // without looking keeps the textures.
    EXPECT_EQ(app().modal.focused, 1u);
    frame();
    win.save_png("hd_page_xbox_remove.png");

    // Cancel leaves everything.
    run_modal_button(app());
    EXPECT_TRUE(fs::exists(xbox_folder()));

    // With a folder that cannot go (a mount point inside it), the removal
    // fails: its own reason, XBOX TEXTURES still off and saved.
    const std::string failed = with_private_mounts([&]() -> std::string {
        fs::create_directories(xbox_folder() / "busy");
        // Linux does not remove a folder that is a mount point, not even for root, so the deletion
        // of the import folder fails for certain.
        if (::mount("tmpfs", (xbox_folder() / "busy").c_str(), "tmpfs", 0, "size=1m") != 0) return "skip: no tmpfs";
        confirm_xbox_remove(app());
        // Remove's action is called directly, since the focus is on Cancel.
        app().modal.buttons[0].action();
        // Read in the child along with the switch: the removal turns XBOX TEXTURES off and saves
        // that even when the deletion fails.
        const bool saved_off =
            text_of(settings_file(app().data_dir)).find("xbox_textures = false") != std::string::npos;
        return app().xbox_note + "|" + std::to_string(app().xbox_note_kind) + "|" +
               (app().settings.xbox_textures ? "on" : "off") + "|" + (saved_off ? "saved" : "not saved");
    });
    if (failed.rfind("skip: ", 0) != 0) {
        EXPECT_EQ(failed, "could not delete " + xbox_folder().string() + " (a file in it is open?)|2|off|saved");
    } else if (std::getenv("CI")) {
        // Only adds a failure and goes on, unlike the FAIL and the skip of the failures test: the
        // plain removal below needs no mount and is checked in any case.
        ADD_FAILURE() << failed;
    }
    // The child's mount went with it; the files it could delete are gone.
    earlier_import();
    app().settings.xbox_textures = true;
    // The child has written "off" to the settings file on disk, which this process shares with it.
    // Saving "on" again makes the check below prove this removal's own save.
    save_settings(app(), true);

    const int generation = app().hd_generation;
    confirm_xbox_remove(app());
    app().modal.buttons[0].action();
    EXPECT_FALSE(fs::exists(xbox_folder()));
    EXPECT_FALSE(app().settings.xbox_textures);
    EXPECT_NE(text_of(settings_file(app().data_dir)).find("xbox_textures = false"), std::string::npos);
    EXPECT_EQ(app().xbox_note, "The Xbox textures were removed.");
    EXPECT_EQ(app().xbox_note_kind, 0);
    EXPECT_EQ(app().hd_generation, generation + 1);
    // The removal reads the status again, so the page changes to "Not imported." without a refresh
    // by the test.
    EXPECT_FALSE(app().xbox_status.found);
    frame(1e6);
    EXPECT_TRUE(shows("The Xbox textures were removed.")) << all_text();
    EXPECT_TRUE(shows("Not imported.")) << all_text();
}

// ---------------------------------------------------------------- Get the HD pack

TEST_F(HdPage, PackLinksOnlyWhenSet) {
    // As built by default: a neutral text and no link.
    const HdPackLinks built = hd_pack_links();
    EXPECT_TRUE(built.title.empty() && built.handle.empty() && built.download.empty() && built.post.empty() &&
                built.support.empty());
    frame(1e6);
    EXPECT_TRUE(win.drew("GET THE HD PACK"));
    // With no title the pack is called "An HD texture pack", and with no handle the "by" part is
    // left out.
    EXPECT_TRUE(shows("An HD texture pack: new textures for the whole game, made for PCSX2.")) << all_text();
    EXPECT_FALSE(shows("the post mentions"));
    EXPECT_EQ(widget_starting("Opens the pack's download"), nullptr);
    EXPECT_EQ(widget_starting("Opens the creator's"), nullptr);

    // In order: title, handle, download, post, support. The post is left empty on purpose: a link
    // that is not set has to drop out alone, without taking the others with it.
    g_links = {"Some Pack", "someone", "https://example.com/download", "", "https://example.com/support"};
    frame_with(1e6, page_with_links);
    EXPECT_TRUE(shows("Some Pack by someone: new textures for the whole game, made for PCSX2.")) << all_text();
    const Widget* download = widget_starting("Opens the pack's download");
    // An ASSERT because the pointer is used below, also for the page's height. No frame is drawn
    // in between, so it stays good until then.
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->description,
              "Opens the pack's download (https://example.com/download) in your browser. The launcher downloads "
              "nothing itself.");
    EXPECT_TRUE(win.drew("Download"));
    EXPECT_EQ(widget_starting("Opens the creator's post"), nullptr);
    ASSERT_NE(widget_starting("Opens the creator's support page (https://example.com/support)"), nullptr);
    EXPECT_TRUE(win.drew("Support the creator"));
    // The page ends 60 below the top of the Download button, its row of 48 and a margin of 12. So
    // this is the last row, and the support link sits no lower.
    EXPECT_NEAR(app().page_height, download->rect.y + 48 + 12, 0.01);
    win.save_png("hd_page_links.png");
    // The links are global and outlive the test, so they are emptied for the tests that follow.
    g_links = {};
}

// Every fixed text of the page and the job has its row in all six
// languages (the texts with a value through their "{}" rows).
TEST(HdPageTexts, AreTranslated) {
    // The list is kept by hand and has to match the code word for word. A text that changes on the
    // page must change here too, or the check goes on testing the old wording.
    const std::vector<std::string> texts = {
        "Folder",
        "The game draws its own textures.",
        "The folder is not there (moved or on a drive that is not connected).",
        "No .dds / .png images in it: not a texture pack folder?",
        "The folder of a PCSX2 texture pack for this game (its SLUS-58291 folder, or the folder above it). With a "
        "controller: the launcher's own folder list.",
        "Stops using the folder from the next start (its files stay).",
        "HD texture cache",
        "Empty: the game fills it as it draws the pack's textures.",
        "Measuring...",
        "Clearing the cache...",
        "Clear cache",
        "Deletes the converted textures. The game converts them again as it draws them, and the first race on each "
        "track loads a little longer.",
        "Cleared.",
        "Packs made for PCSX2 work as they are: choose the pack's SLUS-58291 folder (in PCSX2's textures folder), or "
        "the folder above it. The game reads it at its next start; this page only checks that the folder has images "
        "in it.",
        "Xbox textures",
        "Builds a texture pack on this computer from your own Xbox disc image of the game (.iso or .xiso). It is a "
        "small improvement: some building fronts, signs and car paint are somewhat sharper. An HD texture pack looks "
        "far better; this is for players who want to use their Xbox disc. Nothing is downloaded or shared, and your "
        "own HD pack and the mods' packs still come first.",
        "Not imported.",
        "Made by an older version: import again for the newest result.",
        "XBOX TEXTURES is off.",
        "HD TEXTURES is off.",
        "Import Xbox textures...",
        "Choose your Xbox disc image of the game (.iso or .xiso). The import runs on this computer in about a minute.",
        "Deletes the imported textures (your disc image is not touched).",
        "Get the HD pack",
        "An HD texture pack",
        "It comes as a .7z archive: download it, extract it (7-Zip on Windows, The Unarchiver or Keka on a Mac, the desktop's "
        "archive manager on Linux), then choose the extracted SLUS-58291 folder above.",
        "The minor texture glitches the post mentions are an emulator bug: the port draws the pack without them.",
        "Download",
        "Creator's post",
        "Support the creator",
        "Importing Xbox textures",
        "Cancelling...",
        "Import cancelled: nothing was changed.",
        "Remove the Xbox textures?",
        "The imported textures are deleted. You can import them again from your disc at any time.",
        "The Xbox textures were removed.",
        "HD TEXTURES",
        "The HD texture pack given at start (applies when the game next starts).",
        "HD texture pack folder",
        "the HD pack folder is not there",
        "no image in the HD pack folder"};
    // One "{}" can take a whole piece of text: "3 / 9" fills the one in "Reading the game's files:
    // {}.". One image and several images are separate rows, since the noun changes with the count.
    const std::vector<std::string> formats = {
        "{} images (.dds / .png). Used from the next start.",
        "{} images (.dds / .png). Used from the next start, but HD TEXTURES is off (Settings > Graphics).",
        "{} image (.dds / .png). Used from the next start.",
        "{} image (.dds / .png). Used from the next start, but HD TEXTURES is off (Settings > Graphics).",
        "{} MB of textures converted from the pack, read back on later races.",
        "{} entries could not be deleted (in use by a running game?)",
        "{} textures imported.",
        "Size: {} MB.",
        "From: {}.",
        "by {}",
        "{}: new textures for the whole game, made for PCSX2.",
        "Opens the pack's download ({}) in your browser.",
        "Opens the creator's post about the pack ({}) in your browser.",
        "Opens the creator's support page ({}) in your browser.",
        "Reading the game's files: {}.",
        "Building the textures: {}.",
        "Textures written: {}.",
        "{} textures imported. Used from the next start. It is a small improvement: some building fronts, signs and "
        "car paint are somewhat sharper.",
        "The import failed. {}"};
    q9test::expect_all_translated(texts, formats);
}

TEST(XboxJobText, AsSentence) {
    EXPECT_EQ(as_sentence("not enough room"), "Not enough room.");
    EXPECT_EQ(as_sentence("Already"), "Already.");
    // The first letter here is two bytes long in UTF-8. Changing the case of its first byte alone
    // would break the character, so only the full stop is added.
    EXPECT_EQ(as_sentence("éa"), "éa.");
    // An empty text has no first letter to change and still gets its full stop.
    EXPECT_EQ(as_sentence(""), ".");
}

}  // namespace
}  // namespace q9launcher
