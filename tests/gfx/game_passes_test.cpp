// The frame renderer's game passes on lavapipe, drawn by draw_to_pixels
// (and draw_frame on a window under Xvfb where a pass acts per frame) from
// test-made buffers: a ground of a flat 8 x 8 texture under an empty sky
// half, a car above it, textured facades. Pixels are checked against the
// passes' formulas: night grading and sky, light glows, fixtures, the
// night light pass, sun shadows, occlusion and flares, the photo blur,
// split screen, mirror mode, overlays and the environment capture.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "draw_support.h"
#include "gfx/device.h"
#include "gfx/matrix.h"
#include "gfx/pass_uniforms.h"
#include "gfx/perf.h"
#include "gfx/sdl_device.h"
#include "gpu_support.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace q9gfx;
using q9asset::Vertex;
using q9test::item;
using q9test::largest_difference;
using q9test::LogCapture;
using q9test::Mesh;
using q9test::Picture;
using q9test::quad;
using q9test::ScopedEnv;
using q9test::upload;
using q9test::vertex;

constexpr float kPi = 3.14159265f;
// The pixel positions written out in the tests, such as (64, 56) for the ground or (64, 5) for the
// sky, assume this size, so a change here moves what they look at.
constexpr int W = 128, H = 64;
using V3 = std::array<float, 3>;
using Rgba = std::array<uint8_t, 4>;
using Rgb = std::array<int, 3>;

// Returns null when the offscreen video driver or the device cannot be had, so a caller has to
// check before drawing. The warm-up variable is held at 0 only until the device is created; it is
// put back on return.
std::unique_ptr<Device> make_device(int msaa = 1) {
    ScopedEnv warm("Q9_PIPELINE_WARM", "0");
    std::string err;
    if (!q9test::use_video("offscreen", &err)) return nullptr;
    Options o;
    o.msaa = msaa;
    return Device::create(nullptr, o, &err);
}

// An unchecked cast: it holds only while Device::create hands out an SdlDevice. The tests use it
// to read the renderer's own counters, targets and pipelines.
SdlDevice& sdl(Device& d) { return static_cast<SdlDevice&>(d); }

// Under an identity view_proj the corners are clip coordinates, so -1 to 1 spans the picture and a
// greater z is nearer, as with the reverse-z camera. The corners start at the top left, which
// makes the texture's v run down the screen.
Mesh screen_quad(Device& dev, float x0, float y0, float x1, float y1, float z, Rgba colour) {
    return quad(dev, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}, {0, 0, 1}, colour);
}

// Each face gets its own four vertices, 24 in all, because the faces meeting at a corner need
// different normals. The corners are listed in one order for both sides of an axis, so opposite
// faces wind opposite ways when seen from outside.
Mesh cube(Device& dev, V3 lo, V3 hi, Rgba colour) {
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            V3 n{0, 0, 0};
            n[size_t(axis)] = side ? 1.0f : -1.0f;
            // The other two axes follow in cyclic order: for the y faces (axis 1) u is z and w is
            // x.
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            const uint32_t base = uint32_t(v.size());
            for (auto [a, b] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                V3 p{};
                p[size_t(axis)] = side ? hi[size_t(axis)] : lo[size_t(axis)];
                p[size_t(u)] = a ? hi[size_t(u)] : lo[size_t(u)];
                p[size_t(w)] = b ? hi[size_t(w)] : lo[size_t(w)];
                v.push_back(vertex(p, n, colour, 0, 0));
            }
            // Two triangles share the diagonal from corner 0 to corner 2; base shifts them to this
            // face's vertices.
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + k);
        }
    return upload(dev, v, idx);
}

// One level of size x size equal texels. Whatever the coordinates or filtering, a sample gives the
// same colour, so a test can work out the expected pixel from c alone.
int flat_texture(Device& d, Rgba c, int size = 8) {
    std::vector<uint8_t> px;
    for (int i = 0; i < size * size; ++i) px.insert(px.end(), c.begin(), c.end());
    return d.create_texture({{size, size, px.data(), kRgba8, 0}});
}

// Gives projection times view, column-major, with a 60 degree field of view and the near plane at
// 0.1. The forward vector need not have unit length, but it must not be parallel to the y axis,
// which serves as up. The default aspect fits only the W x H picture.
Mat4 camera(V3 eye, V3 forward, float aspect = float(W) / float(H)) {
    const float up[3] = {0, 1, 0};
    float view[16], proj[16];
    Mat4 out{};
    mat4_look(eye.data(), forward.data(), up, view);
    mat4_perspective_reverse_z(kPi / 3, aspect, 0.1f, proj);
    mat4_mul(proj, view, out.data());
    return out;
}

std::array<int, 2> project(const Mat4& vp, V3 p, int w = W, int h = H) { return q9test::project(vp, p, w, h); }

// The unit direction from the eye through a pixel's centre.
V3 direction(const Mat4& vp, V3 eye, int x, int y, int w = W, int h = H) {
    // Takes the pixel back through the inverse of vp, so vp must be invertible and eye must be the
    // point it was made for.
    Mat4 inv{};
    mat4_invert(vp.data(), inv.data());
    // Pixel centres lie half a pixel in, and rows count downwards while clip y counts up: pixel
    // (0, 0) of 128 x 64 becomes (-0.992, 0.984). Depth 1 is the near plane in reverse z, a point
    // at a finite distance that the division by w below can handle.
    const float c[4] = {2 * (float(x) + 0.5f) / float(w) - 1, 1 - 2 * (float(y) + 0.5f) / float(h), 1, 1};
    float p[4];
    for (int r = 0; r < 4; ++r)
        p[r] = inv[size_t(r)] * c[0] + inv[size_t(4 + r)] * c[1] + inv[size_t(8 + r)] * c[2] + inv[size_t(12 + r)];
    V3 d{p[0] / p[3] - eye[0], p[1] / p[3] - eye[1], p[2] / p[3] - eye[2]};
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / l, d[1] / l, d[2] / l};
}

::testing::AssertionResult near(Rgba got, Rgb want, int tolerance = 2) {
    // Alpha is not compared. The tolerance is inclusive and applies to each channel alone; the
    // first channel beyond it ends the check with both colours in the message.
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(got[size_t(i)]) - want[size_t(i)]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2]) << ") is not (" << want[0]
                   << ", " << want[1] << ", " << want[2] << ")";
    return ::testing::AssertionSuccess();
}

// The bytes are added as ints, so the sum runs from 0 to 765 without wrapping.
int sum_rgb(Rgba c) { return c[0] + c[1] + c[2]; }

