// The frame renderer: one FrameParams and its draws into a target set. The
// scene pass runs its phases in order (sky, opaque and lines, ambient
// occlusion and the specular add, translucent draws, effects, late draws,
// post effects); the pass ends and resumes only where an effect must read
// the picture. Then the present pass, directly or through the render scale
// (supersampling, mirror mode).
//
// Passes the game's night races and effects add come later and are no-ops
// here: sun occlusion, flares and shadows; the night pass, night lights and
// fixtures; the photo blur; lens drops; overlays and split screen; the
// environment capture.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gfx/frame_uniforms.h"
#include "gfx/matrix.h"
#include "gfx/perf.h"
#include "gfx/sdl_device.h"
#include "gfx/shader_uniforms.h"

namespace q9gfx {

namespace test_aids {
namespace {
bool g_refuse_frame_textures = false;
}
void set_refuse_frame_textures(bool on) { g_refuse_frame_textures = on; }
}  // namespace test_aids

namespace {

constexpr int kMainSampler = 0;
constexpr int kClampSampler = 1;        // nearest, clamped
constexpr int kEffectClampSampler = 2;  // the main filtering, clamped
constexpr int kSmoothSampler = 3;       // linear, clamped

// The set's textures of the frame renderer.
enum PostSlot { kBloomResolve, kNightCopy, kMirrorCopy, kSceneDepth, kSceneDepthResolve };
enum RowA { kBright, kBlurA, kBlurB, kHistory0, kHistory1, kZoom0, kZoom1 };
enum RowB { kDofA, kDofB, kAoA, kAoB, kDepthFix, kPrepassDepth, kPrepassColour };

constexpr SDL_GPUTextureFormat kR32 = SDL_GPU_TEXTUREFORMAT_R32_FLOAT;
constexpr SDL_GPUTextureUsageFlags kSampledTarget = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;

bool sub_clamp_on() {
    static const bool on = [] {
        const char* v = std::getenv("Q9_SUB_CLAMP");
        return !(v && std::strcmp(v, "0") == 0);
    }();
    return on;
}

float depth_edge() {
    static const float edge = [] {
        const char* v = std::getenv("Q9_SCENE_DEPTH_EDGE");
        if (!v) return 0.0f;
        const float f = std::strtof(v, nullptr);
        return std::isfinite(f) ? f : 0.0f;
    }();
    return edge;
}

bool depth_nearest() {
    static const bool on = [] {
        const char* v = std::getenv("Q9_SCENE_DEPTH_NEAREST");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

bool lean_bloom_env() {
    static const bool on = std::getenv("Q9_BLOOM_LEAN") != nullptr;
    return on;
}

SDL_GPUTexture* make_texture(SDL_GPUDevice* gpu, SDL_GPUTextureFormat format, int w, int h,
                             SDL_GPUTextureUsageFlags usage, SDL_GPUSampleCount samples) {
    if (test_aids::g_refuse_frame_textures) {
        SDL_SetError("refused (test aid)");
        return nullptr;
    }
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = Uint32(std::max(w, 1));
    info.height = Uint32(std::max(h, 1));
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = samples;
    return SDL_CreateGPUTexture(gpu, &info);
}

// A texture of a row kept at its size; remade when the size changes.
SDL_GPUTexture* sized(SDL_GPUDevice* gpu, SDL_GPUTexture*& slot, std::array<int, 2>& size, SDL_GPUTextureFormat format,
                      int w, int h, SDL_GPUTextureUsageFlags usage = kSampledTarget) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (slot && size[0] == w && size[1] == h) return slot;
    if (slot) SDL_ReleaseGPUTexture(gpu, slot);
    slot = make_texture(gpu, format, w, h, usage, SDL_GPU_SAMPLECOUNT_1);
    size = slot ? std::array<int, 2>{w, h} : std::array<int, 2>{0, 0};
    return slot;
}

void drop(SDL_GPUDevice* gpu, SDL_GPUTexture*& t) {
    if (t) SDL_ReleaseGPUTexture(gpu, t);
    t = nullptr;
}

// The pass of a full-screen program into one plain target.
SDL_GPURenderPass* plain_pass(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, bool clear = false) {
    SDL_GPUColorTargetInfo info{};
    info.texture = target;
    info.load_op = clear ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_DONT_CARE;
    info.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &info, 1, nullptr);
    if (pass) q9perf::perf_count(1, 1);
    return pass;
}

void fullscreen_draw(SDL_GPURenderPass* pass) {
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    q9perf::perf_count(0, 1);
}

bool positive_any(const std::array<float, 3>& v) { return v[0] > 0 || v[1] > 0 || v[2] > 0; }

// The last row of a column-major matrix.
void last_row(const Mat4& m, float* out) {
    out[0] = m[3];
    out[1] = m[7];
    out[2] = m[11];
    out[3] = m[15];
}

}  // namespace

// -- textures ------------------------------------------------------------------

bool SdlDevice::texture_valid(int id) const {
    return id >= 0 && size_t(id) < textures_.size() && textures_[size_t(id)];
}

SDL_GPUTexture* SdlDevice::texture_for(int id) const {
    if (!texture_valid(id)) return white_;
    if (!show_originals_ && size_t(id) < aliases_.size()) {
        const int alias = aliases_[size_t(id)];
        if (texture_valid(alias)) return textures_[size_t(alias)];
    }
    return textures_[size_t(id)];
}

// -- the scene pass ------------------------------------------------------------------

namespace {

struct Binding {
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    int vertex_buffer = -1;
    int index_buffer = -1;
};

// One render_scene call: the scene pass, its resumptions and the passes
// between them.
struct Frame {
    SdlDevice& d;
    SDL_GPUCommandBuffer* cmd;
    TargetSet& set;
    const FrameParams& f;
    const std::vector<DrawItem>& draws;
    DrawContext ctx;
    SDL_GPURenderPass* pass = nullptr;
    bool begun = false;
    bool resumes = false;                    // the open segment is not the last
    SDL_GPUTexture* depth_target = nullptr;  // the scene-depth target while attached
    bool depth_writes = true;                // draws write it (else only the keep forms)
    bool depth_max = false;                  // the late draws' depth only, blended by maximum
    SDL_GPUTexture* depth_source = nullptr;  // what the depth consumers read
    Binding bound;
    bool clamp_owed = false;
    SDL_GPUTexture* resolve_into;  // where the multisampled colour resolves

