// The frame renderer on lavapipe: known scenes drawn by draw_to_pixels and
// checked at pixels the test projects with the frame's own matrices (the
// scene pass and its order, the game's colour rules, cars, HD aliases, the
// post passes, scene depth and ambient occlusion, render scale and mirror
// mode). Switches the renderer reads once per process are tested in a
// process of their own.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw_support.h"
#include "gfx/device.h"
#include "gfx/frame_uniforms.h"
#include "gfx/matrix.h"
#include "gfx/perf.h"
#include "gfx/sdl_device.h"
#include "gpu_support.h"
#include "tests/common/scoped_env.h"

namespace {

using namespace q9gfx;
using q9asset::Vertex;
using q9test::item;
using q9test::largest_difference;
using q9test::LogCapture;
using q9test::Mesh;
using q9test::Picture;
using q9test::project;
using q9test::quad;
using q9test::ScopedEnv;
using q9test::upload;
using q9test::vertex;

constexpr float kPi = 3.14159265f;

std::unique_ptr<Device> make_device(Options options = {}) {
    ScopedEnv warm("Q9_PIPELINE_WARM", "0");
    std::string err;
    if (!q9test::use_video("offscreen", &err)) return nullptr;
    return Device::create(nullptr, options, &err);
}

SdlDevice& sdl(Device& d) { return static_cast<SdlDevice&>(d); }

using V3 = std::array<float, 3>;
using Rgba = std::array<uint8_t, 4>;

// A quad in clip space (identity view-projection) at depth z.
Mesh screen_quad(Device& dev, float x0, float y0, float x1, float y1, float z, Rgba colour) {
    return quad(dev, {x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {0, 0, 1}, colour);
}

// An axis-aligned cube with outward face normals.
Mesh cube(Device& dev, V3 centre, float half, Rgba colour) {
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f}) {
            V3 n{0, 0, 0};
            n[size_t(axis)] = sign;
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            const uint32_t base = uint32_t(v.size());
            for (auto [a, b] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                V3 p = centre;
                p[size_t(axis)] += sign * half;
                p[size_t(u)] += float(a) * half;
                p[size_t(w)] += float(b) * half;
                v.push_back(vertex(p, n, colour));
            }
            for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + k);
        }
    return upload(dev, v, idx);
}

// A game line from a to b (each vertex holds one end in its position, the
// other in its normal and its side in u).
Mesh line(Device& dev, V3 a, V3 b, Rgba colour) {
    return upload(dev,
                  {vertex(a, b, colour, -1, 0), vertex(a, b, colour, 1, 0), vertex(a, b, colour, 1, 1),
                   vertex(a, b, colour, -1, 1)},
                  {0, 1, 2, 0, 2, 3});
}

Mat4 camera(V3 eye, V3 target, float aspect, float fovy = kPi / 3) {
    const float forward[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float up[3] = {0, 1, 0};
    float view[16], proj[16];
    Mat4 out{};
    mat4_look(eye.data(), forward, up, view);
    mat4_perspective_reverse_z(fovy, aspect, 0.1f, proj);
    mat4_mul(proj, view, out.data());
    return out;
}

::testing::AssertionResult near(Rgba got, std::array<int, 3> want, int tolerance = 1) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(got[size_t(i)]) - want[size_t(i)]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2]) << ") is not (" << want[0]
                   << ", " << want[1] << ", " << want[2] << ")";
    return ::testing::AssertionSuccess();
}

FrameParams flat_frame(std::array<float, 4> clear = {0, 0, 0, 1}) {
    FrameParams f;
    f.view_proj = kIdentity;
    f.clear_colour = clear;
    return f;
}

class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = make_device(options());
        ASSERT_TRUE(device_);
    }
    virtual Options options() { return {}; }
    Device& d() { return *device_; }
    SdlDevice& s() { return sdl(*device_); }
    Picture draw(int w, int h, const FrameParams& f, const std::vector<DrawItem>& draws) {
        Picture p{w, h, {}};
        EXPECT_TRUE(d().draw_to_pixels(w, h, f, draws, p.px));
        if (p.px.size() != size_t(w) * size_t(h) * 4) p.px.assign(size_t(w) * size_t(h) * 4, 0);
        return p;
    }
    std::unique_ptr<Device> device_;
};

