/*
 * Checks the rows that describe a code mod's settings and the files that keep their values. A
 * SettingRow is followed through its validity check, its value texts and its one-line form, then
 * through an ini file. The whole-file writer and reader are also tried alone, with a target that
 * cannot be replaced, with temporaries that already exist and with two writers at once. The last
 * test joins both halves: values from an ini file are laid over the rows of a ModState. Tests that
 * touch the disk work in a TempDir of their own.
 */
#include "mod/code_settings.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "mod/files.h"
#include "mod/mod_set.h"
#include "mod/text.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9mod::SettingRow;

// Takes the bytes as they are, so comparisons also see line ends and stray control characters.
std::string text_of(const fs::path& p) {
    std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// A directory is iterated in no fixed order, so the names are sorted before they are compared; a
// temporary left behind would show up as an extra name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A valid row that the tests then break in one place. Default 1 and value 2 differ so that a
// mix-up of the two shows, and the ';' in the description has to be escaped in the line form.
SettingRow choice(const std::string& mod = "fast") {
    SettingRow r;
    r.mod_id = mod;
    r.key = "speed";
    r.label = "Top speed";
    r.description = "How fast; really";
    r.kind = q9mod::kChoice;
    r.value_names = {"Low", "Mid", "High"};
    r.count = 3;
    r.default_index = 1;
    r.value = 2;
    return r;
}

// Kind, count, default and value stay as SettingRow sets them; the tests rely on that being a
// toggle with two values.
SettingRow toggle() {
    SettingRow r;
    r.mod_id = "fast";
    r.key = "boost";
    r.label = "Boost";
    r.value_names = {"off", "on"};
    return r;
}

// Has no value names, as a slider's levels are plain numbers from 0 to count - 1.
SettingRow slider(uint32_t count) {
    SettingRow r;
    r.mod_id = "fast";
    r.key = "grip";
    r.label = "Grip";
    r.kind = q9mod::kSlider;
    r.count = count;
    return r;
}

// Every case pairs a row with the exact reason check_row must give, where an empty reason means
// the row is valid. Limits are tried on both sides, such as 101 and 102 slider levels.
TEST(SettingRow, CheckReasons) {
    struct Case {
        const char* name;
        SettingRow row;
        std::string reason;
    };
    std::vector<Case> cases;
    cases.push_back({"valid choice", choice(), ""});
    cases.push_back({"valid toggle with empty names",
                     [] {
                         SettingRow r = toggle();
                         r.value_names = {"", ""};
                         return r;
                     }(),
                     ""});
    cases.push_back({"slider of 101", slider(101), ""});
    cases.push_back({"slider of 102", slider(102), "grip: a slider has 2 to 101 levels"});
    cases.push_back({"slider of 1", slider(1), "grip: a slider has 2 to 101 levels"});
    // One character too long, a capital, empty, and a space inside: four ways to break the key
    // rule, each on an otherwise valid row.
    for (std::string key : {std::string(33, 'k'), std::string("Speed"), std::string(""), std::string("top speed")}) {
        SettingRow r = choice();
        r.key = key;
        cases.push_back({"bad key", r, "key \"" + key + "\": a-z, 0-9, '_', '-', '.' (1 to 32)"});
    }
    SettingRow r = choice();
    r.label = std::string(41, 'l');
    cases.push_back({"label of 41", r, "speed: a label of 1 to 40 characters"});
    r.label = "";
    cases.push_back({"empty label", r, "speed: a label of 1 to 40 characters"});
    r.label = std::string(40, 'l');
    r.description = std::string(400, 'd');
    cases.push_back({"label of 40, description of 400", r, ""});
    // The label of 40 stays from the accepted case above, so the one added character is all that
    // can cause the refusal.
    r.description += "d";
    cases.push_back({"description of 401", r, "speed: a description of up to 400 characters"});
    r = choice();
    r.value_names.pop_back();
    cases.push_back({"choice of 3 with 2 names", r, "speed: a choice has 2 to 16 named values"});
    r = choice();
    r.value_names[1] = std::string(25, 'n');
    cases.push_back({"name of 25", r, "speed: a choice's value names have 1 to 24 characters"});
    // The row still has three names for its count of 3, so the length of the name is at fault and
    // not the number of names.
    r.value_names[1] = "";
    cases.push_back({"empty name", r, "speed: a choice's value names have 1 to 24 characters"});
    r = toggle();
    r.value_names = {"off"};
    cases.push_back({"toggle with one name", r, "boost: a toggle has two values"});
    r = toggle();
    // Values are counted from 0, so with two values 2 is the first default out of range.
    r.default_index = 2;
    cases.push_back({"toggle default 2", r, "boost: the default 2 is not one of its 2 values"});
    r = toggle();
    r.kind = 3;
    cases.push_back({"kind 3", r, "boost: not a toggle, a choice or a slider"});
    for (const Case& c : cases) EXPECT_EQ(q9mod::check_row(c.row), c.reason) << c.name;
}

// value_from_text gives the index of a value, or -1 when the text fits none; value_text goes the
// other way and gives "" for an index out of range.
TEST(SettingRow, ValueTexts) {
    const SettingRow c = choice();
    // Blanks around the text and the case of its letters do not matter: this matches "High", the
    // third name, so index 2.
    EXPECT_EQ(q9mod::value_from_text(c, "  HIGH \t"), 2);
    EXPECT_EQ(q9mod::value_from_text(c, "2"), 2);
    // An index is accepted as well as a name, but it must be below the count: 2 is the last of
    // three values.
    EXPECT_EQ(q9mod::value_from_text(c, "3"), -1);
    EXPECT_EQ(q9mod::value_from_text(c, "-1"), -1);
    EXPECT_EQ(q9mod::value_from_text(c, "x"), -1);
    const SettingRow t = toggle();
    for (const char* on : {"ON", "on", "1"}) EXPECT_EQ(q9mod::value_from_text(t, on), 1) << on;
    SettingRow s = slider(11);
    // Names on a slider are ignored in both directions: "zero" is not understood below, and value
    // 0 is written as "0".
    s.value_names = {"zero"};
    EXPECT_EQ(q9mod::value_from_text(s, "zero"), -1);
    EXPECT_EQ(q9mod::value_from_text(s, "10"), 10);
    EXPECT_EQ(q9mod::value_from_text(s, "+1"), -1);

    EXPECT_EQ(q9mod::value_text(c, 0), "Low");
    EXPECT_EQ(q9mod::value_text(c, 3), "");
    EXPECT_EQ(q9mod::value_text(c, -1), "");
    EXPECT_EQ(q9mod::value_text(s, 0), "0");
    EXPECT_EQ(q9mod::value_text(s, 7), "7");
}

TEST(SettingRow, LineForm) {
    SettingRow r = choice();
    // Nine fields split by '|': mod id, key, kind, count, default, value, label, description,
    // value names. The names are split by ';', so a ';' inside any text is written as \s, in the
    // description too.
    EXPECT_EQ(q9mod::row_to_line(r), "fast|speed|1|3|1|2|Top speed|How fast\\s really|Low;Mid;High");
    // Puts both separators, a line feed, a backslash and a carriage return into the texts, so
    // reading the row back works only if each of them is escaped or dropped.
    r.label = "a|b;c\nd\\e\rf";
    r.value_names = {"x;y", "p|q", "\\"};
    SettingRow back;
    // A leading blank and a CRLF line end do not spoil the line.
    ASSERT_TRUE(q9mod::row_from_line(" " + q9mod::row_to_line(r) + "\r\n", back));
    EXPECT_EQ(back.label, "a|b;c\nd\\ef");  // the CR is lost
    EXPECT_EQ(back.value_names, r.value_names);
    EXPECT_EQ(back.description, r.description);
    EXPECT_EQ(back.count, 3u);
    EXPECT_EQ(back.default_index, 1u);
    EXPECT_EQ(back.value, 2);

    const char* refused[] = {
        "fast|speed|1|3|1|2|Top speed|How|Low;Mid",            // names do not match the count
        "fast|speed|1|3|1|2|Top speed|Low;Mid;High",           // eight fields
        "fast|speed|1|3|1|2|Top speed|How|Low;Mid;High|more",  // ten fields
        "fast|speed|1|3|1|-1|Top speed|How|Low;Mid;High",      // a negative value
        "fast|speed|3|3|1|2|Top speed|How|Low;Mid;High",       // kind 3
        "fast|speed|1|3|1|3|Top speed|How|Low;Mid;High",       // value = count
        "Fast|speed|1|3|1|2|Top speed|How|Low;Mid;High",       // not a mod id
        "fast|grip|2|4294967296|0|0|Grip||",                   // a count beyond 32 bits
        "fast|grip|2|101|4294967297|0|Grip||",                 // a default beyond 32 bits
        "fast|grip|2|101|0|2147483648|Grip||",                 // a value beyond 31 bits
        "fast|grip|2|101|0|1234567890123456789|Grip||",        // 19 digits
        "fast|grip|2|101|0||Grip||",                           // an empty number
    };
    // Each line breaks one rule. The oversized numbers matter because a narrowing would hide them:
    // 4294967297 cut to 32 bits is 1, a valid default.
    for (const char* line : refused) EXPECT_FALSE(q9mod::row_from_line(line, back)) << line;
    // Blanks around a number are allowed, and 100 is the highest value of a slider with 101
    // levels.
    EXPECT_TRUE(q9mod::row_from_line("fast|grip| 2 |101|0|100|Grip||", back));
    EXPECT_EQ(back.value_names.size(), 0u);
    // A lone ';' gives two empty names; an escaped separator splits nothing.
    EXPECT_TRUE(q9mod::row_from_line("fast|boost|0|2|0|0|Boost||;", back));
    EXPECT_EQ(back.value_names, (std::vector<std::string>{"", ""}));
    // The split leaves the escapes in place, so each part still has to go through unescape_field;
    // undoing them first would turn "\p" into a separator.
    EXPECT_EQ(q9mod::split_escaped("a\\|b|c\\", '|'), (std::vector<std::string>{"a\\|b", "c\\"}));
    EXPECT_EQ(q9mod::split_escaped("", '|'), std::vector<std::string>{""});
    // An unknown escape loses its backslash (\x becomes x), while a lone backslash at the end is
    // kept.
    EXPECT_EQ(q9mod::unescape_field("a\\nb\\sc\\pd\\\\e\\xf\\"), "a\nb;c|d\\exf\\");

    std::vector<SettingRow> rows = {choice(), toggle(), slider(5)};
    const std::string text = q9mod::rows_to_text(rows);
    // Blank lines and lines that are no row are skipped without losing the rows before them.
    std::vector<SettingRow> read = q9mod::rows_from_text(text + "  \t\r\n\nnot a row\n");
    ASSERT_EQ(read.size(), 3u);
    // Writing the rows again and comparing the text checks all their fields at once.
    EXPECT_EQ(q9mod::rows_to_text(read), text);
}

TEST(SettingsFile, BytesAndValues) {
    q9test::TempDir dir;
    const fs::path file = q9mod::settings_file(dir / "data", "fast");
    EXPECT_EQ(file, dir / "data" / "mod-settings" / "fast.ini");
    std::string err;
    ASSERT_TRUE(q9mod::save_values(file, "fast", {choice()}, &err)) << err;
    // The file stores the name of the value, High, and not its index 2.
    EXPECT_EQ(text_of(file),
              "# Vantor 3 port: the settings of the code mod fast (PC SETTINGS > MODS in the game, or the launcher's "
              "Mods page, write this file).\n[settings]\nspeed = High\n");

    // Rows of other mods are skipped; a slider writes its number; no value
    // text brings a line break with it.
    SettingRow s = slider(11);
    s.value = 7;
    SettingRow odd = toggle();
    // Written as it stands, this name would add a second boost line to the file. Line feed and
    // carriage return are dropped, which leaves "onboost = 9" on one line.
    odd.value_names = {"off", "on\nboost = 9\r"};
    odd.value = 1;
    ASSERT_TRUE(q9mod::save_values(file, "fast", {choice("other"), s, choice(), odd}, &err)) << err;
    EXPECT_EQ(text_of(file),
              "# Vantor 3 port: the settings of the code mod fast (PC SETTINGS > MODS in the game, or the launcher's "
              "Mods page, write this file).\n[settings]\ngrip = 7\nspeed = High\nboost = onboost = 9\n");

    const std::string before = text_of(file);
    // The id is checked before anything is written, so a refused save leaves the earlier file as
    // it was.
    EXPECT_FALSE(q9mod::save_values(file, "Fast", {choice()}, &err));
    EXPECT_EQ(err, "not a mod id");
    EXPECT_FALSE(q9mod::save_values(q9mod::settings_file(dir / "data", "../x"), "../x", {choice()}, &err));
    EXPECT_EQ(err, "not a mod id");
    EXPECT_EQ(text_of(file), before);

    q9test::write_bytes(file,
                        "# comment\nSpeed = \"fast\"\n[section]\n= lonely\nno equals\nspeed = slow\n"
                        ";x = 1\nbad key! = 2\n Grip=\"\"\n");
    std::map<std::string, std::string> values = q9mod::load_values(file);
    // Keys are lowered and quotes around a value removed. The first line of a key counts, so the
    // later "speed = slow" changes nothing, and section names play no part: Grip is found under
    // [section]. An empty value is kept as an entry.
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"speed", "fast"}, {"grip", ""}}));
    EXPECT_TRUE(q9mod::load_values(dir / "missing.ini").empty());
}

