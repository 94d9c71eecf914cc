// Steam's binary shortcut list: the appid against python3's zlib, the reader
// on hand-built buffers, and the splice on real lists written and read back
// by python3-vdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portable_steam/steam_shortcuts.h"
#include "steam_support.h"
#include "tests/common/temp_dir.h"

namespace q9launcher::steam {
namespace {

namespace fs = std::filesystem;

// Binary KeyValues bytes built by hand.
struct Vdf {
    // The bytes built so far. They can be read at any point, even with maps still open, which is
    // how the truncated inputs below are made.
    ByteList b;
    // Writes what comes before a value: the type byte, the name and a NUL. The header of map
    // "shortcuts" is therefore 1 + 9 + 1 = 11 bytes, the offset several tests below count on. Like
    // the other builders it returns the object, so calls chain in file order.
    Vdf& head(uint8_t type, std::string_view name) {
        b.push_back(type);
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
        return *this;
    }
    Vdf& map(std::string_view name) { return head(0x00, name); }
    Vdf& text(std::string_view name, std::string_view value) {
        head(0x01, name);
        b.insert(b.end(), value.begin(), value.end());
        b.push_back(0);
        return *this;
    }
    // Stores the number as four bytes, lowest first, whatever the byte order of the machine: 77
    // becomes 4D 00 00 00.
    Vdf& i32(std::string_view name, uint32_t v) {
        head(0x02, name);
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // Appends bytes with no header and no terminator, so a value can be cut short or left without
    // its NUL.
    Vdf& raw(std::initializer_list<uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    // Closes the innermost open map. A complete file needs one more of these after the last map,
    // for the top level itself. Nothing here checks the balance, so a test can leave one out on
    // purpose.
    Vdf& end() {
        b.push_back(0x08);
        return *this;
    }
};

// Builds a list that has keys and nothing else, with no bytes behind it. That is enough for
// next_key but not for a splice, which needs the bytes and list_end too.
ShortcutsFile with_keys(std::initializer_list<const char*> keys) {
    ShortcutsFile f;
    for (const char* k : keys) {
        f.entries.emplace_back();
        f.entries.back().key = k;
    }
    return f;
}

// Takes the paths without quotes. They are quoted on the way into the entry: "/x" given here reads
// back with a quote on either side.
NewShortcut shortcut(std::string name, std::string exe, std::string start_dir = "") {
    NewShortcut s;
    s.app_name = std::move(name);
    s.exe = std::move(exe);
    s.start_dir = std::move(start_dir);
    return s;
}

TEST(Appid, TheWorkedExampleAndPythonAgree) {
    EXPECT_EQ(crc32(""), 0u);
    // The hashed text is the quoted exe followed directly by the name, with nothing between them.
    // The appid is this sum with the top bit set: 0x51FB8241 | 0x80000000 = 0xD1FB8241 =
    // 3522921025.
    EXPECT_EQ(crc32("\"/x\"y"), 0x51FB8241u);
    EXPECT_EQ(shortcut_appid("\"/x\"", "y"), 3522921025u);
    EXPECT_EQ(appid_of(shortcut("y", "/x")), 3522921025u);
    // The top bit must survive the conversion. The same 32 bits read as a signed number are
    // 3522921025 - 4294967296 = -772046271, the form python3-vdf shows in the last test.
    EXPECT_EQ(vdf_int(3522921025u), 3522921025u);
    EXPECT_EQ(vdf_quoted("/a b"), "\"/a b\"");

    // Texts with UTF-8, spaces and a quote inside, against python3's zlib.
    for (const auto& [exe, name] : std::vector<std::pair<std::string, std::string>>{
             {"/x", "y"}, {"/home/åsa/Spiele/Vantor 3/q9launcher", "Vantor 3: Ruckmar"}, {"C:\\a\"b", ""}}) {
        // The text goes to python as hex digits, so its quotes, backslashes and UTF-8 bytes cannot
        // be changed by the shell or by python's own string rules.
        const std::string both = vdf_quoted(exe) + name;
        std::string hex;
        // The unsigned type matters: a negative char would widen to something like ffffffc3, and
        // the three-byte buffer would keep just "ff" of it.
        for (unsigned char c : both) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", c);
            hex += h;
        }
        int status = 0;
        // Python sets the top bit itself and prints an unsigned decimal with a line end, hence the
        // "\n" in the comparison.
        const std::string out =
            q9test::capture(q9test::system_python() + " -c \"import zlib; print(zlib.crc32(bytes.fromhex('" + hex +
                                "')) | 0x80000000)\"",
                            &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(out, std::to_string(shortcut_appid(vdf_quoted(exe), name)) + "\n") << exe;
    }
}

TEST(GridNames, EveryKind) {
    const struct {
        Art art;
        const char* ext;
        const char* name;
    } cases[] = {
        {Art::cover, "png", "3522921025p.png"},      {Art::wide, "png", "3522921025.png"},
        {Art::hero, "jpg", "3522921025_hero.jpg"},   {Art::logo, "png", "3522921025_logo.png"},
        {Art::icon, "jpeg", "3522921025_icon.jpeg"}, {static_cast<Art>(7), "png", "3522921025.png"},
    };
    // The value cast from 7 stands for a kind with no name of its own: it gets the plain name, the
    // same as wide. The extension is passed through as given, so "jpeg" does not become "jpg".
    for (const auto& c : cases) EXPECT_EQ(grid_name(3522921025u, c.art, c.ext), c.name);
    // The number is not padded to a fixed width.
    EXPECT_EQ(grid_name(7, Art::cover, "png"), "7p.png");
}

TEST(ImageKind, SignaturesAndShortBuffers) {
    const struct {
        ByteList bytes;
        const char* kind;
    } cases[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "png"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, "png"},
        {{0x89, 'P', 'N', 'G'}, ""},
        {{0xFF, 0xD8, 0xFF}, "jpg"},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, "jpg"},
        {{0xFF, 0xD8}, ""},
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, ""},
        {{}, ""},
    };
    // A PNG needs its whole eight-byte signature and a JPEG its first three bytes. Bytes after the
    // signature make no difference, while a shorter buffer gives an empty kind, as an unknown
    // format does.
    for (const auto& c : cases) EXPECT_EQ(image_kind(c.bytes), c.kind);
    // The folder name has to match as a whole: an app that is itself called AppTranslocation.app
    // is not a translocated one.
    EXPECT_TRUE(translocated("/private/var/folders/xy/T/AppTranslocation/1234/d/Vantor.app"));
    EXPECT_FALSE(translocated("/Applications/AppTranslocation.app"));
}

TEST(Reader, EmptyInputIsTheEmptyListAndGrowsToKeyZero) {
    // No bytes at all is not a fault: the result holds the bytes of the empty list, so with_entry
    // can splice into it like into any other.
    const ShortcutsFile f = parse_shortcuts({});
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(f.entries.empty());
    // list_end is the offset of the 08 that closes "shortcuts". In the empty list that is right
    // after the 11-byte map header, and a new entry goes in front of it.
    EXPECT_EQ(f.list_end, 11u);
    EXPECT_EQ(f.bytes, ByteList(kEmptyList.begin(), kEmptyList.end()));

    const NewShortcut s = shortcut("y", "/x", "/");
    // The expected file is put together by hand: the map header, the entry, then one 08 for the
    // list and one for the top level.
    ByteList expected(kEmptyList.begin(), kEmptyList.begin() + 11);
    const ByteList entry = encode_entry("0", s);
    expected.insert(expected.end(), entry.begin(), entry.end());
    expected.insert(expected.end(), {0x08, 0x08});
    const ByteList grown = with_entry(f, s);
    EXPECT_EQ(grown, expected);

    const ShortcutsFile again = parse_shortcuts(grown);
    ASSERT_TRUE(again.ok) << again.error;
    ASSERT_EQ(again.entries.size(), 1u);
    const Shortcut& e = again.entries[0];
    EXPECT_EQ(e.key, "0");
    EXPECT_TRUE(e.has_appid);
    EXPECT_EQ(e.appid, 3522921025u);
    EXPECT_EQ(e.app_name, "y");
    EXPECT_EQ(e.exe, "\"/x\"");
    EXPECT_EQ(e.start_dir, "\"/\"");
    // An entry's range runs from its own type byte to just past its closing 08, so it covers
    // exactly what encode_entry returned, key included.
    EXPECT_EQ(e.start, 11u);
    EXPECT_EQ(e.end, 11u + entry.size());
}

TEST(Reader, EveryFaultHasItsText) {
    // The texts are compared in full, and a byte number in them counts from 0 and points at the
    // type byte: 00 "abc" 00 fills bytes 0 to 4, so the 09 after it is at byte 5. The first column
    // serves the failure messages.
    const struct {
        const char* what;
        ByteList bytes;
        const char* error;
    } cases[] = {
        {"last 08 missing", ByteList(kEmptyList.begin(), kEmptyList.end() - 1), "it ends inside a list"},
        {"a map not closed", Vdf().map("shortcuts").map("0").text("a", "b").end().b, "it ends inside a list"},
        {"a lone type byte", {0x01}, "a name runs past the end"},
        {"a name without NUL", {0x01, 'a', 'b'}, "a name runs past the end"},
        {"02 with 3 bytes", Vdf().map("shortcuts").head(0x02, "n").raw({1, 2, 3}).b, "a number runs past the end"},
        {"07 with 7 bytes", Vdf().map("shortcuts").head(0x07, "n").raw({1, 2, 3, 4, 5, 6, 7}).b,
         "a number runs past the end"},
        {"0A with 7 bytes", Vdf().map("shortcuts").head(0x0A, "n").raw({1, 2, 3, 4, 5, 6, 7}).b,
         "a number runs past the end"},
        {"01 without NUL", Vdf().map("shortcuts").head(0x01, "n").raw({'a', 'b'}).b, "a text runs past the end"},
        {"05 with 1 byte", Vdf().map("shortcuts").head(0x05, "n").raw({'a'}).b, "a text runs past the end"},
        // Units are taken from the value's start: "a\0" "\0b" holds no 00 00 unit.
        {"05 without 00 00 unit", Vdf().map("shortcuts").head(0x05, "n").raw({'a', 0, 0, 'b'}).b,
         "a text runs past the end"},
        {"type 09", {0x00, 'a', 'b', 'c', 0x00, 0x09, 'x', 0x00}, "an unknown field type 0x09 at byte 5"},
        {"type 0B", {0x0B, 'x', 0x00, 0x08}, "an unknown field type 0x0B at byte 0"},
        {"type FF", Vdf().map("shortcuts").head(0xFF, "x").b, "an unknown field type 0xFF at byte 11"},
        {"only 08", {0x08}, "it has no \"shortcuts\" list"},
        {"a text named shortcuts", Vdf().text("shortcuts", "x").end().b, "it has no \"shortcuts\" list"},
        {"another map", Vdf().map("shortcut").end().end().b, "it has no \"shortcuts\" list"},
    };
    for (const auto& c : cases) {
        const ShortcutsFile f = parse_shortcuts(c.bytes);
        EXPECT_FALSE(f.ok) << c.what;
        EXPECT_EQ(f.error, c.error) << c.what;
        // An entry read before the fault must not be left in the list, as in the case where map
        // "0" is complete but "shortcuts" is not closed.
        EXPECT_TRUE(f.entries.empty()) << c.what;
        // The input is kept as it came even when it cannot be read.
        EXPECT_EQ(f.bytes, c.bytes) << c.what;
    }
}

// "shortcuts" itself is level 1 and the entry level 2, so with 32 levels there are 30 maps named
// "m" inside the entry.
TEST(Reader, ThirtyTwoLevelsReadAndThirtyThreeNestTooDeep) {
    for (int levels : {32, 33}) {
        Vdf v;
        v.map("shortcuts");
        for (int i = 1; i < levels; ++i) v.map(i == 1 ? "0" : "m");
        for (int i = 0; i < levels; ++i) v.end();
        // One 08 more than there are maps, for the top level. Without it both files would fail,
        // and the 32-level one for the wrong reason.
        v.end();
        const ShortcutsFile f = parse_shortcuts(v.b);
        if (levels == 32) {
            EXPECT_TRUE(f.ok) << f.error;
            // The maps nested inside the entry do not count as entries.
            EXPECT_EQ(f.entries.size(), 1u);
        } else {
            EXPECT_FALSE(f.ok);
            EXPECT_EQ(f.error, "it nests too deep");
        }
    }
}

TEST(Reader, AnyCaseOfShortcutsAndTheLastOfTwoMaps) {
    const ShortcutsFile upper =
        parse_shortcuts(Vdf().map("Shortcuts").map("0").text("AppName", "a").end().end().end().b);
    ASSERT_TRUE(upper.ok) << upper.error;
    ASSERT_EQ(upper.entries.size(), 1u);
    EXPECT_EQ(upper.entries[0].app_name, "a");

    // Two "shortcuts" maps: the entry goes before the second one's 08.
    const ByteList two = Vdf()
                             .map("shortcuts")
                             .map("0")
                             .text("AppName", "first")
                             .end()
                             .end()
                             .map("SHORTCUTS")
                             .map("3")
                             .text("appname", "second")
                             .end()
                             .end()
                             .end()
                             .b;
    const ShortcutsFile f = parse_shortcuts(two);
    ASSERT_TRUE(f.ok) << f.error;
    // The second map replaces what the first one gave, so the entry "first" is not in the list
    // although its bytes are still in the file.
    ASSERT_EQ(f.entries.size(), 1u);
    EXPECT_EQ(f.entries[0].key, "3");
    EXPECT_EQ(f.entries[0].app_name, "second");
    // The last two bytes are the 08 of the second map and the 08 of the top level; list_end is the
    // first of them.
    EXPECT_EQ(f.list_end, two.size() - 2);
    const ByteList grown = with_entry(f, shortcut("y", "/x"));
    const ShortcutsFile g = parse_shortcuts(grown);
    ASSERT_TRUE(g.ok) << g.error;
    ASSERT_EQ(g.entries.size(), 2u);
    // One more than key "3", the highest in the map that is being extended.
    EXPECT_EQ(g.entries[1].key, "4");
    // Everything before the insertion point is unchanged, the first map included.
    EXPECT_TRUE(std::equal(two.begin(), two.end() - 2, grown.begin()));
}

TEST(Reader, FieldsByNameInAnyCaseLaterOnesWin) {
    const ByteList b = Vdf()
                           .map("shortcuts")
                           .map("0")
                           .text("APPNAME", "one")
                           .text("appname", "two")
                           .text("exe", "\"/e\"")
                           .text("STARTDIR", "\"/\"")
                           .text("Icon", "/i.png")
                           .i32("AppId", 77)
                           .text("appid", "not a number")  // a text is not the appid
                           .map("tags")
                           .text("0", "x")
                           .end()
                           .end()
                           .text("not-a-map", "ignored")
                           .end()
                           .end()
                           .b;
    const ShortcutsFile f = parse_shortcuts(b);
    ASSERT_TRUE(f.ok) << f.error;
    // One entry, although the file has more names at hand: the text field beside the entry is
    // passed over because it is not a map, and the "0" inside tags belongs to the entry's own
    // content.
    ASSERT_EQ(f.entries.size(), 1u);
    const Shortcut& e = f.entries[0];
    // The two spellings are one field, so the later value replaces the earlier.
    EXPECT_EQ(e.app_name, "two");
    EXPECT_EQ(e.exe, "\"/e\"");
    EXPECT_EQ(e.start_dir, "\"/\"");
    EXPECT_EQ(e.icon, "/i.png");
    EXPECT_TRUE(e.has_appid);
    // The later text field named appid leaves the number from the int field in place.
    EXPECT_EQ(e.appid, 77u);
}

TEST(Writer, NextKey) {
    const struct {
        ShortcutsFile file;
        const char* key;
    } cases[] = {
        {with_keys({}), "0"},
        {with_keys({"0", "1", "5"}), "6"},
        {with_keys({"0", "1", "7"}), "8"},
        {with_keys({"x"}), "0"},
        {with_keys({"1234567890"}), "0"},
        {with_keys({"x", "1234567890", "2"}), "3"},
        {with_keys({"3", "00000000004"}), "4"},
        {with_keys({"007"}), "8"},
        {with_keys({"000000009"}), "10"},
        {with_keys({""}), "0"},
        {with_keys({"999999999", "1000000000"}), "1000000001"},
    };
    // The new key is one more than the highest numeric key, so gaps are not filled: 0, 1, 5 gives
    // 6. Keys that are empty, not a number or longer than nine digits do not take part, with
    // leading zeros counted as digits: "00000000004" is ignored and 3 gives 4. The result must
    // still be free: 999999999 gives 1000000000, which is taken in the last case, so it moves on
    // to 1000000001.
    for (const auto& c : cases) EXPECT_EQ(next_key(c.file), c.key);
}

// Blanks around the text come off first, then one pair of quotes, and two paths that are empty
// after that do not match. With fold set, letter case is ignored and a backslash equals a slash.
TEST(Matching, SameExe) {
    const struct {
        const char* a;
        const char* b;
        bool fold;
        bool same;
    } cases[] = {
        {"  \"/a/b\"  ", "/a/b", false, true},
        {"\t/a/b\t", "\"/a/b\"", false, true},
        {"/A/B", "/a/b", false, false},
        {"/A/B", "/a/b", true, true},
        {"\\a\\b", "/a/b", true, true},
        {"\\a\\b", "/a/b", false, false},
        {"\"", "\"", false, true},       // a one-character path
        {"\"\"", "\"\"", false, false},  // empty once unquoted
        {"", "", false, false},
        {"  ", "", true, false},
        {"\"/a/b", "/a/b", false, false},        // one quote is not a pair
        {"\"\"/a\"\"", "\"/a\"", false, false},  // only one pair comes off
        {"/a/b ", "/a/bc", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(same_exe(c.a, c.b, c.fold), c.same) << "[" << c.a << "] [" << c.b << "] fold " << c.fold;
    // Folding is off on the system these tests are meant for, so the cases above pass the flag
    // themselves to reach both ways.
    EXPECT_FALSE(fold_paths());
}

TEST(Matching, FindByExeAndEntryAppid) {
    const ByteList b = Vdf()
                           .map("shortcuts")
                           .map("0")
                           .text("AppName", "y")
                           .text("Exe", "\"/x\"")
                           .end()  // no appid
                           .map("1")
                           .i32("appid", 0)
                           .text("AppName", "y")
                           .text("Exe", "\"/x\"")
                           .end()
                           .map("2")
                           .i32("appid", 12345)
                           .text("AppName", "z")
                           .text("Exe", "\"/z\"")
                           .end()
                           .end()
                           .end()
                           .b;
    const ShortcutsFile f = parse_shortcuts(b);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.entries.size(), 3u);
    EXPECT_FALSE(f.entries[0].has_appid);
    // A missing appid and an appid of 0 are treated alike: the number is worked out from the
    // entry's exe and name, here "/x" in quotes and y, as in the worked example. A nonzero one, as
    // in the third entry, is taken as stored.
    EXPECT_EQ(entry_appid(f.entries[0]), 3522921025u);
    EXPECT_EQ(entry_appid(f.entries[1]), 3522921025u);
    EXPECT_EQ(entry_appid(f.entries[2]), 12345u);

    const auto found = find_by_exe(f, "\"/z\"", false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, "2");
    // Entries "0" and "1" have the same exe, and the first in file order is returned. The search
    // text may come with or without quotes.
    EXPECT_EQ(find_by_exe(f, "/x", false)->key, "0");
    EXPECT_FALSE(find_by_exe(f, "/Z", false));
    EXPECT_EQ(find_by_exe(f, "/Z", true)->key, "2");
}

// A list written by python3-vdf with every field type Steam uses: our entry
// goes in, every earlier byte stays at its offset, and vdf reads our entry
// back with its 18 fields in order.
TEST(RealLists, TheSpliceKeepsEverythingAndVdfReadsOurEntry) {
    q9test::TempDir dir;
    // The script path is quoted for the shell because the source folder may contain spaces; the
    // file names below are quoted for the same reason.
    const std::string tool = q9test::system_python() + " " + q9test::shell_quoted(Q9_TEST_SOURCE_DIR "/vdf_tool.py");
    const fs::path before = dir / "before.vdf", after = dir / "after.vdf";
    int status = 0;
    q9test::capture(tool + " make " + q9test::shell_quoted(before.string()), &status);
    ASSERT_EQ(status, 0) << "vdf_tool.py make failed (needs python3-vdf)";

    const ByteList original = q9test::read_bytes(before);
    const ShortcutsFile f = parse_shortcuts(original);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(f.entries.size(), 3u);
    EXPECT_EQ(f.entries[0].key, "0");
    // The file holds a signed 32-bit number and the reader keeps its bits as unsigned: -1234567
    // becomes 4293732729.
    EXPECT_EQ(f.entries[0].appid, uint32_t(-1234567));
    EXPECT_EQ(f.entries[0].exe, "\"/opt/other/run.sh\"");
    EXPECT_EQ(f.entries[1].app_name, "Emulator");
    EXPECT_EQ(f.entries[1].start_dir, "\"/usr/games/\"");
    EXPECT_FALSE(f.entries[2].has_appid);
    // The keys have a gap before "5", so the new entry has to be "6" and not the number of
    // entries, 3.
    EXPECT_EQ(f.entries[2].key, "5");

    const ByteList grown = with_entry(f, shortcut("y", "/x", "/"));
    const ByteList entry = encode_entry("6", shortcut("y", "/x", "/"));
    // The size and the two comparisons after it show that the file grew by one block at list_end:
    // the part before keeps its offsets and the part after moves by the entry's length. The
    // block's own content is checked through the dump below.
    ASSERT_EQ(grown.size(), original.size() + entry.size());
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + std::ptrdiff_t(f.list_end), grown.begin()));
    EXPECT_TRUE(std::equal(original.begin() + std::ptrdiff_t(f.list_end), original.end(),
                           grown.begin() + std::ptrdiff_t(f.list_end + entry.size())));
    q9test::write_bytes(after, grown);

