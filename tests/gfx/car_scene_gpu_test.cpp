// A car loaded, lit and drawn on lavapipe through the whole road: the
// synthetic car with load_car_model (LOD block 3, paint 0), the shared car
// textures and the C3_V1 environment of a game folder, lit by an
// irradiance of 1, drawn with add_car_draws through draw_to_pixels. Each
// face's centre shows the colour the car programs give (computed here on
// the CPU), everything else the clear colour. Also: a rebuilt scene whose
// textures stand for the old ones uploads nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "asset/car_shading.h"
#include "gfx/car_draws.h"
#include "gfx/device.h"
#include "gfx/environment.h"
#include "gfx/matrix.h"
#include "gfx/scene_gpu.h"
#include "gpu_support.h"
#include "scene_support.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace {

using V3 = std::array<float, 3>;
using Rgb = std::array<int, 3>;

std::unique_ptr<q9gfx::Device> make_device() {
    q9test::ScopedEnv warm("Q9_PIPELINE_WARM", "0");
    std::string err;
    if (!q9test::use_video("offscreen", &err)) return nullptr;
    return q9gfx::Device::create(nullptr, {}, &err);
}

q9gfx::Mat4 camera(V3 eye, float aspect) {
    const float forward[3] = {-eye[0], -eye[1], -eye[2]};
    const float up[3] = {0, 1, 0};
    float view[16], proj[16];
    q9gfx::Mat4 out{};
    q9gfx::mat4_look(eye.data(), forward, up, view);
    q9gfx::mat4_perspective_reverse_z(1.0471976f, aspect, 0.1f, proj);
    q9gfx::mat4_mul(proj, view, out.data());
    return out;
}

std::array<int, 2> project(const q9gfx::Mat4& vp, V3 p, int w, int h) {
    float c[4];
    for (size_t r = 0; r < 4; ++r) c[r] = vp[r] * p[0] + vp[4 + r] * p[1] + vp[8 + r] * p[2] + vp[12 + r];
    return {int(std::floor((c[0] / c[3] * 0.5f + 0.5f) * float(w))),
            int(std::floor((0.5f - c[1] / c[3] * 0.5f) * float(h)))};
}

float gs_byte(float x) { return float(int(x) & 255); }

// car_vert and car_frag for what these draws use (no paint, no enhanced
// reflection, no night, no fog, no door fade; a sky map of one colour): the
// picture's colour of a face whose part-space normal is `normal`, with
// texel `tex`, over `clear`.
Rgb reference(const q9gfx::DrawItem& d, V3 normal, std::array<float, 4> tex, V3 sky, bool sky_valid,
              std::array<float, 4> clear) {
    const q9gfx::CarParams& c = *d.car;
    // Vertex stage.
    float nl[4] = {0, 0, 0, 1};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) nl[r] += c.light[size_t(4 * k + r)] * normal[size_t(k)];
    float e = 0;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) e += nl[r] * c.sh[size_t(4 * k + r)] * nl[k];
    const float n2 = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
    e += c.irradiance_k * (n2 - 1);
    float n[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) n[r] += d.model[size_t(4 * k + r)] * normal[size_t(k)];
    const float f = std::fabs(n[0] * c.view_dir[0] + n[1] * c.view_dir[1] + n[2] * c.view_dir[2]);
    const float fres = 2 * f - f * f;
    float vc[4];
    for (int k = 0; k < 3; ++k) vc[k] = gs_byte(c.base[size_t(k)] + (c.full[size_t(k)] - c.base[size_t(k)]) * e);
    vc[3] = gs_byte(std::max(0.0f, c.full[3]) - fres * (c.full[3] - c.base[3]));
    // Fragment stage.
    const float a = std::min(std::floor(tex[3] * 128 * vc[3] / 128), 255.0f) / 128;
    const float k = c.textured_alpha ? a : c.alpha_level / 128;
    float X[3], keep = 1 - k;
    for (int i = 0; i < 3; ++i) X[i] = std::min(tex[size_t(i)] * vc[i] / 128, 1.0f) * k;
    if (c.env_mode > 0) {
        const float strength = sky_valid ? (c.env_bright ? 1.0f : 0.5f) : 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float ce = std::min(sky[size_t(i)] * strength * c.env_colour[size_t(i)] / 128, 1.0f);
            X[i] = c.env_mode == 1 ? X[i] * (1 - a) + ce * a : X[i] + ce * a;
        }
        if (c.env_mode == 1) keep *= 1 - a;
    }
    Rgb out;
    for (int i = 0; i < 3; ++i) out[size_t(i)] = int(std::lround(std::min(X[i] + clear[size_t(i)] * keep, 1.0f) * 255));
    return out;
}

std::array<float, 4> unit(uint32_t gs) {  // a GS colour as the texture holds it
    std::array<float, 4> c;
    for (int i = 0; i < 3; ++i) c[size_t(i)] = float((gs >> (8 * i)) & 0xFF) / 255.0f;
    c[3] = ((gs >> 24) & 0xFF) >= 0x80 ? 1.0f : float(2 * ((gs >> 24) & 0xFF)) / 255.0f;
    return c;
}

