// The render pipelines: the blend and depth states they share, a
// description of each pipeline the renderer draws with, the builders that
// make and cache them on first request, the availability checks of the
// optional programs, and the pipelines made at start and warmed in advance.
//
// [SECTION] Shared helpers
// [SECTION] Blend states
// [SECTION] Depth set-ups and the mesh description
// [SECTION] Descriptions
// [SECTION] Builders
// [SECTION] Availability of the optional programs
// [SECTION] Start and keyed pipelines
#include "gfx/pipelines.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <cstdlib>
#include <cstring>

#include "gfx/pass_uniforms.h"

namespace q9gfx {

// ---------------------------------------------------------------- [SECTION] Shared helpers

namespace {

// The format a Shape takes unless it names another, so every description that leaves it alone can
// only draw into targets of the scene's format.
constexpr SDL_GPUTextureFormat F = kSceneFormat;
constexpr SDL_GPUColorComponentFlags kRGB =
    SDL_GPU_COLORCOMPONENT_R | SDL_GPU_COLORCOMPONENT_G | SDL_GPU_COLORCOMPONENT_B;
// Twelve bits, 0xFFF: the highest overlay key there can be, since the key's top flag, depth write,
// is bit 11.
constexpr int kMaxWarmKey = 4095;

double now_ms() { return double(SDL_GetTicksNS()) / 1e6; }

// Q9_PIPELINE_WARM beginning with "0" turns making in advance off.
bool warming_off() {
    // Stops only the making in advance; each pipeline is still made when it is first requested.
    const char* v = std::getenv("Q9_PIPELINE_WARM");
    return v && v[0] == '0';
}

// A count that is not 8, 4 or 2 falls back to one sample, so 3 or 16 gives 1.
SDL_GPUSampleCount sample_count(int samples) {
    switch (samples) {
        case 8: return SDL_GPU_SAMPLECOUNT_8;
        case 4: return SDL_GPU_SAMPLECOUNT_4;
        case 2: return SDL_GPU_SAMPLECOUNT_2;
        default: return SDL_GPU_SAMPLECOUNT_1;
    }
}

// ---------------------------------------------------------------- [SECTION] Blend states
SDL_GPUColorTargetBlendState no_blend() { return SDL_GPUColorTargetBlendState{}; }

SDL_GPUColorTargetBlendState blend(SDL_GPUBlendFactor src, SDL_GPUBlendFactor dst, SDL_GPUBlendOp op,
                                   SDL_GPUBlendFactor asrc, SDL_GPUBlendFactor adst, SDL_GPUBlendOp aop) {
    // Zeroing leaves enable_color_write_mask false, which makes SDL write all four channels;
    // rgb_only is what narrows that.
    SDL_GPUColorTargetBlendState b{};
    b.enable_blend = true;
    b.src_color_blendfactor = src;
    b.dst_color_blendfactor = dst;
    b.color_blend_op = op;
    b.src_alpha_blendfactor = asrc;
    b.dst_alpha_blendfactor = adst;
    b.alpha_blend_op = aop;
    return b;
}

// The colour blended, the target's alpha kept (alpha ZERO / ONE, add).
SDL_GPUColorTargetBlendState keep_alpha(SDL_GPUBlendFactor src, SDL_GPUBlendFactor dst,
                                        SDL_GPUBlendOp op = SDL_GPU_BLENDOP_ADD) {
    return blend(src, dst, op, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_ADD);
}

// The mask counts only while its enable flag is set, so both are needed. It works on a state
// without blending too: no_blend() passed through here overwrites the colour and leaves the
// target's alpha alone.
SDL_GPUColorTargetBlendState rgb_only(SDL_GPUColorTargetBlendState b) {
    b.enable_color_write_mask = true;
    b.color_write_mask = kRGB;
    return b;
}

// ---------------------------------------------------------------- [SECTION] Depth set-ups and the mesh description
enum class Depth {
    kPlain,    // one sample, no depth target
    kNoTest,   // S samples, the device's depth target, no test
    kTest,     // S samples, the device's depth target, test and write as given
    kSampled,  // one sample, the sampled depth format, test GREATER_OR_EQUAL, write
    kCaster,   // one sample, the device's depth format, LESS_OR_EQUAL, write, biased
};

// What sets one pipeline apart from the plain case: a description fills in only what differs and
// describe() expands it. The first three fields are initialised by position, so their order
// matters. compare and depth_write are read for Depth::kTest alone; the other set-ups fix their
// own values or have no test.
struct Shape {
    ShaderId vertex;
    ShaderId fragment;
    SDL_GPUShader* fragment_override = nullptr;
    bool mesh_input = false;
    SDL_GPUTextureFormat format = F;
    SDL_GPUColorTargetBlendState blend{};
    Depth depth = Depth::kPlain;
    SDL_GPUCompareOp compare = SDL_GPU_COMPAREOP_GREATER_OR_EQUAL;
    bool depth_write = false;
    bool cull = false;
};

// One interleaved vertex of 40 bytes: two float3 at 0 and 12, a float2 at 24, four normalised
// bytes at 32 and two 16-bit integers at 36, so 12 + 12 + 8 + 4 + 4 = 40. The pitch, the offsets
// and the vertex data have to change together.
void mesh_input(PipelineDesc& d) {
    SDL_GPUVertexBufferDescription b{};
    b.slot = 0;
    b.pitch = 40;
    b.input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX;
    d.buffers = {b};
    d.attributes = {
        {0, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 0},   {1, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT3, 12},
        {2, 0, SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, 24},  {3, 0, SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, 32},
        {4, 0, SDL_GPU_VERTEXELEMENTFORMAT_USHORT2, 36},
    };
}

// Turns a Shape into the full description, taking programs, formats and sample count from p as
// they are now. A program not made yet comes out null here and is caught in build(), so the
// optional ones have to be made before their description is asked for.
PipelineDesc describe(const Pipelines& p, const Shape& s) {
    PipelineDesc d;
    d.vertex_shader = p.shaders[s.vertex];
    d.fragment_shader = s.fragment_override ? s.fragment_override : p.shaders[s.fragment];
    if (s.mesh_input) mesh_input(d);
    d.primitive = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    d.rasterizer.fill_mode = SDL_GPU_FILLMODE_FILL;
    d.rasterizer.cull_mode = s.cull ? SDL_GPU_CULLMODE_BACK : SDL_GPU_CULLMODE_NONE;
    d.rasterizer.front_face = SDL_GPU_FRONTFACE_COUNTER_CLOCKWISE;
    SDL_GPUColorTargetDescription t{};
    t.format = s.format;
    t.blend_state = s.blend;
    d.targets = {t};
    // Stays 1 for the plain, sampled and caster set-ups; only those on the device's depth target
    // take the renderer's sample count. It has to equal the sample count of the targets in the
    // pass the pipeline is used in.
    int samples = 1;
    switch (s.depth) {
        case Depth::kPlain: break;
        case Depth::kNoTest:
            samples = p.samples;
            // The depth target is declared though nothing tests against it, because a pipeline's
            // attachments must match those of the render pass it is bound in.
            d.has_depth_target = true;
            d.depth_format = p.depth_format;
            break;
        case Depth::kTest:
            samples = p.samples;
            d.has_depth_target = true;
            d.depth_format = p.depth_format;
            d.depth_stencil.enable_depth_test = true;
            d.depth_stencil.compare_op = s.compare;
            d.depth_stencil.enable_depth_write = s.depth_write;
            break;
        case Depth::kSampled:
            d.has_depth_target = true;
            // Chosen by dof_available(), which therefore has to run before a description with this
            // set-up is made.
            d.depth_format = p.sampled_depth_format;
            d.depth_stencil.enable_depth_test = true;
            d.depth_stencil.compare_op = SDL_GPU_COMPAREOP_GREATER_OR_EQUAL;
            d.depth_stencil.enable_depth_write = true;
            break;
        case Depth::kCaster:
            d.has_depth_target = true;
            d.depth_format = p.depth_format;
            d.depth_stencil.enable_depth_test = true;
            d.depth_stencil.compare_op = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
            d.depth_stencil.enable_depth_write = true;
            // Shifts the depth that is tested and stored by one smallest step plus 1.5 times the
            // triangle's slope, towards larger values, which is the farther side under
            // LESS_OR_EQUAL. A clamp of 0 sets no limit to the shift. Only the depth target is
            // affected, not the colour the fragment program writes.
            d.rasterizer.enable_depth_bias = true;
            d.rasterizer.depth_bias_constant_factor = 1.0f;
            d.rasterizer.depth_bias_slope_factor = 1.5f;
            d.rasterizer.depth_bias_clamp = 0.0f;
            break;
    }
    d.multisample.sample_count = sample_count(samples);
    return d;
}

// Makes a described pipeline; null without a log when a shader is missing,
// else SDL's refusal logged with the pipeline's text.
SDL_GPUGraphicsPipeline* build(const Pipelines& p, const PipelineDesc& d, const char* failure_log) {
    // failure_log is used as a format string and gets SDL's error text as its one argument, so
    // each caller's text must hold exactly one %s.
    if (!d.vertex_shader || !d.fragment_shader) return nullptr;
    SDL_GPUGraphicsPipeline* made = make_pipeline(p.gpu, d.info());
    if (!made) SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, failure_log, SDL_GetError());
    return made;
}

// The cached pipeline of a slot, made on first request.
SDL_GPUGraphicsPipeline* cached(SDL_GPUGraphicsPipeline*& slot, const Pipelines& p, const PipelineDesc& d,
                                const char* failure_log) {
    // A failure leaves the slot null, so the next request tries again. A filled slot wins over the
    // description passed in, so whatever changes the description must also choose another slot, or
    // the first pipeline made would serve both cases.
    if (!slot) slot = build(p, d, failure_log);
    return slot;
}

// The blend state of the scene mesh's kind.
SDL_GPUColorTargetBlendState mesh_blend(int kind, bool keep) {
    // Kinds 0 and 1 overwrite the target. Kind 2 mixes by source alpha and, unless keep is set,
    // stores the source's alpha: a fragment of alpha 0.25 over a target alpha of 1 leaves 0.25, or
    // 1 with keep.
    if (kind != 2) return no_blend();
    if (keep) return keep_alpha(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA);
    return blend(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_GPU_BLENDOP_ADD,
                 SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDOP_ADD);
}

// Clamps v to 0..n-1, with n at least 1: for n = 3, -1 gives 0 and 7 gives 2. Callers use the
// result as an array index.
int bounded(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

// Creates an optional program for an availability check; a reason otherwise.
bool need_shader(Pipelines& p, ShaderId id, std::string* reason) {
    // A program made once stays in p.shaders and later calls return at once, leaving reason as it
    // was. A failed one leaves its entry null, so the next call tries again.
    if (p.shaders[id]) return true;
    p.shaders[id] = make_shader(p.gpu, id, reason);
    return p.shaders[id] != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Descriptions

PipelineDesc describe_mesh(const Pipelines& p, int kind, bool cull, bool car, bool depth_write,
                           SDL_GPUShader* fragment_override, bool keep_alpha) {
    // A car ignores every other argument. Its colour is taken as already multiplied by alpha: 0.3
    // at alpha 0.25 over 0.8 gives 0.3 + 0.75 x 0.8 = 0.9. Both alpha factors are ZERO, so the
    // pixel's alpha becomes 0, which describe_fullscreen's overlay blend reads as adding nothing.
    if (car) {
        Shape s{kCarVert, kCarFrag};
        s.mesh_input = true;
        s.blend = blend(SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_GPU_BLENDOP_ADD,
                        SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDOP_ADD);
        s.depth = Depth::kTest;
        s.depth_write = true;
        return describe(p, s);
    }
    kind = bounded(kind, 3);
    // Apart from the override, which is never cached, this is the same condition as in
    // mesh_slot(). The two must agree, or a slot would hold a pipeline with the wrong alpha rule.
    const bool keep = keep_alpha && kind == 2 && !fragment_override && !depth_write;
    Shape s{kMeshVert, kMeshFrag, fragment_override};
    s.mesh_input = true;
    s.blend = mesh_blend(kind, keep);
    s.depth = Depth::kTest;
    // Kinds 0 and 1 write depth whatever the caller asks; kind 2 does so only on request, so that
    // blended surfaces do not hide what is drawn behind them later.
    s.depth_write = kind != 2 || depth_write;
    s.cull = cull;
    return describe(p, s);
}

// The same states as describe_mesh gives a kind without its depth-write and keep-alpha variants;
// only the fragment program differs, so the two can stand in for each other within one pass.
PipelineDesc describe_shadow_mesh(const Pipelines& p, int kind, bool cull) {
    kind = bounded(kind, 3);
    Shape s{kMeshVert, kMeshShadowFrag};
    s.mesh_input = true;
    s.blend = mesh_blend(kind, false);
    s.depth = Depth::kTest;
    s.depth_write = kind != 2;
    s.cull = cull;
    return describe(p, s);
}

PipelineDesc describe_effect(const Pipelines& p, int mode) {
    // The target's factor by mode. Colour 0.8 at alpha 0.5 over 0.6 gives 0.4 + 0.3 = 0.7 in mode
    // 0, 0.4 + 0.6 = 1.0 in mode 1 and 0.4 in mode 2. Depth is tested but not written, so
    // overlapping effects do not cut each other off.
    static const SDL_GPUBlendFactor kDst[3] = {SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE,
                                               SDL_GPU_BLENDFACTOR_ZERO};
    Shape s{kMeshVert, kMeshFrag};
    s.mesh_input = true;
    s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_SRC_ALPHA, kDst[bounded(mode, 3)]));
    s.depth = Depth::kTest;
    return describe(p, s);
}

PipelineDesc describe_line(const Pipelines& p) {
    Shape s{kMeshVert, kMeshFrag};
    s.mesh_input = true;
    // Reverse subtract takes the source from the target: 0.2 drawn over 0.7 leaves 0.5. Alpha
    // keeps its own add operation and so stays as it was.
    s.blend = keep_alpha(SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_REVERSE_SUBTRACT);
    s.depth = Depth::kTest;
    return describe(p, s);
}

PipelineDesc describe_clamp(const Pipelines& p) {
    Shape s{kFullscreenVert, kSpecularFrag};
    // MAX ignores the factors and keeps the larger value per channel: where the program puts out
    // 0, a target of -0.1 becomes 0 and one of 0.3 stays.
    s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDOP_MAX));
    s.depth = Depth::kNoTest;
    return describe(p, s);
}