    Frame(SdlDevice& device, SDL_GPUCommandBuffer* c, TargetSet& s, const FrameParams& params,
          const std::vector<DrawItem>& list)
        : d(device), cmd(c), set(s), f(params), draws(list), resolve_into(s.resolve) {}

    SDL_GPUTexture* picture() const { return resolve_into ? resolve_into : set.colour; }

    // Begins (first) or resumes the scene pass.
    bool begin(bool resume_later) {
        resumes = resume_later;
        SDL_GPUColorTargetInfo colour[2]{};
        colour[0].texture = set.colour;
        const float scale = f.colour_scale > 0 ? f.colour_scale : 1.0f;
        colour[0].clear_color =
            SDL_FColor{f.clear_colour[0] / scale, f.clear_colour[1] / scale, f.clear_colour[2] / scale, 0};
        colour[0].load_op = begun ? SDL_GPU_LOADOP_LOAD : SDL_GPU_LOADOP_CLEAR;
        if (resolve_into) {
            colour[0].store_op = resume_later ? SDL_GPU_STOREOP_RESOLVE_AND_STORE : SDL_GPU_STOREOP_RESOLVE;
            colour[0].resolve_texture = resolve_into;
        } else {
            colour[0].store_op = SDL_GPU_STOREOP_STORE;
        }
        Uint32 count = 1;
        if (depth_target) {
            colour[1].texture = depth_target;
            colour[1].clear_color = SDL_FColor{0, 0, 0, 0};
            colour[1].load_op = begun ? SDL_GPU_LOADOP_LOAD : SDL_GPU_LOADOP_CLEAR;
            if (set.post[kSceneDepthResolve]) {
                colour[1].store_op = resume_later ? SDL_GPU_STOREOP_RESOLVE_AND_STORE : SDL_GPU_STOREOP_RESOLVE;
                colour[1].resolve_texture = set.post[kSceneDepthResolve];
            } else {
                colour[1].store_op = SDL_GPU_STOREOP_STORE;
            }
            count = 2;
        }
        SDL_GPUDepthStencilTargetInfo depth{};
        depth.texture = set.depth;
        depth.clear_depth = 0;  // reverse Z: the far plane
        depth.load_op = begun ? SDL_GPU_LOADOP_LOAD : SDL_GPU_LOADOP_CLEAR;
        depth.store_op = resume_later ? SDL_GPU_STOREOP_STORE : SDL_GPU_STOREOP_DONT_CARE;
        depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
        depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
        pass = SDL_BeginGPURenderPass(cmd, colour, count, &depth);
        begun = true;
        bound = Binding{};
        if (pass) q9perf::perf_count(1, 1);
        return pass != nullptr;
    }

    void end() {
        if (pass) SDL_EndGPURenderPass(pass);
        pass = nullptr;
    }

    // Binds a pipeline of the scene pass (its two-target form while the
    // scene depth is attached); false when it cannot be had.
    bool bind(SDL_GPUGraphicsPipeline* pipeline, bool writes_depth) {
        if (!pipeline || !pass) return false;
        if (depth_target) {
            set_scene_depth_variant(d.gpu_, writes_depth && depth_writes && !depth_max, writes_depth && depth_max);
            pipeline = two_target_form(d.gpu_, pipeline);
            if (!pipeline) {
                d.scene_depth_failed_ = true;  // the pre-pass from the next frame
                return false;
            }
        }
        if (pipeline != bound.pipeline) {
            SDL_BindGPUGraphicsPipeline(pass, pipeline);
            bound.pipeline = pipeline;
            ++d.binds_issued_;
        }
        return true;
    }

    void clamp() {
        if (!sub_clamp_on()) {
            clamp_owed = false;
            return;
        }
        clamp_owed = false;
        if (!bind(clamp_pipeline(d.pipelines_), false)) return;
        const SpecularUniforms u{};
        SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
        fullscreen_draw(pass);
    }