TEST(SettingsFile, WholeFileWriterAndReader) {
    q9test::TempDir dir;
    // A non-empty folder in the target's place: nothing lost, no ".tmp".
    const fs::path target = dir / "state.ini";
    // Writing a file below the target makes the target itself a folder.
    q9test::write_bytes(target / "inside.txt", "mine");
    std::string err;
    EXPECT_FALSE(q9mod::write_whole_file(target, "new", &err));
    EXPECT_EQ(err, "cannot replace " + q9launcher::utf8_of(target) + " (Is a directory)");
    EXPECT_EQ(text_of(target / "inside.txt"), "mine");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.ini"}) << "no temporary left";

    // The folders a and b do not exist yet, so the first write has to make them; the second
    // replaces a file that is there.
    const fs::path nested = dir / "a" / "b" / "c.ini";
    ASSERT_TRUE(q9mod::write_whole_file(nested, "one\n", &err)) << err;
    ASSERT_TRUE(q9mod::write_whole_file(nested, "two\n", &err)) << err;
    std::string text = "kept";
    ASSERT_TRUE(q9mod::read_whole_file(nested, text));
    EXPECT_EQ(text, "two\n");

    // Readers take at most 16 MiB; a larger file, a folder or a missing file
    // cannot be read and the text is left alone.
    q9test::write_bytes(dir / "big", std::string(q9mod::kSmallFileCap + 1, 'x'));
    text = "kept";
    EXPECT_FALSE(q9mod::read_whole_file(dir / "big", text));
    EXPECT_FALSE(q9mod::read_whole_file(dir.path(), text));
    EXPECT_FALSE(q9mod::read_whole_file(dir / "missing", text));
    // The text is not set again between the three failed reads, so one check covers them all.
    EXPECT_EQ(text, "kept");
}