PipelineDesc describe_occlusion(const Pipelines& p, int cull) {
    Shape s{kMeshVert, kMeshFrag};
    s.mesh_input = true;
    s.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    // With all factors ZERO, a fragment that is not discarded writes 0 to all four channels
    // whatever colour the program gives it. The draws thus stamp their outline into the target,
    // and with no depth target their order does not matter.
    s.blend = blend(SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDOP_ADD, SDL_GPU_BLENDFACTOR_ZERO,
                    SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDOP_ADD);
    s.cull = cull == 1;
    return describe(p, s);
}

PipelineDesc describe_sun(const Pipelines& p) {
    Shape s{kSunVert, kSunFrag};
    // Adds to the scene's colour with no depth test, so nothing in this pipeline hides the sun
    // behind the scene.
    s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE));
    s.depth = Depth::kNoTest;
    return describe(p, s);
}

PipelineDesc describe_blur(const Pipelines& p, int mode) {
    Shape s{kFullscreenVert, kBlurFrag};
    // Mode 1 mixes the result into the multisampled scene by its alpha. Mode 0 keeps the defaults:
    // one sample, no depth target, all channels overwritten.
    if (mode == 1) {
        s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA));
        s.depth = Depth::kNoTest;
    }
    return describe(p, s);
}

PipelineDesc describe_bloom(const Pipelines& p, BloomKind kind) {
    // The lean kind has its own program and no blending, so it replaces all four channels. The
    // plain kind is the only one for a single-sample target without depth.
    Shape s{kFullscreenVert, kind == kBloomLean ? kPostLeanFrag : kPostFrag};
    if (kind != kBloomPlain) s.depth = Depth::kNoTest;
    if (kind == kBloomAdditive) s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ONE));
    // Screen blending, source x (1 - target) + target: 0.5 over 0.6 gives 0.2 + 0.6 = 0.8, where
    // the additive kind gives 1.1. A source within 0..1 cannot lift a target below 1 past 1.
    if (kind == kBloomScreen)
        s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_COLOR, SDL_GPU_BLENDFACTOR_ONE));
    return describe(p, s);
}