// The weights add up to 1, so a grey has its own value as luma and a change of saturation leaves
// it alone.
float luma(const std::array<float, 3>& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// The night grading of a day colour, as bytes.
Rgb graded(Rgb day, const FrameParams& f, float kept = 0) {
    // With the values of Bed::night the ground (180, 140, 100) has a luma of 0.578. Its red goes
    // from 0.706 to 0.642 at half saturation, 0.514 after the tint of 0.8 and 0.330 after the
    // curve, which is byte 84; the whole colour becomes (84, 82, 108).
    std::array<float, 3> c{day[0] / 255.0f, day[1] / 255.0f, day[2] / 255.0f};
    // The floors of 0.01 and 0.1 keep the division by the scale finite and the exponent above
    // zero; TheGradingHoldsItsFloorsAndTheAmbientShare checks that the renderer has the same ones.
    const float l = luma(c), scale = std::max(f.night_scale, 0.01f), power = std::max(f.night_gamma, 0.1f);
    Rgb out{};
    for (size_t i = 0; i < 3; ++i) {
        float g = (l + (c[i] - l) * f.night_saturation) * f.night_tint[i];
        // The curve leaves a value equal to the scale where it is and, with a power above 1,
        // darkens those below: at scale 0.8 and power 2, 0.4 becomes 0.2. Negative values, which a
        // saturation above 1 can give, are cut to 0 before the power.
        g = std::pow(std::max(g, 0.0f) / scale, power) * scale;
        // A share of the ungraded colour is mixed back in: 0 leaves the grading as it is, 1 gives
        // the day colour.
        g = g + (c[i] - g) * kept;
        out[i] = int(std::lround(std::clamp(g, 0.0f, 1.0f) * 255));
    }
    return out;
}

// Rounds to the nearest byte and stops at 255; k must not be negative, as there is no lower limit.
// The ground at 0.5 is (90, 70, 50).
Rgb scaled(Rgb c, float k) {
    return {int(std::lround(std::min(c[0] * k, 255.0f))), int(std::lround(std::min(c[1] * k, 255.0f))),
            int(std::lround(std::min(c[2] * k, 255.0f)))};
}

// The test bed: a 128 x 64 view over a ground of a flat texture; the upper
// half is empty sky.
constexpr Rgb kGround{180, 140, 100};

// Holds the device by reference, so nothing may be drawn through a bed once its device is gone.
// Tests change f freely between pictures, or hand draw a changed copy to compare two settings over
// the same ground.
struct Bed {
    Device& d;
    FrameParams f;
    DrawItem ground;
    explicit Bed(Device& dev) : d(dev) {
        f.eye = {0, 1.5f, 0};
        // A level view puts the horizon on the middle row, which is why rows above 32 are sky and
        // rows below it ground, whatever the eye's height.
        f.view_proj = camera(f.eye, {0, 0, -1});
        f.clear_colour = {0.1f, 0.2f, 0.4f, 1};
        // A vertex colour of 128 leaves the texel at its own brightness in this kind of draw, so
        // by day the ground shows kGround exactly.
        ground = item(
            quad(d, {-100, 0, 2}, {100, 0, 2}, {100, 0, -200}, {-100, 0, -200}, {0, 1, 0}, {128, 128, 128, 128}), 1);
        ground.texture = flat_texture(d, {uint8_t(kGround[0]), uint8_t(kGround[1]), uint8_t(kGround[2]), 255});
    }
    // Only sets parameters; the next draw picks them up. A test that wants other night values has
    // to set them after this call, or they are overwritten.
    void night() {
        f.night = 1;
        f.night_saturation = 0.5f;
        f.night_tint = {0.8f, 0.9f, 1.2f};
        f.night_gamma = 2;
        f.night_scale = 0.8f;
        f.night_sky = {0, 0, 0};
        // Horizon and zenith are equal, so the sky has one colour at every height: 0.05, 0.07 and
        // 0.2 of 255 round to the (13, 18, 51) that the tests look for.
        f.night_horizon = f.night_zenith = {0.05f, 0.07f, 0.2f};
    }
    // Uses the view in f and the W x H size. For a picture drawn with other parameters or another
    // size, project has to be called with those instead.
    std::array<int, 2> at(V3 p) const { return project(f.view_proj, p); }
    Picture draw(const std::vector<DrawItem>& draws, const FrameParams* params = nullptr, int w = W, int h = H) {
        Picture p{w, h, {}};
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the
        // latter; the test carries on after a failure.
        EXPECT_TRUE(d.draw_to_pixels(w, h, params ? *params : f, draws, p.px));
        // A failed draw may leave the buffer short. Black pixels of the full size keep the reads
        // that follow inside it.
        if (p.px.size() != size_t(w) * size_t(h) * 4) p.px.assign(size_t(w) * size_t(h) * 4, 0);
        return p;
    }
};

// Each pass without and with multisampling (lavapipe's 4 samples).
class GamePasses : public ::testing::TestWithParam<int> {
protected:
    // Runs before each test with 1 or 4 samples. The last check matters because a device that
    // settled for another sample count would let the multisampled half of the suite pass without
    // testing it.
    void SetUp() override {
        device_ = make_device(GetParam());
        ASSERT_TRUE(device_);
        ASSERT_EQ(device_->msaa_samples(), GetParam());
    }
    Device& d() { return *device_; }
    SdlDevice& s() { return sdl(*device_); }
    // A fresh device for each test, so a test may break its pipelines or destroy it early to read
    // what it logs at its end.
    std::unique_ptr<Device> device_;
};

// -- night -------------------------------------------------------------------------

TEST(NightPass, GradesTheGroundAndPaintsTheSkyAlikeWithAndWithoutMsaa) {
    // Kept outside the loop because each device dies with its turn; the pictures are plain bytes
    // and can be compared afterwards.
    Picture pictures[2];
    for (int i = 0; i < 2; ++i) {
        auto dev = make_device(i ? 4 : 1);
        ASSERT_TRUE(dev);
        Bed bed(*dev);
        bed.night();
        const Picture p = bed.draw({bed.ground});
        EXPECT_TRUE(near(p.at(64, 56), graded(kGround, bed.f))) << "MSAA " << (i ? 4 : 1);
        EXPECT_TRUE(near(p.at(64, 5), {13, 18, 51})) << "MSAA " << (i ? 4 : 1);  // the horizon colour
        // By day the ground is its texture.
        FrameParams day = bed.f;
        // Only the copy is switched to day, so bed.f still describes the night picture stored
        // below.
        day.night = 0;
        EXPECT_TRUE(near(bed.draw({bed.ground}, &day).at(64, 56), kGround));
        pictures[i] = p;
    }
    // The copy (no MSAA) and the resolve (MSAA) give the same night away
    // from the horizon's edge.
    for (int y : {5, 20, 45, 60})
        for (int x : {3, 64, 120})
            EXPECT_TRUE(near(pictures[0].at(x, y), {int(pictures[1].at(x, y)[0]), int(pictures[1].at(x, y)[1]),
                                                    int(pictures[1].at(x, y)[2])}))
                << x << ", " << y;
}

TEST_P(GamePasses, TheGradingHoldsItsFloorsAndTheAmbientShare) {
    Bed bed(d());
    bed.night();
    // Both values lie under their floors. The picture must equal, to the byte, the one drawn with
    // the floors themselves, 0.01 and 0.1.
    bed.f.night_scale = 0;
    bed.f.night_gamma = 0.05f;
    const Picture low = bed.draw({bed.ground});
    FrameParams floors = bed.f;
    floors.night_scale = 0.01f;
    floors.night_gamma = 0.1f;
    EXPECT_EQ(largest_difference(low, bed.draw({bed.ground}, &floors)), 0);
    // Without the night light pass the grading keeps the ambient share.
    bed.f.night_scale = 0.8f;
    bed.f.night_gamma = 2;
    bed.f.night_ambient = 0.5f;
    bed.f.night_ambient_scale = 0.8f;
    // The share kept is the product of the two ambient values, 0.5 x 0.8 = 0.4. It lifts the
    // ground's red from 84 to about 122, towards its day value of 180.
    EXPECT_TRUE(near(bed.draw({bed.ground}).at(64, 56), graded(kGround, bed.f, 0.4f)));
}

TEST_P(GamePasses, ABlackMoonHidesItsDiscGlowAndHoleAndStarsKeepAboveTheHorizon) {
    Bed bed(d());
    bed.night();
    // Tilted down a little so that the picture holds directions on both sides of the horizon; with
    // no draws at all, every pixel is sky.
    bed.f.view_proj = camera(bed.f.eye, {0, -0.25f, -1});
    bed.f.night_stars = 60;
    bed.f.moon_dir = {0, 0.2f, -0.9797959f};
    bed.f.moon_size = 0.15f;
    bed.f.moon_glow = 1;
    const Picture stars = bed.draw({});
    FrameParams other = bed.f;
    other.moon_size = 0.02f;
    EXPECT_EQ(largest_difference(stars, bed.draw({}, &other)), 0);  // black: no moon of any size
    // Below 0.02 of elevation only the horizon colour; above 0.15 stars.
    int star_pixels = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The y of a unit direction is the sine of its elevation. The limits below stand
            // slightly outside the 0.02 and 0.15 named above, so that rounding at either edge
            // cannot fail the test.
            const float up = direction(bed.f.view_proj, bed.f.eye, x, y)[1];
            if (up <= 0.019f) {
                ASSERT_TRUE(near(stars.at(x, y), {13, 18, 51}, 1)) << x << ", " << y << " at " << up;
            }
            // The horizon colour adds up to 82; a pixel counts as a star from 113 on, well beyond
            // the tolerance for a plain sky pixel.
            if (up > 0.16f && sum_rgb(stars.at(x, y)) > 13 + 18 + 51 + 30) ++star_pixels;
        }
    EXPECT_GT(star_pixels, 3);
    // A white moon shows its disc where it stands.
    other.moon_colour = {1, 1, 1};
    other.moon_size = 0.15f;
    const Picture moon = bed.draw({}, &other);
    // The moon is a direction, so its pixel is found by projecting a point 100 units from the eye
    // along it: 100 x (0, 0.2, -0.98) plus the eye's height of 1.5.
    const auto centre = project(bed.f.view_proj, {0, 1.5f + 20, -97.97959f});
    EXPECT_GT(int(moon.at(centre)[0]), 150);
}

