// The custom cars and car packs as the App runs them: a pack chosen and read
// (its failures in the panel's line), its import summary and the series
// switched on, a car mod folder chosen, start-up resolving the automatic
// series, and the Game Data page's custom cars panel drawn, pressed and read
// back.
#include "app/custom_cars.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/apply_chosen_path.h"
#include "app/frame.h"
#include "app/imports.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "imports/car_pack.h"
#include "settings/settings_file.h"
#include "settings/translate.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"
#include "tests/imports/car_pack_support.h"
#include "tests/imports/prototype_support.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

// Copies the bytes one for one into a string, so a saved settings file can be searched as text.
std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Drops one leading \x01, the marker of a verbatim text, and returns other strings, the empty one
// included, as they are. It serves comparisons with plain literals; checks written with
// verbatim(...) compare the marker too.
std::string plain(const std::string& s) { return !s.empty() && s[0] == '\x01' ? s.substr(1) : s; }

// The search resumes one character after the last hit, so overlapping hits count: "aa" is found
// twice in "aaa". The tests use it to show that a settings line stands in the file once, which a
// plain find would not tell from a line written twice.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A custom car folder <rel> with a car.ini of that name and donor.
void car_folder(const fs::path& custom, const std::string& rel, const std::string& name, const std::string& donor,
                uint32_t seed) {
    // The model line names the file written just below, so the two must change together. A rel
    // with a slash, such as "Pack/A", puts the car inside a pack folder, and an empty name leaves
    // the name line without a value.
    q9test::write_bytes(custom / rel / "car.ini", "name = " + name + "\ndonor = " + donor + "\nmodel = car.vgv\n");
    // Within a test no two cars share a seed; keep it so when adding one.
    q9test::write_bytes(custom / rel / "car.vgv", q9test::mod_car(seed));
}

// ---- Without a window ----

class CustomCarsApp : public ::testing::Test {
protected:
    // A test starts with a complete game and an empty data folder, so the cars and settings it
    // finds afterwards are its own doing.
    void SetUp() override {
        app_.data_dir = tmp_.path() / "data";
        fs::create_directories(app_.data_dir);
        q9test::make_named_game(game_);
        app_.game_dir = game_;
    }
    // Gives the path alone and creates nothing: the folder appears once a test or an import writes
    // a car into it.
    fs::path custom() { return app_.data_dir / "cars" / "custom"; }
    fs::path zip_of(const fs::path& tree, const std::string& name) {
        const fs::path zip = tmp_.path() / name;
        // Changing into the tree first makes the entry names relative to it, so the archive holds
        // COMP/CAR7.VGV and not the temporary folder's path. zip adds to an archive that exists
        // already, so the name must be new within the test. A failed run is reported but still
        // returns the path.
        EXPECT_TRUE(q9test::run_tool({"sh", "-c", "cd '" + tree.string() + "' && zip -q -r '" + zip.string() + "' ."}));
        return zip;
    }

    q9test::FixtureTables tables_;
    q9test::TempDir tmp_;
    // Its initializer calls tmp_.path(), and members are built in the order they are declared, so
    // tmp_ has to stay above it.
    fs::path game_ = tmp_.path() / "game";
    App app_;
};

