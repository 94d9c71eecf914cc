// The long removals as background jobs, with the App in-process: while a
// removal is held before its first entry, the main loop goes on drawing
// frames with the progress dialog or the status line; Cancel (or shut-down)
// stops it with nothing removed; what needs those folders waits for it; and
// let go, it removes everything.
#include "app/cleanup_jobs.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/modal.h"
#include "app/nav.h"
#include "app/portable.h"
#include "app_fixture.h"
#include "portable_steam/portable_record.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string plain(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

void files_in(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i)
        q9test::write_bytes(folder / ("d" + std::to_string(i % 4)) / std::to_string(i), "x");
}

class CleanupJobs : public q9test::AppFixture {
protected:
    void SetUp() override {
        open_window();
        if (!opened()) return;
        L = tmp_ / "games" / "vantor3";
        H = tmp_ / "xdg" / "q9port" / "native";
        fs::create_directories(L);
        fs::create_directories(H);
        App& a = app();
        a.launcher_dir = L;
        a.data_dir = H;
        a.portable.launcher_dir = L;
        a.portable.home_data_dir = H;
        a.portable.not_offered = false;
        a.portable.data_source = 0;
        a.portable.install_writable = true;
        a.page = 8;
        // Every removal waits here until the test lets it go.
        a.job_gate = [this] {
            held_.store(true);
            while (!release_.load()) std::this_thread::sleep_for(1ms);
        };
    }
    void TearDown() override {
        release_.store(true);
        if (opened()) stop_cleanup_jobs(app());
    }
    void wait_held() {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!held_.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(held_.load()) << "the removal's thread never started";
    }
    // Main-loop iterations; how many drew a frame.
    int frames(int n) {
        int drawn = 0;
        for (int i = 0; i < n; ++i) drawn += loop_iteration(app()) ? 1 : 0;
        return drawn;
    }
    // Iterates the main loop until the job is gone (at most 20 s).
    template <typename Job>
    void until_gone(const Job& job) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (job && std::chrono::steady_clock::now() < until) loop_iteration(app());
        ASSERT_FALSE(job) << "the job did not end";
    }
    void press(const std::string& label) {
        ASSERT_TRUE(app().modal_open) << "no dialog for " << label;
        for (size_t i = 0; i < app().modal.buttons.size(); ++i) {
            if (app().modal.buttons[i].label != label) continue;
            app().modal.focused = i;
            run_modal_button(app());
            return;
        }
        FAIL() << "no button " << label << " in " << app().modal.title;
    }
    bool drew(const std::vector<std::string>& seen, const std::string& text) {
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    }

    q9test::TempDir tmp_;
    fs::path L, H;
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
};

TEST_F(CleanupJobs, RemovingTheOldCopyRunsBehindFramesAndCancels) {
    const fs::path old = H.parent_path() / "native.moved-20261120-120000";
    files_in(old, 40);
    const portable::Record record{old, {}, true, false};
    ASSERT_TRUE(portable::write_record(H, record));
    app().portable.record = record;

    confirm_portable_remove(app());
    press("Remove the old copy");
    ASSERT_TRUE(app().old_copy_job);
    wait_held();
    std::vector<std::string>& seen = win.capture();
    EXPECT_EQ(frames(3), 3);
    EXPECT_TRUE(drew(seen, "Removing the old copy"));
    EXPECT_TRUE(drew(seen, "Files and folders removed: 0."));
    // A move waits for it.
    portable_toggle(app(), true);
    EXPECT_EQ(app().modal.title, "Portable mode");
    EXPECT_EQ(plain(app().modal.body),
              "The old copy is being removed: wait for it to finish (or cancel it), then try again.");
    close_modal(app());
    EXPECT_EQ(frames(1), 1);
    ASSERT_EQ(app().modal.title, "Removing the old copy") << "the progress dialog comes back";
    press("Cancel");
    release_.store(true);
    until_gone(app().old_copy_job);
    EXPECT_FALSE(app().modal_open);
    EXPECT_EQ(plain(app().portable.last_change),
              "Removal stopped: the rest of the old copy stays until you remove it.");
    EXPECT_EQ(app().portable.last_result, 2);
    EXPECT_TRUE(fs::exists(old / "d0" / "0"));
    ASSERT_TRUE(app().portable.record) << "kept: it can be removed later";

    confirm_portable_remove(app());
    press("Remove the old copy");
    until_gone(app().old_copy_job);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(plain(app().portable.last_change), "The copy in " + old.string() + " was removed.");
    EXPECT_EQ(app().portable.last_result, 1);
    EXPECT_FALSE(app().portable.record);
}

