// Importing the cut cars of the fixture discs into a cars folder, with the
// donors of a synthetic game.
#include "imports/beta_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/imports/prototype_support.h"

namespace {

namespace beta = q9asset::beta;
namespace fs = std::filesystem;
using q9test::read_bytes;
using q9test::write_bytes;

// Imports whole prototype discs into a cars folder and checks the folder on disk as much as the
// returned result. Each test gets a temporary game that supplies the donors and two disc folders,
// of which the June 21 one takes precedence where both have the same car. A car becomes a numbered
// folder with car.vgv and car.ini; names that begin with a dot are working folders, which must be
// gone when an import returns. Several tests import more than once into the same folder, so the
// order of their calls matters.
std::string text_of(const fs::path& path) {
    const std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

// Every name in the cars folder, working folders included.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// SetUp makes the game and the discs but not cars, so import_cars has to create that folder and
// its parents.
struct DiscImport : ::testing::Test {
    q9test::FixtureTables tables;
    q9test::TempDir dir;
    std::string game = dir.str("game");
    std::string jun21 = dir.str("jun21");
    std::string jun08 = dir.str("jun08");
    fs::path cars = dir / "data" / "cars" / "beta";
    void SetUp() override {
        q9test::make_donor_game(game, q9test::fixture_donors());
        q9test::make_prototype_disc(jun21, "jun21");
        q9test::make_prototype_disc(jun08, "jun08");
    }
};

void record(const std::string& text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

// python3's FNV-1a 64 of a file, as a check on ours.
std::string python_fnv(const fs::path& file) {
    // The FNV-1a steps written out a second time: each byte is XORed in before the multiplication,
    // and the mask cuts Python's unbounded integer to the 64 bits an unsigned one would wrap at.
    const std::string cmd =
        "python3 -c \"import sys\nh=0xcbf29ce484222325\nfor b in open(sys.argv[1],'rb').read():\n"
        " h=((h^b)*0x100000001b3)&0xffffffffffffffff\nprint('%016x'%h)\" '" +
        file.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[64] = {};
    // Without python3 there is no line to read and the result is empty. It then differs from the
    // hash, so the caller's check fails instead of passing unseen.
    if (!p || !fgets(line, sizeof line, p)) return {};
    pclose(p);
    std::string s(line);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

TEST_F(DiscImport, InstallsTheDiscsCarsWithTheirCarIni) {
    std::vector<std::string> progress;
    const beta::Result r = beta::import_cars(jun21, game, cars, record, &progress);
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.disc);
    EXPECT_EQ(r.disc->key, "jun21");
    ASSERT_EQ(r.added.size(), 2u) << joined(r.messages);
    EXPECT_EQ(r.added[0].substr(0, 22), "jun21-hevy-car4: SUV (");
    // The table has nine rows for this disc and each is announced, whether or not it can be
    // installed: the two added and the seven messages make up the nine.
    EXPECT_EQ(progress.size(), 9u);
    EXPECT_EQ(progress.front(), "1/9 jun21-hevy-car4");
    // The rows whose files the fixture lacks, and the missing donor of row 3.
    EXPECT_EQ(r.messages.size(), 7u);
    EXPECT_EQ(r.messages[0], "jun21-hevy-car5: VEHICLES/HEVY/CAR5.VGV is not on the image");
    EXPECT_TRUE(r.unresolved.empty());

    const fs::path folder = cars / "01-jun21-hevy-car4";
    const std::vector<uint8_t> vgv = read_bytes(folder / "car.vgv");
    char hash[17];
    // Taken from the car.vgv in the cars folder, which is the converted file; size and hash in
    // car.ini describe that one and not the file on the disc.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(beta::fnv1a64(vgv.data(), vgv.size())));
    EXPECT_EQ(python_fnv(folder / "car.vgv"), hash);
    EXPECT_EQ(text_of(folder / "car.ini"),
              "# A car of the BETA series: cut from the game, converted from the player's own disc image of the June "
              "21, 2004 PS2 demo\n"
              "# (Vantor 3 PC port: Import prototype cars). The game reads it from this folder.\n"
              "name = SUV\ndonor = HEVY/CAR4\nmodel = car.vgv\nkey = jun21-hevy-car4\nsource = jun21\n"
              "from = VEHICLES/HEVY/CAR4.VGV\nseries = 6\nsize = " +
                  std::to_string(vgv.size()) + "\nhash = " + hash + "\n");
    EXPECT_EQ(r.added[0], "jun21-hevy-car4: SUV (" + beta::grouped(vgv.size()) + " bytes)");
    // Two names and no more also shows that no working folder is left.
    EXPECT_EQ(names(cars), (std::vector<std::string>{"01-jun21-hevy-car4", "07-jun21-mscl-car2"}));

    const auto listed = beta::imported(cars);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].folder, "07-jun21-mscl-car2");
    EXPECT_EQ(listed[1].name, "Muscle 2");
    EXPECT_EQ(listed[1].source, "jun21");
    EXPECT_EQ(listed[1].from, "VEHICLES/MSCL/CAR2.VGV");
}

// A swap cut short by any of its renames leaves the car whole: either copy.
// The exchange is refused as on a filesystem without it; `g_fail_publish`
// fails the rename that publishes the new copy.
bool g_fail_publish = false;
// Gives an error number to fail the named step, or 0 to let it go on. Refusing the exchange forces
// the way by two renames, and the publishing rename then fails only while the flag is set.
int fail_step(const char* step) {
    if (std::string(step) == "exchange") return EINVAL;
    return g_fail_publish && std::string(step) == "publish" ? EIO : 0;
}

TEST_F(DiscImport, ReimportReplacesInPlace) {
    ASSERT_EQ(beta::import_cars(jun21, game, cars).added.size(), 2u);
    // A leftover staging folder of an interrupted import goes.
    fs::create_directories(cars / ".01-jun21-hevy-car4.partial" / "junk");
    // The marker is on no disc, so it vanishes only if the folder is replaced as a whole and not
    // written over file by file.
    write_bytes(cars / "01-jun21-hevy-car4" / "marker", std::string("old"));
    // Besides checking, this puts the marker back for the next round, so it has to run after each
    // import that succeeds.
    const auto check = [&](const char* what) {
        EXPECT_EQ(names(cars), (std::vector<std::string>{"01-jun21-hevy-car4", "07-jun21-mscl-car2"})) << what;
        EXPECT_FALSE(fs::exists(cars / "01-jun21-hevy-car4" / "marker")) << what;
        write_bytes(cars / "01-jun21-hevy-car4" / "marker", std::string("old"));
    };
    beta::Result r = beta::import_cars(jun21, game, cars);
    EXPECT_EQ(r.added.size(), 2u);
    check("exchange");
    // A filesystem without the exchange: the two renames through .old.
    beta::set_swap_fault_hook(fail_step);
    r = beta::import_cars(jun21, game, cars);
    EXPECT_EQ(r.added.size(), 2u);
    check("two renames");
    // The second of them failing puts the earlier copy back.
    g_fail_publish = true;
    r = beta::import_cars(jun21, game, cars);
    // The hook is taken out before the checks, as an ASSERT that fails leaves the test at once and
    // the hook would stay set for later ones.
    beta::set_swap_fault_hook(nullptr);
    EXPECT_EQ(r.added.size(), 0u);
    ASSERT_GE(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], "jun21-hevy-car4: not written: " + std::string(std::strerror(EIO)));
    // The marker written by the last check is still there, so this is the earlier copy itself and
    // not a new one.
    EXPECT_EQ(text_of(cars / "01-jun21-hevy-car4" / "marker"), "old");
    EXPECT_EQ(names(cars), (std::vector<std::string>{"01-jun21-hevy-car4", "07-jun21-mscl-car2"}));
    // A car left only in its aside folder by a crash comes back before the
    // next install.
    fs::rename(cars / "01-jun21-hevy-car4", cars / ".01-jun21-hevy-car4.old");
    EXPECT_EQ(beta::import_cars(jun21, game, cars).added.size(), 2u);
    check("after a crash");
}