    void draw_item(const DrawItem& item, int mode);
    void phase(int which);
};

void Frame::draw_item(const DrawItem& item, int mode) {
    if (item.index_count == 0) return;
    const auto buffer = [&](int id) -> SDL_GPUBuffer* {
        return id >= 0 && size_t(id) < d.buffers_.size() ? d.buffers_[size_t(id)] : nullptr;
    };
    SDL_GPUBuffer* vb = buffer(item.vertex_buffer);
    SDL_GPUBuffer* ib = buffer(item.index_buffer);
    if (!vb || !ib) return;
    Pipelines& p = d.pipelines_;
    const bool car = item.kind == 3;
    const bool cull = item.cull && (item.kind == 1 || item.kind == 2);
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    if (car)
        pipeline = mode == kDrawDepthOnly ? dof_prepass_pipeline(p, 2) : mesh_pipeline(p, 0, false, true);
    else if (mode == kDrawDepthOnly)
        pipeline = dof_prepass_pipeline(p, cull ? 1 : 0);
    else if (item.overlay)
        return;  // overlays have their own pass
    else if (item.effect) {
        const int dfield = (item.gs_alpha >> 6) & 3, bfield = (item.gs_alpha >> 2) & 3;
        pipeline = effect_pipeline(p, dfield == 2 ? 2 : (bfield != 1 ? 1 : 0));
    } else if (is_line_draw(item) && !item.late)
        pipeline = line_pipeline(p);
    else {
        const bool translucent = item.blend == 2;
        pipeline = mesh_pipeline(p, std::min<int>(item.blend, 2), cull, false, translucent && item.late, nullptr,
                                 translucent && item.keep_alpha && !item.late);
    }
    const bool writes = mode == kDrawScene && writes_scene_depth(item);
    if (mode == kDrawDepthOnly) {
        if (!pipeline) return;
        if (pipeline != bound.pipeline) {
            SDL_BindGPUGraphicsPipeline(pass, pipeline);
            bound.pipeline = pipeline;
            ++d.binds_issued_;
        }
    } else if (!bind(pipeline, writes)) {
        return;
    }
    if (item.vertex_buffer != bound.vertex_buffer) {
        const SDL_GPUBufferBinding b{vb, 0};
        SDL_BindGPUVertexBuffers(pass, 0, &b, 1);
        bound.vertex_buffer = item.vertex_buffer;
        ++d.binds_issued_;
    }
    if (item.index_buffer != bound.index_buffer) {
        const SDL_GPUBufferBinding b{ib, 0};
        SDL_BindGPUIndexBuffer(pass, &b, SDL_GPU_INDEXELEMENTSIZE_32BIT);
        bound.index_buffer = item.index_buffer;
        ++d.binds_issued_;
    }
    DrawContext c = ctx;
    c.mode = mode;
    c.writes_depth = writes && depth_target && depth_writes;
    if (car) {
        const CarParams& cp = item.car ? *item.car : no_car();
        const bool env = cp.env_mode != 0 && d.texture_valid(cp.env_texture);
        const bool paint = cp.paint_mode != 0 && d.texture_valid(cp.paint_texture);
        SDL_GPUTextureSamplerBinding t[4] = {
            {d.texture_for(item.texture), d.samplers_[kMainSampler]},
            {d.texture_valid(cp.env_texture) ? d.texture_for(cp.env_texture) : d.white_, d.samplers_[kMainSampler]},
            {d.white_, d.samplers_[kMainSampler]},  // the captured world map comes with the environment capture
            {paint ? d.texture_for(cp.paint_texture) : d.white_, d.samplers_[kMainSampler]},
        };
        SDL_BindGPUFragmentSamplers(pass, 0, t, 4);
        const CarVertexUniforms vu = car_vertex_uniforms(f, item);
        CarFragmentUniforms fu = car_fragment_uniforms(f, cp, env, false, paint, ctx.night);
        SDL_PushGPUVertexUniformData(cmd, 0, &vu, sizeof vu);
        SDL_PushGPUFragmentUniformData(cmd, 0, &fu, sizeof fu);
    } else {
        const int sampler = item.effect && item.clamp_uv ? kEffectClampSampler : kMainSampler;
        const SDL_GPUTextureSamplerBinding t{d.texture_for(item.textured ? item.texture : -1), d.samplers_[sampler]};
        SDL_BindGPUFragmentSamplers(pass, 0, &t, 1);
        const VertexUniforms vu = mesh_vertex_uniforms(f, item, c);
        const FragmentUniforms fu = mesh_fragment_uniforms(f, item, c);
        SDL_PushGPUVertexUniformData(cmd, 0, &vu, sizeof vu);
        SDL_PushGPUFragmentUniformData(cmd, 0, &fu, sizeof fu);
    }
    SDL_DrawGPUIndexedPrimitives(pass, item.index_count, 1, item.first_index, 0, 0);
    q9perf::perf_count(0, 1);
    ++d.stats_.draws;
    ++d.draws_issued_;
}

// Phases 0, 1, 3, 4 and 5: the draws of the list that belong to it, in list
// order, with the clamp owed after subtracting lines run before a car or a
// translucent draw.
void Frame::phase(int which) {
    for (const DrawItem& item : draws) {
        if (scene_phase(item) != which) continue;
        if (clamp_owed && (item.kind == 3 || item.blend == 2)) clamp();
        draw_item(item, kDrawScene);
        if (is_line_draw(item) && !item.late && item.index_count > 0) clamp_owed = true;
    }
}

}  // namespace

// -- render_scene ------------------------------------------------------------------

namespace {

// The depth pre-pass into the set's sampled depth texture; false when it
// cannot run.
bool depth_prepass(Frame& fr) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    const int w = set.width, h = set.height;
    SDL_GPUTexture* depth =
        sized(d.gpu_, set.row_b[kPrepassDepth], set.row_b_size[kPrepassDepth], d.pipelines_.sampled_depth_format, w, h,
              SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
    SDL_GPUTexture* colour = sized(d.gpu_, set.row_b[kPrepassColour], set.row_b_size[kPrepassColour],
                                   SDL_GPU_TEXTUREFORMAT_R8_UNORM, w, h, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    if (!depth || !colour) return false;
    SDL_GPUColorTargetInfo c{};
    c.texture = colour;
    c.load_op = SDL_GPU_LOADOP_DONT_CARE;
    c.store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPUDepthStencilTargetInfo z{};
    z.texture = depth;
    z.clear_depth = 0;
    z.load_op = SDL_GPU_LOADOP_CLEAR;
    z.store_op = SDL_GPU_STOREOP_STORE;
    z.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    z.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    fr.pass = SDL_BeginGPURenderPass(fr.cmd, &c, 1, &z);
    if (!fr.pass) return false;
    q9perf::perf_count(1, 1);
    fr.bound = Binding{};
    for (const DrawItem& item : fr.draws)
        if (in_depth_prepass(item)) fr.draw_item(item, kDrawDepthOnly);
    fr.end();
    fr.depth_source = depth;
    return true;
}

// Makes the scene-depth targets; false (and the device's failure noted,
// the textures freed) when they cannot be had.
bool scene_depth_targets(SdlDevice& d, TargetSet& set) {
    const char* missing = nullptr;
    if (!SDL_GPUTextureSupportsFormat(d.gpu_, kR32, SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET))
        missing = "target";
    else if (d.samples_ > 1 && !SDL_GPUTextureSupportsSampleCount(d.gpu_, kR32, d.sample_count_))
        missing = "with MSAA";
    auto fail = [&] {
        d.scene_depth_failed_ = true;
        drop(d.gpu_, set.post[kSceneDepth]);
        drop(d.gpu_, set.post[kSceneDepthResolve]);
        drop(d.gpu_, set.row_b[kDepthFix]);
        return false;
    };
    if (missing) {
        SDL_Log("q9gfx: scene depth: R32F %s not available: the depth pre-pass instead", missing);
        return fail();
    }
    const int w = set.width, h = set.height;
    if (!set.post[kSceneDepth])
        set.post[kSceneDepth] = make_texture(
            d.gpu_, kR32, w, h,
            SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | (d.samples_ == 1 ? SDL_GPU_TEXTUREUSAGE_SAMPLER : 0), d.sample_count_);
    if (d.samples_ > 1 && !set.post[kSceneDepthResolve])
        set.post[kSceneDepthResolve] = make_texture(d.gpu_, kR32, w, h, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
    bool ok = set.post[kSceneDepth] && (d.samples_ == 1 || set.post[kSceneDepthResolve]);
    if (ok && d.samples_ > 1 && depth_edge() > 0)
        ok = sized(d.gpu_, set.row_b[kDepthFix], set.row_b_size[kDepthFix], kR32, w, h) != nullptr;
    if (!ok) {
        SDL_Log("q9gfx: scene depth targets: %s (the depth pre-pass instead)", SDL_GetError());
        return fail();
    }
    return true;
}

// The depth fix of a multisampled scene depth: edge pixels snapped to a real
// surface's depth. Gives the texture the consumers read.
SDL_GPUTexture* fix_depth(Frame& fr) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    SDL_GPUTexture* resolved = set.post[kSceneDepthResolve] ? set.post[kSceneDepthResolve] : set.post[kSceneDepth];
    if (d.samples_ == 1 || !(depth_edge() > 0) || !set.row_b[kDepthFix]) return resolved;
    SDL_GPUGraphicsPipeline* pipeline = sdfix_pipeline(d.pipelines_);
    if (!pipeline) return resolved;
    SDL_GPURenderPass* pass = plain_pass(fr.cmd, set.row_b[kDepthFix]);
    if (!pass) return resolved;
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    const SDL_GPUTextureSamplerBinding t{resolved, d.samplers_[kClampSampler]};
    SDL_BindGPUFragmentSamplers(pass, 0, &t, 1);
    const FixUniforms u{{1.0f / float(set.width), 1.0f / float(set.height), depth_edge(), depth_nearest() ? 1.0f : 0}};
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
    fullscreen_draw(pass);
    SDL_EndGPURenderPass(pass);
    return set.row_b[kDepthFix];
}

// The occlusion programs' block, shared by the estimate, its blur and the
// composite (the mode in a[0] is each pass's own).
AoUniforms ao_uniforms(const FrameParams& f, const Mat4& inv, const TargetSet& set, int aw, int ah) {
    AoUniforms u{};
    std::memcpy(u.inv, inv.data(), sizeof u.inv);
    std::memcpy(u.vp, f.view_proj.data(), sizeof u.vp);
    u.a[1] = std::clamp(f.ao, 0.0f, 2.0f);
    u.a[2] = std::max(f.ao_radius, 0.05f);
    u.b[0] = 1.0f / float(set.width);
    u.b[1] = 1.0f / float(set.height);
    u.b[2] = 1.0f / float(aw);
    u.b[3] = 1.0f / float(ah);
    u.eye[0] = f.eye[0], u.eye[1] = f.eye[1], u.eye[2] = f.eye[2];
    return u;
}

// The two half-size passes of the ambient occlusion; false when they do not
// run (no inverse, no targets, no pipeline).
bool ambient_occlusion(Frame& fr) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    const FrameParams& f = fr.f;
    Mat4 inv{};
    if (!fr.depth_source || !mat4_invert(f.view_proj.data(), inv.data())) return false;
    const int aw = (set.width + 1) / 2, ah = (set.height + 1) / 2;
    SDL_GPUTexture* a = sized(d.gpu_, set.row_b[kAoA], set.row_b_size[kAoA], kSceneFormat, aw, ah);
    SDL_GPUTexture* b = sized(d.gpu_, set.row_b[kAoB], set.row_b_size[kAoB], kSceneFormat, aw, ah);
    SDL_GPUGraphicsPipeline* pipeline = ao_pipeline(d.pipelines_, 0);
    if (!a || !b || !pipeline) return false;
    AoUniforms u = ao_uniforms(f, inv, set, aw, ah);
    u.right[0] = f.right[0], u.right[1] = f.right[1], u.right[2] = f.right[2];
    for (int mode : {0, 3}) {
        SDL_GPURenderPass* pass = plain_pass(fr.cmd, mode == 0 ? a : b);
        if (!pass) return false;
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        const SDL_GPUTextureSamplerBinding t[2] = {{fr.depth_source, d.samplers_[kClampSampler]},
                                                   {mode == 0 ? d.white_ : a, d.samplers_[kClampSampler]}};
        SDL_BindGPUFragmentSamplers(pass, 0, t, 2);
        u.a[0] = float(mode);
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
        fullscreen_draw(pass);
        SDL_EndGPURenderPass(pass);
    }
    return true;
}

// The composite of the occlusion inside the scene pass.
void ao_composite(Frame& fr) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    const FrameParams& f = fr.f;
    Mat4 inv{};
    if (!mat4_invert(f.view_proj.data(), inv.data())) return;
    const int mode = f.surface_debug ? 2 : 1;
    if (!fr.bind(ao_pipeline(d.pipelines_, mode), false)) return;
    const int aw = (set.width + 1) / 2, ah = (set.height + 1) / 2;
    AoUniforms u = ao_uniforms(f, inv, set, aw, ah);
    u.a[0] = float(mode);
    const SDL_GPUTextureSamplerBinding t[2] = {{fr.depth_source, d.samplers_[kClampSampler]},
                                               {set.row_b[kAoB], d.samplers_[kClampSampler]}};
    SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 2);
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
    fullscreen_draw(fr.pass);
}

