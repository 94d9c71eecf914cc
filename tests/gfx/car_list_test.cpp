// The showroom's car list on game folders built by the test (race cars from
// the car builder, traffic .VTV files, the string table, a game program
// linked by ld) and on xorriso images of them, with the player's car folders
// beside them.
#include "gfx/car_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "asset/disc.h"
#include "showroom_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/program_file.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace q9launcher::showroom;
using q9test::write_bytes;

// list_cars gets only the game root and never this index, so the names have to be found from the
// table's contents. Run index 6 (COMP 7) is string 106.
constexpr size_t kRunStart = 100;          // where the fixture's car names begin
constexpr uint32_t kTrafficString = 2000;  // string of traffic row r: 2000 + r

// The fixture's name of the race car at run index i.
std::string car_name(int i) { return i == 0 ? "Compact Type 1" : "Car Name " + std::to_string(i); }

// The table starts as filler S0 to S3099, so a wrong index shows up as an "S" name. The 67 car
// names then cover strings 100 to 166 and the 40 traffic names 2000 to 2039. The last three
// strings are series headings, one with blanks around it and one of blanks only.
std::vector<uint8_t> game_strings() {
    std::vector<std::u16string> s;
    for (size_t i = 0; i < 3100; ++i) s.push_back(q9test::u16("S" + std::to_string(i)));
    for (int i = 0; i < 67; ++i) s[kRunStart + size_t(i)] = q9test::u16(car_name(i));
    for (uint32_t r = 0; r < 40; ++r) s[kTrafficString + r] = q9test::u16("Traffic name " + std::to_string(r));
    s[3055] = q9test::u16(" Small ones \t");
    s[3061] = q9test::u16("   ");
    s[380] = q9test::u16("Street traffic");
    return q9test::string_table(s);
}

// The program's data: the traffic name table at its address among other bytes.
std::vector<uint8_t> program_blob() {
    // 0x40 filler bytes come first, so the caller links the blob at kTrafficNameTable - 0x40 to
    // put the first row exactly at the table's address. The 40 rows take 160 bytes.
    q9test::ByteWriter w;
    w.put(q9test::pattern(0x40, 3));
    for (uint32_t r = 0; r < 40; ++r) w.u32(kTrafficString + r);
    w.put(q9test::pattern(16, 4));
    return w.bytes;
}

// Game data: race cars, every listed traffic vehicle but HEVY/CAR14 (row
// 12), HEVY/CAR19 in lower case; with names, the string table and program.
bool make_game(const fs::path& root, bool with_names) {
    // car7.vgv and CAR07.VGV both parse to number 7 and must stay two entries, while the .BAK file
    // must not be listed. CAR-1, CAR11 and HSPC/CAR1 have no place in the run of names, so they
    // test the fallback name and position.
    const fs::path pveh = root / "PVEH";
    for (const char* car :
         {"COMP/car7.vgv", "COMP/CAR07.VGV", "COMP/CAR1.VGV", "COMP/CAR11.VGV", "COMP/CAR-1.VGV", "COMP/CAR7.VGV.BAK",
          "MSCL/CAR2.VGV", "HSPC/CAR1.VGV", "HSPC/CAR23.VGV", "HSPC/CAR24.VGV", "HEVY/CAR36.VGV", "HEVY/CAR1.VGV"}) {
        q9test::write_vehicle(pveh / car);
    }
    for (const q9native::TrafficRow& row : q9native::traffic_table()) {
        const std::string stem = row.stem;
        // Rows of kind 0 get no file. Leaving out one row of kind 7 makes list positions and row
        // numbers differ from there on, which CarList.TrafficVehicles relies on.
        if (row.kind == 0 || (std::string(row.folder) == "HEVY" && stem == "CAR14")) continue;
        const std::string name = stem == "CAR19" && std::string(row.folder) == "HEVY" ? "car19.vtv" : stem + ".VTV";
        write_bytes(pveh / row.folder / name, q9test::pattern(64, 9));
    }
    if (!with_names) return true;
    write_bytes(root / "DATA/GLOBALUS.BIN", game_strings());
    // The link's working folder lies beside the root, not in it, so its files cannot end up on the
    // image made from the root. It is removed whether or not the link succeeds.
    const fs::path work = root.parent_path() / (root.filename().string() + ".work");
    fs::create_directories(work);
    const bool linked = q9test::link_program(work, program_blob(), kTrafficNameTable - 0x40, root / "SLUS_582.91");
    fs::remove_all(work);
    return linked;
}

