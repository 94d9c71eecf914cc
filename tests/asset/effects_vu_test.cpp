// The VU1 effects on the edges of their rules, with golden values: coronas,
// trails, popcorn particles and sparks on small hand-made scenes whose
// results can be worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "asset/effects_corona.h"
#include "asset/effects_fixed.h"
#include "asset/effects_particles.h"
#include "asset/effects_trail.h"
#include "asset/vu_float.h"

namespace {

using namespace q9asset;

// ------------------------------------------------------------------ coronas

// A camera whose X/W and Y/W run 0..1, spans of 64 (so x and y pass through
// unscaled), Z = W / 2 and a range scale of 1.
std::vector<uint8_t> corona_memory(float x_span = 64.0f) {
    std::vector<uint8_t> vu(0x220);
    auto put = [&](uint32_t at, float v) { std::memcpy(&vu[at], &v, 4); };
    const float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}, {0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) put(0xE0 + 0x10 * r + 4 * k, rows[r][k]);
    put(0x218, x_span);
    put(0x21C, 64.0f);
    put(0x198, 0.5f);
    put(0x170, 2048.0f);
    put(0x174, 2048.0f);
    put(0x168, 1000.0f);
    put(0x200, 1.0f);
    put(0x204, 1.0f);
    put(0x208, 1.0f);
    return vu;
}

CoronaSlotWords slot(float x, float range, float r, float g, float b, float z = 10.0f) {
    return {{x, 0.0f, z, range, r, g, b, 1.0f}};
}

TEST(Coronas, CameraWordsAndGifTag) {
    const std::vector<uint8_t> vu = corona_memory();
    const CoronaCamera cam = corona_camera(vu.data());
    EXPECT_EQ(cam.w[32], 0u);
    EXPECT_EQ(cam.w[33], 0x502B4000u);
    EXPECT_EQ(cam.w[34], 0x00042412u);
    EXPECT_EQ(cam.w[35], 0u);
    EXPECT_EQ(cam.f(16), 128.0f);  // span + 64
    EXPECT_EQ(cam.f(11), 1.0f);    // row 2's normalised z
    EXPECT_EQ(cam.f(28), 8.0f);
    EXPECT_TRUE(corona_sprites(cam, {}).empty());
}

TEST(Coronas, ClipRangeAndColourFloorEdges) {
    const CoronaCamera cam = corona_camera(corona_memory().data());
    const float above_16 = std::nextafter(16.0f, 100.0f);
    struct Row {
        const char* what;
        CoronaSlotWords s;
        bool drawn;
    } rows[] = {
        {"X = +|W|", slot(10.0f, 20, 100, 100, 100), true},
        {"X = -|W|", slot(-10.0f, 20, 100, 100, 100), true},
        {"X a hair outside", slot(std::nextafter(10.0f, 11.0f), 20, 100, 100, 100), false},
        {"range = |W|", slot(0, 10, 100, 100, 100), false},
        // Just above: the fade leaves about 1e-7 of the colour, so a bright one.
        {"range just above |W|", slot(0, std::nextafter(10.0f, 11.0f), 1e9f, 0, 0), true},
        {"R = G = B = 8.0 after the fade", slot(0, 20, 16, 16, 16), false},
        {"one channel a step above 8.0", slot(0, 20, 16, above_16, 16), true},
        // The program tests against |W| only: a point behind the camera passes.
        {"W negative", slot(0, 20, 100, 100, 100, -10.0f), true},
    };
    for (const Row& row : rows) {
        const auto sprites = corona_sprites(cam, {row.s});
        EXPECT_EQ(sprites.size(), row.drawn ? 1u : 0u) << row.what;
    }
}