// -- the scene pass ------------------------------------------------------------------

TEST_F(Frames, ALitCubeHidesTheCubeBehindIt) {
    const int w = 96, h = 96;
    FrameParams f;
    f.view_proj = camera({3, 3, 3}, {0, 0, 0}, 1);
    f.clear_colour = {0, 0, 0, 1};
    DrawItem front = item(cube(d(), {0, 0, 0}, 1, {255, 255, 255, 255}));
    front.shading = 1;
    DrawItem behind = item(cube(d(), {-2.5f, -2.5f, -2.5f}, 1, {255, 0, 0, 255}));
    const Picture p = draw(w, h, f, {front, behind});
    // 255 x (0.45 + 0.55 |n . l|) with l the normalised (0.4, 0.8, 0.3).
    EXPECT_TRUE(near(p.at(project(f.view_proj, {1, 0, 0}, w, h)), {174, 174, 174}));
    EXPECT_TRUE(near(p.at(project(f.view_proj, {0, 1, 0}, w, h)), {234, 234, 234}));
    EXPECT_TRUE(near(p.at(project(f.view_proj, {0, 0, 1}, w, h)), {159, 159, 159}));
    EXPECT_TRUE(near(p.at(project(f.view_proj, {0, 0, 0}, w, h)), {234, 234, 234}, 80));  // not red

    // A zero light direction is used as it is: no light at all.
    f.light_dir = {0, 0, 0};
    const Picture dark = draw(w, h, f, {front});
    EXPECT_TRUE(near(dark.at(project(f.view_proj, {0, 1, 0}, w, h)), {115, 115, 115}));  // 255 x 0.45
}

TEST_F(Frames, AHalfAlphaQuadBlendsAndAnEmptyListClears) {
    FrameParams f = flat_frame({0, 0, 1, 1});
    DrawItem q = item(screen_quad(d(), -1, -1, 0, 1, 0.5f, {255, 0, 0, 255}));
    q.blend = 2;
    q.tint = {1, 1, 1, 0.5f};
    const Picture p = draw(32, 16, f, {q});
    EXPECT_TRUE(near(p.at(4, 8), {128, 0, 128}));
    EXPECT_TRUE(near(p.at(28, 8), {0, 0, 255}));
    f.colour_scale = 2;
    f.clear_colour = {0.5f, 0.25f, 0, 1};
    EXPECT_TRUE(near(draw(8, 8, f, {}).at(3, 3), {128, 64, 0}));
}

TEST_F(Frames, SkyIsDrawnFirstAndIgnoresTheCamerasPlace) {
    const int w = 64, h = 64;
    FrameParams f;
    f.clear_colour = {0, 0, 0, 1};
    f.view_proj = camera({0, 0, 0}, {0, 0, -1}, 1);
    DrawItem wall = item(quad(d(), {-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}, {0, 0, 1}, {0, 255, 0, 255}));
    DrawItem sky =
        item(quad(d(), {-50, -50, -10}, {50, -50, -10}, {50, 50, -10}, {-50, 50, -10}, {0, 0, 1}, {0, 0, 128, 255}), 2);
    const Picture p = draw(w, h, f, {wall, sky});
    EXPECT_TRUE(near(p.at(32, 32), {0, 255, 0}));  // the wall covers the sky drawn "last"
    EXPECT_TRUE(near(p.at(2, 2), {0, 0, 255}));    // 128 is full in the game's colours

    f.view_proj = camera({40, 3, 0}, {40, 3, -1}, 1);
    const Picture moved = draw(w, h, f, {sky});
    f.view_proj = camera({0, 0, 0}, {0, 0, -1}, 1);
    const Picture still = draw(w, h, f, {sky});
    EXPECT_EQ(largest_difference(moved, still), 0);
}

TEST_F(Frames, ALateTranslucentDrawWritesDepth) {
    for (bool late : {false, true}) {
        DrawItem glass = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {255, 0, 0, 255}));
        glass.blend = 2;
        glass.tint = {1, 1, 1, 0.5f};
        glass.late = late;
        DrawItem back = item(screen_quad(d(), -1, -1, 1, 1, 0.3f, {0, 255, 0, 255}));
        back.late = 1;
        const Picture p = draw(8, 8, flat_frame(), {glass, back});
        if (late)
            EXPECT_TRUE(near(p.at(4, 4), {128, 0, 0})) << "late";
        else
            EXPECT_TRUE(near(p.at(4, 4), {0, 255, 0})) << "not late";
    }
}

