// The self-check's own parts that can be tested without a whole run: the
// version tags and the made-up release of the update checks, the step filter
// and the tour and showroom switches, the frame capture and the data guard.
// The whole run is tested end to end by selfcheck_run.py.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "asset/png.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/self_check.h"
#include "selfcheck/update_checks.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9launcher;
using namespace q9launcher::selfcheck;

namespace {

std::string read_text(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// ---- The update checks' versions and release ----

TEST(UpdateChecks, RunningAndNewerTags) {
    struct Case {
        const char* version;
        const char* current;
        const char* newer;
    };
    for (const Case& c : std::vector<Case>{
             {"1.4.2", "v1.4.2", "v1.5.0"},
             {"1.4.2-beta", "v1.4.2-beta", "v1.5.0"},
             {"1.4.2-rc.1", "v1.4.2-rc.1", "v1.5.0"},
             {"v2.9.7-beta.3+253c6656", "v2.9.7-beta.3", "v2.10.0"},
             {"2.0.0-test.3", "v2.0.0", "v2.1.0"},  // a test build counts as its release
             {"not a version", "v0.0.0", "v0.1.0"},
             {"", "v0.0.0", "v0.1.0"},
         }) {
        const update::Version running = running_version(c.version);
        EXPECT_EQ(version_tag(running), c.current) << c.version;
        EXPECT_EQ(version_tag(newer_version(running)), c.newer) << c.version;
    }
}

TEST(UpdateChecks, MadeUpReleaseIsExactJson) {
    const std::string json = fake_release_json("v1.5.0", "Ruckmar at 60");
    EXPECT_EQ(json,
              "{\"html_url\": \"https://github.com/kelvor/vantor3-native/releases/tag/v1.5.0\", \"tag_name\": "
              "\"v1.5.0\", \"name\": \"Ruckmar at 60\", \"draft\": false, \"prerelease\": false, \"published_at\": "
              "\"2026-12-01T18:00:00Z\", \"assets\": [], \"body\": \"## What's new\\r\\n\\r\\n- **Split screen** for "
              "two players\\r\\n- Faster loading\\r\\n\"}");
    // Python's own JSON reader takes it, member for member.
    q9test::TempDir dir;
    q9test::write_bytes(dir / "release.json", json);
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "assert list(d)==['html_url','tag_name','name','draft','prerelease','published_at','assets','body'],list(d)\n"
        "assert d['tag_name']=='v1.5.0' and d['draft'] is False and d['prerelease'] is False and d['assets']==[]\n"
        "assert d['body']=='## What\\'s new\\r\\n\\r\\n- **Split screen** for two players\\r\\n- Faster loading\\r\\n'\n";
    q9test::write_bytes(dir / "check.py", script);
    EXPECT_EQ(std::system(("python3 '" + dir.str("check.py") + "' '" + dir.str("release.json") + "'").c_str()), 0);
    EXPECT_EQ(release_page_of(""), "github.com/kelvor/vantor3-native/releases/tag/");
}

// ---- The driver's switches ----

TEST(Driver, StepFilterTakesExactNames) {
    struct Case {
        const char* only;
        const char* name;
        bool runs;
    };
    for (const Case& c : std::vector<Case>{
             {"", "play", true},
             {"play,settings_display", "play", true},
             {"play,settings_display", "settings_display", true},
             {"play,settings_display", "settings", false},
             {"play,settings_display", "settings_graphics", false},
             {"Play", "play", false},
             {" play", "play", false},
             {"play ", "play", false},
             {",", "play", false},
         }) {
        EXPECT_EQ(step_selected(c.only, c.name), c.runs) << "\"" << c.only << "\" / " << c.name;
    }
}

TEST(Driver, TourOnlyForAValueBeginningWithOne) {
    for (const char* v : {"1", "10", "1yes"}) EXPECT_TRUE(tour_wanted(v)) << v;
    for (const char* v : {"0", "yes", "true", "", " 1"}) EXPECT_FALSE(tour_wanted(v)) << v;
    EXPECT_FALSE(tour_wanted(nullptr));
    EXPECT_EQ(stem_of("Game Data"), "game-data");
    EXPECT_EQ(stem_of("HD Textures"), "hd-textures");
    EXPECT_EQ(stem_of("SAVES/MODS"), "saves-mods");
}

TEST(Driver, ShowroomCarsAreClassSlashNumber) {
    using V = std::vector<ShowroomShot>;
    EXPECT_EQ(parse_showroom_cars("supr/10,hevy/9"), (V{{"SUPR", 10}, {"HEVY", 9}}));
    EXPECT_EQ(parse_showroom_cars("Mscl/1,,comp/18,"), (V{{"MSCL", 1}, {"COMP", 18}}));
    EXPECT_EQ(parse_showroom_cars("abcdefg/2147483647,a/-2147483648"),
              (V{{"ABCDEFG", 2147483647}, {"A", -2147483647 - 1}}));
    // Skipped: eight letters, a leading blank, no number, a number beyond
    // int, a class that is not ASCII letters.
    for (const char* v : {"abcdefgh/1", " supr/3", "supr", "supr/", "/3", "supr/x", "supr/2147483648",
                          "supr/99999999999999999999999", "su9r/1", "s\xc3\xa9/1", ""}) {
        EXPECT_TRUE(parse_showroom_cars(v).empty()) << v;
    }
}

// ---- The frame capture ----

TEST(Capture, RowsAreCopiedByPitchAndMadeOpaque) {
    // 3 pixels wide, rows 16 bytes apart: the 4 padding bytes are not pixels.
    std::vector<uint8_t> surface(16 * 2, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i) surface[size_t(y * 16 + i)] = uint8_t(y * 100 + i);
    const std::vector<uint8_t> out = packed_opaque_rows(surface.data(), 16, 3, 2);
    ASSERT_EQ(out.size(), 24u);
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(out[size_t(y * 12 + i)], i % 4 == 3 ? 255 : y * 100 + i) << y << "/" << i;
        }
    }
    EXPECT_TRUE(packed_opaque_rows(nullptr, 0, 3, 2).empty());
}

