/*
 * Checks the settings file from the key table up to the binary block that carries it. The table
 * maps each key to one field, to_ini and from_ini use the same keys to write and read text, and
 * merge_changes joins two edited copies that began from one base. hset_encode wraps the text in a
 * block with a serial number. Many tests walk the key table and use other_value to change each
 * field, so a new key is tested without a new case.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

namespace q9settings {
namespace {

// Splits at "\n" only, so a stray "\r" stays in the line. The final newline adds no empty line,
// which lets the tests compare exact line counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A value other than the field's default that the file accepts.
int32_t other_value(const Key& row, const Settings& s) {
    // The general rule at the end picks max, or min when the field is already at max. The fields
    // named here need their own values because the reader accepts only some numbers within their
    // range, or stores another number than it read.
    int32_t v = row.get(s);
    if (row.is_switch()) return v ? 0 : 1;
    // Only 1, 2, 4 and 8 are accepted, so the value has to come from that list.
    if (row.number == &Settings::msaa) return v == 8 ? 2 : 8;
    if (row.number == &Settings::fov) return v == 75 ? 60 : 75;
    if (row.number == &Settings::camera_distance) return v == 120 ? 130 : 120;
    if (row.number == &Settings::camera_height) return v == 50 ? 75 : 50;
    if (row.number == &Settings::frames_in_flight) return v == 2 ? 3 : 2;
    // The reader takes 3 for this key but stores 2, so a 3 would not come back unchanged.
    if (row.number == &Settings::tunnel_lights) return v == 2 ? 0 : 2;
    return v == row.max ? row.min : row.max;
}

// Changes one field at a time through its row and then asks each other row whether it noticed. A
// row that points at the wrong field is caught that way, because two rows would then move
// together.
TEST(KeyTable, EveryKeyReachesItsOwnField) {
    const Settings defaults;
    std::set<std::string> keys;
    for (const Key& row : key_table()) {
        EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
        // Exactly one of the two member pointers is set, and it tells whether the row is a switch
        // or a number.
        EXPECT_NE(row.flag == nullptr, row.number == nullptr) << row.key;
        // Compares addresses, so the lookup must return the table's own entry and not a copy.
        EXPECT_EQ(find_key(row.key), &row);
        if (!row.is_switch()) {
            EXPECT_LE(row.min, row.get(defaults)) << row.key;
        }
        Settings changed = defaults;
        row.set(changed, other_value(row, defaults));
        EXPECT_NE(changed, defaults) << row.key;
        for (const Key& other : key_table()) {
            if (&other == &row) continue;
            EXPECT_TRUE(other.same(changed, defaults)) << row.key << " moved " << other.key;
        }
    }
    EXPECT_EQ(keys.size(), 179u);
    // Keys are case-sensitive.
    EXPECT_EQ(find_key("Fullscreen"), nullptr);
}

// These defaults are what a player without a file gets, and what a refused line falls back to. The
// filter is stored as an index, so its name is checked as well: reordering the names would
// silently change the meaning of 6.
TEST(KeyTable, DefaultsThatMatter) {
    const Settings s;
    EXPECT_EQ(s.filter, 6);
    EXPECT_STREQ(filter_names()[s.filter], "aniso16");
    EXPECT_EQ(s.extra_custom_cars, 0);
    EXPECT_EQ(s.extra_beta_cars, 0);
    EXPECT_EQ(s.fov, 0);  // outside 60..120, yet valid: the game's own view
    EXPECT_EQ(s.frame_cap, -1);
    EXPECT_EQ(s.msaa, 4);
    EXPECT_EQ(s.paint_red, 195);
    EXPECT_TRUE(s.extra_eliminator);
    EXPECT_TRUE(s.upload_batch);
    EXPECT_EQ(s.scene_depth, -1);
    EXPECT_TRUE(s.hd_pack_dir.empty() && s.music_folder.empty() && s.language.empty());
}

TEST(SettingsFile, DefaultTextIsExactAndReadsBack) {
    const std::string text = to_ini(Settings{});
    auto lines = lines_of(text);
    // 185 lines are the comment, the version, 179 table keys, the filter and three texts.
    ASSERT_EQ(lines.size(), 185u);
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0],
              "# Vantor 3 port: PC settings (settings1, docs/pc-settings.md). Drawn-only and host-only values.");
    EXPECT_EQ(lines[1], "version = 4");
    EXPECT_EQ(lines[2], "fullscreen = false");
    EXPECT_EQ(lines[4], "frame_cap = -1");
    EXPECT_EQ(lines[16], "msaa = 4");
    EXPECT_EQ(lines[17], "filter = aniso16");
    EXPECT_EQ(lines[18], "render_scale = 100");
    EXPECT_EQ(lines[181], "scene_depth = -1");
    EXPECT_EQ(lines[182], "hd_pack_dir = ");
    EXPECT_EQ(lines[183], "music_folder = ");
    EXPECT_EQ(lines[184], "language = ");
    // Lines end in a bare "\n" on each platform, so the text and its length stay the same.
    EXPECT_EQ(text.find('\r'), std::string::npos);

    std::vector<std::string> warnings;
    int version = -1;
    EXPECT_EQ(from_ini(text, &warnings, &version), Settings{});
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(version, 4);
}

TEST(SettingsFile, EveryValueSurvivesTheRoundTrip) {
    Settings s;
    // Moves each table key off its default, so a key that is not written or not read back shows as
    // a difference. The filter and the texts are set by hand after it.
    for (const Key& row : key_table()) row.set(s, other_value(row, Settings{}));
    s.filter = 0;
    s.hd_pack_dir = "/packs/Vantör HD";
    // The second "=" belongs to the value, since a line is split at its first one.
    s.music_folder = " spaced = folder";
    s.language = "SW";
    std::vector<std::string> warnings;
    Settings back = from_ini(to_ini(s), &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // Texts are trimmed on reading, so a leading space does not survive.
    s.music_folder = "spaced = folder";
    EXPECT_EQ(back, s);
}

// A line break inside a text could start a line of its own and set another key. Writing drops the
// breaks, so "/packs/x\nfullscreen = true" becomes one long path and fullscreen stays false.
TEST(SettingsFile, ValueWithLineBreakNeverAddsALine) {
    Settings s;
    s.hd_pack_dir = "/packs/x\nfullscreen = true";
    s.music_folder = "/music\r";
    s.language = "F\nR";
    const std::string text = to_ini(s);
    EXPECT_EQ(lines_of(text).size(), 185u);
    Settings back = from_ini(text);
    EXPECT_FALSE(back.fullscreen);
    EXPECT_EQ(back.hd_pack_dir, "/packs/xfullscreen = true");
    EXPECT_EQ(back.music_folder, "/music");
    EXPECT_EQ(back.language, "FR");
}

// One input text with the exact warnings, in the order of the lines, and a check on the settings
// that result.
struct ReadCase {
    const char* text;
    std::vector<std::string> warnings;
    std::function<bool(const Settings&)> check;
};

// A refused value leaves the field as it was: at its default, or at what an earlier line set, as
// with SW followed by "fra". One bad line does not stop the rest from being read.
TEST(SettingsFile, ReaderRulesAndWarnings) {
    // A number outside the key's range is reported as key and value ("msaa: 9"), while one inside
    // it that breaks a finer rule gets that rule as text ("msaa: not 1, 2, 4 or 8"). Levels such
    // as sparks also take words, with on as 3 and false as 0. fps_counter sets fps_view to 2, but
    // a line for fps_view wins in either order. A byte order mark, section lines and comments are
    // skipped without a warning.
    const ReadCase cases[] = {
        {"msaa = 3", {"msaa: not 1, 2, 4 or 8"}, [](auto& s) { return s.msaa == 4; }},
        {"msaa = 9", {"msaa: 9"}, [](auto& s) { return s.msaa == 4; }},
        {"msaa = 2\nmsaa = 8", {}, [](auto& s) { return s.msaa == 8; }},
        {"fov = 50", {"fov: out of range"}, [](auto& s) { return s.fov == 0; }},
        {"fov = 0", {}, [](auto& s) { return s.fov == 0; }},
        {"fov = 120", {}, [](auto& s) { return s.fov == 120; }},
        {"camera_distance = 95",
         {"camera_distance: 90..150 in steps of 10"},
         [](auto& s) { return s.camera_distance == 100; }},
        {"camera_height = 30", {"camera_height: 0..100 in steps of 25"}, [](auto& s) { return s.camera_height == 0; }},
        {"frames_in_flight = 0", {"frames_in_flight: 1..3 or -1"}, [](auto& s) { return s.frames_in_flight == -1; }},
        {"tunnel_lights = 3", {}, [](auto& s) { return s.tunnel_lights == 2; }},
        {"language = fr", {}, [](auto& s) { return s.language == "FR"; }},
        {"language = SW\nlanguage = fra", {"language: fra"}, [](auto& s) { return s.language == "SW"; }},
        {"language = FR\nlanguage =", {}, [](auto& s) { return s.language.empty(); }},
        {"language = f1", {"language: f1"}, [](auto& s) { return s.language.empty(); }},
        {"sparks = on\npopcorn = false", {}, [](auto& s) { return s.sparks == 3 && s.popcorn == 0; }},
        {"scrapes = 3", {"scrapes: 3"}, [](auto& s) { return s.scrapes; }},
        {"scrapes = off", {}, [](auto& s) { return !s.scrapes; }},
        {"vsync = TRUE", {"vsync: TRUE"}, [](auto& s) { return !s.vsync; }},
        {"frame_cap = +60", {}, [](auto& s) { return s.frame_cap == 60; }},
        {"frame_cap = 60x", {"frame_cap: 60x"}, [](auto& s) { return s.frame_cap == -1; }},
        {"frame_cap = 99999999999", {"frame_cap: 99999999999"}, [](auto& s) { return s.frame_cap == -1; }},
        {"frame_cap = 1001", {"frame_cap: 1001"}, [](auto& s) { return s.frame_cap == -1; }},
        {"frame_cap = ", {"frame_cap: "}, [](auto& s) { return s.frame_cap == -1; }},
        {"frame_cap = -2", {"frame_cap: -2"}, [](auto& s) { return s.frame_cap == -1; }},
        {"tunnel_lights = -1", {"tunnel_lights: -1"}, [](auto& s) { return s.tunnel_lights == 1; }},
        {"filter = bilinear", {}, [](auto& s) { return s.filter == 1; }},
        {"filter = Bilinear", {"filter: Bilinear"}, [](auto& s) { return s.filter == 6; }},
        {"Fullscreen = true", {"unknown key Fullscreen"}, [](auto& s) { return !s.fullscreen; }},
        {"fps_counter = on", {}, [](auto& s) { return s.fps_view == 2; }},
        {"fps_view = 1\nfps_counter = on", {}, [](auto& s) { return s.fps_view == 1; }},
        {"fps_counter = on\nfps_view = 1", {}, [](auto& s) { return s.fps_view == 1; }},
        {"fps_counter = maybe", {"fps_counter: maybe"}, [](auto& s) { return s.fps_view == 0; }},
        {"hd_pack_dir = /a\rb", {"hd_pack_dir: not one line"}, [](auto& s) { return s.hd_pack_dir.empty(); }},
        {"music_folder = /m\r\n", {}, [](auto& s) { return s.music_folder == "/m"; }},
        {"  ; note\n[section]\n\n\t# c\nword\n\tvsync\t=\ttrue  \r\nfullscreen=1",
         {"no '=': word"},
         [](auto& s) { return s.vsync && s.fullscreen; }},
        {"\xEF\xBB\xBFvsync = true", {}, [](auto& s) { return s.vsync; }},
        {"x = 1\nmsaa = 3\nfov = 5",
         {"unknown key x", "msaa: not 1, 2, 4 or 8", "fov: out of range"},
         [](auto&) { return true; }},
    };
    // The warnings are compared as a whole list, so an extra one fails a case just like a missing
    // one.
    for (const ReadCase& c : cases) {
        std::vector<std::string> warnings;
        Settings s = from_ini(c.text, &warnings);
        EXPECT_EQ(warnings, c.warnings) << c.text;
        EXPECT_TRUE(c.check(s)) << c.text;
    }
}

// Older files are adjusted on reading. Version 1 turns frame_cap 0 into -1 and series_shoulders 0
// into 1, version 2 does only the former, and versions 1 to 3 set both car extras back to
// undecided (-1). Version 4 keeps what is written.
TEST(SettingsFile, VersionMigrations) {
    struct Case {
        const char* version_line;
        int version;
        int32_t frame_cap, series_shoulders, custom_cars, beta_cars;
    };
    // The same body follows each version line, so the differences in the results come from the
    // version alone.
    const std::string body = "frame_cap = 0\nseries_shoulders = 0\nextra_custom_cars = 1\nextra_beta_cars = 0\n";
    // A file without a readable version counts as 0 and is not adjusted. Digits are read up to the
    // first other character, so "3x" is 3 and "x" is 0, and neither gives a warning.
    const Case cases[] = {
        {"", 0, 0, 0, 1, 0},
        {"version = 1\n", 1, -1, 1, -1, -1},
        {"version = 2\n", 2, -1, 0, -1, -1},
        {"version = 3\n", 3, 0, 0, -1, -1},
        {"version = 4\n", 4, 0, 0, 1, 0},
        {"version = 3x\n", 3, 0, 0, -1, -1},
        {"version = x\n", 0, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        int version = -1;
        std::vector<std::string> warnings;
        Settings s = from_ini(c.version_line + body, &warnings, &version);
        EXPECT_TRUE(warnings.empty()) << c.version_line;
        EXPECT_EQ(version, c.version) << c.version_line;
        EXPECT_EQ(s.frame_cap, c.frame_cap) << c.version_line;
        EXPECT_EQ(s.series_shoulders, c.series_shoulders) << c.version_line;
        EXPECT_EQ(s.extra_custom_cars, c.custom_cars) << c.version_line;
        EXPECT_EQ(s.extra_beta_cars, c.beta_cars) << c.version_line;
    }
    // Both output pointers are optional.
    EXPECT_NO_THROW(from_ini("", nullptr, nullptr));
}

// A three-way merge: base is the common start, mine the launcher's copy and theirs the game's.
// Whichever side differs from base supplies the value, so a save by the launcher does not undo
// what the game changed meanwhile.
TEST(SettingsMerge, GameChangesSurviveTheLaunchersSave) {
    Settings base, mine, theirs;
    base.vsync = false, mine.vsync = true, theirs.vsync = false;
    EXPECT_TRUE(merge_changes(base, mine, theirs).vsync);
    mine.vsync = false, theirs.vsync = true;
    EXPECT_TRUE(merge_changes(base, mine, theirs).vsync);
}

TEST(SettingsMerge, EveryKindOfValue) {
    // Rows with index % 3 == 1 are changed by the launcher, % 3 == 2 by the
    // game, and every 6th by both (the launcher's change wins).
    const Settings base;
    Settings mine = base, theirs = base;
    auto rows = key_table();
    for (size_t i = 0; i < rows.size(); ++i) {
        int32_t v = other_value(rows[i], base);
        // Index 1 goes to the launcher, 2 to the game, 6 to both, and 3 stays untouched on either
        // side.
        if (i % 3 == 1 || i % 6 == 0) rows[i].set(mine, v);
        if (i % 3 == 2 || i % 6 == 0) rows[i].set(theirs, v);
    }
    // Both changed `lead` (row 12), differently: the launcher's value stays.
    ASSERT_STREQ(rows[12].key, "lead");
    // The loop gives both sides the same value where both change a row, which cannot show who won.
    // Different numbers here, and for the filter below, make the conflict visible.
    mine.lead = 50, theirs.lead = 70;
    mine.filter = 2, theirs.filter = 3;
    mine.hd_pack_dir = "/mine";
    theirs.music_folder = "/theirs";
    theirs.language = "DU";
    Settings merged = merge_changes(base, mine, theirs);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Untouched rows are compared with theirs, which still holds the base value there.
        const Settings& expected = (i % 3 == 1 || i % 6 == 0) ? mine : theirs;
        EXPECT_TRUE(rows[i].same(merged, expected)) << rows[i].key;
    }
    EXPECT_EQ(merged.lead, 50);
    EXPECT_EQ(merged.filter, 2);
    EXPECT_EQ(merged.hd_pack_dir, "/mine");
    EXPECT_EQ(merged.music_folder, "/theirs");
    EXPECT_EQ(merged.language, "DU");
    EXPECT_EQ(merge_changes(base, base, base), base);
}

// A block is a 16-byte header followed by the text, with at most 4096 bytes in all, which leaves
// 4080 for the text.
TEST(SettingsBlock, SizesAndHeader) {
    Settings s;
    const size_t plain = to_ini(s).size();
    // The path is empty by default, so each added character lengthens the text by one byte and
    // brings it to exactly 4080.
    s.hd_pack_dir.assign(4080 - plain, 'p');
    ASSERT_EQ(to_ini(s).size(), 4080u);
    auto block = hset_encode(s, 0xA1B2C3D4u);
    ASSERT_EQ(block.size(), 4096u);
    EXPECT_EQ(std::memcmp(block.data(), "HSET", 4), 0);
    // The serial number is stored from byte 4 with its lowest byte first, whatever the machine's
    // own byte order.
    EXPECT_EQ(block[4], 0xD4);
    EXPECT_EQ(block[7], 0xA1);
    uint32_t length = 0;
    EXPECT_EQ(hset_serial(block.data(), &length), 0xA1B2C3D4u);
    EXPECT_EQ(length, 4080u);
    EXPECT_EQ(std::string(block.begin() + 16, block.end()), to_ini(s));

    // One byte more no longer fits. The result is then an empty block instead of shortened text.
    s.hd_pack_dir += 'p';
    EXPECT_TRUE(hset_encode(s, 1).empty());

    auto small = hset_encode(Settings{}, 7);
    // The text is filled up with zeros to a multiple of 16: a text of 100 bytes would take (100 +
    // 15) / 16 * 16 = 112, and the block 128.
    EXPECT_EQ(small.size(), 16 + (plain + 15) / 16 * 16);
    for (size_t i = 16 + plain; i < small.size(); ++i) EXPECT_EQ(small[i], 0) << i;
    EXPECT_EQ(small[12] | small[13] | small[14] | small[15], 0);

    // The length starts at byte 8, lowest byte first, so F1 0F is 0x0FF1 = 4081, one above the
    // limit. The header is then refused even though its first four letters are right.
    small[8] = 0xF1, small[9] = 0x0F;  // length 4081
    EXPECT_FALSE(hset_serial(small.data()));
    small[8] = 0xF0;  // 4080
    EXPECT_EQ(hset_serial(small.data()), 7u);
    // The four letters must match exactly, including their case.
    small[0] = 'h';
    EXPECT_FALSE(hset_serial(small.data()));
}

}  // namespace
}  // namespace q9settings