// Game folders, images and player cars are built once and shared by the tests of this suite. Tests
// that need altered files make their own folders under the same temporary path (short.work, few,
// caps), so the shared ones must stay unchanged.
class CarList : public ::testing::Test {
protected:
    struct Fixture {
        q9test::TempDir tmp;
        bool ok = false;
        fs::path named, bare, named_iso, bare_iso, custom, beta;
    };
    static inline std::unique_ptr<Fixture> fx;

    static void SetUpTestSuite() {
        fx = std::make_unique<Fixture>();
        Fixture& f = *fx;
        f.named = f.tmp.path() / "named";
        f.bare = f.tmp.path() / "bare";
        f.named_iso = f.tmp.path() / "named.iso";
        f.bare_iso = f.tmp.path() / "bare.iso";
        // The order matters: each image is made from a finished folder, and && stops at the first
        // failure. The result is only stored here; SetUp reports it.
        f.ok = make_game(f.named, true) && make_game(f.bare, false) && q9test::make_iso(f.named, f.named_iso) &&
               q9test::make_iso(f.bare, f.bare_iso);
        // The player's car folders.
        f.custom = f.tmp.path() / "cars/custom";
        f.beta = f.tmp.path() / "cars/beta";
        // There is no name key, so the shown name has to come from the donor, MSCL/CAR2.
        write_bytes(f.custom / "Nameless/car.ini", "donor = MSCL/CAR2\n");
        q9test::write_vehicle(f.custom / "Nameless/car.vgv");
        write_bytes(f.custom / "Named/car.ini", "name = Blue\ndonor = COMP/CAR1\n");
        q9test::write_vehicle(f.custom / "Named/car.vgv");
        // A loose car file with neither a folder of its own nor a car.ini; it must be reported,
        // not listed.
        q9test::write_vehicle(f.custom / "X.VGV");
        // Two prototypes that name each other as their later version, and one
        // on its own.
        write_bytes(f.beta / "A/car.ini", "name = Alpha\ndonor = HEVY/CAR2\nkey = a\nreplaced_by = b\n");
        write_bytes(f.beta / "B/car.ini", "name = Beta One\ndonor = HEVY/CAR2\nkey = b\nreplaced_by = a\n");
        // No car has the key z, so Gamma's later version is absent and Gamma is shown. A and B
        // each find the other's key, so both are left out.
        write_bytes(f.beta / "C/car.ini", "name = Gamma\ndonor = HEVY/CAR3\nkey = c\nreplaced_by = z\n");
        for (const char* car : {"A", "B", "C"}) q9test::write_vehicle(f.beta / car / "car.vgv");
    }
    static void TearDownTestSuite() { fx.reset(); }

    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on half-built
    // fixtures.
    void SetUp() override { ASSERT_TRUE(fx->ok) << "the game fixtures could not be made"; }
};

// Prints one line per car, ending in its series id after "s". The path is left out, so one
// expected text serves both a folder and its image; tests check paths separately.
std::string listing(const std::vector<CarEntry>& cars) {
    std::string out;
    for (const CarEntry& c : cars) {
        out += c.class_code + " " + std::to_string(c.number) + " | " + c.class_label + " | " + c.display_name + " | " +
               c.source + " | " + std::to_string(c.page) + " | s" + std::to_string(car_series(c)) + "\n";
    }
    return out;
}