// Bloom: the bright pass, the halving, four blur passes and the
// persistence; the bloom image, or null.
SDL_GPUTexture* bloom(Frame& fr, SDL_GPUTexture* source) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    const FrameParams& f = fr.f;
    const int w = set.width, h = set.height;
    const int bw = std::max(int(std::lround(double(w) * 224 / h)), 1);
    const int sw = std::max(int(std::lround(double(w) * 112 / h)), 1);
    SDL_GPUDevice* gpu = d.gpu_;
    SDL_GPUTexture* bright = sized(gpu, set.row_a[kBright], set.row_a_size[kBright], kSceneFormat, bw, 224);
    SDL_GPUTexture* blur[2] = {sized(gpu, set.row_a[kBlurA], set.row_a_size[kBlurA], kSceneFormat, sw, 112),
                               sized(gpu, set.row_a[kBlurB], set.row_a_size[kBlurB], kSceneFormat, sw, 112)};
    const bool fresh_history = !set.row_a[kHistory0] || set.row_a_size[kHistory0] != std::array<int, 2>{sw, 112};
    SDL_GPUTexture* history[2] = {sized(gpu, set.row_a[kHistory0], set.row_a_size[kHistory0], kSceneFormat, sw, 112),
                                  sized(gpu, set.row_a[kHistory1], set.row_a_size[kHistory1], kSceneFormat, sw, 112)};
    SDL_GPUGraphicsPipeline* pipeline = bloom_pipeline(d.pipelines_, kBloomPlain);
    if (!bright || !blur[0] || !blur[1] || !history[0] || !history[1] || !pipeline) return nullptr;
    if (fresh_history || f.bloom_reset) set.history_valid = false;

    // The history hand-over: a fresh offscreen set takes its window-side
    // counterpart's history.
    if (!set.history_valid && d.offscreen_reset_ && !f.bloom_reset) {
        TargetSet* from = &set == &d.offscreen_set_      ? &d.window_set_
                          : &set == &d.offscreen_scaled_ ? &d.window_scaled_
                                                         : nullptr;
        if (from && from->history_valid && from->row_a_size[kHistory0] == set.row_a_size[kHistory0] &&
            from->row_a[kHistory0 + from->history]) {
            if (SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(fr.cmd)) {
                SDL_GPUTextureLocation src{from->row_a[kHistory0 + from->history], 0, 0, 0, 0, 0};
                SDL_GPUTextureLocation dst{history[set.history], 0, 0, 0, 0, 0};
                SDL_CopyGPUTextureToTexture(copy, &src, &dst, Uint32(sw), 112, 1, false);
                SDL_EndGPUCopyPass(copy);
                set.history_valid = true;
            }
        }
    }

    auto run = [&](SDL_GPUTexture* target, SDL_GPUTexture* src, SDL_GPUTexture* src2, const PostUniforms& u,
                   int sampler) {
        SDL_GPURenderPass* pass = plain_pass(fr.cmd, target);
        if (!pass) return false;
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        const SDL_GPUTextureSamplerBinding t[2] = {{src, d.samplers_[sampler]},
                                                   {src2 ? src2 : d.white_, d.samplers_[sampler]}};
        SDL_BindGPUFragmentSamplers(pass, 0, t, 2);
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
        fullscreen_draw(pass);
        SDL_EndGPURenderPass(pass);
        return true;
    };
    PostUniforms u{};
    u.a[1] = float(bright_taps(h, f.low_res));
    std::memcpy(u.b, f.bloom_curve.data(), sizeof u.b);
    u.c[0] = 1.0f / float(bw);
    u.c[1] = 1.0f / 224;
    u.c[2] = 1.0f / float(w);
    u.c[3] = 1.0f / float(h);
    if (!run(bright, source, nullptr, u, kSmoothSampler)) return nullptr;
    u = PostUniforms{};
    u.a[0] = 1;
    if (!run(blur[0], bright, nullptr, u, kSmoothSampler)) return nullptr;
    static const float kOffsets[4][2] = {{1.5f, 0}, {-1.5f, 0}, {0, 1.5f}, {0, -1.5f}};
    for (int i = 0; i < 4; ++i) {
        u = PostUniforms{};
        u.a[0] = 2;
        u.b[0] = kOffsets[i][0];
        u.b[1] = kOffsets[i][1];
        u.c[2] = 1.0f / float(sw);
        u.c[3] = 1.0f / 112;
        if (!run(blur[(i + 1) & 1], blur[i & 1], nullptr, u, kSmoothSampler)) return nullptr;
    }
    const Persistence keep = bloom_persistence(f, set.history_valid);
    if (!keep.run) return blur[0];
    u = PostUniforms{};
    u.a[0] = 3;
    u.b[0] = keep.fresh;
    u.b[1] = keep.history;
    u.b[2] = keep.mode == 1 ? 1.0f : 0.0f;
    u.b[3] = keep.mode == 2 ? 1.0f : 0.0f;
    const int next = 1 - set.history;
    if (!run(history[next], blur[0], history[set.history], u, kClampSampler)) return nullptr;
    set.history = next;
    set.history_valid = true;
    return history[next];
}