// -- game meshes and lines ----------------------------------------------------------------

TEST_F(Frames, GameMeshColourRules) {
    const FrameParams base = flat_frame();
    const Mesh grey = screen_quad(d(), -1, -1, 1, 1, 0.5f, {64, 64, 64, 255});
    // The alpha test's method 0 with the test on: nothing passes.
    DrawItem never = item(grey, 1);
    never.gs_test = 1;
    EXPECT_TRUE(near(draw(8, 8, base, {never}).at(4, 4), {0, 0, 0}));
    // 64 is half the game's 128; alpha 0.25 is what the specular add weighs.
    DrawItem g = item(grey, 1);
    EXPECT_TRUE(near(draw(8, 8, base, {g}).at(4, 4), {128, 128, 128}));
    g.alpha = 0.25f;
    FrameParams sun = base;
    sun.sun_colour = {0.4f, 0, 0};
    EXPECT_TRUE(near(draw(8, 8, sun, {g}).at(4, 4), {153, 128, 128}));
    // The colour scale takes 0.502 to full.
    DrawItem half = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {128, 128, 128, 255}));
    FrameParams bright = base;
    bright.colour_scale = 1.9921875f;
    EXPECT_TRUE(near(draw(8, 8, bright, {half}).at(4, 4), {255, 255, 255}, 0));
}

TEST_F(Frames, LinesSubtractAndTheirWidthFollowsTheHeight) {
    // A white line across a white picture: the sum of what it takes from a
    // column is its width (the game's 448 lines give one pixel).
    auto taken = [&](int h) {
        const float y = 1 - 2 * (float(h / 2) + 0.5f) / float(h);  // through a pixel's centre
        DrawItem l = item(line(d(), {-1, y, 0.5f}, {1, y, 0.5f}, {255, 255, 255, 255}), 1);
        l.shade_type = 3;
        const Picture p = draw(16, h, flat_frame({1, 1, 1, 1}), {l});
        int sum = 0;
        for (int row = 0; row < h; ++row) sum += 255 - p.at(8, row)[0];
        return sum;
    };
    const int single = taken(448), twice = taken(896);  // line_height 0: the target's
    EXPECT_NEAR(single, 255, 8);
    EXPECT_NEAR(twice, 510, 16);

    // Both ends behind the camera: nothing.
    FrameParams f;
    f.clear_colour = {1, 1, 1, 1};
    f.view_proj = camera({0, 0, 0}, {0, 0, -1}, 1);
    DrawItem behind = item(line(d(), {-1, 0, 5}, {1, 0, 5}, {255, 255, 255, 255}), 1);
    behind.shade_type = 3;
    const Picture p = draw(32, 32, f, {behind});
    for (size_t i = 0; i < p.px.size(); ++i) ASSERT_EQ(p.px[i], 255) << "byte " << i;
}

TEST_F(Frames, ATranslucentDrawAfterALineGetsTheClampFirst) {
    const int h = 64;
    const float y = 1 - 2 * (32.5f / h);
    DrawItem l = item(line(d(), {-1, y, 0.5f}, {1, y, 0.5f}, {255, 255, 255, 255}), 1);
    l.shade_type = 3;
    DrawItem glass = item(screen_quad(d(), -1, -1, 1, 1, 0.6f, {128, 128, 128, 255}));
    glass.blend = 2;
    glass.tint = {1, 1, 1, 0.5f};
    // The line takes the grey 0.1 below zero; the glass blends over 0.
    const Picture p = draw(16, h, flat_frame({0.1f, 0.1f, 0.1f, 1}), {l, glass});
    EXPECT_TRUE(near(p.at(8, 32), {64, 64, 64}));
    EXPECT_TRUE(near(p.at(8, 10), {77, 77, 77}));  // 0.25 + 0.05 away from the line
}

