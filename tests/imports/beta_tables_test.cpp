// The prototype tables, the hash and the capped read.
#include "imports/beta_tables.h"

#include <gtest/gtest.h>

#include "gfx/car_list.h"
#include "imports/beta_installed.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/imports/prototype_support.h"

namespace {

namespace beta = q9asset::beta;

TEST(BetaTables, KeysFoldersAndPaths) {
    // A row's folder is its place in the table, counted from 1 in two digits, then its key:
    // cars[0] gives "01-..." and cars[10] "11-...". The key joins disc, class and file name in
    // lower case. disc_path names the file on the prototype disc and donor_path the game's own,
    // and their numbers may differ, as CAR35 and CAR5 do for cars[4].
    const auto& cars = beta::cars();
    ASSERT_EQ(cars.size(), 11u);
    EXPECT_EQ(beta::discs().at(0).key, "jun08");
    EXPECT_EQ(beta::discs().at(1).key, "jun21");
    EXPECT_EQ(cars[0].folder(), "01-jun21-hevy-car4");
    EXPECT_EQ(cars[4].disc_path(), "VEHICLES/HEVY/CAR35.VTV");
    EXPECT_EQ(cars[4].donor_path(), "PVEH/HEVY/CAR5.VGV");
    EXPECT_EQ(cars[4].donor_id(), "HEVYCAR5");
    EXPECT_EQ(cars[10].folder(), "11-jun08-mscl-car2");
    EXPECT_EQ(cars[10].replaced_by, cars[6].key());
    // This row is not one of the table's 11, so folder() numbers it 12, one past the last.
    beta::Car own{"jun21", "COMP", "CAR77", false, 0, "COMP", "CAR1", 0, "Own", ""};
    EXPECT_EQ(own.key(), "jun21-comp-car77");
    EXPECT_EQ(own.folder(), "12-jun21-comp-car77");
    for (const beta::Car& c : cars) {
        const std::string k = c.key();
        for (char ch : k) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << k;
    }
}

TEST(BetaTables, TestTablesReplaceAndRestore) {
    const std::vector<beta::Disc> discs{{"x1", "the X disc", 7}};
    const std::vector<beta::Car> cars{{"x1", "COMP", "CAR1", false, 9, "COMP", "CAR1", 0, "One", ""}};
    beta::set_test_tables(&discs, &cars);
    EXPECT_EQ(beta::discs().size(), 1u);
    EXPECT_EQ(beta::cars().at(0).folder(), "01-x1-comp-car1");
    EXPECT_EQ(beta::spec_of(cars[0]).from_label, "disc image of the X disc");
    // The tables set above are locals of this test. Passing null brings the built-in ones back
    // before those locals end, and other tests count on the 11 rows.
    beta::set_test_tables(nullptr, nullptr);
    EXPECT_EQ(beta::cars().size(), 11u);
    EXPECT_EQ(beta::discs().size(), 2u);
}

// The showroom's list has its own copy of the one replaced pair (it cannot
// reach these tables): it must name rows 11 and 7.
TEST(BetaTables, ShowroomKeyPairIsRowsElevenAndSeven) {
    q9test::TempDir dir;
    const auto& cars = beta::cars();
    // Neither car.ini says replaced_by: only the showroom's own pair links them.
    for (const beta::Car* row : {&cars[10], &cars[6]}) {
        beta::Spec spec = beta::spec_of(*row);
        spec.replaced_by.clear();
        const std::filesystem::path folder = dir.path() / "beta" / spec.folder;
        std::filesystem::create_directories(folder);
        const std::vector<uint8_t> vgv = q9test::game_car(3);
        q9test::write_bytes(folder / "car.vgv", vgv);
        // The hash written is a plain 1, not the hash of these bytes: the listing below takes row
        // 7 all the same.
        q9test::write_bytes(folder / "car.ini", beta::car_ini(spec, vgv.size(), 1));
    }
    const auto scan = q9launcher::showroom::add_more_cars(dir.path() / "custom", dir.path() / "beta");
    // Counted rather than searched for, so that row 7 listed twice fails as well as row 7 left
    // out.
    size_t kept = 0;
    for (const auto& c : scan.cars) {
        EXPECT_NE(c.key, cars[10].key());
        kept += c.key == cars[6].key();
    }
    EXPECT_EQ(kept, 1u);
}

TEST(BetaTables, HashAndGrouping) {
    // With no bytes to mix in, the hash stays at its starting value.
    EXPECT_EQ(beta::fnv1a64("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(beta::fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
    for (auto [n, text] : {std::pair<uint64_t, const char*>{0, "0"},
                           {999, "999"},
                           {1000, "1,000"},
                           {524288, "524,288"},
                           {1234567, "1,234,567"}}) {
        EXPECT_EQ(beta::grouped(n), text);
    }
}

TEST(BetaTables, ReadCapped) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "exact", q9test::pattern(1000, 1));
    q9test::write_bytes(dir / "over", q9test::pattern(1001, 1));
    std::vector<uint8_t> bytes;
    std::string err;
    EXPECT_TRUE(beta::read_capped(dir.str("exact"), 1000, bytes, &err)) << err;
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_FALSE(beta::read_capped(dir.str("over"), 1000, bytes, &err));
    EXPECT_EQ(err, "is 1,001 bytes, larger than such a file can be (at most 1,000)");
    // The first read left 1,000 bytes here, so this shows that a refused read empties the output.
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(beta::read_capped(dir.str("missing"), 1000, bytes, &err));
    EXPECT_EQ(err, "cannot be read");
    // The path is the folder itself, which must fail like a file that is not there.
    EXPECT_FALSE(beta::read_capped(dir.str(), 1000, bytes, &err));
    EXPECT_EQ(err, "cannot be read");
}

}  // namespace