// The zoom blur's four passes; the blurred picture, or null.
SDL_GPUTexture* zoom_blur(Frame& fr, SDL_GPUTexture* source, bool masked, PostUniforms* composite) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    const FrameParams& f = fr.f;
    int w = set.width, h = set.height;
    if (f.low_res) {
        w = std::max(int(std::floor(double(w) * 224 / h)), 1);
        h = 224;
    }
    SDL_GPUTexture* t[2] = {sized(d.gpu_, set.row_a[kZoom0], set.row_a_size[kZoom0], kSceneFormat, w, h),
                            sized(d.gpu_, set.row_a[kZoom1], set.row_a_size[kZoom1], kSceneFormat, w, h)};
    SDL_GPUGraphicsPipeline* pipeline = blur_pipeline(d.pipelines_, 0);
    if (!t[0] || !t[1] || !pipeline) return nullptr;
    const float strength = masked ? f.zoom_strength : std::min(f.spin_strength, 1.0f);
    const auto centre = masked ? f.zoom_centre : f.spin_centre;
    auto zoom = masked ? f.zoom_step : f.spin_step;
    BlurUniforms u{};
    u.a[1] = strength;
    u.a[2] = masked ? f.zoom_gain : 1.0f;
    u.a[3] = f.zoom_mirror ? 1.0f : 0.0f;
    u.b[0] = centre[0];
    u.b[1] = centre[1];
    u.b[2] = f.zoom_mask_size[0];
    u.b[3] = f.zoom_mask_size[1];
    u.c[2] = masked ? 1.0625f : 1.0f;
    u.c[3] = masked ? 1.0f : 0.0f;
    SDL_GPUTexture* mask = masked ? d.texture_for(f.zoom_mask) : d.white_;
    for (int i = 0; i < 4; ++i) {
        SDL_GPURenderPass* pass = plain_pass(fr.cmd, t[i & 1]);
        if (!pass) return nullptr;
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        const SDL_GPUTextureSamplerBinding b[2] = {{i == 0 ? source : t[(i + 1) & 1], d.samplers_[kSmoothSampler]},
                                                   {mask, d.samplers_[kSmoothSampler]}};
        SDL_BindGPUFragmentSamplers(pass, 0, b, 2);
        u.a[0] = i == 0 ? 0.0f : 1.0f;
        if (i > 0) {
            u.c[0] = 1 - zoom[0];
            u.c[1] = 1 - zoom[1];
            zoom = {zoom[0] * zoom[0], zoom[1] * zoom[1]};
        }
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
        fullscreen_draw(pass);
        SDL_EndGPURenderPass(pass);
    }
    std::memcpy(composite->a, u.a, sizeof u.a);
    composite->a[0] = 2;
    return t[1];
}

