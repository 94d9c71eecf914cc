/*
 * Checks rows against the settings they come from, on the display, graphics, effects and car tabs,
 * and sweeps whole contents for bad or repeated rows. The usual path is Settings and Env into
 * build_content, then find_row or ids_between to reach rows and shown to read them. One table
 * gives text and index for many settings, while the tab tests pin layout and defaults. The sweep
 * runs invalid_row and duplicate_ids over contents built from envs and out_of_range. The last
 * tests call row builders directly and read default members without building a content.
 */
#include "settings/content.h"

#include <gtest/gtest.h>

#include <functional>

#include "content_support.h"
#include "settings/paint.h"

namespace q9settings {
namespace {

using testing::find_row;
using testing::find_tab;
using testing::ids_between;
using testing::invalid_row;
using testing::shown;

// Leaves language_imports at its default, unlike the function of the same name in the tabs test;
// the unnamed namespaces keep the two apart when linked together.
Env launcher_env() {
    Env env;
    env.for_launcher = true;
    return env;
}

// Every kind of Env the content reacts to, for checks over whole contents.
std::vector<Env> envs() {
    // The sweep test runs over this list, so an Env field that adds or changes rows needs an entry
    // here to be covered by it.
    std::vector<Env> out{Env{}, launcher_env()};
    Env game;
    game.hd_pack_chosen = game.hd_pack_in_use = game.xbox_textures_imported = true;
    game.graphics_api_choice = true;
    game.save_file = 3;
    game.save_result = "Export FAILED";
    out.push_back(game);
    return out;
}

// Settings whose numbers all lie far outside their ranges.
Settings out_of_range(bool low) {
    // Switch keys keep their defaults; the other keys go 1000 below their minimum or above their
    // maximum. filter is assigned after the loop, so 200 stands in both directions.
    Settings s;
    for (const Key& row : key_table())
        if (!row.is_switch()) row.set(s, low ? row.min - 1000 : row.max + 1000);
    s.filter = 200;
    s.hd_pack_dir = "/packs/x/";
    return s;
}

TEST(Content, FrameCapValues) {
    struct Case {
        int32_t cap;
        std::vector<int32_t> values;
    };
    // A cap already in the list, or the negative -7, adds nothing. Another value is put in at its
    // sorted place: 75 between 60 and 120, 500 at the end, 1 after 0.
    const Case cases[] = {
        {60, {-1, 0, 30, 60, 120, 144, 165, 240}},     {-7, {-1, 0, 30, 60, 120, 144, 165, 240}},
        {75, {-1, 0, 30, 60, 75, 120, 144, 165, 240}}, {500, {-1, 0, 30, 60, 120, 144, 165, 240, 500}},
        {1, {-1, 0, 1, 30, 60, 120, 144, 165, 240}},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_cap_values(c.cap), c.values) << c.cap;
}

TEST(Content, RowsShowTheirSettings) {
    // Text and index are checked apart because a row may show the stored number while its index is
    // a rounded step: fov 93 shows 93 but sits at index 6, the step for 90.
    struct Case {
        int32_t id;
        std::function<void(Settings&)> set;
        std::string shown;
        uint64_t index;
    };
    // Numbers between steps often round down: camera_distance 149 shows +40%, camera_height 24 is
    // still Game, and lead 24 gives 0% at 24 / 25 + 1 = 1, as index 0 is Auto. render_scale takes
    // a near step instead: 60 is 7 from 67 and 10 from 50, so it shows 67%. msaa knows 2, 4 and 8,
    // while 3 or 9 shows Off. Past the range the index usually stays at an end step, as fov 130
    // does at 12.
    const Case cases[] = {
        {4, [](Settings& s) { s.frame_cap = 60; }, "60", 3},
        {4, [](Settings& s) { s.frame_cap = -1; }, "Auto", 0},
        {4, [](Settings& s) { s.frame_cap = 0; }, "Unlimited", 1},
        {4, [](Settings& s) { s.frame_cap = 75; }, "75", 4},
        {4, [](Settings& s) { s.frame_cap = 500; }, "500", 8},
        {4, [](Settings& s) { s.frame_cap = -5; }, "Auto", 0},
        {60, [](Settings& s) { s.fov = 0; }, "90 (GAME)", 6},
        {60, [](Settings& s) { s.fov = 90; }, "90 (GAME)", 6},
        {60, [](Settings& s) { s.fov = 93; }, "93", 6},
        {60, [](Settings& s) { s.fov = 45; }, "45", 0},
        {60, [](Settings& s) { s.fov = 130; }, "130", 12},
        {60, [](Settings& s) { s.fov = -4; }, "90 (GAME)", 6},
        {60, [](Settings& s) { s.fov = 120; }, "120", 12},
        {62, [](Settings& s) { s.camera_distance = 95; }, "-10%", 0},
        {62, [](Settings& s) { s.camera_distance = 100; }, "Game", 1},
        {62, [](Settings& s) { s.camera_distance = 149; }, "+40%", 5},
        {62, [](Settings& s) { s.camera_distance = 200; }, "+50%", 6},
        {63, [](Settings& s) { s.camera_height = 24; }, "Game", 0},
        {63, [](Settings& s) { s.camera_height = 25; }, "+0.25 m", 1},
        {63, [](Settings& s) { s.camera_height = -3; }, "Game", 0},
        {63, [](Settings& s) { s.camera_height = 250; }, "+1 m", 4},
        {10, [](Settings& s) { s.lead = -1; }, "Auto", 0},
        {10, [](Settings& s) { s.lead = 10; }, "0%", 1},
        {10, [](Settings& s) { s.lead = 24; }, "0%", 1},
        {10, [](Settings& s) { s.lead = 25; }, "25%", 2},
        {10, [](Settings& s) { s.lead = 250; }, "100%", 5},
        {11, [](Settings& s) { s.frames_in_flight = 0; }, "Auto", 0},
        {11, [](Settings& s) { s.frames_in_flight = -1; }, "Auto", 0},
        {11, [](Settings& s) { s.frames_in_flight = 3; }, "3", 3},
        {180, [](Settings& s) { s.split_layout = 7; }, "Side by side", 1},
        {6, [](Settings& s) { s.hud_wide = false; }, "4:3", 0},
        {1, [](Settings&) {}, "HIGH", 3},
        {1, [](Settings& s) { s.msaa = 2; }, "CUSTOM", 5},
        {1,
         [](Settings& s) {
             // The preset row is worked out from other settings. These values together read as PS2
             // ORIGINAL, and the case before shows one changed value, msaa 2, turning the default
             // HIGH into CUSTOM.
             s.bloom_level = 2;
             s.tunnel_lights = 0;
             s.msaa = 1;
             s.filter = 1;
             s.car_reflections = 1;
             s.whole_track = false;
             s.post_pc = false;
             s.sun_shadows = false;
         },
         "PS2 ORIGINAL", 0},
        {20, [](Settings& s) { s.msaa = 1; }, "Off", 0},
        {20, [](Settings& s) { s.msaa = 3; }, "Off", 0},
        {20, [](Settings& s) { s.msaa = 9; }, "Off", 0},
        {20, [](Settings& s) { s.msaa = 2; }, "MSAA 2x", 1},
        {20, [](Settings& s) { s.msaa = 4; }, "MSAA 4x", 2},
        {20, [](Settings& s) { s.msaa = 8; }, "MSAA 8x", 3},
        {21, [](Settings& s) { s.filter = 1; }, "Bilinear (PS2)", 1},
        {21, [](Settings& s) { s.filter = 9; }, "Anisotropic 16x", 6},
        {246, [](Settings& s) { s.render_scale = 175; }, "200%", 0},
        {246, [](Settings& s) { s.render_scale = 90; }, "85%", 4},
        {246, [](Settings& s) { s.render_scale = 60; }, "67%", 6},
        {246, [](Settings& s) { s.render_scale = 300; }, "200%", 0},
        {246, [](Settings& s) { s.render_scale = 10; }, "50%", 7},
        {374, [](Settings& s) { s.tunnel_lights = 3; }, "Xbox", 2},
        {41, [](Settings& s) { s.radial_blur = 55; }, "50%", 5},
        {41, [](Settings& s) { s.radial_blur = -20; }, "0%", 0},
        {41, [](Settings& s) { s.radial_blur = 100; }, "100%", 10},
        {260,
         [](Settings& s) {
             // bloom off wins over the stored level, so the row shows Off at index 0.
             s.bloom = false;
             s.bloom_level = 2;
         },
         "Off", 0},
        {260, [](Settings& s) { s.bloom_level = 1; }, "Soft", 1},
        {260, [](Settings& s) { s.bloom_level = 7; }, "Standard", 2},
        {44, [](Settings& s) { s.sparks = -1; }, "Off", 0},
        {46, [](Settings& s) { s.popcorn = 9; }, "High", 3},
        {491, [](Settings& s) { s.turn_signals = -1; }, "Off", 0},
        {235, [](Settings& s) { s.car_reflections = 5; }, "Enhanced", 2},
        {285, [](Settings& s) { s.paint_finish = 3; }, "Chrome", 3},
        {612, [](Settings& s) { s.reflect_update = 4; }, "Every 2nd frame", 1},
    };
    for (const Case& c : cases) {
        Settings s;
        c.set(s);
        Content content = build_content(s, Env{});
        const Row* row = find_row(content, c.id);
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(shown(*row), c.shown) << "row " << c.id << " expected " << c.shown;
        EXPECT_EQ(row->value, c.index) << "row " << c.id << " expected " << c.shown;
    }
}

TEST(Content, DisplayTab) {
    Settings s;
    // Row 441 is locked while orbit_camera is off but still shows the stored style, Swing; turning
    // the camera on clears the lock.
    s.orbit_camera = false;
    s.orbit_style = 1;
    Content content = build_content(s, Env{});
    const Tab& display = content.tabs.at(0);
    EXPECT_EQ(display.name, "DISPLAY");
    ASSERT_EQ(display.rows.size(), 29u);
    EXPECT_EQ(display.rows[0].id, heading_id(1));
    EXPECT_EQ(display.rows[0].label, "WINDOW");
    for (const Row& row : display.rows) {
        EXPECT_EQ(row.swatch, kNoColour);
        EXPECT_EQ(row.flags, row.id == 441 ? kLocked : 0) << row.id;
    }
    const Row* style = find_row(content, 441);
    EXPECT_EQ(shown(*style), "Swing");
    EXPECT_EQ(find_row(content, 60)->count, 13u);
    EXPECT_EQ(find_row(content, 9)->help,
              "Low: least input delay. Smooth: steadiest motion. Newest: no blending. Applies at the next start.");
    s.orbit_camera = true;
    EXPECT_EQ(find_row(build_content(s, Env{}), 441)->flags, 0);
}

TEST(Content, GraphicsTextureRowsDependOnTheHost) {
    // The lists below hold the rows between these two headings, which change with the host, the
    // chosen pack and the imported textures.
    const int32_t textures = heading_id(0x21), world = heading_id(0x0B);
    const std::string base_help =
        "A PCSX2 texture replacement folder for this game (its SLUS-58291 folder, or the folder above it). Applies "
        "at the next start.";

    Content launcher = build_content(Settings{}, launcher_env());
    const Tab& graphics = launcher.tabs.at(1);
    EXPECT_EQ(ids_between(graphics, textures, world), (std::vector<int32_t>{389, 382}));
    const Row* pack = find_row(launcher, 382);
    EXPECT_EQ(pack->values, std::vector<std::string>{"HD Textures"});
    EXPECT_EQ(pack->flags, 0);

    Env game;
    game.hd_pack_change = "Pack removed.";
    Content plain = build_content(Settings{}, game);
    EXPECT_EQ(ids_between(plain.tabs.at(1), textures, world), std::vector<int32_t>{104});
    EXPECT_EQ(shown(*find_row(plain, 104)), "None");
    EXPECT_EQ(find_row(plain, 104)->help, base_help + " Pack removed.");

    Settings chosen;
    chosen.hd_pack_dir = "/packs/SLUS-58291/";
    game = Env{};
    game.hd_pack_chosen = true;
    game.xbox_textures_imported = true;
    Content with_pack = build_content(chosen, game);
    EXPECT_EQ(ids_between(with_pack.tabs.at(1), textures, world), (std::vector<int32_t>{22, 383, 389, 104, 105}));
    EXPECT_EQ(shown(*find_row(with_pack, 104)), "SLUS-58291");
    EXPECT_EQ(find_row(with_pack, 104)->help, base_help + " Chosen: /packs/SLUS-58291/ (not in use yet).");
    EXPECT_EQ(find_row(with_pack, 105)->flags, 0);
    game.hd_pack_in_use = true;
    EXPECT_EQ(find_row(build_content(chosen, game), 104)->help, base_help + " Chosen: /packs/SLUS-58291/ (in use).");

    struct Name {
        const char* dir;
        const char* name;
    };
    // Trailing separators are cut first, then the part after the last slash or backslash is taken:
    // /a// gives a. A path of separators alone leaves an empty name, not None.
    const Name names[] = {{"C:\\packs\\mine", "mine"}, {"mine", "mine"}, {"/", ""}, {"/a//", "a"}, {"\\\\", ""}};
    for (const Name& n : names) {
        Settings s;
        s.hd_pack_dir = n.dir;
        EXPECT_EQ(shown(*find_row(build_content(s, Env{}), 104)), n.name) << n.dir;
    }
}

TEST(Content, GraphicsOptionalRows) {
    const Tab graphics = build_content(Settings{}, Env{}).tabs.at(1);
    EXPECT_EQ(graphics.rows[0].id, 1);  // the preset stands before any heading
    // Gives the id of the row right after id, or 0 when id is absent or last. Comparing i + 1 with
    // the size avoids size() - 1, which would wrap round on an empty tab.
    auto after = [](const Tab& tab, int32_t id) {
        for (size_t i = 0; i + 1 < tab.rows.size(); ++i)
            if (tab.rows[i].id == id) return tab.rows[i + 1].id;
        return 0;
    };
    EXPECT_EQ(after(graphics, 29), heading_id(0x21));  // no GRAPHICS API row
    EXPECT_EQ(after(graphics, 372), 390);              // no MOON row
    Env env;
    env.graphics_api_choice = true;
    Settings night;
    night.extra_night = true;
    const Tab both = build_content(night, env).tabs.at(1);
    EXPECT_EQ(after(both, 29), 670);
    EXPECT_EQ(after(both, 372), 371);
    EXPECT_EQ(find_row(build_content(night, env), 670)->help,
              "The graphics interface the game draws with. Auto uses Vulkan, and Direct3D 12 when no working "
              "Vulkan device can be created. Try D3D12 if the picture shows faults with your graphics card. Applies "
              "at the next start.");
}

TEST(Content, EffectsDefaults) {
    const Tab effects = build_content(Settings{}, Env{}).tabs.at(2);
    EXPECT_EQ(effects.name, "EFFECTS");
    ASSERT_EQ(effects.rows.size(), 11u);
    std::vector<std::string> values;
    // Of the 11 rows nine have a value. Headings are skipped since they carry no value names, and
    // shown would return the index text for them.
    for (const Row& row : effects.rows) {
        EXPECT_EQ(row.flags, 0);
        EXPECT_EQ(row.swatch, kNoColour);
        if (row.kind != kHeading) values.push_back(shown(row));
    }
    EXPECT_EQ(values, (std::vector<std::string>{"On", "50%", "Soft", "PC", "High", "On", "High", "On", "On"}));
}

TEST(Content, CarDefaults) {
    const Content content = build_content(Settings{}, Env{});
    const Tab& car = content.tabs.at(3);
    EXPECT_EQ(car.name, "CAR");
    ASSERT_EQ(car.rows.size(), 33u);
    int headings = 0;
    for (const Row& row : car.rows) headings += row.kind == kHeading;
    EXPECT_EQ(headings, 4);

    EXPECT_EQ(shown(*find_row(content, 280)), "Game");
    // The default colour 195, 30, 30 is C31E1E in hex and matches none of the ten ready colours,
    // so Custom is added as the eleventh name and chosen.
    const Row* colour = find_row(content, 292);
    ASSERT_EQ(colour->values.size(), 11u);
    EXPECT_EQ(colour->values[10], "Custom");
    EXPECT_EQ(colour->value, 10u);
    EXPECT_EQ(colour->swatch, 0xC31E1E);
    EXPECT_EQ(colour->flags, 0);
    EXPECT_TRUE(colour->swatches.empty());
    struct Component {
        int32_t id;
        uint64_t index;
        const char* text;
    };
    // Components move in steps of 15: 195 / 15 = 13 and 30 / 15 = 2. The 18 steps run from 0 to
    // 17, and 17 * 15 = 255. They are locked while the paint is left to the game.
    for (const Component& c : {Component{281, 13, "195"}, Component{282, 2, "30"}, Component{283, 2, "30"}}) {
        const Row* row = find_row(content, c.id);
        EXPECT_EQ(row->kind, kCounted);
        EXPECT_EQ(row->count, 18u);
        EXPECT_EQ(row->value, c.index) << c.id;
        EXPECT_EQ(row->value_text, c.text);
        EXPECT_EQ(row->flags, kLocked);
        EXPECT_EQ(row->swatch, 0xC31E1E);
    }
    EXPECT_EQ(shown(*find_row(content, 293)), "Custom");
    // The 11 entries are the game's colours and the ten ready ones, with one swatch for each name.
    for (int32_t id : {561, 562, 563, 565, 566, 567}) {
        const Row* layer = find_row(content, id);
        EXPECT_EQ(shown(*layer), "Game") << id;
        EXPECT_EQ(layer->swatch, kNoColour);
        EXPECT_EQ(layer->values.size(), 11u) << id;
        EXPECT_EQ(layer->swatches.size(), 11u) << id;
        EXPECT_EQ(layer->swatches[0], kGameColour);
    }
    EXPECT_EQ(shown(*find_row(content, 285)), "Gloss");
    EXPECT_EQ(shown(*find_row(content, 235)), "Enhanced");
    EXPECT_EQ(shown(*find_row(content, 200)), "On");
    EXPECT_EQ(shown(*find_row(content, 490)), "More");
}

TEST(Content, CarPaintRows) {
    Settings s;
    s.car_paint = 1;
    // 225 makes the colour E11E1E, which is the ready colour Red, so the Custom name goes and ten
    // are left. car_paint set to 1 unlocks row 281.
    s.paint_red = 225;
    Content content = build_content(s, Env{});
    const Row* colour = find_row(content, 292);
    EXPECT_EQ(colour->values.size(), 10u);
    EXPECT_EQ(shown(*colour), "Red");
    EXPECT_EQ(colour->swatch, 0xE11E1E);
    EXPECT_EQ(find_row(content, 281)->flags, 0);
    EXPECT_EQ(find_row(content, 281)->value, 15u);
    EXPECT_EQ(find_row(content, 281)->value_text, "225");

    // 300 is held at 255, step 17, and -5 at 0. With blue still 30 the swatch is FF001E, again no
    // ready colour, so Custom returns.
    s.paint_red = 300;
    s.paint_green = -5;
    content = build_content(s, Env{});
    EXPECT_EQ(find_row(content, 281)->value, 17u);
    EXPECT_EQ(find_row(content, 281)->value_text, "255");
    EXPECT_EQ(find_row(content, 282)->value, 0u);
    EXPECT_EQ(find_row(content, 282)->value_text, "0");
    EXPECT_EQ(find_row(content, 292)->swatch, 0xFF001E);
    EXPECT_EQ(shown(*find_row(content, 292)), "Custom");

    // Layer rows: decals of player 1 (561).
    struct Case {
        int32_t paint, r, g, b;
        size_t names;
        uint64_t index;
        int32_t swatch;
    };
    // The twelfth name appears when the stored colour isn't a ready one. It stays listed even with
    // paint 0, where index 0 is chosen and the row has no swatch of its own.
    const Case cases[] = {
        {1, 30, 165, 60, 11, 4, 0x1EA53C},  // Green, a ready colour
        {1, 1, 2, 3, 12, 11, 0x010203},     // an own colour
        {0, 1, 2, 3, 12, 0, kNoColour},     // the game's colours, whatever is stored
    };
    for (const Case& c : cases) {
        Settings t;
        t.decal_paint = c.paint;
        t.decal_red = c.r, t.decal_green = c.g, t.decal_blue = c.b;
        const Content built = build_content(t, Env{});
        const Row* layer = find_row(built, 561);
        EXPECT_EQ(layer->values.size(), c.names);
        EXPECT_EQ(layer->swatches.size(), c.names);
        EXPECT_EQ(layer->value, c.index);
        EXPECT_EQ(layer->swatch, c.swatch);
        // The last swatch tells which list was built: the stored colour when there are 12 names,
        // otherwise the tenth ready colour.
        EXPECT_EQ(layer->swatches.back(), c.names == 12 ? pack_rgb(c.r, c.g, c.b) : paint_preset_colours()[9]);
    }
}

TEST(Content, EveryRowValidAndEveryIdOnce) {
    for (bool low : {false, true})
        for (const Settings& s : {Settings{}, out_of_range(low)})
            for (const Env& env : envs()) {
                // This runs twelve times: two directions, two settings and three Envs. The default
                // settings are simply built again in the second direction.
                Content content = build_content(s, env);
                // front() is evaluated just when the check fails, so the list has an element by
                // then.
                EXPECT_TRUE(duplicate_ids(content).empty()) << duplicate_ids(content).front();
                for (const Tab& tab : content.tabs)
                    for (const Row& row : tab.rows) {
                        EXPECT_EQ(invalid_row(row), "") << tab.name;
                        // Swatches are optional, but a row that has them needs one for each value
                        // name, or colours and names would be out of step.
                        if (row.swatches.empty()) continue;
                        EXPECT_EQ(row.swatches.size(), row.values.size()) << row.id;
                    }
            }
}

TEST(Content, SmallBuilders) {
    // With false as second argument a request of 1 shows as on; with true it is left aside. At -1
    // there is no request, so the row follows the on member.
    Env::Portable p;
    p.requested = 1;
    EXPECT_EQ(portable_row(p, false).value, 1u);
    EXPECT_EQ(portable_row(p, true).value, 0u);
    p.requested = -1;
    p.on = true;
    EXPECT_EQ(portable_row(p, false).value, 1u);
    EXPECT_EQ(portable_row(p, false).flags, 0);
    EXPECT_TRUE(portable_row(p, false).help.ends_with("(it asks first)."));
    // A reason locks the row and is added to the end of its help.
    p.reason = "A game is running.";
    Row locked = portable_row(p, true);
    EXPECT_EQ(locked.flags, kLocked);
    EXPECT_EQ(locked.id, 405);
    EXPECT_TRUE(locked.help.ends_with("from the new one. A game is running.")) << locked.help;

    Row start = launcher_at_start_row(Settings{});
    EXPECT_EQ(start.id, 210);
    EXPECT_EQ(start.value, 1u);

    Row action = action_row(7, "A", "Go", "h");
    EXPECT_EQ(action.flags, kLocked);
    EXPECT_EQ(action.values, std::vector<std::string>{"Go"});

    Content c;
    // Ids are counted across tabs, headings included, and listed once in the order their first
    // repeat turns up. In tab B that is 4, then the heading, then 3; the third 4 adds nothing.
    c.tabs = {{"A", {heading_row(heading_id(5), "X"), toggle_row(3, "T", true, ""), toggle_row(4, "U", true, "")}},
              {"B",
               {toggle_row(4, "U", true, ""), heading_row(heading_id(5), "X"), toggle_row(4, "U", true, ""),
                toggle_row(3, "T", true, "")}}};
    EXPECT_EQ(duplicate_ids(c), (std::vector<int32_t>{4, heading_id(5), 3}));
    EXPECT_TRUE(duplicate_ids(Content{}).empty());
}

TEST(Content, DefaultContent) {
    Content c;
    EXPECT_EQ(c.title, "SETTINGS");
    EXPECT_EQ(c.hints, "UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE");
    EXPECT_EQ(c.back_hint, "BACK  CLOSE AND SAVE");
    EXPECT_EQ(c.prompt_words.front(), "MOVE");
    // The words are read by position here; inserting one earlier would shift CLOSE.
    EXPECT_EQ(c.prompt_words[13], "CLOSE");
    EXPECT_EQ(c.prompt_words.back(), "CANCEL");
    EXPECT_FALSE(c.picker.open);
    Env env;
    // 3 is a step index, not a percentage; the tabs test sees it shown as 100%.
    EXPECT_EQ(env.gyro_sensitivity, 3u);
    EXPECT_EQ(env.portable.requested, -1);
}

}  // namespace
}  // namespace q9settings