TEST_F(CustomCarsApp, PacksThatCannotBeRead) {
    // Two bytes begin like a zip archive but cannot hold one, which leads to the "too short"
    // reason and not to the "no car files" one.
    q9test::write_bytes(tmp_.path() / "x.zip", std::string("PK"));
    // Set to false by hand so that the true expected below can come from the failed read alone.
    app_.car_note_failed = false;
    // This read goes the way of the file dialog, with the path as UTF-8 text; the later ones call
    // read_car_pack directly.
    apply_chosen_path(app_, DialogKind::CarPack, utf8_of(tmp_.path() / "x.zip"));
    EXPECT_FALSE(app_.car_pack);
    EXPECT_EQ(app_.car_note, verbatim("x.zip: not a zip archive (too short)"));
    EXPECT_TRUE(app_.car_note_failed);

    const fs::path readme = tmp_.path() / "readme";
    q9test::write_bytes(readme / "readme.txt", std::string("hello"));
    // The name x.zip is taken by the broken file above, hence the doubled ending. The message
    // keeps the whole file name, while a pack's name loses its ending.
    read_car_pack(app_, zip_of(readme, "x.zip.zip"));
    EXPECT_EQ(app_.car_note, verbatim("x.zip.zip: no car files in it (.VGV)"));
    // A path that does not exist gives the same line as a pack without cars; there is no message
    // of its own for it.
    read_car_pack(app_, tmp_.path() / "nothing-here");
    EXPECT_EQ(app_.car_note, verbatim("nothing-here: no car files in it (.VGV)"));

    // A pack that reads clears the line but leaves the flag as it was.
    const fs::path only_list = tmp_.path() / "List.Pack";
    // A vehicle list alone is enough for a pack to open, though it holds no car: the items stay
    // empty and the list is mentioned in one note.
    q9test::write_bytes(only_list / "VLIST.BIN", q9test::pattern(40, 1));
    read_car_pack(app_, only_list);
    ASSERT_TRUE(app_.car_pack);
    // The ending is cut from a folder's name as well: List.Pack becomes List.
    EXPECT_EQ(app_.car_pack->name, "List");
    EXPECT_TRUE(app_.car_pack->items.empty());
    EXPECT_EQ(app_.car_pack->notes.size(), 1u);
    EXPECT_TRUE(app_.car_note.empty());
    EXPECT_TRUE(app_.car_note_failed);
    // A failed read drops the open pack.
    read_car_pack(app_, tmp_.path() / "x.zip");
    EXPECT_FALSE(app_.car_pack);
}

TEST_F(CustomCarsApp, APackReadImportedAndReadAgain) {
    const fs::path tree = tmp_.path() / "tree";
    // The three cars meet three different ends: the game's own CAR7 is refused, the modified CAR3
    // becomes a custom car, and the CAR4 fixture is recognised as a BETA car.
    q9test::write_bytes(tree / "COMP" / "CAR7.VGV", q9test::game_car7());
    q9test::write_bytes(tree / "MSCL" / "CAR3.VGV", q9test::mod_car(21));
    // The sound bank shares its folder and stem with CAR3.VGV, and that is how it comes to belong
    // to that car; the check on hwd below relies on it.
    q9test::write_bytes(tree / "MSCL" / "CAR3.HWD", q9test::sound_bank(33));
    q9test::write_bytes(tree / "HEVY" / "CAR4.VGV", q9test::fixture_car("jun21-hevy-car4"));
    const fs::path zip = zip_of(tree, "My Pack.zip");
    // Both series start switched off, so the 1 expected later shows that the import turned them
    // on.
    app_.settings.extra_custom_cars = 0;
    app_.settings.extra_beta_cars = 0;
    apply_chosen_path(app_, DialogKind::CarPack, utf8_of(zip));
    ASSERT_TRUE(app_.car_pack) << plain(app_.car_note);
    EXPECT_EQ(app_.car_pack->name, "My Pack");
    ASSERT_EQ(app_.car_pack->items.size(), 3u);
    // Items are told apart by key, so their order in the pack does not matter. Whatever matches
    // neither key must be COMP/CAR7; a key spelled differently would land there too and fail on
    // its reason.
    for (const carpack::Item& item : app_.car_pack->items) {
        if (item.key == "HEVY/CAR4") {
            EXPECT_EQ(item.kind, carpack::beta_file);
        } else if (item.key == "MSCL/CAR3") {
            // The name comes from the game's own car names (DATA/GLOBALUS.BIN).
            EXPECT_EQ(item.name, "Car 13 (My Pack)");
            EXPECT_GE(item.hwd, 0);
        } else {
            EXPECT_EQ(item.reason, "already in the game");
        }
    }

    // The import uses up the open pack: car_pack is empty afterwards, so a second import needs a
    // new read.
    import_car_pack(app_);
    EXPECT_FALSE(app_.car_pack);
    // The three items add up: the custom car and the BETA car make 2, the disc's own car makes 1.
    EXPECT_EQ(app_.car_note, verbatim("Imported: 2. Already in the game: 1."));
    EXPECT_FALSE(app_.car_note_failed);
    EXPECT_EQ(app_.settings.extra_custom_cars, 1);
    EXPECT_EQ(app_.settings.extra_beta_cars, 1);
    const std::string saved = text_of(settings_file(app_.data_dir));
    // A count of exactly one shows that the old value was replaced, not joined by a second line
    // for the same setting.
    EXPECT_EQ(count_of(saved, "extra_custom_cars = 1"), 1u) << saved;
    EXPECT_EQ(count_of(saved, "extra_beta_cars = 1"), 1u) << saved;
    ASSERT_EQ(app_.beta_cars.size(), 1u);
    // The BETA car goes under the key of the known car it was matched with, not under its place in
    // the pack, HEVY/CAR4.
    EXPECT_EQ(app_.beta_cars[0].key, "jun21-hevy-car4");
    ASSERT_EQ(app_.custom_cars.size(), 1u);
    // The car's folder lies in one named after the pack, and the slash of its key becomes a dash:
    // MSCL/CAR3 turns into MSCL-CAR3.
    EXPECT_EQ(app_.custom_cars[0].source, "My Pack/MSCL-CAR3/car.ini");
    // The item's name "Car 13 (My Pack)" comes back from the scan in capitals.
    EXPECT_EQ(app_.custom_cars[0].name, "CAR 13 (MY PACK)");

    // Read and import again: nothing is written.
    read_car_pack(app_, zip);
    ASSERT_TRUE(app_.car_pack);
    import_car_pack(app_);
    EXPECT_EQ(app_.car_note,
              verbatim("Imported: 0. Already a BETA car: 1. Already imported: 1. Already in the game: 1."));
    // An import that writes no car sets the failure flag, even when the reason is just that the
    // cars are there already.
    EXPECT_TRUE(app_.car_note_failed);
    // Without an open pack nothing happens.
    app_.car_note.clear();
    import_car_pack(app_);
    EXPECT_TRUE(app_.car_note.empty());
}

