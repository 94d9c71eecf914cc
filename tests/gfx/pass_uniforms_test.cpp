// The arithmetic of the game's passes without a GPU: the cell hash against
// a python3 reference, the uniform blocks of the night, fixture, night
// light, photo blur and lens drop programs, which draws each pass takes, the
// night light pass's scissor, the sun's casters and box culling, the
// overlays' blend table, scissor and parts, and the split and capture
// geometry.
#include "gfx/pass_uniforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/matrix.h"

namespace {

using namespace q9gfx;

constexpr float kPi = 3.14159265f;

// The view-projection of a test camera: 60 degrees high, near plane at 0.1, no far plane.
// `forward` must not be parallel to the y axis, or the side axis becomes zero.
Mat4 camera(std::array<float, 3> eye, std::array<float, 3> forward, float aspect) {
    const float up[3] = {0, 1, 0};
    float view[16], proj[16];
    Mat4 out{};
    mat4_look(eye.data(), forward.data(), up, view);
    mat4_perspective_reverse_z(kPi / 3, aspect, 0.1f, proj);
    // Vectors are columns, so the view, on the right, applies first.
    mat4_mul(proj, view, out.data());
    return out;
}

// Returns what the command prints to standard output. A failed start gives an empty string and the
// exit status is not looked at, so callers must check the text itself.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Computes the same five hashes in C++ and in a python3 script and compares them component by
// component. The script masks with 0xFFFFFFFF after additions and multiplications to copy 32-bit
// unsigned overflow, and takes the top 24 bits as a fraction below 1.
TEST(CellHash, MatchesAPythonReference) {
    // The programs' pcg3d written afresh in python3, 32-bit wrapping.
    const char* script = R"PY(
M = 0xFFFFFFFF
def h(c, s):
    v = [(int(x) & M) for x in c]
    if s >= 0:
        k = (2654435769, 2135587861, 2246822507)
        v = [(v[i] + s * k[i]) & M for i in range(3)]
    v = [(x * 1664525 + 1013904223) & M for x in v]
    for r in range(2):
        v[0] = (v[0] + v[1] * v[2]) & M
        v[1] = (v[1] + v[2] * v[0]) & M
        v[2] = (v[2] + v[0] * v[1]) & M
        if r == 0:
            v = [x ^ (x >> 16) for x in v]
    return [(x >> 8) / 16777216.0 for x in v]
for c, s in [((0, 0, 0), -1), ((3, -7, 12), -1), ((-1, 5, -7), 0), ((190, -42, 8), 1), ((123456, 7, -99), 513)]:
    print(" ".join("%.9f" % x for x in h(c, s)))
)PY";
    // The shell gets the script in single quotes, so the script itself must not contain one.
    const std::string out = run("/usr/bin/python3 -c '" + std::string(script) + "'");
    std::istringstream in(out);
    // Must list the same cells in the same order as the script's last loop, as the output is
    // matched by position. Stream -1 leaves the stream step out.
    const std::vector<std::pair<std::array<float, 3>, int>> cases = {
        {{0, 0, 0}, -1}, {{3, -7, 12}, -1}, {{-1, 5, -7}, 0}, {{190, -42, 8}, 1}, {{123456, 7, -99}, 513}};
    for (const auto& [cell, stream] : cases) {
        const auto got = cell_hash(cell, stream);
        for (int i = 0; i < 3; ++i) {
            double want = -1;
            // Stops at the first missing number and shows the output, which is what happens when
            // python3 can't run.
            ASSERT_TRUE(in >> want) << "python3 gave: " << out;
            EXPECT_FLOAT_EQ(got[size_t(i)], float(want)) << "cell " << cell[0] << " stream " << stream;
        }
    }
}