TEST_F(CarList, RaceCarsInTheGamesOrder) {
    // The game's order is not sorted by class: HEVY 36 (run index 54) stands between HSPC 23 (53)
    // and HSPC 24 (55). The last three cars are outside the run, so they follow it and show class
    // and number even though names are available.
    const std::string with_names =
        "COMP 1 | Compact | Compact Type 1 | PVEH/COMP/CAR1.VGV | 0 | s0\n"
        "COMP 7 | Compact | Car Name 6 | PVEH/COMP/CAR7.VGV | 0 | s0\n"
        "COMP 7 | Compact | Car Name 6 | PVEH/COMP/CAR7.VGV | 0 | s0\n"
        "MSCL 2 | Muscle | Car Name 11 | PVEH/MSCL/CAR2.VGV | 0 | s1\n"
        "HSPC 23 | Special | Car Name 53 | PVEH/HSPC/CAR23.VGV | 0 | s5\n"
        "HEVY 36 | Special | Car Name 54 | PVEH/HEVY/CAR36.VGV | 0 | s5\n"
        "HSPC 24 | Special | Car Name 55 | PVEH/HSPC/CAR24.VGV | 0 | s5\n"
        "HEVY 1 | Heavyweight | Car Name 57 | PVEH/HEVY/CAR1.VGV | 0 | s6\n"
        "COMP -1 | Compact | Compact -1 | PVEH/COMP/CAR-1.VGV | 0 | s0\n"
        "COMP 11 | Compact | Compact 11 | PVEH/COMP/CAR11.VGV | 0 | s0\n"
        "HSPC 1 | Special | Special 1 | PVEH/HSPC/CAR1.VGV | 0 | s5\n";
    // The order is the same as with names, so it does not depend on the string table. HEVY 36
    // keeps the label Special and series 5, but its fallback name comes from its class code:
    // Heavyweight 36.
    const std::string without_names =
        "COMP 1 | Compact | Compact 1 | PVEH/COMP/CAR1.VGV | 0 | s0\n"
        "COMP 7 | Compact | Compact 7 | PVEH/COMP/CAR7.VGV | 0 | s0\n"
        "COMP 7 | Compact | Compact 7 | PVEH/COMP/CAR7.VGV | 0 | s0\n"
        "MSCL 2 | Muscle | Muscle 2 | PVEH/MSCL/CAR2.VGV | 0 | s1\n"
        "HSPC 23 | Special | Special 23 | PVEH/HSPC/CAR23.VGV | 0 | s5\n"
        "HEVY 36 | Special | Heavyweight 36 | PVEH/HEVY/CAR36.VGV | 0 | s5\n"
        "HSPC 24 | Special | Special 24 | PVEH/HSPC/CAR24.VGV | 0 | s5\n"
        "HEVY 1 | Heavyweight | Heavyweight 1 | PVEH/HEVY/CAR1.VGV | 0 | s6\n"
        "COMP -1 | Compact | Compact -1 | PVEH/COMP/CAR-1.VGV | 0 | s0\n"
        "COMP 11 | Compact | Compact 11 | PVEH/COMP/CAR11.VGV | 0 | s0\n"
        "HSPC 1 | Special | Special 1 | PVEH/HSPC/CAR1.VGV | 0 | s5\n";
    // ISO 9660 names hold no "-" (xorriso writes CAR_1.VGV): the images lack
    // the CAR-1 line.
    const auto on_image = [](std::string list) {
        // Works on a copy and cuts from the start of the line through its newline. The line must
        // be present: erase at npos would throw std::out_of_range.
        const size_t at = list.find("COMP -1 ");
        return list.erase(at, list.find('\n', at) + 1 - at);
    };
    struct Case {
        fs::path root;
        std::string expected;
        const char* notice;
        size_t strings;
    };
    const char* kNoNames = "the game's car names were not found (DATA/GLOBALUS.BIN): the cars show by class and number";
    for (const Case& c :
         {Case{fx->named, with_names, "", 3100}, Case{fx->named_iso, on_image(with_names), "", 3100},
          Case{fx->bare, without_names, kNoNames, 0}, Case{fx->bare_iso, on_image(without_names), kNoNames, 0}}) {
        // Both outputs start with stale content to prove that list_cars replaces it: the notice
        // must become empty on success, and the strings must number 3100, not 3101, or 0 without a
        // table.
        std::string notice = "old";
        std::vector<std::string> strings = {"old"};
        const std::vector<CarEntry> cars = list_cars(c.root.string(), &notice, &strings);
        EXPECT_EQ(listing(cars), c.expected) << c.root;
        EXPECT_EQ(notice, c.notice) << c.root;
        EXPECT_EQ(strings.size(), c.strings) << c.root;
        // Each entry's path reads through the access layer: the two CAR7
        // entries are the two files.
        ASSERT_GE(cars.size(), 10u);
        EXPECT_NE(cars[1].path, cars[2].path);
        for (const CarEntry& car : cars) EXPECT_EQ(q9asset::disc::file_size(car.path), 8192) << car.path;
    }

    std::string notice;
    // The cars folder exists but holds only custom and beta, so this tests a missing PVEH and not
    // a missing root.
    EXPECT_TRUE(list_cars((fx->tmp.path() / "cars").string(), &notice).empty());
    EXPECT_EQ(notice, "no PVEH folder in the game data");
}

