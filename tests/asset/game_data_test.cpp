// GAMEDATA.VGD, built here: the directory, stage headers, track data with its
// reference points, pickups and ramps; every refusal's text; the ramp and
// pickup geometry.
#include "asset/game_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace q9asset;

// The first three rows are the ramp's axes and the fourth its position, as the expected corners
// below show. In the file a row takes 16 bytes, of which the last four stay zero.
struct RampSpec {
    uint32_t type;
    float axes[4][3];
};

// With the default track size of 0x1000 there is room for 32 pickups between 0x400 and 0x800, and
// for 25 ramps of 80 bytes after them. More would reach into the next table or past the track
// data.
struct StageSpec {
    uint64_t word = 0;
    std::vector<std::array<float, 3>> points;   // up to six, zeros stay
    std::vector<std::vector<uint8_t>> pickups;  // 32-byte records
    std::vector<RampSpec> ramps;
    uint32_t track_size = 0x1000;
};

// Writing past the end grows the file with zeros, while a write inside it patches a field in
// place, which is how the refusal cases spoil a good file.
struct File {
    std::vector<uint8_t> bytes;
    void u32(size_t at, uint32_t v) {
        if (bytes.size() < at + 4) bytes.resize(at + 4);
        std::memcpy(&bytes[at], &v, 4);
    }
    void f32(size_t at, float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        u32(at, b);
    }
};

// Directory, then per stage a 2,048-byte header and its track data: points at
// 0x30, pickups at 0x400, ramps at 0x800.
File build(const std::vector<StageSpec>& stages) {
    File f;
    f.bytes.resize(0x800);
    f.u32(0x260, uint32_t(stages.size()));
    for (size_t i = 0; i < stages.size(); ++i) {
        const StageSpec& s = stages[i];
        // Each stage is appended at the current end: with default sizes stage 0's header is at
        // 0x800, its track data at 0x1000, and stage 1's header at 0x2000.
        const size_t header = f.bytes.size(), track = header + 2048;
        f.u32(0x008 + 8 * i, uint32_t(s.word));
        f.u32(0x00C + 8 * i, uint32_t(s.word >> 32));
        // Fifty stage words from 0x008 end exactly where these offsets start, and fifty offsets
        // end at the count at 0x260.
        f.u32(0x198 + 4 * i, uint32_t(header));
        f.bytes.resize(track + s.track_size);
        f.u32(header + 0x3BC, s.track_size);
        f.u32(header + 0x3C0, uint32_t(track));
        for (size_t p = 0; p < s.points.size(); ++p)
            for (int k = 0; k < 3; ++k) f.f32(track + 0x30 + 80 * p + 4 * size_t(k), s.points[p][size_t(k)]);
        // Both table offsets count from the start of the track data, unlike the header's track
        // offset, which counts from the start of the file.
        f.u32(track + 0x3E0, 0x400);
        f.u32(track + 0x3E4, 0x800);
        f.u32(track + 0x3F8, uint32_t(s.pickups.size()));
        f.u32(track + 0x3FC, uint32_t(s.ramps.size()));
        for (size_t p = 0; p < s.pickups.size(); ++p)
            std::memcpy(&f.bytes[track + 0x400 + 32 * p], s.pickups[p].data(), 32);
        for (size_t r = 0; r < s.ramps.size(); ++r) {
            const size_t at = track + 0x800 + 80 * r;
            for (int row = 0; row < 4; ++row)
                for (int k = 0; k < 3; ++k) f.f32(at + 0x10 * size_t(row) + 4 * size_t(k), s.ramps[r].axes[row][k]);
            f.u32(at + 0x40, s.ramps[r].type);
        }
    }
    return f;
}

std::vector<uint8_t> pickup(float x, float y, float z, uint8_t kind, int8_t value) {
    std::vector<uint8_t> p(32);
    std::memcpy(&p[0], &x, 4);
    std::memcpy(&p[4], &y, 4);
    std::memcpy(&p[8], &z, 4);
    p[16] = kind;
    p[17] = uint8_t(value);
    return p;
}