TEST(NightUniforms, ClampsAndHidesABlackMoon) {
    FrameParams f;
    f.view_proj = camera({0, 1, 0}, {0, 0, -1}, 2);
    f.night_scale = 0;
    f.night_gamma = 0.05f;
    f.moon_size = 0.2f;
    // The kept share of 3 is above its range and comes out as 1 in eye[3]; the -1 further down
    // comes out as 0.
    NightUniforms u = night_uniforms(f, 0, 3);
    EXPECT_FLOAT_EQ(u.a[0], 0);
    EXPECT_FLOAT_EQ(u.a[3], 0.01f);  // the scale at least 0.01; the gamma's floor is the program's
    EXPECT_FLOAT_EQ(u.a[2], 0.05f);
    EXPECT_FLOAT_EQ(u.eye[3], 1);   // the kept share at most 1
    EXPECT_FLOAT_EQ(u.moon[3], 0);  // a black moon has no size
    EXPECT_FLOAT_EQ(night_uniforms(f, 0, -1).eye[3], 0);
    // The size of 0.2 was set from the start; a colour other than black is what lets it through to
    // moon[3].
    f.moon_colour = {0.5f, 0.5f, 0.5f};
    // With 1 as the second argument the share becomes 0, although 0.5 is within the range.
    u = night_uniforms(f, 1, 0.5f);
    EXPECT_FLOAT_EQ(u.moon[3], 0.2f);
    EXPECT_FLOAT_EQ(u.eye[3], 0);  // the sky keeps nothing
    // A singular view-projection gives the identity.
    f.view_proj = Mat4{};
    // A matrix of zeros has no inverse and mat4_invert leaves its output unwritten in that case,
    // so the block needs a defined fallback.
    u = night_uniforms(f, 1, 0);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(u.inv[i], kIdentity[size_t(i)]) << i;
}

TEST(Fixtures, WhichDrawsAndTheirBlock) {
    DrawItem d;
    d.index_count = 6;
    d.kind = 1;
    d.emissive = 2;
    EXPECT_TRUE(fixture_draw(d, kNightFixtures));
    EXPECT_FALSE(fixture_draw(d, kLitFixtures));  // lit fixtures go by fixture_lit alone
    struct Case {
        const char* what;
        void (*change)(DrawItem&);
    };
    // One change per case, so a failure names the field that was not honoured. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    const Case never[] = {{"late", [](DrawItem& x) { x.late = 1; }},
                          {"effect", [](DrawItem& x) { x.effect = 1; }},
                          {"overlay", [](DrawItem& x) { x.overlay = 1; }},
                          {"untextured", [](DrawItem& x) { x.textured = 0; }},
                          {"no indices", [](DrawItem& x) { x.index_count = 0; }},
                          {"plain mesh", [](DrawItem& x) { x.kind = 0; }},
                          {"car", [](DrawItem& x) { x.kind = 3; }}};
    for (const Case& c : never) {
        DrawItem x = d;
        // Set so that a refusal by the lit pass comes from the changed field and not from the
        // missing flag.
        x.fixture_lit = 1;
        c.change(x);
        EXPECT_FALSE(fixture_draw(x, kNightFixtures)) << c.what;
        EXPECT_FALSE(fixture_draw(x, kLitFixtures)) << c.what;
    }

    FrameParams f;
    f.fixture_level = 0.7f;
    f.fixture_night_level = 1.5f;
    f.fixture_style = 2;
    d.emissive = 3;
    d.emissive_size = {0, 12};
    // 51 is a byte level: 51 / 255 = 0.2, expected in c[1].
    d.emissive_level = 51;
    EmissiveUniforms u = emissive_uniforms(f, d, kNightFixtures);
    // The night pass takes fixture_night_level, 1.5, while the lit pass below takes fixture_level,
    // 0.7.
    EXPECT_FLOAT_EQ(u.a[0], 1.5f);
    EXPECT_FLOAT_EQ(u.a[1], -2);  // classes above 1 cover fully
    EXPECT_FLOAT_EQ(u.b[3], 0);   // the default tint's coverage: invisible
    EXPECT_FLOAT_EQ(u.c[0], 3);
    EXPECT_FLOAT_EQ(u.c[1], 0.2f);
    EXPECT_FLOAT_EQ(u.c[2], 1);
    EXPECT_FLOAT_EQ(u.c[3], 12);
    EXPECT_FLOAT_EQ(u.d[3], 0);
    d.fixture_alt = 1;
    // The draw still has emissive 3, yet c[0] is 8 here where the night pass gave 3.
    u = emissive_uniforms(f, d, kLitFixtures);
    EXPECT_FLOAT_EQ(u.a[0], 0.7f);
    EXPECT_FLOAT_EQ(u.c[0], 8);  // the class is ignored
    EXPECT_FLOAT_EQ(u.d[3], 2);
    d.emissive = 1;
    d.blend = 1;
    d.alpha_ref = 0.3f;
    d.fixture_alt = 0;
    u = emissive_uniforms(f, d, kLitFixtures);
    EXPECT_FLOAT_EQ(u.a[1], 0.6f);
    EXPECT_FLOAT_EQ(u.a[2], 0.8f);
    // alpha_ref arrives unchanged.
    EXPECT_FLOAT_EQ(u.a[3], 0.3f);
    EXPECT_FLOAT_EQ(u.b[0], 1);
    EXPECT_FLOAT_EQ(u.d[3], 3);
}