TEST_F(CustomCarsApp, TheSummaryCountsReasonsInTheirOrder) {
    using carpack::Item;
    // The pack is put together by hand, so kinds and reasons are fixed by the test and not by
    // comparing files with the disc.
    carpack::Pack pack;
    pack.name = "MyPack";
    for (int i = 0; i < 8; ++i) {
        pack.files.push_back({"COMP/CAR" + std::to_string(i + 1) + ".VGV", q9test::mod_car(uint32_t(i + 1))});
    }
    const auto item = [&](int i, int32_t kind, std::string reason, bool chosen) {
        // file and model must point at the same entry of pack.files: item 3 has model 3 and the
        // file COMP/CAR4.VGV.
        Item it;
        it.file = pack.files[size_t(i)].name;
        it.key = "COMP/CAR" + std::to_string(i + 1);
        it.name = "Car " + std::to_string(i + 1);
        it.model = i;
        it.kind = kind;
        it.reason = std::move(reason);
        it.chosen = chosen;
        return it;
    };
    pack.items = {
        item(0, carpack::refused, "already in the game", true), item(1, carpack::custom, "", true),
        item(2, carpack::refused, "already in the game", true), item(3, carpack::custom, "", false),
        item(4, carpack::refused, "already in the game", true), item(5, carpack::custom, "", true),
        item(6, carpack::refused, "already in the game", true), item(7, carpack::refused, "already in the game", true)};
    // The App gets a copy because the import discards its pack; the local one is filled again for
    // the second half.
    app_.car_pack = std::make_unique<carpack::Pack>(pack);
    // -1 is the automatic setting, and importing a custom car settles it at 1.
    app_.settings.extra_custom_cars = -1;
    import_car_pack(app_);
    // Items 1 and 5 are custom and chosen, which makes 2; item 3 is custom but not chosen; the
    // other five are refused. A refused item counts under its reason although its chosen flag is
    // set.
    EXPECT_EQ(app_.car_note, verbatim("Imported: 2. Already in the game: 5. Not chosen: 1."));
    EXPECT_EQ(app_.settings.extra_custom_cars, 1);

    // BETA cars fold into one count; reasons sort by their English text.
    pack.items = {item(0, carpack::refused, "already a BETA car (SUV)", true),
                  item(1, carpack::refused, "already a BETA car (Van)", true),
                  item(2, carpack::refused, "not a vehicle file (version 0x30; 0x15 .. 0x17 are read)", true),
                  item(3, carpack::custom, "", false), item(5, carpack::custom, "", true)};
    app_.car_pack = std::make_unique<carpack::Pack>(pack);
    import_car_pack(app_);
    // The bracketed class is dropped for BETA cars, so SUV and Van add up to 2, while the version
    // in the vehicle file reason stays. Item 5 is chosen, but the first import wrote it already,
    // so it counts as already imported.
    EXPECT_EQ(app_.car_note, verbatim("Imported: 0. Already a BETA car: 2. Already imported: 1. Not a vehicle file "
                                      "(version 0x30; 0x15 .. 0x17 are read): 1. Not chosen: 1."));
    EXPECT_TRUE(app_.car_note_failed);
}

