// Importing single prototype car files and folders of them.
#include "imports/beta_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/imports/prototype_support.h"

namespace {

namespace beta = q9asset::beta;
namespace fs = std::filesystem;
using q9test::read_bytes;
using q9test::write_bytes;

// Feeds single car files and folders of them to the importer and checks where each car lands or
// why it is turned away. The fixture gives each test a temporary game with donor cars, and put
// places files at paths that may or may not tell the donor. Results are read twice, from the lists
// the call returns and from the cars folder as imported lists it afterwards. Folder names of
// unknown cars carry a hash of the source bytes, which the tests work out with the library's own
// function.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The hash is printed as 16 digits padded with zeros and the first eight are kept, which are its
// high 32 bits: 0x0012345600000001 gives 00123456.
std::string hex8(const std::vector<uint8_t>& bytes) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(beta::fnv1a64(bytes.data(), bytes.size())));
    return std::string(digits, 8);
}

// Members are made in the order written: dir has to come before game and cars, which take their
// paths from it. The cars folder itself is not made here.
struct FileImport : ::testing::Test {
    q9test::FixtureTables tables;
    q9test::TempDir dir;
    std::string game = dir.str("game");
    fs::path cars = dir / "cars" / "beta";
    std::vector<uint8_t> foreign = q9test::prototype_car(0x15, 77);  // a file the table does not know
    void SetUp() override { q9test::make_donor_game(game, q9test::fixture_donors()); }
    fs::path put(const std::string& rel, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir / "in" / rel;
        fs::create_directories(p.parent_path());
        write_bytes(p, bytes);
        return p;
    }
};

TEST_F(FileImport, DonorFromPathAndChoices) {
    // The donor comes from the last folder and the file name, in either letter case and with or
    // without an extension. The number runs to 99 and has no leading zero, so CAR05 and CAR100
    // give nothing, and neither does a folder such as XCLS or downloads.
    for (auto [path, donor] : {std::pair<const char*, const char*>{"/x/HEVY/CAR4.VGV", "HEVY/CAR4"},
                               {"/x/hevy/car35.vtv", "HEVY/CAR35"},
                               {"/x/COMP/CAR99", "COMP/CAR99"},
                               {"/x/COMP/CAR05.VGV", ""},
                               {"/x/COMP/CAR100.VGV", ""},
                               {"/x/XCLS/CAR1.VGV", ""},
                               {"/x/downloads/CAR1.VGV", ""},
                               {"CAR1.VGV", ""}}) {
        EXPECT_EQ(beta::donor_from_path(path), donor) << path;
    }
    // car10.vgv counts in spite of its small letters, while CAR07, a text file and a folder called
    // CAR3.VGV do not. CAR1 and CAR9 come from the fixture. The result is in number order; as
    // text, CAR10 would stand before CAR9.
    write_bytes(fs::path(game) / "PVEH" / "COMP" / "car10.vgv", q9test::game_car(1));
    write_bytes(fs::path(game) / "PVEH" / "COMP" / "CAR07.VGV", q9test::game_car(1));
    write_bytes(fs::path(game) / "PVEH" / "COMP" / "NOTES.TXT", std::string("x"));
    fs::create_directories(fs::path(game) / "PVEH" / "COMP" / "CAR3.VGV");
    EXPECT_EQ(beta::donor_choices(game, "COMP"), (std::vector<std::string>{"COMP/CAR1", "COMP/CAR9", "COMP/CAR10"}));
    EXPECT_TRUE(beta::donor_choices(game, "CUPE").empty());
}