TEST_P(GamePasses, LightGlowsLightTheirConeAtNightOnly) {
    Bed bed(d());
    bed.night();
    // A glow lying on the ground from z -3 to -13: u across, v along.
    DrawItem glow = item(quad(d(), {-4, 0.01f, -3}, {4, 0.01f, -3}, {4, 0.01f, -13}, {-4, 0.01f, -13}, {0.5f, 0, 0},
                              {255, 255, 255, 255}, -4, 0, 4, 10));
    glow.light = 1;
    glow.light_shape = {0.05f, 10, 4, 4};
    const Picture lit = bed.draw({bed.ground, glow});
    const Picture dark = bed.draw({bed.ground});
    // With u from -4 to 4 across and v from 0 to 10 along the quad, these points are u 0 and u 2
    // at v 5. Both lie on the quad, so the second shows that the cone, and not the quad's edge,
    // bounds the light.
    const auto in_cone = bed.at({0, 0, -8}), outside = bed.at({2, 0, -8});
    EXPECT_GT(sum_rgb(lit.at(in_cone)), sum_rgb(dark.at(in_cone)) + 60);
    EXPECT_TRUE(lit.same_rgb(dark, outside[0], outside[1]));
    // Never in the day's phases, nor beside the night light pass.
    FrameParams day = bed.f;
    day.night = 0;
    EXPECT_EQ(largest_difference(bed.draw({bed.ground, glow}, &day), bed.draw({bed.ground}, &day)), 0);
    // Turning beams on makes the night light pass run, and the glow quads are then left out even
    // though it is still night.
    FrameParams beams = bed.f;
    beams.beams = 1;
    beams.night_ambient = 0.5f;
    beams.night_ambient_scale = 1;
    EXPECT_EQ(largest_difference(bed.draw({bed.ground, glow}, &beams), bed.draw({bed.ground}, &beams)), 0);
}

TEST_P(GamePasses, EffectsAfterTheNightComeAfterTheFixturesUngraded) {
    Bed bed(d());
    bed.night();
    bed.f.view_proj = kIdentity;
    DrawItem facade = item(screen_quad(d(), -1, -1, 1, 1, 0.2f, {128, 128, 128, 128}), 1);
    facade.texture = flat_texture(d(), {100, 150, 200, 255});
    facade.emissive = 2;
    // Covers columns 32 to 95, so pixel 64 sees the effect and pixel 10 only the facade. Its z of
    // 0.8 puts it in front of the facade's 0.2.
    DrawItem effect = item(screen_quad(d(), -0.5f, -1, 0.5f, 1, 0.8f, {0, 255, 0, 255}));
    effect.late = 1;
    effect.effect = 1;
    effect.blend = 2;
    effect.after_night = 1;
    Picture p = bed.draw({facade, effect});
    // Pure green shows that neither the grading nor the facade's fixture, which would bring the
    // day colour back, was applied over the effect.
    EXPECT_TRUE(near(p.at(64, 32), {0, 255, 0}));
    EXPECT_TRUE(near(p.at(10, 32), {100, 150, 200}));  // the class-2 fixture at level 1
    // Drawn before the night it is graded (a facade that is no fixture
    // keeps the grading; a fixture would give its day colour back).
    effect.after_night = 0;
    facade.emissive = 0;
    p = bed.draw({facade, effect});
    EXPECT_TRUE(near(p.at(64, 32), graded({0, 255, 0}, bed.f)));
}

TEST_P(GamePasses, LensDropsShowTheFirstDropThatCoversAPixel) {
    Bed bed(d());
    bed.night();
    const Picture dry = bed.draw({bed.ground});
    bed.f.drop_aspect = 2;
    bed.f.drops[0] = {0.5f, 0.75f, 0.2f, 1};
    bed.f.drops[1] = {0.5f, 0.75f, 0.3f, 0.3f};
    // The drop entries are filled in but drop_count is still 0, and the count alone decides how
    // many are read.
    EXPECT_EQ(largest_difference(bed.draw({bed.ground}), dry), 0);  // no drops counted: none drawn
    bed.f.drop_count = 1;
    const Picture one = bed.draw({bed.ground});
    bed.f.drop_count = 2;
    const Picture two = bed.draw({bed.ground});
    EXPECT_GT(largest_difference(one, dry), 20);
    EXPECT_TRUE(two.same_rgb(one, 64, 48));   // the first drop covers the centre
    // Pixel 80 lies 0.129 of the width from the centre at 0.5. Times the aspect of 2 that is
    // 0.258, beyond the first drop's 0.2 but within the second's 0.3.
    EXPECT_FALSE(two.same_rgb(one, 80, 48));  // only the second reaches there
    EXPECT_TRUE(two.same_rgb(dry, 5, 5));     // outside every drop
}

// -- fixtures ------------------------------------------------------------------------

