// The environment reader on ENVIRO.DAT files built from the raster builder,
// the texture lookup by name, the sky domes, the backdrop picture and the
// fog model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "asset/enviro.h"
#include "asset/gs_memory.h"
#include "tests/common/enviro_builder.h"

namespace {

using q9asset::Enviro;

struct Gs {
    std::unique_ptr<q9asset::GsMemory> gs = std::make_unique<q9asset::GsMemory>();
    operator q9asset::GsMemory&() { return *gs; }
};

q9test::EnviroSpec full_spec() {
    q9test::EnviroSpec s;
    for (int i = 0; i < 12; ++i) s.set_a[i] = float(i) + 0.5f, s.set_b[i] = -float(i);
    s.colour_b[0] = 0.25f;
    s.light_dir[0] = 0, s.light_dir[1] = -1, s.light_dir[2] = 0.5f;
    s.value_a = 3.5f;
    s.word_a = 0x11, s.word_b = 0x22, s.word_c = 0x33;
    s.rasters[0] = q9test::plain_raster(8, 4, 0x80102030, "gradient");
    s.rasters[1] = q9test::plain_raster(4, 4, 0x40FFFFFF, "clouds");
    s.rasters[2] = q9test::plain_raster(2, 2, 0x80000000, "envmap");
    s.rasters[3] = q9test::plain_raster(2, 2, 0x80FFFFFF, "corona");
    return s;
}

TEST(Enviro, ReadsTheHeaderAndFourRasters) {
    const auto bytes = q9test::build_enviro(full_spec());
    Gs gs;
    Enviro e;
    std::string err;
    ASSERT_TRUE(q9asset::read_enviro(bytes, gs, e, &err)) << err;
    EXPECT_EQ(e.set_a[7], 7.5f);
    EXPECT_EQ(e.set_b[11], -11.0f);
    EXPECT_EQ(e.colour_b[0], 0.25f);
    EXPECT_EQ(e.value_a, 3.5f);
    EXPECT_EQ(e.word_a, 0x11u);
    EXPECT_EQ(e.word_b, 0x22u);
    EXPECT_EQ(e.word_c, 0x33u);
    // Signs flipped, not subtracted: 0 becomes -0.
    EXPECT_EQ(e.light_dir_neg[0], 0.0f);
    EXPECT_TRUE(std::signbit(e.light_dir_neg[0]));
    EXPECT_EQ(e.light_dir_neg[1], 1.0f);
    EXPECT_EQ(e.light_dir_neg[2], -0.5f);
    ASSERT_EQ(e.gradient.levels.size(), 1u);
    EXPECT_EQ(e.gradient.levels[0].width, 8);
    EXPECT_EQ(e.gradient.levels[0].rgba[0], 0x30);
    EXPECT_EQ(e.clouds.levels.size(), 1u);
    EXPECT_EQ(e.sky_envmap.levels.size(), 1u);
    EXPECT_EQ(e.sun_corona.levels.size(), 1u);
}

TEST(Enviro, AHeaderAloneAndTheFailures) {
    Gs gs;
    Enviro e;
    std::string err;
    // A header with no rasters: four empty rasters.
    std::vector<uint8_t> header = q9test::build_enviro({});
    ASSERT_EQ(header.size(), 0xB0u);
    ASSERT_TRUE(q9asset::read_enviro(header, gs, e, &err)) << err;
    EXPECT_TRUE(e.gradient.levels.empty() && e.clouds.levels.empty() && e.sky_envmap.levels.empty() &&
                e.sun_corona.levels.empty());
    // One byte short: the reason, and nothing of an earlier read is left.
    ASSERT_TRUE(q9asset::read_enviro(q9test::build_enviro(full_spec()), gs, e, &err));
    header.pop_back();
    EXPECT_FALSE(q9asset::read_enviro(header, gs, e, &err));
    EXPECT_EQ(err, "ENVIRO.DAT shorter than its 0xB0-byte header");
    EXPECT_EQ(e.set_a[7], 0.0f);
    EXPECT_TRUE(e.gradient.levels.empty());
    // A clouds raster that does not decode: the gradient before it stays,
    // the rasters after it are not read.
    auto bytes = q9test::build_enviro(full_spec());
    q9test::set_u32(bytes, 0x9C, 0x40);  // inside the header: no raster there
    EXPECT_FALSE(q9asset::read_enviro(bytes, gs, e, &err));
    EXPECT_EQ(err.rfind("ENVIRO.DAT clouds: ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("ENVIRO.DAT clouds: ").size());
    EXPECT_EQ(e.gradient.levels.size(), 1u);
    EXPECT_TRUE(e.sky_envmap.levels.empty());
    EXPECT_EQ(e.set_a[7], 7.5f);
}

std::vector<uint8_t> txd_of(const std::vector<std::string>& names) {
    std::vector<q9test::TxdItem> items;
    for (size_t i = 0; i < names.size(); ++i)
        items.push_back({uint32_t(i), q9test::plain_raster(2, 2, 0x80000000u | uint32_t(i + 1), names[i])});
    return q9test::build_txd(items);
}

// Which raster (by its red byte, 1-based) a lookup finds; 0 for none.
int found(const std::vector<uint8_t>& txd, const std::string& name) {
    Gs gs;
    q9asset::DecodedRaster r;
    if (!q9asset::find_txd_raster(txd, name, gs, r)) return 0;
    return r.levels.empty() ? -1 : r.levels[0].rgba[0];
}

TEST(FindTxdRaster, ExactNamesAndTheFifteenCharacterPrefix) {
    const std::string second = "vehicleundersidx";  // 16 characters, the same first 15
    const auto txd = txd_of({"UnbrokenGlass", "vehicleunderside1", "exactly15charsx", "other"});
    struct Case {
        std::string name;
        int want;
    } cases[] = {
        {"unbrokenglass", 1},    // case ignored
        {"UNBROKENGLASS", 1},    //
        {"VEHICLEUNDERSID", 2},  // 15 characters: the one longer name it begins
        {"vehicleundersi", 0},   // 14 characters: no prefix rule
        {"exactly15charsx", 3},  // a 15-character raster name matches exactly
        {"exactly15chars", 0},   // and is no prefix candidate of a 14-character name
        {"missing", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(found(txd, c.name), c.want) << c.name;
    // A second long name with the same first 15 characters: nothing.
    const auto two = txd_of({"vehicleunderside1", second});
    EXPECT_EQ(found(two, "VEHICLEUNDERSID"), 0);
    EXPECT_EQ(found(two, second), 2);  // an exact name still wins
    EXPECT_EQ(found({1, 2, 3}, "x"), 0);
}

TEST(SkyLayers, CountsTextureCoordinatesAndColours) {
    struct Case {
        int layer;
        size_t vertices, triangles;
        uint8_t alpha, blend;
    } cases[] = {{0, 429, 768, 32, 0}, {1, 429, 768, 0, 0}, {2, 845, 1536, 128, 1},
                 {3, 63, 96, 0, 0},    {4, 63, 96, 0, 0},   {5, 63, 96, 128, 1}};
    for (const Case& c : cases) {
        const q9asset::SkyLayer l = q9asset::build_sky_layer(c.layer, 0);
        EXPECT_EQ(l.index, c.layer);
        EXPECT_EQ(l.vertices.size(), c.vertices) << c.layer;
        EXPECT_EQ(l.indices.size(), 3 * c.triangles) << c.layer;
        for (uint32_t i : l.indices) ASSERT_LT(i, l.vertices.size());
        EXPECT_EQ(l.colour[3], c.alpha) << c.layer;
        EXPECT_EQ(l.blend, c.blend) << c.layer;
        EXPECT_EQ(l.layer_word, c.blend ? 0xFF000000u : 0u);
        EXPECT_EQ(l.scrolls, c.layer == 2);
    }
    for (int bad : {6, -1}) {
        const q9asset::SkyLayer l = q9asset::build_sky_layer(bad, 0);
        EXPECT_EQ(l.index, bad);
        EXPECT_TRUE(l.vertices.empty() && l.indices.empty());
    }
    // The clouds: u from the offset over two repeats, v 1 at the rim to 0 at
    // the top ring (13 rings a column).
    const q9asset::SkyLayer clouds = q9asset::build_sky_layer(2, -1);
    EXPECT_FLOAT_EQ(clouds.vertices.front().u, -1);
    EXPECT_FLOAT_EQ(clouds.vertices.back().u, 1);
    EXPECT_NEAR(clouds.vertices[0].v, 1, 1e-6);
    EXPECT_NEAR(clouds.vertices[12].v, 0, 1e-6);
    EXPECT_NEAR(clouds.vertices[0].y, 0, 1e-6);
    EXPECT_FLOAT_EQ(clouds.vertices[0].x, 1);
    // The lower backdrop dome hangs down to v 1.015625 at its bottom.
    const q9asset::SkyLayer lower = q9asset::build_sky_layer(0, 5);
    EXPECT_FLOAT_EQ(lower.vertices[0].v, 0.765625f);
    EXPECT_NEAR(lower.vertices[12].v, 1.015625f, 1e-6);
    EXPECT_FLOAT_EQ(lower.vertices[12].y, -1);
    EXPECT_EQ(lower.vertices.back().u, 1);  // no offset outside the clouds
}

TEST(SkyLayers, CloudOffset) {
    EXPECT_EQ(q9asset::cloud_u_offset(0), -1.0f);
    EXPECT_EQ(q9asset::cloud_u_offset(0.25f), -0.5f);
    EXPECT_EQ(q9asset::cloud_u_offset(0.75f), -0.5f);
    EXPECT_EQ(q9asset::cloud_u_offset(-0.25f), -1.5f);
}

TEST(Backdrop, TheGradientsTwoHalvesByTheMask) {
    const float up[3] = {0, 1, 0};
    Enviro e;
    const q9asset::Image none = q9asset::build_backdrop(e, up, 0);
    EXPECT_EQ(none.width, 64);
    EXPECT_EQ(none.height, 32);
    ASSERT_EQ(none.rgba.size(), 8192u);
    for (uint8_t b : none.rgba) ASSERT_EQ(b, 0);
    // A gradient whose left half is one colour and right half another; the
    // mask (alpha) chooses: 0 the left, full the right.
    for (uint8_t alpha : {uint8_t(0), uint8_t(255)}) {
        q9asset::Image g;
        g.width = 64;
        g.height = 4;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool right = x >= 32;
                for (uint8_t v :
                     {uint8_t(right ? 200 : 10), uint8_t(right ? 100 : 20), uint8_t(right ? 50 : 30), alpha})
                    g.rgba.push_back(v);
            }
        e.gradient.levels = {g};
        const q9asset::Image b = q9asset::build_backdrop(e, up, 0);
        for (int r : {0, 12, 31}) {
            const uint8_t* p = &b.rgba[(size_t(r) * 64 + 20) * 4];
            if (alpha == 0)
                EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{10, 20, 30, 0})) << r;
            else
                EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{200, 100, 50, 255})) << r;
        }
    }
}