TEST_F(CustomCarsApp, ACarModFolderChosen) {
    const fs::path mods = tmp_.path() / "mods";
    // This car.ini gives a donor but neither name nor model, and the folder is still accepted with
    // the car.vgv beside it.
    q9test::write_bytes(mods / "A" / "car.ini", std::string("donor = COMP/CAR7\n"));
    q9test::write_bytes(mods / "A" / "car.vgv", q9test::mod_car(1));
    q9test::write_bytes(mods / "COMP" / "CAR7.VGV", q9test::mod_car(2));
    // CAR7.VGV is a race car's file name, but Stuff is no class, so no car to take the handling
    // from can be told and the file is left out.
    q9test::write_bytes(mods / "Stuff" / "CAR7.VGV", q9test::mod_car(3));
    app_.settings.extra_custom_cars = 0;
    apply_chosen_path(app_, DialogKind::CarModFolder, utf8_of(mods));
    EXPECT_EQ(app_.car_note,
              verbatim("Imported: 2 (A/, COMP/CAR7.VGV). Stuff/CAR7.VGV: not named after a race car in a folder "
                       "named after its class (COMP/CAR7.VGV)."));
    // One file was turned down, yet the flag stays false because two others were imported.
    EXPECT_FALSE(app_.car_note_failed);
    EXPECT_EQ(app_.settings.extra_custom_cars, 1);
    EXPECT_EQ(app_.custom_cars.size(), 2u);

    // Here the chosen folder is the class folder itself, so the class has to come from its own
    // name. Its one car is in the custom cars folder since the first call, nothing is copied, and
    // this time the flag is set.
    apply_chosen_path(app_, DialogKind::CarModFolder, utf8_of(mods / "COMP"));
    EXPECT_EQ(app_.car_note, verbatim("COMP/CAR7.VGV: already in the custom cars folder (Remove it there first)."));
    EXPECT_TRUE(app_.car_note_failed);
}