TEST_P(GamePasses, PlainFixturesTakeTheDayColourAtTheirLevel) {
    Bed bed(d());
    bed.night();
    bed.f.view_proj = kIdentity;
    bed.f.fixture_night_level = 1.5f;
    DrawItem facade = item(screen_quad(d(), -1, -1, 1, 1, 0.2f, {128, 128, 128, 128}), 1);
    facade.texture = flat_texture(d(), {100, 150, 200, 255});
    facade.emissive = 2;
    // Taking the counts also clears them, so the next call reports only the frame drawn in
    // between. The same call is made again further down to drop the count of a frame that is not
    // of interest.
    d().take_upload_stats();
    // The day colour times 1.5 is (150, 225, 300), and the last channel stops at 255. Without the
    // fixture draw the facade would show its graded colour.
    EXPECT_TRUE(near(bed.draw({facade}).at(64, 32), {150, 225, 255}));
    EXPECT_EQ(d().take_upload_stats().draws, 2u);  // the facade and its fixture draw
    facade.emissive = 3;                           // the default tint covers nothing
    EXPECT_TRUE(near(bed.draw({facade}).at(64, 32), graded({100, 150, 200}, bed.f)));
    d().take_upload_stats();
    facade.late = 1;  // late draws never get the pass
    facade.emissive = 2;
    EXPECT_TRUE(near(bed.draw({facade}).at(64, 32), graded({100, 150, 200}, bed.f)));
    EXPECT_EQ(d().take_upload_stats().draws, 1u);
}

TEST_P(GamePasses, RandomWindowsLightTheCellsTheHashPicks) {
    Bed bed(d());
    bed.night();
    bed.f.night_scale = 0.2f;
    bed.f.view_proj = kIdentity;
    // 10 x 10 window cells of 8 x 8 texels: a dark pane in a light frame.
    std::vector<uint8_t> px;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            // The pane is the middle 4 x 4 texels of each cell, texels 2 to 5 both ways, with a
            // light frame around it.
            const bool pane = x % 8 >= 2 && x % 8 < 6 && y % 8 >= 2 && y % 8 < 6;
            const uint8_t v = pane ? 10 : 250;
            px.insert(px.end(), {v, v, v, 255});
        }
    DrawItem facade = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {128, 128, 128, 128}), 1);
    facade.texture = d().create_texture({{80, 80, px.data(), kRgba8, 0}});
    facade.emissive = 4;
    facade.emissive_size = {10, 10};
    facade.emissive_level = 255;
    const Picture first = bed.draw({facade});
    facade.emissive = 0;
    const Picture unlit = bed.draw({facade});
    facade.emissive = 4;
    EXPECT_EQ(largest_difference(first, bed.draw({facade})), 0);  // the same cells every frame
    int lit = 0;
    for (int cy = 0; cy < 10; ++cy)
        for (int cx = 0; cx < 10; ++cx) {
            // The pane's centre; the quad's v runs down the screen from its
            // first corner at the top.
            const float u = (float(cx) + 0.5f) / 10, v = (float(cy) + 0.5f) / 10;
            // Cell 0 has its centre at 0.05, which is column 6 and row 3: inside the pane, away
            // from the frame, where a lit window can be told from an unlit one.
            const int x = int(u * W), y = int(v * H);
            const float wx = 2 * (float(x) + 0.5f) / W - 1, wy = 1 - 2 * (float(y) + 0.5f) / H;
            // Repeats the renderer's choice of hash input: the cell's number plus a shift for each
            // block of 25 world units. Under the identity view world and clip positions agree, so
            // the left half has wx below 0 and a block of -1. Cell (0, 0) with wx -0.898 and wy
            // 0.89 is hashed as (-17, 0, 0).
            const std::array<float, 3> cell{float(cx) + std::floor(wx / 25) * 17, float(cy) + std::floor(wy / 25) * 31,
                                            std::floor(0.5f / 25) * 7};
            // A cell is lit when the first hash value is at most 0.42, so about 42 of the 100
            // cells should be.
            const bool want = cell_hash(cell)[0] <= 0.42f;
            const bool got = sum_rgb(first.at(x, y)) > sum_rgb(unlit.at(x, y)) + 40;
            EXPECT_EQ(got, want) << "cell " << cx << ", " << cy;
            lit += got;
        }
    // The cell by cell comparison would also hold if the hash picked every cell or none; these
    // bounds make sure that both kinds are present.
    EXPECT_GT(lit, 25);
    EXPECT_LT(lit, 60);
}

TEST_P(GamePasses, LitFixturesUseTheLevelLookWhateverTheirClass) {
    Bed bed(d());
    bed.f.view_proj = kIdentity;
    bed.f.fixture_level = 0.7f;
    DrawItem facade = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {128, 128, 128, 128}), 1);
    facade.texture = flat_texture(d(), {200, 200, 200, 255});
    facade.fixture_lit = 1;
    // Class 4 would otherwise light random windows. Here the whole facade must take one colour,
    // since fixture_lit decides the look.
    facade.emissive = 4;
    // (0.85 x t x level, 0.8) over the day colour.
    const float t = 200 / 255.0f, mixed = 0.2f * t + 0.8f * 0.85f * t * 0.7f;
    const int want = int(std::lround(mixed * 255));
    EXPECT_TRUE(near(bed.draw({facade}).at(64, 32), {want, want, want}));
    // A missing pipeline ends the fixture draws of the frame.
    Pipelines& p = s().pipelines_;
    SDL_ReleaseGPUShader(s().gpu_, p.shaders[kEmissiveFrag]);
    p.shaders[kEmissiveFrag] = nullptr;
    release_pipeline(s().gpu_, p.fixture);
    p.fixture = nullptr;
    d().take_upload_stats();
    // It is day and no fixture is drawn, so the facade shows its plain 200. It is passed twice so
    // that the count also covers the item after the first one that lacks its pipeline.
    EXPECT_TRUE(near(bed.draw({facade, facade}).at(64, 32), {200, 200, 200}));
    EXPECT_EQ(d().take_upload_stats().draws, 2u);  // the two facades only
}

// -- the night light pass -------------------------------------------------------------

TEST_P(GamePasses, AHeadlightLightsItsPoolAndLeavesTheSky) {
    Bed bed(d());
    bed.night();
    bed.f.beams = 1;
    // The pass already runs here, but without lights, so any difference in the next picture comes
    // from the headlight alone.
    const Picture graded_only = bed.draw({bed.ground});
    bed.f.beam_count = 1;
    // The direction falls 1 for every 2 forward. From a height of 1 at z -1 its axis meets the
    // ground at z -3, and the point tested at z -4 lies just beyond, in the pool.
    bed.f.beam_lights[0] = {{0, 1, -1}, {0, -0.4472136f, -0.8944272f}, 2};
    const Picture lit = bed.draw({bed.ground});
    const auto pool = bed.at({0, 0, -4}), aside = bed.at({3.5f, 0, -4});
    EXPECT_GT(sum_rgb(lit.at(pool)), sum_rgb(graded_only.at(pool)) + 60);
    EXPECT_TRUE(lit.same_rgb(graded_only, aside[0], aside[1]));
    for (int x = 0; x < W; x += 7) EXPECT_TRUE(lit.same_rgb(graded_only, x, 3)) << x;  // sky untouched

    // Pointing away: outside its rectangle the picture is the graded one.
    bed.f.beam_range = {10, 20};
    bed.f.beam_lights[0] = {{0, 1, -30}, {0, 0, -1}, 2};
    const PixelRect r = beam_scissor(bed.f, W, H, false);
    // A full rectangle has no outside, and the loop below would then pass without comparing a
    // single pixel.
    ASSERT_FALSE(r.full);
    const Picture away = bed.draw({bed.ground});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
                ASSERT_TRUE(away.same_rgb(graded_only, x, y)) << x << ", " << y;
            }
}

