// The self-check's own parts that can be tested without a whole run: the
// version tags and the made-up release of the update checks, the step filter
// and the tour and showroom switches, the steps a narrowed run still owes,
// SIGHUP, the frame capture, the data guard and its journal.
// The whole run is tested end to end by selfcheck_run.py.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/check_journal.h"
#include "asset/png.h"
#include "core/durable_write.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/fixture_files.h"
#include "selfcheck/self_check.h"
#include "selfcheck/update_checks.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9launcher;
using namespace q9launcher::selfcheck;

namespace {

// Both iterators go to the string, so NUL bytes and line ends come through as they are in the file
// and the comparisons below are byte for byte.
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
    // The third row traced: "v2.9.7-beta.3+253c6656" loses the build part after the plus sign and
    // keeps "-beta.3". The newer version adds one to the minor number, sets the patch to 0 and
    // drops the pre-release, so 2.9.7 leads to 2.10.0: the parts are numbers, and 9 does not carry
    // into the major. Text that is no version, or no text, counts as 0.0.0.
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
        // newer_version takes the parsed version and not the text, so running_version has already
        // dropped a "-test" suffix by the time the minor number is raised.
        EXPECT_EQ(version_tag(newer_version(running)), c.newer) << c.version;
    }
}

TEST(UpdateChecks, MadeUpReleaseIsExactJson) {
    // The literal below pins member order, spacing and escapes. The body's line ends are CR LF,
    // which must appear as the four characters \r\n inside the JSON string, since raw control
    // characters are not allowed there.
    const std::string json = fake_release_json("v1.5.0", "Ruckmar at 60");
    EXPECT_EQ(json,
              "{\"html_url\": \"https://github.com/kelvor/vantor3-native/releases/tag/v1.5.0\", \"tag_name\": "
              "\"v1.5.0\", \"name\": \"Ruckmar at 60\", \"draft\": false, \"prerelease\": false, \"published_at\": "
              "\"2026-12-01T18:00:00Z\", \"assets\": [], \"body\": \"## What's new\\r\\n\\r\\n- **Split screen** for "
              "two players\\r\\n- Faster loading\\r\\n\"}");
    // Python's own JSON reader takes it, member for member.
    q9test::TempDir dir;
    q9test::write_bytes(dir / "release.json", json);
    // list(d) gives the keys in the order they were read, so the first assert checks the order of
    // the members as well as their names. The last one compares the body after unescaping, which
    // the text comparison above cannot do.
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "assert list(d)==['html_url','tag_name','name','draft','prerelease','published_at','assets','body'],list(d)\n"
        "assert d['tag_name']=='v1.5.0' and d['draft'] is False and d['prerelease'] is False and d['assets']==[]\n"
        "assert d['body']=='## What\\'s new\\r\\n\\r\\n- **Split screen** for two players\\r\\n- Faster loading\\r\\n'\n";
    q9test::write_bytes(dir / "check.py", script);
    // A failed assert ends Python with a status other than 0, and so would a missing python3; a
    // result of 0 means that the whole script ran through.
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
    // An empty filter runs a step of any name, while "," holds just empty names and selects
    // nothing. Names are compared whole, with case and blanks: "settings" does not match although
    // "settings_display" begins with it, and "play " is a different name from "play".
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
    // The first character decides and the rest is not looked at, which is why "10" and "1yes" turn
    // the tour on.
    for (const char* v : {"1", "10", "1yes"}) EXPECT_TRUE(tour_wanted(v)) << v;
    // A leading blank is not skipped, so " 1" is a no, as are the empty string and, below, a null
    // pointer.
    for (const char* v : {"0", "yes", "true", "", " 1"}) EXPECT_FALSE(tour_wanted(v)) << v;
    EXPECT_FALSE(tour_wanted(nullptr));
    // Stems are lower case with a hyphen for a blank or a slash. The slash matters most: left in,
    // "SAVES/MODS" would name a file inside another folder.
    EXPECT_EQ(stem_of("Game Data"), "game-data");
    EXPECT_EQ(stem_of("HD Textures"), "hd-textures");
    EXPECT_EQ(stem_of("SAVES/MODS"), "saves-mods");
}

TEST(Driver, ShowroomCarsAreClassSlashNumber) {
    using V = std::vector<ShowroomShot>;
    // Class letters may come in either case and are stored in capitals, so the result compares
    // equal to the names in capitals.
    EXPECT_EQ(parse_showroom_cars("supr/10,hevy/9"), (V{{"SUPR", 10}, {"HEVY", 9}}));
    // The empty items, one between two commas and one after the last comma, are passed over
    // without losing the cars around them.
    EXPECT_EQ(parse_showroom_cars("Mscl/1,,comp/18,"), (V{{"MSCL", 1}, {"COMP", 18}}));
    // The longest class and both ends of int: seven letters are taken while the eight below are
    // not. The lowest int is written as -2147483647 - 1 because 2147483648 by itself does not fit
    // an int.
    EXPECT_EQ(parse_showroom_cars("abcdefg/2147483647,a/-2147483648"),
              (V{{"ABCDEFG", 2147483647}, {"A", -2147483647 - 1}}));
    // Skipped: eight letters, a leading blank, no number, a number beyond
    // int, a class that is not ASCII letters.
    for (const char* v : {"abcdefgh/1", " supr/3", "supr", "supr/", "/3", "supr/x", "supr/2147483648",
                          "supr/99999999999999999999999", "su9r/1", "s\xc3\xa9/1", ""}) {
        // Each text is a whole list with one entry, so an empty result shows that the entry was
        // skipped. The numbers past int must be refused, not wrapped round to a valid car number.
        EXPECT_TRUE(parse_showroom_cars(v).empty()) << v;
    }
}