// Q9_SUB_CLAMP is read once: the test's first act is its own process.
TEST_F(Frames, WithoutTheClampTheNegativeColourShows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto unclamped = [&] {
        ScopedEnv off("Q9_SUB_CLAMP", "0");
        const int h = 64;
        const float y = 1 - 2 * (32.5f / h);
        DrawItem l = item(line(d(), {-1, y, 0.5f}, {1, y, 0.5f}, {255, 255, 255, 255}), 1);
        l.shade_type = 3;
        DrawItem glass = item(screen_quad(d(), -1, -1, 1, 1, 0.6f, {128, 128, 128, 255}));
        glass.blend = 2;
        glass.tint = {1, 1, 1, 0.5f};
        const Picture q = draw(16, h, flat_frame({0.1f, 0.1f, 0.1f, 1}), {l, glass});
        std::exit(q.at(8, 32)[0] < 30 ? 0 : 1);
    };
    EXPECT_EXIT(unclamped(), ::testing::ExitedWithCode(0), "");
}

// -- textures and cars ----------------------------------------------------------------

TEST_F(Frames, AnAliasDrawsUnlessTheOriginalsAreShown) {
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    const int original = d().create_texture({{1, 1, red, kRgba8, 0}});
    const int hd = d().create_texture({{1, 1, green, kRgba8, 0}});
    ASSERT_GE(original, 0);
    d().set_texture_alias(original, hd, 4, 4);
    DrawItem q = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {255, 255, 255, 255}));
    q.texture = original;
    EXPECT_TRUE(near(draw(4, 4, flat_frame(), {q}).at(1, 1), {0, 255, 0}));
    d().set_show_originals(true);
    EXPECT_TRUE(near(draw(4, 4, flat_frame(), {q}).at(1, 1), {255, 0, 0}));
    q.texture = 999;
    EXPECT_TRUE(near(draw(4, 4, flat_frame(), {q}).at(1, 1), {255, 255, 255}));
}

TEST_F(Frames, ACarsDoorFadeDropsHalfOfEachBlockOrDrawsAtHalfOpacity) {
    DrawItem car = item(screen_quad(d(), -1, -1, 1, 1, 0.5f, {255, 255, 255, 255}), 3);
    CarParams& c = unique_car(car);
    c.base = {128, 128, 128, 128};
    c.full = c.base;
    c.door = 0.5f;
    const Picture p = draw(16, 16, flat_frame(), {car});
    for (int by = 0; by < 16; by += 4)
        for (int bx = 0; bx < 16; bx += 4) {
            int kept = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) kept += p.at(bx + x, by + y)[0] > 128;
            EXPECT_EQ(kept, 8) << "block " << bx << ", " << by;
        }
    c.door = -0.5f;
    EXPECT_TRUE(near(draw(16, 16, flat_frame(), {car}).at(5, 5), {128, 128, 128}));
    // Without its record a car draw is all zero: nothing shows.
    car.car.reset();
    EXPECT_TRUE(near(draw(16, 16, flat_frame(), {car}).at(5, 5), {0, 0, 0}));
}

// -- post passes ---------------------------------------------------------------------

TEST_F(Frames, DepthOfFieldRunsFromHalfAPixelAndHoldsAFixedFocus) {
    const int w = 64, h = 48;
    FrameParams f;
    f.clear_colour = {0, 0, 0, 1};
    f.view_proj = camera({0, 0, 0}, {0, 0, -1}, float(w) / float(h));
    f.dof = 1;
    // A white half at 20 m: its edge stays sharp in focus and blurs when the
    // focus is at 1 m.
    DrawItem far =
        item(quad(d(), {0, -30, -20}, {30, -30, -20}, {30, 30, -20}, {0, 30, -20}, {0, 0, 1}, {255, 255, 255, 255}));
    DrawItem floor = item(quad(d(), {-30, -30, -20.5f}, {30, -30, -20.5f}, {30, 30, -20.5f}, {-30, 30, -20.5f},
                               {0, 0, 1}, {0, 0, 0, 255}));
    f.dof_size = 0.001f;
    draw(w, 480, f, {far, floor});
    EXPECT_EQ(s().offscreen_set_.row_b[0], nullptr);  // R 0.24: no pass
    f.dof_size = 0.1f;
    f.dof_focus = 20;
    const Picture sharp = draw(w, h, f, {far, floor});
    EXPECT_NE(s().offscreen_set_.row_b[0], nullptr);
    f.dof_focus = 1;
    const Picture blurred = draw(w, h, f, {far, floor});
    const int edge = w / 2;
    EXPECT_LT(sharp.at(edge - 3, h / 2)[0], 8);
    EXPECT_GT(sharp.at(edge + 2, h / 2)[0], 247);
    EXPECT_GT(blurred.at(edge - 2, h / 2)[0], 20);
    EXPECT_LT(blurred.at(edge + 1, h / 2)[0], 235);
}

