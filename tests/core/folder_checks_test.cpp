/*
 * Builds small folder trees and checks what check_hd_folder and check_music_folder report about
 * them: counts, limits, tags and whether the path is a folder at all. The fixture makes a unique
 * root for each test, and its files() helper fills a named folder below it and returns the path to
 * check. The files hold no real image or sound data, so the expected results come from names and
 * folder structure alone.
 */
#include "core/folder_checks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace q9launcher;

namespace {

class FolderChecks : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique ending over the six X's in place, so the string must be
        // writable and holds the final path afterwards.
        std::string pattern = (fs::temp_directory_path() / "q9core-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // With an error code a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Empty files (and their folders) under the test folder.
    fs::path files(const std::string& folder, std::initializer_list<std::string> names) {
        fs::path dir = root_ / folder;
        fs::create_directories(dir);
        for (const std::string& n : names) {
            // A name may have folders in it, such as "sub/a.png", so the parent is made for each
            // file.
            fs::create_directories((dir / n).parent_path());
            std::ofstream(dir / n).put('x');
        }
        return dir;
    }
    fs::path root_;
};

// Texture files as the game's pack index names them: a texture hash, an
// optional palette hash and the TEX0 word, in hexadecimal.
const std::string k1 = "1f-00002a14", k2 = "20-00002a14", k3 = "1f-abc-00002a14";

TEST_F(FolderChecks, HdCountsTheTexturesTheGameUsesWithinTheLimits) {
    // The limit bounds the textures counted and, at four times its value, the entries looked at.
    // With limit 1, five .tga files pass the 4 entries allowed, so more is set though count is 0;
    // x, y and one texture are 3 entries and fit. Images that are not used are told apart from
    // other files: cover.png, notes.DDS and 1f-00006a14.png make unused 3, while c.tga adds
    // nothing. 1F-00002A14 is the same key as 1f-00002a14, so the second file counts as unused.
    struct Case {
        const char* what;
        std::initializer_list<std::string> names;
        uint64_t limit;
        uint64_t count;
        uint64_t unused;
        bool more;
    } cases[] = {
        {"two textures in any case", {k1 + ".DDS", k2 + ".png", "c.tga"}, 100000, 2, 0, false},
        {"more textures than the limit", {k1 + ".png", k2 + ".png", k3 + ".png"}, 2, 2, 0, true},
        {"exactly the limit", {k1 + ".png", "sub/" + k2 + ".dds"}, 2, 2, 0, false},
        {"4 x limit entries without a texture", {"1.tga", "2.tga", "3.tga", "4.tga", "5.tga"}, 1, 0, 0, true},
        {"a limit of 0", {"readme.txt"}, 0, 0, 0, true},
        {"subfolders count as entries and are walked", {"x/y/" + k1 + ".png"}, 1, 1, 0, false},
        {"names that only look alike", {"a.png.bak", "png", "a.ddss", ".png"}, 100, 0, 0, false},
        // What the pack index passes over is no texture the game uses.
        {"images not named for a texture", {"cover.png", k1 + ".png", "notes.DDS", "1f-00006a14.png"}, 100, 1, 3,
         false},
        {"a second file for one key", {k1 + ".png", "sub/1F-00002A14.dds", k3 + ".png"}, 100, 2, 1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path dir = files("hd" + std::to_string(n++), c.names);
        HdFolderCheck check = check_hd_folder(dir, c.limit);
        EXPECT_TRUE(check.is_folder) << c.what;
        EXPECT_EQ(check.count, c.count) << c.what;
        EXPECT_EQ(check.unused, c.unused) << c.what;
        EXPECT_EQ(check.more, c.more) << c.what;
    }
    // Limit 0 sets more only when there is an entry to pass it; the readme.txt case above has one,
    // this folder none.
    HdFolderCheck empty = check_hd_folder(files("empty", {}), 0);
    EXPECT_TRUE(empty.is_folder);
    EXPECT_FALSE(empty.more);
    // A folder named as a texture is none.
    fs::path folders = files("folders", {k1 + ".png/inside.txt"});
    EXPECT_EQ(check_hd_folder(folders, 100).count, 0u);
}

TEST_F(FolderChecks, HdDoesNotEnterLinkedFolders) {
    fs::path pack = files("pack", {k1 + ".png"});
    files("other", {k2 + ".png", k3 + ".png"});
    // Following the link would bring in two more textures and make the count 3.
    fs::create_directory_symlink(root_ / "other", pack / "linked");
    HdFolderCheck check = check_hd_folder(pack, 100);
    EXPECT_EQ(check.count, 1u);
    EXPECT_FALSE(check.more);
}

// A check that was told to stop (shut-down while it runs on its job) ends
// at once and reads no tags.
TEST_F(FolderChecks, AStoppedCheckEndsWhereItIs) {
    // Set before the checks begin: the path is still recognised as a folder.
    const std::atomic<bool> stop{true};
    HdFolderCheck hd = check_hd_folder(files("pack", {"a.png", "b.png"}), 100, &stop);
    EXPECT_TRUE(hd.is_folder);
    EXPECT_EQ(hd.count, 0u);
    MusicFolderCheck music = check_music_folder(files("Songs", {"01 - Band - One.mp3"}), 6, &stop);
    // The song is still counted after the stop; only the reading of its tags is left out.
    EXPECT_EQ(music.total, 1u);
    EXPECT_TRUE(music.songs.empty());
}

TEST_F(FolderChecks, MusicListsEverySongAndTagsTheFirst) {
    // Ten songs in four formats, six at the top and four in Live, with the ending in either case;
    // cover.jpg is not one of them.
    fs::path dir =
        files("Music", {"01 - Band - One.mp3", "02 - Band - Two.mp3", "03 - Band - Three.mp3", "04 - Band - Four.mp3",
                        "05 - Band - Five.mp3", "06 - Band - Six.mp3", "Live/07 - Band - Seven.flac", "Live/08.ogg",
                        "Live/09.wav", "Live/10.MP3", "cover.jpg"});
    MusicFolderCheck check = check_music_folder(dir, 6);
    EXPECT_TRUE(check.is_folder);
    EXPECT_EQ(check.total, 10u);
    ASSERT_EQ(check.songs.size(), 6u);
    EXPECT_EQ(check.songs[0].file, (dir / "01 - Band - One.mp3").string());
    // The files have no tags, so title and artist come from the name "01 - Band - One" and the
    // album from the folder, Music.
    EXPECT_EQ(check.songs[0].title, "One");
    EXPECT_EQ(check.songs[0].artist, "Band");
    EXPECT_EQ(check.songs[0].album, "Music");
    // The songs come in name order, so the sixth is the last one at the top and none from Live is
    // tagged.
    EXPECT_EQ(check.songs[5].title, "Six");
    EXPECT_EQ(check.error, "");

    // The number limits the tags read, not the songs counted.
    MusicFolderCheck no_tags = check_music_folder(dir, 0);
    EXPECT_EQ(no_tags.total, 10u);
    EXPECT_TRUE(no_tags.songs.empty());
    MusicFolderCheck few = check_music_folder(files("Few", {"a.mp3"}), 6);
    EXPECT_EQ(few.total, 1u);
    EXPECT_EQ(few.songs.size(), 1u);
}

TEST_F(FolderChecks, EmptyMissingAndFilePathsAreNoFolders) {
    MusicFolderCheck empty_music = check_music_folder(files("none", {}), 6);
    EXPECT_TRUE(empty_music.is_folder);
    EXPECT_EQ(empty_music.total, 0u);
    EXPECT_TRUE(empty_music.songs.empty());

    files("plain", {"song.mp3"});
    // An empty path, a missing one and a regular file all give the same blank result.
    for (const fs::path& p : {fs::path(), root_ / "missing", root_ / "plain" / "song.mp3"}) {
        HdFolderCheck hd = check_hd_folder(p, 10);
        EXPECT_FALSE(hd.is_folder) << p;
        EXPECT_EQ(hd.count, 0u) << p;
        EXPECT_FALSE(hd.more) << p;
        MusicFolderCheck music = check_music_folder(p, 6);
        EXPECT_FALSE(music.is_folder) << p;
        EXPECT_EQ(music.total, 0u) << p;
        EXPECT_TRUE(music.songs.empty()) << p;
        // A path that is no folder shows in is_folder alone and is not reported as an error.
        EXPECT_EQ(music.error, "") << p;
    }
}

}  // namespace
