// What the embedded programs compute, drawn on lavapipe through the offscreen
// harness and read back: the full-screen orientation, the present pass's
// scale and dither, the mesh shaders' alpha test, fog and vertex input, the
// car's door fade, and the cell hash against a CPU reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset/model.h"
#include "gfx/shader_uniforms.h"
#include "gfx/shaders.h"
#include "gpu_support.h"
#include "test_shaders.h"

namespace {

using namespace q9gfx;

// Fixture shared by the tests below. Each test gets its own opened harness, fills a GpuDraw with a
// pipeline, textures and uniforms, and checks the bytes that draw() reads back.
class GpuShaders : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can use the open device
    // and the white texture without checking them again.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(gpu.open(SceneDepthSetup{}, &err)) << err;
        white = gpu.texture(1, 1, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, kWhite);
        ASSERT_NE(white, nullptr);
    }

    SDL_GPUShader* shader(ShaderId id) { return gpu.pipelines.shaders[id]; }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed draw
    // is recorded with the harness's error text and the test goes on with whatever is in `pixels`.
    std::vector<uint8_t> draw(const q9test::GpuDraw& d, int w, int h) {
        std::vector<uint8_t> pixels;
        std::string err;
        EXPECT_TRUE(gpu.draw(d, w, h, pixels, &err)) << err;
        return pixels;
    }

    static constexpr uint8_t kWhite[4] = {255, 255, 255, 255};
    q9test::GpuHarness gpu;
    SDL_GPUTexture* white = nullptr;
};

// Sets only the diagonal, so the result is the same whether the shader reads the matrix by rows or
// by columns.
void identity(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

// One triangle over the whole target at clip w (positions scaled by w, which
// the view-projection's m[15] = w gives back), all of one colour.
std::vector<uint8_t> screen_triangle(const uint8_t colour[4], float w = 1, float u = 0.25f, float v = 0.5f) {
    // The long edge is the line x + y = 2, which just touches the corner (1, 1), so the square
    // from -1 to 1 is covered with no inner edge crossing it.
    const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
    std::vector<q9asset::Vertex> vs(3);
    for (int i = 0; i < 3; ++i) {
        vs[size_t(i)].pos[0] = corners[i][0] * w;
        vs[size_t(i)].pos[1] = corners[i][1] * w;
        vs[size_t(i)].normal[1] = 1;
        vs[size_t(i)].u = u;
        vs[size_t(i)].v = v;
        std::memcpy(vs[size_t(i)].colour, colour, 4);
    }
    std::vector<uint8_t> bytes(vs.size() * sizeof(q9asset::Vertex));
    std::memcpy(bytes.data(), vs.data(), bytes.size());
    return bytes;
}

// With w = 2 a corner at 3 is stored as 6, m[15] makes clip w 2, and the divide gives 3 again. The
// coverage stays the same and only the w seen by the shaders changes, so pass the same w here and
// to screen_triangle().
VertexUniforms plain_vertex(float w = 1) {
    VertexUniforms u{};
    identity(u.view_proj);
    u.view_proj[15] = w;
    identity(u.model);
    u.inst[3] = -1;
    return u;
}

// mesh_frag in its PS2 mode, untextured, alpha out 1, nothing else on.
FragmentUniforms ps2_fragment() {
    FragmentUniforms f{};
    for (float& x : f.tint) x = 1;
    f.params[3] = 1;
    return f;
}

uint16_t half_of(float v) {
    // Exact for the values the tests use (0.5: sign 0, exponent 14, mantissa 0).
    if (v == 0.5f) return 0x3800;
    // Exponent 15 is the bias of a half float, so 15 << 10 = 0x3C00 is 1.0. Other inputs come back
    // as 0, so a test that needs a new value must add it here first.
    if (v == 1.0f) return 0x3C00;
    return 0;
}

TEST_F(GpuShaders, FullscreenUvZeroIsTheFirstPixelReadBack) {
    // A texture red at its top-left texel, green elsewhere.
    std::vector<uint8_t> tex(4 * 4 * 4);
    // Blue is left at 0. Only texel 0 is red, so a flipped or mirrored image would put the red
    // pixel in another corner.
    for (int i = 0; i < 16; ++i) {
        tex[size_t(i) * 4 + 0] = i == 0 ? 255 : 0;
        tex[size_t(i) * 4 + 1] = i == 0 ? 0 : 255;
        tex[size_t(i) * 4 + 3] = 255;
    }
    q9test::GpuDraw d;
    d.pipeline =
        gpu.pipeline(shader(kFullscreenVert), shader(kPresentFrag), SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, false);
    d.textures = {gpu.texture(4, 4, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, tex.data())};
    // Scale 1 and no dither on a target of the texture's own size: each texel should reach one
    // pixel unchanged.
    PresentUniforms u{{1, 0, 0, 0}};
    d.fragment_uniforms = q9test::bytes_of(u);
    const auto px = draw(d, 4, 4);
    // 4 x 4 pixels of 4 bytes. This has to hold before the indexing below.
    ASSERT_EQ(px.size(), 64u);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[3], 255);
    for (int i = 1; i < 16; ++i) EXPECT_EQ(px[size_t(i) * 4 + 1], 255) << "pixel " << i;
}