TEST(Capture, WritesTheRenderersFrameAtAnOddWidth) {
    ASSERT_TRUE(SDL_Init(0)) << SDL_GetError();
    SDL_Surface* target = SDL_CreateSurface(333, 77, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_TRUE(target);
    App app;
    app.renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_TRUE(app.renderer) << SDL_GetError();
    SDL_SetRenderDrawColor(app.renderer, 10, 20, 30, 0);
    SDL_RenderClear(app.renderer);
    SDL_SetRenderDrawColor(app.renderer, 200, 100, 50, 255);
    const SDL_FRect right{332, 0, 1, 77};
    SDL_RenderFillRect(app.renderer, &right);
    SDL_RenderPresent(app.renderer);

    q9test::TempDir dir;
    ASSERT_TRUE(capture_png(app, dir / "frame.png")) << SDL_GetError();
    const std::vector<uint8_t> png = q9test::read_bytes(dir / "frame.png");
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(q9asset::decode_png(png.data(), png.size(), w, h, rgba));
    ASSERT_EQ(w, 333);
    ASSERT_EQ(h, 77);
    for (int y : {0, 40, 76}) {
        const uint8_t* first = &rgba[size_t(y * w) * 4];
        const uint8_t* last = &rgba[size_t(y * w + 332) * 4];
        EXPECT_EQ((std::vector<int>{first[0], first[1], first[2], first[3]}), (std::vector<int>{10, 20, 30, 255}));
        EXPECT_EQ((std::vector<int>{last[0], last[1], last[2], last[3]}), (std::vector<int>{200, 100, 50, 255}));
    }
    // A folder that is a file: false, and SDL's error text says why.
    q9test::write_bytes(dir / "file", "x");
    SDL_ClearError();
    EXPECT_FALSE(capture_png(app, dir / "file" / "frame.png"));
    EXPECT_STRNE(SDL_GetError(), "");

    SDL_DestroyRenderer(app.renderer);
    app.renderer = nullptr;
    SDL_DestroySurface(target);
    SDL_Quit();
}

// ---- The data guard ----

struct FileState {
    std::string bytes;
    fs::perms mode;
    fs::file_time_type mtime;
    ino_t inode;
};

FileState state_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return {read_text(p), fs::status(p).permissions(), fs::last_write_time(p), st.st_ino};
}

