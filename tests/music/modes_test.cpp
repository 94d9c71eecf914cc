// The per-song modes: words, keys, the file's text, and saving.
#include "music/modes.h"

#include <gtest/gtest.h>

#include "music_support.h"

namespace {

// text() starts with this line even for an empty store, and the tests compare whole strings, so it
// must match byte for byte, final newline included.
constexpr const char* kHeader =
    "# Vantor 3 native: the VU VOZU modes of the songs in your music folders (both, races, menus or off)\n";

TEST(Modes, WordsAndStoredValues) {
    const struct {
        uint8_t mode, stored;
        const char* word;
    } kCases[] = {{0, 0, "off"}, {1, 1, "races"}, {2, 0, "off"},  {3, 0, "off"},      {4, 4, "menus"},
                  {5, 0, "off"}, {6, 0, "off"},   {7, 7, "both"}, {0x81, 1, "races"}, {0xFC, 4, "menus"}};
    // The expected values follow from keeping the low three bits and then accepting only 1, 4 and
    // 7, with anything else becoming 0. So 0x81 gives 1, 0xFC gives 4, and 3 gives 0. get() and
    // mode_word() have to agree on this.
    for (const auto& c : kCases) {
        q9music::ModeStore s;
        s.set("/Music", "a.mp3", c.mode);
        EXPECT_EQ(s.get("/Music", "a.mp3"), c.stored) << int(c.mode);
        EXPECT_STREQ(q9music::mode_word(c.mode), c.word) << int(c.mode);
    }
    EXPECT_EQ(q9music::mode_from_word("races"), 1);
    EXPECT_EQ(q9music::mode_from_word("menus"), 4);
    EXPECT_EQ(q9music::mode_from_word("off"), 0);
    // Only the exact lower-case words races, menus and off are matched; any other text here, the
    // empty one included, falls back to 7.
    for (const char* other : {"both", "Races", "", "OFF", "x"}) EXPECT_EQ(q9music::mode_from_word(other), 7) << other;
}

TEST(Modes, RelativeKeys) {
    const struct {
        const char *folder, *song, *key;
    } kCases[] = {
        {"/Music", "/Music/Album/Song.mp3", "Album/Song.mp3"},
        {"/Music/", "/Music/Album/Song.mp3", "Album/Song.mp3"},
        {"/Music", "/Music\\Sub\\x.mp3", "Sub/x.mp3"},
        {"/Music", "/Other/x.mp3", "Other/x.mp3"},
        {"/Music", "/Music", "Music"},
        {"/music", "/Music/x.mp3", "Music/x.mp3"},
        {"", "//a/b.mp3", "a/b.mp3"},
    };
    // The folder prefix is compared by case and with or without its trailing slash, and
    // backslashes become slashes. A song outside the folder, or equal to it, keeps its whole path
    // less the leading slashes: "//a/b.mp3" becomes "a/b.mp3".
    for (const auto& c : kCases) EXPECT_EQ(q9music::relative_key(c.folder, c.song), c.key) << c.folder << " " << c.song;
}

TEST(Modes, TextIsReadAndWrittenLineByLine) {
    q9music::ModeStore empty;
    // A song with no entry reads as 7, so a reader cannot tell it from one set to both.
    EXPECT_EQ(empty.get("/Music", "x.mp3"), 7);
    EXPECT_EQ(empty.text(), kHeader);

    // A key ends at the first equals sign, so "races=a=b.mp3" names the song "a=b.mp3". Lines with
    // a wrong case, an unknown word, spaces round the key or no song are skipped without failing
    // the parse.
    const std::string text = std::string(kHeader) +
                             "races=before a folder.mp3\n"
                             "folder=/Music\n"
                             "races=a=b.mp3\n"
                             "Races=x.mp3\nrace=x.mp3\nraces = x.mp3\nraces=\nno equals sign\n\n# a comment\n"
                             "menus=twice.mp3\n"
                             "folder=/Other\n"
                             "off=o.mp3\n"
                             "folder=/Music\n"
                             "both=twice.mp3\n"
                             "folder=\n"
                             "menus=in the empty folder.mp3\n";
    q9music::ModeStore s;
    EXPECT_TRUE(s.parse(text));
    EXPECT_EQ(s.get("/Music", "a=b.mp3"), 1);
    EXPECT_EQ(s.get("/Music", "x.mp3"), 7);
    EXPECT_EQ(s.get("/Music", "twice.mp3"), 7);  // the last line wins; folders merge into their first entry
    EXPECT_EQ(s.get("/Other", "o.mp3"), 0);
    EXPECT_EQ(s.get("", "in the empty folder.mp3"), 4);
    // A song line ahead of the first folder line is dropped; it does not land in the folder with
    // the empty name, though the text has one.
    EXPECT_EQ(s.get("", "before a folder.mp3"), 7);
    // Folders come out in the order they first appeared, and an explicit both is written although
    // it equals the default. Comments and skipped lines are not carried over.
    EXPECT_EQ(s.text(), std::string(kHeader) +
                            "folder=/Music\nraces=a=b.mp3\nboth=twice.mp3\n"
                            "folder=/Other\noff=o.mp3\n"
                            "folder=\nmenus=in the empty folder.mp3\n");

    // CR LF reads as LF; parse replaces what was there.
    std::string crlf;
    for (char c : s.text()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    q9music::ModeStore again;
    again.set("/Gone", "g.mp3", 1);
    again.parse(crlf);
    EXPECT_EQ(again.text(), s.text());
}

TEST(Modes, LoadAndSave) {
    q9test::TempDir dir;
    const std::string file = dir.file("new/folder/modes.txt");
    q9music::ModeStore s;
    std::string error;
    // A store that was never bound to a path has nowhere to save to.
    EXPECT_FALSE(s.save(&error));
    EXPECT_EQ(error, "no file");
    EXPECT_FALSE(s.load(""));

    // A file not there yet binds the store; saving makes it and its folders.
    EXPECT_FALSE(s.load(file));
    // load() returns false here yet still records the path, which the later save() depends on.
    EXPECT_EQ(s.file, file);
    s.set("/Music", "Album/Song.mp3", q9music::kModeRaces);
    ASSERT_TRUE(s.save(&error)) << error;
    q9music::ModeStore read;
    EXPECT_TRUE(read.load(file));
    EXPECT_EQ(read.get("/Music", "Album/Song.mp3"), q9music::kModeRaces);
    EXPECT_EQ(read.text(), s.text());

    // A file larger than the cap is not read (a sparse file).
    std::filesystem::resize_file(file, q9music::kMaxModesFile + 1);
    EXPECT_FALSE(read.load(file));
    // This store held a song from the load before, so a refused file must empty it and not leave
    // the old entries behind.
    EXPECT_TRUE(read.folders.empty());

    // A temporary that cannot be made (the folder is a regular file), and a
    // target the new file cannot replace (a folder): the old stays as it was.
    q9test::write_bytes(dir / "plain", std::string("x"));
    q9music::ModeStore blocked;
    // The result is not checked because only the binding to the path matters here; the failure
    // under test is the one in save().
    blocked.load(dir.file("plain/modes.txt"));
    blocked.set("/Music", "a.mp3", 1);
    EXPECT_FALSE(blocked.save(&error));
    EXPECT_EQ(error, "cannot write " + dir.file("plain/modes.txt") + ".tmp");
    // The subfolder keeps the target from being an empty folder, and its survival is checked after
    // the failed save.
    std::filesystem::create_directories(dir / "folder.txt" / "inside");
    blocked.load(dir.file("folder.txt"));
    blocked.set("/Music", "a.mp3", 1);
    EXPECT_FALSE(blocked.save(&error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.txt" / "inside"));
    // The failed replacement must also clean up its temporary. It would sit beside folder.txt, so
    // looking at the top level is enough.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