// Feeds values outside their ranges and expects the nearest limit. Counts of 12 beams, 40 lamps
// and 20 glows become 8, 32 and 16; lamp scales of 10 and 0.1 become 4 and 0.25; a glow size of
// 0.1 becomes 0.5. The count limits must agree with the sizes of the arrays in the block, or the
// program would read past them.
TEST(NightLights, TheBlockClampsCountsAndLevels) {
    FrameParams f;
    f.view_proj = camera({0, 1, 0}, {0, 0, -1}, 2);
    f.beam_count = 12;
    f.beam_lights[0].level = 5;
    f.lamp_count = 40;
    f.lamps[0].scale = 10;
    f.lamps[1].scale = 0.1f;
    f.lamps[2].level = 3;
    f.glow_count = 20;
    f.glows[0].size = 0.1f;
    f.glows[0].level = -1;
    f.night_ambient = 2;
    f.night_ambient_scale = 1;
    f.wetness = 4;
    BeamUniforms u{};
    // The result is asserted because the block's contents mean nothing when the call returns
    // false.
    ASSERT_TRUE(beam_uniforms(f, 128, 64, false, 2048, &u));
    EXPECT_FLOAT_EQ(u.eye[3], 8);
    EXPECT_FLOAT_EQ(u.srange[2], 32);
    EXPECT_FLOAT_EQ(u.bshape[3], 16);
    EXPECT_FLOAT_EQ(u.lpos[0][3], 2);
    EXPECT_FLOAT_EQ(u.scol[0][3], 4);
    EXPECT_FLOAT_EQ(u.scol[1][3], 0.25f);
    EXPECT_FLOAT_EQ(u.spos[2][3], 1);
    EXPECT_FLOAT_EQ(u.bpos[0][3], 0.5f);
    EXPECT_FLOAT_EQ(u.bdir[0][3], 0);
    EXPECT_FLOAT_EQ(u.tun[0], 1);
    EXPECT_FLOAT_EQ(u.tun[3], 1);
    // The reciprocal of the target's width in pixels.
    EXPECT_FLOAT_EQ(u.range[2], 1.0f / 128);
    EXPECT_FLOAT_EQ(u.sun_p[3], 0);  // no shadows: off
    f.sun_fade = 0;
    f.shadow_strength = 2;
    f.shadow_wide = 1;
    // The same frame with shadows on and a map of 1024, whose size goes into sun_p[0].
    ASSERT_TRUE(beam_uniforms(f, 128, 64, true, 1024, &u));
    EXPECT_FLOAT_EQ(u.sun_p[0], 1024);
    EXPECT_FLOAT_EQ(u.sun_p[1], 4);  // 80 x 0.05
    EXPECT_FLOAT_EQ(u.sun_p[2], 1);
    EXPECT_FLOAT_EQ(u.sun_p[3], 1);
    f.view_proj = Mat4{};
    // The block needs the inverse of the view-projection, so a singular matrix makes the call fail
    // rather than give a block.
    EXPECT_FALSE(beam_uniforms(f, 128, 64, false, 0, &u));
}