TEST_F(DiscImport, TheLaterDiscSupersedesTheEarlierCopy) {
    beta::Result r = beta::import_cars(jun08, game, cars);
    EXPECT_EQ(r.added.size(), 2u) << joined(r.messages);
    EXPECT_TRUE(fs::exists(cars / "11-jun08-mscl-car2" / "car.vgv"));
    EXPECT_EQ(beta::imported(cars).size(), 2u);
    // Row 7 is the same car from the later disc, so the folder of row 11 goes. Row 10 has no such
    // counterpart and stays.
    r = beta::import_cars(jun21, game, cars);
    EXPECT_EQ(r.added.size(), 2u);
    EXPECT_FALSE(fs::exists(cars / "11-jun08-mscl-car2"));
    std::vector<std::string> folders;
    for (const auto& c : beta::imported(cars)) folders.push_back(c.folder);
    EXPECT_EQ(folders, (std::vector<std::string>{"01-jun21-hevy-car4", "07-jun21-mscl-car2", "10-jun08-comp-car9"}));
    // The reverse order installs only row 10.
    r = beta::import_cars(jun08, game, cars);
    EXPECT_EQ(r.added.size(), 1u);
    EXPECT_EQ(r.messages.at(0),
              "jun08-mscl-car2: the same car from a later disc is already imported (jun21-mscl-car2)");
    EXPECT_FALSE(fs::exists(cars / "11-jun08-mscl-car2"));
}