PipelineDesc describe_fullscreen(const Pipelines& p, SDL_GPUTextureFormat format, bool overlay) {
    Shape s{kFullscreenVert, overlay ? kSpecularFrag : kPresentFrag};
    s.format = format;
    if (overlay) {
        // The target's alpha scales what is added: a source of 0.5 on a pixel of alpha 0.4 adds
        // 0.2, and on alpha 0 nothing. The meshes' alpha rules therefore decide where this overlay
        // shows, and alpha itself is left for later passes.
        s.blend = keep_alpha(SDL_GPU_BLENDFACTOR_DST_ALPHA, SDL_GPU_BLENDFACTOR_ONE);
        s.depth = Depth::kNoTest;
    }
    return describe(p, s);
}

PipelineDesc describe_night(const Pipelines& p, int mode) {
    Shape s{kFullscreenVert, kNightFrag};
    s.blend = rgb_only(no_blend());
    s.depth = Depth::kTest;
    // The two tests are opposites: for the same incoming depth, a sample passes in one mode or the
    // other and never in both. Mode 0 takes samples whose stored depth is greater than the
    // incoming one, mode 1 the rest. Depth is not written, so one mode does not disturb the other.
    s.compare = mode == 0 ? SDL_GPU_COMPAREOP_LESS : SDL_GPU_COMPAREOP_GREATER_OR_EQUAL;
    return describe(p, s);
}

