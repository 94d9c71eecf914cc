#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = (dir_ / "pc_settings.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    fs::path dir_;
    std::string file_;
};

TEST_F(SettingsIo, LoadMissingKeepsTheRecord) {
    Settings s;
    s.vsync = true;
    std::string error;
    EXPECT_FALSE(load_file(file_, s, &error));
    EXPECT_EQ(error, "no file " + file_);
    EXPECT_TRUE(s.vsync);
    EXPECT_FALSE(load_file(dir_.string(), s, &error));  // a folder in the way
}

TEST_F(SettingsIo, LoadWithWarningsStillLoads) {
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
    EXPECT_NE(text.find("\nhd_pack_dir = <install>/packs/hd\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmusic_folder = /elsewhere/music\n"), std::string::npos);
    Settings back;
    ASSERT_TRUE(load_file(file_, back, &error));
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

}  // namespace
}  // namespace q9settings