TEST(SettingsFile, WholeFileWriterNeverWritesThroughAFixedTemporary) {
    q9test::TempDir dir;
    // A player's own "<file>.tmp", and one that is a hard link to a file
    // elsewhere: neither is written, truncated or removed.
    const fs::path trusted = dir / "mods-trusted.ini";
    q9test::write_bytes(dir / "outside.txt", "outside");
    // A hard link is a second name for the same data, so writing to the .tmp name would change
    // outside.txt as well.
    fs::create_hard_link(dir / "outside.txt", dir / "mods-trusted.ini.tmp");
    q9test::write_bytes(dir / "mods.ini.tmp", "the player's own");
    std::string err;
    ASSERT_TRUE(q9mod::write_whole_file(trusted, "consent\n", &err)) << err;
    ASSERT_TRUE(q9mod::write_whole_file(dir / "mods.ini", "order\n", &err)) << err;
    EXPECT_EQ(text_of(trusted), "consent\n");
    EXPECT_EQ(text_of(dir / "outside.txt"), "outside");
    // Reading by this name also shows that it was not removed, which outside.txt alone could not
    // tell.
    EXPECT_EQ(text_of(dir / "mods-trusted.ini.tmp"), "outside");
    EXPECT_EQ(text_of(dir / "mods.ini.tmp"), "the player's own");
    EXPECT_EQ(text_of(dir / "mods.ini"), "order\n");
}