TEST_F(DiscImport, TidyAndListingHideTheEarlierCopy) {
    // Both copies are written by hand, since importing the two discs would not leave them side by
    // side.
    for (const char* key : {"jun08-mscl-car2", "jun21-mscl-car2"}) {
        const beta::Car* row = beta::car_by_key(key);
        ASSERT_NE(row, nullptr);
        const fs::path folder = cars / row->folder();
        fs::create_directories(folder);
        write_bytes(folder / "car.vgv", std::string("v"));
        // The last two arguments are not worked out from car.vgv, and the car is listed all the
        // same: the listing does not compare them with the file.
        write_bytes(folder / "car.ini", beta::car_ini(beta::spec_of(*row), 1, 2));
    }
    const auto listed = beta::imported(cars);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].key, "jun21-mscl-car2");
    EXPECT_EQ(beta::tidy_replaced(cars),
              std::vector<std::string>{"11-jun08-mscl-car2: removed (jun21-mscl-car2 is imported)"});
    EXPECT_TRUE(beta::tidy_replaced(cars).empty());
    // Only the earlier copy: listed and kept.
    fs::remove_all(cars / "07-jun21-mscl-car2");
    fs::create_directories(cars / "11-jun08-mscl-car2");
    write_bytes(cars / "11-jun08-mscl-car2" / "car.vgv", std::string("v"));
    // The key alone is enough for a car to be listed.
    write_bytes(cars / "11-jun08-mscl-car2" / "car.ini", std::string("key = jun08-mscl-car2\n"));
    EXPECT_EQ(beta::imported(cars).size(), 1u);
    EXPECT_TRUE(beta::tidy_replaced(cars).empty());
}

TEST_F(DiscImport, BadCarFilesAndDonorsAreReportedAndNeverConverted) {
    // One changed byte, a file over 512 KiB, and a missing donor.
    std::vector<uint8_t> changed = q9test::fixture_car("jun21-hevy-car4");
    // The length stays the same, so only a comparison of the contents can tell.
    changed[changed.size() - 1] ^= 1;
    write_bytes(fs::path(jun21) / "vehicles" / "hevy" / "car4.vgv", changed);
    write_bytes(fs::path(jun21) / "vehicles" / "hevy" / "CAR5.VGV", q9test::pattern(600000, 2));
    // The MSCL/CAR2 on the disc is left as it was; the import fails for want of its donor alone.
    fs::remove(fs::path(game) / "PVEH" / "MSCL" / "CAR2.VGV");
    const beta::Result r = beta::import_cars(jun21, game, cars);
    EXPECT_TRUE(r.added.empty());
    const std::string all = joined(r.messages);
    EXPECT_NE(all.find("jun21-hevy-car4: VEHICLES/HEVY/CAR4.VGV differs from the known file (a damaged image?)\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("jun21-hevy-car5: VEHICLES/HEVY/CAR5.VGV is 600,000 bytes, larger than such a file can be "
                       "(at most 524,288)\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("jun21-mscl-car2: the game's PVEH/MSCL/CAR2.VGV (its donor) is missing\n"), std::string::npos)
        << all;
    // names would throw if the folder did not exist, so this also needs it to be made when no car
    // goes in.
    EXPECT_TRUE(names(cars).empty());
}

TEST_F(DiscImport, RefusalsStopTheWholeImport) {
    beta::Result r = beta::import_cars(game, game, cars);
    EXPECT_FALSE(r.disc);
    EXPECT_EQ(r.error.substr(0, 27), "a disc in the game's own la");
    // The cars folder cannot be made below a regular file.
    write_bytes(dir / "file", std::string("x"));
    r = beta::import_cars(jun21, game, dir / "file" / "beta");
    const std::string expected = "cannot make the folder " + (dir / "file" / "beta").string() + ": ";
    // What follows the colon is the system's own text, so only the start is compared.
    EXPECT_EQ(r.error.substr(0, expected.size()), expected);
}

}  // namespace