TEST_F(CleanupJobs, TheStartUpCleanUpShowsItsLineAndAMoveWaitsForIt) {
    files_in(L / ".update-trash", 30);
    files_in(H.parent_path() / "native.partial", 30);
    // Nothing to clean: no job.
    start_startup_cleanup(app(), {tmp_ / "empty", {}, {}, {}});
    EXPECT_FALSE(app().cleanup_job);

    start_startup_cleanup(app(), {L, L, H, {}});
    ASSERT_TRUE(app().cleanup_job);
    wait_held();
    // The game's request to switch, taken at start, waits for the clean-up.
    app().portable.request_waits = true;
    app().portable.request_asked = true;
    std::vector<std::string>& seen = win.capture();
    EXPECT_EQ(frames(3), 3);
    EXPECT_TRUE(drew(seen, "Removing what an interrupted update, data move or mod install left: 0 items."))
        << seen.size();
    EXPECT_FALSE(app().modal_open);
    portable_toggle(app(), true);
    EXPECT_EQ(app().modal.title, "Portable mode");
    EXPECT_EQ(
        plain(app().modal.body),
        "What an interrupted update, data move or mod install left is still being removed: try again in a moment.");
    close_modal(app());

    release_.store(true);
    until_gone(app().cleanup_job);
    EXPECT_FALSE(fs::exists(L / ".update-trash"));
    EXPECT_FALSE(fs::exists(L / ".update-lock"));
    EXPECT_FALSE(fs::exists(H.parent_path() / "native.partial"));
    EXPECT_TRUE(fs::exists(H));
    EXPECT_FALSE(app().portable.request_waits);
    EXPECT_EQ(app().modal.title, "Turn portable mode on?") << "the request is taken once the clean-up ended";
    seen.clear();
    frames(1);
    EXPECT_FALSE(drew(seen, "Removing what an interrupted update, data move or mod install left: 0 items."));
}