TEST_F(CarList, TrafficVehicles) {
    int kind7 = 0, kind8 = 0;
    for (const q9native::TrafficRow& row : q9native::traffic_table()) {
        // The comparison adds 0 or 1. The 20 and 7 counted rows make 27 vehicles; less the file
        // left out, 26 are listed below, 19 of kind 7 and then 7 of kind 8.
        kind7 += row.kind == 7;
        kind8 += row.kind == 8;
    }
    EXPECT_EQ(q9native::traffic_table().size(), 40u);
    EXPECT_EQ(kind7, 20);
    EXPECT_EQ(kind8, 7);

    for (const fs::path& root : {fx->named, fx->named_iso}) {
        const std::vector<std::string> names = traffic_names(root.string());
        ASSERT_EQ(names.size(), 40u) << root;
        EXPECT_EQ(names[12], "Traffic name 12");
        // Empty custom and beta paths add no player cars, so the list holds traffic alone.
        const std::vector<CarEntry> cars = list_more_cars(root.string(), {}, {});
        ASSERT_EQ(cars.size(), 26u) << root << "\n" << listing(cars);
        // The names follow the rows, not the places in the list: row 12 is
        // missing, so the 13th entry is row 13.
        EXPECT_EQ(listing({cars[0]}), "COMP 11 | Traffic | Traffic name 0 | PVEH/COMP/CAR11.VTV | 0 | s7\n");
        EXPECT_EQ(listing({cars[12]}), "HEVY 15 | Traffic | Traffic name 13 | PVEH/HEVY/CAR15.VTV | 0 | s7\n");
        EXPECT_EQ(listing({cars[18]}), "HEVY 35 | Traffic | Traffic name 33 | PVEH/HEVY/CAR35.VTV | 0 | s7\n");
        EXPECT_EQ(listing({cars[19]}), "HEVY 19 | Traffic special | Traffic name 17 | PVEH/HEVY/CAR19.VTV | 0 | s8\n");
        EXPECT_EQ(listing({cars[25]}), "HEVY 34 | Traffic special | Traffic name 32 | PVEH/HEVY/CAR34.VTV | 0 | s8\n");
        // The file was written as car19.vtv while the source shows CAR19.VTV; the path must still
        // open the real file and give its 64 bytes.
        EXPECT_EQ(q9asset::disc::file_size(cars[19].path), 64) << cars[19].path;
    }
    for (const fs::path& root : {fx->bare, fx->bare_iso}) {
        EXPECT_TRUE(traffic_names(root.string()).empty());
        const std::vector<CarEntry> cars = list_more_cars(root.string(), {}, {});
        ASSERT_EQ(cars.size(), 26u) << root;
        // Without the string table the name is the class label and the car's number, so COMP/CAR11
        // becomes Traffic 11.
        EXPECT_EQ(cars[0].display_name, "Traffic 11");
        EXPECT_EQ(cars[19].display_name, "Traffic special 19");
    }
}