TEST(DataGuard, FilesComeBackWithBytesModeAndTime) {
    q9test::TempDir dir;
    const fs::path changed = dir / "launcher.ini";
    const fs::path touched = dir / "pc_settings.ini";
    const fs::path absent = dir / "mods.ini";
    const fs::path link = dir / "controls.ini";
    q9test::write_bytes(changed, "game_dir = /games/v3\n");
    q9test::write_bytes(touched, "fullscreen = true\n");
    q9test::write_bytes(dir / "elsewhere.ini", "the player's\n");
    fs::create_symlink("elsewhere.ini", link);
    fs::permissions(changed, fs::perms(0640));
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1000);
    fs::last_write_time(changed, old_time);
    fs::last_write_time(touched, old_time + std::chrono::nanoseconds(123456789));
    const FileState before_changed = state_of(changed);
    const FileState before_touched = state_of(touched);

    const DataGuard guard = keep_data(dir.path());
    // What a run does: rewrites, adds, touches, and writes through the link.
    q9test::write_bytes(changed, "game_dir = /elsewhere\nupdate_check = false\n");
    fs::permissions(changed, fs::perms(0600));
    fs::last_write_time(touched, fs::file_time_type::clock::now());
    fs::permissions(touched, fs::perms(0666));
    q9test::write_bytes(absent, "[order]\n");
    q9test::write_bytes(dir / "elsewhere.ini", "changed through the link\n");

    EXPECT_EQ(put_back_data(guard), 0);
    const FileState after_changed = state_of(changed);
    EXPECT_EQ(after_changed.bytes, before_changed.bytes);
    EXPECT_EQ(after_changed.mode, fs::perms(0640));
    EXPECT_EQ(after_changed.mtime, before_changed.mtime);
    const FileState after_touched = state_of(touched);
    EXPECT_EQ(after_touched.bytes, before_touched.bytes);
    EXPECT_EQ(after_touched.mtime, before_touched.mtime);
    EXPECT_EQ(after_touched.mode, before_touched.mode);
    EXPECT_EQ(after_touched.inode, before_touched.inode) << "same bytes: not written again";
    EXPECT_FALSE(fs::exists(absent));
    // The file a link leads to comes back; the link stays a link.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(dir / "elsewhere.ini"), "the player's\n");
}

TEST(DataGuard, OnlyEmptyFoldersTheRunMadeGo) {
    q9test::TempDir dir;
    fs::create_directories(dir / "saves");          // the player's, empty
    fs::create_directories(dir / "mods" / "mine");  // the player's
    const DataGuard guard = keep_data(dir.path());
    fs::create_directories(dir / "logs");
    fs::create_directories(dir / "cars" / "beta" / "x");
    fs::create_directories(dir / "mods" / "new" / "deep");
    fs::create_directories(dir / "reports");
    q9test::write_bytes(dir / "reports" / "kept.zip", "a file the run left");
    EXPECT_EQ(put_back_data(guard), 0);
    EXPECT_TRUE(fs::is_directory(dir / "saves"));
    EXPECT_TRUE(fs::is_directory(dir / "mods" / "mine"));
    EXPECT_FALSE(fs::exists(dir / "logs"));
    EXPECT_FALSE(fs::exists(dir / "cars"));
    EXPECT_FALSE(fs::exists(dir / "mods" / "new"));
    EXPECT_TRUE(fs::exists(dir / "reports" / "kept.zip")) << "a folder that is not empty stays";
}

TEST(DataGuard, ScratchFoldersCarryTheirMarker) {
    q9test::TempDir dir;
    // The player's folder of that name: left alone, with a reason.
    fs::create_directories(dir / "dj-check");
    q9test::write_bytes(dir / "dj-check" / "mine.txt", "keep");
    std::string why;
    EXPECT_FALSE(make_scratch_folder(dir / "dj-check", &why));
    EXPECT_NE(why.find("left alone"), std::string::npos) << why;
    remove_scratch_folder(dir / "dj-check");
    EXPECT_TRUE(fs::exists(dir / "dj-check" / "mine.txt"));
    // A file of that name is no folder of the check's either.
    q9test::write_bytes(dir / "osk-check", "x");
    EXPECT_FALSE(make_scratch_folder(dir / "osk-check"));
    // The check's own: made with its marker, reused, removed.
    ASSERT_TRUE(make_scratch_folder(dir / "savefolder-check", &why)) << why;
    EXPECT_TRUE(fs::exists(dir / "savefolder-check" / kScratchMarker));
    EXPECT_TRUE(make_scratch_folder(dir / "savefolder-check"));
    remove_scratch_folder(dir / "savefolder-check");
    EXPECT_FALSE(fs::exists(dir / "savefolder-check"));
}

}  // namespace