TEST(Coronas, SpriteFields) {
    const CoronaCamera cam = corona_camera(corona_memory().data());
    const auto sprites = corona_sprites(cam, {slot(100, 1, 1, 1, 1), slot(0, 20, 300, 100, 50)});
    ASSERT_EQ(sprites.size(), 1u);
    const CoronaSprite& s = sprites[0];
    EXPECT_EQ(s.slot, 1);  // the index in the input list, not in the output
    // Fade W / range = 0.5: colours halved; 150 keeps its low byte.
    EXPECT_EQ(s.r, 150);
    EXPECT_EQ(s.g, 50);
    EXPECT_EQ(s.b, 25);
    EXPECT_EQ(s.rgba[0], 150);
    EXPECT_EQ(s.rgba[3], 128);
    EXPECT_EQ(s.w, 10.0f);
    EXPECT_EQ(s.near, 9.5f);
    EXPECT_EQ(s.s0, 0.0f);
    EXPECT_EQ(s.t0, 0.0f);
    EXPECT_EQ(s.q0, s.q1);
    EXPECT_EQ(s.s1, s.q1);
    EXPECT_EQ(s.t1, s.q1);
    EXPECT_LT(s.x0, s.x1);
    EXPECT_LT(s.y0, s.y1);
}

TEST(Coronas, ZeroGuardSpanSaturatesInsteadOfInfinity) {
    // A span of -64 makes the guard span w16 zero: 1 / w16 is the largest float.
    const CoronaCamera cam = corona_camera(corona_memory(-64.0f).data());
    for (const CoronaSprite& s : corona_sprites(cam, {slot(0.001f, 20, 100, 100, 100)})) {
        for (float f : {s.q0, s.w, s.near}) EXPECT_FALSE(std::isinf(f) || std::isnan(f));
        EXPECT_TRUE(s.x0 == 0 || s.x0 == 0xFFFF || s.x1 == 0 || s.x1 == 0xFFFF);
    }
}

TEST(Coronas, FixedPointConversion) {
    EXPECT_EQ(gs_xy_fixed(1e10f), 0xFFFFu);
    EXPECT_EQ(gs_xy_fixed(-1e10f), 0u);
    EXPECT_EQ(gs_xy_fixed(-1.0f), 0xFFF0u);  // negative values keep their low 16 bits
    EXPECT_EQ(gs_xy_fixed(4096.0625f), 0x0001u);
    EXPECT_EQ(gs_z_fixed(1e10f), 0xFFFFFFu);
    EXPECT_EQ(gs_z_fixed(-1e10f), 0u);
    EXPECT_EQ(gs_z_fixed(100.0f), 100u);
    EXPECT_EQ(gs_z_fixed(-1.0f), 0xFFFFFFu);
}

// ------------------------------------------------------------------- trails

struct TrailScene {
    uint32_t params[12];
    TrailEmitterInput input;
};

// Width 2 at age 0 and 4 at age 1 (life 1), colour 10 -> 300.
TrailScene trail_scene(int count) {
    std::vector<uint8_t> block(80);
    auto put = [&](int word, float v) { std::memcpy(&block[4 * word], &v, 4); };
    put(9, 2.0f);
    put(10, 4.0f);
    for (int k = 0; k < 4; ++k) {
        put(11 + k, 10.0f);
        put(15 + k, 300.0f);
    }
    put(19, 1.0f);
    TrailScene s;
    trail_vu_params(block.data(), s.params);
    std::vector<uint8_t> record(304);
    for (int i = 0; i < 16; ++i) {
        const float p[4] = {float(i), 0.0f, 10.0f, float(i)};
        std::memcpy(&record[16 * i], p, 16);
        record[256 + 3 * i] = 0;
        record[256 + 3 * i + 1] = 127;
        record[256 + 3 * i + 2] = uint8_t(-127);
    }
    s.input = trail_emitter_from_guest(int8_t(count), record.data());
    return s;
}