TEST_F(CustomCarsApp, StartUpDecidesTheAutomaticSeries) {
    q9settings::Settings automatic;
    automatic.extra_custom_cars = -1;
    automatic.extra_beta_cars = -1;
    // The settings file and the car folder must both exist before load_pc_settings, which reads
    // the first and decides by the second.
    ASSERT_TRUE(q9settings::save_file(utf8_of(settings_file(app_.data_dir)), automatic, nullptr));
    car_folder(custom(), "Mine", "Mine", "COMP/CAR7", 1);
    load_pc_settings(app_);
    // One custom car is present and no BETA car, so the two automatic values become 1 and 0.
    EXPECT_EQ(app_.settings.extra_custom_cars, 1);
    EXPECT_EQ(app_.settings.extra_beta_cars, 0);
    // The decision is also written back: the file holds 1 and 0 where it held -1, so the next
    // start finds a fixed choice.
    const std::string saved = text_of(settings_file(app_.data_dir));
    EXPECT_NE(saved.find("extra_custom_cars = 1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("extra_beta_cars = 0"), std::string::npos) << saved;
}

// ---- The panel ----

class CustomCarsPanel : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once, before a window is opened, and the test's body does not
        // run.
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 800, &why)) << why;
        fs::create_directories(app().data_dir);
        app().program_test = q9test::accepting_program();
        app().page = 1;
        app().keep_focus_visible = false;
        q9test::make_named_game(game_);
        app().game_dir = game_;
        // refresh has to follow the game folder: it fills game_check, and without an accepted game
        // the car pack button stays disabled.
        refresh(app());
        ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    }
    // The App belongs to the window, and so does its data folder; tmp_ holds just the game.
    App& app() { return win_.app; }
    fs::path custom() { return app().data_dir / "cars" / "custom"; }
    void frame() {
        // Capturing starts before the drawing, because drew() looks among the texts captured; the
        // pixels are read back once the frame is complete.
        win_.capture();
        draw_frame(app());
        win_.read_back();
    }
    // Scrolls the page to its end (the custom cars panel) and draws again.
    void scroll_down() {
        // The page's height is measured from where it was drawn: from the top.
        app().page_scroll[1] = 0;
        frame();
        // The first frame measured the page, and 600 px of it are taken as visible: a height of
        // 1500 scrolls to 900, one of 400 stays at 0. The second frame then places the widgets for
        // that position.
        app().page_scroll[1] = std::max(0.0f, app().page_height - 600);
        frame();
    }
    const Widget* button(const std::string& description, size_t nth = 0) {
        for (const Widget& w : app().widgets) {
            // nth counts from 0 and goes down on matching widgets alone, because the description
            // is compared first. The pointer leads into the App's widget list, so fetch it again
            // after a frame; it is null when there are too few matches.
            if (w.description == description && nth-- == 0) return &w;
        }
        return nullptr;
    }
    size_t buttons(const std::string& description) {
        return size_t(std::count_if(app().widgets.begin(), app().widgets.end(),
                                    [&](const Widget& w) { return w.description == description; }));
    }
    void answer(const std::string& label) {
        ASSERT_TRUE(app().modal_open);
        for (size_t k = 0; k < app().modal.buttons.size(); ++k) {
            if (app().modal.buttons[k].label != label) continue;
            app().modal.focused = k;
            run_modal_button(app());
            // Returns right after the press: running the button can close the dialog and change
            // the very list the loop walks through.
            return;
        }
        FAIL() << "no button " << label;
    }

    q9test::FixtureTables tables_;
    q9test::TempDir tmp_;
    fs::path game_ = tmp_.path() / "game";
    q9test::AppWindow win_;
};

// The tests find buttons by these help texts, as labels such as Remove occur more than once. A
// change of wording in the panel has to be made here too.
constexpr const char* kPackRemove = "Deletes this pack's cars from the custom cars folder.";
constexpr const char* kCarRemove = "Deletes this car's files from the custom cars folder.";
constexpr const char* kGroup = "Choose whether these cars are imported.";
constexpr const char* kImport =
    "Writes the chosen cars into the custom cars folder (the cut cars of the BETA series into its folder).";

