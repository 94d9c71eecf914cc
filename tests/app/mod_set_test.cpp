// The App's picture of the installed mods, read again from a data folder.
#include "app/mod_set.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "mod/code_settings.h"
#include "mod/state.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

void add_mod(const fs::path& data, const std::string& folder, const std::string& manifest) {
    fs::create_directories(data / "mods" / folder);
    q9test::write_bytes(data / "mods" / folder / "mod.ini", manifest);
}

std::string manifest(const std::string& id, const std::string& extra = "") {
    return "[mod]\nid = " + id + "\nname = " + id + "\nversion = 1\napi = 3\n" + extra;
}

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

TEST(ModSet, TheSelectionPointsIntoTheCurrentModsAfterEveryRefresh) {
    q9test::TempDir tmp;
    add_mod(tmp.path(), "alpha", manifest("alpha"));
    q9test::write_bytes(tmp / "mods.ini", "[order]\nalpha = on\n");
    App app;
    app.data_dir = tmp.path();
    refresh_mods(app);
    ASSERT_EQ(app.mod_selection.mods.size(), 1u);
    EXPECT_EQ(app.mod_selection.mods[0], &app.mods[0]);

    add_mod(tmp.path(), "beta", manifest("beta"));
    q9test::write_bytes(tmp / "mods.ini", "[order]\nbeta = on\nalpha = on\n");
    refresh_mods(app);
    ASSERT_EQ(app.mods.size(), 2u);
    ASSERT_EQ(app.mod_selection.mods.size(), 2u);
    for (const q9mod::Mod* m : app.mod_selection.mods) {
        EXPECT_TRUE(m >= app.mods.data() && m < app.mods.data() + app.mods.size());
    }
    EXPECT_EQ(app.mod_selection.mods[0]->manifest.id, "beta");
}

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

}  // namespace
}  // namespace q9launcher
