/*
 * Pins down the text of launcher.ini and how it is read back. The first tests work on strings,
 * turning a Config into text with config_to_ini and back with config_from_ini. The fixture tests
 * go through real files with save_config and load_config, where paths under the install folder are
 * stored relative to it. There a Config also remembers a file it could not read, and later saves
 * refuse to replace that file.
 */
#include "core/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace q9launcher;

namespace {

// saves_dir, the steam_ keys, unsaved_left and showroom_series have no line here: they are written
// only once they hold something. game_dir and the update block are written even when empty.
const char* kDefaultIni =
    "# Vantor 3 launcher: its own choices (the game's settings are in pc_settings.ini)\n"
    "game_dir = \n"
    "# update check (Settings > Launcher): on / off, and the last answer from GitHub's releases\n"
    "update_check = 1\n"
    "update_checked_at = 0\n"
    "update_error = \n"
    "update_none = 0\n"
    "update_tag = \n"
    "update_name = \n"
    "update_url = \n"
    "update_published = \n"
    "update_prerelease = 0\n"
    "update_notes = \n";

TEST(LauncherIni, DefaultsAreWrittenExactly) { EXPECT_EQ(config_to_ini(Config{}), kDefaultIni); }

// The round trip is compared as text, so a field that both the writer and the reader forgot would
// go unnoticed. The searches before it check some lines directly.
TEST(LauncherIni, EveryFieldRoundTrips) {
    Config c;
    c.game_dir = "/games/Vantor 3.chd";
    c.saves_dir = "/mnt/saves";
    c.update.on = false;
    c.update.last_check = 1765000000;
    c.update.error = "HTTP 500";
    c.update.release.tag = "v1.2.0";
    c.update.release.name = "Spring";
    c.update.release.url = "https://github.com/kelvor/vantor3-native/releases/tag/v1.2.0";
    c.update.release.published = "2026-03-01T10:00:00Z";
    c.update.release.prerelease = true;
    c.update.release.notes = {"Faster loading", "a\\b"};
    c.steam_cover = "/p/cover.png";
    c.steam_logo = "/p/logo.png";
    c.unsaved_left = {"profile-1-unsaved-a.sav", "profile-2-unsaved-b.sav"};
    c.showroom_series = 2;
    std::string text = config_to_ini(c);
    EXPECT_NE(text.find("saves_dir = /mnt/saves\n"), std::string::npos);
    // steam_hero is the one path left unset above, and an unset one must not leave an empty line
    // behind.
    EXPECT_EQ(text.find("steam_hero"), std::string::npos);
    // The list of notes shares one line: "\n" as two characters separates the items, and a
    // backslash inside an item is doubled so that the two can be told apart.
    EXPECT_NE(text.find("update_notes = Faster loading\\na\\\\b\n"), std::string::npos);
    EXPECT_EQ(config_to_ini(config_from_ini(text)), text);
}

TEST(LauncherIni, ReadsLeniently) {
    // No blanks around the "=" and no line feed at the end.
    Config c = config_from_ini("game_dir=/x");
    EXPECT_EQ(c.game_dir, "/x");
    // With game_dir cleared again the Config must equal the default one, so reading a single key
    // touched nothing else.
    EXPECT_EQ(config_to_ini(Config{}), config_to_ini([&] {
                  Config d = c;
                  d.game_dir.clear();
                  return d;
              }()));

    // Each line tries one rule: a value runs from the first "=" on, so "a=b" stays whole; an empty
    // unsaved_left adds no item; "3x" reads as 3; a key without "=" is skipped; and keys are
    // case-sensitive, so GAME_DIR does not replace "/g".
    std::string lf =
        "# c\ngame_dir = /g\nsteam_hero = a=b\nunsaved_left = one\nunsaved_left = \n"
        "unsaved_left = two\nshowroom_series = 3x\n  # comment\ngame_dir\nGAME_DIR = /x\n";
    std::string crlf;
    // The same text with CRLF line ends; no carriage return may stay in a value.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    for (const std::string& text : {lf, crlf}) {
        Config r = config_from_ini(text);
        EXPECT_EQ(r.game_dir, "/g");
        EXPECT_EQ(r.steam_hero, "a=b");
        EXPECT_EQ(r.unsaved_left, (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(r.showroom_series, 3);
    }
    // Text without a number reads as 0, not as the default -1, and a number too large for 32 bits
    // stops at INT32_MAX. Since -1 means unset, it is not written back.
    EXPECT_EQ(config_from_ini("showroom_series = x").showroom_series, 0);
    EXPECT_EQ(config_from_ini("showroom_series = -1").showroom_series, -1);
    EXPECT_EQ(config_from_ini("showroom_series = 99999999999").showroom_series, INT32_MAX);
    EXPECT_EQ(config_to_ini(config_from_ini("showroom_series = -1")).find("showroom_series"), std::string::npos);
}

TEST(LauncherIni, ALineBreakInAValueNeverAddsALine) {
    Config c;
    // Each value here carries a second setting after a line break. Written raw, they would set
    // saves_dir, steam_logo and showroom_series and turn the update check off; the reader has to
    // find the defaults instead.
    c.game_dir = "/games/evil\nsaves_dir = /tmp/hijack";
    c.steam_cover = "/p/a\r\nsteam_logo = /x";
    c.unsaved_left = {"x\nshowroom_series = 7"};
    c.update.error = "bad\r\nupdate_check = 0";
    Config back = config_from_ini(config_to_ini(c));
    EXPECT_TRUE(back.saves_dir.empty());
    EXPECT_TRUE(back.steam_logo.empty());
    EXPECT_EQ(back.showroom_series, -1);
    EXPECT_TRUE(back.update.on);
    EXPECT_EQ(back.unsaved_left.size(), 1u);
}

// Values that trimming or the quoted form would change are written in double
// quotes with the update block's escape; every other value, and every value
// of older files, reads as it stands.
TEST(LauncherIni, ValuesWithBlanksAtTheirEndsComeBackExactly) {
    // Inside the quotes only backslashes are doubled, not quotes, because the reader takes off
    // just the outer pair: "/q" with its own quotes gets a second pair around it. A lone quote
    // character cannot be mistaken for a pair and stays bare.
    struct Case {
        std::string value;
        std::string written;
    } cases[] = {
        {"/games/disc.iso", "/games/disc.iso"},
        {"/a b/c", "/a b/c"},
        {"C:\\Games\\x", "C:\\Games\\x"},
        {"/games/disc.iso ", "\"/games/disc.iso \""},
        {" /games", "\" /games\""},
        {"\t/x\\y\t", "\"\t/x\\\\y\t\""},
        {"/dir\\ ", "\"/dir\\\\ \""},
        {"\"/q\"", "\"\"/q\"\""},
        {"\"", "\""},
        {"  ", "\"  \""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config_value_text(c.value), c.written) << c.value;
        Config conf;
        // The same value goes through every path field and the list, so none of them can bypass
        // the quoting.
        conf.game_dir = conf.saves_dir = conf.steam_cover = conf.steam_hero = conf.steam_logo = c.value;
        conf.unsaved_left = {c.value};
        std::string text = config_to_ini(conf);
        EXPECT_NE(text.find("\nsaves_dir = " + c.written + "\n"), std::string::npos) << text;
        Config back = config_from_ini(text);
        for (const std::string* field : {&back.game_dir, &back.saves_dir, &back.steam_cover, &back.steam_hero,
                                         &back.steam_logo, &back.unsaved_left.at(0)})
            EXPECT_EQ(*field, c.value) << c.written;
    }
    // Older files: unquoted values, backslashes and all, read as before.
    Config old = config_from_ini("game_dir = C:\\Games\\n64\\  \nsaves_dir = /a\\nb\n");
    // The blanks at the end are trimmed, but "\n" in "C:\Games\n64" stays a backslash and an n:
    // escapes count only inside quotes.
    EXPECT_EQ(old.game_dir, "C:\\Games\\n64\\");
    EXPECT_EQ(old.saves_dir, "/a\\nb");
    // A quoted empty value is still empty and adds no item.
    EXPECT_EQ(config_from_ini("unsaved_left = \"\"").unsaved_left.size(), 0u);
}

class LauncherIniFile : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp does not create the folder; the first save has to do that, and other tests make
        // what they need.
        dir = fs::temp_directory_path() / ("q9_config_" + std::to_string(getpid()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(LauncherIniFile, PathsUnderTheLauncherFollowItWhenItMoves) {
    fs::path file = dir / "data" / "launcher.ini";
    Config c;
    c.game_dir = "/Apps/Port/game";
    c.saves_dir = "/elsewhere/saves";
    std::string err;
    ASSERT_TRUE(save_config(file, c, &err, "/Apps/Port")) << err;  // creates the folder
    EXPECT_EQ(c.game_dir, "/Apps/Port/game");                      // the caller's copy stays absolute

    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // On disk the install folder is replaced by a marker, which load_config fills with the folder
    // it is given. The same file thus yields /Apps/Port/game or /Other/Port/game, while a path
    // outside the install folder stays as it is.
    EXPECT_NE(text.find("game_dir = <install>/game\n"), std::string::npos);

    Config here, moved;
    ASSERT_TRUE(load_config(file, here, "/Apps/Port"));
    EXPECT_EQ(here.game_dir, "/Apps/Port/game");
    EXPECT_EQ(here.saves_dir, "/elsewhere/saves");
    ASSERT_TRUE(load_config(file, moved, "/Other/Port"));
    EXPECT_EQ(moved.game_dir, "/Other/Port/game");
}

TEST_F(LauncherIniFile, MissingFileLeavesTheConfigAndAFailedSaveKeepsTheOldFile) {
    Config c;
    c.game_dir = "/kept";
    // A missing file returns false and keeps the values the caller already had.
    EXPECT_FALSE(load_config(dir / "none.ini", c, "/Apps/Port"));
    EXPECT_EQ(c.game_dir, "/kept");

    fs::create_directories(dir / "launcher.ini");  // a folder in the way
    std::string err;
    EXPECT_FALSE(save_config(dir / "launcher.ini", c, &err, "/Apps/Port"));
    EXPECT_EQ(err, (dir / "launcher.ini").string() + " is not a regular file, so it is not replaced");
    // This failed load is what fills c.unread, and the refusal further down rests on it.
    EXPECT_FALSE(load_config(dir / "launcher.ini", c, "/Apps/Port"));
    // A Config that stands in for such a file is not saved over it, even
    // once the file is gone.
    EXPECT_EQ(c.unread, (dir / "launcher.ini").string() + " is not a regular file");
    EXPECT_EQ(c.game_dir, "/kept");
    fs::remove(dir / "launcher.ini");
    // Nothing is in the way any more, yet the save is refused with the same message, because c
    // never saw what the file held.
    EXPECT_FALSE(save_config(dir / "launcher.ini", c, &err, "/Apps/Port"));
    EXPECT_EQ(err, (dir / "launcher.ini").string() + " is not a regular file, so it is not replaced");
    EXPECT_FALSE(fs::exists(dir / "launcher.ini"));
}

// Some other file under the name (here through a link, as a data folder
// copied from elsewhere may have it): not one line of it is the launcher's,
// so it is not read as defaults and never saved over. Blank lines and
// comments alone, or one known key among strangers, are a launcher.ini.
TEST_F(LauncherIniFile, AFileWithNoneOfItsSettingsIsNotALauncherIni) {
    fs::create_directories(dir / "dotfiles");
    const std::string theirs = "# my shell\nexport EDITOR=vi\nalias ll='ls -l'\n";
    { std::ofstream(dir / "dotfiles" / "bashrc", std::ios::binary) << theirs; }
    fs::create_symlink(dir / "dotfiles" / "bashrc", dir / "launcher.ini");
    Config c;
    c.game_dir = "/kept";
    EXPECT_FALSE(load_config(dir / "launcher.ini", c, "/Apps/Port"));
    EXPECT_EQ(c.unread, (dir / "launcher.ini").string() + " holds none of the launcher's settings");
    EXPECT_EQ(c.game_dir, "/kept");
    std::string err;
    EXPECT_FALSE(save_config(dir / "launcher.ini", c, &err, "/Apps/Port"));
    EXPECT_EQ(err, (dir / "launcher.ini").string() + " holds none of the launcher's settings, so it is not replaced");
    // Reads the target itself, not the link, to show that the refused save did not write through
    // it.
    std::ifstream in(dir / "dotfiles" / "bashrc", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), theirs);

    for (const char* text : {"", "\n  \n# only a comment\n", "export EDITOR=vi\nupdate_check = 0\n"}) {
        // Removes the link and not its target. Without this the stream would open bashrc through
        // the link and overwrite it.
        fs::remove(dir / "launcher.ini");
        std::ofstream(dir / "launcher.ini", std::ios::binary) << text;
        // A new Config for each text, since c still carries the unread mark from above.
        Config d;
        EXPECT_TRUE(load_config(dir / "launcher.ini", d, "/Apps/Port")) << text;
        EXPECT_EQ(d.unread, "") << text;
    }
}

}  // namespace