// The depth of field's two half-size passes; false when they do not run.
bool dof_passes(Frame& fr, SDL_GPUTexture* source, DofUniforms* u) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    const FrameParams& f = fr.f;
    const float radius = dof_radius(f.dof_size, set.height);
    Mat4 inv{};
    if (!(radius >= 0.5f) || !fr.depth_source || !mat4_invert(f.view_proj.data(), inv.data())) return false;
    const int hw = (set.width + 1) / 2, hh = (set.height + 1) / 2;
    SDL_GPUTexture* a = sized(d.gpu_, set.row_b[kDofA], set.row_b_size[kDofA], kSceneFormat, hw, hh);
    SDL_GPUTexture* b = sized(d.gpu_, set.row_b[kDofB], set.row_b_size[kDofB], kSceneFormat, hw, hh);
    SDL_GPUGraphicsPipeline* pipeline = dof_pipeline(d.pipelines_, false);
    if (!a || !b || !pipeline) return false;
    *u = DofUniforms{};
    u->a[1] = radius;
    u->a[2] = radius * radius / 512;
    u->a[3] = std::max(f.dof_focus, 0.0f);
    last_row(inv, u->b);
    u->c[0] = 1.0f / float(hw);
    u->c[1] = 1.0f / float(hh);
    u->c[2] = 1.0f / float(set.width);
    u->c[3] = 1.0f / float(set.height);
    u->d[0] = f.dof_focus_scale > 0 ? f.dof_focus_scale : 1.0f;
    u->d[1] = 600;
    u->d[2] = d.dof_debug_ ? 1.0f : 0.0f;
    u->e[0] = std::clamp(f.dof_point[0], 0.0f, 1.0f);
    u->e[1] = std::clamp(f.dof_point[1], 0.0f, 1.0f);
    for (int mode : {0, 1}) {
        SDL_GPURenderPass* pass = plain_pass(fr.cmd, mode == 0 ? a : b);
        if (!pass) return false;
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        SDL_GPUTexture* src = mode == 0 ? source : a;
        const SDL_GPUTextureSamplerBinding t[3] = {{src, d.samplers_[kSmoothSampler]},
                                                   {src, d.samplers_[kClampSampler]},
                                                   {fr.depth_source, d.samplers_[kClampSampler]}};
        SDL_BindGPUFragmentSamplers(pass, 0, t, 3);
        u->a[0] = float(mode);
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, u, sizeof *u);
        fullscreen_draw(pass);
        SDL_EndGPURenderPass(pass);
    }
    u->a[0] = 2;
    return true;
}

}  // namespace

void SdlDevice::render_scene(SDL_GPUCommandBuffer* cmd, TargetSet& set, const FrameParams& params,
                             const std::vector<DrawItem>& draws, bool with_overlays, bool scaled_overlays_only,
                             int line_height) {
    (void)with_overlays;  // overlays come with their own pass
    (void)scaled_overlays_only;
    q9perf::Scope scope(10);
    Frame fr(*this, cmd, set, params, draws);
    // 1. Target size and line scale.
    fr.ctx.target_w = float(set.width);
    fr.ctx.target_h = float(set.height);
    fr.ctx.line_scale = line_scale_for(set.height, line_height, min_line_scale_);
    fr.ctx.light = plain_light(params.light_dir);

    // 4, 5. Which effects run.
    const bool spin = params.spin_strength > 0;
    const bool masked = !spin && params.zoom_strength > 0 && texture_valid(params.zoom_mask);
    const bool bloom_on = params.bloom_strength > 0 && params.bloom;
    const bool ao_wanted = params.ao > 0;
    const bool dof_wanted = params.dof && params.dof_size > 0 && dof_radius(params.dof_size, set.height) >= 0.5f;

    // 7, 8. Scene depth or the pre-pass for the depth consumers.
    const bool ao_on = ao_wanted && ao_available(pipelines_);
    const bool depth_needed = ao_on || dof_wanted;
    const bool tools = depth_needed && dof_available(pipelines_);
    const bool use_scene_depth =
        tools && scene_depth_on_ && !scene_depth_failed_ && (!ao_on || r32f_blends_) && scene_depth_targets(*this, set);
    if (!surface_logged_ && (params.relief > 0 || params.sheen > 0 || params.ao > 0)) {
        surface_logged_ = true;
        SDL_Log(
            "q9gfx: surface relief %.2f sheen %.2f ao %.2f (radius %.2f m); sun (%.2f %.2f %.2f), specular "
            "(%.3f %.3f %.3f)",
            params.relief, params.sheen, params.ao, params.ao_radius, params.sun[0], params.sun[1], params.sun[2],
            params.sun_colour[0], params.sun_colour[1], params.sun_colour[2]);
    }
    bool ao_ready = false;
    if (tools && !use_scene_depth) {
        if (depth_prepass(fr) && ao_on) ao_ready = ambient_occlusion(fr);
    }
    if (use_scene_depth) fr.depth_target = set.post[kSceneDepth];

    // 9. The lean bloom: the scene resolves into the bloom's own target and
    // the bloom goes back into the resumed multisampled scene.
    const bool lean = samples_ > 1 && bloom_on && !params.low_res &&
                      (bloom_lean_ > 0 || (bloom_lean_ < 0 && lean_bloom_env())) && pipelines_.shaders[kPostLeanFrag];
    if (lean) {
        if (!set.post[kBloomResolve])
            set.post[kBloomResolve] =
                make_texture(gpu_, kSceneFormat, set.width, set.height, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
        if (set.post[kBloomResolve]) fr.resolve_into = set.post[kBloomResolve];
    }
    const bool post_effects = bloom_on || spin || masked || (dof_wanted && tools);
    const bool ao_in_pass = ao_on && use_scene_depth;
    if (!fr.begin(ao_in_pass || post_effects)) return;
    // Phase 0: the sky; 1: opaque draws and lines.
    fr.phase(0);
    fr.phase(1);
    // Phase 2: ambient occlusion and the specular add.
    if (fr.clamp_owed) fr.clamp();
    if (ao_in_pass) {
        // The late draws go into the depth first (their depth only, blended
        // by maximum); then the occlusion reads it.
        fr.depth_max = true;
        for (const DrawItem& item : draws)
            if (scene_phase(item) == 5 && writes_scene_depth(item)) fr.draw_item(item, kDrawScene);
        fr.depth_max = false;
        fr.end();
        fr.depth_source = fix_depth(fr);
        ao_ready = ambient_occlusion(fr);
        fr.depth_target = nullptr;  // its writers are done
        if (!fr.begin(post_effects)) return;
    }
    if (ao_ready) ao_composite(fr);
    if (positive_any(params.sun_colour) && fr.bind(fullscreen_pipeline(pipelines_, kSceneFormat, true), false)) {
        const SpecularUniforms u{{params.sun_colour[0], params.sun_colour[1], params.sun_colour[2], 0}};
        SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
        fullscreen_draw(fr.pass);
    }
    // Phases 3, 4 and 5.
    for (int which : {3, 4, 5}) {
        if (fr.clamp_owed) fr.clamp();
        fr.phase(which);
    }
    if (fr.clamp_owed) fr.clamp();
    // Phase 6: the effects that read the picture end the pass and resume it.
    int effects_left = int(bloom_on) + int(spin || masked) + int(dof_wanted && tools);
    auto suspend = [&]() -> bool {
        --effects_left;
        fr.end();
        if (fr.depth_target) {
            fr.depth_source = fix_depth(fr);
            fr.depth_target = nullptr;
        }
        return true;
    };
    {
        q9perf::Scope post(11);
        if (bloom_on && suspend()) {
            SDL_GPUTexture* scene = fr.picture();
            SDL_GPUTexture* image = bloom(fr, scene);
            const bool lean_now = fr.resolve_into && fr.resolve_into != set.resolve;
            fr.resolve_into = set.resolve;
            if (!fr.begin(effects_left > 0)) return;
            const float strength = params.bloom_strength * (params.bloom_soft ? 0.6f : 1.0f);
            if (lean_now) {
                // The resolved scene plus the bloom, over every sample.
                if (image && fr.bind(bloom_pipeline(pipelines_, kBloomLean), false)) {
                    PostUniforms u{};
                    u.a[3] = params.bloom_soft ? 1.0f : 0.0f;
                    u.b[0] = strength;
                    const SDL_GPUTextureSamplerBinding t[2] = {{scene, samplers_[kClampSampler]},
                                                               {image, samplers_[kSmoothSampler]}};
                    SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 2);
                    SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
                    fullscreen_draw(fr.pass);
                }
            } else if (image &&
                       fr.bind(bloom_pipeline(pipelines_, params.bloom_soft ? kBloomScreen : kBloomAdditive), false)) {
                PostUniforms u{};
                u.a[0] = 4;
                u.a[2] = params.low_res ? 0.0f : 1.0f;
                u.b[0] = strength;
                const SDL_GPUTextureSamplerBinding t[2] = {{image, samplers_[kSmoothSampler]},
                                                           {white_, samplers_[kSmoothSampler]}};
                SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 2);
                SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
                fullscreen_draw(fr.pass);
            }
        }
        if ((spin || masked) && suspend()) {
            PostUniforms unused{};
            BlurUniforms u{};
            SDL_GPUTexture* image = zoom_blur(fr, fr.picture(), masked, &unused);
            std::memcpy(u.a, unused.a, sizeof u.a);
            if (!fr.begin(effects_left > 0)) return;
            if (image && fr.bind(blur_pipeline(pipelines_, 1), false)) {
                const SDL_GPUTextureSamplerBinding t[2] = {{image, samplers_[kSmoothSampler]},
                                                           {white_, samplers_[kSmoothSampler]}};
                SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 2);
                SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
                fullscreen_draw(fr.pass);
            }
        }
        if (dof_wanted && tools && suspend()) {
            DofUniforms u{};
            const bool ran = dof_passes(fr, fr.picture(), &u);
            if (!fr.begin(false)) return;
            if (ran && fr.bind(dof_pipeline(pipelines_, true), false)) {
                const SDL_GPUTextureSamplerBinding t[3] = {{set.row_b[kDofB], samplers_[kSmoothSampler]},
                                                           {set.row_b[kDofB], samplers_[kClampSampler]},
                                                           {fr.depth_source, samplers_[kClampSampler]}};
                SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 3);
                SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
                fullscreen_draw(fr.pass);
            }
        }
    }
    fr.end();
    set.contents_valid = true;
}

