// The App's picture of the installed mods, read again from a data folder.
#include "app/mod_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app.h"
#include "mod/code_settings.h"
#include "mod/patch.h"
#include "mod/state.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

// The folder name and the id inside the manifest are separate arguments. mods.ini is left alone,
// so a mod added here stays off until a test writes an order that turns it on.
void add_mod(const fs::path& data, const std::string& folder, const std::string& manifest) {
    fs::create_directories(data / "mods" / folder);
    q9test::write_bytes(data / "mods" / folder / "mod.ini", manifest);
}

// The text in extra goes after the last key, so it continues the [mod] section unless it opens a
// section of its own.
std::string manifest(const std::string& id, const std::string& extra = "") {
    return "[mod]\nid = " + id + "\nname = " + id + "\nversion = 1\napi = 3\n" + extra;
}

// With no saved order, the refresh makes an entry for each mod it finds. Those entries are off, so
// the selection and the conflicts stay empty.
TEST(ModSet, WithoutModsIniEveryModFoundIsListedAllOff) {
    q9test::TempDir tmp;
    add_mod(tmp.path(), "alpha", manifest("alpha"));
    add_mod(tmp.path(), "beta", manifest("beta"));
    App app;
    app.data_dir = tmp.path();
    refresh_mods(app);
    ASSERT_EQ(app.mods.size(), 2u);
    ASSERT_EQ(app.mod_order.entries.size(), 2u);
    for (const auto& e : app.mod_order.entries) EXPECT_FALSE(e.on) << e.id;
    EXPECT_TRUE(app.mod_selection.mods.empty());
    EXPECT_TRUE(app.mod_conflicts.empty());
    EXPECT_FALSE(fs::exists(tmp / "mods.ini")) << "a refresh writes nothing";
}

// The selection holds pointers to elements of app.mods, not copies. A refresh that changes that
// vector may move its elements, so the selection has to be built again with it or its pointers
// would dangle.
TEST(ModSet, TheSelectionPointsIntoTheCurrentModsAfterEveryRefresh) {
    q9test::TempDir tmp;
    add_mod(tmp.path(), "alpha", manifest("alpha"));
    q9test::write_bytes(tmp / "mods.ini", "[order]\nalpha = on\n");
    App app;
    app.data_dir = tmp.path();
    refresh_mods(app);
    ASSERT_EQ(app.mod_selection.mods.size(), 1u);
    EXPECT_EQ(app.mod_selection.mods[0], &app.mods[0]);

    // The list grows from one mod to two, and the new one is placed first in the order, so both
    // the storage and the sequence change.
    add_mod(tmp.path(), "beta", manifest("beta"));
    q9test::write_bytes(tmp / "mods.ini", "[order]\nbeta = on\nalpha = on\n");
    refresh_mods(app);
    ASSERT_EQ(app.mods.size(), 2u);
    ASSERT_EQ(app.mod_selection.mods.size(), 2u);
    // A pointer kept from before the second refresh could fall outside the vector's present
    // storage, which runs from data() up to data() + size().
    for (const q9mod::Mod* m : app.mod_selection.mods) {
        EXPECT_TRUE(m >= app.mods.data() && m < app.mods.data() + app.mods.size());
    }
    // The sequence comes from mods.ini, where beta now stands above alpha.
    EXPECT_EQ(app.mod_selection.mods[0]->manifest.id, "beta");
}

// No mod folder is made here: the row comes from the saved state alone. The settings file stores a
// choice by name, and the refresh turns it into an index: High is the third of Low, Mid, High, so
// the row's value goes from 1 to 2.
TEST(ModSet, CodeModSettingsComeFromTheStateFileWithTheSavedValues) {
    q9test::TempDir tmp;
    q9mod::ModState state;
    state.id = "fast";
    q9mod::SettingRow row;
    row.mod_id = "fast";
    row.key = "speed";
    row.label = "Top speed";
    row.kind = q9mod::kChoice;
    row.value_names = {"Low", "Mid", "High"};
    row.count = 3;
    row.default_index = 1;
    row.value = 1;
    state.rows = {row};
    ASSERT_TRUE(q9mod::save_state(tmp.path(), {state}, nullptr));
    fs::create_directories(tmp / "mod-settings");
    q9test::write_bytes(tmp / "mod-settings" / "fast.ini", "[settings]\nspeed = High\n");
    App app;
    app.data_dir = tmp.path();
    refresh_mods(app);
    ASSERT_EQ(app.mod_states.size(), 1u);
    ASSERT_EQ(app.mod_settings.count("fast"), 1u);
    EXPECT_EQ(app.mod_settings["fast"][0].value, 2);
}

