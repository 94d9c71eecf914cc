// A route's environment in a scene: ENVIRO.DAT read from a game folder and
// from an xorriso image of it, the sky draws it adds, the faded cloud ring,
// and a frame's parameters from the scene and the camera.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/environment.h"
#include "gfx/scene_gpu.h"
#include "scene_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A game folder with C3_V1's environment and a route whose ENVIRO.DAT is
// damaged, and its ISO image.
struct Game {
    // The members are set in the constructor's order: the files first, then the image made from
    // them. The image is written beside the root folder, not inside it.
    q9test::TempDir dir;
    // iso stays empty when the image cannot be made; a constructor cannot assert, so the test that
    // needs the image checks it.
    std::string folder, iso;
    Game() {
        const fs::path root = dir / "disc";
        q9test::write_scene_game(root);
        auto bad = q9test::fixture_enviro(0x80FFFFFF, false);
        // One overwritten word is enough to make the read fail in the gradient, which is the
        // message the BAD case looks for.
        q9test::set_u32(bad, 0x98, 0x10);
        q9test::write_bytes(root / "TRACKS" / "US" / "BAD" / "ENVIRO.DAT", bad);
        folder = root.string();
        if (q9test::make_iso(root, dir / "disc.iso")) iso = (dir / "disc.iso").string();
    }
};

// Built on first use and never deleted, so no member's destructor runs while the image is still
// open.
const Game& game() {
    static const Game* g = new Game();  // the disc layer keeps the image open for the process
    return *g;
}

TEST(RouteEnviro, FromAFolderAndFromAnImage) {
    ASSERT_FALSE(game().iso.empty()) << "xorriso failed";
    for (const std::string& root : {game().folder, game().iso}) {
        q9asset::Enviro e;
        // For the image the route path simply carries on past the .iso name, so one call serves
        // both kinds of root.
        ASSERT_TRUE(q9view::read_route_enviro(root + "/TRACKS/US/C3_V1", e)) << root;
        EXPECT_EQ(e.light_dir_neg[1], 1.0f);
        EXPECT_EQ(e.gradient.levels.size(), 1u);
        EXPECT_EQ(e.clouds.levels.size(), 1u);
        EXPECT_FALSE(q9view::read_route_enviro(root + "/TRACKS/US/NONE", e));
        // Capturing starts after the missing route, so the text holds only what the damaged one
        // prints; rfind from position 0 then accepts the prefix only at the very start.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(q9view::read_route_enviro(root + "/TRACKS/US/BAD", e));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("ENVIRO.DAT: ENVIRO.DAT gradient: ", 0), 0u) << said;
        EXPECT_EQ(said.back(), '\n');
    }
}

TEST(SkyDraws, CloudsMakeAThirdLayerAndTheirFadedRing) {
    for (bool clouds : {false, true}) {
        q9test::TempDir dir;
        q9test::write_bytes(dir / "R" / "ENVIRO.DAT", q9test::fixture_enviro(0x80FFFFFF, clouds));
        q9test::RecordingDevice d;
        q9view::Scene s;
        s.draws.resize(4);  // the scene's own draws stay behind the sky
        // A marker: the draw that was first must turn up right behind the sky, at index 2 without
        // clouds and 3 with them.
        s.draws[0].first_index = 77;
        ASSERT_TRUE(q9view::add_enviro(d, dir.str("R"), s));
        EXPECT_TRUE(s.has_environment);
        EXPECT_FLOAT_EQ(s.fog.density, 0.003f);
        const size_t sky = clouds ? 3 : 2;
        EXPECT_EQ(s.draw_offset, int(sky));
        ASSERT_EQ(s.draws.size(), 4 + sky);
        EXPECT_EQ(s.draws[sky].first_index, 77u);
        EXPECT_EQ(s.cloud_index, clouds ? 2 : -1);
        for (size_t i = 0; i < sky; ++i) {
            EXPECT_EQ(s.draws[i].kind, 2);
            EXPECT_EQ(s.draws[i].texture, i < 2 ? 0 : 1) << i;  // the backdrop, then the clouds
            // 2304 indices for each backdrop draw and 4608 for the clouds, so the two backdrop
            // halves together equal one cloud layer.
            EXPECT_EQ(s.draws[i].index_count, i < 2 ? 768u * 3 : 1536u * 3);
        }
        // The backdrop is 64 x 32; the clouds' texture is their raster.
        ASSERT_GE(d.texture_sizes.size(), 1u);
        EXPECT_EQ(d.texture_sizes[0], (std::array<int, 2>{64, 32}));
        if (clouds) {
            EXPECT_EQ(s.draws[2].blend, 2);
            EXPECT_EQ(s.draws[2].keep_alpha, 1);
            // The faded ring is kept apart from the draw list, whose size was checked above as 4
            // plus the sky draws.
            EXPECT_EQ(s.cloud_fade.index_count, 1536u * 3);
            EXPECT_EQ(s.cloud_fade.texture, 1);
        }
        // A missing file: no environment.
        q9view::Scene none;
        EXPECT_FALSE(q9view::add_enviro(d, dir.str("NOWHERE"), none));
        EXPECT_FALSE(none.has_environment);
        EXPECT_EQ(none.draw_offset, 0);
    }
}