TEST_F(CustomCarsPanel, CarsByPackAndAlone) {
    car_folder(custom(), "Pack/A", "Alpha", "COMP/CAR1", 1);
    car_folder(custom(), "Pack/B", "Beta", "MSCL/CAR2", 2);
    car_folder(custom(), "MyCar", "", "COMP/CAR7", 3);
    q9test::write_bytes(custom() / "HEVY" / "CAR2.VGV", q9test::mod_car(4));
    q9test::write_bytes(custom() / "loose.vgv", q9test::mod_car(5));
    rescan_custom_cars(app());
    // Five model files lie in the folder but four count as cars: loose.vgv has neither a car.ini
    // nor a class folder to name its donor. The panel still lists it.
    ASSERT_EQ(app().custom_cars.size(), 4u);
    app().car_note = verbatim("Imported: 1.");
    scroll_down();
    EXPECT_TRUE(win_.drew("CUSTOM CARS"));
    EXPECT_TRUE(win_.drew("On SELECT CAR: 4."));
    EXPECT_TRUE(win_.drew("Pack"));
    EXPECT_TRUE(win_.drew("2 cars"));
    EXPECT_TRUE(win_.drew("MyCar/car.ini"));
    EXPECT_TRUE(win_.drew("COMP/CAR7's handling"));
    EXPECT_TRUE(win_.drew("HEVY/CAR2.VGV"));
    EXPECT_TRUE(win_.drew("HEVY/CAR2's handling"));
    EXPECT_TRUE(win_.drew("loose.vgv"));
    // A pack is shown as one row with its count, so the paths of its cars do not appear.
    EXPECT_FALSE(win_.drew("Pack/A/car.ini"));
    EXPECT_TRUE(win_.drew("Imported: 1."));
    EXPECT_EQ(buttons(kPackRemove), 1u);
    // The two are MyCar and HEVY/CAR2.VGV; the cars of the pack go with the pack's own button, and
    // loose.vgv has none.
    EXPECT_EQ(buttons(kCarRemove), 2u);
    // The Remove buttons stand at the right edge, as wide as their label needs.
    const Widget* remove = button(kPackRemove);
    ASSERT_NE(remove, nullptr);
    EXPECT_GE(remove->rect.w, 120);
    EXPECT_EQ(remove->rect.h, 34);
    EXPECT_GT(app().page_height, button("Reads the custom cars folder again (cars added or removed since).")->rect.y);
    win_.save_png("custom_cars_panel.png");

    // The pack's dialog starts on Cancel; Remove deletes its folder.
    button(kPackRemove)->on_press();
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "Remove this car pack?");
    EXPECT_EQ(plain(app().modal.body), "Pack  Its cars are deleted from the custom cars folder.");
    // Button 1 has the focus when the dialog opens, so confirming without a look cancels and
    // deletes nothing.
    EXPECT_EQ(app().modal.focused, 1u);
    EXPECT_EQ(app().modal.buttons[1].label, "Cancel");
    EXPECT_TRUE(app().modal.buttons[0].danger);
    answer("Remove");
    EXPECT_FALSE(fs::exists(custom() / "Pack"));
    EXPECT_EQ(app().car_note, verbatim("Removed: Pack."));
    EXPECT_FALSE(app().car_note_failed);
    // Four cars less the pack's two; the list is scanned again as part of the removal.
    EXPECT_EQ(app().custom_cars.size(), 2u);

    // One car's dialog, also on Cancel.
    scroll_down();
    // HEVY/CAR2.VGV comes first in the list, so MyCar is the second button, index 1.
    button(kCarRemove, 1)->on_press();
    EXPECT_EQ(app().modal.title, "Remove this custom car?");
    EXPECT_EQ(plain(app().modal.body), "MyCar/car.ini  Its files are deleted from the custom cars folder.");
    EXPECT_EQ(app().modal.focused, 1u);
    answer("Remove");
    EXPECT_FALSE(fs::exists(custom() / "MyCar"));
    EXPECT_EQ(app().car_note, verbatim("Removed: MyCar/car.ini."));
    // Removing what is gone already fails.
    q9native::ExtraCar gone;
    // The source path is all that the dialog and the removal need; the folder it names was deleted
    // a moment ago.
    gone.source = "MyCar/car.ini";
    confirm_custom_remove(app(), gone);
    answer("Remove");
    EXPECT_EQ(app().car_note, verbatim("Not removed: MyCar/car.ini."));
    EXPECT_TRUE(app().car_note_failed);
    confirm_pack_remove(app(), "Pack");
    answer("Cancel");
    // The line from the failed removal is still there, which shows that Cancel neither deletes nor
    // reports.
    EXPECT_EQ(app().car_note, verbatim("Not removed: MyCar/car.ini."));

    // Look again counts the cars.
    car_folder(custom(), "Another", "Another", "SUPR/CAR1", 6);
    frame();
    // Any text will do, as long as it is not empty: looking again must clear the key, so that the
    // showroom does not keep what it built from the old cars.
    app().showroom_key = "built before";
    button("Reads the custom cars folder again (cars added or removed since).")->on_press();
    EXPECT_TRUE(app().showroom_key.empty());
    // HEVY/CAR2.VGV and the new Another make 2. The flag left true by the failed removal is reset
    // as well.
    EXPECT_EQ(app().car_note, verbatim("On SELECT CAR: 2."));
    EXPECT_FALSE(app().car_note_failed);
}