TEST_P(GamePasses, LampAndGlowSizesAreHeldToTheirRanges) {
    Bed bed(d());
    bed.night();
    bed.f.beams = 1;
    bed.f.lamp_count = 1;
    // The last value is the scale. Drawn at 10 it must match the copy at 4 to the byte, so 4 is
    // the most that counts.
    bed.f.lamps[0] = {{0, 4, -8}, {1, 0.8f, 0.6f}, 1, 10};
    FrameParams four = bed.f;
    four.lamps[0].scale = 4;
    const Picture ten = bed.draw({bed.ground});
    EXPECT_EQ(largest_difference(ten, bed.draw({bed.ground}, &four)), 0);
    FrameParams unlit = bed.f;
    unlit.lamp_count = 0;
    const auto below = bed.at({0, 0, -8});
    // Two pictures without lamp light would be equal as well; this shows that the lamp reaches the
    // ground below it.
    EXPECT_GT(sum_rgb(ten.at(below)), sum_rgb(bed.draw({bed.ground}, &unlit).at(below)) + 40);
    bed.f.lamp_count = 0;
    bed.f.glow_count = 1;
    // The size of 0.1 lies below the least that counts, so the picture must equal the copy with
    // 0.5.
    bed.f.glows[0] = {{0, 0.4f, -5}, {0, -1, 0}, 0.1f, 1};
    FrameParams half = bed.f;
    half.glows[0].size = 0.5f;
    EXPECT_EQ(largest_difference(bed.draw({bed.ground}), bed.draw({bed.ground}, &half)), 0);
}

TEST_P(GamePasses, TheAmbientShareShowsTheDayNearTheCamera) {
    Bed bed(d());
    bed.night();
    bed.f.beams = 1;
    bed.f.night_ambient = 1;
    bed.f.night_ambient_scale = 1;
    // The day share is whole up to 4 m from the camera and gone from 8 m on. The two rows checked
    // lie on either side of that fade.
    bed.f.ambient_range = {4, 8};
    const Picture p = bed.draw({bed.ground});
    EXPECT_TRUE(near(p.at(64, 63), kGround));                 // about 3 m away
    EXPECT_TRUE(near(p.at(64, 36), graded(kGround, bed.f)));  // about 18 m away
}

// The sun from above and to the side: the car (a 2 x 1 x 2 box at the
// origin) throws its shadow towards -x.
Mat4 side_sun() {
    // Column-major, so m[4] is what y adds to x'. A point at height y lands where the ground point
    // 0.8 y further towards -x does: the car's edge at x -1, height 1 throws its shadow to x -1.8.
    // A point higher up gets a smaller z', nearer the sun.
    Mat4 m{};
    m[0] = 0.1f;  // x' = (x - 0.8 y) / 10
    m[4] = -0.08f;
    m[9] = -0.1f;    // y' = -z / 10
    m[6] = -0.025f;  // z' = (20 - y) / 40
    m[14] = 0.5f;
    m[15] = 1;
    return m;
}

struct SunScene {
    DrawItem car;
    // The car's side is at x -1 and its shadow ends at x -1.8, so -1.4 is the middle of the shaded
    // strip. The other point is on the side facing the sun, clear of the box.
    V3 shadow{-1.4f, 0, 0}, lit{2.5f, 0, 2};
};

// Rewrites the bed's eye, view and shadow settings, so a point has to be turned into a pixel with
// Bed::at after this call. It leaves the night values alone, and Bed::night leaves these, so the
// two may be called in either order.
SunScene sun_scene(Bed& bed) {
    SunScene s;
    bed.f.eye = {0, 6, 8};
    float forward[3] = {0, -6, -8};
    bed.f.view_proj = camera(bed.f.eye, {forward[0], forward[1], forward[2]});
    bed.f.sun_shadows = 1;
    bed.f.shadow_strength = 0.5f;
    bed.f.sun_vp = side_sun();
    s.car = item(cube(bed.d, {-1, 0, -1}, {1, 1, 1}, {255, 255, 255, 255}), 3);
    CarParams& c = unique_car(s.car);
    c.base = c.full = {128, 128, 128, 128};
    c.open = 1;
    return s;
}

TEST_P(GamePasses, TheCarsShadowDarkensTheGroundBesideIt) {
    Bed bed(d());
    SunScene s = sun_scene(bed);
    LogCapture log;
    const Picture p = bed.draw({bed.ground, s.car});
    // At a strength of 0.5 the shaded ground is (90, 70, 50), half its day colour.
    EXPECT_TRUE(near(p.at(bed.at(s.shadow)), scaled(kGround, 0.5f), 3));
    EXPECT_TRUE(near(p.at(bed.at(s.lit)), kGround));
    // The line has to appear exactly once, and it states the settings in use, so a changed default
    // shows up here.
    EXPECT_EQ(log.starting("q9gfx: sun shadows: 2048 texels, kernel 3x3, strength 0.50, light (0.00 1.00 0.00), 1 "
                           "caster draws in the first frame")
                  .size(),
              1u);
    // A screen-door car casts nothing.
    unique_car(s.car).door = 0.5f;
    EXPECT_TRUE(near(bed.draw({bed.ground, s.car}).at(bed.at(s.shadow)), kGround));
}

TEST(SunShadowMap, ItsSizeIsHeldToItsRange) {
    for (auto [asked, made] : {std::pair{100, 256}, {5000, 4096}}) {
        // The line is written for a device's first frame with shadows only, so each size needs a
        // device of its own.
        auto dev = make_device();
        ASSERT_TRUE(dev);
        Bed bed(*dev);
        SunScene s = sun_scene(bed);
        bed.f.shadow_texels = asked;
        // The wide setting changes the kernel in the log from 3x3 to 5x5, and prop_shadows adds
        // the count of prop casters, 0 here as the scene has none.
        bed.f.shadow_wide = 1;
        bed.f.prop_shadows = 1;
        LogCapture log;
        bed.draw({bed.ground, s.car});
        const std::string want = "q9gfx: sun shadows: " + std::to_string(made) +
                                 " texels, kernel 5x5, strength 0.50, light (0.00 1.00 0.00), 1 caster draws and 0 "
                                 "prop casters (PROP SHADOWS) in the first frame";
        EXPECT_EQ(log.starting(want).size(), 1u) << asked;
        EXPECT_EQ(sdl(*dev).shadow_n_, made);
    }
}

TEST_P(GamePasses, ShadowsAloneKeepTheirShareOfTheGradedGround) {
    Bed bed(d());
    SunScene s = sun_scene(bed);
    bed.night();
    // The light pass runs with no lamp or headlight, so the shadow only scales the graded ground:
    // (84, 82, 108) becomes (42, 41, 54).
    bed.f.beams = 1;
    const Picture p = bed.draw({bed.ground, s.car});
    const Rgb night = graded(kGround, bed.f);
    EXPECT_TRUE(near(p.at(bed.at(s.shadow)), scaled(night, 0.5f), 3));  // m (1 - t) with m 0.5, t 0
    EXPECT_TRUE(near(p.at(bed.at(s.lit)), night));
}