TEST(Driver, ANarrowedRunStillEndsWhatItBegan) {
    struct Case {
        std::vector<std::string> ran;
        // Closing steps still to run, in the order owed_closings gives them; the vectors are
        // compared element by element, so the order counts.
        std::vector<std::string> owed;
    };
    // A closing step cannot be worked out from the name of the step that began the work:
    // "game_beta" is closed by "saves", and "showroom_paint" by "settings_paint_end". Two openers
    // may share one closing, as the two settings_dj steps do, and it is then owed once. A new step
    // that changes something for a later one to undo belongs in this table as well.
    for (const Case& c : std::vector<Case>{
             {{}, {}},
             {{"game_beta"}, {"saves"}},
             {{"game_beta", "saves"}, {}},
             {{"saves"}, {}},  // a closing step alone owes nothing
             {{"showroom_hd"}, {"showroom_hd_off"}},
             {{"settings_dj_offer", "settings_dj_importing"}, {"settings_dj_end"}},
             {{"hd_xbox_imported", "game_beta", "showroom_paint"}, {"hd_xbox_removed", "saves", "settings_paint_end"}},
             {{"settings_steam_added", "settings_portable"}, {"settings_steam_reset", "settings_portable_end"}},
             {{"play", "settings_display"}, {}},
         }) {
        EXPECT_EQ(owed_closings(c.ran), c.owed) << ::testing::PrintToString(c.ran);
    }
    // The driver takes an owed closing step in its place in the script, so
    // the steps after it are not taken on the check's scratch folders.
    EXPECT_TRUE(closing_owed({"settings_portable", "settings_portable_on"}, "settings_portable_end"));
    // Once the closing step itself is among the steps that ran, it is no longer owed and must not
    // be taken twice.
    EXPECT_FALSE(closing_owed({"settings_portable", "settings_portable_end"}, "settings_portable_end"));
    // "music" closes nothing, so an open settings_portable does not pull it into the run.
    EXPECT_FALSE(closing_owed({"settings_portable"}, "music"));
    EXPECT_FALSE(closing_owed({}, "settings_portable_end"));
}

TEST(Driver, HangUpEndsARunAsTerminateDoes) {
    // SDL turns SIGTERM into a quit event; SIGHUP's default would kill the
    // run before it puts the player's files back.
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    // The action in force before the test is kept here and set again at the end, since signal
    // actions belong to the whole process and would carry over to the tests that follow.
    struct sigaction before {};
    sigaction(SIGHUP, nullptr, &before);
    // Must come after SDL_Init, which is where SDL installs its own handling of SIGTERM.
    treat_hang_up_as_terminate();
    // Empties the queue of quit events, so the one found below can only come from the SIGHUP.
    SDL_FlushEvent(SDL_EVENT_QUIT);
    // raise returns after the handler has run, so no wait is needed. Were SIGHUP still at its
    // default action, the test program would end on this line.
    ASSERT_EQ(raise(SIGHUP), 0);
    // The signal handler only leaves a note; SDL makes the quit event from it while pumping.
    // SDL_PeepEvents does not pump by itself, so without this call it would find nothing.
    SDL_PumpEvents();
    SDL_Event e;
    EXPECT_EQ(SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_EVENT_QUIT, SDL_EVENT_QUIT), 1);
    sigaction(SIGHUP, &before, nullptr);
    SDL_Quit();
}

// ---- The frame capture ----

TEST(Capture, RowsAreCopiedByPitchAndMadeOpaque) {
    // 3 pixels wide, rows 16 bytes apart: the 4 padding bytes are not pixels.
    std::vector<uint8_t> surface(16 * 2, 0xEE);
    // Row 0 holds 0 to 11 and row 1 holds 100 to 111, which fits a byte and tells the rows apart;
    // the padding keeps 0xEE, which is neither.
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 12; ++i) surface[size_t(y * 16 + i)] = uint8_t(y * 100 + i);
    // The arguments are the pitch of 16 bytes, then the width of 3 and the height of 2 pixels. The
    // result has 3 * 4 * 2 = 24 bytes, with no padding.
    const std::vector<uint8_t> out = packed_opaque_rows(surface.data(), 16, 3, 2);
    ASSERT_EQ(out.size(), 24u);
    for (int y = 0; y < 2; ++y) {
        for (int i = 0; i < 12; ++i) {
            // Each fourth byte is alpha and must be 255 whatever the surface held: byte 3 of row 1
            // was 103 and becomes 255, while byte 4 stays 104. A copy that ignored the pitch would
            // start row 1 at source byte 12, on the padding.
            EXPECT_EQ(out[size_t(y * 12 + i)], i % 4 == 3 ? 255 : y * 100 + i) << y << "/" << i;
        }
    }
    // No surface gives an empty vector instead of a read through the null pointer, although the
    // width and height are not zero.
    EXPECT_TRUE(packed_opaque_rows(nullptr, 0, 3, 2).empty());
}

