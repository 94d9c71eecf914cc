// The car shading constants and the CPU form of the car's vertex program:
// the irradiance matrix, mesh constants and their lamp levels, saturation,
// part constants and a batch run over VU memory laid out by the car
// builder.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "asset/car_shading.h"
#include "asset/vif.h"
#include "tests/common/car_builder.h"

namespace {

using namespace q9asset;

CarScene plain_scene() {
    CarScene s;
    s.alpha_level = 1;
    s.colour_level = 1;
    s.level_scale = 1;
    return s;
}

TEST(CarShading, IrradianceMatrixAndItsCorrection) {
    float sh[9];
    for (int i = 0; i < 9; ++i) sh[i] = float(i + 1);
    float m[4][4];
    car_irradiance_matrix(sh, m);
    EXPECT_FLOAT_EQ(m[0][0], kShC1 * 9);
    EXPECT_FLOAT_EQ(m[1][1], -kShC1 * 9);
    EXPECT_FLOAT_EQ(m[2][2], kShC3 * 7);
    EXPECT_FLOAT_EQ(m[0][3], kShC2 * 4);
    EXPECT_FLOAT_EQ(m[3][3], kShC4 * 1 - kShC5 * 7);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r][c], m[c][r]);
    // A zero direction is used as it is: -m[2][2] / 2.
    const float zero[3] = {0, 0, 0};
    EXPECT_FLOAT_EQ(car_irradiance_k(m, zero), -0.5f * m[2][2]);
    // Any other is made unit first: (0, 0, 2) gives (m22 - m22) / 2 = 0.
    const float z2[3] = {0, 0, 2};
    EXPECT_FLOAT_EQ(car_irradiance_k(m, z2), 0);
    const float x[3] = {3, 0, 0};
    EXPECT_FLOAT_EQ(car_irradiance_k(m, x), 0.5f * (m[0][0] - m[2][2]));
}

TEST(CarShading, MeshInputAndRearLamps) {
    const CarMeshInput in = car_mesh_input(0x04301234u, 0xABCD, 0x55);
    EXPECT_EQ(in.flags, 0x1234);
    EXPECT_EQ(in.kind, 0x30);
    EXPECT_EQ(in.group, 0x04);
    EXPECT_EQ(in.alpha, 0xAB);
    EXPECT_EQ(in.lamps, 0x55);
    EXPECT_EQ(sizeof(CarMeshInput), 8u);
    EXPECT_EQ(rear_lamp_level(0x18, 0.25f, 0.75f), 0.75f);
    EXPECT_EQ(rear_lamp_level(0x10, 0.25f, 0.125f), 0.25f);
    EXPECT_EQ(rear_lamp_level(0x08, 0.25f, 0.75f), 0.25f);
    EXPECT_EQ(rear_lamp_level(0x00, 0.25f, 0.75f), -1);
}

TEST(CarShading, MeshConstantsByFlagsKindAndGroup) {
    CarScene s = plain_scene();
    s.alpha_level = 0.5f;
    s.colour_level = 2;
    struct Case {
        const char* what;
        uint32_t flags;
        uint16_t lamps;
        float base[4], full[4];
        int32_t values[4], kind, blend, mode;
    } cases[] = {
        {"plain", 0x00000001, 0, {0, 0, 0, 128}, {256.2f, 256.2f, 256.2f, 128}, {20, 20, 20, 64}, 0, 88, 0},
        {"translucent",
         0x00000100,
         0,
         {128.1f, 128.1f, 128.1f, 128},
         {256.2f, 256.2f, 256.2f, 128},
         {20, 20, 20, 64},
         0,
         88,
         0},
        {"reflective kind",
         0x00200001,
         0,
         {0, 0, 0, 9.6f},
         {256.2f, 256.2f, 256.2f, 64},
         {128, 128, 128, 64},
         0x20,
         84,
         0},
        {"flag 2", 0x00000002, 0, {0, 0, 0, 128}, {256.2f, 256.2f, 256.2f, 128}, {128, 128, 128, 0}, 0, 106, 0},
        {"flag 2, kind 0x10",
         0x00100002,
         0,
         {0, 0, 0, 0},
         {256.2f, 256.2f, 256.2f, 0},
         {128, 128, 128, 0},
         0x10,
         106,
         2},
        // A lit lamp: bright, no reflection, whatever the levels.
        {"lit lamp", 0x00000041, 0x40, {192, 192, 192, 128}, {192, 192, 192, 128}, {20, 20, 20, 0}, 0, 88, 2},
        // Group 4 keeps its own alpha byte and blend 88 whatever its flags.
        {"group 4",
         0x04300302,
         0,
         {128.1f, 128.1f, 128.1f, 0x7B},
         {256.2f, 256.2f, 256.2f, 0x7B},
         {20, 20, 20, 0},
         68,
         88,
         0},
    };
    for (const Case& c : cases) {
        const CarMeshConstants k = car_mesh_constants(s, car_mesh_input(c.flags, 0x7B00, c.lamps));
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(k.base[i], c.base[i]) << c.what << " base " << i;
            EXPECT_FLOAT_EQ(k.full[i], c.full[i]) << c.what << " full " << i;
            EXPECT_EQ(k.values[i], c.values[i]) << c.what << " value " << i;
        }
        EXPECT_EQ(k.kind, c.kind) << c.what;
        EXPECT_EQ(k.blend, c.blend) << c.what;
        EXPECT_EQ(k.mode, c.mode) << c.what;
        EXPECT_EQ(k.alpha_value, c.flags >> 24 == 4 ? 0 : 0x7B) << c.what;
    }
}