// A white flare in the top right corner of the view and the sun's box in
// the middle.
FrameParams flare_frame(Device& d) {
    FrameParams f;
    f.view_proj = kIdentity;
    f.clear_colour = {0, 0, 0, 1};
    f.flare_texture = flat_texture(d, {255, 255, 255, 255}, 4);
    Flare fl;
    // In clip coordinates: on the 128 x 64 picture the flare covers columns 102 to 121 and rows 3
    // to 12, and the tests read it at (110, 8). The sun's box lies far from it, so what covers the
    // sun cannot cover the flare as well.
    fl.rect = {0.6f, 0.6f, 0.9f, 0.9f};
    fl.uv = {0, 0, 1, 1};
    fl.rgb = {0.5f, 0.5f, 0.5f, 0};
    f.flares = {fl};
    f.sun_box = {-0.2f, -0.2f, 0.2f, 0.2f};
    return f;
}

TEST_P(GamePasses, ACoveredSunDimsItsFlares) {
    FrameParams f = flare_frame(d());
    // Reaches from -0.5 to 0.5 and so hides the whole sun box of -0.2 to 0.2, while the flare
    // starts at 0.6.
    DrawItem cover = item(screen_quad(d(), -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, {40, 40, 40, 255}));
    Bed bed(d());
    const std::array<int, 2> flare{110, 8};
    EXPECT_TRUE(near(bed.draw({}, &f).at(flare), {254, 254, 254}));
    EXPECT_TRUE(near(bed.draw({cover}, &f).at(flare), {0, 0, 0}));
    f.sun_occlusion = 0;
    EXPECT_TRUE(near(bed.draw({cover}, &f).at(flare), {254, 254, 254}));
    // A draw whose box lies beside the sun's is left out and counted.
    f.sun_occlusion = 1;
    DrawItem beside = item(screen_quad(d(), -1, -0.1f, -0.8f, 0.1f, 0.5f, {40, 40, 40, 255}));
    // The bounds are set by hand, because the choice to leave a draw out goes by them and not by
    // its vertices. In x they end at -0.8, well short of the sun's box at -0.2.
    beside.bounds_min = {-1, -0.1f, 0.5f};
    beside.bounds_max = {-0.8f, 0.1f, 0.5f};
    // The counters run for the device's whole life, so the test compares differences.
    const uint64_t left_out = s().occlusion_left_out_, drawn = s().occlusion_draws_;
    bed.draw({beside}, &f);
    EXPECT_EQ(s().occlusion_left_out_ - left_out, 1u);
    EXPECT_EQ(s().occlusion_draws_, drawn);
    LogCapture log;
    // The summary is logged when the device is destroyed, so the capture has to be in place first.
    // Four pictures were drawn, but the one with occlusion off does not count: one draw and one
    // left out over 3 frames are 0.3 each.
    device_.reset();
    EXPECT_EQ(log.starting("q9gfx: sun occlusion pass: 3 frames, 0.3 draws a frame (0.3 left out: outside the sun's "
                           "box)")
                  .size(),
              1u);
}

// Q9_SUN_CULL is read once: its own process.
TEST(SunCull, OffDrawsEveryOccluder) {
    // The threadsafe style runs the test binary anew for the child, so the variable is read there
    // for the first time and no earlier test can have fixed its value.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto culled = [] {
        ScopedEnv off("Q9_SUN_CULL", "0");
        auto dev = make_device();
        FrameParams f = flare_frame(*dev);
        DrawItem beside = item(screen_quad(*dev, -1, -0.1f, -0.8f, 0.1f, 0.5f, {40, 40, 40, 255}));
        beside.bounds_min = {-1, -0.1f, 0.5f};
        beside.bounds_max = {-0.8f, 0.1f, 0.5f};
        std::vector<uint8_t> px;
        const bool ok = dev->draw_to_pixels(W, H, f, {beside}, px);
        // A failed expectation in the child would not reach the parent, so the result travels in
        // the exit code: 0 only if the occluder beside the sun was drawn and none was left out.
        std::exit(ok && sdl(*dev).occlusion_left_out_ == 0 && sdl(*dev).occlusion_draws_ == 1 ? 0 : 1);
    };
    EXPECT_EXIT(culled(), ::testing::ExitedWithCode(0), "");
}

// -- photo motion blur ----------------------------------------------------------------

// A white box moving along x over a dark ground seen from above.
struct Photo {
    // The parameters and the draws belong together: the blur box in f describes the travel of the
    // second draw.
    FrameParams f;
    std::vector<DrawItem> draws;
};

Photo photo_scene(Device& d) {
    Photo p;
    p.f.clear_colour = {0, 0, 0, 1};
    p.f.eye = {0, 10, 0};
    // The view is straight down but for a tiny tilt, because a direction exactly along the y axis
    // would leave the camera without an up.
    p.f.view_proj = camera(p.f.eye, {0, -1, -0.0001f});
    p.f.photo_blur = 1;
    p.f.blur_eye = p.f.eye;
    p.f.shutter = 0.3f;
    p.f.blur_frames = 8;
    p.f.blur_box_count = 1;
    // Box coordinates are world coordinates; the box travels 1 m along x
    // over half the exposure.
    p.f.blur_boxes[0] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, -1, 1, 1.01f, 1, 1, 0, 0};
    DrawItem ground =
        item(quad(d, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20}, {-20, 0, -20}, {0, 1, 0}, {40, 40, 40, 255}));
    DrawItem box = item(cube(d, {-1, 0.01f, -1}, {1, 1, 1}, {255, 255, 255, 255}));
    p.draws = {ground, box};
    return p;
}

TEST_P(GamePasses, APhotoSmearsAMovingBoxAlongItsTravelInOneCall) {
    Photo ph = photo_scene(d());
    Bed bed(d());
    FrameParams still = ph.f;
    still.photo_blur = 0;
    const Picture sharp = bed.draw(ph.draws, &still);
    const Picture blurred = bed.draw(ph.draws, &ph.f);
    EXPECT_EQ(s().offscreen_set_.blur_count, 8);  // every sub-frame in the one call
    // The points lie 0.3 m outside the box's sides, one along its travel and one across it, and
    // the third far from both. Only the first may brighten.
    const auto edge = project(ph.f.view_proj, {1.3f, 0, 0});
    const auto across = project(ph.f.view_proj, {0, 0, 1.3f});
    const auto far = project(ph.f.view_proj, {-5, 0, 2});
    EXPECT_GT(int(blurred.at(edge)[0]), int(sharp.at(edge)[0]) + 30);  // smeared along x
    EXPECT_TRUE(
        near(blurred.at(across), {int(sharp.at(across)[0]), int(sharp.at(across)[1]), int(sharp.at(across)[2])}));
    EXPECT_TRUE(near(blurred.at(far), {40, 40, 40}));

    // The number of sub-frames is held between 1 and 64, so even a request for 0 gives a picture.
    for (auto [asked, made] : {std::pair{0, 1}, {1, 1}, {100, 64}}) {
        FrameParams f = ph.f;
        f.blur_frames = asked;
        bed.draw(ph.draws, &f);
        EXPECT_EQ(s().offscreen_set_.blur_count, made) << asked;
    }
    // A shutter of 0.8 blurs as 0.5; a negative one not at all.
    FrameParams wide = ph.f, half = ph.f, none = ph.f;
    wide.shutter = 0.8f;
    half.shutter = 0.5f;
    none.shutter = -1;
    EXPECT_EQ(largest_difference(bed.draw(ph.draws, &wide), bed.draw(ph.draws, &half)), 0);
    EXPECT_LE(largest_difference(bed.draw(ph.draws, &none), sharp), 2);
    // Without an inverse nothing is composited.
    FrameParams singular = ph.f, plain = still;
    // A matrix of zeros cannot be inverted, so the photo has to come out like the plain picture.
    // The clear colour is not black, which tells such a picture from one that was never filled.
    singular.view_proj = Mat4{};
    plain.view_proj = Mat4{};
    singular.clear_colour = plain.clear_colour = {0.3f, 0.2f, 0.1f, 1};
    EXPECT_EQ(largest_difference(bed.draw(ph.draws, &singular), bed.draw(ph.draws, &plain)), 0);
}