TEST(Capture, WritesTheRenderersFrameAtAnOddWidth) {
    ASSERT_TRUE(SDL_Init(0)) << SDL_GetError();
    // An odd width, and a format whose fourth byte is not alpha: a capture that passed that byte
    // on would not be sure to give an opaque picture.
    SDL_Surface* target = SDL_CreateSurface(333, 77, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_TRUE(target);
    App app;
    app.renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_TRUE(app.renderer) << SDL_GetError();
    // Cleared with alpha 0 on purpose; the picture must still come out with alpha 255.
    SDL_SetRenderDrawColor(app.renderer, 10, 20, 30, 0);
    SDL_RenderClear(app.renderer);
    SDL_SetRenderDrawColor(app.renderer, 200, 100, 50, 255);
    // One pixel wide at x = 332, the last column. If the rows were read with a wrong pitch or
    // width, this stripe would slant away from the right edge.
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
    // Row 0 would look right even with a wrong row length, as the error adds up from row to row;
    // the middle and the last row are what show it.
    for (int y : {0, 40, 76}) {
        const uint8_t* first = &rgba[size_t(y * w) * 4];
        const uint8_t* last = &rgba[size_t(y * w + 332) * 4];
        EXPECT_EQ((std::vector<int>{first[0], first[1], first[2], first[3]}), (std::vector<int>{10, 20, 30, 255}));
        EXPECT_EQ((std::vector<int>{last[0], last[1], last[2], last[3]}), (std::vector<int>{200, 100, 50, 255}));
    }
    // A folder that is a file: false, and SDL's error text says why.
    q9test::write_bytes(dir / "file", "x");
    // Drops any earlier error text, so that the text checked below was set by the failed capture.
    SDL_ClearError();
    EXPECT_FALSE(capture_png(app, dir / "file" / "frame.png"));
    EXPECT_STRNE(SDL_GetError(), "");

    // The renderer draws into the target surface, so it goes first. The pointer in app is then
    // cleared because app lives on to the end of the test, past SDL_Quit.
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
    // Tells a file that was left alone from one that was replaced: a new file renamed over the old
    // one has another inode number, even with the same bytes, mode and time.
    ino_t inode;
};

FileState state_of(const fs::path& p) {
    // stat, like the other calls here, follows a symbolic link, so this is the state of the file
    // behind a link; link_state is for the link itself. The path must exist, as last_write_time
    // throws when it does not.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return {read_text(p), fs::status(p).permissions(), fs::last_write_time(p), st.st_ino};
}

TEST(DataGuard, FilesComeBackWithBytesModeAndTime) {
    q9test::TempDir dir;
    const fs::path changed = dir / "launcher.ini";
    const fs::path touched = dir / "pc_settings.ini";
    const fs::path absent = dir / "mods.ini";
    q9test::write_bytes(changed, "game_dir = /games/v3\n");
    q9test::write_bytes(touched, "fullscreen = true\n");
    fs::permissions(changed, fs::perms(0640));
    // Far enough back that a file written again during the test could not get the same time by
    // chance.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1000);
    fs::last_write_time(changed, old_time);
    // Gives this file a time of its own, differing from the other's by a part of a second, so that
    // times kept in whole seconds would be noticed.
    fs::last_write_time(touched, old_time + std::chrono::nanoseconds(123456789));
    const FileState before_changed = state_of(changed);
    const FileState before_touched = state_of(touched);

    // The guard has to be taken before the first change, as it is the record of what put_back_data
    // restores; "mods.ini" is not there yet, and that absence is recorded too.
    const DataGuard guard = keep_data(dir.path());
    // What a run does: rewrites, adds and touches.
    q9test::write_bytes(changed, "game_dir = /elsewhere\nupdate_check = false\n");
    fs::permissions(changed, fs::perms(0600));
    fs::last_write_time(touched, fs::file_time_type::clock::now());
    fs::permissions(touched, fs::perms(0666));
    // A file that did not exist when the guard was taken: putting the data back means deleting it.
    q9test::write_bytes(absent, "[order]\n");

    EXPECT_EQ(put_back_data(guard), 0);
    const FileState after_changed = state_of(changed);
    EXPECT_EQ(after_changed.bytes, before_changed.bytes);
    EXPECT_EQ(after_changed.mode, fs::perms(0640));
    EXPECT_EQ(after_changed.mtime, before_changed.mtime);
    const FileState after_touched = state_of(touched);
    EXPECT_EQ(after_touched.bytes, before_touched.bytes);
    EXPECT_EQ(after_touched.mtime, before_touched.mtime);
    // Compared with the mode read earlier and not with a number, because the mode of a newly made
    // file depends on the umask.
    EXPECT_EQ(after_touched.mode, before_touched.mode);
    // Only the time and mode of this file differed, so those are set on the file in place. The
    // inode of "launcher.ini" is not compared, since its bytes had to be written again.
    EXPECT_EQ(after_touched.inode, before_touched.inode) << "same bytes: not written again";
    EXPECT_FALSE(fs::exists(absent));
}

// The link's own state: its text and its time (in nanoseconds).
std::pair<std::string, int64_t> link_state(const fs::path& p) {
    struct stat st {};
    // lstat looks at the link and does not follow it, so a link to nothing can be read as well.
    // The text returned for anything else cannot equal a state read from the links made in the
    // test.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {"(not a link)", 0};
    // The seconds are widened before the multiplication, which would overflow a 32-bit type; 2 s
    // and 5 ns give 2000000005.
    return {fs::read_symlink(p).string(), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

TEST(DataGuard, APlayersLinkIsNeverWrittenThroughAndComesBackAsTheLink) {
    // The run finishes, or is killed and the next start puts it back.
    for (const bool killed : {false, true}) {
        q9test::TempDir dir;
        const fs::path data = dir / "data";
        const fs::path dotfile = dir / "dotfiles" / "launcher.ini";
        q9test::write_bytes(dotfile, "game_dir = /games/v3\n");
        fs::permissions(dotfile, fs::perms(0640));
        fs::last_write_time(dotfile, fs::file_time_type::clock::now() - std::chrono::hours(1000));
        fs::create_directories(data);
        fs::create_symlink(dotfile, data / "launcher.ini");
        // Points at nothing, and the relative text must come back as it was written, not resolved
        // to a full path.
        fs::create_symlink("nowhere/controls.ini", data / "controls.ini");
        const FileState dotfile_before = state_of(dotfile);
        const auto ini_before = link_state(data / "launcher.ini");
        const auto controls_before = link_state(data / "controls.ini");

        const DataGuard guard = keep_data(data);
        CheckJournal journal;
        std::string why;
        // Opened from the guard's content, so keep_data comes first, and the journal is on disk
        // before the launcher's writes below.
        ASSERT_TRUE(open_check_journal(data, journal_content(guard), journal, &why)) << why;
        // While the run lasts, a copy stands in for the link, and a link to
        // nothing is away: the launcher's writes land in the data folder.
        EXPECT_FALSE(fs::is_symlink(data / "launcher.ini"));
        EXPECT_EQ(read_text(data / "launcher.ini"), "game_dir = /games/v3\n");
        EXPECT_EQ(fs::status(data / "launcher.ini").permissions(), fs::perms(0640));
        EXPECT_FALSE(fs::exists(fs::symlink_status(data / "controls.ini")));
        // An atomic write puts a new file under the name it is given, which would replace a link
        // standing there; through the link it would change the player's own file. With the copy in
        // its place neither can happen.
        ASSERT_TRUE(write_file_atomic(data / "launcher.ini", std::string_view("steam_cover = /shots/c.png\n"), &why))
            << why;
        ASSERT_TRUE(write_file_atomic(data / "controls.ini", std::string_view("[player1]\n"), &why)) << why;
        const FileState dotfile_during = state_of(dotfile);
        EXPECT_EQ(dotfile_during.bytes, dotfile_before.bytes);
        EXPECT_EQ(dotfile_during.inode, dotfile_before.inode);

        // Closing the descriptor without close_check_journal leaves the journal file behind with
        // its lock released, as a killed process would; the next start then works from the file
        // alone and not from the guard in memory.
        if (killed) {
            ::close(journal.fd);
            const JournalPutBack back = put_back_check_journal(data);
            EXPECT_EQ(back.failed, 0) << back.problems.front();
        } else {
            EXPECT_EQ(put_back_data(guard), 0);
            // Comes after put_back_data because it deletes the journal: if it came first, a kill
            // in between would leave changed files and no record to restore them from.
            close_check_journal(journal);
        }
        // The time is part of the state, so a link made anew with the right text must also get its
        // old time back.
        EXPECT_EQ(link_state(data / "launcher.ini"), ini_before) << killed;
        EXPECT_EQ(link_state(data / "controls.ini"), controls_before) << killed;
        const FileState dotfile_after = state_of(dotfile);
        EXPECT_EQ(dotfile_after.bytes, dotfile_before.bytes);
        EXPECT_EQ(dotfile_after.mode, dotfile_before.mode);
        EXPECT_EQ(dotfile_after.mtime, dotfile_before.mtime);
        EXPECT_EQ(dotfile_after.inode, dotfile_before.inode);
        EXPECT_FALSE(fs::exists(dir / "dotfiles" / "nowhere"));
        EXPECT_FALSE(fs::exists(data / kCheckJournalName));
    }
}

TEST(DataGuard, OnlyEmptyFoldersTheRunMadeGo) {
    q9test::TempDir dir;
    fs::create_directories(dir / "saves");          // the player's, empty
    fs::create_directories(dir / "mods" / "mine");  // the player's
    const DataGuard guard = keep_data(dir.path());
    fs::create_directories(dir / "logs");
    // Nested folders hold nothing but folders, so they have to go from the deepest up: "x", then
    // "beta", then "cars".
    fs::create_directories(dir / "cars" / "beta" / "x");
    // "mods" was there before and stays, while the two new levels below it go; the guard works
    // folder by folder and not by top-level name.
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
    // Without the marker the removal does nothing. This is what protects a player's folder that
    // happens to share a name with one of the check's.
    remove_scratch_folder(dir / "dj-check");
    EXPECT_TRUE(fs::exists(dir / "dj-check" / "mine.txt"));
    // A file of that name is no folder of the check's either.
    q9test::write_bytes(dir / "osk-check", "x");
    EXPECT_FALSE(make_scratch_folder(dir / "osk-check"));
    // The check's own: made with its marker, reused, removed.
    ASSERT_TRUE(make_scratch_folder(dir / "savefolder-check", &why)) << why;
    EXPECT_TRUE(fs::exists(dir / "savefolder-check" / kScratchMarker));
    // Finding its own marker, the second call reports success on the existing folder, so a folder
    // left by an earlier run does not stop the next one.
    EXPECT_TRUE(make_scratch_folder(dir / "savefolder-check"));
    remove_scratch_folder(dir / "savefolder-check");
    EXPECT_FALSE(fs::exists(dir / "savefolder-check"));
}

// ---- The journal ----

TEST(CheckJournal, BytesComeBackEntryForEntry) {
    CheckJournalContent c;
    KeptFile present;
    present.kept = true;
    present.present = true;
    // Ten bytes with the length given, since a plain literal would end at the NUL after three.
    // Line breaks, a NUL and the word "end" are in there because the journal is itself made of
    // lines closed by "end": contents must be read by length and not searched for a mark.
    present.bytes = std::string("a\nb\0c end\n", 10);
    present.mode = fs::perms(0640);
    // A negative count of ticks is a valid time, as file times may lie before the clock's epoch;
    // the sign must survive.
    present.mtime = fs::file_time_type(fs::file_time_type::duration(-1234567890123));
    KeptFile absent;
    absent.kept = true;
    KeptFile untouched;  // not kept: not in the journal
    KeptFile link;
    link.kept = link.present = link.link = true;
    link.link_target = "../dotfiles/pc settings.ini";
    link.mtime = present.mtime;
    c.files = {{"launcher.ini", present}, {"mods.ini", absent}, {"controls.ini", untouched}, {"pc_settings.ini", link}};
    c.scratch = {"dj-check", "mods/showroom-hd-check"};
    c.folders_known = true;
    // A folder name may hold a line break on Linux, so names need a length as well.
    c.folders = {"saves", "mods/a\nb"};
    const std::string bytes = encode_check_journal(c);
    CheckJournalContent back;
    std::string why;
    ASSERT_TRUE(decode_check_journal(bytes, back, &why)) << why;
    // Four files went in and three come out: the one that was not kept leaves no entry, and the
    // entries after it move up.
    ASSERT_EQ(back.files.size(), 3u);
    EXPECT_EQ(back.files[0].name, "launcher.ini");
    EXPECT_TRUE(back.files[0].file.kept && back.files[0].file.present);
    EXPECT_EQ(back.files[0].file.bytes, present.bytes);
    EXPECT_EQ(back.files[0].file.mode, fs::perms(0640));
    EXPECT_EQ(back.files[0].file.mtime, present.mtime);
    EXPECT_EQ(back.files[1].name, "mods.ini");
    // Kept but not present is a state of its own, telling the put-back to delete the file; it must
    // not be confused with a file that has no entry.
    EXPECT_TRUE(back.files[1].file.kept && !back.files[1].file.present);
    EXPECT_EQ(back.files[2].name, "pc_settings.ini");
    EXPECT_TRUE(back.files[2].file.link && back.files[2].file.present);
    EXPECT_EQ(back.files[2].file.link_target, link.link_target);
    EXPECT_EQ(back.files[2].file.mtime, link.mtime);
    EXPECT_TRUE(back.refused.empty());
    EXPECT_EQ(back.scratch, c.scratch);
    EXPECT_TRUE(back.folders_known);
    EXPECT_EQ(back.folders, c.folders);

    // Not whole, or naming something outside the data folder: refused.
    auto scratch_of = [](const std::string& rel) {
        // Writes the length in front of the path, so the count is right for each text:
        // "../elsewhere" gives "scratch 12". The refusals below are then due to the path and not
        // to a wrong length.
        return std::string("q9launcher self-check journal 1\nscratch ") + std::to_string(rel.size()) + "\n" + rel +
               "\nend\n";
    };
    // In order: cut short by the four bytes of a closing "end" line, cut in half, with a byte too
    // many, empty, and another format number. Then come paths that climb out, are absolute, or
    // hold an empty or a "." part. In the last two, the numbers before the line break are the
    // lengths of name and content: 6 and 1 split "../a.ix" into the name "../a.i" and the byte
    // "x", and 99999999999 claims far more bytes than follow.
    for (const std::string& bad :
         {bytes.substr(0, bytes.size() - 4), bytes.substr(0, bytes.size() / 2), bytes + "x", std::string(),
          std::string("q9launcher self-check journal 2\nend\n"), scratch_of("../elsewhere"), scratch_of("/etc"),
          scratch_of("a//b"), scratch_of("a/./b"),
          std::string("q9launcher self-check journal 1\nfile 1 420 0 6 1\n../a.ix\nend\n"),
          std::string("q9launcher self-check journal 1\nfile 1 420 0 1 99999999999\nax\nend\n")}) {
        EXPECT_FALSE(decode_check_journal(bad, back, &why)) << ::testing::PrintToString(bad);
    }
    // The same builder with a plain relative path is accepted, which shows that the scratch cases
    // above fail for their paths.
    EXPECT_TRUE(decode_check_journal(scratch_of("cars/beta"), back, &why)) << why;
}

TEST(CheckJournal, AKilledRunIsPutBackByTheNextStart) {
    q9test::TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    q9test::write_bytes(data / "launcher.ini", "game_dir = /games/v3\n");
    fs::permissions(data / "launcher.ini", fs::perms(0640));
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(500);
    fs::last_write_time(data / "launcher.ini", old_time);
    const FileState before = state_of(data / "launcher.ini");
    fs::create_directories(data / "replays");  // the player's, empty
    const DataGuard guard = keep_data(data);
    CheckJournal journal;
    std::string why;
    ASSERT_TRUE(open_check_journal(data, journal_content(guard), journal, &why)) << why;
    EXPECT_TRUE(fs::exists(data / kCheckJournalName));

    // What the run did before it was killed.
    q9test::write_bytes(data / "launcher.ini", "saves_dir = " + (data / "savefolder-check" / "damaged").string());
    // Not there when the guard was taken, so it must be gone after the put-back; it also shows
    // further down that nothing was touched while the journal was held.
    q9test::write_bytes(data / "pc_settings.ini", "frame_cap = 9\n");
    ASSERT_TRUE(make_scratch_folder(data / "savefolder-check", &why)) << why;
    fs::create_directories(data / "savefolder-check" / "damaged");
    ASSERT_TRUE(make_scratch_folder(data / "cars" / "beta", &why)) << why;
    // Empty and made by the run, so it goes, while the equally empty "replays" from before the
    // guard stays.
    fs::create_directories(data / "saves");
    fs::create_directories(data / "dj-check");  // the player's: no marker
    q9test::write_bytes(data / "dj-check" / "mine.txt", "keep");

    // While the run holds it, a start leaves it alone; so does another check.
    JournalPutBack held = put_back_check_journal(data);
    // The attempt comes from the same process that holds the journal, so the lock must also stand
    // between two opens within one process; fcntl record locks would not.
    EXPECT_TRUE(held.found && held.busy);
    CheckJournal second;
    // The refusal must leave the first run's journal as it is, since the put-back further down
    // still depends on it.
    EXPECT_FALSE(open_check_journal(data, journal_content(guard), second, &why));
    EXPECT_NE(why.find("a self-check is running"), std::string::npos) << why;
    EXPECT_EQ(read_text(data / "pc_settings.ini"), "frame_cap = 9\n");

    ::close(journal.fd);  // killed: the lock goes with the process
    // Nothing from the guard is passed in: the files, the scratch folders and the list of earlier
    // folders come from the journal.
    const JournalPutBack back = put_back_check_journal(data);
    EXPECT_TRUE(back.found && !back.busy);
    EXPECT_EQ(back.failed, 0);
    const FileState after = state_of(data / "launcher.ini");
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.mtime, before.mtime);
    EXPECT_FALSE(fs::exists(data / "pc_settings.ini"));
    EXPECT_FALSE(fs::exists(data / "savefolder-check"));
    // Kept for two reasons: without the marker it is not removed as a scratch folder, and with a
    // file inside it is not removed as an empty folder the run made.
    EXPECT_TRUE(fs::exists(data / "dj-check" / "mine.txt"));
    EXPECT_FALSE(fs::exists(data / "cars")) << "the marked folder, then the empty one the run made";
    EXPECT_FALSE(fs::exists(data / "saves"));
    EXPECT_TRUE(fs::is_directory(data / "replays"));
    EXPECT_FALSE(fs::exists(data / kCheckJournalName));
    // The first put-back deleted the journal, so a later start finds none and cannot undo what the
    // player changes from then on.
    EXPECT_FALSE(put_back_check_journal(data).found);
}

TEST(CheckJournal, ARunDoneOrKilledWhileWritingLeavesNothing) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "launcher.ini", "game_dir = /games/v3\n");
    const DataGuard guard = keep_data(dir.path());
    CheckJournal journal;
    std::string why;
    ASSERT_TRUE(open_check_journal(dir.path(), journal_content(guard), journal, &why)) << why;
    close_check_journal(journal);
    // The descriptor is reset along with the deletion, so the object no longer refers to a number
    // the system may hand out again.
    EXPECT_EQ(journal.fd, -1);
    EXPECT_FALSE(fs::exists(dir / kCheckJournalName));

    // Half a journal, and a temporary that a killed writer left: removed,
    // and nothing is put back.
    const std::string whole = encode_check_journal(journal_content(guard));
    q9test::write_bytes(dir / kCheckJournalName, whole.substr(0, whole.size() / 2));
    // The content is complete, yet it must not be used: a journal counts only under its final
    // name.
    q9test::write_bytes(dir / (std::string(kCheckJournalName) + ".123-0"), whole);
    // A put-back from either of the two files would overwrite this newer text, which is the loss
    // the test guards against.
    q9test::write_bytes(dir / "launcher.ini", "changed by the player since\n");
    const JournalPutBack back = put_back_check_journal(dir.path());
    EXPECT_TRUE(back.found);
    EXPECT_EQ(back.files, 0u);
    EXPECT_EQ(read_text(dir / "launcher.ini"), "changed by the player since\n");
    // One file is expected, so the order in which the folder is listed does not matter; a journal
    // or temporary left behind would make the list longer.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              std::vector<fs::path>{dir / "launcher.ini"});
}