// -- the present pass ---------------------------------------------------------------

void SdlDevice::present(SDL_GPUCommandBuffer* cmd, TargetSet& set, SDL_GPUTexture* output,
                        SDL_GPUTextureFormat output_format, const FrameParams& params) {
    q9perf::Scope scope(13);
    SDL_GPUGraphicsPipeline* pipeline = fullscreen_pipeline(pipelines_, output_format, false);
    if (!pipeline) return;  // the output stays as it was
    SDL_GPURenderPass* pass = plain_pass(cmd, output);
    if (!pass) return;
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    const SDL_GPUTextureSamplerBinding source{set.resolve ? set.resolve : set.colour, samplers_[kClampSampler]};
    SDL_BindGPUFragmentSamplers(pass, 0, &source, 1);
    const PresentUniforms uniforms{{params.colour_scale, dither_, 0, 0}};
    SDL_PushGPUFragmentUniformData(cmd, 0, &uniforms, sizeof uniforms);
    fullscreen_draw(pass);
    SDL_EndGPURenderPass(pass);
    set.finished_frame = true;
}

// -- render scale and mirror mode -------------------------------------------------------

double SdlDevice::supersample_budget() {
    if (budget_mb_ < 0) {
        const double local = local_memory_mb();
        budget_mb_ = supersample_budget_mb(std::getenv("Q9_SUPERSAMPLE_MB"), local);
        char memory[64];
        if (local > 0)
            std::snprintf(memory, sizeof memory, "%.0f MB", local);
        else
            std::snprintf(memory, sizeof memory, "not known");
        SDL_Log("q9gfx: supersampling budget %.0f MB (device-local memory %s)", budget_mb_, memory);
    }
    return budget_mb_;
}

float SdlDevice::effective_scale(TargetSet& out, bool mirror) {
    const float requested = render_scale_;
    if (!(requested > 1)) return requested > 0 ? requested : 1.0f;
    if (out.failed_at_scale) return 1;
    const bool window_side = &out == &window_set_;
    ScaleInput in;
    in.requested = requested;
    in.w = out.width;
    in.h = out.height;
    in.samples = samples_;
    in.lean_bloom = bloom_lean_ > 0 || (bloom_lean_ < 0 && lean_bloom_env());
    in.photo_blur = !photo_blur_failed_;
    in.mirror = mirror;
    in.budget_mb = supersample_budget();
    in.shadow_texels = sun_shadows_ ? shadow_size_ : 0;
    const int bpp = scaled_bytes_per_pixel(in);
    if (!window_side && window_scaled_.width > 0)
        in.other_bytes = double(window_scaled_.width) * double(window_scaled_.height) * bpp;
    const float s = capped_scale(in);
    if (!window_side && in.other_bytes > 0) {
        ScaleInput whole = in;
        whole.other_bytes = 0;
        if (s < capped_scale(whole) - 0.005f) {
            SDL_Log(
                "q9gfx: RENDER SCALE %.0f%%: the shot's second set does not fit beside the window's (%.0f MB "
                "left): shot at 100%%",
                double(requested) * 100, scale_budget_bytes(in) / 1048576.0);
            return 1;
        }
    }
    if (s < requested - 0.005f && scale_logged_ != std::array<int, 2>{out.width, out.height}) {
        scale_logged_ = {out.width, out.height};
        const unsigned sw = unsigned(std::max(1.0, std::floor(double(s) * out.width + 0.5)));
        const unsigned sh = unsigned(std::max(1.0, std::floor(double(s) * out.height + 0.5)));
        SDL_Log(
            "q9gfx: RENDER SCALE %.0f%% at %ux%u (MSAA %d) capped to %.0f%%: %ux%u targets (~%.0f MB; limits %d "
            "px a side, %.0f MB)",
            double(requested) * 100, unsigned(out.width), unsigned(out.height), samples_, double(s) * 100, sw, sh,
            double(sw) * sh * bpp / 1048576.0, 16384, scale_budget_bytes(in) / 1048576.0);
    }
    return s;
}