// The status line has a strip of its own between the page and the bottom
// band: a long page scrolled to its end draws nothing there but the line's
// box, its last text ends above the strip, and a click in the strip reaches
// no widget of the page. In German, whose line is the longest, and with the
// figures a large clean-up shows.
TEST_F(CleanupJobs, TheStatusLineNeverLiesOverThePage) {
    files_in(L / ".update-trash", 30);
    app().settings.language = "GE";
    app().languages = {{"GE", "Deutsch"}};
    app().page = 11;              // Credits: a page longer than the window
    app().page_focus = true;
    app().keep_focus_visible = false;
    start_startup_cleanup(app(), {L, L, H, {}});
    ASSERT_TRUE(app().cleanup_job);
    wait_held();
    app().cleanup_job->progress.removed.store(308433);
    std::vector<std::string>& seen = win.capture();
    draw_frame(app());
    app().page_scroll[11] = 100000;
    clamp_page_scroll(app());
    draw_frame(app());
    seen.clear();
    draw_frame(app());
    win.read_back();
    win.save_png("cleanup_status_strip.png");

    const std::string line = cleanup_status(app());
    ASSERT_NE(plain(line).find("308433"), std::string::npos) << plain(line);
    ASSERT_TRUE(drew(seen, line) || std::any_of(seen.begin(), seen.end(), [](const std::string& s) {
                    return s.find("308433") != std::string::npos;
                })) << "the line is drawn";
    const float strip_top = 720 - 98 - kStatusStrip;
    EXPECT_FLOAT_EQ(page_bottom(app()), strip_top);
    const float box_w = win.text->width(win.text->elide_end(line, 13.5f, 1280 - kContentX - 36, false), 13.5f, false) + 24;
    const SDL_FRect box{kContentX - 12, strip_top + 6, box_w, 28};
    EXPECT_LE(box.x + box.w, 1280 - 12) << "within the window";
    const uint32_t background = 0x0D0F13;
    int covered = 0;
    for (int y = static_cast<int>(strip_top) + 1; y < 720 - 98; ++y) {
        for (int x = static_cast<int>(kPageLeft) + 1; x < 1280 - 14; ++x) {
            const bool in_box = x >= box.x - 1 && x <= box.x + box.w + 1 && y >= box.y - 1 && y <= box.y + box.h + 1;
            if (!in_box && !win.near(x, y, background, 4)) ++covered;
        }
    }
    EXPECT_EQ(covered, 0) << "pixels of the page in the status strip";
    // The strip is no part of the page for the mouse either.
    const size_t widgets = app().widgets.size();
    const int focus = app().focus;
    for (const Widget& w : app().widgets) {
        EXPECT_LE(w.rect.y, strip_top) << "a widget begins below the page's end: " << w.description;
    }
    mouse_click(app(), 700, strip_top + 20);
    EXPECT_EQ(app().focus, focus);
    EXPECT_EQ(app().widgets.size(), widgets);

    // In the game look too the line keeps to the page's side: the side bar
    // (whose footer lies at that height) is drawn as without it.
    app().game_look = true;
    const auto side_bar = [&] {
        draw_frame(app());
        win.read_back();
        std::vector<uint32_t> pixels;
        for (int y = static_cast<int>(strip_top); y < 720 - 92; ++y)
            for (int x = 0; x < static_cast<int>(kSidebarRight); ++x) pixels.push_back(win.rgb(x, y));
        return pixels;
    };
    const std::vector<uint32_t> with_line = side_bar();
    const std::shared_ptr<App::RemovalJob> job = app().cleanup_job;
    app().cleanup_job.reset();
    const std::vector<uint32_t> without = side_bar();
    app().cleanup_job = job;
    EXPECT_TRUE(with_line == without) << "the status line over the side bar";
    app().game_look = false;
}

TEST_F(CleanupJobs, ShutDownStopsTheStartUpCleanUp) {
    files_in(L / ".update-trash", 30);
    start_startup_cleanup(app(), {L, {}, {}, {}});
    ASSERT_TRUE(app().cleanup_job);
    wait_held();
    // As stop_cleanup_jobs does, with the test's hold let go after the flag.
    app().cleanup_job->progress.cancel.store(true);
    release_.store(true);
    stop_cleanup_jobs(app());
    EXPECT_FALSE(app().cleanup_thread.joinable());
    EXPECT_TRUE(fs::exists(L / ".update-trash" / "d0" / "0")) << "left for the next start";
    EXPECT_FALSE(fs::exists(L / ".update-lock"));
}

// The texts of the jobs' dialogs, lines and notes, in every language.
TEST(JobTexts, AreTranslated) {
    q9test::expect_all_translated(
        {"Installing a mod", "Install cancelled: nothing was installed.", "Removing the old copy",
         "Removal stopped: the rest of the old copy stays until you remove it.",
         "The old copy is being removed: wait for it to finish (or cancel it), then try again.",
         "What an interrupted update, data move or mod install left is still being removed: try again in a moment.",
         "Preparing the mods", "The game starts as soon as the mods' patches are applied.", "Preparing",
         "The mods' patches are being applied and their files read: what is below may still change."},
        {"Writing the mod's files: {} MB.", "Files and folders removed: {}.",
         "Removing what an interrupted update, data move or mod install left: {} items."});
}

}  // namespace
}  // namespace q9launcher