TEST(CarShading, SaturationAtTwoToThe31) {
    EXPECT_EQ(saturated(2147483648.0f), INT_MAX);
    EXPECT_EQ(saturated(1e20f), INT_MAX);
    EXPECT_EQ(saturated(-2147483648.0f), INT_MIN);
    EXPECT_EQ(saturated(-1e20f), INT_MIN);
    EXPECT_EQ(saturated(-2.9f), -2);
    EXPECT_EQ(saturated(2147483520.0f), 2147483520);  // the largest float below 2^31
    CarScene s = plain_scene();
    s.level_scale = 16777216;  // x 128 = 2^31
    const CarMeshInput in = car_mesh_input(0x1, 0x8000, 0);
    EXPECT_EQ(car_mesh_constants(s, in).alpha_value, INT_MAX);
    EXPECT_EQ(car_mesh_constants(s, in).values[3], INT_MAX);
    s.level_scale = -16777216;
    EXPECT_EQ(car_mesh_constants(s, in).alpha_value, INT_MIN);
    EXPECT_EQ(car_mesh_constants(s, in).values[3], INT_MIN);
}

TEST(CarShading, ALampLitPartWay) {
    const CarScene s = plain_scene();
    // A rear lamp (flag 0x8) whose lamp bit is switched on.
    const CarMeshInput in = car_mesh_input(0x09, 0x8000, 0x08);
    CarMeshInput unlit = in, lit = in;
    unlit.lamps = 0;
    const CarMeshConstants off = car_mesh_constants(s, unlit);
    const CarMeshConstants on = car_mesh_constants(s, lit);
    ASSERT_EQ(on.mode, 2);
    ASSERT_EQ(off.mode, 0);
    const CarMeshConstants q = car_mesh_constants_level(s, in, 0.25f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q.base[i], off.base[i] + 0.25f * (on.base[i] - off.base[i])) << i;
        EXPECT_FLOAT_EQ(q.full[i], off.full[i] + 0.25f * (on.full[i] - off.full[i])) << i;
    }
    EXPECT_FLOAT_EQ(q.base[0], 48);
    EXPECT_EQ(q.values[3], 96);  // 128 a quarter of the way to 0
    EXPECT_EQ(q.mode, off.mode);
    EXPECT_EQ(q.blend, off.blend);
    const CarMeshConstants one = car_mesh_constants_level(s, in, 1);
    EXPECT_EQ(std::memcmp(&one, &on, sizeof on), 0);
    const CarMeshConstants none = car_mesh_constants_level(s, in, -3);
    EXPECT_EQ(std::memcmp(&none, &off, sizeof off), 0);
    // A lamp lit by another switch (0x40) is lit at any level.
    const CarMeshInput head = car_mesh_input(0x49, 0x8000, 0x40);
    const CarMeshConstants h = car_mesh_constants_level(s, head, 0);
    EXPECT_EQ(h.mode, 2);
}

