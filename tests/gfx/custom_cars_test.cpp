// The scan of the player's car folders and its car.ini reader, on folders
// written to a temporary folder.
#include "gfx/custom_cars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "showroom_support.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9native::CarIni;
using q9native::CarProblem;
using q9native::ExtraCar;
using q9native::read_car_ini;
using q9native::scan_custom_cars;
using q9test::write_bytes;

// Both the reader cases and the folder scan compare this text in full, so a change to the message
// has to be made here as well.
const std::string kNoDonor = "car.ini names no donor (donor = COMP/CAR7: the car it was made to replace)";

// The value goes in just as car.ini wrote it, without a change of case or separator: "X" gives its
// donor "X" is not a race car, and an empty value gives a pair of empty quotes.
std::string donor_error(const std::string& value) {
    return "its donor \"" + value + "\" is not a race car (COMP/CAR7, HEVY/CAR2, ...)";
}

// Used for the model, hwd and lwd keys alike; the text quotes the value, not the key it came from.
std::string not_a_file_name(const std::string& value) {
    return "car.ini's \"" + value + "\" is not a file name in the car's own folder";
}

// Joins the problems in the order the scan gives them, one line each, so a single comparison
// checks which files were refused, their order and the wording. Each line ends in a newline, the
// last one too.
std::string problems_text(const std::vector<CarProblem>& problems) {
    std::string out;
    for (const auto& [file, reason] : problems) out += file + ": " + reason + "\n";
    return out;
}

TEST(CarIni, DonorsAndFileNames) {
    // The donor fields default to empty, so a case that leaves them out also checks that the
    // reader filled in no donor.
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        std::string donor_class = "", donor_car = "";
    };
    // The two "later" cases fix how lines combine: a bad donor line does not clear a good one read
    // before it, and a good line does not clear an earlier error. The length limit counts bytes,
    // not characters: the two bytes of C3 A9 and 253 letters make 255 and pass, while 256 letters
    // are refused.
    const std::vector<Case> cases = {
        {"backslash and lower case", "donor = comp\\car7\n", "", "COMP", "CAR7"},
        {"two digits", "donor=HEVY/CAR36", "", "HEVY", "CAR36"},
        {"a leading zero", "donor = COMP/CAR07\n", donor_error("COMP/CAR07")},
        {"three digits", "donor = COMP/CAR100\n", donor_error("COMP/CAR100")},
        {"a file name", "donor = COMP/CAR7.VGV\n", donor_error("COMP/CAR7.VGV")},
        {"an empty value", "donor =\n", donor_error("")},
        {"not a class", "donor = TSPC/CAR1\n", donor_error("TSPC/CAR1")},
        {"no donor line", "name = x\n", kNoDonor},
        {"a later bad donor", "donor = COMP/CAR1\ndonor = X\n", donor_error("X"), "COMP", "CAR1"},
        {"a later good donor keeps the error", "donor = X\ndonor = MSCL/CAR2\n", donor_error("X"), "MSCL", "CAR2"},
        {"a byte-order mark spoils the first key",
         "\xEF\xBB\xBF"
         "donor = COMP/CAR7\n",
         kNoDonor},
        {"a climb out of the folder", "donor = COMP/CAR7\nmodel = ../other.VGV\n", not_a_file_name("../other.VGV"),
         "COMP", "CAR7"},
        {"a colon", "donor = COMP/CAR7\nhwd = c:car.hwd\n", not_a_file_name("c:car.hwd"), "COMP", "CAR7"},
        {"a dot dot", "donor = COMP/CAR7\nlwd = ..\n", not_a_file_name(".."), "COMP", "CAR7"},
        {"a control byte", "donor = COMP/CAR7\nmodel = a\x01.vgv\n", not_a_file_name("a\x01.vgv"), "COMP", "CAR7"},
        {"256 bytes", "donor = COMP/CAR7\nmodel = " + std::string(256, 'a') + "\n",
         not_a_file_name(std::string(256, 'a')), "COMP", "CAR7"},
        {"255 bytes and UTF-8", "donor = COMP/CAR7\nmodel = \xC3\xA9" + std::string(253, 'a') + "\n", "", "COMP",
         "CAR7"},
    };
    // Error and donor are compared separately because they are not exclusive: a refused file name
    // still leaves COMP and CAR7 in the result.
    for (const Case& c : cases) {
        const CarIni ini = read_car_ini(c.text);
        EXPECT_EQ(ini.error, c.error) << c.name;
        EXPECT_EQ(ini.donor_class, c.donor_class) << c.name;
        EXPECT_EQ(ini.donor_car, c.donor_car) << c.name;
    }
}