TEST(Trails, ParametersFromTheGuestBlock) {
    const TrailScene s = trail_scene(4);
    EXPECT_EQ(bits_float(s.params[0]), 1.0f);  // half width
    EXPECT_EQ(bits_float(s.params[1]), 1.0f);  // (4 - 2) / 1 / 2
    EXPECT_EQ(bits_float(s.params[2]), 1.0f);  // 1 / life
    EXPECT_EQ(s.params[3], 0u);
    EXPECT_EQ(bits_float(s.params[4]), 10.0f);
    EXPECT_EQ(bits_float(s.params[8]), 290.0f);
    // A life with exponent 0: the age rate is the largest float of its sign.
    std::vector<uint8_t> block(80);
    const uint32_t negative_tiny = 0x80000001;
    std::memcpy(&block[4 * 19], &negative_tiny, 4);
    uint32_t out[12];
    trail_vu_params(block.data(), out);
    EXPECT_EQ(out[2], 0xFF7FFFFFu);
}

TEST(Trails, RibbonEdges) {
    for (int count : {-3, 0, 1}) {
        const TrailScene s = trail_scene(count);
        const TrailRibbon r = trail_ribbon(s.params, 0.0f, s.input);
        EXPECT_EQ(r.count, 0);
        EXPECT_TRUE(r.vertices.empty());
        std::vector<TrailGsVertex> out(3);
        EXPECT_EQ(trail_project(TrailCamera{}, r, out), 0);
        EXPECT_TRUE(out.empty());
    }
    // A count above 16 uses the 16 points there are.
    TrailScene many = trail_scene(100);
    EXPECT_EQ(trail_ribbon(many.params, 20.0f, many.input).count, 16);

    // The last point at the first one's time: one point fewer; no later point: empty.
    TrailScene s = trail_scene(4);
    s.input.points[3][3] = 0.0f;
    EXPECT_EQ(trail_ribbon(s.params, 5.0f, s.input).count, 3);
    for (int i = 1; i < 4; ++i) s.input.points[i][3] = 0.0f;
    EXPECT_EQ(trail_ribbon(s.params, 5.0f, s.input).count, 0);
}

TEST(Trails, RibbonVertices) {
    TrailScene s = trail_scene(4);
    s.input.points[2][3] = 4.5f;  // recorded after the time: a negative age, used as it is
    const TrailRibbon r = trail_ribbon(s.params, 4.0f, s.input);
    ASSERT_EQ(r.count, 4);
    ASSERT_EQ(r.vertices.size(), 8u);
    // Point 0 (age 4, held at 1): no width, colour 300 -> byte 44.
    for (int side = 0; side < 2; ++side) {
        const TrailRibbonVertex& v = r.vertices[size_t(side)];
        EXPECT_EQ(v.position[0], 0.0f);
        EXPECT_EQ(v.position[1], 0.0f);
        EXPECT_EQ(v.position[2], 10.0f);
        EXPECT_EQ(v.colour[0], 300);
        EXPECT_EQ(v.colour_bytes[0], 44);
        EXPECT_EQ(v.kick, 0);
        EXPECT_EQ(v.side, side);
        EXPECT_EQ(v.v, float(side));
    }
    // Point 1 (age 3, held at 1): half width (1 + 1 x 1) / 127 x 127 along (0, 127, -127).
    const TrailRibbonVertex& p1 = r.vertices[2];
    EXPECT_EQ(p1.kick, 1);
    EXPECT_EQ(p1.point, 1);
    EXPECT_EQ(p1.u, 1.0f);
    EXPECT_NEAR(p1.position[1], 2.0f, 1e-4);
    EXPECT_NEAR(p1.position[2], 8.0f, 1e-4);
    EXPECT_NEAR(r.vertices[3].position[1], -2.0f, 1e-4);
    // Point 2: age -0.5, colour 10 + 290 x -0.5 = -135.
    EXPECT_EQ(r.vertices[4].colour[0], -135);
    EXPECT_EQ(r.vertices[4].colour_bytes[0], uint8_t(-135));
}

// Camera rows as the corona's, scales 1, fog = W x 1 - 10 x 1.
TrailCamera trail_camera() {
    TrailCamera c;
    auto put = [&](int i, float v) { c.w[i] = float_bits(v); };
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 1, 1}, {0, 0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) put(4 * r + k, rows[r][k]);
    put(16, 1.0f);
    put(17, 1.0f);
    put(18, 100.0f);
    put(19, 1.0f);
    put(20, 2048.0f);
    put(21, 2048.0f);
    put(23, 10.0f);
    put(25, 1.0f);
    put(29, 1.0f);
    put(30, 1.0f);
    put(26, -1.0f);
    return c;
}

