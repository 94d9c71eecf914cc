// Cars as the renderer loads and draws them: part numbers, the LOD block
// rule, the shared car textures, a synthetic car loaded on a recording
// device, the shading scales and the order and choice of a car's draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "asset/car_shading.h"
#include "gfx/car_draws.h"
#include "gfx/car_model.h"
#include "gfx/scene_gpu.h"
#include "scene_support.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"

namespace {

using q9view::CarModel;
using q9view::CarPose;

TEST(CarModel, PartNumbersFromGroupNames) {
    const std::pair<const char*, int> cases[] = {{"L0", 0},  {"L0#2", 0}, {"A0", 1}, {"A3", 4},  {"A5", 6},
                                                 {"B0", 7},  {"B1", 8},   {"B2", 9}, {"C0", 10}, {"C7", 17},
                                                 {"C8", -1}, {"L", -1},   {"", -1},  {"AX", -1}, {"D1", -1}};
    for (const auto& [name, part] : cases) EXPECT_EQ(q9view::car_part_number(name), part) << name;
}

std::vector<uint8_t> lod_file(std::array<uint32_t, 5> offsets, size_t size = 200) {
    std::vector<uint8_t> b(size, 0);
    for (size_t k = 0; k < 5; ++k)
        if (76 + 4 * k + 4 <= size) q9test::set_u32(b, 76 + 4 * k, offsets[k]);
    return b;
}

TEST(CarModel, TheLodBlockRule) {
    const auto only3 = lod_file({0, 0, 0, 0x2000, 0});
    for (int preferred : {3, 0, 4, 9, -2}) EXPECT_EQ(q9view::car_lod_block(only3, preferred), 3) << preferred;
    const auto only0 = lod_file({0x2000, 0, 0, 0, 0});
    EXPECT_EQ(q9view::car_lod_block(only0, 2), 0);
    EXPECT_EQ(q9view::car_lod_block(only0, 4), 0);
    const auto two = lod_file({0x2000, 0x3000, 0, 0, 0x4000});
    EXPECT_EQ(q9view::car_lod_block(two, 0), 0);
    EXPECT_EQ(q9view::car_lod_block(two, 2), 4);  // none at 2 or 3: the highest
    EXPECT_EQ(q9view::car_lod_block(two, 4), 4);
    EXPECT_EQ(q9view::car_lod_block(lod_file({0, 0, 0, 0, 0}), 3), -1);
    // An offset the file is too short to hold is absent.
    EXPECT_EQ(q9view::car_lod_block(lod_file({0, 0, 0, 0x2000, 0}, 91), 3), -1);

    q9test::RecordingDevice d;
    CarModel m;
    std::string err;
    EXPECT_FALSE(q9view::load_car_model(d, lod_file({0, 0, 0, 0, 0}), 0, 3, m, &err));
    EXPECT_EQ(err, "no LOD block");
    EXPECT_EQ(m.lod_block, -1);
}

TEST(CarModel, TheSharedTexturesAndWhatIsMissing) {
    q9asset::DecodedRaster r[5];
    std::string err;
    EXPECT_EQ(q9view::decode_car_globals(q9test::car_globals_txd(), r, &err), 4) << err;
    EXPECT_TRUE(r[0].levels.empty());
    ASSERT_EQ(r[2].levels.size(), 1u);
    EXPECT_EQ(r[2].levels[0].rgba[0], 0x20);  // UnbrokenGlass

    q9test::TempDir dir;
    q9test::write_bytes(dir / "DATA" / "GLOBAL.TXD", q9test::car_globals_txd({"CrackedGlass"}));
    q9test::RecordingDevice d;
    q9view::CarGlobals g;
    EXPECT_FALSE(q9view::load_car_globals(d, dir.str(), g, &err));
    EXPECT_EQ(err, "GLOBAL.TXD has no CrackedGlass");
    EXPECT_EQ(g.textures[0], -1);
    EXPECT_EQ(g.textures[1], 0);
    EXPECT_EQ(g.textures[2], 1);
    EXPECT_EQ(g.textures[3], -1);
    EXPECT_EQ(g.textures[4], -1);
    q9asset::DecodedRaster again[5];
    EXPECT_EQ(q9view::decode_car_globals(q9test::car_globals_txd({"CrackedGlass"}), again), 2);

    EXPECT_FALSE(q9view::load_car_globals(d, dir.str("nowhere"), g, &err));
    EXPECT_EQ(err, "cannot read " + dir.str("nowhere") + "/DATA/GLOBAL.TXD");
}

TEST(CarModel, TheRoutesReflectionMapLightAndSun) {
    q9test::TempDir dir;
    q9test::write_scene_game(dir.path());
    q9test::RecordingDevice d;
    q9view::Scene env;
    ASSERT_TRUE(q9view::add_enviro(d, dir.str("TRACKS/US/C3_V1"), env));
    q9view::CarGlobals g;
    const size_t before = d.texture_sizes.size();
    q9view::set_car_environment(d, env.environment, g);
    EXPECT_EQ(g.environment_texture, int(before));
    EXPECT_EQ(d.texture_sizes.back(), (std::array<int, 2>{64, 32}));
    EXPECT_EQ(g.environment_values[0], 0.5f);
    EXPECT_EQ(g.sun, 0);  // no sun corona
    env.environment.sun_corona.levels.resize(1);
    q9view::set_car_environment(d, env.environment, g);
    EXPECT_EQ(g.sun, 1);
}

// The fixture car: a body face, a glass face, parts A0 and A3, a wheel (B0),
// a fast wheel (B2) and an extra piece (C0), with two part frames and one
// wheel frame.
q9test::FixtureCar fixture_car() {
    q9test::FixtureCar c;
    c.faces = {{0, -2, -1, -0.5f, 1, 1},         {0, 0.5f, -1, 2, 1, 0x02000001},  {1, -0.5f, -0.4f, 0.5f, 0.4f, 1},
               {4, -0.1f, -0.1f, 0.1f, 0.1f, 1}, {7, -0.3f, -0.3f, 0.3f, 0.3f, 1}, {9, -0.3f, -0.3f, 0.3f, 0.3f, 1},
               {10, -0.2f, -0.2f, 0.2f, 0.2f, 1}};
    c.part_count = 2;
    c.part_frames[0] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1.6f, 0, 1};
    c.part_frames[1] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 2, 2, 2, 1};
    c.wheel_count = 1;
    c.wheel_frames = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.6f, 0, 1}};
    c.wheel_size = 0.35f;
    return c;
}