TEST_F(CarList, TrafficNameTableInTheProgram) {
    const std::vector<uint8_t> program = q9test::read_bytes(fx->named / "SLUS_582.91");
    const auto indices = traffic_name_indices(program);
    ASSERT_TRUE(indices.has_value());
    // The first and last rows are checked, which catches a table read from the wrong address or
    // cut short.
    EXPECT_EQ((*indices)[0], kTrafficString);
    EXPECT_EQ((*indices)[39], kTrafficString + 39);

    // A program whose segment ends before the table's last byte, and bytes
    // that are no program.
    fs::path work = fx->tmp.path() / "short.work";
    fs::create_directories(work);
    std::vector<uint8_t> blob = program_blob();
    // The table needs 160 bytes after the 0x40 of filler; 159 leaves the last row one byte short,
    // and then the whole table is refused, not just that row.
    blob.resize(0x40 + 159);
    ASSERT_TRUE(q9test::link_program(work, blob, kTrafficNameTable - 0x40, work / "short.elf"));
    EXPECT_FALSE(traffic_name_indices(q9test::read_bytes(work / "short.elf")).has_value());
    EXPECT_FALSE(traffic_name_indices(q9test::pattern(4096, 1)).has_value());

    // An index beyond the string table: no names at all.
    const fs::path game = fx->tmp.path() / "few";
    fs::create_directories(game / "DATA");
    fs::copy_file(fx->named / "SLUS_582.91", game / "SLUS_582.91");
    // The largest index is 2039, so a table of 2039 strings (0 to 2038) misses it by one and 2040
    // strings are just enough. One index out of range drops all 40 names, including those that
    // would resolve.
    write_bytes(game / "DATA/GLOBALUS.BIN", q9test::string_table(std::vector<std::u16string>(2039, u"x")));
    EXPECT_TRUE(traffic_names(game.string()).empty());
    write_bytes(game / "DATA/GLOBALUS.BIN", q9test::string_table(std::vector<std::u16string>(2040, u"x")));
    EXPECT_EQ(traffic_names(game.string()).size(), 40u);
}

TEST_F(CarList, GameFilesAreReadUpToTheirCaps) {
    // The string table up to 16 MiB and the program up to 32 MiB: one byte
    // more and the file is not read (zeros past the end keep both usable).
    const fs::path game = fx->tmp.path() / "caps";
    fs::create_directories(game / "DATA");
    // list_cars needs the vehicles: without PVEH it would return no cars, and the name check below
    // would have nothing to look at.
    fs::copy(fx->named / "PVEH", game / "PVEH", fs::copy_options::recursive);
    fs::copy_file(fx->named / "DATA/GLOBALUS.BIN", game / "DATA/GLOBALUS.BIN");
    fs::copy_file(fx->named / "SLUS_582.91", game / "SLUS_582.91");
    // Race car names need only the string table, while traffic names need both the table and the
    // program. An oversized table therefore loses both, and an oversized program loses only the
    // traffic names.
    struct Case {
        uint64_t strings_size, program_size;
        bool names, traffic;
    };
    for (const Case& c : {Case{16u << 20, 32u << 20, true, true}, Case{(16u << 20) + 1, 32u << 20, false, false},
                          Case{16u << 20, (32u << 20) + 1, true, false}}) {
        // resize_file fills growth with zeros. The sizes stay far above the real content, so
        // shrinking by one byte in a later case removes only padding.
        fs::resize_file(game / "DATA/GLOBALUS.BIN", c.strings_size);
        fs::resize_file(game / "SLUS_582.91", c.program_size);
        std::string notice;
        const std::vector<CarEntry> cars = list_cars(game.string(), &notice);
        ASSERT_FALSE(cars.empty());
        EXPECT_EQ(cars[0].display_name, c.names ? "Compact Type 1" : "Compact 1") << c.strings_size;
        EXPECT_EQ(notice.empty(), c.names) << c.strings_size;
        EXPECT_EQ(traffic_names(game.string()).size(), c.traffic ? 40u : 0u) << c.program_size;
    }
}

