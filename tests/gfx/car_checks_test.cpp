// The checks of the player's car files, on files written to a temporary
// folder.
#include "gfx/car_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

using q9native::check_sound_bank;
using q9native::check_vehicle_file;
using q9native::check_vehicle_path;
using q9native::read_small_file;

// A game car of `size` bytes whose header gives `stated`.
std::vector<uint8_t> vehicle(size_t size, uint32_t stated, uint32_t version = 0x17, uint32_t first_lod = 0x16F0) {
    // Fills in just the fields the checks need, as little-endian words, and leaves the rest zero:
    // the version at 0, the stated size at 8 and first_lod at 0x4C. put drops bytes beyond the
    // end, so a buffer too short for a field can still be made.
    std::vector<uint8_t> b(size, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            if (at + size_t(i) < b.size()) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, version);
    put(8, stated);
    put(0x4C, first_lod);
    return b;
}

// A car with one mesh, as the builder writes it.
std::vector<uint8_t> built_car() {
    // Unlike vehicle(), this has real mesh data behind the header, so it shows that the checks
    // also accept what the car builder produces.
    q9test::CarSpec s;
    q9test::CarMeshEntry e;
    e.packet = q9test::dma_ret_packet(q9test::car_vif({q9test::car_strip(4, 1)}));
    s.lods.push_back({0, {{0, -1, 127, {e}}}});
    return q9test::build_car(s).bytes;
}

TEST(CarChecks, VehicleFileRules) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    // Sizes from 5888 to 466944 pass, both ends included. The actual size is held against the
    // upper limit, so 466945 bytes fail even though the header states 466944. A stated size may be
    // neither above the actual one (6000 against 5888) nor below the smallest car (5000). Version
    // 0x15 gets a message of its own that points to the other setting, although the last message
    // counts it among the versions that are read.
    const std::vector<Case> cases = {
        {"the game's room exactly", vehicle(466944, 466944), ""},
        {"one byte more", vehicle(466945, 466944), "larger than the game's room for a car (466945 bytes)"},
        {"the smallest car", vehicle(5888, 5888), ""},
        {"a cut file", vehicle(5888, 6000), "shorter than its header says (a cut file)"},
        {"a header size below a car's", vehicle(5888, 5000), "its header's size is not a car file's"},
        {"99 bytes of a good header", vehicle(99, 5888), "too short for a vehicle file"},
        {"a short file", vehicle(5887, 5887), "too short for a vehicle file"},
        {"a prototype file", vehicle(6000, 6000, 0x15, 0x16E0),
         "a prototype disc's car file (another layout): use Beta / Prototype cars above"},
        {"another version", vehicle(6000, 6000, 0x14, 0x16E0),
         "not a vehicle file (version 0x14; 0x15 .. 0x17 are read)"},
        {"a built car", built_car(), ""},
    };
    q9test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check on bytes in memory and the check on a path must give the same reason, so each
        // case goes through both.
        EXPECT_EQ(check_vehicle_file(q9asset::Bytes(c.bytes)), c.reason);
        const std::string file = dir.file("car.vgv");
        // The same name is used for every case, so write_bytes has to replace the old file whole;
        // a tail left from the 466945-byte case would change the size of the next one.
        q9test::write_bytes(file, c.bytes);
        EXPECT_EQ(check_vehicle_path(file), c.reason);
    }
    // Only the first 256 bytes count as the header; fewer than 100 fail whatever the size.
    const auto good = vehicle(6000, 6000);
    // This form takes the header bytes, how many there are, and the size of the whole file. The
    // file size is a good 6000 in both calls, so the count alone decides: 99 fails and 100 passes.
    EXPECT_EQ(check_vehicle_file(good.data(), 99, 6000), "too short for a vehicle file");
    EXPECT_EQ(check_vehicle_file(good.data(), 100, 6000), "");
}

TEST(CarChecks, SoundBanks) {
    // Writes four little-endian words: byte i comes from word i / 4, shifted by 8 * (i % 4), so
    // byte 5 is the second byte of w1. The size test in the loop keeps a bank shorter than 16
    // bytes within its buffer.
    auto bank = [](size_t size, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
        std::vector<uint8_t> b(size, 0);
        const uint32_t words[4] = {w0, w1, w2, w3};
        for (size_t i = 0; i < 16 && i < size; ++i) b[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    };
    // 48 to 524288 bytes are accepted, both ends included, and a wrong size is named in the
    // message. The first, third and fourth words must match exactly; the second may hold anything,
    // as the 0xDEADBEEF case shows.
    const std::vector<Case> cases = {
        {"a bank", bank(48, 0x809, 0, 0x800, 0x2C), ""},
        {"any second word", bank(524288, 0x809, 0xDEADBEEF, 0x800, 0x2C), ""},
        {"47 bytes", bank(47, 0x809, 0, 0x800, 0x2C), "its sound bank is not one (47 bytes)"},
        {"524289 bytes", bank(524289, 0x809, 0, 0x800, 0x2C), "its sound bank is not one (524289 bytes)"},
        {"first word", bank(64, 0x808, 0, 0x800, 0x2C), "its sound bank is not one the game reads"},
        {"third word", bank(64, 0x809, 0, 0x801, 0x2C), "its sound bank is not one the game reads"},
        {"fourth word", bank(64, 0x809, 0, 0x800, 0x2D), "its sound bank is not one the game reads"},
    };
    q9test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("car.hwd");
        q9test::write_bytes(file, c.bytes);
        EXPECT_EQ(check_sound_bank(file), c.reason);
    }
    EXPECT_EQ(check_sound_bank(dir.file("missing.hwd")), "its sound bank cannot be read");
}

TEST(CarChecks, ReadSmallFile) {
    q9test::TempDir dir;
    std::vector<uint8_t> bytes;
    q9test::write_bytes(dir.file("full.ini"), q9test::pattern(65536, 1));
    // The limit itself is allowed. One byte more is refused, not cut down to 65536, so a caller
    // never works on part of a file. An empty file fails as well, just as a missing one does.
    ASSERT_TRUE(read_small_file(dir.file("full.ini"), bytes, 65536));
    EXPECT_EQ(bytes, q9test::pattern(65536, 1));
    q9test::write_bytes(dir.file("over.ini"), q9test::pattern(65537, 1));
    EXPECT_FALSE(read_small_file(dir.file("over.ini"), bytes, 65536));
    q9test::write_bytes(dir.file("empty.ini"), std::vector<uint8_t>{});
    EXPECT_FALSE(read_small_file(dir.file("empty.ini"), bytes, 65536));
    EXPECT_FALSE(read_small_file(dir.file("missing.ini"), bytes, 65536));
    EXPECT_FALSE(read_small_file(dir.path(), bytes, 65536)) << "a folder";
}

// A named pipe with no writer would block an ordinary open for ever.
TEST(CarChecks, PipesFailAtOnce) {
    q9test::TempDir dir;
    const std::string fifo = dir.file("car.vgv");
    // Nothing ever opens the other end of this pipe, so a check that waited for a writer would
    // hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(read_small_file(fifo, bytes, 65536));
    // A pipe, a missing file and a folder all give the same reason, so the message does not tell
    // them apart.
    EXPECT_EQ(check_vehicle_path(fifo), "cannot be read");
    EXPECT_EQ(check_sound_bank(fifo), "its sound bank cannot be read");
    EXPECT_EQ(check_vehicle_path(dir.file("missing.vgv")), "cannot be read");
    EXPECT_EQ(check_vehicle_path(dir.path()), "cannot be read");
}

}  // namespace