TEST_F(Frames, ThePlainZoomBlurWinsOverTheMaskedOne) {
    const uint8_t clear_mask[4] = {0, 0, 0, 0};
    FrameParams f = flat_frame();
    f.zoom_mask = d().create_texture({{1, 1, clear_mask, kRgba8, 0}});
    f.zoom_strength = 1;
    f.zoom_step = {0.6f, 0.6f};
    DrawItem bar = item(screen_quad(d(), -0.1f, -1, 0.1f, 1, 0.5f, {255, 255, 255, 255}));
    const Picture plain = draw(64, 16, f, {bar});
    EXPECT_TRUE(near(plain.at(20, 8), {0, 0, 0}));  // a clear mask hides the masked blur
    f.spin_strength = 1;
    f.spin_step = {0.6f, 0.6f};
    const Picture spun = draw(64, 16, f, {bar});
    EXPECT_GT(spun.at(20, 8)[0], 4);  // the plain blur smears the bar outward
}

TEST_F(Frames, BloomBrightensAndPersistsAcrossTheHandOver) {
    const int w = 64, h = 48;
    FrameParams f = flat_frame();
    f.bloom = 1;
    f.bloom_strength = 1;
    f.bloom_curve = {0.5f, 2, 1, 1};
    DrawItem white = item(screen_quad(d(), -0.2f, -0.2f, 0.2f, 0.2f, 0.5f, {255, 255, 255, 255}));
    const Picture glow = draw(w, h, f, {white});
    EXPECT_GT(glow.at(w / 2 - 7, h / 2)[0], 10);  // light beside the square
    EXPECT_TRUE(s().offscreen_set_.history_valid);

    // The window's set (drawn here by hand) holds a bloom; after
    // reset_targets a fresh offscreen set starts from it.
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(s().gpu_);
    ASSERT_TRUE(s().ensure_targets(s().window_set_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, w, h, true));
    s().render_scene(cmd, s().window_set_, f, {white}, false, false, 0);
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(cmd));
    EXPECT_TRUE(s().window_set_.history_valid);
    FrameParams keep = f;
    keep.bloom_persist_mode = 2;  // the history as it is
    d().free_targets();
    const Picture without = draw(w, h, keep, {});
    EXPECT_TRUE(near(without.at(w / 2, h / 2), {0, 0, 0}));
    d().free_targets();
    d().reset_targets();
    const Picture handed = draw(w, h, keep, {});
    EXPECT_GT(handed.at(w / 2, h / 2)[0], 10);  // the window's bloom, from the history

    // reset_targets with the targets kept: the offscreen set's own bloom is
    // no longer valid, so it takes the window's again (now a dark one).
    FrameParams dark = f;
    dark.bloom_reset = 1;
    cmd = SDL_AcquireGPUCommandBuffer(s().gpu_);
    s().render_scene(cmd, s().window_set_, dark, {}, false, false, 0);
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(cmd));
    d().reset_targets();
    EXPECT_FALSE(s().offscreen_set_.history_valid);
    const Picture again = draw(w, h, keep, {});
    EXPECT_TRUE(near(again.at(w / 2, h / 2), {0, 0, 0}));
}