TEST(Fog, ModelTableAndAmount) {
    Enviro e;
    e.set_a[0] = 0.5f, e.set_a[1] = 0.25f, e.set_a[2] = 1;
    e.set_a[5] = 1.5f;   // strength
    e.set_a[6] = 0.25f;  // base
    // Density clamps to 0.003 .. 0.4.
    e.set_a[4] = 0;
    EXPECT_EQ(q9asset::fog_model(e).density, 0.003f);
    e.set_a[4] = 1e6f;
    EXPECT_EQ(q9asset::fog_model(e).density, 0.4f);
    e.set_a[4] = 100;
    const q9asset::FogModel f = q9asset::fog_model(e);
    EXPECT_FLOAT_EQ(f.density, 0.03f);
    EXPECT_EQ(f.range, 10000.0f);
    EXPECT_EQ(f.colour[1], 0.25f);
    EXPECT_EQ(f.table[0], 32);   // base 0.25 x 128
    EXPECT_EQ(f.table[1], 192);  // strength 1.5 x 128
    EXPECT_EQ(f.table[11], 192);
    EXPECT_EQ(f.table[12], 192);  // the curve starts at the strength
    EXPECT_EQ(f.table[255], 0);   // and ends at 0
    EXPECT_GT(f.table[100], f.table[200]);
    // Too strong a fog clamps to 255.
    e.set_a[5] = 4;
    EXPECT_EQ(q9asset::fog_model(e).table[12], 255);

    EXPECT_EQ(q9asset::fog_amount(f, 0), 0);
    EXPECT_EQ(q9asset::fog_amount(f, -5), 0);
    // The amount reads the entry the depth falls into.
    for (float z : {1.0f, 50.0f, 200.0f, 5000.0f}) {
        const float x = f.z_offset + f.z_scale / z;
        const int i = x >= 65535 ? -1 : (x < 256 ? 0 : std::min(int(x) >> 8, 255));
        EXPECT_EQ(q9asset::fog_amount(f, z), i < 0 ? 0.0f : float(f.table[i]) / 128) << z;
    }
}

}  // namespace
