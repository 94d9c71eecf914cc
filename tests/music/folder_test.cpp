#include "music/folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "music_support.h"

namespace fs = std::filesystem;
using q9test::TempDir;

namespace {

void touch(const fs::path& p, const std::string& bytes = "") {
    fs::create_directories(p.parent_path());
    q9test::write_bytes(p, bytes);
}

TEST(AudioFiles, ExtensionsAreExactInAnyCase) {
    struct Case {
        const char* name;
        bool song;
    } cases[] = {
        {"Track01.MP3", true},    {"b.Flac", true},        {"x.ogg", true},      {"x.OGA", true},
        {"x.wav", true},          {"/a.b/c.mp3", true},    {"cover.jpg", false}, {"notes.txt", false},
        {"song.mp3.part", false}, {"mp3", false},          {"x.mp3 ", false},    {"x.mp", false},
        {"x.flacc", false},       {"dir.mp3/song", false}, {"", false},          {".mp3", true},
    };
    for (const Case& c : cases) EXPECT_EQ(q9music::is_audio_file(c.name), c.song) << c.name;
}

TEST(ListAudioFiles, WalksLinksAndSubfoldersAndSortsByBytes) {
    TempDir dir;
    const fs::path root = dir.path() / "Music";
    for (const char* name : {"b.mp3", "A.mp3", "sub/c.mp3", "sub/deeper/Z.WAV", "cover.jpg", "song.mp3.part", "mp3",
                             "Album.mp3/inner.ogg", "\xC3\xA9t\xC3\xA9.flac"})
        touch(root / name);
    // Songs and folders outside the music folder, reached through links.
    touch(dir.path() / "elsewhere" / "linked.oga");
    touch(dir.path() / "target.mp3");
    fs::create_directory_symlink(dir.path() / "elsewhere", root / "linked folder");
    fs::create_symlink(dir.path() / "target.mp3", root / "link.mp3");
    fs::create_symlink(dir.path() / "missing.mp3", root / "broken.mp3");
    fs::create_symlink(root / "sub", root / "zz.mp3");  // a link to a folder with a song's name

    std::string error = "untouched";
    std::vector<std::string> songs = q9music::list_audio_files(root.string(), &error);
    const std::string r = root.string();
    std::vector<std::string> expected = {
        r + "/A.mp3",
        r + "/Album.mp3/inner.ogg",
        r + "/b.mp3",
        r + "/link.mp3",
        r + "/linked folder/linked.oga",
        r + "/sub/c.mp3",
        r + "/sub/deeper/Z.WAV",
        r + "/zz.mp3/c.mp3",
        r + "/zz.mp3/deeper/Z.WAV",
        r + "/\xC3\xA9t\xC3\xA9.flac",
    };
    EXPECT_EQ(songs, expected);
    EXPECT_EQ(error, "untouched");

    // A trailing separator on the folder is not doubled in the paths.
    std::vector<std::string> again = q9music::list_audio_files(r + "/");
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front(), r + "/A.mp3");
}