TEST(SkyDraws, TheFadedRing) {
    const q9asset::SkyLayer clouds = q9asset::build_sky_layer(2, 0);
    const auto plain = q9view::sky_vertices(clouds);
    // The fade ends at ring position 12 and spans 3 steps, so alpha is 128 x (12 - e) / 3, held at
    // 128 and rounded: 85.3 gives 85 at e = 10, 42.7 gives 43 at e = 11.
    const auto faded = q9view::sky_vertices(clouds, 12, 3);
    ASSERT_EQ(faded.size(), clouds.vertices.size());
    EXPECT_EQ(plain[5].colour[3], 128);
    EXPECT_EQ(plain[5].colour[0], 0x40);
    // Each column of 13: full to ring position 9, then 2/3, 1/3, 0.
    for (size_t column : {0u, 1u, 64u})
        for (int e = 0; e <= 12; ++e) {
            const int want = e <= 9 ? 128 : (e == 10 ? 85 : (e == 11 ? 43 : 0));
            EXPECT_EQ(faded[column * 13 + size_t(e)].colour[3], want) << column << ", " << e;
        }
    // Fading changes alpha; texture coordinate and height come through from the layer.
    EXPECT_EQ(faded[13].u, clouds.vertices[13].u);
    EXPECT_EQ(faded[13].pos[1], clouds.vertices[13].y);
}

TEST(FrameParams, EyeRightAndWhatTheEnvironmentGives) {
    q9view::Scene car;  // a car scene: no game colour rules
    const float eye[3] = {1, 2, 3};
    // Right is forward x (0, 1, 0), normalised: (0, 0, 1) gives (-1, 0, 0), and (3, 5, 4) gives
    // (-4, 0, 3) / 5, so the height of the gaze drops out.
    const float forward[3] = {0, 0, 1}, up[3] = {0, 1, 0}, slanted[3] = {3, 5, 4};
    q9gfx::FrameParams p;
    q9view::frame_params(car, eye, forward, true, true, p);
    EXPECT_EQ(p.eye, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(p.right, (std::array<float, 3>{-1, 0, 0}));
    EXPECT_EQ(p.colour_scale, 1);
    EXPECT_EQ(p.sun, q9gfx::FrameParams().sun);
    // Looking straight up makes the cross product zero, which must stay zero instead of being
    // divided by its length. As p is reused, a right vector left from the call before would show.
    q9view::frame_params(car, eye, up, true, true, p);
    EXPECT_EQ(p.right, (std::array<float, 3>{0, 0, 0}));
    q9view::frame_params(car, eye, slanted, true, true, p);
    EXPECT_FLOAT_EQ(p.right[0], -0.8f);
    EXPECT_FLOAT_EQ(p.right[2], 0.6f);

    q9view::Scene route;
    route.game_meshes = true;
    q9gfx::FrameParams r;
    q9view::frame_params(route, eye, forward, true, true, r);
    // 255 / 128, which takes the game's full 128 to 255. Without an environment the sun is a fixed
    // direction and fog stays off, though both flags are on.
    EXPECT_EQ(r.colour_scale, 1.9921875f);
    EXPECT_EQ(r.sun, (std::array<float, 3>{0.29994f, 0.79984f, -0.519896f}));
    EXPECT_EQ(r.fog_on, 0);

    route.has_environment = true;
    q9asset::Enviro& e = route.environment;
    e.light_dir_neg[0] = 0.5f, e.light_dir_neg[1] = 0.25f;
    e.colour_a[0] = 1, e.colour_a[1] = 2, e.colour_a[2] = 0.5f;
    e.set_a[7] = 1;
    e.set_a[0] = 0.5f, e.set_a[5] = 1;
    e.set_a[4] = 100;
    // The fog model is computed from the environment's values, so it has to follow the assignments
    // above.
    route.fog = q9asset::fog_model(e);
    q9gfx::FrameParams w;
    // With both flags off the sun's direction and the line fade still come from the environment,
    // while sun colour and fog keep their defaults. The fade is the square of set_a[4]: 100 x 100.
    q9view::frame_params(route, eye, forward, false, false, w);
    EXPECT_EQ(w.sun, (std::array<float, 3>{0.5f, 0.25f, 0}));
    EXPECT_EQ(w.line_fade, 10000);
    EXPECT_EQ(w.sun_colour, q9gfx::FrameParams().sun_colour);
    EXPECT_EQ(w.fog_on, 0);
    EXPECT_EQ(w.clear_colour, (std::array<float, 4>{0, 0, 0, 1}));
    q9view::frame_params(route, eye, forward, true, true, w);
    // Each channel is colour_a x 127.5, capped at 255, then divided by 255: 1 gives 0.5 and 0.5
    // gives 0.25.
    EXPECT_FLOAT_EQ(w.sun_colour[0], 127.5f / 255);
    EXPECT_FLOAT_EQ(w.sun_colour[1], 1);  // min(2 x 127.5, 255) / 255
    EXPECT_FLOAT_EQ(w.sun_colour[2], 63.75f / 255);
    EXPECT_EQ(w.fog, (std::array<float, 4>{route.fog.z_scale, route.fog.z_offset, 1, 0}));
    EXPECT_EQ(w.fog_colour[0], 0.25f);
    EXPECT_EQ(w.fog_on, 1);
}

}  // namespace