TEST_F(GpuShaders, PresentScalesToFullAndAddsTheOrderedDither) {
    std::vector<uint16_t> half(8 * 8 * 4, half_of(0.5f));
    SDL_GPUTexture* scene = gpu.texture(8, 8, SDL_GPU_TEXTUREFORMAT_R16G16B16A16_FLOAT, half.data());
    q9test::GpuDraw d;
    d.pipeline =
        gpu.pipeline(shader(kFullscreenVert), shader(kPresentFrag), SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, false);
    d.textures = {scene};

    // The scale is 255 / 128. The scene's 0.5 becomes 0.99609375, which is 254.004 of 255 and so
    // lands on 254, well away from a rounding boundary.
    PresentUniforms doubled{{1.9921875f, 0, 0, 0}};
    d.fragment_uniforms = q9test::bytes_of(doubled);
    auto px = draw(d, 8, 8);
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(px[size_t(i) * 4 + size_t(c)], 254) << "pixel " << i;

    // Holds each of 0 to 15 once. The scene's 0.5 is 127.5 of 255, and the expected 120 to 135 lie
    // evenly around it: entry 0 takes off 7.5 and entry 15 adds 7.5. The pattern repeats every 4
    // pixels, so pixel x = 5, y = 2 uses row 2, column 1, which is 11, and must read 131.
    static const int kB[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    PresentUniforms dithered{{1, 16, 0, 0}};
    d.fragment_uniforms = q9test::bytes_of(dithered);
    px = draw(d, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &px[size_t(y * 8 + x) * 4];
            for (int c = 0; c < 3; ++c) ASSERT_EQ(p[c], 120 + kB[y & 3][x & 3]) << x << "," << y;
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(GpuShaders, MeshAlphaTestFollowsTheGsTestWord) {
    q9test::GpuDraw d;
    d.pipeline = gpu.pipeline(shader(kMeshVert), shader(kMeshFrag), SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, true);
    d.textures = {white};
    d.vertex_uniforms = q9test::bytes_of(plain_vertex());
    const uint32_t aref = 64;
    // The GS alpha a = floor(vertex alpha / 255 x 128): 126 -> 63, 128 -> 64, 130 -> 65.
    struct Alpha {
        uint8_t byte;
        uint32_t a;
    };
    // One value just below the reference of 64, one equal and one just above, which is enough to
    // tell all the comparisons apart.
    const Alpha alphas[] = {{126, 63}, {128, 64}, {130, 65}};
    for (uint32_t atst = 0; atst < 8; ++atst)
        for (uint32_t afail : {0u, 1u})
            for (const Alpha& al : alphas) {
                bool pass = true;
                // The comparison decides only when AFAIL is 0. With AFAIL 1 the pixel is expected
                // to be written even where the test fails, so `pass` stays true.
                if (afail == 0) switch (atst) {
                        case 0: pass = false; break;
                        case 1: pass = true; break;
                        case 2: pass = al.a < aref; break;
                        case 3: pass = al.a <= aref; break;
                        case 4: pass = al.a == aref; break;
                        case 5: pass = al.a >= aref; break;
                        case 6: pass = al.a > aref; break;
                        case 7: pass = al.a != aref; break;
                    }
                const uint8_t colour[4] = {255, 255, 255, al.byte};
                d.vertices = screen_triangle(colour);
                FragmentUniforms f = ps2_fragment();
                // Packed like the GS TEST register: bit 0 enables the test, ATST starts at bit 1,
                // AREF at bit 4 and AFAIL at bit 12. ATST 5 with AREF 64 and AFAIL 0 gives 1 + 10
                // + 1024 = 1035. The largest word here is 5135, which a float holds exactly.
                f.gs[0] = float(1u | (atst << 1) | (aref << 4) | (afail << 12));
                d.fragment_uniforms = q9test::bytes_of(f);
                const auto px = draw(d, 4, 4);
                // A kept pixel has alpha 255 even though the vertex alpha is near 128, because the
                // fragment uniforms set the output alpha to 1. Alpha 0 therefore marks a dropped
                // pixel.
                EXPECT_EQ(px[3], pass ? 255 : 0) << "ATST " << atst << " AFAIL " << afail << " a " << al.a;
                if (pass) {
                    EXPECT_EQ(px[0], 128) << "ATST " << atst;
                }
            }
}

// The game's fog amount, as the shaders compute it.
double fog_reference(const float fog[4], double w) {
    if (w <= 0) return 0;
    const double z = fog[1] + fog[0] / w;
    if (z >= 65535) return 0;
    // The depth is below 65535 here, so the index is 0 to 255. Negative depths are raised to 0
    // first and take the entry for index 0.
    const int i = int(std::floor(std::max(z, 0.0))) >> 8;
    double v;
    if (i == 0) {
        v = fog[3];
    } else if (i < 12) {
        v = fog[2];
    } else {
        // Falls from t = 1 at index 12 to t = 0 at index 255. The two pieces of the next line meet
        // at t = 0.75, where both give 0.75. Index 40 gives t = 0.687, then 0.629, and with fog[2]
        // = 0.75 an amount of 0.472.
        double t = ((1.4 / (0.4 + double(i - 12) / 243.0)) - 1.0) / 2.5;
        t = t < 0.75 ? 1.33333 * t * t : 1.0 - 4.0 * (1.0 - t) * (1.0 - t);
        v = t * fog[2];
    }
    // Rounds to the nearest 1/128: 0.472 x 128 = 60.4 becomes 60 / 128 = 0.46875.
    return std::clamp(std::floor(128.0 * v + 0.5), 0.0, 255.0) / 128.0;
}

TEST_F(GpuShaders, MeshFogFollowsTheGamesFogTable) {
    q9test::GpuDraw d;
    d.pipeline = gpu.pipeline(shader(kMeshVert), shader(kMeshFrag), SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, true);
    d.textures = {white};
    struct Case {
        const char* name;
        float scale, offset, w;
        double want;  // the fog amount; < 0: take the CPU reference
    };
    // Both are whole multiples of 1/128 (96 and 32), so the amounts written in the table survive
    // the rounding exactly.
    const float table = 0.75f, first = 0.25f;
    const Case cases[] = {
        {"index 0 takes fog.w", 0, 100, 1, 0.25},
        {"below 12 takes fog.z", 0, 256 * 5 + 10, 1, 0.75},
        {"through w: 2560 / 2 = index 5", 2560, 0, 2, 0.75},
        {"through w: 2560 / 20 = index 0", 2560, 0, 20, 0.25},
        {"index 40, the curve", 0, 256 * 40, 1, -1},
        {"index 200, the curve", 0, 256 * 200, 1, -1},
        {"w 0.5 and index 100", 256 * 50, 0, 0.5f, -1},
        {"65535 and more: none", 0, 65535, 1, 0},
    };
    for (const Case& c : cases) {
        FragmentUniforms f = ps2_fragment();
        f.fog[0] = c.scale;
        f.fog[1] = c.offset;
        f.fog[2] = table;
        f.fog[3] = first;
        f.fog_colour[0] = 1;
        f.fog_colour[3] = 1;  // fog on
        const double amount = c.want >= 0 ? c.want : fog_reference(f.fog, c.w);
        // Checks the hand-written amounts against the reference as well, so that the reference is
        // itself tested before the curve cases rely on it.
        EXPECT_NEAR(amount, fog_reference(f.fog, c.w), 1e-9) << c.name;
        const uint8_t colour[4] = {255, 255, 255, 255};
        d.vertices = screen_triangle(colour, c.w);
        d.vertex_uniforms = q9test::bytes_of(plain_vertex(c.w));
        d.fragment_uniforms = q9test::bytes_of(f);
        const auto px = draw(d, 4, 4);
        const double base = 128.0 / 255.0;
        // White without fog is 128, and the fog colour is pure red. An amount of 0.25 lifts red to
        // 128 + 127 x 0.25 = 159.75, while green drops to 96 and alpha to 191.25. The tolerance of
        // 0.6 covers rounding to 8 bits.
        EXPECT_NEAR(px[0], 255 * (base + (1 - base) * amount), 0.6) << c.name;
        EXPECT_NEAR(px[1], 255 * base * (1 - amount), 0.6) << c.name;
        EXPECT_NEAR(px[3], 255 * (1 - amount), 0.6) << c.name;
    }
}

TEST_F(GpuShaders, MeshInputReadsTheVertexLayout) {
    // Texel 0 white, texel 1 black: v_uv (0.25, 0.5) must land on the first.
    const uint8_t tex[8] = {255, 255, 255, 255, 0, 0, 0, 0};
    q9test::GpuDraw d;
    // A float target returns the colour without 8-bit rounding, which the 1e-6 tolerance on blue
    // needs.
    d.format = SDL_GPU_TEXTUREFORMAT_R32G32B32A32_FLOAT;
    d.pipeline = gpu.pipeline(shader(kMeshVert), shader(kMeshFrag), d.format, true);
    d.textures = {gpu.texture(2, 1, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, tex)};
    // Red, green and blue all differ, so a wrong channel order or byte offset shows up. Sampling
    // texel 1 instead would turn every channel to 0.
    const uint8_t colour[4] = {255, 0, 128, 255};
    d.vertices = screen_triangle(colour);
    d.vertex_uniforms = q9test::bytes_of(plain_vertex());
    FragmentUniforms f{};
    for (float& x : f.tint) x = 1;
    f.params[2] = 1;  // simple mode, alpha out
    d.fragment_uniforms = q9test::bytes_of(f);
    const auto px = draw(d, 2, 2);
    float rgba[4];
    std::memcpy(rgba, px.data(), sizeof rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1);
    EXPECT_FLOAT_EQ(rgba[1], 0);
    EXPECT_NEAR(rgba[2], 128.0 / 255.0, 1e-6);
    EXPECT_FLOAT_EQ(rgba[3], 1);
}

TEST_F(GpuShaders, CarDoorFadeKeepsItsShareOfEachBlock) {
    q9test::GpuDraw d;
    d.pipeline = gpu.pipeline(shader(kCarVert), shader(kCarFrag), SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, true);
    d.textures = {white, white, white, white};
    const uint8_t colour[4] = {255, 255, 255, 255};
    d.vertices = screen_triangle(colour);
    CarVertexUniforms v{};
    identity(v.view_proj);
    identity(v.model);
    for (int i = 0; i < 4; ++i) v.base[i] = v.full[i] = 128;
    d.vertex_uniforms = q9test::bytes_of(v);
    struct Case {
        float door;
        int kept;   // pixels kept of each 4 x 4 block
        int alpha;  // their alpha
    };
    // A positive door value keeps that share of the 16 pixels at full alpha: 0.25 keeps 4. A
    // negative one keeps all 16 and uses its size as alpha: 0.5 x 255 = 127.5, which may round
    // either way, hence the tolerance of 1.
    for (const Case& c : {Case{0.5f, 8, 255}, Case{0.25f, 4, 255}, Case{1.0f, 16, 255}, Case{-0.5f, 16, 128}}) {
        CarFragmentUniforms f{};
        f.mode[0] = 1;  // alpha from the texture
        f.sun_colour[3] = c.door;
        d.fragment_uniforms = q9test::bytes_of(f);
        const auto px = draw(d, 16, 16);
        // Counting per block, not over the whole image, also proves that the kept pixels are
        // spread evenly.
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                int kept = 0;
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        const uint8_t a = px[size_t(((by * 4 + y) * 16 + bx * 4 + x) * 4 + 3)];
                        if (a != 0) {
                            ++kept;
                            EXPECT_NEAR(a, c.alpha, 1) << "door " << c.door;
                        }
                    }
                EXPECT_EQ(kept, c.kept) << "door " << c.door << " block " << bx << "," << by;
            }
    }
}

// The cell hash on the CPU.
void pcg3d(uint32_t v[3]) {
    // The arithmetic relies on unsigned 32-bit wrap-around, so the type must stay uint32_t.
    for (int i = 0; i < 3; ++i) v[i] = v[i] * 1664525u + 1013904223u;
    // Order matters: each line uses the values already updated by the lines before it.
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
    for (int i = 0; i < 3; ++i) v[i] ^= v[i] >> 16;
    v[0] += v[1] * v[2];
    v[1] += v[2] * v[0];
    v[2] += v[0] * v[1];
}

TEST_F(GpuShaders, CellHashMatchesTheCpuReference) {
    SDL_GPUShaderCreateInfo ci{};
    ci.code = reinterpret_cast<const Uint8*>(shaders::hash_test_frag_spv);
    ci.code_size = shaders::hash_test_frag_spv_size;
    ci.entrypoint = "main";
    ci.format = SDL_GPU_SHADERFORMAT_SPIRV;
    ci.stage = SDL_GPU_SHADERSTAGE_FRAGMENT;
    ci.num_uniform_buffers = 1;
    // This shader is not one of the harness's pipeline shaders, so the test creates it and must
    // release it itself.
    SDL_GPUShader* hash = SDL_CreateGPUShader(gpu.gpu, &ci);
    ASSERT_NE(hash, nullptr) << SDL_GetError();
    q9test::GpuDraw d;
    d.format = SDL_GPU_TEXTUREFORMAT_R32G32B32A32_FLOAT;
    d.pipeline = gpu.pipeline(shader(kFullscreenVert), hash, d.format, false);
    // The first three numbers offset the cell and the fourth is the stream. The negative offsets
    // check that cells below zero wrap as on the CPU: -9 becomes 4294967287.
    const float cells[][4] = {{0, 0, 0, 1}, {-9, -3, -1, 7}, {123456, 77, 8, 0}};
    for (const auto& cell : cells) {
        std::vector<uint8_t> u(16);
        std::memcpy(u.data(), cell, 16);
        d.fragment_uniforms = u;
        const auto px = draw(d, 8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                float got[4];
                std::memcpy(got, &px[size_t(y * 8 + x) * 16], sizeof got);
                const int32_t c[3] = {int32_t(x + int(cell[0])), int32_t(y + int(cell[1])), int32_t(cell[2])};
                uint32_t v[3] = {uint32_t(c[0]), uint32_t(c[1]), uint32_t(c[2])};
                pcg3d(v);
                // The top 24 bits fit a float exactly, and the factor is 2^-24, so the results lie
                // in [0, 1) and can be compared for equality.
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(got[i], float(v[i] >> 8) * (1.0f / 16777216.0f)) << x << "," << y << " " << i;
                // Alpha carries a second hash, with each coordinate shifted by a multiple of the
                // stream, and only its first component is used. For stream 0 nothing is shifted,
                // so alpha equals red.
                const uint32_t stream = uint32_t(int(cell[3]));
                uint32_t s[3] = {uint32_t(c[0]) + stream * 2654435769u, uint32_t(c[1]) + stream * 2135587861u,
                                 uint32_t(c[2]) + stream * 2246822507u};
                pcg3d(s);
                EXPECT_EQ(got[3], float(s[0] >> 8) * (1.0f / 16777216.0f)) << x << "," << y << " stream";
            }
    }
    // Has to run while the device still exists; the fixture's harness goes away only after the
    // test body.
    SDL_ReleaseGPUShader(gpu.gpu, hash);
}

}  // namespace