TEST(Trails, ProjectionFogAndClipSummary) {
    const TrailCamera cam = trail_camera();
    TrailScene s = trail_scene(2);
    s.input.points[0][0] = 0.0f;
    s.input.points[1][0] = 1.0f;
    struct Row {
        float z0, z1, x;
        int result;
    } rows[] = {
        {5, 300, 0, 2},     // inside: fog 0 (below) and 255 (above)
        {10, 10, -100, 1},  // all left of the screen
        {10, 10, 5, 3},     // some outside
    };
    for (const Row& row : rows) {
        s.input.points[0][2] = row.z0;
        s.input.points[1][2] = row.z1;
        s.input.points[0][0] = row.x;
        s.input.points[1][0] = row.x == 5 ? 100.0f : row.x;
        const TrailRibbon r = trail_ribbon(s.params, 1.0f, s.input);
        std::vector<TrailGsVertex> gs;
        EXPECT_EQ(trail_project(cam, r, gs), row.result) << row.z0 << " " << row.x;
        ASSERT_EQ(gs.size(), 4u);
        if (row.result == 2) {
            EXPECT_EQ(gs[0].fog, 0);
            EXPECT_EQ(gs[3].fog, 255);
            EXPECT_EQ(gs[0].adc, 0);
            EXPECT_EQ(gs[0].Z, gs[0].W);
            EXPECT_EQ(gs[0].Q, vu_div_double(1.0f, 5.0f));  // cut, not rounded
            EXPECT_EQ(gs[1].T, gs[1].Q);                    // side 1: v = 1
        }
    }
    TrailRibbon none;
    none.count = 2;
    std::vector<TrailGsVertex> gs;
    EXPECT_EQ(trail_project(cam, none, gs), 1);
}

TEST(Trails, AlphaRegister) {
    EXPECT_EQ(trail_alpha_reg(0x80AB3344u), 0x0000008000000044ull);
    EXPECT_EQ(trail_alpha_reg(0x00FFFF00u), 0u);
}

// ------------------------------------------------------------------ popcorn

// clip = (x, y, z x P1 + P0, z) with near 1 and far 100; time 10, lifetime 5;
// no gravity, colours from params 5..8 (x128), quadword 14 = {0, 0, 1, 1}.
struct PopcornScene {
    PopcornParams params;
    PopcornCamera camera;
    uint32_t scale[4], offset[4], offset2[4];
    PopcornVuStatic block;
    PopcornSetup setup;
    void build() {
        block = popcorn_vu_static(params, camera, 0, scale, offset, offset2, float_bits(10.0f), 0);
        setup = popcorn_setup(block);
    }
};

PopcornScene popcorn_scene() {
    PopcornScene s;
    auto p = [&](int i, float v) { s.params.p[i] = float_bits(v); };
    auto c = [&](int i, float v) { s.camera.c[i] = float_bits(v); };
    p(3, 5.0f);
    p(4, 1.0f);
    for (int k = 0; k < 4; ++k) {
        p(5 + k, 1.0f);
        p(9 + k, 0.5f);
        p(13 + k, 1.0f);
    }
    p(17, 1000.0f);
    c(0, 0.5f);
    c(4, 0.5f);
    c(6, 0.5f);
    c(7, 0.5f);
    c(8, 1.0f);
    c(13, 1.0f);
    c(14, 1.0f);
    c(15, 1.0f);
    c(16, 100.0f);
    const float scale[4] = {640, 448, 100, 0}, offset[4] = {2048, 2048, 0, 0};
    for (int k = 0; k < 4; ++k) {
        s.scale[k] = float_bits(scale[k]);
        s.offset[k] = float_bits(offset[k]);
        s.offset2[k] = 0;
    }
    s.build();
    return s;
}

