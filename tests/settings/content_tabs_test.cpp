/*
 * Checks which rows the saves, mods, controls, audio, game and extras tabs hold, in what order,
 * and what they show. A test fills a Settings and an Env, passes both to build_content, then reads
 * the result by tab position or through find_row and shown. Positions such as 4 for CONTROLS and 6
 * for GAME rest on the order that the first test pins down. A build yields a new Content, so rows
 * are looked up again after c is assigned; older pointers would refer to the replaced tabs.
 */
#include <gtest/gtest.h>

#include "content_support.h"
#include "settings/content.h"

namespace q9settings {
namespace {

using testing::find_row;
using testing::find_tab;
using testing::shown;

// Headings are included, so one comparison covers which rows exist, their order and the group they
// stand in.
std::vector<int32_t> ids_of(const Tab& tab) {
    std::vector<int32_t> ids;
    for (const Row& row : tab.rows) ids.push_back(row.id);
    return ids;
}

// language_imports is set too, because the import rows 271 and 386 go away without it even in the
// launcher.
Env launcher_env() {
    Env env;
    env.for_launcher = true;
    env.language_imports = true;
    return env;
}

TEST(ContentAssembly, TabOrder) {
    auto names = [](const Content& c) {
        std::vector<std::string> out;
        for (const Tab& t : c.tabs) out.push_back(t.name);
        return out;
    };
    Env env;
    EXPECT_EQ(names(build_content(Settings{}, env)),
              (std::vector<std::string>{"DISPLAY", "GRAPHICS", "EFFECTS", "CAR", "CONTROLS", "AUDIO", "GAME", "EXTRAS",
                                        "MODS"}));
    env.save_file = -1;
    EXPECT_EQ(build_content(Settings{}, env).tabs.size(), 9u);
    // A save file puts SAVES between EXTRAS and MODS, and the extra tabs follow MODS in their
    // given order. MORE is kept although it has no rows.
    env.save_file = 2;
    env.extra_tabs = {{"DEVELOPER", {toggle_row(900, "X", true, "")}}, {"MORE", {}}};
    Content c = build_content(Settings{}, env);
    EXPECT_EQ(names(c), (std::vector<std::string>{"DISPLAY", "GRAPHICS", "EFFECTS", "CAR", "CONTROLS", "AUDIO", "GAME",
                                                  "EXTRAS", "SAVES", "MODS", "DEVELOPER", "MORE"}));
    // Index 10 is DEVELOPER here, as SAVES moves MODS from 8 to 9. Emptying the rows in env after
    // the build must leave the built tab with its one row.
    env.extra_tabs[0].rows.clear();
    EXPECT_EQ(c.tabs[10].rows.size(), 1u);  // a copy, not a reference
    EXPECT_EQ(c.title, "SETTINGS");
}

TEST(ContentAssembly, SavesAndMods) {
    Env env;
    env.save_file = 2;
    env.save_folder = "/home/p/saves";
    Content c = build_content(Settings{}, env);
    const Tab* saves = find_tab(c, "SAVES");
    ASSERT_NE(saves, nullptr);
    EXPECT_EQ(ids_of(*saves), (std::vector<int32_t>{110, 103, 102, 100, 101}));
    EXPECT_EQ(shown(*find_row(c, 110)), "File 2");
    EXPECT_EQ(find_row(c, 110)->flags, kLocked);
    EXPECT_EQ(
        find_row(c, 110)->help,
        "The game saves by itself to profile-2.sav in the save folder (its three profiles). Copy the file to take "
        "them to another computer.");
    // save_file is 2 and start_save_file keeps its default; the row stands at index 1, which is
    // File 2. With no file marked present, the five names end in (new).
    const Row* start = find_row(c, 103);
    EXPECT_EQ(start->value, 1u);
    EXPECT_EQ(start->values, (std::vector<std::string>{"File 1 (new)", "File 2 (new)", "File 3 (new)", "File 4 (new)",
                                                       "File 5 (new)"}));
    EXPECT_EQ(find_row(c, 102)->help, "/home/p/saves");
    EXPECT_EQ(find_row(c, 102)->flags, 0);

    // 9 lies beyond the five files, so the index is held at 4, the last one. A file marked present
    // loses the (new) ending.
    env.start_save_file = 9;
    env.save_files_present = {true, false, true, false, false};
    env.save_result = "Import failed";
    c = build_content(Settings{}, env);
    EXPECT_EQ(find_row(c, 103)->value, 4u);
    EXPECT_EQ(find_row(c, 103)->values[0], "File 1");
    EXPECT_EQ(shown(*find_row(c, 112)), "Done");
    // The result row goes by the upper-case word: "Import failed" above still shows Done, while
    // FAILED shows Failed. The help gives the whole message.
    env.save_result = "Export FAILED: disk full";
    c = build_content(Settings{}, env);
    EXPECT_EQ(shown(*find_row(c, 112)), "Failed");
    EXPECT_EQ(find_row(c, 112)->help, "Export FAILED: disk full");
    EXPECT_EQ(find_row(c, 112)->flags, kLocked);

    // The tab is copied because the Content returned here is destroyed at the end of the
    // statement; a pointer or reference into it would dangle.
    const Tab mods = build_content(Settings{}, Env{}).tabs.back();
    EXPECT_EQ(mods.name, "MODS");
    EXPECT_EQ(ids_of(mods), (std::vector<int32_t>{heading_id(0x12), 170}));
    env = Env{};
    env.mod_rows = {heading_row(heading_id(0x500), "A MOD"), toggle_row(800, "FAST", false, "")};
    Settings dev;
    dev.developer_mods = 1;
    c = build_content(dev, env);
    EXPECT_EQ(ids_of(c.tabs.back()), (std::vector<int32_t>{heading_id(0x500), 800, heading_id(0x12), 170}));
    EXPECT_EQ(find_row(c, 170)->value, 1u);
}

TEST(ContentTabs, ControlsForTheLauncherAndTheGame) {
    const Tab launcher = build_content(Settings{}, launcher_env()).tabs.at(4);
    EXPECT_EQ(launcher.name, "CONTROLS");
    // The launcher's tab ends with row 380 at index 11, so the size is asserted first: a shorter
    // tab stops the test before rows[11] is read.
    ASSERT_EQ(launcher.rows.size(), 12u);
    EXPECT_EQ(launcher.rows[11].id, 380);
    EXPECT_EQ(launcher.rows[11].flags, 0);
    EXPECT_EQ(build_content(Settings{}, Env{}).tabs.at(4).rows.size(), 10u);

    struct Case {
        uint64_t player, device;
        bool gyro;
        std::vector<int32_t> ids;
    };
    const int32_t bindings = heading_id(0x12C), gyro = heading_id(0x25);
    // Device 1 adds row 351 before 302 for players 0 and 1. Players 2 and 7 both get the shortcuts
    // form, which leaves out 302, 351 and the gyro group even though gyro is available, so a
    // player number above 2 behaves as 2 does.
    const Case cases[] = {
        {0, 0, false, {bindings, 300, 301, 302, 304, 350}},
        {0, 1, false, {bindings, 300, 301, 351, 302, 304, 350}},
        {1, 1, true, {bindings, 300, 301, 351, 302, 304, 350, gyro, 305, 306, 307, 308}},
        {2, 1, true, {bindings, 300, 301, 304, 350}},
        {7, 9, true, {bindings, 300, 301, 304, 350}},
    };
    for (const Case& c : cases) {
        Env env;
        env.edit_bindings = true;
        env.for_launcher = true;  // edit_bindings wins
        env.binding_player = c.player;
        env.binding_device = c.device;
        env.gyro_available = c.gyro;
        Content content = build_content(Settings{}, env);
        const Tab& tab = content.tabs.at(4);
        const std::vector<int32_t> all = ids_of(tab);
        // With edit_bindings the first ten rows come before the bindings heading; the case lists
        // begin at that heading.
        const std::vector<int32_t> ids(all.begin() + 10, all.end());
        EXPECT_EQ(ids, c.ids) << c.player << "/" << c.device;
        if (c.player >= 2) {
            EXPECT_TRUE(find_row(content, 304)->help.starts_with("The shortcuts'"));
            EXPECT_EQ(shown(*find_row(content, 300)), "Shortcuts");
        }
        // Row 302 is missing for players 2 and 7, and find_row would give null, so the label is
        // read just for players 0 and 1.
        if (c.device != 1 || c.player >= 2) continue;
        EXPECT_EQ(find_row(content, 302)->label, "BUTTONS FOR");
    }
}

TEST(ContentTabs, ControlsRows) {
    struct Strength {
        int32_t stored;
        uint64_t index;
        const char* text;
    };
    // The index is the strength in tens less one, after holding it between 10 and 100: 55 gives 5
    // - 1 = 4 and shows 50%, 5 is lifted to 10% at index 0, and 250 drops to 100% at index 9.
    for (const Strength& s :
         {Strength{5, 0, "10%"}, Strength{55, 4, "50%"}, Strength{100, 9, "100%"}, Strength{250, 9, "100%"}}) {
        Settings settings;
        settings.rumble_strength = s.stored;
        settings.adaptive_triggers_strength = s.stored;
        Content c = build_content(settings, Env{});
        for (int32_t id : {151, 191}) {
            EXPECT_EQ(find_row(c, id)->value, s.index) << s.stored;
            EXPECT_EQ(find_row(c, id)->value_text, s.text) << s.stored;
            EXPECT_EQ(find_row(c, id)->count, 10u);
        }
    }

    Env env;
    env.edit_bindings = true;
    // Id 0 asks for a number: such rows count up from 310, while a row with its own id keeps it
    // and uses up no number. So 0, 0, 77, 0 becomes 310, 311, 77, 312.
    for (int32_t id : {0, 0, 77, 0}) env.binding_rows.push_back({"ACT", "W", "help", id});
    Content c = build_content(Settings{}, env);
    std::vector<int32_t> ids = ids_of(c.tabs.at(4));
    // The 14 rows skipped are the ten before the bindings heading, the heading itself and the
    // three rows after it.
    EXPECT_EQ(std::vector<int32_t>(ids.begin() + 14, ids.begin() + 18), (std::vector<int32_t>{310, 311, 77, 312}));
    EXPECT_EQ(find_row(c, 77)->flags, 0);
    EXPECT_EQ(find_row(c, 77)->values, std::vector<std::string>{"W"});

    // Of 45 rows without an id, 40 fit into 310 to 349 and five are dropped; going on to 350 would
    // repeat the id of another row on this tab. The row with its own id 360 still follows.
    env.binding_rows.assign(45, {"ACT", "W", "", 0});
    env.binding_rows.push_back({"OWN", "X", "", 360});
    env.last_binding_change = "JUMP now on SPACE.";
    c = build_content(Settings{}, env);
    ids = ids_of(c.tabs.at(4));
    std::vector<int32_t> expected;
    for (int32_t id = 310; id <= 349; ++id) expected.push_back(id);
    expected.push_back(360);
    EXPECT_EQ(std::vector<int32_t>(ids.begin() + 14, ids.begin() + 55), expected);
    EXPECT_EQ(find_row(c, 303)->help, "JUMP now on SPACE.");
    EXPECT_EQ(find_row(c, 303)->flags, kLocked);

    env = Env{};
    env.edit_bindings = true;
    env.gyro_available = true;
    c = build_content(Settings{}, env);
    EXPECT_EQ(shown(*find_row(c, 305)), "Off");
    EXPECT_EQ(shown(*find_row(c, 306)), "Tilt");
    EXPECT_EQ(shown(*find_row(c, 307)), "100%");
    EXPECT_EQ(shown(*find_row(c, 308)), "2 DEG");
    EXPECT_EQ(find_row(c, 309), nullptr);
    // These three are step indexes past their last step: the rows hold at 300%, 10 DEG and the
    // second of the two names. Row 309 was absent above because it had no names to choose from.
    env.gyro_sensitivity = 20;
    env.gyro_dead_zone = 50;
    env.gyro_recentre = 5;
    env.gyro_recentre_names = {"L3", "R3"};
    env.auto_layout_text = "Auto: Nintendo, Xbox layout";
    env.binding_device = 1;
    c = build_content(Settings{}, env);
    EXPECT_EQ(shown(*find_row(c, 307)), "300%");
    EXPECT_EQ(shown(*find_row(c, 308)), "10 DEG");
    EXPECT_EQ(shown(*find_row(c, 309)), "R3");
    EXPECT_EQ(shown(*find_row(c, 351)), "Auto: Nintendo, Xbox layout");
}

TEST(ContentTabs, Audio) {
    auto labels = [](const Tab& tab) {
        std::vector<std::string> out;
        for (const Row& row : tab.rows) out.push_back(row.label);
        return out;
    };
    EXPECT_EQ(labels(build_content(Settings{}, launcher_env()).tabs.at(5)),
              (std::vector<std::string>{"VOLUMES AND DJ", "OUTPUT", "SOUND OUTPUT", "RACE SOUNDS",
                                        "RUCKMAR STREAK PITCH", "MUSIC", "MUSIC FOLDER"}));
    Settings rain;
    rain.extra_rain = true;
    EXPECT_EQ(build_content(Settings{}, Env{}).tabs.at(5).rows.size(), 5u);
    EXPECT_EQ(build_content(rain, Env{}).tabs.at(5).rows.size(), 6u);
    EXPECT_EQ(find_row(build_content(Settings{}, Env{}), 83)->flags, kLocked);

    Env music;
    music.custom_music_rows = true;
    Content c = build_content(Settings{}, music);
    // The help with no folder chosen. Once there is one, the path and the note are added after
    // this text, so the checks below build on it.
    const std::string bare =
        "Your own music: a folder of MP3, FLAC, Ogg Vorbis or WAV files (subfolders too). The VU VOZU popup shows each "
        "song's title, artist and album. RADIO VOLUME and the DJ stay in Driver Details.";
    EXPECT_EQ(shown(*find_row(c, 106)), "None");
    EXPECT_EQ(find_row(c, 106)->help, bare);
    EXPECT_EQ(find_row(c, 106)->flags, 0);
    EXPECT_EQ(find_row(c, 107), nullptr);
    EXPECT_EQ(shown(*find_row(c, 90)), "VU Vozu only");
    EXPECT_EQ(find_row(c, 92)->value, 10u);
    EXPECT_EQ(shown(*find_row(c, 92)), "100%");
    EXPECT_EQ(shown(*find_row(c, 94)), "Even out");
    EXPECT_EQ(shown(*find_row(c, 91)), "Off");
    // Launcher flag wins over the music rows.
    music.for_launcher = true;
    EXPECT_EQ(find_row(build_content(Settings{}, music), 106), nullptr);

    music.for_launcher = false;
    music.music_folder_note = "12 songs.";
    struct Folder {
        const char* stored;
        const char* name;
    };
    // The name shown is the last part of the path, split at either kind of slash: a trailing slash
    // is skipped, and Songs without a slash stays whole. The help keeps the path as stored.
    for (const Folder& f :
         {Folder{"/home/p/Music/", "Music"}, Folder{"C:\\Users\\p\\Tunes", "Tunes"}, Folder{"Songs", "Songs"}}) {
        Settings s;
        s.music_folder = f.stored;
        Content m = build_content(s, music);
        EXPECT_EQ(shown(*find_row(m, 106)), f.name);
        EXPECT_EQ(find_row(m, 106)->help, bare + " Chosen: " + f.stored + ". 12 songs.");
        EXPECT_EQ(find_row(m, 107)->flags, 0);
    }

    struct Volume {
        int32_t rain, music;
        uint64_t rain_index;
        const char* rain_text;
        uint64_t music_index;
        const char* music_text;
    };
    // Both rows move in tens but their texts differ: 55 gives index 5 in both, yet the rain row
    // shows 55% and the music row 50%. Out of range, 250 is held at 200%, index 20, and -3 at 0%.
    for (const Volume& v : {Volume{250, -3, 20, "200%", 0, "0%"}, Volume{55, 55, 5, "55%", 5, "50%"}}) {
        Settings s;
        s.extra_rain = true;
        s.rain_volume = v.rain;
        s.custom_music_volume = v.music;
        Content m = build_content(s, music);
        EXPECT_EQ(find_row(m, 651)->value, v.rain_index);
        EXPECT_EQ(find_row(m, 651)->value_text, v.rain_text);
        EXPECT_EQ(find_row(m, 92)->value, v.music_index);
        EXPECT_EQ(find_row(m, 92)->value_text, v.music_text);
    }
}

TEST(ContentTabs, GameLanguageAndVoices) {
    Settings s;
    Content c = build_content(s, Env{});
    EXPECT_EQ(find_row(c, 270)->values, std::vector<std::string>{"English"});
    EXPECT_EQ(find_row(c, 384), nullptr);
    EXPECT_EQ(find_row(c, 271), nullptr);
    EXPECT_EQ(
        find_row(c, 270)->help,
        "The language of the game's own text and of these settings: menus, messages, hints and event names. Other "
        "languages come from your own European copy of the game (the launcher's IMPORT LANGUAGES). Applies at the "
        "next start.");

    // FR is chosen but not among the imported languages, so the row falls back to English, its
    // help names the missing language, and row 384 appears.
    s.language = "FR";
    c = build_content(s, Env{});
    EXPECT_EQ(shown(*find_row(c, 270)), "English");
    EXPECT_TRUE(find_row(c, 270)->help.ends_with(" The chosen language (FR) is not imported: English is used."));
    EXPECT_NE(find_row(c, 384), nullptr);

    Env env = launcher_env();
    env.languages = {{"FR", "Français"}, {"GE", "Deutsch"}, {"FR", "French again"}};
    // Sizes are shown in MB of 1048576 bytes, rounded at the half: 524288 gives 1, 524287 gives 0,
    // and 130 MB plus 524288 gives 131. A progress of 250 is held at 100 %. UK and FRA get no row,
    // so six entries make four rows.
    env.dj_voices = {
        {"UK", "English", 1, 0, -1, false},
        {"GE", "Deutsch", 300u << 20, 0, 250, false},
        {"FRA", "x", 1, 0, -1, false},
        {"FR", "Français", 524288, 0, -1, true},
        {"IT", "Italiano", 524287, 0, -1, false},
        {"SP", "Español", 0, (130u << 20) + 524288, -1, false},
    };
    env.voice_import_note = "Done.";
    c = build_content(s, env);
    EXPECT_EQ(shown(*find_row(c, 270)), "French again");  // the last match counts
    EXPECT_EQ(find_row(c, 270)->values.size(), 4u);
    EXPECT_EQ(find_row(c, 271)->flags, 0);
    const Tab& game = c.tabs.at(6);
    std::vector<int32_t> ids;
    for (const Row& r : game.rows) ids.push_back(r.id);
    const std::vector<int32_t> lang(ids.begin() + 9, ids.begin() + 16);
    EXPECT_EQ(lang, (std::vector<int32_t>{270, 271, 384, 386, 420, 387, 388}));
    EXPECT_EQ(shown(*find_row(c, 386)), "Cancel (100 %)");
    EXPECT_EQ(find_row(c, 386)->label, "DJ VOICE: Deutsch");
    EXPECT_EQ(shown(*find_row(c, 420)), "Import (1 MB)");
    EXPECT_EQ(find_row(c, 420)->label, "TRAINING VIDEOS: Français");
    EXPECT_TRUE(find_row(c, 420)->help.ends_with(" Needs 1 MB of free space. Done.")) << find_row(c, 420)->help;
    EXPECT_EQ(shown(*find_row(c, 387)), "Import (0 MB)");
    EXPECT_TRUE(find_row(c, 387)->help.ends_with("once. Needs 0 MB of free space. Done."));
    EXPECT_EQ(shown(*find_row(c, 388)), "Remove (131 MB)");

    // Voice row 386 goes as well, though dj_voices is still filled.
    env.language_imports = false;
    c = build_content(s, env);
    EXPECT_EQ(find_row(c, 271), nullptr);
    EXPECT_EQ(find_row(c, 386), nullptr);
}

TEST(ContentTabs, GameRows) {
    struct Case {
        int32_t id;
        std::function<void(Settings&)> set;
        const char* shown;
    };
    // Several rows don't follow the stored value directly. 471 and 472 are inverted, so idle_pause
    // true shows Off. 502 shows 100% for 0 and -5, and None for 1. 431 shows Off for
    // zezavazuradi_full while zezavazuradi_all_modes is unset. A number past the end shows the
    // last name, as 9 does for 81.
    const Case cases[] = {
        {81, [](Settings& s) { s.button_prompts = 6; }, "PS4 / PS5"},
        {81, [](Settings& s) { s.button_prompts = 2; }, "Xbox"},
        {81, [](Settings& s) { s.button_prompts = -1; }, "Auto"},
        {81, [](Settings& s) { s.button_prompts = 9; }, "PS4 / PS5"},
        {241, [](Settings& s) { s.settings_back_keeps = true; }, "Keep changes"},
        {230, [](Settings& s) { s.hide_save_screens = true; }, "Hide"},
        {230, [](Settings& s) { s.hide_save_screens = false; }, "Show"},
        {140, [](Settings& s) { s.speedrun_timer = 5; }, "Event + splits"},
        {470, [](Settings& s) { s.boot_to = -2; }, "Intro films"},
        {255, [](Settings& s) { s.fps_view = -2; }, "Off"},
        {160, [](Settings& s) { s.record_replays = 1; }, "On"},
        {431, [](Settings& s) { s.zezavazuradi_full = true; }, "Off"},
        {431,
         [](Settings& s) {
             s.zezavazuradi_all_modes = true;
             s.zezavazuradi_full = true;
         },
         "Full"},
        {432,
         [](Settings& s) {
             s.zezavazuradi_all_modes = true;
             s.zezavazuradi_cars = 9;
         },
         "3"},
        {502, [](Settings& s) { s.deformation = 0; }, "100%"},
        {502, [](Settings& s) { s.deformation = 1; }, "None"},
        {502, [](Settings& s) { s.deformation = -5; }, "100%"},
        {502, [](Settings& s) { s.deformation = 7; }, "200%"},
        {715, [](Settings& s) { s.extra_custom_cars = -1; }, "On"},
        {715, [](Settings& s) { s.extra_custom_cars = 0; }, "Off"},
        {471, [](Settings& s) { s.idle_pause = true; }, "Off"},
        {472, [](Settings& s) { s.long_event_end = false; }, "On"},
        {433, [](Settings& s) { s.traffic_check = 3; }, "Extreme"},
        {721,
         [](Settings& s) {
             // Row 721 is absent without extra_night, which would end the test at the null check
             // below.
             s.extra_night = true;
             s.night_world_tour = 9;
         },
         "Random"},
    };
    for (const Case& c : cases) {
        Settings s;
        c.set(s);
        Content content = build_content(s, Env{});
        const Row* row = find_row(content, c.id);
        // A missing row stops the test here, before the pointer is read; the id says which case it
        // was.
        ASSERT_NE(row, nullptr) << c.id;
        EXPECT_EQ(shown(*row), c.shown) << c.id;
    }

    // These values are stored while the switches they hang on stay off, so their rows must be left
    // out.
    Settings hidden;
    hidden.zezavazuradi_full = true;
    hidden.night_world_tour = 2;
    hidden.rain_world_tour = 2;
    Content c = build_content(hidden, Env{});
    for (int32_t id : {432, 721, 722}) EXPECT_EQ(find_row(c, id), nullptr) << id;

    const Tab& extras = c.tabs.at(7);
    EXPECT_EQ(extras.name, "EXTRAS");
    std::vector<int32_t> options = testing::ids_between(extras, heading_id(0x2E), heading_id(0x2F));
    EXPECT_EQ(options, (std::vector<int32_t>{702, 703, 718, 704, 705, 706, 707, 708, 709, 710, 711, 712}));
    for (int32_t id : options)
        EXPECT_EQ(find_row(c, id)->help, "On: SINGLE EVENT's SELECT OPTIONS has this row. Off: the game's own page.");
    EXPECT_TRUE(find_row(c, 530)->help.ends_with(
        " These races keep their results apart from your records. Applies from the next race."));
    EXPECT_TRUE(find_row(c, 719)->help.ends_with(" Experimental: work in progress. Tell us what you think."));

    // The launcher's page adds its own start rows; the game's menu has them here.
    Env game;
    EXPECT_NE(find_row(build_content(Settings{}, game), 210), nullptr);
    EXPECT_EQ(find_row(build_content(Settings{}, game), 405), nullptr);
    game.portable.available = true;
    Content g = build_content(Settings{}, game);
    // 0 matches no row here, so the list runs to the end of the tab: the start group is the last
    // one. Row 405 is in it because portable is available.
    const std::vector<int32_t> start = testing::ids_between(g.tabs.at(6), heading_id(0x28), 0);
    EXPECT_EQ(start, (std::vector<int32_t>{13, 12, 210, 405, 470, 230}));
    EXPECT_EQ(find_row(build_content(Settings{}, launcher_env()), 210), nullptr);
}

}  // namespace
}  // namespace q9settings