TEST_F(FileImport, HowEachFileFindsItsCar) {
    const std::vector<uint8_t> table_car = q9test::fixture_car("jun21-hevy-car4");
    // table_car is known by its bytes: neither its file name nor the donor passed along changes
    // where it goes. HEVY/CAR35 installs as .vtv and is refused as .VGV, so the extension counts
    // when the donor is looked up. The pattern of 600,000 bytes is no vehicle either, yet its size
    // is what gets reported, as that is checked first.
    const struct {
        std::string rel;
        std::vector<uint8_t> bytes;
        std::string donor;    // a FileDonor given
        std::string folder;   // installed there; empty: not installed
        std::string name;     // its car.ini name
        std::string message;  // else the message
        bool unresolved;
    } cases[] = {
        {"HEVY/CAR4.VGV", foreign, "", "50-hevy-car4-" + hex8(foreign), "Heavy 4 (prototype)", "", false},
        {"downloads/proto.vgv", foreign, "", "", "", "proto.vgv: its name does not say which car it is: choose it",
         true},
        {"downloads/proto.vgv", foreign, "COMP/CAR1", "50-comp-car1-" + hex8(foreign), "Compact 1 (prototype)", "",
         false},
        {"x/a.vgv", foreign, "COMP/CAR99", "", "",
         "a.vgv: the game has no COMP/CAR99 to take its engine and handling from: choose another", true},
        {"x/b.vgv", foreign, "COMP/CAR05", "", "",
         "b.vgv: the game has no COMP/CAR05 to take its engine and handling "
         "from: choose another",
         true},
        {"x/c.vgv", foreign, "XCLS/CAR1", "", "",
         "c.vgv: the game has no XCLS/CAR1 to take its engine and handling "
         "from: choose another",
         true},
        {"hevy/car35.vtv", foreign, "", "50-hevy-car35-" + hex8(foreign), "Heavy 35 (prototype)", "", false},
        {"HEVY/CAR35.VGV", foreign, "", "", "",
         "CAR35.VGV: the game has no HEVY/CAR35 to take its engine and "
         "handling from: choose another",
         true},
        {"somewhere/renamed", table_car, "COMP/CAR1", "01-jun21-hevy-car4", "SUV", "", false},
        {"COMP/CAR1.VGV", q9test::game_car(9), "", "", "",
         "CAR1.VGV: a car file of the game's own layout, not a prototype's: a mod car, for the CUSTOM series "
         "(cars/custom)",
         false},
        {"COMP/CAR2.VGV", q9test::pattern(600000, 1), "", "", "",
         "CAR2.VGV: is 600,000 bytes, larger than such a file can be (at most 524,288)", false},
        {"COMP/CAR3.VGV", q9test::pattern(200, 1), "", "", "", "CAR3.VGV: not a vehicle file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel + " " + c.donor);
        fs::remove_all(cars);
        const fs::path p = put(c.rel, c.bytes);
        // Rows without a donor still pass an entry with an empty string, which must count as no
        // choice and leave the path to decide.
        const beta::Result r = beta::import_files({p}, game, cars, nullptr, nullptr, {{p, c.donor}});
        EXPECT_FALSE(r.disc);
        EXPECT_EQ(r.unresolved.size(), c.unresolved ? 1u : 0u);
        if (!c.folder.empty()) {
            ASSERT_EQ(r.added.size(), 1u) << joined(r.messages);
            const auto listed = beta::imported(cars);
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0].folder, c.folder);
            EXPECT_EQ(listed[0].name, c.name);
            // Cars the table does not know get the prefix 50-, and only these have the imported
            // file as their source; the table's own car goes under 01-.
            if (c.folder[0] == '5') {
                EXPECT_EQ(listed[0].source, "file");
                EXPECT_EQ(listed[0].from, p.filename().string());
            }
        } else {
            EXPECT_TRUE(r.added.empty());
            ASSERT_EQ(r.messages.size(), 1u);
            EXPECT_EQ(r.messages[0].substr(0, c.message.size()), c.message);
        }
    }
    // The same file with the same donor lands in the same folder again.
    fs::remove_all(cars);
    const fs::path p = put("HEVY/CAR4.VGV", foreign);
    // Both entries give the same donor and hash and so the same folder name, which leaves one car.
    beta::import_files({p, p}, game, cars, nullptr, nullptr, {});
    EXPECT_EQ(beta::imported(cars).size(), 1u);
    const std::string ini = [&] {
        const auto b = read_bytes(cars / ("50-hevy-car4-" + hex8(foreign)) / "car.ini");
        return std::string(b.begin(), b.end());
    }();
    EXPECT_NE(ini.find("\nseries = 6\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("\ndonor = HEVY/CAR4\n"), std::string::npos) << ini;
}

TEST_F(FileImport, ImportBytesNamesCannotAddLines) {
    // The name holds a line break that would start a second key line in car.ini. It is dropped,
    // which joins the two parts to xkey, and the key still comes from the donor and the hash.
    const beta::Result r = beta::import_bytes("pack/HEVY/x\nkey = y.vgv", foreign, game, cars, "HEVY/CAR4");
    ASSERT_EQ(r.added.size(), 1u) << joined(r.messages);
    const auto listed = beta::imported(cars);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].key, "hevy-car4-" + hex8(foreign));
    EXPECT_EQ(listed[0].from, "xkey = y.vgv");
    const beta::Result big = beta::import_bytes("a/b/BIG.VGV", std::vector<uint8_t>(524289), game, cars);
    EXPECT_EQ(big.messages,
              std::vector<std::string>{"BIG.VGV: is 524,289 bytes, larger than such a file can be (at most 524,288)"});
}