TEST(CarIni, Lines) {
    // Comment lines, blank lines, a line without an equals sign and an unknown key are all passed
    // over without an error. Both line endings occur, and the last line has none.
    const CarIni ini = read_car_ini(
        "# a comment = not a key\r\n"
        "  ; another\n"
        " \t \n"
        "no equals sign\n"
        "NAME = first\n"
        "\tName\t=  Later = Name \t\r\n"
        "model=car.vgv\n"
        "hwd = car.hwd\n"
        "LWD = car.lwd\n"
        "donor = SUPR/CAR9\n"
        "key = beta-a\n"
        "replaced_by = beta-b\n"
        "unknown = ignored\n"
        "lwd = last.lwd");
    EXPECT_EQ(ini.error, "");
    // The second name line wins over "first". Its key matches after trimming and without regard to
    // case, the value starts after the first equals sign, so the later one stays in the name, and
    // the tab and carriage return at the end are cut.
    EXPECT_EQ(ini.name, "Later = Name");
    EXPECT_EQ(ini.model, "car.vgv");
    EXPECT_EQ(ini.hwd, "car.hwd");
    // LWD and lwd are the same key, so the last line replaces car.lwd even though no newline
    // follows it.
    EXPECT_EQ(ini.lwd, "last.lwd");
    EXPECT_EQ(ini.donor_class, "SUPR");
    EXPECT_EQ(ini.donor_car, "CAR9");
    EXPECT_EQ(ini.key, "beta-a");
    EXPECT_EQ(ini.replaced_by, "beta-b");
}

TEST(CarIni, DisplayNames) {
    // 40 letters are cut to 32 and put in capitals.
    EXPECT_EQ(q9native::car_display_name(std::string(40, 'a')), std::string(32, 'A'));
    // Both bytes of each accented letter are dropped with nothing put in their place, so the name
    // gets shorter and no blank appears.
    EXPECT_EQ(q9native::car_display_name("Caf\xC3\xA9 R\xC3\xBCssel"), "CAF RSSEL");
    EXPECT_EQ(q9native::car_display_name("  my car  "), "MY CAR");
    // Leading spaces count towards the 32 before they go.
    EXPECT_EQ(q9native::car_display_name(std::string(30, ' ') + "abcd"), "AB");
    // A tab and a DEL byte leave nothing, and the result is an empty name, not an error.
    EXPECT_EQ(q9native::car_display_name("\t\x7F"), "");
}

TEST(CarIni, RaceCarNames) {
    std::string cls, car;
    // Either separator and any case are taken; the outputs come back in capitals and without the
    // extension.
    EXPECT_TRUE(q9native::parse_race_car_path("comp\\car7.vgv", cls, car));
    EXPECT_EQ(cls + "/" + car, "COMP/CAR7");
    EXPECT_TRUE(q9native::parse_race_car_path("HEVY/CAR99.VGV", cls, car));
    // The number has to lie in 1 to 99, the class has to be a race class, and the path has to be
    // exactly a class and a .VGV file: a folder in front, no class at all or another extension is
    // refused.
    for (const char* bad : {"COMP/CAR0.VGV", "COMP/CAR100.VGV", "X/COMP/CAR1.VGV", "COMP/.VGV", "COMP/CAR1.HWD",
                            "TSPC/CAR1.VGV", "CAR1.VGV"}) {
        EXPECT_FALSE(q9native::parse_race_car_path(bad, cls, car)) << bad;
    }
    EXPECT_TRUE(q9native::is_vehicle_file_name("x.vgv"));
    // Something has to stand before the extension, and the next case shows that the extension has
    // to be the last one.
    EXPECT_FALSE(q9native::is_vehicle_file_name(".VGV"));
    EXPECT_FALSE(q9native::is_vehicle_file_name("x.vgv.bak"));
}