// One group: birth times t[0..3], starts a[k] (x, y, z, floor), no velocity.
std::vector<uint32_t> popcorn_group(const float* t, const float (*a)[4]) {
    std::vector<uint32_t> g(kParticleGroupWords);
    for (int k = 0; k < 4; ++k) {
        g[size_t(k)] = float_bits(t[k]);
        for (int l = 0; l < 4; ++l) g[size_t(4 + 8 * k + l)] = float_bits(a[k][l]);
    }
    return g;
}

TEST(Popcorn, ConstantBlock) {
    const PopcornScene s = popcorn_scene();
    EXPECT_EQ(s.block.q[13][0], 0u);
    EXPECT_EQ(s.block.q[13][1], 0x402B4000u);
    EXPECT_EQ(s.block.q[13][2], 0x4124u);
    EXPECT_EQ(s.block.q[13][3], 0u);
    EXPECT_EQ(s.block.q[8][2], 0x3E4CCCCDu);  // 1 x (0 + 0.2): the single 0.2
    EXPECT_EQ(s.block.q[14][2], float_bits(1.0f));
    EXPECT_EQ(s.block.q[15][3], float_bits(1.0f));
    EXPECT_EQ(bits_float(s.block.q[9][0]), 128.0f);
    // Far = MIN(c16, p17) = 100; lane 2 of quadwords 2 and 3 holds it.
    EXPECT_EQ(bits_float(s.block.q[2][2]), 100.0f);
    EXPECT_EQ(bits_float(s.block.q[3][2]), 100.0f);
    EXPECT_EQ(s.setup.s[26], 10.0f);
    EXPECT_EQ(s.setup.s[27], 5.0f);

    // near = far: the division gives the largest float, never an infinity.
    PopcornScene same = popcorn_scene();
    same.camera.c[15] = float_bits(100.0f);
    same.build();
    for (const auto& q : same.block.q)
        for (uint32_t w : q) EXPECT_NE(w >> 23 & 0xFF, 255u);
    for (float f : same.setup.s) EXPECT_FALSE(std::isinf(f) || std::isnan(f));
}

TEST(Popcorn, BirthTimesAndFloor) {
    const PopcornScene s = popcorn_scene();
    const float t[4] = {10.0f, 5.0f, 7.0f, std::nextafter(5.0f, 0.0f)};
    const float a[4][4] = {{0, 0, 10, -100}, {1, 2, 10, -100}, {0, -3, 10, 1}, {0, 0, 10, -100}};
    const std::vector<uint32_t> g = popcorn_group(t, a);
    std::vector<PopcornParticle> parts;
    popcorn_particles(s.setup, g.data(), 1, nullptr, parts);
    // Born at the time: not live; at time - lifetime: live; before it: not live.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].index, 1);
    EXPECT_EQ(parts[0].age2, 25.0f);
    EXPECT_EQ(parts[1].index, 2);
    EXPECT_EQ(parts[1].position[1], 1.0f);  // y -3 rests on its floor 1
    // The colour runs from 128 to 64 over the squared lifetime: at age 3, 128 - 64 x 9 / 25.
    EXPECT_NEAR(parts[1].colour[0], 128.0f - 64.0f * 9.0f / 25.0f, 1e-3);
    // The override vector replaces group 0 particle 1's start.
    const uint32_t over[4] = {float_bits(7.0f), 0, float_bits(10.0f), float_bits(-100.0f)};
    popcorn_particles(s.setup, g.data(), 1, over, parts);
    EXPECT_EQ(parts[0].position[0], 7.0f);
}