TEST_F(CustomCarsPanel, TheOpenPackAndItsChoices) {
    using carpack::Item;
    carpack::Pack pack;
    pack.name = "MyPack";
    // One file without bytes is enough, because the pack is drawn and never imported here; each
    // item's model 0 points at it.
    pack.files = {{"a", {}}};
    const auto item = [](int32_t group, int32_t kind, std::string reason, bool chosen) {
        Item it;
        it.file = "a";
        it.model = 0;
        it.group = group;
        it.kind = kind;
        it.reason = std::move(reason);
        it.chosen = chosen;
        return it;
    };
    // All refused: no group button, the reasons folded, nothing to import.
    pack.items = {item(0, carpack::refused, "already a BETA car (SUV)", true),
                  item(0, carpack::refused, "already a BETA car (Van)", true),
                  item(5, carpack::refused, "already imported", true)};
    pack.notes = {{"PVEH/VLIST.BIN", "the pack's vehicle list: not used (the game's own is kept)"}};
    app().car_pack = std::make_unique<carpack::Pack>(pack);
    scroll_down();
    EXPECT_TRUE(win_.drew("MYPACK"));
    EXPECT_EQ(buttons(kGroup), 0u);
    EXPECT_TRUE(win_.drew("already a BETA car"));
    EXPECT_TRUE(win_.drew("already imported"));
    // This is the count of the folded BETA reason, SUV and Van together.
    EXPECT_TRUE(win_.drew("2"));
    EXPECT_TRUE(win_.drew("PVEH/VLIST.BIN"));
    EXPECT_FALSE(
        win_.drew("A cut car's file, whatever its paint, is that BETA car (matched by its shape): it goes "
                  "into the BETA series once, not as a car of its own."));
    const Widget* import = button(kImport);
    ASSERT_NE(import, nullptr);
    // An empty on_press is how a disabled button looks: it is drawn but cannot be pressed.
    EXPECT_FALSE(import->on_press);
    EXPECT_TRUE(win_.drew("Import 0 cars"));

    // Groups in their order; a group's button clears, then chooses, its cars.
    pack.items = {item(5, carpack::custom, "", true), item(3, carpack::custom, "", false),
                  item(0, carpack::beta_shape, "", true), item(5, carpack::custom, "", true),
                  item(5, carpack::refused, "already imported", false)};
    app().car_pack = std::make_unique<carpack::Pack>(pack);
    scroll_down();
    // Groups 0, 3 and 5 each get a button, in that order. The refused car of group 5 is not
    // counted, which leaves 2 other cars, and the chosen ones are items 0, 2 and 3.
    ASSERT_EQ(buttons(kGroup), 3u);
    EXPECT_TRUE(win_.drew("[x] Cut cars (BETA series): 1"));
    EXPECT_TRUE(win_.drew("[ ] Early versions: 1"));
    EXPECT_TRUE(win_.drew("[x] Other cars: 2"));
    EXPECT_TRUE(win_.drew("Import 3 cars"));
    EXPECT_TRUE(button(kImport)->on_press);
    win_.save_png("custom_cars_open_pack.png");
    // Index 2 is the third button, group 5. Its cars were chosen, so the first press clears them:
    // 3 less 2 leaves 1 car to import, written in the singular.
    button(kGroup, 2)->on_press();
    EXPECT_FALSE(app().car_pack->items[0].chosen);
    EXPECT_FALSE(app().car_pack->items[3].chosen);
    EXPECT_FALSE(app().car_pack->items[4].chosen);
    frame();
    // The title's number is that of the cars which can be imported, chosen or not, so it stays 2
    // and just the mark changes.
    EXPECT_TRUE(win_.drew("[ ] Other cars: 2"));
    EXPECT_TRUE(win_.drew("Import 1 car"));
    button(kGroup, 2)->on_press();
    EXPECT_TRUE(app().car_pack->items[0].chosen);
    EXPECT_TRUE(app().car_pack->items[3].chosen);
    EXPECT_FALSE(app().car_pack->items[4].chosen);  // refused items keep their flag
    button(kGroup, 1)->on_press();
    EXPECT_TRUE(app().car_pack->items[1].chosen);
    // Cancel closes the pack.
    button("Nothing is written.")->on_press();
    EXPECT_FALSE(app().car_pack);
}

