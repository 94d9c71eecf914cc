// The pipelines: each builder's description against its table row (no GPU
// needed), then, on lavapipe through the harness, the caches, the start-up
// set and its log, the first-draw log, warming keyed pipelines, the
// two-target forms of scene depth and the availability checks.
#include "gfx/pipelines.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu_support.h"

namespace {

using namespace q9gfx;

// Nearly every scene row expects this format, and the start-up test uses int(F) as half of a
// fullscreen cache key.
constexpr SDL_GPUTextureFormat F = SDL_GPU_TEXTUREFORMAT_R16G16B16A16_FLOAT;
constexpr SDL_GPUTextureFormat kD32 = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
// Marks a row without a depth target. The checks turn it into an expected has_depth_target of
// false and then skip the depth format.
constexpr SDL_GPUTextureFormat kNoDepth = SDL_GPU_TEXTUREFORMAT_INVALID;
// The component bits are 1, 2, 4 and 8 for R, G, B and A, so this mask is 7 and kAll is 15. A
// pipeline with this mask leaves the target's alpha as it was, whatever its blend factors are.
constexpr uint8_t kRGB = SDL_GPU_COLORCOMPONENT_R | SDL_GPU_COLORCOMPONENT_G | SDL_GPU_COLORCOMPONENT_B;
constexpr uint8_t kAll = kRGB | SDL_GPU_COLORCOMPONENT_A;

// Stand-in shader handles: the descriptions only carry them.
SDL_GPUShader* fake(ShaderId id) { return reinterpret_cast<SDL_GPUShader*>(uintptr_t(0x1000 + 16 * int(id))); }

// Fills just the fields the builders read, so no device is needed. The two depth formats differ on
// purpose: a builder that took depth_format where sampled_depth_format belongs, or the reverse,
// would fail its row.
Pipelines described(int samples) {
    Pipelines p;
    p.samples = samples;
    p.depth_format = kD32;
    p.sampled_depth_format = SDL_GPU_TEXTUREFORMAT_D16_UNORM;
    // Every id gets its own non-null handle, 16 apart from 0x1000 (id 3 gives 0x1030), so
    // comparing handles tells exactly which shader a builder picked. Nothing may dereference these
    // pointers or hand them to SDL.
    for (int i = 0; i < kShaderCount; ++i) p.shaders[size_t(i)] = fake(ShaderId(i));
    return p;
}

using B = SDL_GPUBlendFactor;
using Op = SDL_GPUBlendOp;
constexpr B k0 = SDL_GPU_BLENDFACTOR_ZERO, k1 = SDL_GPU_BLENDFACTOR_ONE, kSA = SDL_GPU_BLENDFACTOR_SRC_ALPHA,
            k1SA = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, kDA = SDL_GPU_BLENDFACTOR_DST_ALPHA,
            kDC = SDL_GPU_BLENDFACTOR_DST_COLOR, k1DC = SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_COLOR;
constexpr Op kAdd = SDL_GPU_BLENDOP_ADD, kMax = SDL_GPU_BLENDOP_MAX, kRevSub = SDL_GPU_BLENDOP_REVERSE_SUBTRACT;
constexpr SDL_GPUCompareOp kGE = SDL_GPU_COMPAREOP_GREATER_OR_EQUAL, kLess = SDL_GPU_COMPAREOP_LESS,
                           kLE = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;

// The expected blend state: colour source, destination and operation, then the same three for
// alpha. The factors count only while on is true.
struct Blend {
    bool on;
    B src, dst;
    Op op;
    B asrc, adst;
    Op aop;
};
// The factors here are fillers, because the row check skips them when blending is off.
constexpr Blend kOff{false, k0, k0, kAdd, k0, k0, kAdd};
// Blends colour as asked but holds the target's alpha: with factors zero and one the result is 0 *
// source + 1 * target. This matters where the write mask is kAll, as in the "line" row, since
// there the mask does not protect alpha.
constexpr Blend keep(B src, B dst, Op op = kAdd) { return {true, src, dst, op, k0, k1, kAdd}; }

// One table entry: the description as its builder returned it, followed by what it must contain.
// The descriptions are built while the table is initialised, so all of them exist before the first
// check runs.
struct Row {
    const char* name;
    PipelineDesc desc;
    ShaderId vertex, fragment;
    // True expects the shared 40-byte vertex layout. False expects no vertex buffers or attributes
    // at all, as for the pipelines that use kFullscreenVert or kSunVert.
    bool mesh_input;
    SDL_GPUTextureFormat format;
    Blend blend;
    // The mask in effect, not the raw field: a description that does not enable a mask counts as
    // kAll.
    uint8_t mask;
    SDL_GPUTextureFormat depth;  // kNoDepth: none
    // A plain count such as 1 or 4, not the SDL enum value.
    int samples;
    bool test;
    // Compared only when test is true; untested rows carry kGE as a filler.
    SDL_GPUCompareOp compare;
    bool write;
    bool cull;
};

TEST(Pipelines, EveryDescriptionIsItsTableRow) {
    // Four rather than one, so that the rows expecting 1 prove that those builders ignore
    // p.samples, and the rows expecting S prove that the others follow it.
    const int S = 4;
    const Pipelines p = described(S);
    // Ordinary alpha blending that also stores the source alpha. With a source alpha of 0.25 the
    // colour is 0.25 * source + 0.75 * target, and the target's alpha becomes 0.25.
    const Blend alpha_over{true, kSA, k1SA, kAdd, k1, k0, kAdd};
    // The source colour is added at full strength and alpha only dims the target. Both alpha
    // factors are zero, so the target's alpha is written as 0.
    const Blend car{true, k1, k1SA, kAdd, k0, k0, kAdd};
    // With every factor zero, whatever the fragment shader returns is stored as 0 in all four
    // channels.
    const Blend zero{true, k0, k0, kAdd, k0, k0, kAdd};
    const Blend headlight = keep(kSA, k1SA);
    // Reverse subtract takes the source from the target. With target 0.8, source 0.5 and source
    // alpha 0.4 the colour is 0.8 - 0.5 * 0.4 = 0.6, and the source alpha is stored.
    const Blend subtract{true, kSA, k1, kRevSub, k1, k0, kAdd};
    // Stores the same values as blending switched off, but enable_blend is true, and the check
    // tells the two apart.
    const Blend replace{true, k1, k0, kAdd, k1, k0, kAdd};
    // Scene rows test with kGE, so larger depth values win, while the shadow casters use kLE. The
    // overlay rows show how a key is read: the low bits choose the blend (0x44 alpha, 0x42
    // subtract), bit 8 makes the compare ALWAYS, bit 9 replaces instead of blending, bit 10 turns
    // the depth test on and bit 11 asks for depth writes. Bit 11 counts only together with bit 10:
    // 0x44 | 1 << 9 | 1 << 11 expects no write. A new builder or key bit needs its row here.
    const std::vector<Row> rows = {
        {"mesh 0", describe_mesh(p, 0, false, false, false, nullptr, false), kMeshVert, kMeshFrag, true, F, kOff, kAll,
         kD32, S, true, kGE, true, false},
        {"mesh 1 cull", describe_mesh(p, 1, true, false, false, nullptr, false), kMeshVert, kMeshFrag, true, F, kOff,
         kAll, kD32, S, true, kGE, true, true},
        {"mesh 2", describe_mesh(p, 2, false, false, false, nullptr, false), kMeshVert, kMeshFrag, true, F, alpha_over,
         kAll, kD32, S, true, kGE, false, false},
        {"mesh 2 depth write", describe_mesh(p, 2, true, false, true, nullptr, true), kMeshVert, kMeshFrag, true, F,
         alpha_over, kAll, kD32, S, true, kGE, true, true},
        {"mesh 2 keep alpha", describe_mesh(p, 2, false, false, false, nullptr, true), kMeshVert, kMeshFrag, true, F,
         keep(kSA, k1SA), kAll, kD32, S, true, kGE, false, false},
        {"mesh 2 override: no keep", describe_mesh(p, 2, false, false, false, fake(kLightFrag), true), kMeshVert,
         kLightFrag, true, F, alpha_over, kAll, kD32, S, true, kGE, false, false},
        {"car", describe_mesh(p, 0, true, true, false, nullptr, false), kCarVert, kCarFrag, true, F, car, kAll, kD32, S,
         true, kGE, true, false},
        {"shadow mesh 0", describe_shadow_mesh(p, 0, true), kMeshVert, kMeshShadowFrag, true, F, kOff, kAll, kD32, S,
         true, kGE, true, true},
        {"shadow mesh 2", describe_shadow_mesh(p, 2, false), kMeshVert, kMeshShadowFrag, true, F, alpha_over, kAll,
         kD32, S, true, kGE, false, false},
        {"effect 0", describe_effect(p, 0), kMeshVert, kMeshFrag, true, F, keep(kSA, k1SA), kRGB, kD32, S, true, kGE,
         false, false},
        {"effect 1", describe_effect(p, 1), kMeshVert, kMeshFrag, true, F, keep(kSA, k1), kRGB, kD32, S, true, kGE,
         false, false},
        {"effect 2", describe_effect(p, 2), kMeshVert, kMeshFrag, true, F, keep(kSA, k0), kRGB, kD32, S, true, kGE,
         false, false},
        {"line", describe_line(p), kMeshVert, kMeshFrag, true, F, keep(k1, k1, kRevSub), kAll, kD32, S, true, kGE,
         false, false},
        {"clamp", describe_clamp(p), kFullscreenVert, kSpecularFrag, false, F, keep(k1, k1, kMax), kRGB, kD32, S, false,
         kGE, false, false},
        {"occlusion 0", describe_occlusion(p, 0), kMeshVert, kMeshFrag, true, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
         zero, kAll, kNoDepth, 1, false, kGE, false, false},
        {"occlusion 1", describe_occlusion(p, 1), kMeshVert, kMeshFrag, true, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM,
         zero, kAll, kNoDepth, 1, false, kGE, false, true},
        {"sun", describe_sun(p), kSunVert, kSunFrag, false, F, keep(k1, k1), kRGB, kD32, S, false, kGE, false, false},
        {"blur 0", describe_blur(p, 0), kFullscreenVert, kBlurFrag, false, F, kOff, kAll, kNoDepth, 1, false, kGE,
         false, false},
        {"blur 1", describe_blur(p, 1), kFullscreenVert, kBlurFrag, false, F, keep(kSA, k1SA), kRGB, kD32, S, false,
         kGE, false, false},
        {"bloom plain", describe_bloom(p, kBloomPlain), kFullscreenVert, kPostFrag, false, F, kOff, kAll, kNoDepth, 1,
         false, kGE, false, false},
        {"bloom additive", describe_bloom(p, kBloomAdditive), kFullscreenVert, kPostFrag, false, F, keep(k1, k1), kRGB,
         kD32, S, false, kGE, false, false},
        {"bloom screen", describe_bloom(p, kBloomScreen), kFullscreenVert, kPostFrag, false, F, keep(k1DC, k1), kRGB,
         kD32, S, false, kGE, false, false},
        {"bloom lean", describe_bloom(p, kBloomLean), kFullscreenVert, kPostLeanFrag, false, F, kOff, kAll, kD32, S,
         false, kGE, false, false},
        {"overlay", describe_fullscreen(p, F, true), kFullscreenVert, kSpecularFrag, false, F, keep(kDA, k1), kAll,
         kD32, S, false, kGE, false, false},
        {"present", describe_fullscreen(p, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM, false), kFullscreenVert, kPresentFrag,
         false, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM, kOff, kAll, kNoDepth, 1, false, kGE, false, false},
        {"night 0", describe_night(p, 0), kFullscreenVert, kNightFrag, false, F, kOff, kRGB, kD32, S, true, kLess,
         false, false},
        {"night 1", describe_night(p, 1), kFullscreenVert, kNightFrag, false, F, kOff, kRGB, kD32, S, true, kGE, false,
         false},
        {"headlight", describe_headlight(p), kMeshVert, kLightFrag, true, F, headlight, kRGB, kD32, S, true, kGE, false,
         false},
        {"beam", describe_beam(p), kFullscreenVert, kBeamFrag, false, F, headlight, kRGB, kD32, S, true, kLess, false,
         false},
        {"fixture", describe_fixture(p), kMeshVert, kEmissiveFrag, true, F, headlight, kRGB, kD32, S, true, kGE, false,
         false},
        {"dof pre-pass 0", describe_dof_prepass(p, 0), kMeshVert, kMeshFrag, true, SDL_GPU_TEXTUREFORMAT_R8_UNORM, kOff,
         0, SDL_GPU_TEXTUREFORMAT_D16_UNORM, 1, true, kGE, true, false},
        {"dof pre-pass 1", describe_dof_prepass(p, 1), kMeshVert, kMeshFrag, true, SDL_GPU_TEXTUREFORMAT_R8_UNORM, kOff,
         0, SDL_GPU_TEXTUREFORMAT_D16_UNORM, 1, true, kGE, true, true},
        {"dof pre-pass 2", describe_dof_prepass(p, 2), kCarVert, kCarFrag, true, SDL_GPU_TEXTUREFORMAT_R8_UNORM, kOff,
         0, SDL_GPU_TEXTUREFORMAT_D16_UNORM, 1, true, kGE, true, false},
        {"sun caster", describe_sun_caster(p), kCarVert, kShadowFrag, true, SDL_GPU_TEXTUREFORMAT_R32_FLOAT, kOff, kAll,
         kD32, 1, true, kLE, true, false},
        {"prop caster", describe_prop_caster(p), kMeshVert, kShadowMeshFrag, true, SDL_GPU_TEXTUREFORMAT_R32_FLOAT,
         kOff, kAll, kD32, 1, true, kLE, true, false},
        {"ao 0", describe_ao(p, 0), kFullscreenVert, kAoFrag, false, F, kOff, kAll, kNoDepth, 1, false, kGE, false,
         false},
        {"ao 1", describe_ao(p, 1), kFullscreenVert, kAoFrag, false, F, keep(kDC, k0), kRGB, kD32, S, false, kGE, false,
         false},
        {"ao 2", describe_ao(p, 2), kFullscreenVert, kAoFrag, false, F, keep(k1, k0), kRGB, kD32, S, false, kGE, false,
         false},
        {"motion 0", describe_motion(p, 0), kFullscreenVert, kMotionFrag, false, F, kOff, kAll, kNoDepth, 1, false, kGE,
         false, false},
        {"motion 1", describe_motion(p, 1), kFullscreenVert, kMotionFrag, false, F, alpha_over, kAll, kNoDepth, 1,
         false, kGE, false, false},
        {"motion 2", describe_motion(p, 2), kFullscreenVert, kMotionFrag, false, F, kOff, kRGB, kD32, S, false, kGE,
         false, false},
        {"drops", describe_drops(p), kFullscreenVert, kDropsFrag, false, F, headlight, kRGB, kD32, S, false, kGE, false,
         false},
        {"overlay 0x44 tested", describe_overlay(p, 0x44 | 1 << 10 | 1 << 11), kMeshVert, kMeshFrag, true, F,
         alpha_over, kAll, kD32, S, true, kGE, true, false},
        {"overlay 0x44 test only", describe_overlay(p, 0x44 | 1 << 10), kMeshVert, kMeshFrag, true, F, alpha_over, kAll,
         kD32, S, true, kGE, false, false},
        {"overlay 0x42 always", describe_overlay(p, 0x42 | 1 << 8 | 1 << 10), kMeshVert, kMeshFrag, true, F, subtract,
         kAll, kD32, S, true, SDL_GPU_COMPAREOP_ALWAYS, false, false},
        {"overlay unblended, untested", describe_overlay(p, 0x44 | 1 << 9 | 1 << 11), kMeshVert, kMeshFrag, true, F,
         replace, kAll, kD32, S, false, kGE, false, false},
    };
    for (const Row& r : rows) {
        // All rows run through the same checks, so without the name a failure would not say which
        // row it came from.
        SCOPED_TRACE(r.name);
        const PipelineDesc& d = r.desc;
        EXPECT_EQ(d.vertex_shader, fake(r.vertex));
        EXPECT_EQ(d.fragment_shader, fake(r.fragment));
        if (r.mesh_input) {
            // An assertion, not an expectation, because the next lines index the vector. When it
            // fails, the test ends and later rows go unchecked.
            ASSERT_EQ(d.buffers.size(), 1u);
            // The pitch is the sum of the attributes: 12 + 12 + 8 + 4 + 4 = 40 bytes. Changing the
            // vertex format means changing this, the offsets below and the shaders' inputs
            // together.
            EXPECT_EQ(d.buffers[0].pitch, 40u);
            EXPECT_EQ(d.buffers[0].input_rate, SDL_GPU_VERTEXINPUTRATE_VERTEX);
            // Each offset is the end of the attribute before it: 0, 12, 24, 32, 36. The last one
            // takes 4 bytes and ends at the pitch.
            const SDL_GPUVertexAttribute want[5] = {{0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0},
                                                    {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 12},
                                                    {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 24},
                                                    {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 32},
                                                    {4, 0, SDL_GPU_VERTEXELEMENTFORMAT_USHORT2, 36}};
            ASSERT_EQ(d.attributes.size(), 5u);
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(d.attributes[size_t(i)].location, want[i].location);
                EXPECT_EQ(d.attributes[size_t(i)].format, want[i].format);
                EXPECT_EQ(d.attributes[size_t(i)].offset, want[i].offset);
            }
        } else {
            EXPECT_TRUE(d.buffers.empty());
            EXPECT_TRUE(d.attributes.empty());
        }
        EXPECT_EQ(d.primitive, SDL_GPU_PRIMITIVETYPE_TRIANGLELIST);
        EXPECT_EQ(d.rasterizer.fill_mode, SDL_GPU_FILLMODE_FILL);
        EXPECT_EQ(d.rasterizer.front_face, SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE);
        EXPECT_EQ(d.rasterizer.cull_mode, r.cull ? SDL_GPU_CULLMODE_BACK : SDL_GPU_CULLMODE_NONE);
        // Even pipelines drawn while scene depth is a second target are described with one target;
        // their two-target forms are derived later from the finished pipeline, as the tests
        // further down show.
        ASSERT_EQ(d.targets.size(), 1u);
        EXPECT_EQ(d.targets[0].format, r.format);
        const SDL_GPUColorTargetBlendState& b = d.targets[0].blend_state;
        EXPECT_EQ(b.enable_blend, r.blend.on);
        // Factors mean nothing while blending is off, so a builder is free to leave them at any
        // value.
        if (r.blend.on) {
            EXPECT_EQ(b.src_color_blendfactor, r.blend.src);
            EXPECT_EQ(b.dst_color_blendfactor, r.blend.dst);
            EXPECT_EQ(b.color_blend_op, r.blend.op);
            EXPECT_EQ(b.src_alpha_blendfactor, r.blend.asrc);
            EXPECT_EQ(b.dst_alpha_blendfactor, r.blend.adst);
            EXPECT_EQ(b.alpha_blend_op, r.blend.aop);
        }
        // SDL uses color_write_mask only when its enable flag is set and otherwise writes all
        // channels. The pre-pass rows expect 0, which they can reach only with the flag set.
        EXPECT_EQ(b.enable_color_write_mask ? b.color_write_mask : kAll, r.mask);
        EXPECT_EQ(d.has_depth_target, r.depth != kNoDepth);
        if (r.depth != kNoDepth) {
            EXPECT_EQ(d.depth_format, r.depth);
        }
        // The SDL enum counts in powers of two: SDL_GPU_SAMPLECOUNT_4 has the value 2, and 1 << 2
        // = 4.
        EXPECT_EQ(1 << int(d.multisample.sample_count), r.samples);
        EXPECT_EQ(d.depth_stencil.enable_depth_test, r.test);
        if (r.test) {
            EXPECT_EQ(d.depth_stencil.compare_op, r.compare);
        }
        EXPECT_EQ(d.depth_stencil.enable_depth_write, r.write);
        EXPECT_FALSE(d.depth_stencil.enable_stencil_test);
    }
    // The casters' depth bias.
    const PipelineDesc caster = describe_sun_caster(p);
    // A positive bias raises the stored depth. Under the casters' less-or-equal compare that is
    // away from the light, which keeps a lit surface from shadowing itself. The slope factor
    // scales with the polygon's steepness: at a slope of 2 it adds 3.0 to the constant part. A
    // clamp of 0 means no limit.
    EXPECT_TRUE(caster.rasterizer.enable_depth_bias);
    EXPECT_EQ(caster.rasterizer.depth_bias_constant_factor, 1.0f);
    EXPECT_EQ(caster.rasterizer.depth_bias_slope_factor, 1.5f);
    EXPECT_EQ(caster.rasterizer.depth_bias_clamp, 0.0f);
    // The bias belongs to the casters; an ordinary scene mesh must keep its true depth.
    EXPECT_FALSE(describe_mesh(p, 0, false, false, false, nullptr, false).rasterizer.enable_depth_bias);
}

