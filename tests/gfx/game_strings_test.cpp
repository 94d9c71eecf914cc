// The game's string table and the race cars' names in it, on tables built
// in the test; valid texts are checked against iconv's UTF-16LE decoding.
#include "gfx/game_strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "showroom_support.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"

namespace {

using q9launcher::showroom::car_names;
using q9launcher::showroom::name_index;
using q9launcher::showroom::read_strings;
using q9test::string_table;
using q9test::u16;

// A header of 16 bytes with this count and table offset, then `rest`.
std::vector<uint8_t> header(uint32_t count, uint32_t table, const std::vector<uint8_t>& rest = {}) {
    q9test::ByteWriter w;
    for (int i = 0; i < 8; ++i) w.u8(0);
    w.u32(count);
    w.u32(table);
    w.put(rest);
    return w.bytes;
}

std::string bytes_of(const std::string& s) {
    std::string out;
    char hex[4];
    for (unsigned char c : s) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

TEST(GameStrings, HeadersThatGiveNoTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const std::vector<Case> cases = {
        {"15 bytes", std::vector<uint8_t>(15, 0)},
        {"count 0", header(0, 16)},
        {"count 100001", header(100001, 16)},
        {"table before 16", header(1, 12, {0, 0, 0, 0})},
        {"table past the end", header(2, 16, {16, 0, 0, 0})},
    };
    for (const Case& c : cases) EXPECT_TRUE(read_strings(c.file).empty()) << c.name;

    // A usable header whose one string lies past the end: one empty text.
    const std::vector<std::string> one = read_strings(header(1, 16, {0xFF, 0, 0, 0}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], "");
    // The largest count is taken.
    std::vector<uint8_t> big = header(100000, 16, std::vector<uint8_t>(400000, 0));
    EXPECT_EQ(read_strings(big).size(), 100000u);
}

TEST(GameStrings, Utf16Decoding) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"a surrogate pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"a lone high surrogate", {0xD83D, u'A'}, "\xED\xA0\xBD\x41"},
        {"a lone low surrogate", {0xDE00}, "\xED\xB8\x80"},
        {"Latin-1 and CJK", u"Caf\u00e9 \u65e5\u672c", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> s = read_strings(string_table({c.units, u"next"}));
        ASSERT_EQ(s.size(), 2u) << c.name;
        EXPECT_EQ(s[0], c.utf8) << c.name << ": " << bytes_of(s[0]);
        EXPECT_EQ(s[1], "next") << c.name;
    }

    // A string that runs to the end of the file, and an odd last byte.
    std::vector<uint8_t> open = string_table({u"first", u"open end"}, false);
    open.push_back('!');
    const std::vector<std::string> s = read_strings(open);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1], "open end");
    // A high surrogate that is the file's last unit stands alone.
    const std::vector<std::string> cut = read_strings(string_table({u"x\xD83D"}, false));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], "x\xED\xA0\xBD");
}

TEST(GameStrings, ValidTextsMatchIconv) {
    q9test::TempDir dir;
    const std::vector<std::u16string> texts = {
        u"Compact Type 1",     u"PERSONNALIS\u00c9ES",       u"\u00c5land \u00d8re",
        u"\u30ec\u30fc\u30b9", u"car \U0001F697 \U0001F3C1", u"\u0416\u20ac"};
    const std::vector<std::string> ours = read_strings(string_table(texts));
    ASSERT_EQ(ours.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<uint8_t> units;
        for (const char16_t u : texts[i]) {
            units.push_back(uint8_t(u & 0xFF));
            units.push_back(uint8_t(u >> 8));
        }
        const auto in = dir.path() / ("in" + std::to_string(i)), out = dir.path() / ("out" + std::to_string(i));
        q9test::write_bytes(in, units);
        const std::string command = "iconv -f UTF-16LE -t UTF-8 '" + in.string() + "' > '" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<uint8_t> expected = q9test::read_bytes(out);
        EXPECT_EQ(ours[i], std::string(expected.begin(), expected.end())) << i;
    }
}