TEST_F(CustomCarsPanel, ImportsWaitForTheGameData) {
    const std::string pack_help =
        "A car pack made to replace the game's cars (a .zip, or its folder): the cars it changes become cars of "
        "their own, never in place of the game's. Cars your disc already has, BETA cars you have and cars "
        "imported before are left out.";
    const std::string wait = "Choose the game's own data first (above): a pack's cars are compared with your disc's.";
    const std::string folder_help =
        "Choose a car mod's folder: its car files (named after the car they replace, in a folder named after its "
        "class: COMP/CAR7.VGV) or its folders with a car.ini are checked and copied into the custom cars folder.";
    scroll_down();
    EXPECT_TRUE(win_.drew("None."));
    ASSERT_NE(button(pack_help), nullptr);
    EXPECT_TRUE(button(pack_help)->on_press);
    // Without a game there is nothing to compare a pack with. The check is only made anew by
    // refresh, and the frame after it swaps the button's help text and takes its action away.
    app().game_dir.clear();
    refresh(app());
    scroll_down();
    EXPECT_EQ(button(pack_help), nullptr);
    ASSERT_NE(button(wait), nullptr);
    EXPECT_FALSE(button(wait)->on_press);
    ASSERT_NE(button(folder_help), nullptr);
    // A mod folder names its donors itself, so this button stays usable without the game.
    EXPECT_TRUE(button(folder_help)->on_press);
}

TEST_F(CustomCarsPanel, EveryTextIsTranslated) {
    car_folder(custom(), "Pack/A", "Alpha", "COMP/CAR1", 1);
    car_folder(custom(), "MyCar", "", "COMP/CAR7", 3);
    rescan_custom_cars(app());
    carpack::Pack pack;
    pack.name = "MyPack";
    pack.files = {{"a", {}}};
    carpack::Item a;
    a.file = "a";
    a.model = 0;
    a.kind = carpack::custom;
    carpack::Item b = a;
    b.group = carpack::cut_beta;
    b.kind = carpack::beta_shape;
    carpack::Item c = a;
    c.kind = carpack::refused;
    c.reason = "already in the game";
    // The three items bring up different texts: an ordinary custom car, a cut BETA car and a
    // refused one with its reason. The note and the line about a removal add theirs.
    pack.items = {a, b, c};
    pack.notes = {{"x/VDB.XML", "the pack's handling and camera values: not applied (the game's own are kept)"}};
    app().car_pack = std::make_unique<carpack::Pack>(pack);
    app().car_note = verbatim("Removed: Pack.");
    scroll_down();
    // The panel's texts, from its heading on, drawn in English.
    const std::vector<std::string>& drawn = win_.captured();
    const auto heading = std::find(drawn.begin(), drawn.end(), "CUSTOM CARS");
    ASSERT_NE(heading, drawn.end());
    // Cuts off what was drawn before the heading; everything drawn after it has to be translated
    // or excused below.
    const std::vector<std::string> texts(heading, drawn.end());
    // Names of files, folders and packs stay the same in every language; MYPACK is the pack's name
    // as its heading shows it.
    const std::vector<std::string> as_is = {"MyCar/car.ini", "Pack", "MyPack", "MYPACK", "x/VDB.XML"};
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        q9test::expect_drawn_translated(table.code, *form, texts, [&](const std::string& t) {
            // The group buttons' titles are translated before they are drawn.
            return t.starts_with("[") || std::find(as_is.begin(), as_is.end(), t) != as_is.end();
        });
        // The titles in brackets were excused above, and this pack fills just some of the groups,
        // so the titles are looked up directly. A new group needs a higher upper bound here.
        for (int32_t group = 0; group <= 5; ++group) {
            EXPECT_TRUE(q9test::translated_in(*form, carpack::group_title(group))) << table.code << " " << group;
        }
    }
}

}  // namespace
}  // namespace q9launcher