TEST(SettingsFile, TwoWritersAtOnceEachPutAWholeVersion) {
    // The launcher and the game save one file at the same time: every save
    // succeeds, and every read finds one whole version.
    q9test::TempDir dir;
    const fs::path file = dir / "mods-state.ini";
    // The two texts differ in letter and length, so a mixed, cut or empty file equals neither.
    const std::string a(40000, 'a');
    const std::string b(30000, 'b');
    // The first version is in place before any thread starts, so the reader has a whole file to
    // find from the beginning.
    ASSERT_TRUE(q9mod::write_whole_file(file, a));
    std::atomic<int> failed{0};
    std::atomic<bool> done{false};
    const auto writer = [&](const std::string& text) {
        for (int i = 0; i < 25; ++i) {
            std::string err;
            if (!q9mod::write_whole_file(file, text, &err)) ++failed;
        }
    };
    int torn = 0;
    std::thread reader([&] {
        while (!done) {
            std::string text;
            // Only a read that succeeds with a foreign text counts as torn; a failed read is not
            // counted.
            if (q9mod::read_whole_file(file, text) && text != a && text != b) ++torn;
        }
    });
    std::thread one(writer, a);
    std::thread two(writer, b);
    one.join();
    two.join();
    // Set only after both writers have ended, so the reader runs during all 50 saves. Its plain
    // counter torn may be read once the reader is joined.
    done = true;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"mods-state.ini"}) << "no temporary left";
}