TEST(CarShading, PartConstants) {
    CarScene s = plain_scene();
    s.eye[2] = 5;
    s.up[1] = 1;
    s.sh[0] = 1 / kShC4;
    s.sh[4] = 2;
    CarPartInput in;
    for (int k = 0; k < 3; ++k) in.rows[k][k] = 1;
    in.centre[0] = 3, in.centre[2] = 1;  // d = (3, 0, -4)
    in.use_scene_light = 1;
    in.normal_bias = 0.25f;
    const CarPartConstants c = car_part_constants(s, in);
    float m[4][4];
    car_irradiance_matrix(s.sh, m);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c.light[4 * r + k], m[r][k]);
    EXPECT_FLOAT_EQ(c.view_dir[0], 0.6f);
    EXPECT_FLOAT_EQ(c.view_dir[2], -0.8f);
    EXPECT_EQ(c.normal_bias, 0.25f);
    const float basis[12] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 5};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(c.basis[i], basis[i]) << i;
    // A part turned a quarter about y sees the light turned with it.
    CarPartInput turned = in;
    turned.rows[0][0] = 0, turned.rows[0][2] = -1, turned.rows[2][0] = 1, turned.rows[2][2] = 0;
    const CarPartConstants t = car_part_constants(s, turned);
    EXPECT_FLOAT_EQ(t.light[0], m[2][2]);
    EXPECT_FLOAT_EQ(t.light[15], m[3][3]);
    in.use_scene_light = 0;
    in.light[5] = 7;
    EXPECT_EQ(car_part_constants(s, in).light[5], 7);
}

TEST(CarShading, ABatchOfVertices) {
    std::vector<q9test::CarVertex> batch(5);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].x = float(i);
        batch[i].y = 1;
        batch[i].z = 0;
        batch[i].nx = 128, batch[i].ny = 128, batch[i].nz = 192;  // (0, 0, 0.5)
        batch[i].u = uint16_t(4096 * (i + 1));
        batch[i].v = 2048;
    }
    batch[0].y = 0;
    batch[3].no_draw = true;
    // Vertex 4: a word outside the zones (weight about a half) and zone 2
    // (k = 8) with weight a quarter.
    batch[4].deform0 = 0x7FFF;
    batch[4].deform1 = 16392;
    auto vu = std::make_unique<VuMemory>();
    const auto q = q9test::car_batch_quadwords(batch);
    for (size_t i = 0; i < q.size(); ++i)
        for (int c = 0; c < 4; ++c) vu->q[i][c] = q[i][size_t(c)];

    CarScene s = plain_scene();
    s.eye[2] = 5;
    s.up[1] = 1;
    // x and y as they are, w = 2 everywhere.
    const float view[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2};
    std::memcpy(s.view, view, sizeof view);
    s.scale[0] = s.scale[1] = s.scale[2] = 1;
    CarPartInput in;
    for (int k = 0; k < 3; ++k) in.rows[k][k] = 1;
    in.light[15] = 1;  // E = 1 whatever the normal
    in.light[10] = 4;  // plus 4 nz^2 = 1: E = 2
    in.deform = 1;
    in.zones[2][0] = in.zones[2][4] = in.zones[2][8] = 1;
    in.zones[2][9] = 10;
    const CarPartConstants part = car_part_constants(s, in);
    CarMeshConstants mesh;
    mesh.base[0] = 10, mesh.full[0] = 20;
    mesh.base[3] = 0, mesh.full[3] = 128;
    std::vector<CarVertexOut> out(2);
    car_batch(*vu, 5, s, part, mesh, in, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_FLOAT_EQ(out[1].light, 2);
    EXPECT_EQ(out[1].colour[0], 30);  // 10 + 2 x (20 - 10)
    EXPECT_FLOAT_EQ(out[1].normal[2], 0.5f);
    EXPECT_FLOAT_EQ(out[2].q, 0.5f);
    EXPECT_FLOAT_EQ(out[2].uv[0], 3 * 0.5f);
    EXPECT_FLOAT_EQ(out[2].uv[1], 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(out[2].screen[0], 2.0f / 2 - 0.5f);
    EXPECT_EQ(out[2].flags, 0);
    EXPECT_EQ(out[3].flags, 1);
    // The outside word adds nothing but its weight leaves the rest: p is
    // (1 - a) p plus b x the zone's move.
    const float a = float(0x7FFF) / 65535.0f, b = 16392.0f / 65535.0f;
    EXPECT_NEAR(out[4].position[0], (1 - a) * 4 + b * 10, 1e-5);
    EXPECT_NEAR(out[4].position[1], (1 - a) * 1, 1e-5);
    EXPECT_NEAR(out[4].normal[2], (1 - a) * 0.5f, 1e-5);
    // Straight toward the viewer, the reflection is the map's centre.
    EXPECT_FLOAT_EQ(out[0].env_uv[0], 0.5f);
    EXPECT_FLOAT_EQ(out[0].env_uv[1], 0.5f);
    // The alpha falls from full by (2|g| - g^2) of the way to the base, g the
    // normal along the view: g = -0.5 gives 128 - 0.75 x 128.
    EXPECT_EQ(out[0].colour[3], 32);
}

}  // namespace
