/*
 * Checks how a settings row's value moves when stepped, which rows the launcher's pages take from
 * the settings, and how a saves folder is listed as slots. The stepping tests use rows made by
 * hand, the content tests use default settings, and the slot test works on a real temporary folder
 * that it fills between two listings.
 */
#include "core/page_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace q9launcher;
using q9settings::Row;

namespace {

Row row(uint8_t kind, uint64_t value, size_t names, uint64_t count = 0, uint8_t flags = 0) {
    Row r;
    r.kind = kind;
    r.value = value;
    r.values.assign(names, "x");
    r.count = count;
    r.flags = flags;
    return r;
}

// The result pairs the new value with whether a step took place; the last argument lets a step
// wrap round the ends. When the flag is false the number is 0 whatever the row holds (toggle holds
// 1 here), so a caller must look at the flag before storing the number.
TEST(PageRows, StepValue) {
    using P = std::pair<uint64_t, bool>;
    Row toggle = row(q9settings::kToggle, 1, 2);
    EXPECT_EQ(step_value(toggle, 1, true), P(0, true));
    EXPECT_EQ(step_value(toggle, 1, false), P(0, false));
    EXPECT_EQ(step_value(toggle, -1, false), P(0, true));
    EXPECT_EQ(step_value(row(q9settings::kToggle, 0, 2), -1, true), P(1, true));
    EXPECT_EQ(step_value(row(q9settings::kToggle, 0, 2), -1, false), P(0, false));
    EXPECT_EQ(step_value(row(q9settings::kToggle, 1, 2, 0, q9settings::kLocked), -1, true), P(0, false));
    // A stored 30 is out of range for 21 values, so it is first brought down to the last one, 20,
    // and then stepped to 19.
    EXPECT_EQ(step_value(row(q9settings::kCounted, 30, 0, 21), -1, false), P(19, true));
    // With a single choice even wrapping leads nowhere, so no step is reported.
    EXPECT_EQ(step_value(row(q9settings::kChoice, 0, 1), 1, true), P(0, false));
    EXPECT_EQ(step_value(row(q9settings::kAction, 0, 3), 1, true), P(0, false));
    EXPECT_EQ(step_value(toggle, 0, true), P(0, false));
    // A counted row goes by its count even when it has names; a choice row goes by its names.
    EXPECT_EQ(value_count(row(q9settings::kCounted, 0, 5, 21)), 21u);
    EXPECT_EQ(value_count(row(q9settings::kChoice, 0, 5)), 5u);
    EXPECT_EQ(value_count(row(q9settings::kHeading, 0, 5)), 0u);
}

TEST(PageRows, MusicRowsComeFromTheMusicSection) {
    q9settings::Settings s;
    std::vector<Row> rows = music_rows(s, "");
    // Without this an empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(rows.empty());
    for (const Row& r : rows) EXPECT_NE(r.kind, q9settings::kHeading);
    EXPECT_EQ(playlist_row(s).label, "PLAYLIST");
    EXPECT_EQ(custom_music_volume_row(s).label, "CUSTOM MUSIC VOLUME");
    EXPECT_EQ(custom_music_loudness_row(s).label, "CUSTOM MUSIC LOUDNESS");
    EXPECT_EQ(other_music_apps_row(s, "note").label, "OTHER MUSIC APPS");

    q9settings::Content c = settings_content(s, "", false, {}, "", false, {}, "");
    ASSERT_FALSE(c.tabs.empty());
    for (const q9settings::Tab& t : c.tabs) EXPECT_NE(t.name, "SAVES");  // no save in use on the launcher
}

TEST(PageRows, SaveSlots) {
    fs::path dir = fs::temp_directory_path() / ("q9_slots_" + std::to_string(getpid()));
    // Process ids are reused, so a folder left by an earlier run is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<SaveSlot> empty = list_save_slots(dir);
    ASSERT_EQ(empty.size(), 5u);
    for (const SaveSlot& s : empty) {
        EXPECT_FALSE(s.is_file || s.is_folder || s.has_time);
        EXPECT_EQ(s.problem, "");
    }
    EXPECT_TRUE(empty[0].active);  // no active-slot.txt: slot 1

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // folder is listed again.
    std::ofstream(dir / "active-slot.txt") << "3\n";
    std::ofstream(dir / "profile-3.sav") << "not a profile";
    fs::create_directories(dir / "profile-4");
    std::vector<SaveSlot> slots = list_save_slots(dir);
    // Slots are numbered from 1 and the list from 0, so slot 3 is at index 2.
    EXPECT_TRUE(slots[2].active);
    EXPECT_TRUE(slots[2].is_file);
    EXPECT_EQ(slots[2].size, 13u);
    EXPECT_TRUE(slots[2].has_time);
    // The file is still listed with its size and time; contents that do not parse only add a
    // problem text.
    EXPECT_FALSE(slots[2].problem.empty());
    EXPECT_TRUE(slots[3].is_folder);
    EXPECT_TRUE(slots[3].has_time);
    fs::remove_all(dir);
}

}  // namespace