TEST(CarOnTheGpu, FaceCentresShowTheColourOfTheCarPrograms) {
    auto device = make_device();
    ASSERT_TRUE(device);
    q9gfx::Device& dev = *device;
    q9test::TempDir dir;
    q9test::write_scene_game(dir.path(), 0x80FFFFFF);

    q9test::FixtureCar fx;
    fx.faces = {{0, -2, -1, -0.5f, 1, 1},             // body, the car's texture
                {0, 0.5f, -1, 2, 1, 0x02000001},      // glass: group 2
                {1, -0.4f, -0.3f, 0.4f, 0.3f, 1},     // part A0, under its frame
                {7, -0.3f, -0.25f, 0.3f, 0.25f, 1}};  // wheel B0, under its frame
    fx.part_count = 1;
    fx.part_frames[0] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1.6f, 0, 1};
    fx.wheel_count = 1;
    fx.wheel_frames = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.6f, 0, 1}};
    const auto bytes = q9test::build_fixture_car(fx);

    q9view::CarModel car;
    std::string err;
    ASSERT_TRUE(q9view::load_car_model(dev, bytes, 0, 3, car, &err)) << err;
    q9view::CarGlobals globals;
    ASSERT_TRUE(q9view::load_car_globals(dev, dir.str(), globals, &err)) << err;
    q9view::Scene env;
    ASSERT_TRUE(q9view::add_enviro(dev, dir.str("TRACKS/US/C3_V1"), env));
    q9view::set_car_environment(dev, env.environment, globals);
    ASSERT_GE(globals.environment_texture, 0);

    q9view::CarPose pose;
    pose.sh_coefficients[0] = 1 / q9asset::kShC4;  // an irradiance of 1 everywhere
    const V3 eye{0, 0, 6};
    std::vector<q9gfx::DrawItem> draws;
    q9view::add_car_draws(car, globals, pose, eye.data(), eye.data(), draws);
    ASSERT_EQ(draws.size(), 4u);  // body, glass, part, wheel

    constexpr int kW = 320, kH = 240;
    q9gfx::FrameParams f;
    const float forward[3] = {0, 0, -1};
    q9view::frame_params(env, eye.data(), forward, false, false, f);
    f.view_proj = camera(eye, float(kW) / kH);
    f.clear_colour = {0.1f, 0.2f, 0.3f, 1};
    std::vector<uint8_t> px;
    ASSERT_TRUE(dev.draw_to_pixels(kW, kH, f, draws, px));
    ASSERT_EQ(px.size(), size_t(kW) * kH * 4);
    const auto at = [&](std::array<int, 2> p) {
        const size_t i = (size_t(p[1]) * kW + size_t(p[0])) * 4;
        return Rgb{px[i], px[i + 1], px[i + 2]};
    };

    const V3 normal{0, 0, 127.0f / 128};  // the normal byte 255
    const V3 white{1, 1, 1};              // the backdrop of a white gradient
    struct Face {
        const char* what;
        V3 centre;
        size_t draw;
        uint32_t texel;
    } faces[] = {{"body", {-1.25f, 0, 0}, 0, q9test::kCarTexel},
                 {"glass", {1.25f, 0, 0}, 1, q9test::kGlassTexel},
                 {"part", {0, 1.6f, 0}, 2, q9test::kCarTexel},
                 {"wheel", {0, -1.6f, 0}, 3, q9test::kCarTexel}};
    for (const Face& face : faces) {
        const Rgb want = reference(draws[face.draw], normal, unit(face.texel), white, true, f.clear_colour);
        const Rgb got = at(project(f.view_proj, face.centre, kW, kH));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], want[i], 2)
                << face.what << " channel " << i << ": got (" << got[0] << ", " << got[1] << ", " << got[2]
                << "), want (" << want[0] << ", " << want[1] << ", " << want[2] << ")";
    }
    // The reflection of the white sky shows: brighter than the texel alone.
    EXPECT_GT(at(project(f.view_proj, faces[0].centre, kW, kH))[2], 0x30 + 10);
    // Away from the faces: the clear colour.
    for (std::array<int, 2> p : {std::array<int, 2>{5, 5}, {kW - 5, kH / 2}, {kW / 2, kH - 3}}) {
        const Rgb got = at(p);
        EXPECT_NEAR(got[0], 26, 1);
        EXPECT_NEAR(got[1], 51, 1);
        EXPECT_NEAR(got[2], 77, 1);
    }
}

TEST(CarOnTheGpu, ARebuiltSceneReusesItsTexturesWithoutUploads) {
    auto device = make_device();
    ASSERT_TRUE(device);
    const auto bytes = q9test::build_fixture_car([] {
        q9test::FixtureCar c;
        c.faces = {{0, -1, -1, 1, 1, 1}};
        return c;
    }());
    q9view::CarModel first;
    std::string err;
    ASSERT_TRUE(q9view::load_car_model(*device, bytes, 0, 3, first, &err)) << err;
    device->take_upload_stats();
    q9asset::Model again = first.scene.model;
    q9view::Scene rebuilt;
    ASSERT_TRUE(q9view::build_scene(*device, std::move(again), false, rebuilt, &err, &first.scene)) << err;
    EXPECT_EQ(device->take_upload_stats().uploads, 2u);  // the vertex and index buffers alone
    EXPECT_EQ(rebuilt.texture_ids, first.scene.texture_ids);
    // Without the previous scene the texture is uploaded again.
    q9view::Scene fresh;
    ASSERT_TRUE(q9view::build_scene(*device, q9asset::Model(first.scene.model), false, fresh, &err)) << err;
    EXPECT_EQ(device->take_upload_stats().uploads, 3u);
}

}  // namespace