SDL_GPUTexture* SdlDevice::mirror_source(SDL_GPUCommandBuffer* cmd, TargetSet& set, bool mirror) {
    SDL_GPUTexture* picture = set.resolve ? set.resolve : set.colour;
    if (!mirror) return picture;
    if (!set.post[kMirrorCopy])
        set.post[kMirrorCopy] =
            make_texture(gpu_, kSceneFormat, set.width, set.height, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
    if (!set.post[kMirrorCopy]) {
        if (!mirror_logged_) {
            mirror_logged_ = true;
            SDL_Log("q9gfx: MIRROR MODE: no %ux%u copy (%s): drawn unmirrored", unsigned(set.width),
                    unsigned(set.height), SDL_GetError());
        }
        return picture;
    }
    SDL_GPUBlitInfo blit{};
    blit.source.texture = picture;
    blit.source.w = Uint32(set.width);
    blit.source.h = Uint32(set.height);
    blit.destination.texture = set.post[kMirrorCopy];
    blit.destination.w = Uint32(set.width);
    blit.destination.h = Uint32(set.height);
    blit.load_op = SDL_GPU_LOADOP_DONT_CARE;
    blit.flip_mode = SDL_FLIP_HORIZONTAL;
    blit.filter = SDL_GPU_FILTER_NEAREST;
    SDL_BlitGPUTexture(cmd, &blit);
    return set.post[kMirrorCopy];
}

void SdlDevice::render_with_scale(SDL_GPUCommandBuffer* cmd, TargetSet& out, SDL_GPUTexture* output,
                                  SDL_GPUTextureFormat output_format, const FrameParams& params,
                                  const std::vector<DrawItem>& draws) {
    // 1. Mirror bookkeeping: its copies go when it ends at scale 1.
    const bool mirror = params.mirror != 0;
    if (mirror) {
        mirror_seen_ = true;
    } else if (mirror_seen_ && std::fabs(render_scale_ - 1.0f) < 0.001f) {
        mirror_seen_ = false;
        close_uploads();
        SDL_WaitForGPUIdle(gpu_);
        free_target_set(window_scaled_);
        free_target_set(offscreen_scaled_);
    }
    const bool window_side = &out == &window_set_;
    scaled_asked_ = false;
    // 2. The scaled path.
    if (std::fabs(render_scale_ - 1.0f) >= 0.001f || mirror) {
        const float s = effective_scale(out, mirror);
        if (std::fabs(s - 1.0f) >= 0.001f || mirror) {
            scaled_asked_ = true;
            TargetSet& scaled = window_side ? window_scaled_ : offscreen_scaled_;
            const int sw = std::max(1, int(std::floor(double(s) * out.width + 0.5)));
            const int sh = std::max(1, int(std::floor(double(s) * out.height + 0.5)));
            if (ensure_targets(scaled, kSceneFormat, sw, sh, false)) {
                min_line_scale_ = s;
                render_scene(cmd, scaled, params, draws, true, true, int(std::lround(double(s) * out.height)));
                min_line_scale_ = 1;
                SDL_GPUTexture* source = mirror_source(cmd, scaled, mirror);
                // The resample into the output set's colour.
                SDL_GPUColorTargetInfo colour{};
                colour.texture = out.colour;
                colour.load_op = SDL_GPU_LOADOP_CLEAR;
                colour.clear_color = SDL_FColor{0, 0, 0, 0};
                if (out.resolve) {
                    colour.store_op = SDL_GPU_STOREOP_RESOLVE;
                    colour.resolve_texture = out.resolve;
                } else {
                    colour.store_op = SDL_GPU_STOREOP_STORE;
                }
                SDL_GPUDepthStencilTargetInfo depth{};
                depth.texture = out.depth;
                depth.clear_depth = 0;
                depth.load_op = SDL_GPU_LOADOP_CLEAR;
                depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
                depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
                depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
                SDL_GPUGraphicsPipeline* pipeline = bloom_pipeline(pipelines_, kBloomAdditive);
                if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &colour, 1, &depth)) {
                    q9perf::perf_count(1, 1);
                    if (pipeline) {
                        const bool differ = sw != out.width || sh != out.height;
                        const bool down = s > 1 && differ;
                        PostUniforms u{};
                        u.a[0] = 4;
                        u.a[2] = down ? 3.0f : (sharp_upscale_ && differ ? 2.0f : 0.0f);
                        u.b[0] = 1;
                        u.b[1] = 0.35f;
                        u.c[0] = 1.0f / float(out.width);
                        u.c[1] = 1.0f / float(out.height);
                        u.c[2] = 1.0f / float(sw);
                        u.c[3] = 1.0f / float(sh);
                        const int sampler = (s > 1 || !differ) ? kClampSampler : kSmoothSampler;
                        SDL_BindGPUGraphicsPipeline(pass, pipeline);
                        const SDL_GPUTextureSamplerBinding t[2] = {{source, samplers_[sampler]},
                                                                   {white_, samplers_[sampler]}};
                        SDL_BindGPUFragmentSamplers(pass, 0, t, 2);
                        SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
                        fullscreen_draw(pass);
                    }
                    // The overlays at output size come with the overlay pass.
                    SDL_EndGPURenderPass(pass);
                }
                out.contents_valid = true;
                present(cmd, out, output, output_format, params);
                return;
            }
            if (s > 1) {
                const std::string why = SDL_GetError();
                free_target_set(scaled);
                out.failed_at_scale = true;
                SDL_Log("q9gfx: RENDER SCALE %.0f%%: no %ux%u targets (%s): drawn at 100%%", double(s) * 100,
                        unsigned(sw), unsigned(sh), why.c_str());
            }
        }
    }
    // 3. Straight into the output set.
    render_scene(cmd, out, params, draws, true, false, 0);
    present(cmd, out, output, output_format, params);
}

}  // namespace q9gfx