TEST(CarModel, LoadsTheListsPartsAndFrames) {
    const auto bytes = q9test::build_fixture_car(fixture_car());
    q9test::RecordingDevice d;
    CarModel m;
    std::string err;
    ASSERT_TRUE(q9view::load_car_model(d, bytes, 0, 3, m, &err)) << err;
    EXPECT_EQ(m.lod_block, 3);
    std::vector<int> numbers;
    for (const auto& p : m.parts) numbers.push_back(p.number);
    EXPECT_EQ(numbers, (std::vector<int>{0, 0, 1, 4, 7, 9, 10}));
    EXPECT_EQ(m.parts[1].flags, 0x02000001u);
    EXPECT_EQ(m.parts[1].first16, 1);     // its entry
    EXPECT_EQ(m.parts[1].second16, 127);  // the list's opaque count
    ASSERT_EQ(m.scene.draws.size(), 7u);
    for (const auto& draw : m.scene.draws) {
        EXPECT_EQ(draw.kind, 3);
        EXPECT_EQ(draw.blend, 0);
        EXPECT_EQ(draw.texture, 0);  // the car's own texture
    }
    EXPECT_EQ(m.part_count, 2);
    EXPECT_EQ(m.wheel_count, 1);
    EXPECT_EQ(m.part_frames[0].m[3][1], 1.6f);
    EXPECT_EQ(m.part_frames[1].m[0][1], 1);
    EXPECT_EQ(m.part_frames[2].m[0][0], 1);  // beyond the count: identity
    EXPECT_EQ(m.wheel_frames[0].m[3][1], -1.6f);
    EXPECT_EQ(m.wheel_size, 0.35f);
    EXPECT_EQ(d.texture_sizes.size(), 1u);

    // A 20-byte file: counts 0 and no wheel size (its word would end at 28).
    CarModel small;
    std::vector<uint8_t> twenty(20, 0);
    for (size_t i = 14; i < 20; ++i) twenty[i] = 0xFF;
    q9view::read_car_parts(twenty, small);
    EXPECT_EQ(small.part_count, 0);
    EXPECT_EQ(small.wheel_count, 0);
    EXPECT_EQ(small.wheel_size, 0);
    // Counts of 8 and more are 8; frames beyond the file stay identity.
    std::vector<uint8_t> counts(28, 0);
    counts[12] = 200, counts[13] = 8;
    q9test::set_u32(counts, 24, 0x40000000);  // 2.0
    q9view::read_car_parts(counts, small);
    EXPECT_EQ(small.part_count, 8);
    EXPECT_EQ(small.wheel_count, 8);
    EXPECT_EQ(small.wheel_size, 2);
    EXPECT_EQ(small.part_frames[7].m[0][0], 1);

    // The LOD block (X, 0, 0, 0, 0) is read for a preferred 2.
    q9test::FixtureCar first = fixture_car();
    first.lods = {1, 0, 0, 0, 0};
    ASSERT_TRUE(q9view::load_car_model(d, q9test::build_fixture_car(first), 0, 2, m, &err)) << err;
    EXPECT_EQ(m.lod_block, 0);
}