TEST(Popcorn, ClipEdgesAndSaturatedColour) {
    PopcornScene s = popcorn_scene();
    std::vector<PopcornParticle> parts(4);
    const float xs[4] = {10.0f, std::nextafter(10.0f, 11.0f), 1.0f, 0.0f};
    const float zs[4] = {10.0f, 10.0f, 0.0f, 10.0f};
    for (int i = 0; i < 4; ++i) {
        parts[size_t(i)].index = i;
        parts[size_t(i)].position[0] = xs[i];
        parts[size_t(i)].position[2] = zs[i];
        parts[size_t(i)].colour[0] = 3e38f;
        parts[size_t(i)].colour[1] = -5.0f;
    }
    PopcornStState st = popcorn_st_start(s.setup);
    std::vector<PopcornSprite> sprites;
    std::vector<int32_t> culled;
    popcorn_project(s.setup, parts, st, sprites, &culled);
    // |x| = |w| is drawn; a hair beyond, or w = 0 with x = 1, is culled.
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0].index, 0);
    EXPECT_EQ(sprites[1].index, 3);
    EXPECT_EQ(culled, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(sprites[0].rgba[0], 0x7FFFFFFF);
    EXPECT_EQ(sprites[0].rgba[1], -5);
    // Size falls off with the square root of the distance: half size s28 x sqrt(10).
    const float half = s.setup.s[28] * std::sqrt(10.0f);
    EXPECT_NEAR((sprites[1].corner1[0] - sprites[1].corner0[0]) / 16.0, 2 * half / 10.0, 0.2);
}

TEST(Popcorn, TextureToggleFromAFreshStateAndAcrossCalls) {
    const PopcornScene s = popcorn_scene();
    std::vector<PopcornParticle> parts(3);
    for (PopcornParticle& p : parts) p.position[2] = 10.0f;
    PopcornStState st = popcorn_st_start(s.setup);
    std::vector<PopcornSprite> sprites;
    popcorn_project(s.setup, parts, st, sprites);
    ASSERT_EQ(sprites.size(), 3u);
    const float want[3][4] = {{0, 0, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sprites[size_t(i)].st0[0], want[i][0]) << i;
        EXPECT_EQ(sprites[size_t(i)].st0[1], want[i][1]) << i;
        EXPECT_EQ(sprites[size_t(i)].st1[0], want[i][2]) << i;
        EXPECT_EQ(sprites[size_t(i)].st1[1], want[i][3]) << i;
    }
    // The next call flips once more before its first sprite.
    popcorn_project(s.setup, std::vector<PopcornParticle>(parts.begin(), parts.begin() + 1), st, sprites);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].st0[0], 1.0f);
    EXPECT_EQ(sprites[0].st1[0], 1.0f);
}

TEST(Popcorn, AlphaTableAndHelpers) {
    const uint64_t table[3] = {0x44, 0x48, 0x8000000044ull};
    PopcornParams p;
    p.p[2] = 2;
    EXPECT_EQ(popcorn_alpha(table, 3, p), 0x8000000044ull);
    p.p[2] = 3;
    EXPECT_EQ(popcorn_alpha(table, 3, p), 0u);
    p.p[2] = 0xFFFFFFFF;
    EXPECT_EQ(popcorn_alpha(table, 3, p), 0u);
    EXPECT_EQ(float_bits(p.f(0x08)), 0xFFFFFFFFu);

    const PopcornScene s = popcorn_scene();
    float fade[4];
    popcorn_fade(s.setup, float_bits(50.0f), fade);
    EXPECT_EQ(fade[0], 1.0f);  // the multipliers are 1 at the far distance
    EXPECT_FLOAT_EQ(popcorn_view_half_extent(s.setup, -16.0f), 4.0f * s.setup.s[30]);
}

// ------------------------------------------------------------------- sparks

// Frames whose clip matrix gives (x, y, z / 2, z), times 10, 9, 8, ...
struct SparkScene {
    SparkParams params;
    SparkFrame frames[kSparkFrames];
    SparkVuStatic block;
    void build() {
        const uint32_t screen[4] = {float_bits(2048.0f), float_bits(2048.0f), 0, float_bits(100.0f)};
        const uint32_t further[4] = {};
        block = spark_vu_static(params, float_bits(1.0f), 7, screen, further, frames);
    }
};