// ---- The checks' fixture files, read by outside tools ----

// Runs a python3 script with the arguments; true on exit status 0.
bool python_accepts(const q9test::TempDir& dir, const std::string& script, const std::string& args) {
    // Written under the same name on each call, replacing the script before it. The arguments go
    // into the shell line as they are, so the caller puts its own quotes round paths.
    q9test::write_bytes(dir / "check.py", script);
    return std::system(("python3 '" + dir.str("check.py") + "' " + args).c_str()) == 0;
}

TEST(FixtureFiles, TheDjDiscsBanksAndVideos) {
    q9test::TempDir dir;
    const auto files = dj_disc_files();
    struct Want {
        const char* rel;
        size_t size;
        uint32_t blocks;
        uint32_t block_size;
        const char* name;
    };
    // A bank is n blocks of s bytes, a 32-byte table entry for each block and 196 bytes of
    // headers. The first: 18 * 65536 + 18 * 32 + 196 = 1180420. Zero blocks marks a video, which
    // is a 4-byte start code followed by zeros: 3 * 65536 + 4 = 196612.
    const std::vector<Want> want = {
        {"TRACKS/G_DJGEN.RWS", 1180420, 18, 65536, "DJGEN"},
        {"TRACKS/EU/C1_V1/G_DJRACE.RWS", 2491780, 38, 65536, "EU_C1"},
        {"TRACKS/I_DJGEN.RWS", 9437956, 18, 524288, "DJGEN"},
        {"TRACKS/EU/C1_V1/I_DJRACE.RWS", 9962884, 38, 262144, "EU_C1"},
        {"OVID/TRC_GER.M2V", 196612, 0, 0, ""},
        {"OVID/TRD_GER.M2V", 131076, 0, 0, ""},
    };
    // An assert and not an expectation, because the loop below uses the same index for both lists.
    ASSERT_EQ(files.size(), want.size());
    std::string args;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(files[i].first, want[i].rel);
        EXPECT_EQ(files[i].second.size(), want[i].size) << want[i].rel;
        const std::string file = "f" + std::to_string(i);
        q9test::write_bytes(dir / file, files[i].second);
        // Four arguments for each file, the step the script walks in. The quotes round the name
        // keep the empty name of a video as an argument; without them the files after it would be
        // read out of step.
        args += " '" + dir.str(file) + "' " + std::to_string(want[i].blocks) + " " +
                std::to_string(want[i].block_size) + " '" + want[i].name + "'";
    }
    // The three chunks of each bank, its block table and the videos' start
    // code, read the way the bank test reads them.
    const std::string script =
        "import struct,sys\n"
        "a=sys.argv[1:]\n"
        "for i in range(0,len(a),4):\n"
        "  b=open(a[i],'rb').read(); n=int(a[i+1]); s=int(a[i+2]); name=a[i+3].encode()\n"
        "  if n==0:\n"
        "    assert b[:4]==b'\\x00\\x00\\x01\\xb3' and not any(b[4:]), a[i]; continue\n"
        "  w=lambda o: struct.unpack_from('<I',b,o)[0]\n"
        "  assert len(b)==n*s+32*n+196 and w(0)==0x80D and w(4)==len(b)-12 and w(8)==0x1C020009, a[i]\n"
        "  assert w(12)==0x80E and w(16)==32*n+160 and w(24)==32*n+1024 and w(56)==n, a[i]\n"
        "  assert [w(o) for o in (64,72,76,80)]==[1,2048,8192,2048], a[i]\n"
        "  assert b[88:104]==bytes(range(1,17)) and b[104:120].rstrip(b'\\0')==name, a[i]\n"
        "  assert all(w(144+32*k)==s and w(148+32*k)==k*s for k in range(n)), a[i]\n"
        "  h=184+32*n\n"
        "  assert w(h)==0x80F and w(h+4)==n*s and w(h+8)==0x1C020009 and not any(b[h+12:]), a[i]\n";
    // The script follows the chunk sizes: the table starts at byte 144, its entry k holds the
    // block size and the offset k * s, and the data chunk's header is at 184 + 32 * n. For 18
    // blocks that is 760, and the data begins 12 bytes later.
    EXPECT_TRUE(python_accepts(dir, script, args));
}