TEST_F(FileImport, Folders) {
    // The car files anywhere below, the other files counted; the cars folder
    // inside the chosen folder is not walked.
    const fs::path root = dir / "in";
    put("VEHICLES/HEVY/CAR4.VGV", foreign);
    put("VEHICLES/readme.txt", {1});
    put("VEHICLES/VLIST.BIN", {1});
    const fs::path inner_cars = root / "data" / "cars" / "beta";
    // This cars folder lies inside the folder walked next, so it already holds a car.vgv that the
    // walk could pick up.
    beta::import_files({put("COMP/CAR1.VGV", q9test::prototype_car(0x15, 91))}, game, inner_cars, nullptr, nullptr, {});
    ASSERT_EQ(beta::imported(inner_cars).size(), 1u);
    beta::Result r = beta::import_folder(root, game, inner_cars, nullptr, nullptr, {});
    EXPECT_EQ(r.error, "");
    // These are readme.txt and VLIST.BIN; walking the inner cars folder would add its car.ini to
    // the count.
    EXPECT_EQ(r.skipped, 2u);
    EXPECT_FALSE(r.limited);
    EXPECT_EQ(r.added.size(), 2u) << joined(r.messages);  // HEVY/CAR4 and COMP/CAR1 again, not car.vgv
    EXPECT_EQ(beta::imported(inner_cars).size(), 2u);

    // No car files at all.
    fs::create_directories(dir / "plain");
    write_bytes(dir / "plain" / "a.txt", std::string("x"));
    r = beta::import_folder(dir / "plain", game, cars, nullptr, nullptr, {});
    EXPECT_EQ(r.error, "no car files (.VGV, .VTV) in " + (dir / "plain").string() + " or its folders");
    EXPECT_EQ(r.skipped, 1u);
    r = beta::import_folder(dir / "plain" / "a.txt", game, cars, nullptr, nullptr, {});
    EXPECT_EQ(r.error, "not a folder: " + (dir / "plain" / "a.txt").string());

    // 5,000 files: the first 4,000 entries only.
    const fs::path many = dir / "many";
    fs::create_directories(many);
    for (int i = 0; i < 5000; ++i) write_bytes(many / ("f" + std::to_string(i) + ".txt"), std::string());
    r = beta::import_folder(many, game, cars, nullptr, nullptr, {});
    EXPECT_TRUE(r.limited);
    // No file here is a car, so the skipped count equals the number of entries looked at.
    EXPECT_EQ(r.skipped, 4000u);
}

}  // namespace