// Checks when the headlights can be bounded by a rectangle and when the pass must cover the
// target. A rectangle that is too small would cut light off, so the doubtful cases have to fall
// back to full.
TEST(NightLights, TheScissorBoundsTheHeadlightsOnly) {
    const int w = 128, h = 64;
    FrameParams f;
    f.eye = {0, 1.5f, 0};
    f.view_proj = camera(f.eye, {0, 0, -1}, 2);
    f.beam_count = 1;
    f.beam_range = {10, 20};
    f.beam_lights[0] = {{0, 1, -30}, {0, 0, -1}, 1};  // far ahead, pointing away
    // The light is 30 units ahead and shines away from the camera, so what it reaches looks small:
    // less than half the target each way.
    PixelRect r = beam_scissor(f, w, h, false);
    ASSERT_FALSE(r.full);
    EXPECT_GT(r.w, 0);
    EXPECT_LT(r.w, w / 2);
    EXPECT_LT(r.h, h / 2);
    EXPECT_GE(r.x, 0);
    EXPECT_LE(r.x + r.w, w);
    // Behind the camera: the whole target.
    f.beam_lights[0] = {{0, 1, 5}, {0, 0, 1}, 1};
    // A point behind the eye has a clip w of zero or less, so dividing by it gives no usable
    // screen position and no bound.
    EXPECT_TRUE(beam_scissor(f, w, h, false).full);
    // Any other light, the ambient share or the shadows: the whole target.
    f.beam_lights[0] = {{0, 1, -30}, {0, 0, -1}, 1};
    // Each copy adds a single contribution to the headlight-only frame, so each has to force the
    // full target by itself.
    FrameParams lamp = f;
    lamp.lamp_count = 1;
    FrameParams glow = f;
    glow.glow_count = 1;
    FrameParams ambient = f;
    ambient.night_ambient = 0.01f;
    ambient.night_ambient_scale = 1;
    for (const FrameParams* x : {&lamp, &glow, &ambient}) EXPECT_TRUE(beam_scissor(*x, w, h, false).full);
    EXPECT_TRUE(beam_scissor(f, w, h, true).full);
    // Off the screen altogether: empty.
    f.beam_lights[0] = {{500, 1, -30}, {1, 0, 0}, 1};
    // At 30 units ahead the view reaches about 35 units to either side (30 x tan 30 degrees x 2),
    // so a light at x 500 is far outside. An empty rectangle has full false and width 0, which
    // keeps "nothing to light" apart from "everything".
    r = beam_scissor(f, w, h, false);
    EXPECT_FALSE(r.full);
    EXPECT_EQ(r.w, 0);
}

TEST(Sun, ShadowSizesCoverageAndCasters) {
    // Sizes are held between 256 and 4096; one in between, even if not a power of two, is kept.
    EXPECT_EQ(shadow_map_size(100), 256);
    EXPECT_EQ(shadow_map_size(5000), 4096);
    EXPECT_EQ(shadow_map_size(1000), 1000);
    struct Case {
        float door, open;
        int coverage;
    };
    // Among the values tested, a negative door gives its magnitude as coverage, 0.5 x 255 = 127.5
    // rounded to 128, while a door of 0.5 gives none and 0 gives full. For `open`, 0.18 and below
    // gives 0 and 0.32 gives 255.
    const Case cases[] = {{1, 1, 255},  {0.5f, 1, 0},    {-0.5f, 1, 128}, {1, 0.18f, 0},
                          {1, 0.1f, 0}, {1, 0.32f, 255}, {0, 1, 255}};
    for (const Case& c : cases) {
        CarParams car;
        car.door = c.door;
        car.open = c.open;
        EXPECT_EQ(car_caster_coverage(car), c.coverage) << "door " << c.door << " open " << c.open;
    }
    Mat4 sun = kIdentity;
    // The sun's square is 20 units wide here: x is scaled by 0.1, and -1 to 1 is the square
    // itself.
    sun[0] = sun[5] = 0.1f;
    Mat4 model = kIdentity;
    model[12] = 12;  // x' 1.2
    EXPECT_TRUE(caster_in_sun_square(sun, model, 0, true));
    model[12] = 13;
    // 13 gives x' 1.3, which is refused where 1.2 was accepted, so the margin beyond the square's
    // edge ends between the two.
    EXPECT_FALSE(caster_in_sun_square(sun, model, 0, true));
    EXPECT_TRUE(caster_in_sun_square(sun, model, 4, false));  // |row| 0.1 x 4 + 1
    // The limit is now 0.1 x 1 + 1 = 1.1, and 1.3 lies beyond it.
    EXPECT_FALSE(caster_in_sun_square(sun, model, 1, false));
}

