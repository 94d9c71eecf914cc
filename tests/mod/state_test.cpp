/*
 * Checks that per-mod start results survive being written as INI text and read back, and fixes the
 * exact bytes of that text. state_to_ini and state_from_ini are first tried in memory; save_state
 * and load_state then go through a real file that must hold the same text. The other tests cover
 * what a round trip drops and how the reader treats odd or damaged input.
 */
#include "mod/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9mod::ModState;
using q9mod::SettingRow;

const std::string kHeader =
    "# Vantor 3 port: what the last start did with each code mod (written by the game; the launcher shows it).\n";

// The semicolon in the description matters: a row line separates value names with semicolons, so
// this one has to come out as \s.
SettingRow speed_row() {
    SettingRow r;
    r.mod_id = "fast";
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

// Compares the written lines, so a field that row_to_line left out would not be noticed here.
bool same_row(const SettingRow& a, const SettingRow& b) { return q9mod::row_to_line(a) == q9mod::row_to_line(b); }

// The size checks are ASSERTs so that the loops never index past the shorter list; a failure
// leaves only this helper, and the calling test goes on.
void expect_same(const std::vector<ModState>& a, const std::vector<ModState>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].loaded, b[i].loaded);
        EXPECT_EQ(a[i].reason, b[i].reason);
        EXPECT_EQ(a[i].library, b[i].library);
        ASSERT_EQ(a[i].rows.size(), b[i].rows.size());
        for (size_t r = 0; r < a[i].rows.size(); ++r) EXPECT_TRUE(same_row(a[i].rows[r], b[i].rows[r]));
    }
}

TEST(ModStateFile, BytesAndBack) {
    ModState fast;
    fast.id = "fast";
    fast.reason = "line one\na;b|c\\";
    fast.library = "my libs/libfast.so";
    fast.rows = {speed_row()};
    ModState ok;
    ok.id = "ok";
    ok.loaded = true;
    const std::string text = q9mod::state_to_ini({fast, ok});
    EXPECT_EQ(text,
              kHeader +
                  "[mod fast]\nstatus = not loaded\nreason = line one\\na\\sb\\pc\\\\\nlibrary = my libs/libfast.so\n"
                  "row = fast|speed|1|3|1|2|Top speed|How fast\\s really|Low;Mid;High\n"
                  "[mod ok]\nstatus = loaded\n");
    expect_same(q9mod::state_from_ini(text), {fast, ok});

    q9test::TempDir dir;
    std::string err;
    ASSERT_TRUE(q9mod::save_state(dir / "data", {fast, ok}, &err)) << err;
    EXPECT_EQ(q9mod::state_file(dir / "data"), dir / "data" / "mods-state.ini");
    std::vector<uint8_t> bytes = q9test::read_bytes(q9mod::state_file(dir / "data"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    expect_same(q9mod::load_state(dir / "data"), {fast, ok});
    EXPECT_TRUE(q9mod::load_state(dir / "nowhere").empty());

    EXPECT_EQ(q9mod::state_to_ini({}), kHeader);
    EXPECT_TRUE(q9mod::state_from_ini(kHeader).empty());
}

TEST(ModStateFile, WhatIsLostOnTheWay) {
    ModState s;
    s.id = "fast";
    s.reason = " \tcarriage\r return\t ";
    // Unlike the reason, a library name has no escape for a line feed: both CR and LF are simply
    // removed.
    s.library = "lib\r\nfast.so";
    const std::string text = q9mod::state_to_ini({s});
    EXPECT_EQ(text,
              kHeader + "[mod fast]\nstatus = not loaded\nreason =  \tcarriage return\t \nlibrary = libfast.so\n");
    std::vector<ModState> back = q9mod::state_from_ini(text);
    ASSERT_EQ(back.size(), 1u);
    // The blanks at both ends were still in the written text; it is the reader that trims them.
    EXPECT_EQ(back[0].reason, "carriage return");
    EXPECT_EQ(back[0].library, "libfast.so");

    // A reason that escaping leaves empty is still written.
    s.reason = "\r";
    s.library.clear();
    EXPECT_EQ(q9mod::state_to_ini({s}), kHeader + "[mod fast]\nstatus = not loaded\nreason = \n");
}

TEST(ModStateFile, LenientReading) {
    // Cutting five characters off this row removes ";High", which leaves two value names against a
    // count of 3.
    const std::string row = q9mod::row_to_line(speed_row());
    std::vector<ModState> states = q9mod::state_from_ini(
        "status = loaded\n"  // before any section
        "[mod  fast ]\r\nstatus = LOADED\nreason = first\nreason = second\\\nlibrary = a.so\nunknown = 1\n"
        "row = " +
        row + "\nrow = " + row.substr(0, row.size() - 5) +
        "\nrow = other|k|0|2|0|0|K|d|a;b\n"
        "no equals sign\n"
        "[mod]\nlibrary = after [mod]\n"
        "[mod fast]\nstatus = loaded\n"
        "[other]\nstatus = not loaded\nlibrary = after other\n"
        "[mod Bad!]\nlibrary = after a bad id\n"
        "[mod ]\n# status = not loaded\n[mod x]");
    // Fast, fast again and x: a repeated id gets its own entry instead of being merged, and the
    // last section counts without a line feed.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].id, "fast");
    // The status must match in case, so LOADED does not count as loaded.
    EXPECT_FALSE(states[0].loaded);
    EXPECT_EQ(states[0].reason, "second\\");
    EXPECT_EQ(states[0].library, "a.so");
    ASSERT_EQ(states[0].rows.size(), 1u);  // the cut row and the other mod's row are dropped
    EXPECT_TRUE(same_row(states[0].rows[0], speed_row()));
    // Lines after a bracket line that opens no section change nothing.
    EXPECT_EQ(states[1].id, "fast");
    EXPECT_TRUE(states[1].loaded);
    EXPECT_EQ(states[1].library, "");
    EXPECT_EQ(states[2].id, "x");
}

}  // namespace