TEST(SettingsFile, CodeModSettingsFromStateAndFiles) {
    q9test::TempDir dir;
    q9mod::ModState fast;
    fast.id = "fast";
    fast.rows = {choice(), toggle(), slider(11)};
    // Set to 1, apart from the default 0, so that keeping the state's value can be told from
    // falling back to the default.
    fast.rows[1].value = 1;
    q9mod::ModState plain;
    plain.id = "plain";
    q9mod::ModState again;
    again.id = "other";
    again.rows = {choice("other")};
    // Same id as the state before it but with value 0 in place of 2, which shows which of the two
    // wins.
    q9mod::ModState later = again;
    later.rows[0].value = 0;

    // speed names a value; boost names none and keeps the state's value;
    // grip is not in the file.
    q9test::write_bytes(q9mod::settings_file(dir.path(), "fast"), "[settings]\nspeed = low\nboost = maybe\n");
    auto settings = q9mod::code_mod_settings(dir.path(), {fast, plain, again, later});
    // Four states give two entries: plain has no rows and gets none, and the two states named
    // other share one.
    ASSERT_EQ(settings.size(), 2u);
    const std::vector<SettingRow>& rows = settings.at("fast");
    // "low" matches the name Low whatever its case, so index 0 replaces the state's 2.
    EXPECT_EQ(rows[0].value, 0);
    EXPECT_EQ(rows[1].value, 1);
    EXPECT_EQ(rows[2].value, 0);
    EXPECT_EQ(settings.at("other")[0].value, 0);  // the later state of an id replaces the earlier
    EXPECT_EQ(settings.count("plain"), 0u);
}

}  // namespace