TEST(Sun, TheBoxZoomAndItsCulling) {
    // The order is least x, least y, greatest x, greatest y.
    const std::array<float, 4> box{0.2f, -0.4f, 0.6f, 0.0f};
    EXPECT_TRUE(sun_box_valid(box));
    // Zero width: the zoom would divide by it.
    EXPECT_FALSE(sun_box_valid({0.2f, 0, 0.2f, 1}));
    // Each axis is scaled by 2 / 0.4 = 5 and then shifted. In x the shift is -2, so 0.2 gives 1 -
    // 2 = -1 and 0.6 gives 3 - 2 = 1.
    const Mat4 z = sun_box_view_proj(kIdentity, box);
    // The box's corners become the clip square's.
    EXPECT_FLOAT_EQ(z[0] * 0.2f + z[12], -1);
    EXPECT_FLOAT_EQ(z[0] * 0.6f + z[12], 1);
    EXPECT_FLOAT_EQ(z[5] * -0.4f + z[13], -1);
    EXPECT_NEAR(z[5] * 0.0f + z[13], 1, 1e-6);

    DrawItem d;
    d.bounds_min = {-1, -0.2f, 0.5f};
    d.bounds_max = {-0.5f, 0.2f, 0.5f};
    d.model = kIdentity;
    // The right side at -0.5 maps to 5 x -0.5 - 2 = -4.5, beyond the edge at -1.
    EXPECT_TRUE(outside_sun_box(z, d));  // left of the box
    d.bounds_max[0] = 0.3f;
    // With its right side at 0.3 the draw maps to -0.5 there and so reaches into the box.
    EXPECT_FALSE(outside_sun_box(z, d));
    DrawItem nobox = d;
    // A minimum above the maximum means that the draw has no bounds. It must be kept wherever its
    // matrix puts it, since nothing shows that it is outside.
    nobox.bounds_min = {1, 1, 1};
    nobox.bounds_max = {0, 0, 0};
    nobox.model[12] = -50;
    EXPECT_FALSE(outside_sun_box(z, nobox));
    DrawItem line = d;
    line.bounds_max[0] = -0.5f;
    line.kind = 1;
    line.shade_type = 3;
    EXPECT_FALSE(outside_sun_box(z, line));  // non-late lines are never tested
    line.late = 1;
    EXPECT_TRUE(outside_sun_box(z, line));
    // A car's box grows by 0.5.
    DrawItem car = d;
    car.kind = 3;
    car.bounds_max[0] = -0.3f;  // 0.5 left of the box's edge (x 0.2)
    // Grown by 0.5, the right side goes from -0.3 to 0.2, exactly on the box's edge, and touching
    // the edge counts as inside.
    EXPECT_FALSE(outside_sun_box(z, car));

    DrawItem sky;
    sky.kind = 2;
    DrawItem glass;
    glass.blend = 2;
    DrawItem late_glass = glass;
    late_glass.late = 1;
    // Sky and blended glass cast no sun shadow, but the same glass marked late does, so `late` has
    // to be considered before the blend mode.
    EXPECT_FALSE(sun_occluder(sky));
    EXPECT_FALSE(sun_occluder(glass));
    EXPECT_TRUE(sun_occluder(late_glass));
    EXPECT_TRUE(sun_occluder(DrawItem{}));
}