TEST_F(CarList, CustomAndPrototypeCars) {
    struct Case {
        fs::path root;
        const char* nameless;
    };
    for (const Case& c : {Case{fx->named, "Car Name 11 MOD"}, Case{fx->bare_iso, "MSCL/CAR2 MOD"}}) {
        // Unlike the outputs of list_cars, this list is appended to: the first entry must survive.
        std::vector<std::string> not_shown = {"kept"};
        const std::vector<CarEntry> all = list_more_cars(c.root.string(), fx->custom, fx->beta, &not_shown);
        ASSERT_EQ(all.size(), 29u) << c.root;
        // The first 26 entries are the traffic vehicles; the player's cars follow, custom before
        // beta.
        const std::vector<CarEntry> extra(all.begin() + 26, all.end());
        // Names are shown in upper case. Numbers count the cars shown, so Gamma is XBET 1 although
        // A and B come before it on disk.
        EXPECT_EQ(listing(extra),
                  "XCUS 1 | Custom | BLUE | cars/custom/Named/car.ini | 0 | s10\n"
                  "XCUS 2 | Custom | " +
                      std::string(c.nameless) +
                      " | cars/custom/Nameless/car.ini | 0 | s10\n"
                      "XBET 1 | Beta | GAMMA | cars/beta/C/car.ini | 0 | s11\n");
        // The source names the car.ini that describes the car, but the path must lead to the model
        // file beside it.
        EXPECT_EQ(extra[0].path, (fx->custom / "Named/car.vgv").string());
        EXPECT_EQ(not_shown,
                  (std::vector<std::string>{
                      "kept",
                      "X.VGV: a car file needs a folder named after the car it replaces (COMP/CAR7.VGV) or a folder "
                      "with a car.ini",
                      "beta/A/car.ini: an earlier copy of ALPHA (its later version is there)",
                      "beta/B/car.ini: an earlier copy of BETA ONE (its later version is there)"}));
    }
    // No game data at all: only the player's cars.
    const std::vector<CarEntry> only = list_more_cars((fx->tmp.path() / "none").string(), fx->custom, fx->beta);
    // A root that does not exist is no error here: the two custom cars and Gamma remain, and the
    // nameless one falls back to its donor's path.
    ASSERT_EQ(only.size(), 3u);
    EXPECT_EQ(only[1].display_name, "MSCL/CAR2 MOD");
}

