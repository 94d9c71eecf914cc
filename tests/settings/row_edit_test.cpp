/*
 * Checks that an edit to a settings row, given as a row id and a value index, lands in the right
 * Settings field. A table of single edits covers ranges, refusals and special rows, and separate
 * tests cover the paint ids, the factory reset and the language row. The last test ties editing to
 * display: it builds the content, applies each value of the editable rows to a copy, rebuilds the
 * content and expects the row to show that value.
 */
#include "settings/row_edit.h"

#include <gtest/gtest.h>

#include <set>

#include "content_support.h"
#include "settings/paint.h"

namespace q9settings {
namespace {

using testing::find_row;

TEST(RowEdit, Examples) {
    // result is what apply_edit must return, and check looks at the settings afterwards. A false
    // result goes with unchanged settings, so both are tested for each edit.
    struct Case {
        Edit edit;
        bool result;
        std::function<bool(const Settings&)> check;
    };
    // Values are indexes, not amounts. Row 60 counts in fives from 60, so 5 gives 85, while 6
    // would be 90 and is stored as 0, the game's own view. Too large an index mostly stops at the
    // last entry (40 gives 120), but row 20 keeps its old value and row 670 refuses the edit. Row
    // 230 is inverted: 0 turns hiding on. Channel rows count in steps of 15, so 17 gives 255, and
    // they do not switch the paint on. Id 0xFFFF0001 must not be cut to 16 bits, or it would act
    // as row 1.
    const Case cases[] = {
        {{60, 6}, true, [](auto& s) { return s.fov == 0; }},
        {{60, 5}, true, [](auto& s) { return s.fov == 85; }},
        {{60, 7}, true, [](auto& s) { return s.fov == 95; }},
        {{60, 40}, true, [](auto& s) { return s.fov == 120; }},
        {{10, 0}, true, [](auto& s) { return s.lead == -1; }},
        {{10, 9}, true, [](auto& s) { return s.lead == 100; }},
        {{11, 0}, true, [](auto& s) { return s.frames_in_flight == -1; }},
        {{11, 8}, true, [](auto& s) { return s.frames_in_flight == 3; }},
        {{230, 0}, true, [](auto& s) { return s.hide_save_screens; }},
        {{230, 1}, true, [](auto& s) { return !s.hide_save_screens; }},
        {{2, 5}, true, [](auto& s) { return s.fullscreen; }},
        {{715, 1}, true, [](auto& s) { return s.extra_custom_cars == 1; }},
        {{44, 99}, true, [](auto& s) { return s.sparks == 3; }},
        {{470, 99}, true, [](auto& s) { return s.boot_to == 4; }},
        {{41, 99}, true, [](auto& s) { return s.radial_blur == 100; }},
        {{151, 0}, true, [](auto& s) { return s.rumble_strength == 10; }},
        {{62, 0}, true, [](auto& s) { return s.camera_distance == 90; }},
        {{283, 99}, true, [](auto& s) { return s.paint_blue == 255; }},
        {{20, 3}, true, [](auto& s) { return s.msaa == 8; }},
        {{20, 4}, true, [](auto& s) { return s.msaa == 4; }},  // beyond the list: unchanged
        {{246, 5}, true, [](auto& s) { return s.render_scale == 75; }},
        {{81, 2}, true, [](auto& s) { return s.button_prompts == 6; }},
        {{502, 0}, true, [](auto& s) { return s.deformation == 1; }},
        {{4, 4}, true, [](auto& s) { return s.frame_cap == 120; }},
        {{4, 40}, true, [](auto& s) { return s.frame_cap == -1; }},
        {{670, 2}, true, [](auto& s) { return s.graphics_api == 2; }},
        {{670, 3}, false, [](auto& s) { return s.graphics_api == 0; }},
        {{260, 0}, true, [](auto& s) { return !s.bloom && s.bloom_level == 1; }},
        {{260, 9}, true, [](auto& s) { return s.bloom && s.bloom_level == 2; }},
        {{431, 2}, true, [](auto& s) { return s.zezavazuradi_all_modes && s.zezavazuradi_full; }},
        {{431, 1}, true, [](auto& s) { return s.zezavazuradi_all_modes && !s.zezavazuradi_full; }},
        {{1, 0}, true, [](auto& s) { return s.msaa == 1 && s.filter == 1; }},
        {{1, 9}, true, [](auto& s) { return s == Settings{}; }},
        {{292, 10}, true, [](auto& s) { return s == Settings{}; }},
        {{292, 4},
         true,
         [](auto& s) { return s.car_paint == 1 && s.paint_red == 30 && s.paint_green == 90 && s.paint_blue == 225; }},
        {{293, 9}, true, [](auto& s) { return s.p2_car_paint == 1 && s.p2_paint_red == 15; }},
        {{561, 11}, true, [](auto& s) { return s.decal_paint == 1 && s.decal_red == 240; }},
        {{567, 2},
         true,
         [](auto& s) { return s.p2_flame_paint == 1 && s.p2_flame_red == 255 && s.p2_flame_green == 120; }},
        {{561, 3, 0, true}, false, [](auto& s) { return s == Settings{}; }},
        {{584, 2}, true, [](auto& s) { return s.p2_paint_blue == 30 && s.p2_car_paint == 0; }},
        {{587, 17}, true, [](auto& s) { return s.p2_decal_blue == 255; }},
        {{575, 0}, true, [](auto& s) { return s.decal_blue == 0; }},
        {{590, 1, 0, true}, false, [](auto& s) { return s == Settings{}; }},
        {{596, 0}, false, [](auto& s) { return s == Settings{}; }},
        {{270, 1}, false, [](auto& s) { return s == Settings{}; }},
        {{999, 1}, false, [](auto& s) { return s == Settings{}; }},
        {{0xFFFF0001u, 1}, false, [](auto& s) { return s == Settings{}; }},
    };
    // Each edit starts from fresh defaults, so the cases do not depend on their order. The fourth
    // member of an edit marks a press: value rows refuse it, and the action row 596 refuses an
    // edit without it.
    for (const Case& c : cases) {
        Settings s;
        EXPECT_EQ(apply_edit(s, c.edit), c.result) << c.edit.id << "," << c.edit.value;
        EXPECT_TRUE(c.check(s)) << c.edit.id << "," << c.edit.value;
    }
}

TEST(RowEdit, ChannelIdsNameTheirLayer) {
    // 570 + 12 * player + 3 * layer + channel, checked against paint_layer.
    for (int player = 0; player < 2; ++player)
        for (int layer = 0; layer < 4; ++layer)
            for (int channel = 0; channel < 3; ++channel) {
                // For player 1, layer 3 and channel 2 the id is 570 + 12 + 9 + 2 = 593, the last
                // of the 24. Value 1 stores 15, and reading it through paint_layer shows that both
                // sides agree on the field.
                Settings s;
                ASSERT_TRUE(apply_edit(s, {static_cast<uint32_t>(570 + 12 * player + 3 * layer + channel), 1}));
                PaintLayer l = paint_layer(s, player, layer);
                int32_t* channels[3] = {l.red, l.green, l.blue};
                EXPECT_EQ(*channels[channel], 15) << player << "/" << layer << "/" << channel;
            }
}

// Row 596 resets player 1 only. The four paint switches go to 0 and the decals come back on, while
// the mixed red of 3 and player 2's paint stay.
TEST(RowEdit, FactoryColours) {
    Settings s;
    s.car_paint = s.decal_paint = s.wheel_paint = s.flame_paint = 1;
    s.p2_car_paint = 1;
    s.car_decals = false;
    s.paint_red = 3;
    EXPECT_TRUE(apply_edit(s, {596, 0, 0, true}));
    EXPECT_EQ(s.car_paint + s.decal_paint + s.wheel_paint + s.flame_paint, 0);
    EXPECT_TRUE(s.car_decals);
    EXPECT_EQ(s.paint_red, 3);
    EXPECT_EQ(s.p2_car_paint, 1);
}

// The language row depends on the list in Env, so apply_edit refuses id 270 and language_edit
// handles it. Index 0 is the empty code, and index 1 is the first listed language.
TEST(RowEdit, Language) {
    Env env;
    env.languages = {{"FR", "Français"}};
    Settings s;
    EXPECT_TRUE(language_edit(s, env, {270, 1}));
    EXPECT_EQ(s.language, "FR");
    // A press and a foreign id are both refused, and the language must still be FR afterwards.
    EXPECT_FALSE(language_edit(s, env, {270, 1, 0, true}));
    EXPECT_FALSE(language_edit(s, env, {271, 0}));
    EXPECT_EQ(s.language, "FR");
    // With one language listed, 2 is past the end and falls back to the empty code instead of
    // reading beyond the list.
    EXPECT_TRUE(language_edit(s, env, {270, 2}));
    EXPECT_EQ(s.language, "");
    s.language = "FR";
    EXPECT_TRUE(language_edit(s, env, {270, 0}));
    EXPECT_EQ(s.language, "");
}

// Rows whose edits the host acts on: Env values, not Settings.
const std::set<int32_t> kHostRows = {103, 300, 301, 302, 305, 306, 307, 308, 309, 351, 405};

// Settings and Envs that between them show every optional row.
std::vector<std::pair<Settings, Env>> hosts() {
    // Three pairs are needed because some rows depend on the launcher, some on the game's Env and
    // some on Settings. This one turns on the settings that reveal further rows.
    Settings all;
    all.extra_night = all.extra_rain = all.zezavazuradi_all_modes = true;
    all.music_folder = "/m";
    all.hd_pack_dir = "/p";
    all.car_paint = 1;
    all.decal_paint = 1;
    all.decal_red = 1;  // an own colour: the layer row lists "Custom"
    Env game;
    game.hd_pack_chosen = game.xbox_textures_imported = game.graphics_api_choice = true;
    game.custom_music_rows = true;
    game.languages = {{"FR", "Français"}, {"SW", "Svenska"}};
    game.edit_bindings = true;
    game.binding_device = 1;
    game.gyro_available = true;
    game.gyro_recentre_names = {"L3", "R3"};
    game.portable.available = true;
    game.save_file = 1;
    // The launcher is paired with plain settings, and the last pair uses defaults on both sides,
    // so rows are also tested while their optional neighbours are absent.
    Env launcher;
    launcher.for_launcher = true;
    launcher.language_imports = true;
    return {{Settings{}, launcher}, {all, game}, {Settings{}, Env{}}};
}

// Editing and displaying use separate code for the same index, and this is the check that keeps
// them in step. A new row is covered as soon as build_content lists it for one of the hosts.
TEST(RowEdit, EveryValueOfEveryRowRoundTrips) {
    for (const auto& [settings, env] : hosts()) {
        const Content content = build_content(settings, env);
        for (const Tab& tab : content.tabs)
            for (const Row& row : tab.rows) {
                // Headings hold no value, actions are pressed, and host rows change Env, so none
                // of them can be read back from Settings.
                if (row.kind == kHeading || row.kind == kAction || kHostRows.count(row.id)) continue;
                // Counted rows give only a number of values; the others list each one as text.
                const uint64_t n = row.kind == kCounted ? row.count : row.values.size();
                for (uint64_t v = 0; v < n; ++v) {
                    // Choosing "Custom" in these rows changes nothing, so the row would go on
                    // showing the old entry. The layer rows are not left out: there "Custom"
                    // switches the paint on with the stored colour, which reads back as the same
                    // entry.
                    const bool custom_preset = row.id == 1 && v == 5;
                    const bool custom_colour = (row.id == 292 || row.id == 293) && v == 10;
                    if (custom_preset || custom_colour) continue;
                    // Each value starts from the host's settings again, so an earlier edit cannot
                    // hide or alter the row under test.
                    Settings s = settings;
                    const Edit edit{static_cast<uint32_t>(row.id), v, 0, false};
                    // language_edit goes first and returns false for other ids, which lets
                    // apply_edit take them.
                    ASSERT_TRUE(language_edit(s, env, edit) || apply_edit(s, edit))
                        << tab.name << " row " << row.id << " " << row.label << " value " << v;
                    const Content after = build_content(s, env);
                    const Row* again = find_row(after, row.id);
                    // An edit may change which rows exist, so the row is looked up by id again and
                    // must still be there before its value is read.
                    ASSERT_NE(again, nullptr) << row.id;
                    EXPECT_EQ(again->value, v) << tab.name << " row " << row.id << " " << row.label << " set to " << v;
                }
            }
    }
}

}  // namespace
}  // namespace q9settings
