// The refresh's jobs: start-up's HD pack and music folder checks and the
// Music page's count run behind the window and are taken by the loop's poll
// (a check whose setting changed meanwhile is dropped), and entering a page
// reads the mods on a job whose result is dropped when the mod set changed
// meanwhile. On a plain App, without a window. Also built under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/frame.h"
#include "app/mod_set.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

class RefreshJobs : public ::testing::Test {
protected:
    void SetUp() override {
        app_.data_dir = tmp_ / "data";
        fs::create_directories(app_.data_dir);
    }
    void TearDown() override { stop_refresh_jobs(app_); }

    // Polls until a job's result was taken, at most 30 s.
    bool taken() {
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < until;) {
            if (poll_refresh_jobs(app_)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Polls until no job is left, at most 30 s.
    void all_taken() {
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             (app_.folder_job || app_.mods_read_job) && std::chrono::steady_clock::now() < until;) {
            poll_refresh_jobs(app_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app_.folder_job || app_.mods_read_job);
    }
    fs::path files(const std::string& folder, std::initializer_list<std::string> names) {
        for (const std::string& n : names) q9test::write_bytes(tmp_ / folder / n, "x");
        return tmp_ / folder;
    }
    void mod(const std::string& id) {
        q9test::write_bytes(app_.data_dir / "mods" / id / "mod.ini",
                            "[mod]\nid = " + id + "\nname = " + id + "\nversion = 1\n");
    }

    q9test::TempDir tmp_;
    App app_;
};

TEST_F(RefreshJobs, StartUpsFolderChecksComeBehindTheWindow) {
    app_.settings.hd_pack_dir =
        utf8_of(files("pack", {"a-00002a14.dds", "b-00002a14.png", "sub/c-00002a14.dds", "notes.txt"}));
    app_.settings.music_folder = utf8_of(files("music", {"01 - Band - One.mp3", "02 - Band - Two.ogg"}));
    const int generation = app_.hd_generation;
    start_folder_checks(app_, true, true, true);
    // The settings count as checked at once: a refresh does not check them again.
    EXPECT_EQ(app_.hd_checked, app_.settings.hd_pack_dir);
    EXPECT_EQ(app_.music_checked, app_.settings.music_folder);
    EXPECT_TRUE(start_up_checks_running(app_));
    EXPECT_TRUE(preparing(app_)) << "the window shows that it is preparing";
    ASSERT_TRUE(taken());
    EXPECT_FALSE(start_up_checks_running(app_));
    EXPECT_FALSE(preparing(app_));
    EXPECT_TRUE(app_.redraw);
    EXPECT_TRUE(app_.hd_check.is_folder);
    EXPECT_EQ(app_.hd_check.count, 3u);
    EXPECT_EQ(app_.hd_generation, generation + 1);
    EXPECT_EQ(app_.music_check.total, 2u);
    ASSERT_EQ(app_.music_check.songs.size(), 2u);
    EXPECT_EQ(app_.music_check.songs[0].title, "One");

    // Entering the Music page counts its folder again on a job; a page shows
    // the last count meanwhile.
    files("music", {"03 - Band - Three.mp3"});
    set_page(app_, 6);
    EXPECT_EQ(app_.music_check.total, 2u);
    all_taken();
    EXPECT_EQ(app_.music_check.total, 3u);
}

TEST_F(RefreshJobs, ACheckWhoseSettingChangedIsDropped) {
    app_.settings.music_folder = utf8_of(files("old", {"a.mp3", "b.mp3"}));
    start_folder_checks(app_, false, true, false);
    // The player chooses another folder before the job ends: that one is
    // checked at once, and the job's count of the old one is not taken.
    app_.settings.music_folder = utf8_of(files("new", {"c.mp3"}));
    refresh_music_folder(app_, false);
    EXPECT_EQ(app_.music_check.total, 1u);
    all_taken();
    EXPECT_EQ(app_.music_check.total, 1u);
    EXPECT_EQ(app_.music_checked, app_.settings.music_folder);

    // Empty settings need no job.
    app_.settings.music_folder.clear();
    start_folder_checks(app_, true, true, false);
    EXPECT_EQ(app_.folder_job, nullptr);
    EXPECT_FALSE(app_.music_check.is_folder);
    EXPECT_FALSE(app_.hd_check.is_folder);
}

TEST_F(RefreshJobs, EnteringAPageReadsTheModsBehindIt) {
    mod("alpha");
    mod("beta");
    set_page(app_, 3);
    // The refresh's other parts are done at once; the mods come with the poll.
    EXPECT_TRUE(app_.mods.empty());
    ASSERT_TRUE(taken());
    ASSERT_EQ(app_.mods.size(), 2u);
    EXPECT_EQ(app_.mods[0].manifest.id, "alpha");

    // A change of the mod set while a read runs knows better than the read.
    mod("gamma");
    set_page(app_, 0);
    update_mod_set(app_);
    all_taken();
    EXPECT_EQ(app_.mods.size(), 2u);
    // The next read takes it; a read asked while one runs follows it.
    set_page(app_, 1);
    set_page(app_, 2);
    all_taken();
    EXPECT_EQ(app_.mods.size(), 3u);

    // The self-check draws its pages at once: there the refresh reads them itself.
    mod("delta");
    app_.check_run = true;
    set_page(app_, 4);
    EXPECT_EQ(app_.mods_read_job, nullptr);
    EXPECT_EQ(app_.mods.size(), 4u);
}

}  // namespace
}  // namespace q9launcher