TEST(CarShadingScales, DamageAndDirt) {
    float s1 = 0, s2 = 0;
    q9view::car_shading_scales(false, 0.5f, false, 0.2f, s1, s2);
    EXPECT_EQ(s1, 1);
    EXPECT_EQ(s2, 1);
    q9view::car_shading_scales(true, 0.5f, true, 0.2f, s1, s2);
    EXPECT_FLOAT_EQ(s1, 0.385f);
    EXPECT_FLOAT_EQ(s2, 0.625f);
    q9view::car_shading_scales(true, 0.5f, true, 0.5f, s1, s2);
    EXPECT_FLOAT_EQ(s1, 0.07f);
    EXPECT_FLOAT_EQ(s2, 0.25f);
}

TEST(RowFrames, ProductAndSphericalHarmonics) {
    q9view::RowMat a, b;
    a.m[0][0] = 0, a.m[0][1] = 1, a.m[1][0] = -1, a.m[1][1] = 0;  // a quarter turn
    a.m[3][0] = 1;
    b.m[3][1] = 5;
    const q9view::RowMat c = q9view::row_mul(a, b);
    EXPECT_EQ(c.m[0][1], 1);
    EXPECT_EQ(c.m[3][0], 1);
    EXPECT_EQ(c.m[3][1], 5);
    float sh[9] = {1 / q9asset::kShC4, 0, 0, 0, 0, 0, 0, 0, 0};
    const float dir[3] = {0.3f, 0.4f, 0.5f};
    EXPECT_NEAR(q9view::car_irradiance(sh, dir), 1, 1e-6);
    sh[3] = 1;
    float m16[16];
    q9view::car_sh_matrix(sh, m16);
    EXPECT_FLOAT_EQ(m16[3], q9asset::kShC2);   // column 0, row 3
    EXPECT_FLOAT_EQ(m16[12], q9asset::kShC2);  // column 3, row 0
}

// A car model without a device: one draw per part record, told apart by
// their first index.
CarModel drawn_model(const std::vector<int>& numbers) {
    CarModel m;
    for (size_t i = 0; i < numbers.size(); ++i) {
        q9gfx::DrawItem d;
        d.first_index = uint32_t(100 + i);
        d.kind = 3;
        m.scene.draws.push_back(d);
        q9view::CarPart p;
        p.number = numbers[i];
        p.flags = 0x301;  // in every pass's mask
        p.first16 = int(i);
        p.second16 = 0x7F;
        m.parts.push_back(p);
    }
    return m;
}