// -- split screen, mirror mode and overlays ---------------------------------------------

TEST_P(GamePasses, TwoViewsSplitTheScreen) {
    SplitView left, right;
    left.params.view_proj = right.params.view_proj = kIdentity;
    left.params.clear_colour = {1, 0, 0, 1};
    right.params.clear_colour = {0, 0, 1, 1};
    // The edges are shares of the width: 0.5 of 1280 makes two views of 640 columns. Columns 639
    // and 640, checked below, lie on either side of the seam, so a gap or an overlap by one pixel
    // would show.
    left.x1 = 0.5f;
    right.x0 = 0.5f;
    FrameParams overlay;
    overlay.view_proj = kIdentity;
    std::vector<uint8_t> px;
    ASSERT_TRUE(d().draw_split_to_pixels(1280, 720, {left, right}, overlay, {}, px));
    ASSERT_EQ(s().offscreen_views_.size(), 2u);
    EXPECT_EQ(s().offscreen_views_[0].width, 640);
    EXPECT_EQ(s().offscreen_views_[0].height, 720);
    EXPECT_EQ(s().offscreen_views_[1].width, 640);
    const Picture p{1280, 720, px};
    EXPECT_TRUE(near(p.at(10, 360), {255, 0, 0}));
    EXPECT_TRUE(near(p.at(639, 10), {255, 0, 0}));
    EXPECT_TRUE(near(p.at(640, 710), {0, 0, 255}));
    EXPECT_TRUE(near(p.at(1270, 360), {0, 0, 255}));

    // A view of no width still gets its one pixel; a mirrored view flips.
    SplitView thin = left;
    thin.x0 = thin.x1 = 0.25f;
    SplitView mirrored = right;
    mirrored.x0 = 0;
    mirrored.params.mirror = 1;
    // Red is drawn on the left half and blue on the right; after mirroring they are expected the
    // other way round. The thin view falls at column 32, away from both pixels checked.
    mirrored.draws = {item(screen_quad(d(), -1, -1, 0, 1, 0.5f, {255, 0, 0, 255})),
                      item(screen_quad(d(), 0, -1, 1, 1, 0.5f, {0, 0, 255, 255}))};
    ASSERT_TRUE(d().draw_split_to_pixels(W, H, {mirrored, thin}, overlay, {}, px));
    EXPECT_EQ(s().offscreen_views_[1].width, 1);
    const Picture m{W, H, px};
    EXPECT_TRUE(near(m.at(10, 32), {0, 0, 255}));
    EXPECT_TRUE(near(m.at(120, 32), {255, 0, 0}));
}

TEST_P(GamePasses, AnOverlaysScissorKeepsItsBox) {
    Bed bed(d());
    FrameParams f;
    f.view_proj = kIdentity;
    f.clear_colour = {0, 0, 0, 1};
    DrawItem o = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {255, 255, 255, 255}));
    o.overlay = 1;
    o.blend = 2;  // the plain program's alpha
    o.scissor = {0.25f, 0.25f, 0.75f, 0.75f};
    const Picture p = bed.draw({o}, &f, 1000, 500);
    // The starting values are turned round, so a picture without any lit pixel fails the edge
    // checks below.
    int lit = 0, x0 = 1000, x1 = -1, y0 = 500, y1 = -1;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x)
            if (p.at(x, y)[0] > 128) {
                ++lit;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    // 0.25 and 0.75 of 1000 are 250 and 750, and the far edge is not included, so 749 is the last
    // column; in y the same gives 125 to 374. The total count shows that the box has no holes.
    EXPECT_EQ(x0, 250);
    EXPECT_EQ(x1, 749);
    EXPECT_EQ(y0, 125);
    EXPECT_EQ(y1, 374);
    EXPECT_EQ(lit, 500 * 250);
}

TEST_P(GamePasses, ASubtractiveOverlayLastEndsWithAClamp) {
    q9perf::start_on_this_thread();
    Bed bed(d());
    FrameParams f;
    f.view_proj = kIdentity;
    f.clear_colour = {0.5f, 0.5f, 0.5f, 1};
    DrawItem sub = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {255, 255, 255, 255}));
    sub.overlay = 1;
    sub.blend = 2;
    sub.gs_alpha = 0x42;  // destination - source
    DrawItem plain = sub;
    plain.gs_alpha = 0x44;
    // An alpha of 0 makes this overlay leave the picture as it is, while it still counts as a
    // draw.
    plain.tint = {1, 1, 1, 0};
    // Draws a list with the counters on and returns the number of draws with the picture. The
    // counter is cleared first and the switch turned off after, so each list is counted alone.
    auto draws_of = [&](const std::vector<DrawItem>& list) {
        q9perf::g_on_flag = true;
        q9perf::st().counters[0] = 0;
        const Picture p = bed.draw(list, &f);
        q9perf::g_on_flag = false;
        return std::pair{q9perf::st().counters[0], p};
    };
    const auto [with_clamp, subtracted] = draws_of({plain, sub});
    const auto [without, kept] = draws_of({sub, plain});
    // The grey of 0.5 less the white overlay would be -0.5; the picture has to end at 0.
    EXPECT_TRUE(near(subtracted.at(10, 10), {0, 0, 0}));
    // Both lists subtract once and clamp once: at the end, or before the
    // plain overlay that follows.
    EXPECT_EQ(with_clamp, without);
    const auto [alone, p3] = draws_of({plain});
    EXPECT_EQ(with_clamp, alone + 2);  // the overlay and its clamp
}

// -- environment capture ----------------------------------------------------------------

TEST_P(GamePasses, CaptureSlotsAndFaceSizes) {
    EnvCapture r;
    r.face_size = 7;
    // A face of 7 and any slot but 0 and 1 are refused with -1.
    EXPECT_EQ(d().capture_environment(0, r), -1);
    r.face_size = 64;
    EXPECT_EQ(d().capture_environment(2, r), -1);
    EXPECT_EQ(d().capture_environment(-1, r), -1);
    EXPECT_EQ(d().capture_environment(1, r), kCaptureSlot1);
    // The six faces lie in an atlas three wide and two high, so faces of 64 make 192 x 128.
    EXPECT_EQ(s().captures_[1].width, 192);
    EXPECT_EQ(s().captures_[1].height, 128);
    EXPECT_TRUE(s().captures_[1].valid);
}