TEST(PhotoBlur, FramesOffsetsAndTheBlock) {
    // The count is held between 1 and 64, so there is a frame to draw even at 0.
    EXPECT_EQ(blur_frame_count(0), 1);
    EXPECT_EQ(blur_frame_count(1), 1);
    EXPECT_EQ(blur_frame_count(100), 64);
    // The expected offsets fit the index's four bits in reverse, plus a half, over 16: 1 (0001)
    // gives 8, 2 (0010) gives 4 and 3 (0011) gives 12. Early frames are thus spread over the
    // interval, and index 16 starts the sequence again.
    EXPECT_FLOAT_EQ(blur_subframe_offset(0), 0.5f / 16);
    EXPECT_FLOAT_EQ(blur_subframe_offset(1), 8.5f / 16);
    EXPECT_FLOAT_EQ(blur_subframe_offset(2), 4.5f / 16);
    EXPECT_FLOAT_EQ(blur_subframe_offset(3), 12.5f / 16);
    EXPECT_FLOAT_EQ(blur_subframe_offset(16), 0.5f / 16);

    FrameParams f;
    f.view_proj = camera({0, 1, 0}, {0, 0, -1}, 2);
    f.shutter = 0.8f;
    f.blur_box_count = 9;
    // Placed at index 1 to test the stride of six rows per box, so it starts at bx[6]. The first
    // twelve values fill three rows; the next two groups of three take a row each, leaving the
    // fourth element out, so the 0.5 at index 18 lands in bx[11][0].
    f.blur_boxes[1] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, -1, -2, -3, 1, 2, 3, 0.5f, 0, 0};
    MotionUniforms u{};
    ASSERT_TRUE(motion_uniforms(f, 100, 64, &u));
    // Nine boxes are cut to the eight that are allowed.
    EXPECT_FLOAT_EQ(u.a[1], 8);
    EXPECT_FLOAT_EQ(u.b[0], 32);  // 0.5 x 64
    EXPECT_FLOAT_EQ(u.c[1], 1);
    EXPECT_FLOAT_EQ(u.c[2], 4);
    EXPECT_FLOAT_EQ(u.c[3], 2);
    EXPECT_FLOAT_EQ(u.bx[6][3], 5);
    EXPECT_FLOAT_EQ(u.bx[8][3], 7);
    EXPECT_FLOAT_EQ(u.bx[9][2], -3);
    EXPECT_FLOAT_EQ(u.bx[10][0], 1);
    EXPECT_FLOAT_EQ(u.bx[11][0], 0.5f);
    EXPECT_FLOAT_EQ(u.bx[11][3], 0);
    // A negative shutter counts as 0.
    f.shutter = -1;
    ASSERT_TRUE(motion_uniforms(f, 100, 64, &u));
    EXPECT_FLOAT_EQ(u.b[0], 0);
    f.view_proj = Mat4{};
    EXPECT_FALSE(motion_uniforms(f, 100, 64, &u));
}

TEST(Overlays, TheBlendTable) {
    using F = BlendFactor;
    // Packs four two-bit fields from the lowest bits up; key(0, 1, 0, 1) is 4 + 64 = 0x44. Shifts
    // bind tighter than |, so no parentheses are needed.
    const auto key = [](int a, int b, int c, int d) { return a | b << 2 | c << 4 | d << 6; };
    struct Case {
        int key;
        OverlayBlend want;
    };
    // Apart from the row with blending off and the last one, the rows fit (a - b) x c + d, where 0
    // is the source, 1 the destination and 2 zero, and c picks source (0) or destination (1)
    // alpha. So (2, 0, 0, 1) is destination minus source x alpha, a reverse subtract. The last row
    // expects the ordinary alpha blend of the first.
    const Case cases[] = {
        {key(0, 1, 0, 1), {F::kSrcAlpha, F::kOneMinusSrcAlpha, BlendOp::kAdd}},  // 0x44
        {key(0, 1, 1, 1), {F::kDstAlpha, F::kOneMinusDstAlpha, BlendOp::kAdd}},
        {key(0, 1, 0, 1) | 1 << 9, {F::kOne, F::kZero, BlendOp::kAdd}},  // blending off
        {key(2, 2, 0, 0), {F::kOne, F::kZero, BlendOp::kAdd}},
        {key(1, 1, 0, 0), {F::kOne, F::kZero, BlendOp::kAdd}},
        {key(1, 1, 0, 1), {F::kZero, F::kOne, BlendOp::kAdd}},
        {key(0, 0, 0, 2), {F::kZero, F::kZero, BlendOp::kAdd}},
        {key(0, 2, 0, 1), {F::kSrcAlpha, F::kOne, BlendOp::kAdd}},
        {key(0, 2, 1, 1), {F::kDstAlpha, F::kOne, BlendOp::kAdd}},
        {key(2, 0, 0, 1), {F::kSrcAlpha, F::kOne, BlendOp::kReverseSubtract}},
        {key(0, 2, 0, 2), {F::kSrcAlpha, F::kZero, BlendOp::kAdd}},
        {key(1, 0, 0, 0), {F::kSrcAlpha, F::kOneMinusSrcAlpha, BlendOp::kAdd}},
    };
    for (const Case& c : cases) EXPECT_TRUE(overlay_blend(c.key) == c.want) << "key " << c.key;

    DrawItem o;
    o.overlay = 1;
    // 0x42 is a = 2, b = 0, c = 0, d = 1, the reverse subtract row of the table.
    o.gs_alpha = 0x42;
    EXPECT_TRUE(subtractive_overlay(o));
    o.gs_alpha = 0x72;  // C ignored
    EXPECT_TRUE(subtractive_overlay(o));
    o.overlay_depth_always = 1;
    EXPECT_FALSE(subtractive_overlay(o));
    o.overlay_depth_always = 0;
    // Blending off ends the subtractive case even though gs_alpha still describes one.
    o.overlay_blend = 0;
    EXPECT_FALSE(subtractive_overlay(o));
    o.overlay_blend = 1;
    o.overlay_depth_test = o.overlay_depth_write = 1;
    // Bits 10 and 11 carry the depth test and write flags above the eight blend bits; bit 9 stays
    // clear because blending is on.
    EXPECT_EQ(overlay_key(o), 0x72 | 1 << 10 | 1 << 11);
}

