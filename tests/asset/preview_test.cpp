// The preview rasteriser on small models built here: background, camera and
// near-plane rule, texture wrap, the strict depth test, blending rules and
// what lies outside the model.
#include "asset/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace q9asset;

constexpr std::array<uint8_t, 4> kBackground = {40, 44, 52, 255};

std::array<uint8_t, 4> pixel(const Image& im, int x, int y) {
    const uint8_t* p = &im.rgba[(size_t(y) * size_t(im.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// A square of side 2 at depth z facing +z, as two triangles of one draw
// range; its vertices all carry colour c and texture coordinates (u, v).
void add_square(Model& m, float z, std::array<uint8_t, 4> c, float u = 0, float v = 0, int32_t texture = -1,
                uint8_t blend = 0, float half = 1.0f) {
    const uint32_t base = uint32_t(m.vertices.size());
    const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
    for (const auto& xy : corners) {
        Vertex vx;
        vx.pos[0] = xy[0];
        vx.pos[1] = xy[1];
        vx.pos[2] = z;
        vx.normal[2] = 1;
        vx.u = u;
        vx.v = v;
        for (int k = 0; k < 4; ++k) vx.colour[k] = c[size_t(k)];
        m.vertices.push_back(vx);
    }
    DrawRange r;
    r.first = uint32_t(m.indices.size());
    r.count = 6;
    r.texture = texture;
    r.blend = blend;
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
    m.draws.push_back(r);
}

Model unit_model() {
    Model m;
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    m.grow_bounds(lo);
    m.grow_bounds(hi);
    return m;
}

PreviewView front(uint8_t lit = 0) {
    PreviewView v;
    v.fov = 60;
    v.distance = 2;
    v.lit = lit;
    return v;
}

// A 4 x 1 texture: red, green, blue, white with the given alphas.
Model::Texture strip(uint8_t alpha = 255) {
    Model::Texture t;
    Image level;
    level.width = 4;
    level.height = 1;
    level.rgba = {255, 0, 0, alpha, 0, 255, 0, alpha, 0, 0, 255, alpha, 255, 255, 255, alpha};
    t.levels.push_back(level);
    return t;
}

TEST(Preview, BackgroundAndSizes) {
    const Model empty;
    const Image im = render_preview(empty, 8, 4, front());
    ASSERT_EQ(im.width, 8);
    ASSERT_EQ(im.rgba.size(), 8u * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(im, x, y), kBackground);
    for (auto [w, h] : {std::pair{0, 10}, {10, -1}, {16385, 1}, {1, 20000}}) {
        const Image none = render_preview(empty, w, h, front());
        EXPECT_TRUE(none.rgba.empty()) << w << "x" << h;
        EXPECT_EQ(none.width, 0);
    }
    EXPECT_EQ(render_preview(empty, 16384, 1, front()).rgba.size(), 16384u * 4);
}

TEST(Preview, OrbitCameraDrawsTheModel) {
    Model m = unit_model();
    add_square(m, 0, {255, 255, 255, 255});
    m.draws[0].tint = 0xFF0080FF;  // R 255, G 128, B 0
    const Image im = render_preview(m, 64, 64, front());
    EXPECT_EQ(pixel(im, 32, 32), (std::array<uint8_t, 4>{255, 128, 0, 255}));
    EXPECT_EQ(pixel(im, 0, 0), kBackground);
    // Lit: the normal (0, 0, 1) shades by 0.318 x 0.55 + 0.45.
    const Image lit = render_preview(m, 64, 64, front(1));
    EXPECT_EQ(lit.rgba[(32 * 64 + 32) * 4], uint8_t(std::min(0.31799936f * 0.55f + 0.45f, 1.0f) * 255.0f));
    // Seen from behind (yaw 180) both windings are drawn.
    PreviewView back = front();
    back.yaw = 180;
    EXPECT_EQ(pixel(render_preview(m, 64, 64, back), 32, 32)[0], 255);
}

TEST(Preview, NearPlaneDropsWholeTriangles) {
    PreviewView v = front();
    v.explicit_camera = 1;
    v.eye[2] = 5;
    // The unit bounds make near = 0.01, explicit camera or not.
    for (auto [z, drawn] : {std::pair{4.995f, false}, {4.98f, true}}) {
        Model m = unit_model();
        add_square(m, 0, {255, 255, 255, 255});
        m.vertices[2].pos[2] = z;  // one corner of both triangles
        const Image im = render_preview(m, 64, 64, v);
        EXPECT_EQ(pixel(im, 24, 36) != kBackground, drawn) << z;
    }
    // Everything behind the camera: the plain background.
    Model m = unit_model();
    add_square(m, 9, {255, 255, 255, 255});
    const Image im = render_preview(m, 16, 16, v);
    for (size_t i = 0; i < im.rgba.size(); i += 4) ASSERT_EQ(im.rgba[i], kBackground[0]);
}

TEST(Preview, TextureCoordinatesWrap) {
    struct Row {
        float u;
        std::array<uint8_t, 4> want;
    } rows[] = {
        {0.25f, {0, 255, 0, 255}},
        {1.25f, {0, 255, 0, 255}},
        {1.0f, {255, 0, 0, 255}},
        {-0.25f, {255, 255, 255, 255}},
    };
    for (const Row& row : rows) {
        Model m = unit_model();
        m.textures.push_back(strip());
        add_square(m, 0, {255, 255, 255, 255}, row.u, 0.5f, 0);
        EXPECT_EQ(pixel(render_preview(m, 32, 32, front()), 16, 16), row.want) << row.u;
        PreviewView flat = front();
        flat.textured = 0;  // bit 0 off: untextured
        EXPECT_EQ(pixel(render_preview(m, 32, 32, flat), 16, 16), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    }
}

TEST(Preview, EqualDepthKeepsTheFirst) {
    Model m = unit_model();
    add_square(m, 0, {255, 0, 0, 255});
    add_square(m, 0, {0, 0, 255, 255});
    EXPECT_EQ(pixel(render_preview(m, 32, 32, front()), 16, 16), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Nearer wins whatever the order.
    add_square(m, 0.5f, {0, 255, 0, 255}, 0, 0, -1, 0, 0.5f);
    EXPECT_EQ(pixel(render_preview(m, 32, 32, front()), 16, 16), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST(Preview, BlendRules) {
    struct Row {
        const char* what;
        int32_t texture;
        uint8_t blend, vertex_alpha, texel_alpha;
        std::array<uint8_t, 4> want;
    } rows[] = {
        // Untextured, blend 2: vertex alpha about 0.5 over the background.
        {"untextured blend 2", -1, 2, 128, 255, {147, 149, 153, 255}},
        {"untextured blend 0", -1, 0, 128, 255, {255, 255, 255, 255}},
        {"textured blend 0 ignores alpha", 0, 0, 128, 10, {255, 255, 255, 255}},
        {"textured blend 1 below 128 dropped", 0, 1, 255, 127, kBackground},
        {"textured blend 1 at 128 drawn", 0, 1, 255, 128, {255, 255, 255, 255}},
        {"textured blend 2", 0, 2, 255, 0, kBackground},
        {"texture outside the model: untextured", 7, 0, 255, 0, {255, 255, 255, 255}},
    };
    for (const Row& row : rows) {
        Model m = unit_model();
        m.textures.push_back(strip(row.texel_alpha));
        add_square(m, 0, {255, 255, 255, row.vertex_alpha}, 0.875f, 0.5f, row.texture, row.blend);
        EXPECT_EQ(pixel(render_preview(m, 32, 32, front()), 16, 16), row.want) << row.what;
    }
}

TEST(Preview, InstanceColourAndScale) {
    Model m = unit_model();
    add_square(m, 0, {255, 255, 255, 255});
    m.draws[0].matrix = 0;
    m.instance_colours.push_back({1.0f, 0.5f, 0.0f, 1.0f});
    // 128.5 / 255 of the instance colour, then scaled by 1.5.
    m.colour_scale = 1.5f;
    const auto p = pixel(render_preview(m, 32, 32, front()), 16, 16);
    EXPECT_EQ(p[0], uint8_t(std::min(1.0f * 128.5f / 255.0f * 1.5f, 1.0f) * 255.0f));
    EXPECT_EQ(p[1], uint8_t(std::min(0.5f * 128.5f / 255.0f * 1.5f, 1.0f) * 255.0f));
    EXPECT_EQ(p[2], 0);
    // A matrix index without an instance colour keeps the vertex colour.
    m.draws[0].matrix = 3;
    m.colour_scale = 1.0f;
    EXPECT_EQ(pixel(render_preview(m, 32, 32, front()), 16, 16)[2], 255);
}

TEST(Preview, IndicesOutsideTheModelAreSkipped) {
    Model m = unit_model();
    add_square(m, 0, {255, 255, 255, 255});
    m.indices[1] = 1000;    // the first triangle names a missing vertex
    m.draws.push_back({});  // a range past the index list
    m.draws.back().first = 1u << 30;
    m.draws.back().count = 6;
    const Image im = render_preview(m, 32, 32, front());
    // The second triangle (0, 2, 3) is drawn: the upper left half.
    EXPECT_EQ(pixel(im, 14, 14)[0], 255);
    EXPECT_EQ(pixel(im, 18, 18), kBackground);
}

}  // namespace