namespace {
// The headlight's colour state, shared by the beams and the night fixtures.
SDL_GPUColorTargetBlendState headlight_blend() {
    return rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA));
}
}  // namespace

PipelineDesc describe_headlight(const Pipelines& p) {
    Shape s{kMeshVert, kLightFrag};
    s.mesh_input = true;
    s.blend = headlight_blend();
    // The default GREATER_OR_EQUAL without depth writes lets a mesh drawn a second time pass where
    // its own depth is already stored, so light falls on the visible surface only.
    s.depth = Depth::kTest;
    return describe(p, s);
}

PipelineDesc describe_beam(const Pipelines& p) {
    Shape s{kFullscreenVert, kBeamFrag};
    s.blend = headlight_blend();
    s.depth = Depth::kTest;
    // As in night mode 0, only samples with a stored depth greater than the full-screen triangle's
    // are lit. The default comparison would pick the opposite samples.
    s.compare = SDL_GPU_COMPAREOP_LESS;
    return describe(p, s);
}

PipelineDesc describe_fixture(const Pipelines& p) {
    Shape s{kMeshVert, kEmissiveFrag};
    s.mesh_input = true;
    s.blend = headlight_blend();
    s.depth = Depth::kTest;
    return describe(p, s);
}

PipelineDesc describe_dof_prepass(const Pipelines& p, int mode) {
    // Mode 2 is the car, mode 1 a culled mesh and mode 0 an unculled one. The colour target is
    // needed to form the pass, but a write mask of 0, with its enable flag set, keeps every
    // channel untouched; depth is all these draws leave behind.
    mode = bounded(mode, 3);
    Shape s = mode == 2 ? Shape{kCarVert, kCarFrag} : Shape{kMeshVert, kMeshFrag};
    s.mesh_input = true;
    s.format = SDL_GPU_TEXTUREFORMAT_R8_UNORM;
    s.blend.enable_color_write_mask = true;
    s.blend.color_write_mask = 0;
    s.depth = Depth::kSampled;
    s.cull = mode == 1;
    return describe(p, s);
}

PipelineDesc describe_sun_caster(const Pipelines& p) {
    // Writes one float per texel without blending; the depth test decides which caster's value
    // remains.
    Shape s{kCarVert, kShadowFrag};
    s.mesh_input = true;
    s.format = SDL_GPU_TEXTUREFORMAT_R32_FLOAT;
    s.depth = Depth::kCaster;
    return describe(p, s);
}

PipelineDesc describe_prop_caster(const Pipelines& p) {
    // Starts from the car caster so that formats, bias and depth rule stay equal, which lets both
    // be used in one pass. Only the programs are replaced.
    PipelineDesc d = describe_sun_caster(p);
    d.vertex_shader = p.shaders[kMeshVert];
    d.fragment_shader = p.shaders[kShadowMeshFrag];
    return d;
}

PipelineDesc describe_ao(const Pipelines& p, int mode) {
    Shape s{kFullscreenVert, kAoFrag};
    // Mode 1 multiplies the scene by the result: 0.5 over 0.8 gives 0.4. Mode 2 replaces the
    // colour but, unlike a state without blending, keeps the alpha. Mode 0 draws into a
    // single-sample target of its own.
    if (mode == 1) s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_DST_COLOR, SDL_GPU_BLENDFACTOR_ZERO));
    if (mode == 2) s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO));
    if (mode != 0) s.depth = Depth::kNoTest;
    return describe(p, s);
}

PipelineDesc describe_dof(const Pipelines& p, bool composite) {
    Shape s{kFullscreenVert, kDofFrag};
    // The composite mixes into the scene by the program's alpha, 0 leaving a pixel as it is and 1
    // replacing it. Without it the pass fills a plain single-sample target.
    if (composite) {
        s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA));
        s.depth = Depth::kNoTest;
    }
    return describe(p, s);
}

PipelineDesc describe_sdfix(const Pipelines& p) {
    Shape s{kFullscreenVert, kSdfixFrag};
    s.format = SDL_GPU_TEXTUREFORMAT_R32_FLOAT;
    return describe(p, s);
}