// A folder of car folders and class folders.
class CarFolder : public ::testing::Test {
protected:
    q9test::TempDir tmp;
    // The scanned folder sits one level below the temporary one, so a test can put other folders
    // beside it that the scan of root() does not see.
    fs::path root() const { return tmp.path() / "custom"; }

    void car_ini(const std::string& rel, const std::string& text) { write_bytes(root() / rel / "car.ini", text); }
    // Writes a vehicle file the scan accepts; a test that needs a refused one writes raw bytes
    // instead.
    void vehicle(const std::string& rel) { q9test::write_vehicle(root() / rel); }
    void bank(const std::string& rel) { q9test::write_sound_bank(root() / rel); }
};

TEST_F(CarFolder, CarFoldersAndTheirProblems) {
    // A good car: every field.
    car_ini("Good", "name = Fast One\ndonor = MSCL/CAR2\nmodel = body.vgv\nhwd = e.hwd\nlwd = e.lwd\nkey = k1\n");
    vehicle("Good/body.vgv");
    bank("Good/e.hwd");
    bank("Good/e.lwd");
    // The folder's one .VGV when car.ini names none.
    car_ini("One", "donor = COMP/CAR1\n");
    vehicle("One/ONE.VGV");
    // A hidden copy counts: two vehicle files.
    car_ini("Hidden", "donor = COMP/CAR7\n");
    vehicle("Hidden/CAR7.VGV");
    vehicle("Hidden/._CAR7.VGV");
    car_ini("None", "donor = COMP/CAR7\n");
    // The refusal rests on the name alone: no ../other.VGV is written anywhere in this test.
    car_ini("Climb", "donor = COMP/CAR7\nmodel = ../other.VGV\n");
    // The name is a proper one but the file is not there, so the reason differs from the one for a
    // bad name.
    car_ini("Missing", "donor = COMP/CAR7\nmodel = car.vgv\n");
    car_ini("NoDonor", "name = x\n");
    car_ini("BadBank", "donor = COMP/CAR7\nhwd = e.hwd\n");
    // The vehicle here is good, so it is the broken sound bank alone that costs the car its place.
    vehicle("BadBank/car.vgv");
    write_bytes(root() / "BadBank/e.hwd", std::string(47, 'x'));
    // 65537 is 64 x 1024 + 1, one byte above the limit. Had the file been read, its single comment
    // line would have given the missing donor error instead.
    write_bytes(root() / "Big/car.ini", std::string(65537, '#'));

    const q9native::ExtraCarScan scan = scan_custom_cars(root(), q9native::kCustomCarKind);
    // Nine folders were written: two become cars and the other seven have to show up as problems
    // below. On a mismatch the problems are printed, which names the car that was lost.
    ASSERT_EQ(scan.cars.size(), 2u) << problems_text(scan.problems);
    const ExtraCar& good = scan.cars[0];
    EXPECT_EQ(good.source, "Good/car.ini");
    EXPECT_EQ(good.model, (root() / "Good/body.vgv").string());
    EXPECT_EQ(good.hwd, (root() / "Good/e.hwd").string());
    EXPECT_EQ(good.lwd, (root() / "Good/e.lwd").string());
    EXPECT_EQ(good.donor_class + "/" + good.donor_car, "MSCL/CAR2");
    EXPECT_EQ(good.name, "FAST ONE");
    EXPECT_EQ(good.key, "k1");
    EXPECT_EQ(good.kind, q9native::kCustomCarKind);
    // Numbers start at 1 and count accepted cars only; the refused folders that sort between Good
    // and One leave no gap.
    EXPECT_EQ(good.number, 1);
    EXPECT_EQ(scan.cars[1].model, (root() / "One/ONE.VGV").string());
    EXPECT_EQ(scan.cars[1].number, 2);

    EXPECT_EQ(problems_text(scan.problems),
              "BadBank/car.ini: its sound bank is not one (47 bytes)\n"
              "Big/car.ini: cannot be read (or larger than 64 KB)\n"
              "Climb/car.ini: " +
                  not_a_file_name("../other.VGV") +
                  "\n"
                  "Hidden/car.ini: more than one .VGV: name it (model = ...)\n"
                  "Missing/car.ini: cannot be read\n"
                  "NoDonor/car.ini: " +
                  kNoDonor +
                  "\n"
                  "None/car.ini: no .VGV in its folder\n");
}