// A .q9patch that keeps the first `keep` bytes of `from` and appends `tail`.
std::vector<uint8_t> patch(const std::string& from, size_t keep, const std::string& tail) {
    const std::string to = from.substr(0, keep) + tail;
    // Sixteen fixed bytes come first, then four 64-bit numbers: the size and hash of the source,
    // then those of the result. The operations therefore start at byte 48.
    std::vector<uint8_t> out = {'Q', '9', 'P', 'A', 'T', 'C', 'H', 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Writes the low byte first whatever the host's byte order: 21 becomes 0x15 followed by seven
    // zero bytes.
    auto put64 = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put64(from.size());
    put64(q9mod::fnv1a64(from.data(), from.size()));
    put64(to.size());
    put64(q9mod::fnv1a64(to.data(), to.size()));
    // Each length takes one byte here, so keep and the tail must stay short: a value above 255
    // would be cut by the cast. Keeping 10 bytes and adding ", patched" gives 1, 0, 10, 2, 9, the
    // nine characters and a closing 0.
    out.insert(out.end(), {1, 0, uint8_t(keep), 2, uint8_t(tail.size())});  // COPY 0 keep, INSERT tail
    out.insert(out.end(), tail.begin(), tail.end());
    out.push_back(0);
    return out;
}

TEST(ModSet, TheOverlayAppliesPatchesOnlyToGameDataThatPassedItsCheck) {
    q9test::TempDir tmp;
    const std::string disc_x = "the disc's own X file";
    q9test::write_bytes(tmp / "game" / "data" / "x.bin", disc_x);
    add_mod(tmp.path(), "patcher", manifest("patcher"));
    q9test::write_bytes(tmp / "mods" / "patcher" / "patches" / "DATA" / "X.BIN.q9patch",
                        patch(disc_x, 10, ", patched"));
    q9test::write_bytes(tmp / "mods" / "patcher" / "data" / "DATA" / "Y.BIN", "patcher's Y");
    add_mod(tmp.path(), "other", manifest("other"));
    q9test::write_bytes(tmp / "mods" / "other" / "data" / "DATA" / "Y.BIN", "other's Y");
    add_mod(tmp.path(), "wrong", manifest("wrong"));
    q9test::write_bytes(tmp / "mods" / "wrong" / "patches" / "DATA" / "X.BIN.q9patch",
                        patch("another disc's X file", 4, "!"));
    // Earlier entries win. wrong and patcher both change X.BIN, while patcher and other both
    // supply Y.BIN, so each pair makes one conflict.
    q9test::write_bytes(tmp / "mods.ini", "[order]\nwrong = on\npatcher = on\nother = on\n");
    App app;
    app.data_dir = tmp.path();
    app.game_dir = tmp / "game";
    app.game_check.ok = false;

    // Unchecked game data: patches are listed, not applied, and nothing is off.
    refresh_mods(app);
    ASSERT_EQ(app.overlay.active.size(), 3u);
    const q9mod::ActiveMod* who = nullptr;
    // The console's own form of the path, with device, backslashes and version suffix, finds the
    // same entry as the plain lower-case path used further down.
    const q9mod::OverlayFile* x = app.overlay.find("cdrom0:\\DATA\\X.BIN;1", &who);
    ASSERT_NE(x, nullptr);
    // An empty source marks a file that is listed for its mod but has no patched result to read
    // yet.
    EXPECT_TRUE(x->source.empty());
    EXPECT_EQ(who->id, "wrong");
    EXPECT_TRUE(app.mod_selection.left_out.empty());
    ASSERT_EQ(app.mod_conflicts.size(), 2u);
    EXPECT_EQ(app.mod_conflicts[1].path, "DATA/Y.BIN");
    EXPECT_EQ(app.mod_conflicts[1].winner, "patcher");
    EXPECT_FALSE(fs::exists(tmp / "mods" / ".cache"));

    // Checked: the disc's file is patched into the cache, and the patch made
    // from another disc turns its mod off, told in the selection's texts.
    app.game_check.ok = true;
    // The mods are not read from disk again; the changed check result alone is enough to alter the
    // overlay.
    update_mod_set(app);
    ASSERT_EQ(app.overlay.active.size(), 2u);
    EXPECT_EQ(app.overlay.off, std::vector<std::string>{"wrong"});
    ASSERT_EQ(app.mod_selection.left_out.size(), 1u);
    EXPECT_EQ(app.mod_selection.left_out[0], app.overlay.notes[0]);
    // Searching backwards from position 0 tests for a prefix, so the message's ending is left
    // open. Both source texts are 21 bytes long, so it is the hash, not the size, that tells them
    // apart.
    EXPECT_EQ(app.mod_selection.left_out[0].rfind("wrong: patches/DATA/X.BIN.q9patch was made from another version of "
                                                  "DATA/X.BIN than your disc's (it needs 21 bytes",
                                                  0),
              0u)
        << app.mod_selection.left_out[0];
    // With wrong off, the next mod in the order that changes X.BIN takes it over.
    x = app.overlay.find("data/x.bin", &who);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(who->id, "patcher");
    EXPECT_EQ(fs::path(x->source).parent_path(), tmp / "mods" / ".cache");
    const std::vector<uint8_t> patched = q9test::read_bytes(x->source);
    EXPECT_EQ(std::string(patched.begin(), patched.end()), "the disc's, patched");
    // The conflict over X.BIN is gone, since one active mod is left that changes it.
    ASSERT_EQ(app.mod_conflicts.size(), 1u);
    EXPECT_EQ(app.mod_conflicts[0].path, "DATA/Y.BIN");
    EXPECT_EQ(app.patch_checks.outcomes.size(), 2u) << "both patches' outcomes are kept for the next rebuild";
}

// Game data in a disc image: the disc's file is read from inside the image,
// and while the image keeps its size and times a rebuild reads and hashes
// nothing for the patch.
TEST(ModSet, PatchesApplyInsideADiscImageAndAreCheckedAgainOnlyWhenItChanges) {
    q9test::TempDir tmp;
    q9test::make_game_disc(tmp / "disc");
    ASSERT_TRUE(q9test::make_iso(tmp / "disc", tmp / "game.iso"));
    const std::vector<uint8_t> disc_file = q9test::read_bytes(tmp / "disc" / "PVEH" / "FILE.BIN");
    const std::string from(disc_file.begin(), disc_file.end());
    add_mod(tmp.path(), "patcher", manifest("patcher"));
    // The patch's path is in lower case while the disc's file is PVEH/FILE.BIN: the two must match
    // regardless of case.
    q9test::write_bytes(tmp / "mods" / "patcher" / "patches" / "pveh" / "file.bin.q9patch", patch(from, 10, " + mod"));
    q9test::write_bytes(tmp / "mods.ini", "[order]\npatcher = on\n");
    App app;
    app.data_dir = tmp.path();
    app.game_dir = tmp / "game.iso";
    app.game_check.ok = true;
    // Lets the files just written grow older than the moment of the check, since times that are
    // too fresh cannot prove a file unchanged.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    settle();

    refresh_mods(app);
    ASSERT_EQ(app.overlay.active.size(), 1u) << (app.overlay.notes.empty() ? "" : app.overlay.notes[0]);
    const q9mod::OverlayFile* f = app.overlay.find("PVEH/FILE.BIN");
    ASSERT_NE(f, nullptr);
    const std::vector<uint8_t> patched = q9test::read_bytes(f->source);
    EXPECT_EQ(std::string(patched.begin(), patched.end()), from.substr(0, 10) + " + mod");
    settle();  // the result was just written: it is looked at once more when older
    update_mod_set(app);
    // The count is a running total, so it is noted after the update that may still hash the fresh
    // result. The two updates that follow must leave it as it is.
    const uint64_t hashed = app.patch_checks.hashed_bytes;
    update_mod_set(app);
    update_mod_set(app);
    EXPECT_EQ(app.patch_checks.hashed_bytes, hashed) << "an unchanged image, patch and result: nothing hashed";
    ASSERT_EQ(app.overlay.active.size(), 1u);
    ASSERT_NE(app.overlay.find("PVEH/FILE.BIN"), nullptr);
    EXPECT_FALSE(app.overlay.find("PVEH/FILE.BIN")->source.empty());

    // The image changes (new times): the patch is checked again.
    ASSERT_TRUE(q9test::run_tool({"touch", (tmp / "game.iso").string()}));
    update_mod_set(app);
    // Touching the image changes its times but not its bytes, so the patch is hashed again, still
    // fits, and the mod stays active.
    EXPECT_GT(app.patch_checks.hashed_bytes, hashed);
    ASSERT_EQ(app.overlay.active.size(), 1u);
}

}  // namespace
}  // namespace q9launcher