TEST(FixtureFiles, TheSongIsATinyWav) {
    q9test::TempDir dir;
    const std::vector<uint8_t> wav = silent_wav();
    // A 44-byte WAV header and 80 frames of one 16-bit channel: 44 + 80 * 2 = 204, a hundredth of
    // a second at 8000 Hz.
    EXPECT_EQ(wav.size(), 204u);
    q9test::write_bytes(dir / "gold.wav", wav);
    const std::string script =
        "import sys,wave\n"
        "w=wave.open(sys.argv[1],'rb')\n"
        "assert (w.getframerate(),w.getnchannels(),w.getsampwidth(),w.getnframes())==(8000,1,2,80)\n"
        "assert w.readframes(80)==bytes(160)\n";
    EXPECT_TRUE(python_accepts(dir, script, "'" + dir.str("gold.wav") + "'"));
}

TEST(FixtureFiles, GameSavesCarryTheirChecksum) {
    q9test::TempDir dir;
    std::string args;
    // 0 stands for the damaged save, and the script is given the same number, so it knows for
    // which file the sum must be wrong.
    for (int n : {1, 2, 3, 0}) {
        const std::vector<uint8_t> c = game_save_content(n, n == 0);
        // The script checks the size on its own as 61772: 15442 words of 4 bytes make 61768, and
        // the checksum word adds 4. The sum is cut to 32 bits, so a carry out of the top is
        // dropped.
        ASSERT_EQ(c.size(), kGameSaveSize);
        const std::string file = "save" + std::to_string(n);
        q9test::write_bytes(dir / file, c);
        args += " '" + dir.str(file) + "' " + std::to_string(n);
    }
    // The checksum word at 61,768 is the 32-bit sum of the words before it;
    // the damaged one (given as 0) misses it.
    const std::string script =
        "import struct,sys\n"
        "a=sys.argv[1:]\n"
        "for i in range(0,len(a),2):\n"
        "  b=open(a[i],'rb').read(); n=int(a[i+1])\n"
        "  words=struct.unpack_from('<15442I',b,0)\n"
        "  good=(sum(words)&0xffffffff)==struct.unpack_from('<I',b,61768)[0]\n"
        "  assert len(b)==61772 and words[0]==16 and good==(n!=0), a[i]\n"
        "  assert n==0 or b[4]==n, a[i]\n";
    EXPECT_TRUE(python_accepts(dir, script, args));
}