PipelineDesc describe_motion(const Pipelines& p, int index) {
    Shape s{kFullscreenVert, kMotionFrag};
    // Index 1 gathers into a single-sample target with alpha as the weight of the new image: 0.25
    // keeps three quarters of what is there. Index 0 overwrites, and index 2 replaces the colour
    // of the multisampled scene while keeping its alpha.
    if (index == 1)
        s.blend = blend(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_GPU_BLENDOP_ADD,
                        SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDOP_ADD);
    if (index == 2) {
        s.blend = rgb_only(no_blend());
        s.depth = Depth::kNoTest;
    }
    return describe(p, s);
}

PipelineDesc describe_drops(const Pipelines& p) {
    Shape s{kFullscreenVert, kDropsFrag};
    s.blend = rgb_only(keep_alpha(SDL_GPU_BLENDFACTOR_SRC_ALPHA, SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA));
    s.depth = Depth::kNoTest;
    return describe(p, s);
}

namespace {
SDL_GPUBlendFactor sdl_factor(BlendFactor f) {
    // Has no default case, so a compiler can warn when BlendFactor gains a value; the return below
    // serves values outside the enumeration.
    switch (f) {
        case BlendFactor::kZero: return SDL_GPU_BLENDFACTOR_ZERO;
        case BlendFactor::kOne: return SDL_GPU_BLENDFACTOR_ONE;
        case BlendFactor::kSrcAlpha: return SDL_GPU_BLENDFACTOR_SRC_ALPHA;
        case BlendFactor::kOneMinusSrcAlpha: return SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::kDstAlpha: return SDL_GPU_BLENDFACTOR_DST_ALPHA;
        case BlendFactor::kOneMinusDstAlpha: return SDL_GPU_BLENDFACTOR_ONE_MINUS_DST_ALPHA;
    }
    return SDL_GPU_BLENDFACTOR_ONE;
}
}  // namespace

PipelineDesc describe_overlay(const Pipelines& p, int key) {
    // overlay_blend() settles the colour part from the key. Blending is always enabled here; ONE
    // and ZERO with add give the same result as having it off. The source's alpha replaces the
    // target's.
    const OverlayBlend b = overlay_blend(key);
    Shape s{kMeshVert, kMeshFrag};
    s.mesh_input = true;
    s.blend = blend(sdl_factor(b.src), sdl_factor(b.dst),
                    b.op == BlendOp::kReverseSubtract ? SDL_GPU_BLENDOP_REVERSE_SUBTRACT : SDL_GPU_BLENDOP_ADD,
                    SDL_GPU_BLENDFACTOR_ONE, SDL_GPU_BLENDFACTOR_ZERO, SDL_GPU_BLENDOP_ADD);
    // Bit 10 decides whether the other two depth flags count: a key of 2048, write without test,
    // writes no depth, while 3072 tests and writes. Bit 8 likewise changes nothing unless bit 10
    // is set.
    const bool test = key & (1 << 10);
    s.depth = test ? Depth::kTest : Depth::kNoTest;
    s.compare = (key & (1 << 8)) ? SDL_GPU_COMPAREOP_ALWAYS : SDL_GPU_COMPAREOP_GREATER_OR_EQUAL;
    s.depth_write = test && (key & (1 << 11));
    return describe(p, s);
}

// ---------------------------------------------------------------- [SECTION] Builders

int mesh_slot(int kind, bool cull, bool depth_write, bool keep_alpha) {
    // Slots 0..2 are the kinds without culling and 3..5 with it, so kind 1 culled is 4. Slots 6
    // and 7 are kind 2 with depth writes, 8 and 9 kind 2 keeping alpha. A new variant needs its
    // own slot here, and p.mesh has to be large enough to hold it.
    kind = bounded(kind, 3);
    if (keep_alpha && kind == 2 && !depth_write) return cull ? 9 : 8;
    if (kind == 2 && depth_write) return cull ? 7 : 6;
    return cull ? kind + 3 : kind;
}

SDL_GPUGraphicsPipeline* mesh_pipeline(Pipelines& p, int kind, bool cull, bool car, bool depth_write,
                                       SDL_GPUShader* fragment_override, bool keep_alpha) {
    const char* log = "q9gfx: pipeline: %s";
    const PipelineDesc d = describe_mesh(p, kind, cull, car, depth_write, fragment_override, keep_alpha);
    if (car) return cached(p.car, p, d, log);
    // A pipeline with the caller's own fragment program goes into no slot: each call makes
    // another, release_pipelines() does not reach it, and the caller has to look after it.
    if (fragment_override) return build(p, d, log);
    return cached(p.mesh[size_t(mesh_slot(kind, cull, depth_write, keep_alpha))], p, d, log);
}

SDL_GPUGraphicsPipeline* shadow_mesh_pipeline(Pipelines& p, int kind, bool cull) {
    kind = bounded(kind, 3);
    // Culled and unculled alternate here, unlike in mesh_slot(): kind 2 culled is slot 5 and kind
    // 1 unculled slot 2.
    return cached(p.shadow_mesh[size_t(kind * 2 + (cull ? 1 : 0))], p, describe_shadow_mesh(p, kind, cull),
                  "q9gfx: pipeline: %s");
}

SDL_GPUGraphicsPipeline* effect_pipeline(Pipelines& p, int mode) {
    mode = bounded(mode, 3);
    return cached(p.effect[size_t(mode)], p, describe_effect(p, mode), "q9gfx: effect pipeline: %s");
}