TEST(FramesMsaa, TheLeanBloomMatchesTheFullOne) {
    Options o;
    o.msaa = 4;
    auto dev = make_device(o);
    ASSERT_TRUE(dev);
    ASSERT_EQ(dev->msaa_samples(), 4);
    const int w = 64, h = 48;
    FrameParams f = flat_frame();
    f.bloom = 1;
    f.bloom_strength = 1;
    f.bloom_curve = {0.5f, 2, 1, 1};
    DrawItem white = item(screen_quad(*dev, -0.2f, -0.2f, 0.2f, 0.2f, 0.5f, {255, 255, 255, 255}));
    Picture full{w, h, {}}, lean{w, h, {}};
    ASSERT_TRUE(dev->draw_to_pixels(w, h, f, {white}, full.px));
    EXPECT_EQ(sdl(*dev).offscreen_set_.post[0], nullptr);
    dev->set_bloom_lean(1);
    f.bloom_reset = 1;
    ASSERT_TRUE(dev->draw_to_pixels(w, h, f, {white}, lean.px));
    EXPECT_NE(sdl(*dev).offscreen_set_.post[0], nullptr);  // its own resolve target
    EXPECT_GT(lean.at(w / 2 - 7, h / 2)[0], 10);
    EXPECT_LE(largest_difference(full, lean), 2);
}

// -- scene depth and ambient occlusion -------------------------------------------------------

// A floor meeting a wall, seen from above the floor; above the wall's top
// edge the picture is empty.
struct Corner {
    FrameParams f;
    std::vector<DrawItem> draws;
    std::array<int, 2> corner{}, open{}, sky{};
};

Corner corner_scene(Device& dev, int w, int h) {
    Corner c;
    c.f.clear_colour = {0.5f, 0.5f, 0.5f, 1};
    c.f.eye = {0, 1.6f, 3};
    c.f.view_proj = camera(c.f.eye, {0, 0.2f, -1}, float(w) / float(h));
    c.f.ao = 1;
    c.draws.push_back(item(quad(dev, {-4, 0, 4}, {4, 0, 4}, {4, 0, -1}, {-4, 0, -1}, {0, 1, 0}, {255, 255, 255, 255})));
    c.draws.push_back(
        item(quad(dev, {-4, 0, -1}, {4, 0, -1}, {4, 0.8f, -1}, {-4, 0.8f, -1}, {0, 0, 1}, {255, 255, 255, 255})));
    c.corner = project(c.f.view_proj, {0, 0.04f, -0.96f}, w, h);
    c.open = project(c.f.view_proj, {0, 0, 0.6f}, w, h);
    c.sky = {w / 2, 1};
    return c;
}

class AoFrames : public Frames {
protected:
    Options options() override {
        Options o;
        o.scene_depth = scene_depth_;
        return o;
    }
    int scene_depth_ = 0;
};

TEST_F(AoFrames, ACornerIsDarkerThanOpenFloorAndTheSkyIsNeverOccluded) {
    const int w = 96, h = 72;
    Corner c = corner_scene(d(), w, h);
    const Picture p = draw(w, h, c.f, c.draws);
    EXPECT_NE(s().offscreen_set_.row_b[5], nullptr);  // the pre-pass's depth
    EXPECT_LT(int(p.at(c.corner)[0]), int(p.at(c.open)[0]) - 30);
    EXPECT_TRUE(near(p.at(c.open), {255, 255, 255}, 3));
    EXPECT_TRUE(near(p.at(c.sky), {128, 128, 128}, 0));

    // Strength and radius are held to their ranges.
    Corner more = c;
    more.f.ao = 3;
    c.f.ao = 2;
    EXPECT_EQ(largest_difference(draw(w, h, more.f, more.draws), draw(w, h, c.f, c.draws)), 0);
    more.f.ao_radius = 0.01f;
    c.f.ao_radius = 0.05f;
    EXPECT_EQ(largest_difference(draw(w, h, more.f, more.draws), draw(w, h, c.f, c.draws)), 0);
}