TEST(Overlays, ScissorSamplersAndParts) {
    const PixelRect r = overlay_scissor({0.25f, 0.25f, 0.75f, 0.75f}, 1000, 500);
    EXPECT_FALSE(r.full);
    EXPECT_EQ(r.x, 250);
    EXPECT_EQ(r.y, 125);
    EXPECT_EQ(r.w, 500);  // x 250..749
    EXPECT_EQ(r.h, 250);  // y 125..374
    // Equal left and right edges mean no scissor, not an empty one.
    EXPECT_TRUE(overlay_scissor({0.5f, 0, 0.5f, 1}, 1000, 500).full);
    // Edges outside 0 to 1 are cut to the target: x runs from 0 to 100, and y from 90 to 100,
    // which leaves 10 rows.
    const PixelRect out = overlay_scissor({-0.5f, 0.9f, 2, 3}, 100, 100);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.w, 100);
    EXPECT_EQ(out.h, 10);

    // The eight combinations of the three flags must give eight different slots: 1 and 3 for two
    // of them, 4 to 9 for the rest.
    EXPECT_EQ(overlay_sampler_slot({0, 0, 0}), 3);
    EXPECT_EQ(overlay_sampler_slot({1, 0, 0}), 1);
    EXPECT_EQ(overlay_sampler_slot({0, 0, 1}), 4);
    EXPECT_EQ(overlay_sampler_slot({0, 1, 0}), 5);
    EXPECT_EQ(overlay_sampler_slot({0, 1, 1}), 6);
    EXPECT_EQ(overlay_sampler_slot({1, 0, 1}), 7);
    EXPECT_EQ(overlay_sampler_slot({1, 1, 0}), 8);
    EXPECT_EQ(overlay_sampler_slot({1, 1, 1}), 9);

    std::vector<DrawItem> draws(5);
    for (size_t i : {0u, 1u, 3u, 4u}) draws[i].overlay = 1;  // 2 is a scene draw
    using V = std::vector<size_t>;
    // The results are indices into `draws`, in drawing order. Part 0 is all the overlays; parts 1
    // and 2 split that list without changing its order.
    EXPECT_EQ(overlay_part(draws, 0), (V{0, 1, 3, 4}));
    EXPECT_EQ(overlay_part(draws, 1), V{});  // no depth-tested overlay
    EXPECT_EQ(overlay_part(draws, 2), (V{0, 1, 3, 4}));
    draws[3].overlay_depth_test = 1;
    // Part 1 runs up to and including the last depth-tested overlay, so 0 and 1 come along though
    // they have no depth test. Moving them to part 2 would draw them after 3.
    EXPECT_EQ(overlay_part(draws, 1), (V{0, 1, 3}));
    EXPECT_EQ(overlay_part(draws, 2), V{4});
}

TEST(SplitScreen, RectanglesRoundAndKeepOnePixel) {
    // The arguments are left, top, right and bottom as fractions. The first half ends at pixel 640
    // where the second begins, so there is neither a gap nor an overlap.
    PixelRect a = split_rect(0, 0, 0.5f, 1, 1280, 720), b = split_rect(0.5f, 0, 1, 1, 1280, 720);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.w, 640);
    EXPECT_EQ(a.h, 720);
    EXPECT_EQ(b.x, 640);
    EXPECT_EQ(b.w, 640);
    PixelRect zero = split_rect(0.3f, 0.2f, 0.3f, 0.2f, 100, 100);
    EXPECT_EQ(zero.x, 30);
    // Right equals left here, and the rectangle still keeps one pixel each way.
    EXPECT_EQ(zero.w, 1);
    EXPECT_EQ(zero.h, 1);
}