TEST(CarSeries, Names) {
    // Series 0 to 6 take strings 3055 to 3061, so 3062 entries are just enough; series 7 takes
    // string 380. Entries not set below stay empty, which makes series 5 (string 3060) use its
    // built-in name.
    std::vector<std::string> strings(3062);
    strings[3055] = "  Small ones \t";
    strings[3061] = " \t ";
    // The leading tab is expected to survive: this heading is only put in upper case, while the
    // race class headings are also trimmed.
    strings[380] = "\tStreet";
    strings[3056] = "s";
    struct Case {
        int id;
        const char* language;
        const char* name;
    };
    // From 10 on, even ids are custom pages and odd ids beta pages: 33 is 11 + 2 * 11, page 11,
    // shown as 12. Ids 9, 34 and -1 lie outside and get a plain number. Language codes must match
    // in case, so "fr" gives English. The French literal is split because the E after \x89 would
    // be read as another hex digit.
    const std::vector<Case> cases = {
        {0, "", "SMALL ONES"},
        {1, "", "S"},
        {5, "", "SPECIAL SERIES"},
        {6, "", "HEAVYWEIGHTS"},
        {7, "", "\tSTREET"},
        {8, "", "TRAFFIC SPECIAL"},
        {9, "", "SERIES 9"},
        {34, "", "SERIES 34"},
        {-1, "", "SERIES -1"},
        {10, "", "CUSTOM"},
        {11, "", "BETA"},
        {12, "", "CUSTOM 2"},
        {13, "", "BETA 2"},
        {12, "FR",
         "PERSONNALIS\xC3\x89"
         "ES 2"},
        {11, "FR", "B\xC3\x8ATA"},
        {12, "fr", "CUSTOM 2"},
        {10, "GE", "EIGENE"},
        {10, "IT", "PERSONALIZZATE"},
        {10, "SP", "PERSONALIZADOS"},
        {33, "DU", "B\xC3\x88TA 12"},
        {32, "SW", "EGNA 12"},
    };
    for (const Case& c : cases) EXPECT_EQ(series_name(c.id, strings, c.language), c.name) << c.id << c.language;
    // Without the game's strings the built-in names.
    EXPECT_EQ(series_name(0, {}, ""), "COMPACT SERIES");
    EXPECT_EQ(series_name(7, {}, ""), "TRAFFIC");
}

TEST(CarSeries, GroupsInTheGamesOrder) {
    std::vector<CarEntry> cars;
    // Sets only the fields that grouping is tested on; the rest keep their defaults. Groups refer
    // to cars by index, so the order of these calls fixes the numbers expected below.
    const auto add = [&](const std::string& code, int number, const std::string& label, int page = 0) {
        CarEntry c;
        c.class_code = code;
        c.number = number;
        c.class_label = label;
        c.page = page;
        cars.push_back(c);
    };
    // In an order unlike the series': every prototype and custom page, the
    // traffic, then the race classes backwards.
    for (int page = 11; page >= 0; --page) add("XBET", 1, "Beta", page);
    for (int page = 11; page >= 0; --page) add("XCUS", 1, "Custom", page);
    add("HEVY", 19, "Traffic special");
    add("COMP", 11, "Traffic");
    add("HEVY", 1, "Heavyweight");
    add("HEVY", 36, "Special");
    // These six differ only in class code, so the code alone must pick the series; ABCD matches no
    // class and joins COMP in series 0.
    for (const char* code : {"SUPR", "SPRT", "CUPE", "MSCL", "COMP", "ABCD"}) add(code, 1, "x");
    const std::vector<SeriesGroup> groups = group_series(cars, {}, "");
    std::vector<int> ids;
    for (const SeriesGroup& g : groups) ids.push_back(g.id);
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Although custom and beta ids alternate, all twelve custom pages come before the first beta
    // page.
    for (int id = 10; id <= 32; id += 2) expected.push_back(id);
    for (int id = 11; id <= 33; id += 2) expected.push_back(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(groups[0].cars, (std::vector<size_t>{32, 33}));  // COMP and the unknown class
    EXPECT_EQ(groups[5].cars, (std::vector<size_t>{27}));      // HEVY 36
    EXPECT_EQ(groups[9].name, "CUSTOM");
    EXPECT_EQ(groups[9].cars, (std::vector<size_t>{23}));
    // Nine groups for series 0 to 8 come first, so groups 9 to 20 are the custom pages and group
    // 21 is the first beta page.
    EXPECT_EQ(groups[20].name, "CUSTOM 12");
    EXPECT_EQ(groups[21].name, "BETA");
    // Series without cars get no group, so an empty list gives none at all.
    EXPECT_TRUE(group_series({}, {}, "").empty());
}

}  // namespace