// mesh_slot decides which requests share a cached pipeline, so two requests that need different
// state must never get the same slot.
TEST(Pipelines, MeshSlots) {
    struct Case {
        int kind;
        bool cull, depth_write, keep;
        int slot;
    };
    // Without the extra flags the slot is kind + 3 * cull, so kind 1 culled is 4. For kind 2,
    // depth write moves it to 6 + cull and keeping alpha to 8 + cull; when both are asked, depth
    // write wins and the slot is 6. Kinds 0 and 1 ignore both flags, as the last two cases show.
    const Case cases[] = {
        {0, false, false, false, 0}, {1, false, false, false, 1}, {2, false, false, false, 2},
        {0, true, false, false, 3},  {1, true, false, false, 4},  {2, true, false, false, 5},
        {2, false, true, false, 6},  {2, true, true, false, 7},   {2, false, false, true, 8},
        {2, true, false, true, 9},   {2, false, true, true, 6},   {0, false, false, true, 0},
        {0, true, true, false, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mesh_slot(c.kind, c.cull, c.depth_write, c.keep), c.slot)
            << c.kind << " " << c.cull << " " << c.depth_write << " " << c.keep;
}

// -- on lavapipe ------------------------------------------------------------------

class GpuPipelines : public ::testing::Test {
protected:
    // The start-up flag and the first-draw count are the process's: other
    // tests of a run in one process (devices made and drawn with) move them.
    void SetUp() override {
        set_pipeline_startup_flag(false);
        test_aids::reset_first_draw_count();
    }
    // Left to each test to call, since some need their own scene depth setup and the warming test
    // sets its environment variable first.
    void open(SceneDepthSetup depth = {}) {
        std::string err;
        ASSERT_TRUE(gpu.open(depth, &err)) << err;
    }
    void TearDown() override {
        // The environment and the flag outlive the fixture. TearDown also runs after a failed
        // assertion, so a test that stops early does not change the ones after it.
        unsetenv("Q9_PIPELINE_WARM");
        set_pipeline_startup_flag(false);
    }
    // googletest builds a new fixture for each test, so pipelines cached by one test are not seen
    // by the next.
    q9test::GpuHarness gpu;
};

TEST_F(GpuPipelines, RequestsOfOneSlotShareOnePipelineAndAnOverrideIsFresh) {
    open();
    Pipelines& p = gpu.pipelines;
    SDL_GPUGraphicsPipeline* a = mesh_pipeline(p, 1, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mesh_pipeline(p, 1, true), a);
    // Kind 1 with culling is slot 1 + 3 = 4.
    EXPECT_EQ(p.mesh[4], a);
    SDL_GPUGraphicsPipeline* keep = mesh_pipeline(p, 2, false, false, false, nullptr, true);
    // Kind 2 with kept alpha and no culling is slot 8; the plain request on the next line is slot
    // 2 and so must be another pipeline.
    EXPECT_EQ(p.mesh[8], keep);
    EXPECT_NE(keep, mesh_pipeline(p, 2, false));
    SDL_GPUShader* light = p.shaders[kLightFrag];
    // A fragment shader override bypasses the cache both ways: each call makes a new pipeline, and
    // slot 8 keeps the one it had.
    SDL_GPUGraphicsPipeline* o1 = mesh_pipeline(p, 2, false, false, false, light, true);
    SDL_GPUGraphicsPipeline* o2 = mesh_pipeline(p, 2, false, false, false, light, true);
    ASSERT_NE(o1, nullptr);
    ASSERT_NE(o2, nullptr);
    EXPECT_NE(o1, o2);
    EXPECT_EQ(p.mesh[8], keep);
    // Nothing in the cache refers to an override pipeline, so whoever asked for it has to release
    // it.
    release_pipeline(gpu.gpu, o1);
    release_pipeline(gpu.gpu, o2);
    // For the car pipeline the kind and cull arguments do not matter: (0, true) and (2, false)
    // return the same one, held in p.car and not in p.mesh.
    SDL_GPUGraphicsPipeline* car = mesh_pipeline(p, 0, true, true);
    EXPECT_EQ(mesh_pipeline(p, 2, false, true), car);
    EXPECT_EQ(p.car, car);
}

TEST_F(GpuPipelines, StartPipelinesAndTheFirstDrawLog) {
    open();
    Pipelines& p = gpu.pipelines;
    // Set before make_start_pipelines, which is then expected to make the two casters and the
    // shadow mesh pipelines as well.
    p.sun_shadows = true;
    q9test::LogCapture log;
    make_start_pipelines(p);
    // One summary line covers the whole batch. The start-up flag is still false here, so none of
    // these may be logged as made at a first draw.
    ASSERT_EQ(log.starting("q9gfx: pipelines made at start: ").size(), 1u);
    EXPECT_TRUE(log.starting("q9gfx: pipeline made at its first draw").empty());
    for (size_t i = 0; i < p.mesh.size(); ++i) EXPECT_NE(p.mesh[i], nullptr) << i;
    // The cache fields are read directly. Going through the getters would make a missing pipeline
    // on the spot and hide that the start-up set had left it out.
    const std::pair<const char*, SDL_GPUGraphicsPipeline*> made[] = {{"car", p.car},
                                                                     {"effect 0", p.effect[0]},
                                                                     {"effect 1", p.effect[1]},
                                                                     {"effect 2", p.effect[2]},
                                                                     {"line", p.line},
                                                                     {"clamp", p.clamp},
                                                                     {"occlusion 0", p.occlusion[0]},
                                                                     {"occlusion 1", p.occlusion[1]},
                                                                     {"sun", p.sun},
                                                                     {"blur 0", p.blur[0]},
                                                                     {"blur 1", p.blur[1]},
                                                                     {"bloom plain", p.bloom[0]},
                                                                     {"bloom additive", p.bloom[1]},
                                                                     {"bloom screen", p.bloom[2]},
                                                                     {"headlight", p.headlight},
                                                                     {"sun caster", p.sun_caster},
                                                                     {"prop caster", p.prop_caster}};
    for (const auto& [name, x] : made) EXPECT_NE(x, nullptr) << name;
    for (auto* x : p.shadow_mesh) EXPECT_NE(x, nullptr);
    // The fullscreen cache is keyed by target format and by whether the pipeline is the blended
    // overlay or the plain present, so these two entries are separate pipelines.
    const std::pair<int, bool> overlay{int(F), true}, present{int(SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM), false};
    EXPECT_NE(p.fullscreen[overlay], nullptr);
    EXPECT_NE(p.fullscreen[present], nullptr);
    // The night's programs are made at start; lean bloom only when asked.
    EXPECT_NE(p.night[0], nullptr);
    EXPECT_NE(p.night[1], nullptr);
    EXPECT_NE(p.beam, nullptr);
    EXPECT_NE(p.fixture, nullptr);
    EXPECT_EQ(p.bloom[kBloomLean], nullptr);
    EXPECT_NE(p.dof_prepass[0], nullptr);
    EXPECT_EQ(p.ao[0], nullptr);  // ambient occlusion was not asked for at start
    EXPECT_TRUE(log.starting("q9gfx: depth of field unavailable").empty());
    EXPECT_TRUE(log.starting("q9gfx: night pipeline").empty());

    // From now on a pipeline made counts as made at its first draw.
    set_pipeline_startup_flag(true);
    // The counts below are taken relative to this value. Lean bloom is the probe because it was
    // just shown to be absent from the start-up set.
    const int before = pipelines_made_at_first_draw();
    EXPECT_NE(bloom_pipeline(p, kBloomLean), nullptr);
    EXPECT_EQ(pipelines_made_at_first_draw(), before + 1);
    const auto lines = log.starting("q9gfx: pipeline made at its first draw: ");
    ASSERT_EQ(lines.size(), 1u);
    // The logged number includes the pipeline just made: with none before it, the line reads "(1
    // so far, ".
    EXPECT_NE(lines[0].find("(" + std::to_string(before + 1) + " so far, "), std::string::npos) << lines[0];
    // A cached one is not made again.
    bloom_pipeline(p, kBloomLean);
    EXPECT_EQ(pipelines_made_at_first_draw(), before + 1);
}

TEST_F(GpuPipelines, WarmingOffMakesNothingAtStart) {
    // The last argument overwrites a value already in the environment, so the test does not depend
    // on how it was started.
    setenv("Q9_PIPELINE_WARM", "0", 1);
    open();
    Pipelines& p = gpu.pipelines;
    q9test::LogCapture log;
    make_start_pipelines(p);
    for (auto* x : p.mesh) EXPECT_EQ(x, nullptr);
    EXPECT_EQ(p.car, nullptr);
    EXPECT_TRUE(p.fullscreen.empty());
    EXPECT_TRUE(log.starting("q9gfx: pipelines made at start").empty());
    // Each is then made at its first use, and logged so.
    set_pipeline_startup_flag(true);
    // With warming off the getters still work; the cost only moves to the first request.
    EXPECT_NE(mesh_pipeline(p, 0, false), nullptr);
    EXPECT_EQ(log.starting("q9gfx: pipeline made at its first draw: ").size(), 1u);
    // Keyed pipelines are not warmed either.
    int asked = 0;
    // Returning null is enough, because this maker only counts its calls and is expected not to be
    // called.
    p.keyed_maker = [&](int) {
        ++asked;
        return static_cast<SDL_GPUGraphicsPipeline*>(nullptr);
    };
    warm_pipelines(p, {1, 2});
    EXPECT_EQ(asked, 0);
}

TEST_F(GpuPipelines, TheFirstDrawLogStopsAfter64) {
    open();
    set_pipeline_startup_flag(true);
    q9test::LogCapture log;
    // Calling make_pipeline directly goes round the caches, so the same description makes, and
    // counts, a new pipeline every time.
    const PipelineDesc d = describe_fullscreen(gpu.pipelines, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, false);
    const int before = pipelines_made_at_first_draw();
    // The numbers below hold only from zero. The counter belongs to the process, which is why
    // SetUp resets it.
    ASSERT_EQ(before, 0);
    // 65 is one past the log's limit: the last pipeline is still counted but no longer logged,
    // giving a count of 65, 64 lines and "(64 so far, " in the final one.
    for (int i = before; i < 65; ++i) {
        SDL_GPUGraphicsPipeline* made = make_pipeline(gpu.gpu, d.info());
        ASSERT_NE(made, nullptr);
        release_pipeline(gpu.gpu, made);
    }
    EXPECT_EQ(pipelines_made_at_first_draw(), 65);
    const auto lines = log.starting("q9gfx: pipeline made at its first draw: ");
    ASSERT_EQ(lines.size(), size_t(64 - before));
    EXPECT_NE(lines.back().find("(64 so far, "), std::string::npos) << lines.back();
}

TEST_F(GpuPipelines, WarmPipelinesMakesEachKeyOnceAndIgnoresOutOfRangeKeys) {
    open();
    Pipelines& p = gpu.pipelines;
    set_pipeline_startup_flag(true);
    std::vector<int> asked;
    // Starts as true so that the later check for false also proves that the maker ran and saw the
    // flag lowered.
    bool flag_while_warming = true;
    const PipelineDesc d = describe_fullscreen(p, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, false);
    p.keyed_maker = [&](int key) {
        asked.push_back(key);
        flag_while_warming = pipeline_startup_flag();
        return make_pipeline(p.gpu, d.info());
    };
    q9test::LogCapture log;
    // An empty list must do nothing at all: no call, no summary line and no change to the flag.
    warm_pipelines(p, {});
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(pipeline_startup_flag());
    EXPECT_TRUE(log.starting("q9gfx: 2D pipelines made at start").empty());

    // 7 is made, 5000 and -1 are out of range, 3 is made, the second 7 is already there, and 4095
    // is made, being still in range. That leaves three calls, in the order given.
    warm_pipelines(p, {7, 5000, -1, 3, 7, 4095});
    EXPECT_EQ(asked, (std::vector<int>{7, 3, 4095}));
    // The flag is lowered while warming, so these pipelines do not count as made at a first draw,
    // and is then put back to what it was.
    EXPECT_FALSE(flag_while_warming);
    EXPECT_TRUE(pipeline_startup_flag());
    // The used keys come back in ascending order, not in the order they were made.
    EXPECT_EQ(used_pipeline_keys(p), (std::vector<int>{3, 7, 4095}));
    const auto lines = log.starting("q9gfx: 2D pipelines made at start: 3 (saved by an earlier run) in ");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(log.starting("q9gfx: pipeline made at its first draw").empty());
    // Already made: nothing more.
    warm_pipelines(p, {3});
    EXPECT_EQ(asked.size(), 3u);
}

TEST_F(GpuPipelines, TwoTargetFormsByWhetherR32fBlends) {
    // The scene depth target is R32F. The max form needs blending on it, so a device that cannot
    // blend that format has one form fewer.
    struct Case {
        bool blends;
        int mesh_forms;  // keep, write (and max where R32F blends)
    };
    for (const Case& c : {Case{true, 3}, Case{false, 2}}) {
        SCOPED_TRACE(c.blends ? "R32F blends" : "R32F does not blend");
        // Each case needs its own harness, because the depth setup is fixed when the device is
        // opened; the fixture's gpu stays unopened in this test.
        q9test::GpuHarness h;
        std::string err;
        ASSERT_TRUE(h.open(SceneDepthSetup{true, c.blends, false, 1}, &err)) << err;
        Pipelines& p = h.pipelines;
        SDL_GPUGraphicsPipeline* mesh = mesh_pipeline(p, 0, false);
        SDL_GPUGraphicsPipeline* sun = sun_pipeline(p);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(sun, nullptr);
        // Both scene pipelines were remembered as they were made. The forms are later looked up
        // from the pipeline handle, which works only for remembered ones.
        EXPECT_EQ(scene_depth_flags(h.gpu).remembered, 2);
        EXPECT_EQ(make_two_target_forms(h.gpu, mesh), c.mesh_forms);
        // sun_frag has no two-target form: keep is its only variant.
        EXPECT_EQ(make_two_target_forms(h.gpu, sun), 1);
        // The occlusion pipeline's target is not the scene's: not remembered.
        EXPECT_EQ(make_two_target_forms(h.gpu, occlusion_pipeline(p, 0)), 0);

        // The two flags select the form: (true, false) is write, (false, false) is keep and
        // (false, true) is max.
        set_scene_depth_variant(h.gpu, true, false);
        SDL_GPUGraphicsPipeline* write = two_target_form(h.gpu, mesh);
        EXPECT_NE(write, nullptr);
        // A second request under the same variant returns the cached form.
        EXPECT_EQ(two_target_form(h.gpu, mesh), write);
        set_scene_depth_variant(h.gpu, false, false);
        EXPECT_NE(two_target_form(h.gpu, mesh), write);
        EXPECT_NE(two_target_form(h.gpu, sun), nullptr);
        EXPECT_FALSE(scene_depth_flags(h.gpu).failed);
        set_scene_depth_variant(h.gpu, false, true);
        q9test::LogCapture log;
        // Where R32F cannot blend, the max form does not exist: the request returns null, sets the
        // failed flag and logs one line. Where it can blend, none of the three happens.
        EXPECT_EQ(two_target_form(h.gpu, mesh) != nullptr, c.blends);
        EXPECT_EQ(scene_depth_flags(h.gpu).failed, !c.blends);
        EXPECT_EQ(log.starting("q9gfx: scene depth: no two-target form").size(), c.blends ? 0u : 1u);
    }
}

TEST_F(GpuPipelines, AFailedFormStopsTheNightPipelines) {
    open(SceneDepthSetup{true, true, false, 1});
    Pipelines& p = gpu.pipelines;
    ASSERT_NE(mesh_pipeline(p, 0, false), nullptr);
    q9test::LogCapture log;
    // A null pipeline returns null but is not treated as a failure, so the flag stays clear.
    EXPECT_EQ(two_target_form(gpu.gpu, nullptr), nullptr);
    EXPECT_FALSE(scene_depth_flags(gpu.gpu).failed);
    // A pipeline bound in the scene pass without a remembered description.
    EXPECT_EQ(two_target_form(gpu.gpu, occlusion_pipeline(p, 0)), nullptr);
    EXPECT_TRUE(scene_depth_flags(gpu.gpu).failed);
    EXPECT_EQ(log.starting("q9gfx: scene depth: no two-target form for a pipeline bound in the scene pass: the "
                           "pre-pass from the next frame")
                  .size(),
              1u);
    // After a failure prepare_night does nothing: night_due stays false, and the failure remains
    // the only scene depth line.
    prepare_night(gpu.gpu);
    EXPECT_FALSE(scene_depth_flags(gpu.gpu).night_due);
    EXPECT_TRUE(log.starting("q9gfx: scene depth: ").size() == 1u);
    // The failure logs stop after four.
    for (int i = 0; i < 6; ++i) two_target_form(gpu.gpu, occlusion_pipeline(p, 0));
    EXPECT_EQ(log.starting("q9gfx: scene depth: no two-target form").size(), 4u);
}

TEST_F(GpuPipelines, NightPipelinesAtALoadAndAtCreation) {
    open(SceneDepthSetup{true, true, false, 1});
    Pipelines& p = gpu.pipelines;
    SDL_GPUGraphicsPipeline* mesh = mesh_pipeline(p, 0, false);
    ASSERT_NE(mesh, nullptr);
    // The fourth argument asks for the car pipeline, which brings in a second fragment shader; two
    // programs with three forms each make the 6 in the log line.
    ASSERT_NE(mesh_pipeline(p, 0, false, true), nullptr);
    q9test::LogCapture log;
    prepare_night(gpu.gpu);
    EXPECT_TRUE(scene_depth_flags(gpu.gpu).night_due);
    // mesh_frag and car_frag each have keep, write and max.
    auto lines = log.starting("q9gfx: scene depth: 6 two-target pipelines made at a night race's load (");
    EXPECT_EQ(lines.size(), 1u) << (log.lines.empty() ? "" : log.lines.back());
    prepare_night(gpu.gpu);  // once only
    EXPECT_EQ(log.starting("q9gfx: scene depth: ").size(), 1u);
    // Now due: a new scene pipeline gets its forms as it is made, and a form
    // asked at a draw is found, not made.
    SDL_GPUGraphicsPipeline* cull = mesh_pipeline(p, 0, true);
    set_scene_depth_variant(gpu.gpu, true, false);
    EXPECT_NE(two_target_form(gpu.gpu, cull), nullptr);
    EXPECT_TRUE(log.starting("q9gfx: scene depth: a two-target pipeline made at a draw").empty());
    // A scene pipeline of another sample count is not made ahead: its form,
    // asked at a draw, is made then and logged.
    Pipelines four = p;
    four.samples = 4;
    const PipelineDesc d = describe_mesh(four, 0, false, false, false, nullptr, false);
    SDL_GPUGraphicsPipeline* msaa = make_pipeline(gpu.gpu, d.info());
    ASSERT_NE(msaa, nullptr);
    EXPECT_NE(two_target_form(gpu.gpu, msaa), nullptr);
    lines = log.starting("q9gfx: scene depth: a two-target pipeline made at a draw (1 so far)");
    EXPECT_EQ(lines.size(), 1u);
    release_pipeline(gpu.gpu, msaa);
}

TEST_F(GpuPipelines, AvailabilityChecksMakeTheirProgramsOnce) {
    open();
    Pipelines& p = gpu.pipelines;
    q9test::LogCapture log;
    // The first call makes the shader and stores it in p.shaders; the second must find it there,
    // which the unchanged handle proves.
    EXPECT_TRUE(dof_available(p));
    SDL_GPUShader* dof = p.shaders[kDofFrag];
    EXPECT_NE(dof, nullptr);
    EXPECT_TRUE(dof_available(p));
    EXPECT_EQ(p.shaders[kDofFrag], dof);
    // On this device the sampled depth format is D32, unlike the D16 that described() sets by
    // hand.
    EXPECT_EQ(p.sampled_depth_format, SDL_GPU_TEXTUREFORMAT_D32_FLOAT);
    EXPECT_NE(dof_prepass_pipeline(p, 0), nullptr);
    EXPECT_NE(dof_pipeline(p, false), nullptr);
    EXPECT_NE(dof_pipeline(p, true), nullptr);
    EXPECT_TRUE(ao_available(p));
    EXPECT_TRUE(ao_available(p));
    EXPECT_NE(ao_pipeline(p, 0), nullptr);
    EXPECT_NE(sdfix_pipeline(p), nullptr);
    // This check covers three programs: the two casters' side is probed by kShadowFrag, and the
    // shadowed mesh has one shader without and one with the scene depth output.
    EXPECT_TRUE(sun_shadows_available(p));
    EXPECT_TRUE(sun_shadows_available(p));
    EXPECT_NE(p.shaders[kShadowFrag], nullptr);
    EXPECT_NE(p.shaders[kMeshShadowFrag], nullptr);
    EXPECT_NE(p.shaders[kMeshShadowDepthFrag], nullptr);
    // Availability checks that succeed are silent; any line here would mean that a program or
    // pipeline had failed or been reported.
    EXPECT_TRUE(log.starting("q9gfx: ").empty());
}

}  // namespace