SDL_GPUGraphicsPipeline* line_pipeline(Pipelines& p) {
    return cached(p.line, p, describe_line(p), "q9gfx: line pipeline: %s");
}

SDL_GPUGraphicsPipeline* clamp_pipeline(Pipelines& p) {
    return cached(p.clamp, p, describe_clamp(p), "q9gfx: clamp pipeline: %s");
}

SDL_GPUGraphicsPipeline* occlusion_pipeline(Pipelines& p, int cull) {
    const int i = cull == 1 ? 1 : 0;
    return cached(p.occlusion[size_t(i)], p, describe_occlusion(p, i), "q9gfx: occlusion pipeline: %s");
}

SDL_GPUGraphicsPipeline* sun_pipeline(Pipelines& p) {
    return cached(p.sun, p, describe_sun(p), "q9gfx: sun pipeline: %s");
}

SDL_GPUGraphicsPipeline* blur_pipeline(Pipelines& p, int mode) {
    const int i = mode == 1 ? 1 : 0;
    return cached(p.blur[size_t(i)], p, describe_blur(p, i), "q9gfx: radial blur pipeline: %s");
}

SDL_GPUGraphicsPipeline* bloom_pipeline(Pipelines& p, BloomKind kind) {
    // The kind is used as an index without a bound, so it must be one of the enumeration's values.
    return cached(p.bloom[size_t(kind)], p, describe_bloom(p, kind), "q9gfx: bloom pipeline: %s");
}

SDL_GPUGraphicsPipeline* fullscreen_pipeline(Pipelines& p, SDL_GPUTextureFormat format, bool overlay) {
    // Keyed by format as well as by use, because a pipeline fits only targets of the format it was
    // made for. Asking for a new format creates the entry, which stays null if the making fails.
    return cached(p.fullscreen[{int(format), overlay}], p, describe_fullscreen(p, format, overlay),
                  "q9gfx: full-screen pipeline: %s");
}

SDL_GPUGraphicsPipeline* night_pipeline(Pipelines& p, int mode) {
    const int i = mode == 1 ? 1 : 0;
    return cached(p.night[size_t(i)], p, describe_night(p, i), "q9gfx: night pipeline: %s");
}

SDL_GPUGraphicsPipeline* headlight_pipeline(Pipelines& p) {
    return cached(p.headlight, p, describe_headlight(p), "q9gfx: headlight pipeline: %s");
}

SDL_GPUGraphicsPipeline* beam_pipeline(Pipelines& p) {
    return cached(p.beam, p, describe_beam(p), "q9gfx: headlight beam pipeline: %s");
}

SDL_GPUGraphicsPipeline* fixture_pipeline(Pipelines& p) {
    return cached(p.fixture, p, describe_fixture(p), "q9gfx: night fixture pipeline: %s");
}

SDL_GPUGraphicsPipeline* dof_prepass_pipeline(Pipelines& p, int mode) {
    mode = bounded(mode, 3);
    // Has to come before the description, which reads the depth format that this check chooses.
    if (!dof_available(p)) return nullptr;
    return cached(p.dof_prepass[size_t(mode)], p, describe_dof_prepass(p, mode),
                  "q9gfx: depth of field pre-pass pipeline: %s");
}

SDL_GPUGraphicsPipeline* sun_caster_pipeline(Pipelines& p) {
    // Makes no check of its own: until sun_shadows_available() has made the program, build() finds
    // it missing and returns null without a log.
    return cached(p.sun_caster, p, describe_sun_caster(p), "q9gfx: sun shadow caster pipeline: %s");
}

SDL_GPUGraphicsPipeline* prop_caster_pipeline(Pipelines& p) {
    // Unlike the cached ones, this is tried once: a failure is remembered, so a frame full of
    // props does not repeat the attempt and its log.
    if (p.prop_caster || p.prop_caster_failed) return p.prop_caster;
    // Its program is made with it, the first time it is asked for.
    std::string reason;
    if (need_shader(p, kShadowMeshFrag, &reason)) {
        const PipelineDesc d = describe_prop_caster(p);
        // A missing vertex program is not counted as a failure, so a later request can still
        // succeed.
        if (!d.vertex_shader) return nullptr;
        p.prop_caster = make_pipeline(p.gpu, d.info());
        if (!p.prop_caster) reason = SDL_GetError();
    }
    if (!p.prop_caster) {
        p.prop_caster_failed = true;
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "q9gfx: prop shadow caster pipeline: %s (props cast nothing)",
                     reason.c_str());
    }
    return p.prop_caster;
}

SDL_GPUGraphicsPipeline* ao_pipeline(Pipelines& p, int mode) {
    mode = bounded(mode, 3);
    return cached(p.ao[size_t(mode)], p, describe_ao(p, mode), "q9gfx: ambient occlusion pipeline: %s");
}

SDL_GPUGraphicsPipeline* dof_pipeline(Pipelines& p, bool composite) {
    return cached(p.dof[composite ? 1 : 0], p, describe_dof(p, composite), "q9gfx: depth of field pipeline: %s");
}

SDL_GPUGraphicsPipeline* sdfix_pipeline(Pipelines& p) {
    // Checked first so that the program is not looked for again once the pipeline exists. A
    // failure is not remembered, and the next request tries afresh.
    if (p.sdfix) return p.sdfix;
    std::string reason;
    if (!need_shader(p, kSdfixFrag, &reason)) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "q9gfx: scene depth fix pipeline: %s", reason.c_str());
        return nullptr;
    }
    return cached(p.sdfix, p, describe_sdfix(p), "q9gfx: scene depth fix pipeline: %s");
}