TEST(ListAudioFiles, MissingFoldersAndFilesGiveTheSystemsMessage) {
    TempDir dir;
    touch(dir.path() / "file.mp3");
    struct Case {
        std::string folder;
        const char* message;
    } cases[] = {
        {dir.file("nothing here"), "No such file or directory"},
        {dir.file("file.mp3"), "Not a directory"},
        {"", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(q9music::list_audio_files(c.folder, &error).empty()) << c.folder;
        EXPECT_EQ(error, c.message) << c.folder;
    }
}

TEST(ListAudioFiles, ALinkLoopEndsQuietlyWhereTheSystemRefusesToGoDeeper) {
    // The folder holds a link to itself: it is followed until the system
    // refuses to resolve more links in one path (about 40 levels).
    TempDir dir;
    touch(dir.path() / "a.mp3");
    fs::create_directory_symlink(".", dir.path() / "again");
    std::string error;
    std::vector<std::string> songs = q9music::list_audio_files(dir.path().string(), &error);
    EXPECT_EQ(error, "");
    ASSERT_GT(songs.size(), 1u);
    EXPECT_EQ(songs[0], dir.file("a.mp3"));
    EXPECT_EQ(songs[1], dir.file("again/a.mp3"));
    EXPECT_LT(songs.size(), 64u);
}

TEST(ListAudioFiles, StopsQuietlyAfterTheEntryCap) {
    // 500 songs beside two links to their own folder: each level holds twice
    // the folders of the one above, so without the cap the walk would go on
    // until the system stops the links (about 40 levels, far beyond 200,000
    // entries). The cap ends it after 200,000 entries, without an error.
    TempDir dir;
    for (int i = 0; i < 500; ++i) touch(dir.path() / ("s" + std::to_string(i) + ".mp3"));
    fs::create_directory_symlink(".", dir.path() / "x");
    fs::create_directory_symlink(".", dir.path() / "y");
    std::string error;
    std::vector<std::string> songs = q9music::list_audio_files(dir.path().string(), &error);
    EXPECT_EQ(error, "");
    // Every entry but the links is a song: two links in each of some 400
    // folders walked.
    EXPECT_LE(songs.size(), q9music::kMaxFolderEntries);
    EXPECT_GE(songs.size(), q9music::kMaxFolderEntries - 1000);
    EXPECT_TRUE(std::is_sorted(songs.begin(), songs.end()));
}

TEST(ScanFolder, PairsEachSongWithItsTags) {
    TempDir dir;
    touch(dir.path() / "Mix" / "02 - Beta - Two.mp3");
    touch(dir.path() / "Mix" / "01 - Alpha - One.wav");
    touch(dir.path() / "Mix" / "readme.txt");
    std::string error;
    std::vector<q9music::Track> tracks = q9music::scan_folder(dir.file("Mix"), &error);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(error, "");
    EXPECT_EQ(tracks[0].path, dir.file("Mix/01 - Alpha - One.wav"));
    EXPECT_EQ(tracks[0].tags.title, "One");
    EXPECT_EQ(tracks[0].tags.artist, "Alpha");
    EXPECT_EQ(tracks[0].tags.album, "Mix");
    EXPECT_EQ(tracks[1].tags.title, "Two");
    EXPECT_TRUE(q9music::scan_folder(dir.file("none"), &error).empty());
    EXPECT_EQ(error, "No such file or directory");
}

TEST(PopupText, MapsToTheLatin1RangeAndShortens) {
    struct Case {
        const char* text;
        size_t max;
        std::u16string popup;
    } cases[] = {
        {"Beyonc\xC3\xA9 \xE2\x80\x93 Halo\xE2\x80\xA6", 100, u"Beyonc\u00E9 - Halo..."},
        {"\xD0\x9C\xD1\x83\xD0\xB7", 100, u"???"},  // Cyrillic
        {"\xE6\x9D\xB1\xE4\xBA\xAC", 100, u"??"},   // Japanese
        {"a\xF0\x9F\x8E\xB5z", 100, u"a?z"},        // one emoji
        {"\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9C"
         "d\xE2\x80\x9D \xE2\x80\xB2\xE2\x80\xB3",
         100, u"'q' \"d\" '\""},
        {"a\tb\xC2\xA0"
         "c\xE2\x80\x83"
         "d\xE2\x88\x92"
         "e\xE2\x80\x90",
         100, u"a b c d-e-"},
        {"x\ny\x01", 100, u"x?y?"},
        {"\xC2\xBF\xC3\xBF\x7F", 100, u"\u00BF\u00FF\u007F"},
        {"\x80"
         "a\xC3",
         100, u"?a?"},                     // stray and cut-off bytes
        {"ab\xE2\x80", 100, u"ab\u0080"},  // cut short: read as two bytes
        {"Mr. Brightside", 10, u"Mr. Bri..."},
        {"Hello World Tour", 10, u"Hello W..."},
        {"Hello World", 9, u"Hello..."},
        {"Hello World", 11, u"Hello World"},
        {"Hello World", 3, u"Hello World"},
        {"Hi\xE2\x80\xA6", 5, u"Hi..."},  // the ellipsis counts three
        {"Hi there\xE2\x80\xA6", 6, u"Hi..."},
        {"", 5, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(q9music::popup_text(c.text, c.max), c.popup) << c.text << " / " << c.max;
}

}  // namespace