SparkScene spark_scene() {
    SparkScene s;
    for (int k = 0; k < kSparkFrames; ++k) {
        float* f = s.frames[k].f;
        f[0] = 1;
        f[5] = 1;
        f[10] = 0.5f;
        f[11] = 1;
        f[16] = f[17] = f[18] = f[19] = 1;
        f[20] = 10.0f - float(k);
    }
    s.params.p[22] = float_bits(0.5f);  // band half-width
    s.params.p[23] = float_bits(1.0f);
    s.params.p[27] = float_bits(0.0f);
    s.params.p[28] = float_bits(0.25f);
    s.params.p[29] = float_bits(1.0f);
    s.params.p[30] = float_bits(0.75f);
    s.build();
    return s;
}

std::vector<uint32_t> spark_group(const float* t, const float (*a)[4]) { return popcorn_group(t, a); }

TEST(Sparks, FrameFromTheCameraRecord) {
    std::vector<uint8_t> cam(0x220);
    auto put = [&](int n, float v) { std::memcpy(&cam[4 * size_t(n)], &v, 4); };
    put(56, 0.5f);
    put(61, 0.5f);
    put(66, 1.0f);
    put(99, 1000.0f);
    put(103, 0.5f);
    put(128, 2.0f);
    put(129, 2.0f);
    put(130, 1.0f);
    put(131, 1.0f);
    put(134, 256.0f);
    put(135, 256.0f);
    SparkFrame prev;
    prev.f[21] = 1.5f;
    prev.f[23] = -2.0f;
    const SparkFrame a = spark_frame_set(cam.data(), 3.0f, prev);
    put(103, 0.012f);
    const SparkFrame b = spark_frame_set(cam.data(), 3.0f, prev);
    // A near distance above 0.012 is used as 0.012.
    EXPECT_EQ(std::memcmp(a.f, b.f, sizeof a.f), 0);
    EXPECT_EQ(a.f[20], 3.0f);
    EXPECT_EQ(a.f[21], 1.5f);
    EXPECT_EQ(a.f[23], -2.0f);
    EXPECT_EQ(a.f[16], 4.0f);    // 2 / (256 / 512)
    EXPECT_EQ(a.f[18], 128.0f);  // 0.5 x 256 x 1
    EXPECT_EQ(a.f[0], 0.5f);     // (2 x 0.5 - 0) x 0.5
}

TEST(Sparks, Intervals) {
    SparkScene s = spark_scene();
    // Frame times run back from frame 0: differences are negative, below any
    // positive limit; the limit test here uses times that run forward.
    for (int k = 0; k < kSparkFrames; ++k) s.frames[k].f[20] = float(k);
    EXPECT_EQ(spark_intervals(s.frames, float_bits(0.5f)), 1);     // frame 1 fails at once
    EXPECT_EQ(spark_intervals(s.frames, float_bits(100.0f)), 17);  // all pass
    EXPECT_EQ(spark_intervals(s.frames, float_bits(5.0f)), 5);
    s.frames[4].f[20] = 3.0f;  // frames 3 and 4 share a time
    EXPECT_EQ(spark_intervals(s.frames, float_bits(100.0f)), 3);
}

TEST(Sparks, SegmentsAreStrictAtBothEnds) {
    const SparkScene s = spark_scene();
    // Segment 0: tb = 10, tb1 = 9; ITOP 2 x h5 1 = lifetime 2, earliest 8.
    const float t[4] = {9.0f, 8.0f, 8.5f, std::nextafter(9.0f, 0.0f)};
    const float a[4][4] = {{0, 0, 10, -100}, {0, 0, 10, -100}, {1, 0, 10, -100}, {2, 0, 10, -100}};
    const std::vector<uint32_t> g = spark_group(t, a);
    std::vector<SparkSegment> segs;
    spark_segments(s.block, 0, 2, g.data(), 1, segs);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].index, 2);
    EXPECT_EQ(segs[1].index, 3);
    for (int b : {-1, 17, 1000}) {
        spark_segments(s.block, b, 2, g.data(), 1, segs);
        EXPECT_TRUE(segs.empty()) << b;
    }
}