SDL_GPUGraphicsPipeline* motion_pipeline(Pipelines& p, int index) {
    // Any index outside 0..2 becomes 0, where bounded() would turn 5 into 2.
    const int i = index < 0 || index > 2 ? 0 : index;
    if (!motion_available(p)) return nullptr;
    return cached(p.motion[size_t(i)], p, describe_motion(p, i), "q9gfx: motion blur pipeline: %s");
}

SDL_GPUGraphicsPipeline* drops_pipeline(Pipelines& p) {
    if (!drops_available(p)) return nullptr;
    return cached(p.drops, p, describe_drops(p), "q9gfx: lens drops pipeline: %s");
}

SDL_GPUGraphicsPipeline* overlay_pipeline(Pipelines& p, int key) {
    // Refused before p.keyed is touched, so an invalid key leaves no entry behind.
    if (key < 0 || key > kMaxWarmKey) return nullptr;
    return cached(p.keyed[key], p, describe_overlay(p, key), "q9gfx: overlay pipeline: %s");
}

// ---------------------------------------------------------------- [SECTION] Availability of the optional programs

bool dof_available(Pipelines& p) {
    // The state is 0 before the first check, then 1 or -1 for good, so the probing and its log
    // happen once. The other availability checks work the same way.
    if (p.dof_state != 0) return p.dof_state > 0;
    std::string reason;
    const SDL_GPUTextureUsageFlags usage = SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
    // The format must serve both as a depth target and as a texture to read. 32-bit float is
    // preferred and 16-bit taken only when that is refused.
    if (SDL_GPUTextureSupportsFormat(p.gpu, SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTURETYPE_2D, usage))
        p.sampled_depth_format = SDL_GPU_TEXTUREFORMAT_D32_FLOAT;
    else if (SDL_GPUTextureSupportsFormat(p.gpu, SDL_GPU_TEXTUREFORMAT_D16_UNORM, SDL_GPU_TEXTURETYPE_2D, usage))
        p.sampled_depth_format = SDL_GPU_TEXTUREFORMAT_D16_UNORM;
    else
        reason = "no sampled depth format";
    // An empty reason stands for success from here on, so a failing make_shader() has to leave a
    // text in it.
    if (reason.empty()) need_shader(p, kDofFrag, &reason);
    p.dof_state = reason.empty() ? 1 : -1;
    if (!reason.empty())
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "q9gfx: depth of field unavailable: %s", reason.c_str());
    return p.dof_state > 0;
}

bool sun_shadows_available(Pipelines& p) {
    if (p.sun_shadows_state != 0) return p.sun_shadows_state > 0;
    std::string reason;
    const SDL_GPUTextureUsageFlags usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
    if (!SDL_GPUTextureSupportsFormat(p.gpu, SDL_GPU_TEXTUREFORMAT_R32_FLOAT, SDL_GPU_TEXTURETYPE_2D, usage))
        reason = "no R32F colour target";
    if (reason.empty() && need_shader(p, kShadowFrag, &reason)) need_shader(p, kMeshShadowFrag, &reason);
    // This program is an extra: its failure gives no reason, so shadows stay available and only
    // the pairing of the two programs is skipped.
    if (reason.empty() && need_shader(p, kMeshShadowDepthFrag, nullptr))
        set_two_target_shader(p.gpu, p.shaders[kMeshShadowFrag], p.shaders[kMeshShadowDepthFrag]);
    p.sun_shadows_state = reason.empty() ? 1 : -1;
    if (!reason.empty())
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "q9gfx: sun shadows unavailable: %s", reason.c_str());
    return p.sun_shadows_state > 0;
}

bool ao_available(Pipelines& p) {
    if (p.ao_state != 0) return p.ao_state > 0;
    std::string reason;
    need_shader(p, kAoFrag, &reason);
    p.ao_state = reason.empty() ? 1 : -1;
    if (!reason.empty())
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "q9gfx: ambient occlusion unavailable: %s", reason.c_str());
    return p.ao_state > 0;
}

bool motion_available(Pipelines& p) {
    if (p.motion_state != 0) return p.motion_state > 0;
    std::string reason;
    need_shader(p, kMotionFrag, &reason);
    p.motion_state = reason.empty() ? 1 : -1;
    if (!reason.empty())
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "q9gfx: motion blur unavailable: %s", reason.c_str());
    return p.motion_state > 0;
}

bool drops_available(Pipelines& p) {
    if (p.drops_state != 0) return p.drops_state > 0;
    std::string reason;
    need_shader(p, kDropsFrag, &reason);
    p.drops_state = reason.empty() ? 1 : -1;
    if (!reason.empty())
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "q9gfx: lens drops unavailable: %s", reason.c_str());
    return p.drops_state > 0;
}

// ---------------------------------------------------------------- [SECTION] Start and keyed pipelines

