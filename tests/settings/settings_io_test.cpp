/*
 * Saves and loads real files in a temporary folder of each test's own, checking what the calls
 * return, the reason they give and what stays on disk. The fixture hands every test an empty
 * folder, so file_ is only a path until the test writes it. A merged save compares three records:
 * the base the caller last knew, the caller's current settings and what the file holds now; the
 * result goes to the file and back into the caller's record. The last test runs that merge from
 * two forked processes on one file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/paths.h"
#include "settings/run_state.h"
#include "settings/settings_file.h"

namespace q9settings {
namespace {

namespace fs = std::filesystem;

class SettingsIo : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("q9_settings_io_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that ended before TearDown left behind; several tests need the file to
        // be absent at the start.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = (dir_ / "pc_settings.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A path that cannot be opened gives an empty string, not a failure.
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next load.
    void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path dir_;
    std::string file_;
};

// A missing file and one that is there but cannot be read both keep the
// record and give the reader's reason; only the second is never replaced.
TEST_F(SettingsIo, AMissingFileIsToldFromOneThatCannotBeRead) {
    Settings s;
    // True is not the default, so a failed load that reset the record would show.
    s.vsync = true;
    std::string error;
    q9asset::Found found = q9asset::Found::file;
    EXPECT_FALSE(load_file(file_, s, &error, &found));
    EXPECT_EQ(error, "cannot open " + file_ + " (No such file or directory)");
    EXPECT_EQ(found, q9asset::Found::nothing);
    EXPECT_TRUE(s.vsync);

    // A directory in the file's place exists but cannot be read as a file, whatever rights the
    // test runs with.
    fs::create_directory(file_);
    EXPECT_FALSE(load_file(file_, s, &error, &found));
    EXPECT_EQ(error, file_ + " is not a regular file");
    EXPECT_EQ(found, q9asset::Found::unreadable);
    EXPECT_TRUE(s.vsync);
    Settings current;
    current.msaa = 8;
    EXPECT_FALSE(save_merged(file_, Settings{}, current, &error));
    EXPECT_EQ(error, file_ + " is not a regular file, so it is not replaced");
    EXPECT_FALSE(save_file(file_, current, &error));
    EXPECT_EQ(error, file_ + " is not a regular file, so it is not replaced");
    EXPECT_TRUE(fs::is_directory(file_));
    EXPECT_FALSE(fs::exists(file_ + ".lock")) << "the lock goes with its holder";
}

TEST_F(SettingsIo, LoadWithWarningsStillLoads) {
    // Only the unknown key is reported; 3 becomes 4 without a word. The load still returns true,
    // so a filled error text alone does not mean failure.
    write(file_, "vsync = true\nmsaa = 3\nbogus = 1\n");
    Settings s;
    std::string error;
    EXPECT_TRUE(load_file(file_, s, &error));
    EXPECT_TRUE(s.vsync);
    EXPECT_EQ(s.msaa, 4);
    EXPECT_EQ(error, "unknown key bogus");
}

TEST_F(SettingsIo, PathsUnderTheLauncherAreStoredInInstallForm) {
    const fs::path launcher = q9launcher::launcher_folder();
    ASSERT_FALSE(launcher.empty());
    Settings s;
    s.hd_pack_dir = q9launcher::utf8_of(launcher / "packs" / "hd");
    s.music_folder = "/elsewhere/music";
    std::string error;
    ASSERT_TRUE(save_file(file_, s, &error)) << error;
    const std::string text = read(file_);
    // The line breaks on both sides make this match a whole line, with nothing before the key or
    // after the path.
    EXPECT_NE(text.find("\nhd_pack_dir = <install>/packs/hd\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmusic_folder = /elsewhere/music\n"), std::string::npos);
    Settings back;
    ASSERT_TRUE(load_file(file_, back, &error));
    // Equality needs the load to turn <install> back into the launcher's full path.
    EXPECT_EQ(back, s);
}

TEST_F(SettingsIo, SaveFailsIntoAMissingFolder) {
    std::string error;
    EXPECT_FALSE(save_file((dir_ / "no" / "pc_settings.ini").string(), Settings{}, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SettingsIo, SaveMergedKeepsTheGamesChange) {
    Settings base;
    ASSERT_TRUE(save_file(file_, base));
    // The game turned vsync on and chose a language meanwhile.
    Settings game = base;
    game.vsync = true;
    game.language = "IT";
    ASSERT_TRUE(save_file(file_, game));
    // The launcher turned fullscreen on.
    Settings current = base;
    current.fullscreen = true;
    std::string error;
    // Traced by key: vsync is false in base and current but true in the file, so the file's true
    // wins; fullscreen is false in base and in the file but true in current, so current's true
    // wins.
    ASSERT_TRUE(save_merged(file_, base, current, &error)) << error;
    EXPECT_TRUE(current.fullscreen);
    EXPECT_TRUE(current.vsync);
    EXPECT_EQ(current.language, "IT");
    Settings on_disk;
    ASSERT_TRUE(load_file(file_, on_disk));
    EXPECT_EQ(on_disk, current);
}

TEST_F(SettingsIo, SaveMergedWithoutAFileWritesCurrent) {
    Settings base, current;
    current.msaa = 8;
    ASSERT_TRUE(save_merged(file_, base, current));
    EXPECT_EQ(current.msaa, 8);
    Settings on_disk;
    ASSERT_TRUE(load_file(file_, on_disk));
    EXPECT_EQ(on_disk, current);
}

TEST_F(SettingsIo, FailedMergedSaveStillMerges) {
    Settings base, current;
    current.fullscreen = true;
    std::string error;
    // The write has nowhere to go, yet the caller's own change must remain in current.
    EXPECT_FALSE(save_merged((dir_ / "no" / "x.ini").string(), base, current, &error));
    EXPECT_TRUE(current.fullscreen);
    EXPECT_FALSE(error.empty());
}

TEST_F(SettingsIo, RunStateFile) {
    const std::string path = (dir_ / "run_state.ini").string();
    ASSERT_TRUE(save_run_state(path, {true, 2}));
    EXPECT_EQ(read(path), run_state_to_ini({true, 2}));
    EXPECT_EQ(load_run_state(path), (RunState{true, 2}));
    EXPECT_FALSE(save_run_state((dir_ / "no" / "run_state.ini").string(), {}));
}

// Two processes (the launcher and the game, say) saving the file at once,
// each flipping a key of its own many times: every save keeps the other's
// last change. Each writer checks before each save that the file still holds
// its own last value, so a change lost in the middle shows too, not only a
// last one. An even count of flips ends where it began.
TEST_F(SettingsIo, TwoProcessesSavingAtOnceLoseNoChange) {
    constexpr int kFlips = 100;
    ASSERT_TRUE(save_file(file_, Settings{}));
    // Runs only in a child and does not return: each path ends in _exit, which skips the exit
    // handlers and buffered output copied from the parent. Codes 100 to 102 tell which call
    // failed; lower ones count lost changes.
    const auto writer = [&](bool Settings::*key) {
        Settings mine;
        int lost = 0;
        if (!load_file(file_, mine)) _exit(100);
        for (int i = 0; i < kFlips; ++i) {
            Settings now;
            if (!load_file(file_, now)) _exit(101);
            // No other process changes this key, so a difference means that the other writer's
            // save put an older value back.
            if (now.*key != mine.*key) ++lost;
            // Taken before the flip, so this key is the only difference between base and mine, and
            // the merge sees just that one change as this writer's.
            const Settings base = mine;
            mine.*key = !(mine.*key);
            std::string error;
            if (!save_merged(file_, base, mine, &error)) _exit(102);
        }
        // The cap keeps 100 losses from reading as the code for a failed first load.
        _exit(lost > 99 ? 99 : lost);
    };
    std::vector<pid_t> children;
    for (bool Settings::*key : {&Settings::vsync, &Settings::fullscreen}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child ends inside writer, so only the parent goes on to record the pid and fork the
        // next one.
        if (pid == 0) writer(key);
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit code has a meaning only when the child ended by exiting, not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "changes of writer " << pid << " lost (100 and up: a save failed)";
    }
    Settings on_disk;
    ASSERT_TRUE(load_file(file_, on_disk));
    EXPECT_FALSE(on_disk.vsync);
    EXPECT_FALSE(on_disk.fullscreen);
}

}  // namespace
}  // namespace q9settings