std::vector<uint32_t> firsts(const std::vector<q9gfx::DrawItem>& draws) {
    std::vector<uint32_t> out;
    for (const auto& d : draws) out.push_back(d.first_index);
    return out;
}

TEST(CarDraws, BodyPartsFarToNearWheelsAndPieces) {
    // Records: body, parts 1..3, wheels 7 and 9, piece 12.
    CarModel m = drawn_model({0, 1, 2, 3, 7, 9, 12});
    m.part_count = 3;
    m.part_frames[0].m[3][2] = 1;  // distances from the eye at the origin: 1, 9, 4
    m.part_frames[1].m[3][2] = 9;
    m.part_frames[2].m[3][2] = 4;
    m.wheel_count = 2;
    const q9view::CarGlobals g;
    CarPose pose;
    pose.wheel_speeds[0] = 30;   // no part 8: part 7
    pose.wheel_speeds[1] = -60;  // part 9 is there
    pose.extra_count = 3;
    pose.extras[0].piece = 2;
    pose.extras[1].piece = 8;  // skipped
    pose.extras[2].piece = 5;  // no such record
    const float eye[3] = {0, 0, 0};
    std::vector<q9gfx::DrawItem> draws;
    q9view::add_car_draws(m, g, pose, eye, eye, draws);
    // Body, parts 2 (9), 3 (4), 1 (1), body again, wheels, the piece.
    EXPECT_EQ(firsts(draws), (std::vector<uint32_t>{100, 102, 103, 101, 100, 104, 105, 106}));
    for (const auto& d : draws) ASSERT_TRUE(d.car);
    EXPECT_EQ(draws[1].model[14], 9);  // the part's frame under the body
    // A speed of 60 without a part-9 range turns the wheel as part 8, else 7.
    CarModel slow = drawn_model({0, 7, 8});
    slow.wheel_count = 1;
    pose.wheel_speeds[0] = 60;
    draws.clear();
    q9view::add_car_draws(slow, g, pose, eye, eye, draws);
    EXPECT_EQ(firsts(draws), (std::vector<uint32_t>{100, 100, 102}));
    // Given frames: a hidden part is skipped.
    pose.has_parts = true;
    pose.part_count = 3;
    pose.part_states[1] = 4;
    pose.wheel_count = 0;
    pose.extra_count = 0;
    draws.clear();
    q9view::add_car_draws(m, g, pose, eye, eye, draws);
    EXPECT_EQ(firsts(draws), (std::vector<uint32_t>{100, 101, 103, 100}));
}

TEST(CarDraws, TheSharedParametersOfADraw) {
    CarModel m = drawn_model({0});
    m.parts[0].flags = 0x02000001;  // group 2: the glass texture
    m.parts[0].first16 = 3;
    m.parts[0].second16 = 4;
    q9view::CarGlobals g;
    g.textures[2] = 42;
    g.environment_texture = 7;
    g.environment_bright = 1;
    CarPose pose;
    pose.chassis.m[3][2] = -10;
    const float eye[3] = {0, 0, 0};
    std::vector<q9gfx::DrawItem> draws;
    q9view::add_car_draws(m, g, pose, eye, eye, draws);  // zero coefficients
    ASSERT_EQ(draws.size(), 1u);
    const q9gfx::CarParams& c = *draws[0].car;
    EXPECT_EQ(draws[0].texture, 42);
    EXPECT_EQ(c.open, 1);  // zero coefficients: sun level 1
    EXPECT_EQ(c.view_dir, (std::array<float, 3>{0, 0, -1}));
    EXPECT_EQ(c.env_texture, 7);
    EXPECT_EQ(c.env_bright, 1);
    EXPECT_EQ(c.env_mode, 2);  // blend 88
    EXPECT_EQ(c.env_colour, (std::array<float, 4>{20, 20, 20, 128}));
    EXPECT_FLOAT_EQ(c.full[0], 128.1f);
    EXPECT_EQ(c.base[3], 128);
    EXPECT_EQ(c.textured_alpha, 1);
    EXPECT_EQ(c.zone_count, 0);
    EXPECT_EQ(c.light, q9gfx::kIdentity);

    // Coefficients (1, 0.5): sun level (0.5 - 0.15) / 0.35 = 1; (1, 0.2): 1/7.
    pose.sh_coefficients[0] = 1;
    pose.sh_coefficients[1] = 0.2f;
    draws.clear();
    q9view::add_car_draws(m, g, pose, eye, eye, draws);
    EXPECT_NEAR(draws[0].car->open, 0.05f / 0.35f, 1e-6);
    EXPECT_FLOAT_EQ(draws[0].car->sh[15], q9asset::kShC4);

    // A painted range (its two values equal) takes the paint style's group:
    // style 1 the third texture.
    m.parts[0].second16 = 3;
    g.textures[3] = 43;
    pose.paint_style = 1;
    draws.clear();
    q9view::add_car_draws(m, g, pose, eye, eye, draws);
    EXPECT_EQ(draws[0].texture, 43);

    // A bent body carries its 8 zones in both passes.
    m.parts[0].flags = 0x301;
    pose.body_deform = 1;
    pose.body_zones[2][9] = 5;
    draws.clear();
    q9view::add_car_draws(m, g, pose, eye, eye, draws);
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& d : draws) {
        EXPECT_EQ(d.car->zone_count, 8);
        EXPECT_EQ(d.car->zones[2][12], 5);
    }
}

}  // namespace