    // Both files are dumped by the same tool, so the comparison rests on how python3-vdf reads
    // them and not on the reader under test.
    const std::string old_dump = q9test::capture(tool + " dump " + q9test::shell_quoted(before.string()), &status);
    ASSERT_EQ(status, 0);
    const std::string new_dump = q9test::capture(tool + " dump " + q9test::shell_quoted(after.string()), &status);
    ASSERT_EQ(status, 0);
    // The appid is 3522921025 shown as a signed number. Fields the shortcut did not set are still
    // written, as empty texts, numbers and an empty map.
    const std::string ours =
        "6.appid=int32:-772046271\n"
        "6.AppName=text:y\n"
        "6.Exe=text:\"/x\"\n"
        "6.StartDir=text:\"/\"\n"
        "6.icon=text:\n"
        "6.ShortcutPath=text:\n"
        "6.LaunchOptions=text:\n"
        "6.IsHidden=int32:0\n"
        "6.AllowDesktopConfig=int32:1\n"
        "6.AllowOverlay=int32:1\n"
        "6.OpenVR=int32:0\n"
        "6.Devkit=int32:0\n"
        "6.DevkitGameID=text:\n"
        "6.DevkitOverrideAppID=int32:0\n"
        "6.LastPlayTime=int32:0\n"
        "6.FlatpakAppID=text:\n"
        "6.sortas=text:\n"
        "6.tags=map:\n";
    // The new dump must be the old one with our lines at its end, so this fails if another entry
    // reads differently or if ours is not the last.
    EXPECT_EQ(new_dump, old_dump + ours);
    // The other games' fields of every type, as vdf reads them.
    for (const char* line : {"0.Scale=float:1.5\n", "0.Handle=pointer:POINTER(77)\n", "0.Tint=color:COLOR(287454020)\n",
                             "0.Played=uint64:UINT_64(9223372036854775813)\n", "0.Offset=int64:INT_64(-9)\n",
                             "1.Wide=text:Ünï wide\n", "1.extra.deep.deeper=text:x\n"})
        EXPECT_NE(new_dump.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace q9launcher::steam