TEST(Capture, FacesLookOutAndMasksChooseThem) {
    // A point straight along each face's forward direction lands in its
    // centre at a depth between 0 and 1.
    const std::array<float, 3> eye{1, 2, 3};
    // In the order of env_face's faces, so the loop index serves both as row and as face number.
    const float dirs[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face) {
        const Mat4 vp = capture_face_view_proj(eye, 0.5f, 100, 64, face);
        float p[3];
        // Ten units out lies between the near plane at 0.5 and the far plane at 100, so the depth
        // has to fall strictly between 0 and 1.
        for (int i = 0; i < 3; ++i) p[i] = eye[size_t(i)] + 10 * dirs[face][i];
        float c[4];
        for (int r = 0; r < 4; ++r)
            c[r] = vp[size_t(r)] * p[0] + vp[size_t(4 + r)] * p[1] + vp[size_t(8 + r)] * p[2] + vp[size_t(12 + r)];
        EXPECT_NEAR(c[0] / c[3], 0, 1e-5) << face;
        EXPECT_NEAR(c[1] / c[3], 0, 1e-5) << face;
        EXPECT_GT(c[2] / c[3], 0) << face;
        EXPECT_LT(c[2] / c[3], 1) << face;
    }
    // The near plane at depth 1, the far one at 0; 45 degrees off the axis
    // lands 2 pixels inside the face's edge.
    const Mat4 vp = capture_face_view_proj({0, 0, 0}, 0.5f, 100, 64, 0);
    auto clip = [&](float x, float y, float z) {
        std::array<float, 4> c{};
        for (int r = 0; r < 4; ++r)
            c[size_t(r)] = vp[size_t(r)] * x + vp[size_t(4 + r)] * y + vp[size_t(8 + r)] * z + vp[size_t(12 + r)];
        return c;
    };
    // Depth is reversed here as in the camera's projection, but with a far plane that reaches 0 at
    // a finite distance.
    auto n = clip(0.5f, 0, 0);
    EXPECT_NEAR(n[2] / n[3], 1, 1e-5);
    auto fa = clip(100, 0, 0);
    EXPECT_NEAR(fa[2] / fa[3], 0, 1e-5);
    // Equal distances forward and sideways put the point at 45 degrees. It lands at 62 / 64 of the
    // way from the centre to the edge, so a face sees slightly more than 90 degrees and neighbours
    // overlap.
    auto edge = clip(10, 0, 10);  // face 0's side is +z
    EXPECT_NEAR(edge[0] / edge[3], 62.0f / 64, 1e-5);

    // Bit n stands for face n, so 0b000101 puts draw 0 on faces 0 and 2, and the mask of 0 puts
    // draw 1 on none.
    const std::vector<uint8_t> masks{0b000101, 0};
    EXPECT_TRUE(capture_on_face(masks, 0, 0));
    EXPECT_FALSE(capture_on_face(masks, 0, 1));
    EXPECT_TRUE(capture_on_face(masks, 0, 2));
    EXPECT_FALSE(capture_on_face(masks, 1, 0));
    EXPECT_FALSE(capture_on_face(masks, 2, 0));  // beyond the list: on no face
    // An empty list means that no masks are in use and the draw is taken, unlike an index beyond a
    // list that has entries.
    EXPECT_TRUE(capture_on_face({}, 7, 5));
}

TEST(LensDrops, TheBlock) {
    FrameParams f;
    // Cut to 24, which makes index 23 the last drop; the test fills that one to see that the end
    // of the array is copied.
    f.drop_count = 30;
    f.night_fixtures = 0;
    // Raised to the same floor of 0.01 as in the night block.
    f.night_scale = -1;
    f.drops[23] = {0.1f, 0.2f, 0.3f, 0.4f};
    const DropUniforms u = drop_uniforms(f);
    EXPECT_FLOAT_EQ(u.a[0], 24);
    EXPECT_FLOAT_EQ(u.a[2], 0);
    EXPECT_FLOAT_EQ(u.g[2], 0.01f);
    EXPECT_FLOAT_EQ(u.d[23][3], 0.4f);
}

}  // namespace