namespace {

TEST(CarDraws, TrafficCarsRollAndSteerTheirWheels) {
    CarModel m;
    m.part_count = 9;  // at most 7 are posed
    m.part_frames[0].m[3][0] = 1;
    m.wheel_count = 4;
    m.wheel_size = 0.5f;
    CarPose pose;
    pose.body.m[3][1] = 2;
    pose.chassis.m[3][2] = 10;
    const float x_axis[3] = {1, 0, 0}, y_axis[3] = {0, 1, 0};
    const float quarter = 1.5707964f;
    q9view::traffic_parts(m, quarter, quarter, x_axis, y_axis, 3, pose);
    EXPECT_TRUE(pose.has_parts);
    EXPECT_EQ(pose.part_count, 7);
    EXPECT_EQ(pose.wheel_count, 4);
    EXPECT_EQ(pose.part_frames[0].m[3][0], 1);  // the model's frame under the body
    EXPECT_EQ(pose.part_frames[0].m[3][1], 2);
    // Rolling a quarter about x: the rows (1, 0, 0), (0, 0, 1), (0, -1, 0);
    // the other side turns the other way.
    const auto near_row = [](const q9view::RowMat& f, int r, std::array<float, 3> want) {
        for (int c = 0; c < 3; ++c)
            if (std::fabs(f.m[r][c] - want[size_t(c)]) > 1e-6f) return false;
        return true;
    };
    EXPECT_TRUE(near_row(pose.wheel_frames[2], 1, {0, 0, 1}));
    EXPECT_TRUE(near_row(pose.wheel_frames[2], 2, {0, -1, 0}));
    EXPECT_TRUE(near_row(pose.wheel_frames[3], 1, {0, 0, -1}));
    EXPECT_TRUE(near_row(pose.wheel_frames[2], 3, {0, 0, 10}));  // on the chassis
    // The front wheels are then steered a quarter about y, S's rows being
    // (0, 0, 1), (0, 1, 0), (-1, 0, 0): R x S has the rows S x, S z, -S y.
    EXPECT_TRUE(near_row(pose.wheel_frames[0], 0, {0, 0, 1}));
    EXPECT_TRUE(near_row(pose.wheel_frames[0], 1, {-1, 0, 0}));
    EXPECT_TRUE(near_row(pose.wheel_frames[0], 2, {0, -1, 0}));
    EXPECT_TRUE(near_row(pose.wheel_frames[1], 1, {1, 0, 0}));
    for (int j = 0; j < 4; ++j) EXPECT_EQ(pose.wheel_speeds[j], 6);
    m.wheel_size = 0;
    q9view::traffic_parts(m, 0, 0, x_axis, y_axis, 3, pose);
    EXPECT_EQ(pose.wheel_speeds[0], 0);
}

}  // namespace