TEST(Sparks, ZeroLengthSegmentAndCulling) {
    const SparkScene s = spark_scene();
    std::vector<SparkSegment> segs(2);
    for (int l = 0; l < 3; ++l) segs[0].end0[l] = segs[0].end1[l] = (l == 2 ? 10.0f : 1.0f);
    segs[1] = segs[0];
    segs[1].index = 1;
    segs[1].end1[0] = 50.0f;  // one end outside the clip volume
    std::vector<SparkQuad> quads;
    std::vector<int32_t> culled;
    spark_project(s.block, 0, segs, quads, &culled);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(culled, std::vector<int32_t>{1});
    const SparkQuad& q = quads[0];
    // Both ends on one point: the offset is zero, all corners on the ends.
    for (const auto& corner : q.corners) {
        EXPECT_EQ(corner[0], 1.0f);
        EXPECT_EQ(corner[1], 1.0f);
        EXPECT_EQ(corner[2], 10.0f);
    }
    float T[2], S[2];
    spark_st(s.block, 0, T, S);
    EXPECT_EQ(T[0], 0.0f);
    EXPECT_EQ(T[1], 1.0f);  // T0 + slope 1 x (10 - 9)
    EXPECT_EQ(S[0], 0.25f);
    EXPECT_EQ(S[1], 0.75f);
    const int no_kick[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.vertices[i].no_kick, no_kick[i]);
        EXPECT_EQ(q.vertices[i].q, 1.0f);
        EXPECT_EQ(q.vertices[i].t, i < 2 ? T[0] : T[1]);
        EXPECT_EQ(q.vertices[i].s, i % 2 == 0 ? S[0] : S[1]);
        EXPECT_EQ(q.vertices[i].x, int32_t((2048.0f + 0.1f) * 16));  // 2048 + 1 / 10
    }
    // Without screen coordinates they stay 0.
    spark_project(s.block, 0, segs, quads, nullptr, false);
    EXPECT_EQ(quads[0].vertices[0].x, 0);
}

TEST(Sparks, BandKeepsItsHalfWidth) {
    const SparkScene s = spark_scene();
    std::vector<SparkSegment> segs(1);
    const float e0[4] = {0, 0, 10, 0}, e1[4] = {2, 0, 10, 0};
    std::memcpy(segs[0].end0, e0, 16);
    std::memcpy(segs[0].end1, e1, 16);
    std::vector<SparkQuad> quads;
    spark_project(s.block, 0, segs, quads);
    ASSERT_EQ(quads.size(), 1u);
    // A horizontal segment: the corners lie 0.5 above and below in band space.
    EXPECT_NEAR(std::fabs(quads[0].corners[0][1] - quads[0].corners[1][1]), 1.0f, 1e-5);
}

TEST(Sparks, RenderableArrays) {
    SparkParams p;
    const float lifetimes[4] = {1, 4, 2, 3};
    for (int k = 0; k < 4; ++k) p.p[16 + k] = float_bits(lifetimes[k]);
    bool second = true;
    EXPECT_TRUE(spark_array_renderable(p, float_bits(4.5f), float_bits(1.0f), float_bits(0.0f), true, &second));
    EXPECT_FALSE(second);
    EXPECT_FALSE(spark_array_renderable(p, float_bits(6.0f), float_bits(1.0f), float_bits(3.0f), false, &second));
    EXPECT_TRUE(spark_array_renderable(p, float_bits(6.0f), float_bits(1.0f), float_bits(3.0f), true, &second));
    EXPECT_TRUE(second);
    uint32_t cam914[4];
    std::vector<uint8_t> rec(0x180);
    for (size_t i = 0; i < rec.size(); ++i) rec[i] = uint8_t(i);
    spark_cam914_from_record(rec.data(), cam914);
    EXPECT_EQ(cam914[0], 0x73727170u);
    EXPECT_EQ(cam914[3], 0x6B6A6968u);
}

}  // namespace