TEST(AoSceneDepth, TheSceneDepthAndThePrePassGiveTheSamePicture) {
    // Ambient occlusion alone, then with an automatically focused depth of
    // field reading the same depth.
    const int w = 96, h = 72;
    for (bool dof : {false, true}) {
        Picture pictures[2];
        for (int mode : {0, 1}) {
            ScopedEnv forced("Q9_SCENE_DEPTH", mode ? "1" : "0");  // read when the device is made
            Options o;
            o.scene_depth = 1 - mode;
            auto dev = make_device(o);
            ASSERT_TRUE(dev);
            Corner c = corner_scene(*dev, w, h);
            c.f.dof = dof;
            c.f.dof_size = 0.05f;
            pictures[mode] = Picture{w, h, {}};
            ASSERT_TRUE(dev->draw_to_pixels(w, h, c.f, c.draws, pictures[mode].px));
            TargetSet& set = sdl(*dev).offscreen_set_;
            EXPECT_EQ(set.post[3] != nullptr, mode == 1) << "scene depth " << mode;
            EXPECT_EQ(set.row_b[5] != nullptr, mode == 0) << "scene depth " << mode;
            EXPECT_EQ(set.row_b[0] != nullptr, dof) << "scene depth " << mode;
            EXPECT_LT(int(pictures[mode].at(c.corner)[0]), int(pictures[mode].at(c.open)[0]) - 30) << mode;
        }
        EXPECT_LE(largest_difference(pictures[0], pictures[1]), 2) << (dof ? "with" : "without") << " depth of field";
    }
}

TEST(AoSceneDepth, NightFramesOnlyModeUsesThePrePassForADayFrame) {
    Options o;
    o.scene_depth = 2;  // scene depth only when the night light pass needs it
    auto dev = make_device(o);
    ASSERT_TRUE(dev);
    Corner c = corner_scene(*dev, 96, 72);
    Picture p{96, 72, {}};
    ASSERT_TRUE(dev->draw_to_pixels(96, 72, c.f, c.draws, p.px));
    EXPECT_EQ(sdl(*dev).offscreen_set_.post[3], nullptr);
    EXPECT_NE(sdl(*dev).offscreen_set_.row_b[5], nullptr);  // the pre-pass's depth
    EXPECT_LT(int(p.at(c.corner)[0]), int(p.at(c.open)[0]) - 30);
}

TEST(AoSceneDepth, TheDepthFixRunsWithAnEdgeSettingAndMsaa) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto fixed = [] {
        ScopedEnv edge("Q9_SCENE_DEPTH_EDGE", "0.05");
        Options o;
        o.msaa = 4;
        o.scene_depth = 1;
        auto dev = make_device(o);
        const int w = 96, h = 72;
        Corner c = corner_scene(*dev, w, h);
        Picture p{w, h, {}};
        const bool ok = dev->draw_to_pixels(w, h, c.f, c.draws, p.px) && sdl(*dev).offscreen_set_.row_b[4] != nullptr &&
                        p.at(c.corner)[0] + 30 < p.at(c.open)[0];
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(fixed(), ::testing::ExitedWithCode(0), "");
    // Without it the consumers read the plain resolve.
    Options o;
    o.msaa = 4;
    o.scene_depth = 1;
    auto dev = make_device(o);
    ASSERT_TRUE(dev);
    Corner c = corner_scene(*dev, 96, 72);
    std::vector<uint8_t> px;
    ASSERT_TRUE(dev->draw_to_pixels(96, 72, c.f, c.draws, px));
    EXPECT_NE(sdl(*dev).offscreen_set_.post[4], nullptr);
    EXPECT_EQ(sdl(*dev).offscreen_set_.row_b[4], nullptr);
}

TEST(AoSceneDepth, TargetsThatCannotBeMadeFallBackToThePrePass) {
    Options o;
    o.scene_depth = 1;
    auto dev = make_device(o);
    ASSERT_TRUE(dev);
    Corner c = corner_scene(*dev, 32, 24);
    LogCapture log;
    test_aids::set_refuse_frame_textures(true);
    std::vector<uint8_t> px;
    EXPECT_TRUE(dev->draw_to_pixels(32, 24, c.f, c.draws, px));
    test_aids::set_refuse_frame_textures(false);
    EXPECT_EQ(log.starting("q9gfx: scene depth targets: refused (test aid) (the depth pre-pass instead)").size(), 1u);
    EXPECT_TRUE(sdl(*dev).scene_depth_failed_);
    ASSERT_TRUE(dev->draw_to_pixels(96, 72, c.f, c.draws, px));  // the pre-pass from now on
    EXPECT_EQ(sdl(*dev).offscreen_set_.post[3], nullptr);
    EXPECT_NE(sdl(*dev).offscreen_set_.row_b[5], nullptr);
}

