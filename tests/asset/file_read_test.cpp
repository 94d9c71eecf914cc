/*
 * Exercises q9asset::read_file with one path string for both plain host files and files inside a
 * disc image, where the inner path simply follows the image's name.
 */
#include "asset/file_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc_support.h"

namespace {

TEST(FileRead, ReadsHostFilesAndFilesInsideImages) {
    disc_test::TempDir dir;
    // 5000 bytes is no multiple of the 2048-byte ISO sector: the file fills two sectors and 904
    // bytes of a third, so the comparisons also catch a length rounded to sectors.
    const std::vector<uint8_t> body = disc_test::pattern(5000, 3);
    disc_test::write_bytes(dir.path() / "src" / "DATA" / "CARS.BIN", body);
    disc_test::write_bytes(dir.path() / "host.bin", std::string("abc"));
    ASSERT_TRUE(disc_test::make_iso(dir.path() / "src", dir.path() / "game.iso"));

    // The two stale bytes show that a read replaces the vector's contents instead of appending.
    std::vector<uint8_t> got = {9, 9};
    ASSERT_TRUE(q9asset::read_file(dir.str("host.bin"), got));
    EXPECT_EQ(got, (std::vector<uint8_t>{'a', 'b', 'c'}));
    ASSERT_TRUE(q9asset::read_file(dir.str("game.iso") + "/DATA/CARS.BIN", got));
    EXPECT_EQ(got, body);
    // Names inside images match without regard to case.
    ASSERT_TRUE(q9asset::read_file(dir.str("game.iso") + "/data/cars.bin", got));
    EXPECT_EQ(got, body);

    EXPECT_FALSE(q9asset::read_file(dir.str("missing.bin"), got));
    EXPECT_FALSE(q9asset::read_file(dir.str("src"), got));                      // a folder
    EXPECT_FALSE(q9asset::read_file(dir.str("game.iso") + "/DATA", got));       // a folder inside
    EXPECT_FALSE(q9asset::read_file(dir.str("game.iso") + "/DATA/NONE", got));  // missing inside
}

}  // namespace