// A file that cannot be opened gives an empty vector, so a caller has to check the size before it
// indexes.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(GamePasses, TheDumpShowsADrawOnItsFaceAndTheFixtureColour) {
    q9test::TempDir dir;
    const std::string ppm = dir.file("atlas.ppm");
    // Set after the fixture has made its device and kept for the whole test, so both captures
    // below write the file, the second over the first.
    ScopedEnv dump("Q9_ENV_DUMP", ppm.c_str());
    EnvCapture r;
    r.face_size = 64;
    r.eye = {0, 0, 0};
    // A wall 5 m along +x, facing the eye, on face 0 only.
    DrawItem wall =
        item(quad(d(), {5, -20, -20}, {5, -20, 20}, {5, 20, 20}, {5, 20, -20}, {-1, 0, 0}, {128, 128, 128, 128}), 1);
    wall.texture = flat_texture(d(), {64, 64, 64, 255});
    r.draws = {wall};
    // One mask for each draw, where bit n stands for face n.
    r.face_masks = {0b000001};
    ASSERT_EQ(d().capture_environment(0, r), kCaptureSlot0);
    // Has the identify command read the file as well, so that its format is checked by another
    // program. If the command is not installed the string stays empty and the check fails.
    const std::string size = [&] {
        std::string out;
        if (FILE* p = popen(("identify -format '%w %h' '" + ppm + "' 2>/dev/null").c_str(), "r")) {
            char buf[64] = {};
            if (fgets(buf, sizeof buf, p)) out = buf;
            pclose(p);
        }
        return out;
    }();
    // The colour atlas of 192 x 128 has the alpha atlas of the same size below it, hence 256 rows.
    EXPECT_EQ(size, "192 256");
    std::vector<uint8_t> bytes = read_file(ppm);
    const std::string header = "P6\n192 256\n255\n";
    // Has to stop the test on a short file, since pixel reads without a check of its own.
    ASSERT_GE(bytes.size(), header.size() + 192 * 256 * 3);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + long(header.size())), header);
    auto pixel = [&](int x, int y) {
        const size_t i = header.size() + (size_t(y) * 192 + size_t(x)) * 3;
        return Rgb{bytes[i], bytes[i + 1], bytes[i + 2]};
    };
    // The colour doubled: 64 becomes 128; every other face stays black.
    EXPECT_EQ(pixel(32, 32), (Rgb{128, 128, 128}));
    // Faces fill the atlas row by row: face 4 is column 1 of row 1, so its centre is at (96, 96).
    for (int face = 1; face < 6; ++face)
        EXPECT_EQ(pixel(64 * (face % 3) + 32, 64 * (face / 3) + 32), (Rgb{0, 0, 0})) << face;
    EXPECT_EQ(pixel(32, 128 + 32), (Rgb{255, 255, 255}));  // its alpha, grey below
    // A class-2 fixture in the fixture colour adds it.
    r.draws[0].emissive = 2;
    r.fixture_level = 1;
    r.fixture_colour = {0, 0.25f, 0};
    ASSERT_EQ(d().capture_environment(0, r), kCaptureSlot0);
    bytes = read_file(ppm);
    // The fixture colour of 0.25 is 64 as a byte and 128 doubled. The red of 0 shows that it
    // stands in place of the wall's grey.
    const Rgb green = pixel(32, 32);
    EXPECT_EQ(green[1], 128);  // 64 / 255 doubled
    EXPECT_EQ(green[0], 0);
}

// Q9_ENV_TIME is read once: its own process.
TEST(CaptureTime, CountsTheFaceDrawsOfTheMasks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto timed = [] {
        ScopedEnv on("Q9_ENV_TIME", "1");
        auto dev = make_device();
        EnvCapture r;
        r.face_size = 16;
        DrawItem wall =
            item(quad(*dev, {5, -1, -1}, {5, -1, 1}, {5, 1, 1}, {5, 1, -1}, {-1, 0, 0}, {128, 128, 128, 128}), 1);
        r.draws = {wall};
        // Bits 0 and 2 are set, so the single item is drawn on two faces, the number expected in
        // the log line.
        r.face_masks = {0b000101};
        std::exit(dev->capture_environment(0, r) == kCaptureSlot0 ? 0 : 1);
    };
    EXPECT_EXIT(timed(), ::testing::ExitedWithCode(0),
                "env time: [0-9]+\\.[0-9]{3} ms \\(record \\+ submit \\+ GPU\\), 1 items, 2 face draws");
}

TEST_P(GamePasses, ACarReflectsACapturedSlot) {
    EnvCapture r;
    r.face_size = 16;
    r.draws = {};
    ASSERT_EQ(d().capture_environment(0, r), kCaptureSlot0);
    EXPECT_NE(s().capture_texture(kCaptureSlot0), nullptr);
    // A slot has no texture until its first capture, and that capture may be one without draws, as
    // slot 0 shows.
    EXPECT_EQ(s().capture_texture(kCaptureSlot1), nullptr);  // never captured
    EXPECT_EQ(s().capture_texture(-1), nullptr);
}

// Runs every GamePasses test twice and ends its name in Msaa1 or Msaa4, so a failure tells which
// sample count it came from.
INSTANTIATE_TEST_SUITE_P(Msaa, GamePasses, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "Msaa" + std::to_string(i.param); });

// -- a window's frames ---------------------------------------------------------------------

class WindowPhoto : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the tests are skipped on a developer's machine but fail where CI is
        // set, so that a missing X server cannot silently drop them there.
        if (!std::getenv("DISPLAY")) {
            if (std::getenv("CI")) FAIL() << "no DISPLAY: the window tests need an X server";
            GTEST_SKIP() << "no DISPLAY: the window tests need an X server";
        }
        std::string err;
        ASSERT_TRUE(q9test::use_video("", &err)) << err;
        window_ = SDL_CreateWindow("q9gfx photo test", W, H, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        ScopedEnv warm("Q9_PIPELINE_WARM", "0");
        device_ = Device::create(window_, Options{}, &err);
        ASSERT_TRUE(device_) << err;
    }
    void TearDown() override {
        // The device was created on the window and has to go before it. This also runs after a
        // skipped or failed SetUp, when either may still be null.
        device_.reset();
        if (window_) SDL_DestroyWindow(window_);
    }
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Device> device_;
};

TEST_F(WindowPhoto, AnUnchangedPhotoRefinesOverFramesAndStops) {
    Photo ph = photo_scene(*device_);
    ph.f.blur_frames = 4;
    SdlDevice& s = sdl(*device_);
    q9perf::start_on_this_thread();
    // Returns the number of passes in one frame. Waiting for the frame before it keeps the frames
    // in step, and the counter is cleared just before the draw so that it holds this one only.
    auto passes_of_a_frame = [&](const FrameParams& f) {
        device_->wait_for_frame();
        q9perf::g_on_flag = true;
        q9perf::st().counters[1] = 0;
        EXPECT_TRUE(device_->draw_frame(f, ph.draws, nullptr, nullptr));
        q9perf::g_on_flag = false;
        return q9perf::st().counters[1];
    };
    uint64_t refining = 0;
    for (int frame = 1; frame <= 4; ++frame) {
        // After the loop this holds the count of the fourth frame, the last that still adds a
        // sub-frame.
        refining = passes_of_a_frame(ph.f);
        EXPECT_EQ(s.window_set_.blur_count, frame);  // one sub-frame a frame
    }
    // The fifth frame finds all four sub-frames in place: the count stays at 4 and the blur's
    // passes fall away.
    const uint64_t complete = passes_of_a_frame(ph.f);
    EXPECT_EQ(s.window_set_.blur_count, 4);
    EXPECT_LT(complete, refining);  // no blur passes once complete
    // Any move of the camera starts again.
    ph.f.view_proj[12] += 0.001f;
    passes_of_a_frame(ph.f);
    EXPECT_EQ(s.window_set_.blur_count, 1);
}

}  // namespace