TEST_F(CarFolder, ClassFoldersAndLooseFiles) {
    // The lower-case folder still counts as the class COMP, which the donor check below shows.
    vehicle("comp/CAR7.VGV");
    bank("comp/car7.hwd");  // found without regard to case
    vehicle("comp/CAR8.VGV");
    // The number 0 is outside the range, so the file is reported as wrongly named, not skipped.
    vehicle("comp/CAR0.VGV");
    write_bytes(root() / "comp/CAR9.VGV", std::string(100, 'x'));
    // One level deeper: a pack folder holding a class folder and a car folder.
    vehicle("Pack/HEVY/CAR2.VGV");
    car_ini("Pack/Mine", "donor = SPRT/CAR3\n");
    vehicle("Pack/Mine/m.vgv");
    vehicle("Pack/Deeper/More/CAR1.VGV");  // no third level
    // Loose vehicle files are reported, other loose files not.
    vehicle("X.VGV");
    write_bytes(root() / "notes.txt", "x");
    vehicle("Pack/Y.vgv");
    write_bytes(root() / "Pack/readme.txt", "x");
    // The hidden folder gives neither a car nor a problem.
    vehicle(".hidden/CAR1.VGV");

    const q9native::ExtraCarScan scan = scan_custom_cars(root(), q9native::kPrototypeCarKind);
    std::vector<std::string> sources;
    for (const ExtraCar& c : scan.cars) sources.push_back(c.source);
    // Cars are sorted without regard to case, so comp comes before Pack, although a capital P has
    // the lower byte value.
    EXPECT_EQ(sources,
              (std::vector<std::string>{"comp/CAR7.VGV", "comp/CAR8.VGV", "Pack/HEVY/CAR2.VGV", "Pack/Mine/car.ini"}));
    ASSERT_EQ(scan.cars.size(), 4u);
    EXPECT_EQ(scan.cars[0].hwd, (root() / "comp/car7.hwd").string());
    // A sound bank that is not there is no problem: the path stays empty and the car is kept.
    EXPECT_EQ(scan.cars[0].lwd, "");
    EXPECT_EQ(scan.cars[0].donor_class + "/" + scan.cars[0].donor_car, "COMP/CAR7");
    // A car from a class folder has no car.ini, so no name is made up for it from the file name.
    EXPECT_EQ(scan.cars[0].name, "");
    EXPECT_EQ(scan.cars[0].kind, q9native::kPrototypeCarKind);
    EXPECT_EQ(scan.cars[2].donor_class + "/" + scan.cars[2].donor_car, "HEVY/CAR2");
    const std::string loose =
        ": a car file needs a folder named after the car it replaces (COMP/CAR7.VGV) or a folder with a car.ini\n";
    // Unlike the cars, the problems stand with capitals before lower case: Pack, X, then comp.
    EXPECT_EQ(problems_text(scan.problems), "Pack/Y.vgv" + loose + "X.VGV" + loose +
                                                "comp/CAR0.VGV: not named after a race car (COMP/CAR7.VGV, "
                                                "HEVY/CAR2.VGV, ...)\n"
                                                "comp/CAR9.VGV: too short for a vehicle file\n");

    // Missing folders and files give an empty scan.
    for (const fs::path& p : {fs::path(), tmp.path() / "absent", root() / "notes.txt"}) {
        const q9native::ExtraCarScan none = scan_custom_cars(p, q9native::kCustomCarKind);
        EXPECT_TRUE(none.cars.empty() && none.problems.empty()) << p;
    }
}

