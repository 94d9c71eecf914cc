/*
 * Checks how a Track is turned into text and back, and how one is obtained from a file, a list of
 * players or an application id. Most cases sit in tables of input and expected result, run by one
 * loop that names the failing input. The functions that fill a Track through a reference are given
 * one that already holds other values: success has to replace them and failure has to leave them.
 * The file reader runs against real files in a temporary folder, with the steps in order because
 * each one overwrites the file of the step before.
 */
#include "music/now_playing.h"

#include <gtest/gtest.h>

#include "music_support.h"

namespace q9nowplaying {
namespace {

// Spells out each field, unlike a default Track, so a test can tell an empty field from one that
// was never set.
Track track(int32_t state, std::string title, std::string artist, std::string album, std::string app) {
    return Track{state, std::move(title), std::move(artist), std::move(album), std::move(app)};
}

TEST(NowPlaying, Describe) {
    // Empty parts vanish together with their punctuation, except the title, which gets a
    // placeholder. State 0 hides the other fields, and a state outside 0 to 2, here 7, reads as
    // paused.
    struct Case {
        Track t;
        const char* text;
    } cases[] = {
        {track(1, "Song", "Band", "Album", "Player"), "Player: Band - Song (Album), playing"},
        {track(2, "", "", "", ""), "(no title), paused"},
        {track(2, "Song", "", "", "Player"), "Player: Song, paused"},
        {track(1, "", "Band", "", ""), "Band - (no title), playing"},
        {track(0, "Song", "Band", "Album", "Player"), "nothing playing"},
        {track(7, "Song", "", "", ""), "Song, paused"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.t), c.text);
}

TEST(NowPlaying, EncodeDecodeRoundTrip) {
    for (const Track& t : {track(0, "", "", "", ""), track(1, "Song", "Band", "Album", "Player"),
                           track(2, "Tïtle", "", "Album", ""), track(1, "", "", "", "App")}) {
        const std::string text = encode(t);
        // Filled with old values so that a field decode forgets to set shows up, even where the
        // expected text is empty.
        Track back = track(2, "old", "old", "old", "old");
        ASSERT_TRUE(decode(text, back)) << text;
        EXPECT_EQ(back, t);
    }
    // The separator stands between fields and not after the last. The literals are split because a
    // hex escape takes as many hex digits as follow: "\x1Fa" would be read as the single escape
    // 1FA.
    EXPECT_EQ(encode(track(1, "a", "b", "c", "d")),
              "1\x1F"
              "a\x1F"
              "b\x1F"
              "c\x1F"
              "d");
}

TEST(NowPlaying, DecodeRefusesMalformedTexts) {
    // A good text is one state digit from 0 to 2 and exactly four more fields, each led by a
    // separator. Each entry breaks one of these rules.
    const std::string bad[] = {
        "",
        "1",
        "3\x1F"
        "a\x1F"
        "b\x1F"
        "c\x1F"
        "d",  // state 3
        "1\x1F"
        "a\x1F"
        "b\x1F"
        "c",  // three fields
        "1\x1F"
        "a\x1F"
        "b\x1F"
        "c\x1F"
        "d\x1F"
        "e",  // five
        "1\x1F"
        "a\x1F"
        "b\x1F"
        "c\x1F"
        "d\x1F",  // a trailing separator makes a fifth
        "1x\x1F"
        "a\x1F"
        "b\x1F"
        "c\x1F"
        "d",  // no separator where a field begins
        "A\x1F"
        "a\x1F"
        "b\x1F"
        "c\x1F"
        "d",
    };
    for (const std::string& text : bad) {
        Track t = track(2, "keep", "keep", "keep", "keep");
        EXPECT_FALSE(decode(text, t)) << text;
        // A refused text must not leave a half-filled track, even when its first fields were good.
        EXPECT_EQ(t, track(2, "keep", "keep", "keep", "keep"));
    }
    // A text holding the separator does not come back.
    Track t;
    // encode does not escape the separator, so the title "a, separator, b" yields five text fields
    // after the state instead of four, and decode refuses it.
    EXPECT_FALSE(decode(encode(track(1,
                                     "a\x1F"
                                     "b",
                                     "", "", "")),
                        t));
}

TEST(NowPlayingFile, KeysAndLines) {
    // The first "=" splits a line and the key must match exactly. A later line with the same key
    // wins, so fail=1 followed by fail=0 succeeds. A carriage return at the line's end is dropped
    // but a space is kept, which is why "fail=1 " does not fail. An unknown state counts as
    // stopped.
    struct Case {
        const char* text;
        bool ok;
        Track want;
    } cases[] = {
        {"state=playing\n", true, track(1, "", "", "", "")},
        {"", true, track(0, "", "", "", "")},
        {"title=Song\r\nartist=Band\nalbum=A=B\napp=Player\nstate=paused", true,
         track(2, "Song", "Band", "A=B", "Player")},
        {"title = Song\nstate=playing\n", true, track(1, "", "", "", "")},  // key "title " is not a key
        {"# title=No\n\nnothing here\nTITLE=x\nvolume=3\ntitle=Yes\n", true, track(0, "Yes", "", "", "")},
        {"title=One\ntitle=Two\nstate=playing\nstate=stopped\n", true, track(0, "Two", "", "", "")},
        {"state=Playing\n", true, track(0, "", "", "", "")},
        {"title=Song\nfail=1\n", false, {}},
        {"fail=1\nfail=0\ntitle=Song\n", true, track(0, "Song", "", "", "")},
        {"fail=1\r\n", false, {}},
        {"fail=1 \n", true, track(0, "", "", "", "")},
        {"title=\xC3\xA9t\xC3\xA9\n\r\n", true, track(0, "\xC3\xA9t\xC3\xA9", "", "", "")},
    };
    for (const Case& c : cases) {
        // State 2 and the title "keep" must be gone after a success, even for an empty text, and
        // untouched after a failure.
        Track t = track(2, "keep", "", "", "");
        EXPECT_EQ(parse_now_playing_file(c.text, t), c.ok) << c.text;
        EXPECT_EQ(t, c.ok ? c.want : track(2, "keep", "", "", "")) << c.text;
    }
}

TEST(NowPlayingFile, TheFileReader) {
    q9test::TempDir dir;
    const std::string path = dir.file("now playing.txt");
    // The reader is made before its file exists. That is no error; only a read reports it, and the
    // same reader succeeds later once the file is there.
    auto reader = file_provider(path);
    ASSERT_TRUE(reader);
    EXPECT_STREQ(reader->name(), "file");

    Track t = track(1, "keep", "", "", "");
    std::string why;
    EXPECT_FALSE(reader->read(t, &why));
    EXPECT_EQ(why, "cannot read " + path);
    EXPECT_EQ(t.title, "keep");

    // The title and state are valid, yet fail=1 decides for the whole file.
    q9test::write_bytes(path, "title=Song\nstate=playing\nfail=1\n");
    EXPECT_FALSE(reader->read(t, &why));
    EXPECT_EQ(why, "the file says the read fails");
    EXPECT_EQ(t.title, "keep");

    q9test::write_bytes(path, "title=Song\nstate=playing\n");
    // The error pointer may be null.
    ASSERT_TRUE(reader->read(t, nullptr));
    EXPECT_EQ(t, track(1, "Song", "", "", ""));

    // One byte over the cap. A line beginning with "#" would otherwise parse without error, so the
    // size alone causes this failure.
    q9test::write_bytes(path, std::string(kNowPlayingFileCap + 1, '#'));
    EXPECT_FALSE(reader->read(t, &why));
    EXPECT_NE(why.find("is larger than"), std::string::npos) << why;

    // A folder in the file's place is not read.
    std::filesystem::create_directories(dir / "folder");
    EXPECT_FALSE(file_provider(dir.file("folder"))->read(t, &why));
    EXPECT_EQ(why, "cannot read " + dir.file("folder"));
}

TEST(NowPlaying, AppNameFromId) {
    // What follows "!" is preferred, a folder path and an .exe ending in either case are dropped,
    // and the first letter is raised. The hexadecimal ids of 8 and 12 digits give no name, while 7
    // digits are kept as they are. ".exe" alone stays whole, since cutting it would leave nothing.
    struct Case {
        const char* id;
        const char* name;
    } cases[] = {
        {"SpotifyAB.SpotifyMusic_zpdnekdrzrea0!App", "App"},
        {"C:\\Program Files\\Player\\player.EXE", "Player"},
        {"/usr/bin/vlc", "Vlc"},
        {"Microsoft.Media", "Media"},
        {"Microsoft.ZuneMusic_8wekyb3d8bbwe!Microsoft.ZuneMusic", "ZuneMusic"},
        {"0123abcd", ""},
        {"0123ABCDEF99", ""},
        {"0123abc", "0123abc"},
        {".exe", ".exe"},
        {"a.exe", "A"},
        {"spotify", "Spotify"},
        {"", ""},
        {"chromium.instance12", "Chromium.instance12"},
    };
    for (const Case& c : cases) EXPECT_EQ(app_name_from_id(c.id), c.name) << c.id;
}

TEST(NowPlaying, ChoosePlayer) {
    const auto players = [](std::initializer_list<int32_t> states) {
        std::vector<Player> out;
        // The players share one name and have empty tracks, so only state and position can decide.
        for (int32_t s : states) out.push_back(Player{"p", track(s, "", "", "", "")});
        return out;
    };
    // The first playing one wins over an earlier paused one, here index 1. Without a playing one
    // the first paused is taken, and -1 means neither was found; state 5 counts as neither.
    EXPECT_EQ(choose_player(players({2, 1, 1})), 1);
    EXPECT_EQ(choose_player(players({2, 2})), 0);
    EXPECT_EQ(choose_player(players({0, 0, 2})), 2);
    EXPECT_EQ(choose_player(players({0, 5})), -1);
    EXPECT_EQ(choose_player({}), -1);
}

TEST(NowPlaying, SystemReaders) {
    EXPECT_EQ(system_interface(), 1);
    std::string why;
    // Holds for a build outside Windows, where no provider comes back and the reason is filled in.
    EXPECT_FALSE(smtc_provider(&why));
    EXPECT_EQ(why, "Windows media sessions are a Windows interface");
}

}  // namespace
}  // namespace q9nowplaying