const RampSpec kRamp = {0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 20, 30}}};

TEST(GameData, ReadsStagesPointsPickupsAndRamps) {
    StageSpec a;
    a.word = 0x1122334455667788ull;
    a.points = {{0, 0, 0}, {0, 0, 1}, {5, -6, 7}};
    a.pickups = {pickup(1, 2, 3, 4, -2), pickup(-1, 0, 9, 255, 127)};
    a.ramps = {kRamp};
    StageSpec b;
    b.ramps = {{4, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {-1, -2, -3}}}};
    const File f = build({a, b});
    std::vector<GameStage> stages;
    std::string error;
    ASSERT_TRUE(read_game_data(f.bytes, stages, &error)) << error;
    ASSERT_EQ(stages.size(), 2u);
    const GameStage& s = stages[0];
    EXPECT_EQ(s.index, 0);
    EXPECT_EQ(s.word, 0x1122334455667788ull);
    // (0, 0, 0) is left out; (0, 0, 1) and the rest are read in file order.
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points[0], (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(s.points[1], (std::array<float, 3>{5, -6, 7}));
    ASSERT_EQ(s.pickups.size(), 2u);
    EXPECT_EQ(s.pickups[0].x, 1.0f);
    EXPECT_EQ(s.pickups[0].z, 3.0f);
    EXPECT_EQ(s.pickups[0].kind, 4u);
    EXPECT_EQ(s.pickups[0].value, -2);
    EXPECT_EQ(s.pickups[1].kind, 255u);
    EXPECT_EQ(s.pickups[1].value, 127);
    ASSERT_EQ(s.ramps.size(), 1u);
    // Type 0: half width 3, half length 4, front corners raised 1.2.
    const float want[6][3] = {{7, 20, 34}, {13, 20, 34}, {7, 20, 26}, {13, 20, 26}, {7, 21.2f, 34}, {13, 21.2f, 34}};
    // Corner 0 is 10 - 3, 20, 30 + 4, so (7, 20, 34). The raised corners 4 and 5 have y = 20 +
    // 1.2, which is why the comparison allows for float rounding.
    for (int c = 0; c < 6; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(s.ramps[0].corners[c][k], want[c][k]) << c << " " << k;
    EXPECT_EQ(stages[1].index, 1);
    // Type 4 has no shape: all six corners at its position.
    for (const auto& corner : stages[1].ramps[0].corners)
        EXPECT_EQ((std::array<float, 3>{corner[0], corner[1], corner[2]}), (std::array<float, 3>{-1, -2, -3}));
}

TEST(GameData, Refusals) {
    std::vector<GameStage> stages;
    std::string error;
    // 0x800 bytes with no stages is a good file.
    File empty = build({});
    EXPECT_TRUE(read_game_data(empty.bytes, stages, &error));
    EXPECT_TRUE(stages.empty());

    struct Row {
        const char* text;
        File file;
        // Stages read before the refusal stay in the list: a bad stage 1 leaves one, a bad stage 0
        // none.
        size_t kept;
    };
    std::vector<Row> rows;
    File f = empty;
    f.bytes.resize(0x7FF);
    rows.push_back({"GAMEDATA.VGD: shorter than its 0x800-byte directory", f, 0});
    f = empty;
    f.u32(0x260, 51);
    rows.push_back({"GAMEDATA.VGD: stage count 51 outside 0..50", f, 0});
    f = build({StageSpec{}, StageSpec{}});
    // Leaves 2,047 bytes from the header's start to the end of the file, one short of a whole
    // header.
    f.u32(0x198 + 4, uint32_t(f.bytes.size() - 2047));
    rows.push_back({"GAMEDATA.VGD: stage 1 header outside the file", f, 1});
    StageSpec small;
    // The ramp count at 0x3FC ends at byte 1,024, so 1,023 is the largest size that cuts into the
    // fixed fields.
    small.track_size = 1023;
    f = build({small});
    f.bytes.resize(f.bytes.size() + 4096);  // the bytes are there; the size is too small
    rows.push_back({"GAMEDATA.VGD: stage 0 track data outside the file", f, 0});
    f = build({StageSpec{}});
    f.u32(0x800 + 0x3BC, 0x1001);  // one byte past the file
    rows.push_back({"GAMEDATA.VGD: stage 0 track data outside the file", f, 0});
    StageSpec many;
    many.pickups.assign(32, pickup(1, 1, 1, 0, 0));
    f = build({many});
    f.u32(0x800 + 2048 + 0x3F8, 33);  // the 33rd pickup reaches into the ramps: still inside
    rows.push_back({"", f, 1});
    f.u32(0x800 + 2048 + 0x3FC, 52);  // 52 ramps end past the track data
    rows.push_back({"GAMEDATA.VGD: stage 0 pickups / ramps outside its track data", f, 0});
    f = build({many});
    // In 32 bits, 0xFFFFFFFF pickups of 32 bytes wrap to 0xFFFFFFE0, and adding 0x400 gives 0x3E0,
    // which would look inside the track data.
    f.u32(0x800 + 2048 + 0x3F8, uint32_t(-1));
    rows.push_back({"GAMEDATA.VGD: stage 0 pickups / ramps outside its track data", f, 0});
    f = build({many});
    // Summed in 32 bits, 0xFFFFFFF0 + 80 is 0x40, so a single ramp at this offset would seem to
    // fit.
    f.u32(0x800 + 2048 + 0x3E4, 0xFFFFFFF0);
    f.u32(0x800 + 2048 + 0x3FC, 1);
    rows.push_back({"GAMEDATA.VGD: stage 0 pickups / ramps outside its track data", f, 0});
    // One list serves all rows, so a row that keeps nothing after one that kept a stage also shows
    // that the reader drops old contents.
    for (const Row& row : rows) {
        error.clear();
        const bool ok = read_game_data(row.file.bytes, stages, &error);
        EXPECT_EQ(ok, row.text[0] == 0) << row.text;
        EXPECT_EQ(error, row.text);
        EXPECT_EQ(stages.size(), row.kept) << row.text;
    }
}

TEST(GameData, RampAndPickupVertices) {
    // Corner n has x = n, so a vertex's x tells which corner it was taken from.
    const float corners[6][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}};
    ImVertex base[18];
    crash_ramp_vertices(corners, 0, base);
    const int corner_of[18] = {5, 3, 1, 4, 0, 2, 5, 0, 1, 0, 4, 5, 5, 4, 3, 4, 2, 3};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(base[i].x, float(corner_of[i])) << i;
    EXPECT_EQ(base[0].u, 1.0f);
    EXPECT_EQ(base[0].v, 0.5f);
    for (int type : {1, 3, 2}) {
        ImVertex other[18];
        crash_ramp_vertices(corners, type, other);
        for (int i = 0; i < 18; ++i) {
            const bool same = std::memcmp(&base[i], &other[i], sizeof(ImVertex)) == 0;
            // Types 1 and 3 give the same bytes as type 0. Type 2 differs in four vertices of the
            // last two triangles; vertices are compared whole, so a change in texture coordinates
            // counts as well.
            const bool changes = type == 2 && (i == 13 || i == 15 || i == 16 || i == 17);
            EXPECT_EQ(same, !changes) << type << " " << i;
        }
    }
    ImVertex quad[6];
    crash_pickup_vertices(quad);
    EXPECT_EQ(quad[1].x, -1.0f);
    EXPECT_EQ(quad[1].u, 1.0f);
    EXPECT_EQ(quad[5].x, 1.0f);
    EXPECT_EQ(quad[5].v, 1.0f);
    EXPECT_STREQ(kCrashPickupTextures[0], "pickup_boost");
    EXPECT_STREQ(kCrashPickupTextures[8], "pickup_stealer");
}

}  // namespace