TEST(GameStrings, LongStringsAndTablesStaySmall) {
    // One string of 5000 units stops at 4096.
    const std::u16string long_text(5000, u'L');
    const std::vector<std::string> one = read_strings(string_table({long_text}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], std::string(4096, 'L'));

    // 100,000 offsets into one unterminated run: the decoded texts stop at
    // 16 MiB and every later string is empty.
    q9test::ByteWriter w;
    for (int i = 0; i < 8; ++i) w.u8(0);
    w.u32(100000);
    w.u32(16);
    const uint32_t run = 16 + 4 * 100000;
    for (int i = 0; i < 100000; ++i) w.u32(run);
    for (int i = 0; i < 5000; ++i) w.u16(u'\u20ac');  // three bytes of UTF-8 each
    const std::vector<std::string> all = read_strings(w.bytes);
    ASSERT_EQ(all.size(), 100000u);
    size_t total = 0;
    for (const std::string& s : all) total += s.size();
    EXPECT_LE(total, q9launcher::showroom::kStringsDecodedMax);
    EXPECT_EQ(all[0].size(), 3u * 4096);
    EXPECT_EQ(all[99999], "");
}

// A table of `count` strings "S<i>" with the given texts placed.
std::vector<std::string> strings_with(size_t count, const std::vector<std::pair<size_t, std::string>>& placed) {
    std::vector<std::string> s;
    for (size_t i = 0; i < count; ++i) s.push_back("S" + std::to_string(i));
    for (const auto& [at, text] : placed) s[at] = text;
    return s;
}

TEST(GameStrings, CarNameRun) {
    // The mixed-case name wins over an earlier all-caps one, and then needs
    // its 67 strings although a run from the all-caps one would fit.
    const auto both = [](size_t count) {
        return strings_with(count, {{10, "COMPACT TYPE 1"}, {200, "Compact Type 1"}});
    };
    EXPECT_TRUE(car_names(both(266)).empty());
    const std::vector<std::string> from200 = car_names(both(267));
    ASSERT_EQ(from200.size(), 67u);
    EXPECT_EQ(from200[0], "Compact Type 1");
    EXPECT_EQ(from200[66], "S266");

    // The all-caps name alone: strings 10..76 of 77.
    const std::vector<std::string> caps = car_names(strings_with(77, {{10, "COMPACT TYPE 1"}}));
    ASSERT_EQ(caps.size(), 67u);
    EXPECT_EQ(caps[0], "COMPACT TYPE 1");
    EXPECT_EQ(caps[66], "S76");
    EXPECT_TRUE(car_names(strings_with(76, {{10, "COMPACT TYPE 1"}})).empty());

    // Trimming: leading spaces and trailing spaces and tabs go, a leading tab
    // stays (and does not match); the run's names are trimmed too.
    struct Case {
        std::string first;
        bool matches;
    };
    const std::vector<Case> cases = {{"  Compact Type 1", true},
                                     {"Compact Type 1 \t", true},
                                     {"\tCompact Type 1", false},
                                     {"Compact  Type 1", false},
                                     {"compact type 1", true}};
    for (const Case& c : cases) {
        std::vector<std::string> s = strings_with(80, {{5, c.first}, {6, "  Second \t"}});
        const std::vector<std::string> names = car_names(s);
        EXPECT_EQ(names.empty(), !c.matches) << "[" << c.first << "]";
        if (!names.empty()) {
            EXPECT_EQ(names[1], "Second");
        }
    }
}

TEST(GameStrings, NameIndex) {
    struct Case {
        const char* code;
        int number;
        int index;
    };
    const std::vector<Case> cases = {
        {"comp", 1, 0},   {"COMP", 10, 9},  {"MSCL", 1, 10},  {"CUPE", 10, 29}, {"SPRT", 1, 30},  {"SUPR", 10, 49},
        {"HSPC", 20, 50}, {"HSPC", 23, 53}, {"HEVY", 36, 54}, {"HSPC", 24, 55}, {"hspc", 25, 56}, {"HEVY", 1, 57},
        {"HEVY", 10, 66}, {"HEVY", 11, -1}, {"COMP", 0, -1},  {"COMPA", 1, -1}, {"HSPC", 1, -1},  {"HSPC", 26, -1},
        {"TSPC", 1, -1},  {"", 1, -1},      {"COMP", 11, -1}};
    for (const Case& c : cases) EXPECT_EQ(name_index(c.code, c.number), c.index) << c.code << " " << c.number;
}

}  // namespace