TEST_F(CarFolder, RoomNumbersAndPages) {
    // 201 custom cars in class folders: the last in order has no room.
    // Hard links of one file keep the fixture small.
    const fs::path one = root() / "COMP/CAR1.VGV";
    // This file has to be written before the first link, since every other car here is a hard link
    // to it.
    vehicle("COMP/CAR1.VGV");
    const auto link = [&](const fs::path& to) {
        // A hard link cannot be made in a folder that does not exist yet.
        fs::create_directories(to.parent_path());
        fs::create_hard_link(one, to);
    };
    // 99 in COMP, 99 in MSCL and 3 in SPRT make 201, so SPRT/CAR3 is the one left over.
    for (int n = 2; n <= 99; ++n) link(root() / ("COMP/CAR" + std::to_string(n) + ".VGV"));
    for (int n = 1; n <= 99; ++n) link(root() / ("MSCL/CAR" + std::to_string(n) + ".VGV"));
    for (int n = 1; n <= 3; ++n) link(root() / ("SPRT/CAR" + std::to_string(n) + ".VGV"));
    const q9native::ExtraCarScan custom = scan_custom_cars(root(), q9native::kCustomCarKind);
    ASSERT_EQ(custom.cars.size(), 200u);
    EXPECT_EQ(problems_text(custom.problems), "SPRT/CAR3.VGV: no room (200 cars at most)\n");
    // The page is number / 20 in whole numbers: car 19 gives 0, car 20 gives 1 and car 200 gives
    // 10. The first page therefore holds 19 cars, not 20.
    EXPECT_EQ(custom.cars[18].number, 19);
    EXPECT_EQ(custom.cars[18].page, 0);
    EXPECT_EQ(custom.cars[19].number, 20);
    EXPECT_EQ(custom.cars[19].page, 1);
    EXPECT_EQ(custom.cars[199].page, 10);

    // 41 prototype cars: room for 40. COMP/CAR9 sorts last.
    const fs::path beta = tmp.path() / "beta";
    // Names are compared as text, not by number: CAR9 comes after CAR41 because 9 is greater than
    // 4, so it is the car cut and not CAR41.
    for (int n = 1; n <= 41; ++n) link(beta / ("COMP/CAR" + std::to_string(n) + ".VGV"));
    const q9native::ExtraCarScan prototypes = scan_custom_cars(beta, q9native::kPrototypeCarKind);
    EXPECT_EQ(prototypes.cars.size(), 40u);
    EXPECT_EQ(problems_text(prototypes.problems), "COMP/CAR9.VGV: no room (40 cars at most)\n");
}

TEST(CustomCarOrder, SortsBySourceWithoutCaseAndKeepsTies) {
    const auto car = [](const std::string& source, int kind) {
        ExtraCar c;
        c.source = source;
        c.kind = kind;
        c.model = source + " model";
        return c;
    };
    std::vector<ExtraCar> cars = {car("ABD/car.ini", 10),      car("Abc/car.ini", 10), car("b/x.vgv", 11),
                                  car("abc/car.ini", 10),      car("Ab/car.ini", 10),  car("A\\b.vgv", 10),
                                  car("\xC3\xA9/car.ini", 10), car("a/x.vgv", 11)};
    // With these there are 24 cars of kind 10 and 2 of kind 11, one more than the limit of 25.
    for (int i = 0; i < 18; ++i) cars.push_back(car("Z" + std::to_string(100 + i), 10));
    std::vector<ExtraCar> cut;
    q9native::limit_extra_cars(cars, 25, &cut);
    std::vector<std::string> order;
    for (const ExtraCar& c : cars)
        order.push_back(c.source + " " + std::to_string(c.number) + "/" + std::to_string(c.page));
    ASSERT_EQ(order.size(), 25u);
    // In lower case the backslash, 0x5C, comes before the b, 0x62, of Ab/car.ini.
    EXPECT_EQ(order[0], "A\\b.vgv 1/0");
    EXPECT_EQ(order[1], "Ab/car.ini 2/0");
    EXPECT_EQ(order[2], "Abc/car.ini 3/0");
    EXPECT_EQ(order[3], "abc/car.ini 4/0");  // equal to the one before: scan order kept
    EXPECT_EQ(order[4], "ABD/car.ini 5/0");
    EXPECT_EQ(order[5], "Z100 6/0");
    EXPECT_EQ(order[19], "Z114 20/1");
    EXPECT_EQ(order[23], "\xC3\xA9/car.ini 24/1");  // UTF-8 after ASCII
    EXPECT_EQ(order[24], "a/x.vgv 1/0");            // prototypes after custom cars, numbered apart
    // The limit cuts from the end of the sorted list, so the last prototype goes and is handed
    // back for the caller to report.
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].source, "b/x.vgv");

    std::vector<ExtraCar> none = {car("x", 10)};
    // A negative limit acts as zero, and the list for the cut cars may be left out.
    q9native::limit_extra_cars(none, -1);
    EXPECT_TRUE(none.empty());
}

}  // namespace