TEST(FixtureFiles, TextsAsWritten) {
    q9test::TempDir dir;
    const std::string mod = verbatim_mod_ini();
    EXPECT_EQ(mod.size(), 84u);
    q9test::write_bytes(dir / "mod.ini", mod);
    // The shell's single quotes keep the backslashes for printf, which turns each \n into a line
    // end, so the wanted file is made without the code under test. cmp then finds any byte that
    // differs, a missing last line end included.
    q9test::write_bytes(dir / "printf.sh",
                        "printf '[mod]\\nid = verbatim-check\\nname = gold\\nversion = 1.0\\napi = 1\\n"
                        "description = Version 2\\n' > \"$1\"\n");
    ASSERT_EQ(std::system(("sh '" + dir.str("printf.sh") + "' '" + dir.str("want.ini") + "'").c_str()), 0);
    EXPECT_EQ(std::system(("cmp -s '" + dir.str("mod.ini") + "' '" + dir.str("want.ini") + "'").c_str()), 0);
    EXPECT_EQ(verbatim_replay_text().size(), 44u);
    EXPECT_EQ(xbox_status_fixture(),
              "[import]\nversion = 1\nimage = Vantor 3 - Ruckmar (USA).xiso.iso\nimage_size = 2481000000\n"
              "date = 1795000000\nwritten = 1037\ncars = 449\nbytes = 90500000\n");
    // The number given ends up in the last line, where 36 becomes CAR36.VGV; the name is copied
    // with its blanks and without quotes.
    EXPECT_EQ(beta_car_ini("Early Fire Truck", 36),
              "name = Early Fire Truck\ndonor = HEVY/CAR4\nmodel = car.vgv\nsource = jun21\n"
              "from = VEHICLES/HEVY/CAR36.VGV\n");
}

}  // namespace