// -- render scale, mirror mode and read-back ----------------------------------------------------

TEST_F(Frames, MirrorModeAtScaleOneGoesThroughTheScaledSetAndFlips) {
    FrameParams f = flat_frame();
    f.mirror = 1;
    DrawItem left = item(screen_quad(d(), -1, -1, 0, 1, 0.5f, {255, 0, 0, 255}));
    const Picture p = draw(32, 16, f, {left});
    EXPECT_TRUE(near(p.at(4, 8), {0, 0, 0}));
    EXPECT_TRUE(near(p.at(28, 8), {255, 0, 0}));
    EXPECT_EQ(s().offscreen_scaled_.width, 32);
    EXPECT_NE(s().offscreen_scaled_.post[2], nullptr);
    // Mirror mode ending at scale 1 frees the scaled sets.
    f.mirror = 0;
    EXPECT_TRUE(near(draw(32, 16, f, {left}).at(4, 8), {255, 0, 0}));
    EXPECT_EQ(s().offscreen_scaled_.width, 0);
}

TEST_F(Frames, SupersamplingIsCappedByTheBudget) {
    ScopedEnv budget("Q9_SUPERSAMPLE_MB", "256");
    LogCapture log;
    d().set_render_scale(2);
    FrameParams f = flat_frame({0, 1, 0, 1});
    std::vector<uint8_t> px;
    ASSERT_TRUE(d().draw_to_pixels(1920, 1080, f, {}, px));
    EXPECT_EQ(s().offscreen_scaled_.width, 2746);  // 1.43
    EXPECT_EQ(s().offscreen_scaled_.height, 1544);
    EXPECT_EQ(px[4 * (540 * 1920 + 960) + 1], 255);
    EXPECT_EQ(log.starting("q9gfx: RENDER SCALE 200% at 1920x1080 (MSAA 1) capped to 143%:").size(), 1u);
    ASSERT_TRUE(d().draw_to_pixels(1920, 1080, f, {}, px));
    EXPECT_EQ(log.starting("q9gfx: supersampling budget 256 MB (device-local memory ").size(), 1u);
    EXPECT_EQ(log.starting("q9gfx: RENDER SCALE").size(), 1u);  // logged once per size
}

TEST_F(Frames, AShotsSecondSetThatDoesNotFitIsDrawnAtFullSize) {
    LogCapture log;
    s().budget_mb_ = 512;
    d().set_render_scale(2);
    ASSERT_TRUE(s().ensure_targets(s().window_scaled_, kSceneFormat, 1920, 1080, false));
    std::vector<uint8_t> px;
    ASSERT_TRUE(d().draw_to_pixels(1920, 1080, flat_frame(), {}, px));
    EXPECT_EQ(s().offscreen_scaled_.width, 0);
    EXPECT_EQ(log.starting("q9gfx: RENDER SCALE 200%: the shot's second set does not fit beside the window's (").size(),
              1u);
}

TEST_F(Frames, AnEmptyReadBackIsRefused) {
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(s().gpu_);
    ASSERT_NE(cmd, nullptr);
    std::vector<uint8_t> px{1, 2, 3};
    EXPECT_FALSE(s().read_back(cmd, 0, 0, s().white_, px));
    EXPECT_EQ(px, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Frames, BindsAreIssuedOnlyOnChange) {
    // Two items of one mesh and pipeline: one draw each, the pipeline and
    // buffers bound once.
    q9perf::start_on_this_thread();
    q9perf::g_on_flag = true;
    const Mesh m = screen_quad(d(), -1, -1, 1, 1, 0.5f, {255, 255, 255, 255});
    const uint64_t before = s().draws_issued_, binds = s().binds_issued_;
    std::vector<uint8_t> px;
    ASSERT_TRUE(d().draw_to_pixels(8, 8, flat_frame(), {item(m), item(m), DrawItem{}}, px));
    q9perf::g_on_flag = false;
    EXPECT_EQ(s().draws_issued_ - before, 2u);  // the empty item draws nothing
    EXPECT_EQ(s().binds_issued_ - binds, 3u);   // one pipeline, one vertex and one index buffer
    EXPECT_EQ(q9perf::st().counters[0], 3u);    // and the present pass's triangle
}

}  // namespace