void make_start_pipelines(Pipelines& p) {
    if (warming_off()) return;
    const double start = now_ms();
    for (int kind = 0; kind < 3; ++kind)
        for (bool cull : {false, true}) mesh_pipeline(p, kind, cull);
    // These two loops fill the variants of kind 2: slots 6 and 7 with depth writes, then 8 and 9
    // keeping alpha. The last call of the group makes the car's.
    for (bool cull : {false, true}) mesh_pipeline(p, 2, cull, false, true);
    for (bool cull : {false, true}) mesh_pipeline(p, 2, cull, false, false, nullptr, true);
    mesh_pipeline(p, 0, false, true);

    for (int mode = 0; mode < 3; ++mode) effect_pipeline(p, mode);
    line_pipeline(p);
    clamp_pipeline(p);
    occlusion_pipeline(p, 0);
    occlusion_pipeline(p, 1);
    sun_pipeline(p);

    blur_pipeline(p, 0);
    blur_pipeline(p, 1);
    bloom_pipeline(p, kBloomPlain);
    bloom_pipeline(p, kBloomAdditive);
    bloom_pipeline(p, kBloomScreen);
    // Made in advance only when the variable is set, whatever its value, and the program already
    // exists; it is not created here.
    if (std::getenv("Q9_BLOOM_LEAN") && p.shaders[kPostLeanFrag]) bloom_pipeline(p, kBloomLean);

    fullscreen_pipeline(p, F, true);

    night_pipeline(p, 0);
    night_pipeline(p, 1);
    headlight_pipeline(p);
    beam_pipeline(p);
    fixture_pipeline(p);

    if (dof_available(p))
        for (int mode = 0; mode < 3; ++mode) dof_prepass_pipeline(p, mode);
    // The setting is tested first, so programs for a feature that is turned off are never made.
    // The check has to precede the calls below, which rely on the programs it makes.
    if (p.sun_shadows && sun_shadows_available(p)) {
        sun_caster_pipeline(p);
        prop_caster_pipeline(p);
        for (int kind = 0; kind < 3; ++kind)
            for (bool cull : {false, true}) shadow_mesh_pipeline(p, kind, cull);
    }
    // Needs the depth of field check as well as its own. Mode 2 is left to be made on first
    // request.
    if (p.ambient_occlusion && dof_available(p) && ao_available(p)) {
        ao_pipeline(p, 0);
        ao_pipeline(p, 1);
    }

    if (p.has_window) fullscreen_pipeline(p, p.swapchain_format, false);
    // Covers output to an RGBA8 target besides the window's. It is skipped when the window has
    // that format, since the line above has just made the same pipeline.
    if (!p.has_window || p.swapchain_format != SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM)
        fullscreen_pipeline(p, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, false);

    const SceneDepthFlags depth = scene_depth_flags(p.gpu);
    if (depth.on && depth.night_due && !depth.failed) make_night_pipelines(p.gpu, "at start");

    p.start_ms = now_ms() - start;
    SDL_Log("q9gfx: pipelines made at start: %.0f ms", p.start_ms);
}

std::vector<int> used_pipeline_keys(const Pipelines& p) {
    std::vector<int> keys;
    // A failed request leaves a null entry in the map, so only keys that gave a pipeline are
    // reported; these can be handed to warm_pipelines() in a later run.
    for (const auto& [key, pipeline] : p.keyed)
        if (pipeline) keys.push_back(key);
    return keys;
}

void warm_pipelines(Pipelines& p, const std::vector<int>& keys) {
    if (warming_off()) return;
    const double start = now_ms();
    // Cleared for the whole loop and set again after it. The loop leaves a key only by continue,
    // so the flag is always restored; an early return added in between would break that.
    set_pipeline_startup_flag(false);
    int made = 0;
    for (int key : keys) {
        // The cast folds both bounds into one test: -1 becomes 4294967295 and is refused along
        // with anything above 4095.
        if (unsigned(key) > unsigned(kMaxWarmKey)) continue;
        // Looks up with find so that a key whose making fails adds no null entry. A null entry
        // left by an earlier failure is tried again.
        auto it = p.keyed.find(key);
        if (it != p.keyed.end() && it->second) continue;
        SDL_GPUGraphicsPipeline* pipeline = p.keyed_maker ? p.keyed_maker(key) : nullptr;
        if (!pipeline) continue;
        // From here the map holds the pipeline, and release_pipelines() gives it back with the
        // rest.
        p.keyed[key] = pipeline;
        ++made;
    }
    set_pipeline_startup_flag(true);
    if (made > 0)
        SDL_Log("q9gfx: 2D pipelines made at start: %d (saved by an earlier run) in %.0f ms", made, now_ms() - start);
}

void release_pipelines(Pipelines& p) {
    // Takes the slot by reference and nulls it, so a second call releases nothing twice and a
    // later request makes the pipeline anew. Programs, availability states and prop_caster_failed
    // are left as they are. A new slot in Pipelines needs its own line below.
    auto drop = [&](SDL_GPUGraphicsPipeline*& pipeline) {
        if (pipeline) release_pipeline(p.gpu, pipeline);
        pipeline = nullptr;
    };
    for (auto& x : p.mesh) drop(x);
    drop(p.car);
    for (auto& x : p.shadow_mesh) drop(x);
    for (auto& x : p.effect) drop(x);
    drop(p.line);
    drop(p.clamp);
    for (auto& x : p.occlusion) drop(x);
    drop(p.sun);
    for (auto& x : p.blur) drop(x);
    for (auto& x : p.bloom) drop(x);
    // The pipelines are released before the map is cleared, since clearing drops only the
    // pointers.
    for (auto& [key, x] : p.fullscreen) drop(x);
    p.fullscreen.clear();
    for (auto& x : p.night) drop(x);
    drop(p.headlight);
    drop(p.beam);
    drop(p.fixture);
    for (auto& x : p.dof_prepass) drop(x);
    drop(p.sun_caster);
    drop(p.prop_caster);
    for (auto& x : p.ao) drop(x);
    for (auto& x : p.dof) drop(x);
    drop(p.sdfix);
    for (auto& x : p.motion) drop(x);
    drop(p.drops);
    for (auto& [key, x] : p.keyed) drop(x);
    p.keyed.clear();
}

}  // namespace q9gfx
