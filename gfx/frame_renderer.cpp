// The frame renderer: one FrameParams and its draws into a target set. The
// scene pass runs its phases in order (sky, opaque and lines, ambient
// occlusion and the specular add, translucent draws, effects, late draws,
// post effects); the pass ends and resumes only where an effect must read
// the picture. Then the present pass, directly or through the render scale
// (supersampling, mirror mode).
//
// The game's own passes ride on it: the sun occlusion pass and the sun
// shadow map before the scene, the night sequence (grading, light glows or
// the night light pass, the night sky, fixtures) in the late phase, the
// photo blur, flares, lens drops and overlays in the last one; split-screen
// frames and the environment capture draw their views with the same scene
// pass.
//
// [SECTION] Pass helpers, samplers and the set's textures
// [SECTION] Textures by id
// [SECTION] The scene pass: the frame record, its draws and phases
// [SECTION] Post passes: depth pre-pass, ambient occlusion, bloom, zoom blur, depth of field
// [SECTION] Sun: occlusion, shadow map and flares
// [SECTION] Night: grading, glows, night lights and fixtures
// [SECTION] Photo motion blur
// [SECTION] Lens drops and overlays
// [SECTION] The scene in order: render_scene
// [SECTION] The present pass
// [SECTION] Render scale and mirror mode
// [SECTION] Split-screen frames
// [SECTION] Environment capture
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/frame_uniforms.h"
#include "gfx/matrix.h"
#include "gfx/pass_uniforms.h"
#include "gfx/perf.h"
#include "gfx/sdl_device.h"
#include "gfx/shader_uniforms.h"

namespace q9gfx {

// ---------------------------------------------------------------- [SECTION] Pass helpers, samplers and the set's textures

namespace test_aids {
namespace {
// While set, make_texture and the making of the occlusion target behave as if the GPU had refused,
// which sends the renderer down its fallback paths.
bool g_refuse_frame_textures = false;
}
void set_refuse_frame_textures(bool on) { g_refuse_frame_textures = on; }
}  // namespace test_aids

namespace {

// A pass on a colour target (resolved into `resolve` when given) and a depth
// target, both cleared: colour to transparent black, depth to far.
SDL_GPURenderPass* begin_cleared_pass(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* colour_texture,
                                      SDL_GPUTexture* resolve, SDL_GPUTexture* depth_texture) {
    SDL_GPUColorTargetInfo colour{};
    colour.texture = colour_texture;
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.clear_color = SDL_FColor{0, 0, 0, 0};
    // With a resolve target only the resolved picture survives the pass; the samples themselves
    // may be discarded, so a pass begun here cannot be resumed later.
    if (resolve) {
        colour.store_op = SDL_GPU_STOREOP_RESOLVE;
        colour.resolve_texture = resolve;
    } else {
        colour.store_op = SDL_GPU_STOREOP_STORE;
    }
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = depth_texture;
    depth.clear_depth = 0;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    // The depth serves this one pass only. The callers draw everything that needs it before they
    // end the pass, and nothing loads it afterwards.
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    return SDL_BeginGPURenderPass(cmd, &colour, 1, &depth);
}

// These four constants index the device's samplers_ array, so their values must keep to the order
// in which the device fills it.
constexpr int kMainSampler = 0;
constexpr int kClampSampler = 1;        // nearest, clamped
constexpr int kEffectClampSampler = 2;  // the main filtering, clamped
constexpr int kSmoothSampler = 3;       // linear, clamped

// The set's textures of the frame renderer.
enum PostSlot { kBloomResolve, kNightCopy, kMirrorCopy, kSceneDepth, kSceneDepthResolve };
// Indices into row_a and row_a_size. kHistory1 must directly follow kHistory0, because the bloom
// reaches the current history as kHistory0 + history.
enum RowA { kBright, kBlurA, kBlurB, kHistory0, kHistory1, kZoom0, kZoom1 };
// Indices into row_b and row_b_size: half-size pairs for depth of field and occlusion, then
// full-size textures for the depth fix and the depth pre-pass.
enum RowB { kDofA, kDofB, kAoA, kAoB, kDepthFix, kPrepassDepth, kPrepassColour };

constexpr SDL_GPUTextureFormat kR32 = SDL_GPU_TEXTUREFORMAT_R32_FLOAT;
constexpr SDL_GPUTextureUsageFlags kSampledTarget = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;

// Read once and kept for the run. Only the exact text "0" turns the clamp off; unset, empty or any
// other text leaves it on.
bool sub_clamp_on() {
    static const bool on = [] {
        const char* v = std::getenv("Q9_SUB_CLAMP");
        return !(v && std::strcmp(v, "0") == 0);
    }();
    return on;
}

// A number read once from the environment. Unset, unparsable, infinite and NaN all give 0, and the
// users test for a value above 0, so each of these turns the depth fix off, as a negative number
// does.
float depth_edge() {
    static const float edge = [] {
        const char* v = std::getenv("Q9_SCENE_DEPTH_EDGE");
        if (!v) return 0.0f;
        const float f = std::strtof(v, nullptr);
        return std::isfinite(f) ? f : 0.0f;
    }();
    return edge;
}

// On only for the exact text "1"; fix_depth hands it to its program as a 1 or 0 in the last
// uniform component.
bool depth_nearest() {
    static const bool on = [] {
        const char* v = std::getenv("Q9_SCENE_DEPTH_NEAREST");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

// Presence alone counts, so even "0" switches it on. It is consulted only while bloom_lean_ is
// negative; a positive value means lean and zero means not, whatever the environment says.
bool lean_bloom_env() {
    static const bool on = std::getenv("Q9_BLOOM_LEAN") != nullptr;
    return on;
}

// Makes a single-level 2D texture that the caller owns and must release. Sizes below 1 are raised
// to 1; null means the creation failed, with the reason in SDL_GetError.
SDL_GPUTexture* make_texture(SDL_GPUDevice* gpu, SDL_GPUTextureFormat format, int w, int h,
                             SDL_GPUTextureUsageFlags usage, SDL_GPUSampleCount samples) {
    if (test_aids::g_refuse_frame_textures) {
        // The callers print SDL_GetError after a null, so the refusal leaves a text there just as
        // a real failure would.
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
    // Only the size decides about reuse. Format and usage are not compared, so a slot has to be
    // asked for with the same ones each time.
    if (slot && size[0] == w && size[1] == h) return slot;
    // SDL holds the release back until the GPU is done with the texture, so one that an earlier
    // frame still uses can be given up here.
    if (slot) SDL_ReleaseGPUTexture(gpu, slot);
    slot = make_texture(gpu, format, w, h, usage, SDL_GPU_SAMPLECOUNT_1);
    // A failure records 0 x 0 beside the null slot. No request can match that after the raise to
    // 1, so the next call tries again.
    size = slot ? std::array<int, 2>{w, h} : std::array<int, 2>{0, 0};
    return slot;
}

// Nulls the caller's reference as well, so a second drop does nothing and later checks see the
// texture as missing.
void drop(SDL_GPUDevice* gpu, SDL_GPUTexture*& t) {
    if (t) SDL_ReleaseGPUTexture(gpu, t);
    t = nullptr;
}

// The pass of a full-screen program into one plain target.
SDL_GPURenderPass* plain_pass(SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* target, bool clear = false) {
    SDL_GPUColorTargetInfo info{};
    info.texture = target;
    // The old contents may be lost because the full-screen triangle writes every pixel. A program
    // that blends onto its target must not use this pass without the clear.
    info.load_op = clear ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_DONT_CARE;
    info.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &info, 1, nullptr);
    // Passes are counted under 1 and draws under 0, here and wherever else perf_count is called.
    if (pass) q9perf::perf_count(1, 1);
    return pass;
}

void fullscreen_draw(SDL_GPURenderPass* pass) {
    // One oversized triangle of three vertices covers the viewport. Nothing is bound for it here,
    // so the pipeline has to make the corners from the vertex index.
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    q9perf::perf_count(0, 1);
}

// Zero, negative and NaN channels all compare false, so a black sun colour skips the specular add.
bool positive_any(const std::array<float, 3>& v) { return v[0] > 0 || v[1] > 0 || v[2] > 0; }

// The last row of a column-major matrix.
void last_row(const Mat4& m, float* out) {
    // In column-major storage row 3 starts at index 3 and goes on in steps of four; multiplied
    // with a point it gives the result's w.
    out[0] = m[3];
    out[1] = m[7];
    out[2] = m[11];
    out[3] = m[15];
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Textures by id

bool SdlDevice::texture_valid(int id) const {
    // An id inside the table whose texture pointer is null counts as invalid too, just like one
    // out of range.
    return id >= 0 && size_t(id) < textures_.size() && textures_[size_t(id)];
}

// Chooses what is really bound for an id: white for an invalid one, its alias when that is valid
// and the originals are not asked for, else the texture itself. An alias is followed for one step
// only, so an alias of an alias is not resolved.
SDL_GPUTexture* SdlDevice::texture_for(int id) const {
    if (!texture_valid(id)) return white_;
    if (!show_originals_ && size_t(id) < aliases_.size()) {
        const int alias = aliases_[size_t(id)];
        if (texture_valid(alias)) return textures_[size_t(alias)];
    }
    return textures_[size_t(id)];
}

// ---------------------------------------------------------------- [SECTION] The scene pass: the frame record, its draws and phases

namespace {

// What the open pass has bound already, so repeated binds can be skipped. It must be reset
// whenever a pass begins, as SDL carries no bindings from one render pass to the next.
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
    // Null between segments; bind refuses to work then, so a draw tried outside a pass ends there.
    SDL_GPURenderPass* pass = nullptr;
    // Chooses between clearing and loading: false until the first begin, and from then on the
    // targets keep what earlier segments drew.
    bool begun = false;
    bool resumes = false;                    // the open segment is not the last
    SDL_GPUTexture* depth_target = nullptr;  // the scene-depth target while attached
    bool depth_writes = true;                // draws write it (else only the keep forms)
    bool depth_max = false;                  // the late draws' depth only, blended by maximum
    SDL_GPUTexture* depth_source = nullptr;  // what the depth consumers read
    Binding bound;
    // Set after a subtracting line draw and cleared by clamp(). The picture is a float format, so
    // until then it may hold values below zero.
    bool clamp_owed = false;
    SDL_GPUTexture* resolve_into;  // where the multisampled colour resolves
    bool shadowed = false;         // game meshes take the sun shadow map
    // The ungraded picture that the night passes and the lens drops sample. The target set owns
    // it; null means the frame is drawn as a day frame.
    SDL_GPUTexture* night_copy = nullptr;

    // The device, set, parameters and draw list are kept by reference and must outlive the Frame.
    // Resolving starts with the set's own texture; render_scene redirects it for single segments.
    Frame(SdlDevice& device, SDL_GPUCommandBuffer* c, TargetSet& s, const FrameParams& params,
          const std::vector<DrawItem>& list)
        : d(device), cmd(c), set(s), f(params), draws(list), resolve_into(s.resolve) {}

    // The single-sampled image an effect can sample: the resolve texture with multisampling,
    // otherwise the colour target itself. It can be read only after the segment that writes it has
    // ended.
    SDL_GPUTexture* picture() const { return resolve_into ? resolve_into : set.colour; }

    // Begins (first) or resumes the scene pass.
    bool begin(bool resume_later) {
        // The caller has to know beforehand whether another segment follows, because the store
        // operations are fixed when a pass begins, not when it ends.
        resumes = resume_later;
        SDL_GPUColorTargetInfo colour[2]{};
        colour[0].texture = set.colour;
        // The picture holds colours divided by colour_scale, and present passes the same scale to
        // its program. The clear colour is divided to match: 0.5 at a scale of 1.9921875 is
        // cleared to about 0.251. A scale of zero or less counts as 1.
        const float scale = f.colour_scale > 0 ? f.colour_scale : 1.0f;
        colour[0].clear_color =
            SDL_FColor{f.clear_colour[0] / scale, f.clear_colour[1] / scale, f.clear_colour[2] / scale, 0};
        colour[0].load_op = begun ? SDL_GPU_LOADOP_LOAD : SDL_GPU_LOADOP_CLEAR;
        if (resolve_into) {
            // A plain resolve may discard the samples, and the next segment loads them again.
            // Storing them as well is needed for every segment but the last.
            colour[0].store_op = resume_later ? SDL_GPU_STOREOP_RESOLVE_AND_STORE : SDL_GPU_STOREOP_RESOLVE;
            colour[0].resolve_texture = resolve_into;
        } else {
            colour[0].store_op = SDL_GPU_STOREOP_STORE;
        }
        Uint32 count = 1;
        // While the scene depth is attached the pass has two colour targets. Pipelines must match
        // the targets of their pass, which is why bind swaps each one for its two-target form.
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
        // Only a later segment reads the depth buffer again, so the last one lets its contents go.
        depth.store_op = resume_later ? SDL_GPU_STOREOP_STORE : SDL_GPU_STOREOP_DONT_CARE;
        depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
        depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
        pass = SDL_BeginGPURenderPass(cmd, colour, count, &depth);
        begun = true;
        // A new pass starts with nothing bound. Without this reset the cache would skip binds that
        // the new segment needs.
        bound = Binding{};
        if (pass) q9perf::perf_count(1, 1);
        return pass != nullptr;
    }

    // Calling it twice, or after a begin that failed, does nothing the second time.
    void end() {
        if (pass) SDL_EndGPURenderPass(pass);
        pass = nullptr;
    }

    // Binds a pipeline of the scene pass (its two-target form while the
    // scene depth is attached); false when it cannot be had.
    bool bind(SDL_GPUGraphicsPipeline* pipeline, bool writes_depth) {
        if (!pipeline || !pass) return false;
        if (depth_target) {
            // Three cases: an ordinary writer fills the depth target, a writer under depth_max
            // goes in by maximum, and everything else leaves it untouched. The variant has to be
            // set before two_target_form, which is not told it in its arguments.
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
            // Counts the binds really issued; those saved by the cache are not in it.
            ++d.binds_issued_;
        }
        return true;
    }

    // Runs after subtracting draws and before anything that blends over their result. The debt is
    // cleared even when the clamp is switched off or its pipeline is missing, so it is not tried
    // again for each following draw.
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

    // Binds a draw's buffers; false when either id is outside the table.
    bool buffers(const DrawItem& item);
    // Raises the performance counter, the statistics and draws_issued_ together. sun_occlusion
    // reads draws_issued_ before and after a draw to learn whether one was really issued.
    void count_draw() {
        q9perf::perf_count(0, 1);
        ++d.stats_.draws;
        ++d.draws_issued_;
    }
    // Ends the pass for an effect that reads the picture; the scene depth's
    // writers are done by then.
    void suspend() {
        // The pass has to end before its depth can be sampled. With depth_target cleared, the next
        // begin opens a one-target pass and bind goes back to the plain pipelines.
        end();
        if (depth_target) {
            depth_source = fix_depth_of(*this);
            depth_target = nullptr;
        }
    }
    void scissor(const PixelRect& r) {
        // A rectangle marked full stands for the whole target, so passing a default PixelRect
        // undoes an earlier scissor.
        const SDL_Rect rect = r.full ? SDL_Rect{0, 0, set.width, set.height} : SDL_Rect{r.x, r.y, r.w, r.h};
        SDL_SetGPUScissor(pass, &rect);
    }

    void draw_item(const DrawItem& item, int mode);
    void phase(int which);
    // A static hook for suspend, which is defined inside the class, while the depth fix itself
    // comes much further down.
    static SDL_GPUTexture* fix_depth_of(Frame& fr);
};

bool Frame::buffers(const DrawItem& item) {
    const auto buffer = [&](int id) -> SDL_GPUBuffer* {
        return id >= 0 && size_t(id) < d.buffers_.size() ? d.buffers_[size_t(id)] : nullptr;
    };
    SDL_GPUBuffer* vb = buffer(item.vertex_buffer);
    SDL_GPUBuffer* ib = buffer(item.index_buffer);
    // Both lookups come before either bind, so a call that fails leaves the bindings of the pass
    // as they were.
    if (!vb || !ib) return false;
    // Ids are compared, not pointers. The offset stays 0 because a draw picks its part of the
    // buffer through first_index.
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
    return true;
}

// Q9_SUN_SHADOW_DEBUG: the shadow's test pictures (-1, or -2 when its first
// character is "2").
float shadow_debug() {
    // Read once. Unset gives 0, which lets the real shadow strength through in draw_item; the
    // negative values take its place.
    static const float w = [] {
        const char* v = std::getenv("Q9_SUN_SHADOW_DEBUG");
        if (!v) return 0.0f;
        return v[0] == '2' ? -2.0f : -1.0f;
    }();
    return w;
}

// A game mesh that takes the sun shadow map when it is ready.
bool shadow_receiver(const DrawItem& item) {
    // Reflection-mapped draws (2) and lines (3) are left out, as are late draws, effects and
    // overlays; they keep pipelines without a shadow lookup.
    return item.kind == 1 && !item.late && !item.effect && !item.overlay && item.shade_type != 2 &&
           item.shade_type != 3;
}

// Picks a pipeline from the mode and the draw, then binds buffers, textures and uniforms and
// issues the draw. The order of the tests is their precedence: car, depth only, shadowed mesh,
// occlusion, overlay, effect, line, and last the ordinary mesh.
void Frame::draw_item(const DrawItem& item, int mode) {
    if (item.index_count == 0) return;
    // Tested before any pipeline is bound, so a draw with missing buffers changes no state. That
    // is also why the later call of buffers() needs no check of its result.
    const auto buffer_ok = [&](int id) { return id >= 0 && size_t(id) < d.buffers_.size() && d.buffers_[size_t(id)]; };
    if (!buffer_ok(item.vertex_buffer) || !buffer_ok(item.index_buffer)) return;
    Pipelines& p = d.pipelines_;
    const bool occlusion = mode == kDrawOcclusion;
    // In the occlusion pass a car counts as an ordinary mesh: only the area it covers matters
    // there, so it takes the occlusion pipeline and the mesh uniforms.
    const bool car = item.kind == 3 && !occlusion;
    const bool cull = item.cull && (item.kind == 1 || item.kind == 2);
    // A shadow lookup needs a finished map, the normal scene mode and no environment capture; in
    // the other cases the draw goes on to the pipelines below.
    const bool shadow = shadowed && mode == kDrawScene && !ctx.capture && shadow_receiver(item);
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    if (car)
        pipeline = mode == kDrawDepthOnly ? dof_prepass_pipeline(p, 2) : mesh_pipeline(p, 0, false, true);
    else if (mode == kDrawDepthOnly)
        pipeline = dof_prepass_pipeline(p, cull ? 1 : 0);
    else if (shadow)
        pipeline = shadow_mesh_pipeline(p, std::min<int>(item.blend, 2), cull);
    else if (occlusion)
        pipeline = occlusion_pipeline(p, cull ? 1 : 0);
    else if (item.overlay)
        pipeline = overlay_pipeline(p, overlay_key(item));
    else if (item.effect) {
        // The default 0x44 splits into D = 1, C = 0, B = 1, A = 0 and takes form 0. D = 2 takes
        // form 2 whatever B is; otherwise any B other than 1 takes form 1.
        const int dfield = (item.gs_alpha >> 6) & 3, bfield = (item.gs_alpha >> 2) & 3;
        pipeline = effect_pipeline(p, dfield == 2 ? 2 : (bfield != 1 ? 1 : 0));
    } else if (is_line_draw(item) && !item.late)
        pipeline = line_pipeline(p);
    else {
        // The two translucent variants exclude each other: the late one needs item.late, while
        // keep_alpha counts only for a draw that is not late.
        const bool translucent = item.blend == 2;
        pipeline = mesh_pipeline(p, std::min<int>(item.blend, 2), cull, false, translucent && item.late, nullptr,
                                 translucent && item.keep_alpha && !item.late);
    }
    // Whether the draw leaves its depth in the second target. bind needs it to choose the write
    // form, and the context copy below carries it to the uniform builders.
    const bool writes = mode == kDrawScene && !ctx.capture && writes_scene_depth(item);
    // These two passes have targets of their own, so the pipeline is bound as it is, without
    // bind's swap to a two-target form.
    if (mode == kDrawDepthOnly || occlusion) {
        if (!pipeline) return;
        if (pipeline != bound.pipeline) {
            SDL_BindGPUGraphicsPipeline(pass, pipeline);
            bound.pipeline = pipeline;
            ++d.binds_issued_;
        }
    } else if (!bind(pipeline, writes)) {
        return;
    }
    buffers(item);
    // Copied because the mode and the depth flag belong to this draw alone, while ctx is shared by
    // the whole frame.
    DrawContext c = ctx;
    c.mode = mode;
    c.writes_depth = writes && depth_target && depth_writes;
    if (car) {
        // A car draw without parameters is still drawn, with those of no_car(). env and paint hold
        // only when the mode is set and the texture exists, so a missing map also switches its
        // effect off in the uniforms.
        const CarParams& cp = item.car ? *item.car : no_car();
        const bool env = cp.env_mode != 0 && d.texture_valid(cp.env_texture);
        const bool paint = cp.paint_mode != 0 && d.texture_valid(cp.paint_texture);
        // While an atlas is being captured no captured environment is sampled, because a pass
        // cannot read the texture it draws into.
        SDL_GPUTexture* world = d.capturing_ ? nullptr : d.capture_texture(cp.env_capture);
        // Every slot gets a texture, white where a map is absent, since a pipeline expects all its
        // declared samplers bound. The flags in the uniforms tell the program which of them count.
        SDL_GPUTextureSamplerBinding t[4] = {
            {d.texture_for(item.texture), d.samplers_[kMainSampler]},
            {d.texture_valid(cp.env_texture) ? d.texture_for(cp.env_texture) : d.white_, d.samplers_[kMainSampler]},
            {world ? world : d.white_, d.samplers_[kMainSampler]},
            {paint ? d.texture_for(cp.paint_texture) : d.white_, d.samplers_[kMainSampler]},
        };
        SDL_BindGPUFragmentSamplers(pass, 0, t, 4);
        const CarVertexUniforms vu = car_vertex_uniforms(f, item);
        CarFragmentUniforms fu = car_fragment_uniforms(f, cp, env, world != nullptr, paint, ctx.night);
        SDL_PushGPUVertexUniformData(cmd, 0, &vu, sizeof vu);
        SDL_PushGPUFragmentUniformData(cmd, 0, &fu, sizeof fu);
    } else {
        int sampler = item.effect && item.clamp_uv ? kEffectClampSampler : kMainSampler;
        // Comes second, so an overlay's own sampler settings win over the effect's clamping.
        if (item.overlay) sampler = overlay_sampler_slot(item.overlay_sampler);
        const SDL_GPUTextureSamplerBinding t[2] = {
            {d.texture_for(item.textured ? item.texture : -1), d.samplers_[size_t(sampler)]},
            {d.shadow_colour_, d.samplers_[kClampSampler]}};
        // The second texture is bound only for the shadow pipeline; without a map shadow_colour_
        // may be null.
        SDL_BindGPUFragmentSamplers(pass, 0, t, shadow ? 2 : 1);
        const VertexUniforms vu = mesh_vertex_uniforms(f, item, c);
        SDL_PushGPUVertexUniformData(cmd, 0, &vu, sizeof vu);
        if (shadow) {
            // The shadow program's block contains the ordinary mesh block, so lighting is set up
            // as for any mesh, and the sun's matrix and map settings are added to it.
            ShadowFragmentUniforms fu{};
            fu.mesh = mesh_fragment_uniforms(f, item, c);
            // The shadow's face normal is turned towards the eye.
            fu.mesh.surf_eye[0] = f.eye[0];
            fu.mesh.surf_eye[1] = f.eye[1];
            fu.mesh.surf_eye[2] = f.eye[2];
            std::memcpy(fu.sun_vp, f.sun_vp.data(), sizeof fu.sun_vp);
            fu.sun_p[0] = float(d.shadow_n_);
            // The fade is held to 0.05..1, so the product cannot reach zero: an extent of 80 gives
            // 40 at fade 0.5 and still 4 at fade 0.
            fu.sun_p[1] = f.sun_extent * std::clamp(f.sun_fade, 0.05f, 1.0f);
            // Only the value 1 selects the wide kernel, which the log line in sun_shadow_map calls
            // 5x5; everything else means 3x3.
            fu.sun_p[2] = f.shadow_wide == 1 ? 1.0f : 0.0f;
            // The debug value travels in the strength's place. Real strengths are clamped to 0..1,
            // so the sign alone tells the two apart.
            fu.sun_p[3] = shadow_debug() < 0 ? shadow_debug() : std::clamp(f.shadow_strength, 0.0f, 1.0f);
            // A floor of zero or less counts as not given and falls back to 0.75.
            fu.sun_q[0] = f.shadow_floor > 0 ? f.shadow_floor : 0.75f;
            SDL_PushGPUFragmentUniformData(cmd, 0, &fu, sizeof fu);
        } else {
            const FragmentUniforms fu = mesh_fragment_uniforms(f, item, c);
            SDL_PushGPUFragmentUniformData(cmd, 0, &fu, sizeof fu);
        }
    }
    SDL_DrawGPUIndexedPrimitives(pass, item.index_count, 1, item.first_index, 0, 0);
    count_draw();
}

// Phases 0, 1, 3, 4 and 5: the draws of the list that belong to it, in list
// order, with the clamp owed after subtracting lines run before a car or a
// translucent draw.
void Frame::phase(int which) {
    for (const DrawItem& item : draws) {
        if (scene_phase(item) != which) continue;
        // Cars and translucent draws may lie over pixels that lines took below zero, so the clamp
        // comes before them. Other draws leave it owed, which lets a run of lines share one clamp.
        if (clamp_owed && (item.kind == 3 || item.blend == 2)) clamp();
        draw_item(item, kDrawScene);
        // An empty line draw darkens nothing and so owes nothing. Late lines do not count here
        // either, as draw_item gives them an ordinary mesh pipeline.
        if (is_line_draw(item) && !item.late && item.index_count > 0) clamp_owed = true;
    }
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Post passes: depth pre-pass, ambient occlusion, bloom, zoom blur, depth of field

namespace {

// The depth pre-pass into the set's sampled depth texture; false when it
// cannot run.
bool depth_prepass(Frame& fr) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    const int w = set.width, h = set.height;
    // Always single-sampled, even when the scene is not, so the later passes can sample it
    // directly without a resolve.
    SDL_GPUTexture* depth =
        sized(d.gpu_, set.row_b[kPrepassDepth], set.row_b_size[kPrepassDepth], d.pipelines_.sampled_depth_format, w, h,
              SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
    // The colour target only accompanies the depth: it is neither loaded nor stored, and just the
    // depth is kept after the pass.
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
    // The pass is lent to fr so that draw_item can be used. fr.end() closes it again, which leaves
    // fr free for the scene pass that begins afterwards.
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
    // Checks format support first, then makes what is missing. Existing targets are taken without
    // a size comparison, so whoever resizes the set has to free its post textures.
    const char* missing = nullptr;
    if (!SDL_GPUTextureSupportsFormat(d.gpu_, kR32, SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREUSAGE_COLOR_TARGET))
        missing = "target";
    else if (d.samples_ > 1 && !SDL_GPUTextureSupportsSampleCount(d.gpu_, kR32, d.sample_count_))
        missing = "with MSAA";
    // Notes the failure on the device, so later frames go straight to the pre-pass instead of
    // trying again. All three textures go, as none of them is of use without the others.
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
    // With one sample the target is sampled directly and needs the sampler usage; a multisampled
    // one is read only through its resolve texture.
    if (!set.post[kSceneDepth])
        set.post[kSceneDepth] = make_texture(
            d.gpu_, kR32, w, h,
            SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | (d.samples_ == 1 ? SDL_GPU_TEXTUREUSAGE_SAMPLER : 0), d.sample_count_);
    if (d.samples_ > 1 && !set.post[kSceneDepthResolve])
        set.post[kSceneDepthResolve] = make_texture(d.gpu_, kR32, w, h, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
    bool ok = set.post[kSceneDepth] && (d.samples_ == 1 || set.post[kSceneDepthResolve]);
    // Made only when fix_depth would really run: with multisampling and an edge threshold above 0.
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
    // Resolving mixes the samples of near and far surfaces at an edge into a depth where nothing
    // stands. With one sample there is no such mix, so the depth is returned unchanged, as it also
    // is when the fix cannot run.
    if (d.samples_ == 1 || !(depth_edge() > 0) || !set.row_b[kDepthFix]) return resolved;
    SDL_GPUGraphicsPipeline* pipeline = sdfix_pipeline(d.pipelines_);
    if (!pipeline) return resolved;
    SDL_GPURenderPass* pass = plain_pass(fr.cmd, set.row_b[kDepthFix]);
    if (!pass) return resolved;
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    const SDL_GPUTextureSamplerBinding t{resolved, d.samplers_[kClampSampler]};
    SDL_BindGPUFragmentSamplers(pass, 0, &t, 1);
    // The texel size comes first, then the edge threshold, then 1 or 0 for the nearest mode.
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
    // The strength is held to 0..2, and the radius is kept at 0.05 or more so that it can never be
    // zero or negative.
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
    // The block carries the inverse of view_proj for getting from depth back to positions. Without
    // depth or with a matrix that cannot be inverted there is nothing to estimate from.
    if (!fr.depth_source || !mat4_invert(f.view_proj.data(), inv.data())) return false;
    // Halved with rounding up, so an odd size keeps its last column: 1921 x 1080 gives 961 x 540.
    const int aw = (set.width + 1) / 2, ah = (set.height + 1) / 2;
    SDL_GPUTexture* a = sized(d.gpu_, set.row_b[kAoA], set.row_b_size[kAoA], kSceneFormat, aw, ah);
    SDL_GPUTexture* b = sized(d.gpu_, set.row_b[kAoB], set.row_b_size[kAoB], kSceneFormat, aw, ah);
    SDL_GPUGraphicsPipeline* pipeline = ao_pipeline(d.pipelines_, 0);
    if (!a || !b || !pipeline) return false;
    AoUniforms u = ao_uniforms(f, inv, set, aw, ah);
    u.right[0] = f.right[0], u.right[1] = f.right[1], u.right[2] = f.right[2];
    // Mode 0 estimates the occlusion from the depth into a; mode 3 blurs a into b, the texture
    // ao_composite reads. Modes 1 and 2 belong to the composite.
    for (int mode : {0, 3}) {
        SDL_GPURenderPass* pass = plain_pass(fr.cmd, mode == 0 ? a : b);
        if (!pass) return false;
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        // The first pass draws into a, so a cannot be its input as well; white fills the slot
        // until the blur.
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
    // surface_debug chooses mode 2, and the mode goes to both the pipeline choice and the uniform
    // block, which have to agree.
    const int mode = f.surface_debug ? 2 : 1;
    if (!fr.bind(ao_pipeline(d.pipelines_, mode), false)) return;
    // Must be computed just as in ambient_occlusion, because the block's texel size describes the
    // half-size texture bound here.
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
    // The height is fixed and the width follows the picture's shape: 1920 x 1080 gives 398 x 224
    // for the bright pass and 199 x 112 for the blur.
    const int bw = std::max(int(std::lround(double(w) * 224 / h)), 1);
    const int sw = std::max(int(std::lround(double(w) * 112 / h)), 1);
    SDL_GPUDevice* gpu = d.gpu_;
    SDL_GPUTexture* bright = sized(gpu, set.row_a[kBright], set.row_a_size[kBright], kSceneFormat, bw, 224);
    SDL_GPUTexture* blur[2] = {sized(gpu, set.row_a[kBlurA], set.row_a_size[kBlurA], kSceneFormat, sw, 112),
                               sized(gpu, set.row_a[kBlurB], set.row_a_size[kBlurB], kSceneFormat, sw, 112)};
    // Has to be found out before sized() remakes the textures, since afterwards the sizes always
    // match. A new texture has undefined contents, so the history must not count as valid then.
    const bool fresh_history = !set.row_a[kHistory0] || set.row_a_size[kHistory0] != std::array<int, 2>{sw, 112};
    SDL_GPUTexture* history[2] = {sized(gpu, set.row_a[kHistory0], set.row_a_size[kHistory0], kSceneFormat, sw, 112),
                                  sized(gpu, set.row_a[kHistory1], set.row_a_size[kHistory1], kSceneFormat, sw, 112)};
    SDL_GPUGraphicsPipeline* pipeline = bloom_pipeline(d.pipelines_, kBloomPlain);
    if (!bright || !blur[0] || !blur[1] || !history[0] || !history[1] || !pipeline) return nullptr;
    if (fresh_history || f.bloom_reset) set.history_valid = false;

    // The history hand-over: a fresh offscreen set takes its window-side
    // counterpart's history.
    if (!set.history_valid && d.offscreen_reset_ && !f.bloom_reset) {
        // Plain pairs with plain and scaled with scaled. A set that has no counterpart leaves
        // `from` null, and its history starts afresh.
        TargetSet* from = &set == &d.offscreen_set_      ? &d.window_set_
                          : &set == &d.offscreen_scaled_ ? &d.window_scaled_
                                                         : nullptr;
        // A split-screen view's set takes the window's set of the same view.
        for (size_t i = 0; i < d.offscreen_views_.size() && !from; ++i)
            if (&set == &d.offscreen_views_[i] && i < d.window_views_.size()) from = &d.window_views_[i];
        // A texture copy does not scale, so the sizes must agree; the source must also be valid
        // and is taken from the slot its set wrote last.
        if (from && from->history_valid && from->row_a_size[kHistory0] == set.row_a_size[kHistory0] &&
            from->row_a[kHistory0 + from->history]) {
            if (SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(fr.cmd)) {
                SDL_GPUTextureLocation src{from->row_a[kHistory0 + from->history], 0, 0, 0, 0, 0};
                SDL_GPUTextureLocation dst{history[set.history], 0, 0, 0, 0, 0};
                // The copy goes into this set's current slot, the one the persistence pass further
                // down reads as the previous picture.
                SDL_CopyGPUTextureToTexture(copy, &src, &dst, Uint32(sw), 112, 1, false);
                SDL_EndGPUCopyPass(copy);
                set.history_valid = true;
            }
        }
    }

    // One full-screen step. Every step uses the same pipeline and differs by its mode in u.a[0]: 0
    // bright, 1 halving, 2 blur, 3 persistence. A missing second image is replaced by white.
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
    // The first pair is the texel size of the target and the second that of the source; the blur
    // passes fill only the source's pair.
    u.c[0] = 1.0f / float(bw);
    u.c[1] = 1.0f / 224;
    u.c[2] = 1.0f / float(w);
    u.c[3] = 1.0f / float(h);
    if (!run(bright, source, nullptr, u, kSmoothSampler)) return nullptr;
    u = PostUniforms{};
    u.a[0] = 1;
    if (!run(blur[0], bright, nullptr, u, kSmoothSampler)) return nullptr;
    // A horizontal pair, then a vertical pair; the offsets within a pair mirror each other.
    static const float kOffsets[4][2] = {{1.5f, 0}, {-1.5f, 0}, {0, 1.5f}, {0, -1.5f}};
    // The two textures take turns: i = 0 reads the first and writes the second, i = 1 goes back,
    // and so on. An even number of passes leaves the result in blur[0], which the code below
    // relies on.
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
    // Without persistence the blurred image is already the result, and the history stays as it
    // was.
    if (!keep.run) return blur[0];
    u = PostUniforms{};
    u.a[0] = 3;
    u.b[0] = keep.fresh;
    u.b[1] = keep.history;
    u.b[2] = keep.mode == 1 ? 1.0f : 0.0f;
    u.b[3] = keep.mode == 2 ? 1.0f : 0.0f;
    // A pass cannot read the texture it writes, so two histories take turns. The index moves only
    // after the pass has been recorded; a failure keeps the old picture as the current one.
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
    // The low-resolution form works at 224 lines with the width rounded down: 1920 x 1080 becomes
    // 398 x 224.
    if (f.low_res) {
        w = std::max(int(std::floor(double(w) * 224 / h)), 1);
        h = 224;
    }
    SDL_GPUTexture* t[2] = {sized(d.gpu_, set.row_a[kZoom0], set.row_a_size[kZoom0], kSceneFormat, w, h),
                            sized(d.gpu_, set.row_a[kZoom1], set.row_a_size[kZoom1], kSceneFormat, w, h)};
    SDL_GPUGraphicsPipeline* pipeline = blur_pipeline(d.pipelines_, 0);
    if (!t[0] || !t[1] || !pipeline) return nullptr;
    // One program serves both blurs. The masked one takes the zoom fields and the mask texture;
    // the plain one takes the spin fields with a gain of 1, white for the mask and its strength
    // capped at 1.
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
    // Pass 0 brings the source into t[0]; passes 1 to 3 then go back and forth between the two
    // textures. The last one writes t[1], which is why that is returned.
    for (int i = 0; i < 4; ++i) {
        SDL_GPURenderPass* pass = plain_pass(fr.cmd, t[i & 1]);
        if (!pass) return nullptr;
        SDL_BindGPUGraphicsPipeline(pass, pipeline);
        const SDL_GPUTextureSamplerBinding b[2] = {{i == 0 ? source : t[(i + 1) & 1], d.samplers_[kSmoothSampler]},
                                                   {mask, d.samplers_[kSmoothSampler]}};
        SDL_BindGPUFragmentSamplers(pass, 0, b, 2);
        u.a[0] = i == 0 ? 0.0f : 1.0f;
        // The step is squared after each use, so every pass reaches further than the one before. A
        // step of 0.9 gives offsets of 0.1, then 1 - 0.81 = 0.19, then 1 - 0.6561 = 0.3439.
        if (i > 0) {
            u.c[0] = 1 - zoom[0];
            u.c[1] = 1 - zoom[1];
            zoom = {zoom[0] * zoom[0], zoom[1] * zoom[1]};
        }
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
        fullscreen_draw(pass);
        SDL_EndGPURenderPass(pass);
    }
    // The caller gets the strength, gain and mirror flag that were used here, with the mode
    // changed to the composite's.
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
    // The test is negated so that a NaN radius ends here as well. A blur of less than half a pixel
    // is not worth its passes.
    if (!(radius >= 0.5f) || !fr.depth_source || !mat4_invert(f.view_proj.data(), inv.data())) return false;
    const int hw = (set.width + 1) / 2, hh = (set.height + 1) / 2;
    SDL_GPUTexture* a = sized(d.gpu_, set.row_b[kDofA], set.row_b_size[kDofA], kSceneFormat, hw, hh);
    SDL_GPUTexture* b = sized(d.gpu_, set.row_b[kDofB], set.row_b_size[kDofB], kSceneFormat, hw, hh);
    SDL_GPUGraphicsPipeline* pipeline = dof_pipeline(d.pipelines_, false);
    if (!a || !b || !pipeline) return false;
    *u = DofUniforms{};
    u->a[1] = radius;
    // Grows with the square of the radius: 16 gives 0.5 and 32 gives 2.
    u->a[2] = radius * radius / 512;
    u->a[3] = std::max(f.dof_focus, 0.0f);
    // This row alone yields the reciprocal of a point's view distance from its screen position and
    // depth, so the rest of the inverse need not be sent.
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
    // Mode 0 takes the picture into a, mode 1 takes a into b. The source is bound twice, once
    // filtered and once not, so that the program can choose for each fetch.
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
    // The block is handed back ready for the composite: render_scene pushes it unchanged once the
    // scene pass is open again.
    u->a[0] = 2;
    return true;
}

SDL_GPUTexture* Frame::fix_depth_of(Frame& fr) { return fix_depth(fr); }

// ---------------------------------------------------------------- [SECTION] Sun: occlusion, shadow map and flares

bool sun_cull_on() {
    // On unless the variable is exactly "0". Switched off, every occluder is drawn without the
    // test against the sun's box.
    static const bool on = [] {
        const char* v = std::getenv("Q9_SUN_CULL");
        return !(v && std::strcmp(v, "0") == 0);
    }();
    return on;
}

// The sun occlusion pass: the draws that may cover the sun's box, drawn
// black into a white 32 x 32 target whose 1 x 1 level then holds the box's
// visible share. False when it cannot run.
bool sun_occlusion(Frame& fr) {
    SdlDevice& d = fr.d;
    // Made on first use and kept with the device. A failed creation leaves it null, so the next
    // call tries again and this frame's flares go undimmed.
    if (!d.occlusion_) {
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = kSampledTarget;
        info.width = info.height = 32;
        info.layer_count_or_depth = 1;
        // The levels measure 32, 16, 8, 4, 2 and 1, so six are needed to come down to a single
        // texel.
        info.num_levels = 6;
        info.sample_count = SDL_GPU_SAMPLECOUNT_1;
        if (!test_aids::g_refuse_frame_textures) d.occlusion_ = SDL_CreateGPUTexture(d.gpu_, &info);
        if (!d.occlusion_) return false;
    }
    // Everything but the view is the frame's own; the new view spreads the sun's box over the
    // whole target. The copy has to outlive occ, which only refers to it.
    FrameParams zoomed = fr.f;
    zoomed.view_proj = sun_box_view_proj(fr.f.view_proj, fr.f.sun_box);
    Frame occ(d, fr.cmd, fr.set, zoomed, fr.draws);
    occ.ctx = fr.ctx;
    occ.ctx.target_w = occ.ctx.target_h = 32;
    SDL_GPUColorTargetInfo target{};
    target.texture = d.occlusion_;
    target.clear_color = SDL_FColor{1, 1, 1, 1};
    target.load_op = SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    // No depth target is attached: every occluder is drawn in the same black, so neither order nor
    // distance changes the result.
    occ.pass = SDL_BeginGPURenderPass(fr.cmd, &target, 1, nullptr);
    if (!occ.pass) return false;
    q9perf::perf_count(1, 1);
    for (const DrawItem& item : fr.draws) {
        if (!sun_occluder(item)) continue;
        // The test uses the zoomed view, in which the box is the whole target. Draws left out here
        // are counted apart from those issued.
        if (sun_cull_on() && outside_sun_box(zoomed.view_proj, item)) {
            ++d.occlusion_left_out_;
            continue;
        }
        // draw_item may return without drawing, so the counter's change is added rather than one
        // for each call.
        const uint64_t before = d.draws_issued_;
        occ.draw_item(item, kDrawOcclusion);
        d.occlusion_draws_ += d.draws_issued_ - before;
    }
    occ.end();
    // Averages the target down to one texel, which must happen outside a render pass. With 256 of
    // the 1024 pixels covered, that texel holds 0.75.
    SDL_GenerateMipmapsForGPUTexture(fr.cmd, d.occlusion_);
    ++d.occlusion_frames_;
    return true;
}

// The sun shadow map of the frame: car casters and, with prop shadows, the
// marked props. False when there is no map this frame.
bool sun_shadow_map(Frame& fr) {
    SdlDevice& d = fr.d;
    const FrameParams& f = fr.f;
    // The negated comparison also turns away a NaN strength. No map is made when nothing would be
    // darkened by it.
    if (!f.sun_shadows || !(f.shadow_strength > 0) || !sun_shadows_available(d.pipelines_)) return false;
    const int n = shadow_map_size(f.shadow_texels);
    // Remade when the size changes or a texture is missing. The recorded size goes to 0 first, so
    // an attempt that fails halfway is repeated instead of being taken for a finished map.
    if (n != d.shadow_n_ || !d.shadow_colour_ || !d.shadow_depth_) {
        drop(d.gpu_, d.shadow_colour_);
        drop(d.gpu_, d.shadow_depth_);
        d.shadow_n_ = 0;
        d.shadow_colour_ = make_texture(d.gpu_, kR32, n, n, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
        if (d.shadow_colour_)
            d.shadow_depth_ = make_texture(d.gpu_, d.depth_format_, n, n, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET,
                                           SDL_GPU_SAMPLECOUNT_1);
        if (!d.shadow_colour_ || !d.shadow_depth_) {
            if (!d.shadow_failed_logged_) {
                d.shadow_failed_logged_ = true;
                SDL_Log("q9gfx: sun shadow map (%u texels) could not be made: %s (no sun shadows)", unsigned(n),
                        SDL_GetError());
            }
            // Needed when only the depth texture failed: the colour must not be left behind
            // without its partner.
            drop(d.gpu_, d.shadow_colour_);
            return false;
        }
        d.shadow_n_ = n;
    }
    SDL_GPUGraphicsPipeline* caster = sun_caster_pipeline(d.pipelines_);
    if (!caster) return false;
    // Props are optional. Without their pipeline the map is still made, with the cars alone.
    SDL_GPUGraphicsPipeline* props = f.prop_shadows ? prop_caster_pipeline(d.pipelines_) : nullptr;
    SDL_GPUColorTargetInfo colour{};
    colour.texture = d.shadow_colour_;
    colour.clear_color = SDL_FColor{1, 1, 1, 1};
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depth{};
    depth.texture = d.shadow_depth_;
    // This map's depth runs the ordinary way, with 1 as the far end, unlike the reversed depth of
    // the scene. The colour is cleared to 1 as well, so an empty texel reads as farthest.
    depth.clear_depth = 1;
    depth.load_op = SDL_GPU_LOADOP_CLEAR;
    depth.store_op = SDL_GPU_STOREOP_DONT_CARE;
    depth.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    depth.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    Frame map(d, fr.cmd, fr.set, f, fr.draws);
    map.pass = SDL_BeginGPURenderPass(fr.cmd, &colour, 1, &depth);
    if (!map.pass) return false;
    q9perf::perf_count(1, 1);
    // Skips repeated binds as Frame::bind does, but without the scene-depth forms, which do not
    // exist for this pass.
    auto use = [&](SDL_GPUGraphicsPipeline* pipeline) {
        if (pipeline != map.bound.pipeline) {
            SDL_BindGPUGraphicsPipeline(map.pass, pipeline);
            map.bound.pipeline = pipeline;
        }
    };
    int cars = 0, prop_count = 0;
    // A copy of the frame seen from the sun. The cars' uniforms come from the same builder as in
    // the scene, so the shadow has the shape of the car that is drawn.
    FrameParams sun = f;
    sun.view_proj = f.sun_vp;
    for (const DrawItem& item : fr.draws) {
        if (item.kind != 3 || item.overlay || item.index_count == 0) continue;
        // A car without coverage, or outside the square the map covers, is skipped before anything
        // is bound for it. Any other coverage goes on to the caster program.
        const int coverage = car_caster_coverage(item.car ? *item.car : no_car());
        if (coverage == 0 || !caster_in_sun_square(f.sun_vp, item.model, 0, true)) continue;
        use(caster);
        if (!map.buffers(item)) continue;
        const CarVertexUniforms vu = car_vertex_uniforms(sun, item);
        const ShadowCasterUniforms gate{{float(coverage), 0, 0, 0}};
        SDL_PushGPUVertexUniformData(fr.cmd, 0, &vu, sizeof vu);
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, &gate, sizeof gate);
        SDL_DrawGPUIndexedPrimitives(map.pass, item.index_count, 1, item.first_index, 0, 0);
        map.count_draw();
        ++cars;
    }
    if (props)
        for (const DrawItem& item : fr.draws) {
            if (item.kind != 1 || !item.sun_caster || item.overlay || item.effect || item.index_count == 0) continue;
            // Lines that are not late only subtract from the picture and have no body that could
            // cast a shadow.
            if (is_line_draw(item) && !item.late) continue;
            if (!caster_in_sun_square(f.sun_vp, item.model, item.radius, false)) continue;
            use(props);
            if (!map.buffers(item)) continue;
            VertexUniforms vu{};
            std::memcpy(vu.view_proj, f.sun_vp.data(), sizeof vu.view_proj);
            std::memcpy(vu.model, item.model.data(), sizeof vu.model);
            // A negative w selects the mesh's own vertex colours; the zeroed block would otherwise
            // stand for a black per-draw colour.
            vu.inst[3] = -1;
            // The second value says whether the prop is textured. A texture is bound in both
            // cases, because the pipeline expects one.
            const ShadowCasterUniforms gate{{255, item.textured ? 1.0f : 0.0f, 0, 0}};
            const SDL_GPUTextureSamplerBinding t{d.texture_for(item.texture), d.samplers_[kMainSampler]};
            SDL_BindGPUFragmentSamplers(map.pass, 0, &t, 1);
            SDL_PushGPUVertexUniformData(fr.cmd, 0, &vu, sizeof vu);
            SDL_PushGPUFragmentUniformData(fr.cmd, 0, &gate, sizeof gate);
            SDL_DrawGPUIndexedPrimitives(map.pass, item.index_count, 1, item.first_index, 0, 0);
            map.count_draw();
            ++prop_count;
        }
    map.end();
    if (!d.shadow_first_logged_) {
        d.shadow_first_logged_ = true;
        char extra[96] = "";
        if (f.prop_shadows) std::snprintf(extra, sizeof extra, " and %d prop casters (PROP SHADOWS)", prop_count);
        SDL_Log(
            "q9gfx: sun shadows: %u texels, kernel %s, strength %.2f, light (%.2f %.2f %.2f)%s, %d caster draws%s "
            "in the first frame",
            unsigned(n), f.shadow_wide == 1 ? "5x5" : "3x3", double(f.shadow_strength), double(f.shadow_light[0]),
            double(f.shadow_light[1]), double(f.shadow_light[2]), f.shadow_moon ? " (the moon)" : "", cars, extra);
    }
    return true;
}

// The sun flares over the scene, dimmed by the occlusion measured this frame.
void flares(Frame& fr, bool occluded) {
    SdlDevice& d = fr.d;
    const FrameParams& f = fr.f;
    if (f.flares.empty() || !d.texture_valid(f.flare_texture)) return;
    if (!fr.bind(sun_pipeline(d.pipelines_), false)) return;
    SunVertexUniforms vu{};
    // The uniform arrays are filled for at most 13 flares; any beyond that are left out.
    const size_t n = std::min<size_t>(f.flares.size(), 13);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(vu.rect[i], f.flares[i].rect.data(), sizeof vu.rect[i]);
        std::memcpy(vu.uv[i], f.flares[i].uv.data(), sizeof vu.uv[i]);
        std::memcpy(vu.rgb[i], f.flares[i].rgb.data(), sizeof vu.rgb[i]);
    }
    // The second value tells the program whether the sun's visible share was measured this frame.
    // When it was not, white is bound in the occlusion texture's place.
    const SunFragmentUniforms fu{{5, occluded ? 1.0f : 0.0f, 0, 0}};
    const SDL_GPUTextureSamplerBinding t[2] = {{d.texture_for(f.flare_texture), d.samplers_[kMainSampler]},
                                               {occluded ? d.occlusion_ : d.white_, d.samplers_[kSmoothSampler]}};
    SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 2);
    SDL_PushGPUVertexUniformData(fr.cmd, 0, &vu, sizeof vu);
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &fu, sizeof fu);
    // Six vertices, two triangles, for each flare, with corners taken from the uniforms: three
    // flares draw 18 vertices.
    SDL_DrawGPUPrimitives(fr.pass, Uint32(6 * n), 1, 0, 0);
    fr.count_draw();
}

// ---------------------------------------------------------------- [SECTION] Night: grading, glows, night lights and fixtures

// One full-screen triangle of the night program: the grading (mode 0) or
// the sky (mode 1) from the night copy.
void night_pass(Frame& fr, int mode, float kept) {
    SdlDevice& d = fr.d;
    // `kept` goes to night_uniforms as given. render_scene passes 0 when the night light pass
    // follows, as that pass brings the ambient share back itself.
    if (!fr.night_copy || !fr.bind(night_pipeline(d.pipelines_, mode), false)) return;
    const NightUniforms u = night_uniforms(fr.f, mode, kept);
    const SDL_GPUTextureSamplerBinding t{fr.night_copy, d.samplers_[kClampSampler]};
    SDL_BindGPUFragmentSamplers(fr.pass, 0, &t, 1);
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
    fullscreen_draw(fr.pass);
}

// The light glows: each draw with `light` through the light program.
void light_glows(Frame& fr) {
    SdlDevice& d = fr.d;
    SDL_GPUGraphicsPipeline* pipeline = headlight_pipeline(d.pipelines_);
    for (const DrawItem& item : fr.draws) {
        if (!item.light || item.overlay || item.index_count == 0) continue;
        // A missing pipeline would fail for every glow alike, so the loop ends; missing buffers
        // concern one draw only, so the next one is tried.
        if (!fr.bind(pipeline, false)) return;
        if (!fr.buffers(item)) continue;
        VertexUniforms vu{};
        std::memcpy(vu.view_proj, fr.f.view_proj.data(), sizeof vu.view_proj);
        std::memcpy(vu.model, item.model.data(), sizeof vu.model);
        vu.inst[3] = -1;
        const LightUniforms fu{{item.light_shape[0], item.light_shape[1], item.light_shape[2], item.light_shape[3]}};
        // The glow samples the ungraded picture, since the target underneath has already been
        // darkened by the grading.
        const SDL_GPUTextureSamplerBinding t{fr.night_copy, d.samplers_[kClampSampler]};
        SDL_BindGPUFragmentSamplers(fr.pass, 0, &t, 1);
        SDL_PushGPUVertexUniformData(fr.cmd, 0, &vu, sizeof vu);
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, &fu, sizeof fu);
        SDL_DrawGPUIndexedPrimitives(fr.pass, item.index_count, 1, item.first_index, 0, 0);
        fr.count_draw();
    }
}

// The night light pass; `shadows` when it takes the sun shadow map.
void night_lights(Frame& fr, bool shadows) {
    SdlDevice& d = fr.d;
    const int w = fr.set.width, h = fr.set.height;
    BeamUniforms u{};
    if (!fr.depth_source || !beam_uniforms(fr.f, w, h, shadows, d.shadow_n_, &u)) return;
    const PixelRect rect = beam_scissor(fr.f, w, h, shadows);
    // The scissor confines the full-screen pass to the part the lights can reach. An empty
    // rectangle means that none of it is on screen.
    if (!rect.full && rect.w == 0) return;
    if (!fr.bind(beam_pipeline(d.pipelines_), false)) return;
    // The third slot has to be filled even without a shadow map, so the scene's depth is bound
    // there a second time.
    const SDL_GPUTextureSamplerBinding t[3] = {
        {fr.night_copy, d.samplers_[kClampSampler]},
        {fr.depth_source, d.samplers_[kClampSampler]},
        {shadows ? d.shadow_colour_ : fr.depth_source, d.samplers_[kClampSampler]}};
    SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 3);
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
    if (!rect.full) fr.scissor(rect);
    fullscreen_draw(fr.pass);
    // fullscreen_draw has already raised the performance counter, so only the other two counters
    // of count_draw are raised here.
    ++d.stats_.draws;
    ++d.draws_issued_;
    // A scissor lasts as long as its pass. Without this the night sky and the fixtures would be
    // cut to the lights' rectangle.
    if (!rect.full) fr.scissor(PixelRect{});
}

// The fixture pass of one draw; false only when its pipeline cannot be made.
bool fixture_pass(Frame& fr, const DrawItem& item, SDL_GPUTexture* source, int mode) {
    SdlDevice& d = fr.d;
    // A draw that does not qualify or lacks its buffers returns true, so the caller's loop goes on
    // to the next. False makes the caller stop.
    if (!fixture_draw(item, mode)) return true;
    const auto buffer_ok = [&](int id) { return id >= 0 && size_t(id) < d.buffers_.size() && d.buffers_[size_t(id)]; };
    if (!buffer_ok(item.vertex_buffer) || !buffer_ok(item.index_buffer)) return true;
    if (!fr.bind(fixture_pipeline(d.pipelines_), false)) return false;
    fr.buffers(item);
    // The vertex uniforms are built as for the normal scene draw, so the fixture lands on the same
    // pixels and depth as the mesh it lights.
    DrawContext c = fr.ctx;
    c.mode = kDrawScene;
    c.writes_depth = false;
    const VertexUniforms vu = mesh_vertex_uniforms(fr.f, item, c);
    const EmissiveUniforms fu = emissive_uniforms(fr.f, item, mode);
    const SDL_GPUTextureSamplerBinding t[2] = {{d.texture_for(item.texture), d.samplers_[kMainSampler]},
                                               {source, d.samplers_[kClampSampler]}};
    SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 2);
    SDL_PushGPUVertexUniformData(fr.cmd, 0, &vu, sizeof vu);
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &fu, sizeof fu);
    SDL_DrawGPUIndexedPrimitives(fr.pass, item.index_count, 1, item.first_index, 0, 0);
    fr.count_draw();
    return true;
}

// ---------------------------------------------------------------- [SECTION] Photo motion blur

// FNV-1a over everything that shapes the photo.
struct Fnv {
    // The 64-bit FNV offset basis. Starting from 0 instead would make leading zero bytes vanish,
    // because 0 times the prime stays 0.
    uint64_t h = 14695981039346656037ull;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the raw bytes of a value, so T must not contain padding, whose bytes may differ
    // between equal values. That is why flares, lamps and draws are added member by member.
    template <typename T>
    void add(const T& v) {
        bytes(&v, sizeof v);
    }
};

// The key under which an accumulated photo stays usable: photo_blur starts over when it changes. A
// new field that alters the picture has to be added here, or a window would go on showing the old
// photo.
uint64_t photo_hash(const SdlDevice& d, const TargetSet& set, const FrameParams& f,
                    const std::vector<DrawItem>& draws) {
    Fnv h;
    h.add(set.width), h.add(set.height);
    h.add(f.view_proj), h.add(f.blur_eye), h.add(f.blur_shift), h.add(f.blur_rot_open), h.add(f.blur_rot_close);
    h.add(f.shutter), h.add(f.blur_frames);
    // Only the boxes in use are hashed, so leftovers in the other slots do not restart the photo.
    const int boxes = std::clamp(f.blur_box_count, 0, 8);
    h.add(boxes);
    for (int i = 0; i < boxes; ++i) h.add(f.blur_boxes[size_t(i)]);
    h.add(f.fixture_level), h.add(f.fixture_style), h.add(f.car_look), h.add(f.clear_colour), h.add(f.light_dir);
    h.add(f.eye), h.add(f.right), h.add(f.sun), h.add(f.no_specular), h.add(f.sun_colour), h.add(f.colour_scale);
    h.add(f.line_fade), h.add(f.fog), h.add(f.fog_colour), h.add(f.fog_on), h.add(f.car_sun_colour), h.add(f.car_sun);
    for (const Flare& fl : f.flares) h.add(fl.rect), h.add(fl.uv), h.add(fl.rgb);
    h.add(f.flare_texture), h.add(f.sun_box), h.add(f.sun_occlusion);
    h.add(f.night), h.add(f.night_tint), h.add(f.night_saturation), h.add(f.night_gamma), h.add(f.night_scale);
    h.add(f.night_sky), h.add(f.night_zenith), h.add(f.night_horizon), h.add(f.night_cloud), h.add(f.night_stars);
    h.add(f.moon_dir), h.add(f.moon_colour), h.add(f.moon_size), h.add(f.moon_glow), h.add(f.car_moon);
    h.add(f.car_night), h.add(f.surf_face), h.add(f.surf_compress), h.add(f.beams), h.add(f.beam_count);
    for (const BeamLight& b : f.beam_lights) h.add(b.position), h.add(b.direction), h.add(b.level);
    h.add(f.beam_tint), h.add(f.beam_cone), h.add(f.beam_core), h.add(f.beam_range), h.add(f.night_ambient);
    h.add(f.night_ambient_scale), h.add(f.ambient_range), h.add(f.fixture_night_level), h.add(f.fixture_edges);
    h.add(f.night_fixtures), h.add(f.fixture_tint), h.add(f.lamp_count);
    for (const Lamp& l : f.lamps) h.add(l.position), h.add(l.colour), h.add(l.level), h.add(l.scale);
    h.add(f.lamp_shape), h.add(f.glow_count);
    for (const Glow& g : f.glows) h.add(g.position), h.add(g.direction), h.add(g.size), h.add(g.level);
    h.add(f.glow_shape), h.add(f.sun_shadows), h.add(f.sun_vp), h.add(f.sun_extent), h.add(f.sun_fade);
    h.add(f.shadow_strength), h.add(f.shadow_floor), h.add(f.shadow_texels), h.add(f.shadow_wide);
    h.add(f.prop_shadows), h.add(f.relief), h.add(f.sheen), h.add(f.relief_distance), h.add(f.relief_up);
    h.add(f.fresnel), h.add(f.ao), h.add(f.ao_radius), h.add(f.wetness), h.add(f.surface_debug);
    for (const DrawItem& item : draws) {
        // Overlays are drawn after the blur has been composited, so a changing overlay must not
        // throw away the sub-frames gathered so far.
        if (item.overlay) continue;
        h.add(item.vertex_buffer), h.add(item.index_buffer), h.add(item.first_index), h.add(item.index_count);
        // The resolved texture is hashed rather than the id, so switching between an original and
        // its alias changes the key even though the draw list is the same.
        h.add(d.texture_for(item.texture));
        h.add(item.blend), h.add(item.tint), h.add(item.desaturate), h.add(item.shelter), h.add(item.model);
        h.add(item.shading), h.add(item.alpha_ref), h.add(item.kind), h.add(item.shade_type), h.add(item.spec_scale);
        h.add(item.spec_power), h.add(item.inst), h.add(item.gs_test), h.add(item.textured), h.add(item.alpha);
        h.add(item.cull), h.add(item.uv_scroll), h.add(item.late), h.add(item.light), h.add(item.light_shape);
        h.add(item.after_night), h.add(item.emissive), h.add(item.emissive_level), h.add(item.emissive_size);
        h.add(item.fixture_lit), h.add(item.fixture_alt), h.add(item.effect), h.add(item.gs_alpha);
        h.add(item.clamp_uv), h.add(item.keep_alpha);
        // The contents count, not the shared pointer: a CarParams built anew with equal values
        // gives the same key and keeps the photo.
        if (item.car) {
            const CarParams& c = *item.car;
            h.add(c.sh), h.add(c.light), h.add(c.irradiance_k), h.add(c.view_dir), h.add(c.base), h.add(c.full);
            h.add(c.env_colour), h.add(c.textured_alpha), h.add(c.door), h.add(c.alpha_level), h.add(c.env_mode);
            h.add(d.texture_for(c.env_texture)), h.add(c.env_bright), h.add(c.refl_strength), h.add(c.env_capture);
            h.add(c.open), h.add(c.zone_count), h.add(c.zones), h.add(c.paint_mode), h.add(c.paint), h.add(c.paint2);
            h.add(c.paint3), h.add(c.paint4), h.add(c.paint_scale), h.add(d.texture_for(c.paint_texture));
        }
    }
    return h.h;
}

// The photo blur's four textures at the set's size; false (logged once for
// the run) when they cannot be had.
bool blur_targets(SdlDevice& d, TargetSet& set) {
    const int w = set.width, h = set.height;
    // One texel stands for a tile of 32 x 32 pixels, rounded up so that the edges are covered:
    // 1920 x 1080 gives 60 x 34.
    const int tw = std::max((w + 31) >> 5, 1), th = std::max((h + 31) >> 5, 1);
    const int sizes[4][2] = {{w, h}, {w, h}, {tw, th}, {tw, th}};
    bool ok = true;
    for (size_t i = 0; i < 4 && ok; ++i)
        ok = sized(d.gpu_, set.blur[i], set.blur_size[i], kSceneFormat, sizes[i][0], sizes[i][1]) != nullptr;
    if (!ok && !d.blur_buffers_logged_) {
        d.blur_buffers_logged_ = true;
        SDL_Log("q9gfx: photo motion blur: its buffers (%ux%u) could not be made: %s (photo mode without the blur)",
                unsigned(w), unsigned(h), SDL_GetError());
    }
    return ok;
}

// Indices into set.blur. They follow the order of the sizes in blur_targets: two textures of the
// picture's size, then two of tile size.
enum BlurTexture { kVelocity, kAccumulation, kTileMax, kNeighbourMax };

// The blur step: the velocity passes and the sub-frames into the
// accumulation (one a frame on the window's sets, all N otherwise); the
// picture to composite, or null.
SDL_GPUTexture* photo_blur(Frame& fr, uint64_t hash) {
    SdlDevice& d = fr.d;
    TargetSet& set = fr.set;
    Pipelines& p = d.pipelines_;
    SDL_GPUGraphicsPipeline* pipes[3] = {motion_pipeline(p, 0), motion_pipeline(p, 1), motion_pipeline(p, 2)};
    MotionUniforms u{};
    if (!pipes[0] || !pipes[1] || !pipes[2] || !motion_uniforms(fr.f, set.width, set.height, &u)) return nullptr;
    const bool window = d.window_side_set(set);
    const int n = blur_frame_count(fr.f.blur_frames);
    // A window set keeps its sub-frames from frame to frame while the hash stays the same. Any
    // other set starts over on every call, since it has to deliver a finished picture at once.
    if (hash != set.word || !window) {
        set.blur_count = 0;
        set.word = hash;
    }
    // Nothing is left to add, so the stored picture is returned without a pass. This lets
    // render_scene do without depth once a photo is complete.
    if (set.blur_count >= n) return set.blur[kAccumulation];
    SDL_GPUTexture* scene = fr.picture();
    // Opens the pass in one of three ways. The first sub-frame clears the accumulation, later ones
    // (pipe 1) load it because they blend onto it, and the remaining steps overwrite their target
    // and need neither.
    auto run = [&](SDL_GPUTexture* target, int pipe, bool clear, SDL_GPUTexture* src, SDL_GPUTexture* vel,
                   SDL_GPUTexture* depth) {
        SDL_GPURenderPass* pass;
        if (clear) {
            SDL_GPUColorTargetInfo info{};
            info.texture = target;
            info.clear_color = SDL_FColor{0, 0, 0, 0};
            info.load_op = SDL_GPU_LOADOP_CLEAR;
            info.store_op = SDL_GPU_STOREOP_STORE;
            pass = SDL_BeginGPURenderPass(fr.cmd, &info, 1, nullptr);
            if (pass) q9perf::perf_count(1, 1);
        } else if (pipe == 1) {
            SDL_GPUColorTargetInfo info{};
            info.texture = target;
            info.load_op = SDL_GPU_LOADOP_LOAD;
            info.store_op = SDL_GPU_STOREOP_STORE;
            pass = SDL_BeginGPURenderPass(fr.cmd, &info, 1, nullptr);
            if (pass) q9perf::perf_count(1, 1);
        } else {
            pass = plain_pass(fr.cmd, target);
        }
        if (!pass) return false;
        SDL_BindGPUGraphicsPipeline(pass, pipes[pipe]);
        const SDL_GPUTextureSamplerBinding t[3] = {{src, d.samplers_[kEffectClampSampler]},
                                                   {vel, d.samplers_[kClampSampler]},
                                                   {depth, d.samplers_[kClampSampler]}};
        SDL_BindGPUFragmentSamplers(pass, 0, t, 3);
        SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
        fullscreen_draw(pass);
        SDL_EndGPURenderPass(pass);
        return true;
    };
    // Each step feeds the next: velocity from depth, the largest velocity in each tile, the
    // largest among neighbouring tiles, then the sub-frames. The numbers in a[0] are the program's
    // modes, 0, 3, 4 and 1, not the order of the steps.
    auto& b = set.blur;
    u.a[0] = 0;
    if (!fr.depth_source || !run(b[kVelocity], 0, false, scene, d.white_, fr.depth_source)) return nullptr;
    u.a[0] = 3;
    if (!run(b[kTileMax], 0, false, scene, b[kVelocity], d.white_)) return nullptr;
    u.a[0] = 4;
    if (!run(b[kNeighbourMax], 0, false, scene, b[kTileMax], d.white_)) return nullptr;
    u.a[0] = 1;
    // A window set adds one sub-frame per call, so the photo refines on screen over several
    // frames. Every other set loops until all n are recorded in this command buffer.
    do {
        u.a[2] = blur_subframe_offset(set.blur_count);
        // Mixed with these weights the accumulation stays a plain average: with 1, 1/2 and 1/3,
        // each of three sub-frames ends up with a third of the picture.
        u.a[3] = 1.0f / float(set.blur_count + 1);
        if (!run(b[kAccumulation], 1, set.blur_count == 0, scene, b[kVelocity], b[kNeighbourMax])) return nullptr;
        ++set.blur_count;
    } while (!window && set.blur_count < n);
    return b[kAccumulation];
}

// The photo's result copied into the resumed scene (or the debug view).
void photo_composite(Frame& fr, SDL_GPUTexture* result) {
    SdlDevice& d = fr.d;
    MotionUniforms u{};
    // Without a result nothing is drawn, and the resumed scene shows through unblurred.
    if (!result || !motion_uniforms(fr.f, fr.set.width, fr.set.height, &u)) return;
    if (!fr.bind(motion_pipeline(d.pipelines_, 2), false)) return;
    u.a[0] = 2;
    auto& b = fr.set.blur;
    if (d.motion_debug_) u.a[2] = 1;
    const SDL_GPUTextureSamplerBinding t[3] = {{result, d.samplers_[kClampSampler]},
                                               {b[kVelocity], d.samplers_[kClampSampler]},
                                               {b[kNeighbourMax], d.samplers_[kClampSampler]}};
    SDL_BindGPUFragmentSamplers(fr.pass, 0, t, 3);
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
    fullscreen_draw(fr.pass);
}

// ---------------------------------------------------------------- [SECTION] Lens drops and overlays

void lens_drops(Frame& fr) {
    SdlDevice& d = fr.d;
    // The drops sample the night copy, so they appear only in frames that have one.
    if (!fr.night_copy || fr.f.drop_count < 1 || !fr.bind(drops_pipeline(d.pipelines_), false)) return;
    const DropUniforms u = drop_uniforms(fr.f);
    const SDL_GPUTextureSamplerBinding t{fr.night_copy, d.samplers_[kSmoothSampler]};
    SDL_BindGPUFragmentSamplers(fr.pass, 0, &t, 1);
    SDL_PushGPUFragmentUniformData(fr.cmd, 0, &u, sizeof u);
    fullscreen_draw(fr.pass);
}

// The overlay draws of a part (0 all, 1 up to the last depth-tested one, 2
// after it) inside the open pass; a run of subtractive overlays ends with
// a clamp.
void draw_overlays(Frame& fr, int part) {
    q9perf::Scope scope(12);
    // `scissored` records that the pass's scissor is narrowed, `subtracted` that the last overlays
    // still owe a clamp. Both start false, so the pass has to be handed over with its scissor
    // fully open.
    bool scissored = false, subtracted = false;
    const auto whole = [&] {
        if (scissored) fr.scissor(PixelRect{});
        scissored = false;
    };
    for (size_t i : overlay_part(fr.draws, part)) {
        const DrawItem& item = fr.draws[i];
        const bool sub = subtractive_overlay(item);
        // One clamp serves a whole run of subtractive overlays and waits for the first draw of
        // another sort. It is a full-screen draw, so the scissor has to be opened before it.
        if (subtracted && !sub) {
            whole();
            fr.clamp();
            subtracted = false;
        }
        const PixelRect rect = overlay_scissor(item.scissor, fr.set.width, fr.set.height);
        if (!rect.full) {
            fr.scissor(rect);
            scissored = true;
        } else {
            whole();
        }
        fr.draw_item(item, kDrawScene);
        subtracted = subtracted || sub;
    }
    // Leaves the scissor open for whoever uses the pass next, and for the clamp owed when the list
    // ends with a subtractive overlay.
    whole();
    if (subtracted) fr.clamp();
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] The scene in order: render_scene

bool SdlDevice::window_side_set(const TargetSet& set) const {
    // Compares addresses, so the argument must be one of the device's own sets; a copy would count
    // as not belonging to the window.
    if (&set == &window_set_ || &set == &window_scaled_) return true;
    for (const auto* views : {&window_views_, &window_scaled_views_})
        for (const TargetSet& s : *views)
            if (&set == &s) return true;
    return false;
}

SDL_GPUTexture* SdlDevice::capture_texture(int id) const {
    // Car draws carry these ids in env_capture. Any other value, the default 0 included, gives
    // null, and draw_item then binds white.
    if (id != kCaptureSlot0 && id != kCaptureSlot1) return nullptr;
    const CaptureSlot& c = captures_[size_t(id - kCaptureSlot0)];
    // A slot is invalid while capture_environment redraws it and after a capture that failed, so
    // half-made atlases are not sampled.
    if (!c.valid) return nullptr;
    return c.resolve ? c.resolve : c.colour;
}

// Draws one frame into `set` without presenting it. One Frame carries the pass from segment to
// segment, and whenever a segment cannot begin the function returns without marking the contents
// valid. With scaled_overlays_only just the overlays up to the last depth-tested one are drawn;
// the rest are left to the caller.
void SdlDevice::render_scene(SDL_GPUCommandBuffer* cmd, TargetSet& set, const FrameParams& params,
                             const std::vector<DrawItem>& draws, bool with_overlays, bool scaled_overlays_only,
                             int line_height) {
    q9perf::Scope scope(10);
    Frame fr(*this, cmd, set, params, draws);
    // The target's size, the line scale and the light.
    fr.ctx.target_w = float(set.width);
    fr.ctx.target_h = float(set.height);
    fr.ctx.line_scale = line_scale_for(set.height, line_height, min_line_scale_);
    fr.ctx.light = plain_light(params.light_dir);

    // The sun occlusion pass, for the flares, before the scene.
    const bool occluded =
        !params.flares.empty() && params.sun_occlusion && sun_box_valid(params.sun_box) && sun_occlusion(fr);

    // Which post effects are asked for.
    const bool spin = params.spin_strength > 0;
    // The plain blur wins over the masked one, so at most one of them runs and effects_left counts
    // them as one.
    const bool masked = !spin && params.zoom_strength > 0 && texture_valid(params.zoom_mask);
    const bool bloom_on = params.bloom_strength > 0 && params.bloom;
    const bool ao_wanted = params.ao > 0;
    // The same half-pixel limit as in dof_passes, applied early so that the scene pass is not
    // broken off for an effect that would not run.
    const bool dof_wanted = params.dof && params.dof_size > 0 && dof_radius(params.dof_size, set.height) >= 0.5f;

    // The night copy, the sun shadow map, and whether the night light pass is wanted.
    SDL_GPUTexture* night_copy = nullptr;
    if (params.night && pipelines_.shaders[kNightFrag]) {
        if (!set.post[kNightCopy])
            set.post[kNightCopy] =
                make_texture(gpu_, kSceneFormat, set.width, set.height, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
        night_copy = set.post[kNightCopy];
    }
    fr.night_copy = night_copy;
    // Follows the texture, not params.night: when the copy could not be made the whole frame is
    // shaded as a day frame.
    fr.ctx.night = night_copy != nullptr;
    // The map is a render pass of its own, and passes cannot nest, so it has to be finished before
    // the scene pass opens.
    const bool shadow_ready = !capturing_ && sun_shadow_map(fr);
    // The pass needs the ungraded picture and something to add: lights in use, a noticeable
    // ambient share or a sun shadow map. Without its program the frame falls back to the glows.
    const bool lights_wanted = night_copy && params.beams &&
                               (night_lights_in_use(params) || ambient_share(params) > 0.001f || shadow_ready) &&
                               pipelines_.shaders[kBeamFrag];

    // The photo blur: complete on a window set when its picture is unchanged.
    bool photo_wanted = params.photo_blur && !photo_blur_failed_;
    if (photo_wanted && !motion_available(pipelines_)) {
        photo_blur_failed_ = true;  // logged once; off for the run
        photo_wanted = false;
    }
    const uint64_t hash = photo_wanted ? photo_hash(*this, set, params, draws) : 0;
    // The window already holds this very picture with all its sub-frames, so neither depth nor new
    // blur passes are needed.
    const bool photo_complete = photo_wanted && window_side_set(set) && hash == set.word &&
                                set.blur_count >= blur_frame_count(params.blur_frames) && set.blur[kAccumulation];

    // Depth for its readers (occlusion, depth of field, night lights, photo
    // blur): the scene's own depth, or the pre-pass.
    const bool ao_on = ao_wanted && ao_available(pipelines_);
    const bool depth_needed = ao_on || dof_wanted || lights_wanted || (photo_wanted && !photo_complete);
    // All readers of the depth stand or fall with this one flag: ambient occlusion, depth of
    // field, the night light pass and a photo that is not yet complete.
    const bool tools = depth_needed && dof_available(pipelines_);
    const bool lights_on = lights_wanted && tools;
    // blur_targets comes last in the chain, so the four large textures are made only when a photo
    // is really going to be shown.
    const bool photo_on = photo_wanted && (photo_complete || tools) && blur_targets(*this, set);
    // Mode 2 keeps scene depth for the night light pass; other frames use the pre-pass.
    const bool depth_mode_allows = scene_depth_mode_ == 1 || (scene_depth_mode_ == 2 && lights_wanted);
    // The order matters here: scene_depth_targets allocates and may note a lasting failure, so it
    // is asked only after all the rest holds. With occlusion the late draws enter the depth by
    // maximum, which takes a format that can blend.
    const bool use_scene_depth = tools && scene_depth_on_ && depth_mode_allows && !scene_depth_failed_ &&
                                 (!ao_on || r32f_blends_) && scene_depth_targets(*this, set);
    // The night light pass is given the sun shadow map itself, so the meshes leave it out then;
    // otherwise the shadow would be applied twice.
    fr.shadowed = shadow_ready && !lights_on;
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
        // The pre-pass runs even without ambient occlusion, since it also sets depth_source for
        // the depth of field, the night lights and the photo blur.
        if (depth_prepass(fr) && ao_on) ao_ready = ambient_occlusion(fr);
    }
    if (use_scene_depth) fr.depth_target = set.post[kSceneDepth];

    // The lean bloom: the scene resolves into the bloom's own target and
    // the bloom goes back into the resumed multisampled scene.
    const bool lean = samples_ > 1 && bloom_on && !params.low_res && !photo_on &&
                      (bloom_lean_ > 0 || (bloom_lean_ < 0 && lean_bloom_env())) && pipelines_.shaders[kPostLeanFrag];
    if (lean) {
        if (!set.post[kBloomResolve])
            set.post[kBloomResolve] =
                make_texture(gpu_, kSceneFormat, set.width, set.height, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
        // If the texture is missing, resolve_into stays the set's own and the bloom takes its
        // ordinary path; lean_now finds that out later.
        if (set.post[kBloomResolve]) fr.resolve_into = set.post[kBloomResolve];
    }
    // Kept because resolve_into points at the night copy for one segment and has to come back
    // afterwards.
    SDL_GPUTexture* final_resolve = fr.resolve_into;
    // The pass breaks still to come. Each effect lowers it before it resumes, which tells begin
    // whether to store the samples once more. With night and bloom it starts at 2: the segment
    // after the night copy still stores, the one after the bloom does not.
    int effects_left =
        int(night_copy != nullptr) + int(photo_on) + int(bloom_on) + int(spin || masked) + int(dof_wanted && tools);
    const bool ao_in_pass = ao_on && use_scene_depth;
    // With multisampling the segment that ends at the night sequence
    // resolves into the night copy.
    if (night_copy && samples_ > 1 && !ao_in_pass) fr.resolve_into = night_copy;
    // Occlusion inside the pass adds a break of its own that effects_left does not count.
    if (!fr.begin(ao_in_pass || effects_left > 0)) return;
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
        // Now that the writers are done and the pass has ended, the depth can be sampled. The
        // occlusion needs it at once, and the later effects use the same texture.
        fr.depth_source = fix_depth(fr);
        ao_ready = ambient_occlusion(fr);
        fr.depth_target = nullptr;  // its writers are done
        // Only this segment ends at the night sequence. Had the resolve been redirected earlier,
        // the break for the occlusion would have filled the copy with an unfinished picture.
        if (night_copy && samples_ > 1) fr.resolve_into = night_copy;
        if (!fr.begin(effects_left > 0)) return;
    }
    // ao_ready holds only when both half-size passes ran this frame; without them the blurred
    // texture would be old or missing.
    if (ao_ready) ao_composite(fr);
    if (positive_any(params.sun_colour) && fr.bind(fullscreen_pipeline(pipelines_, kSceneFormat, true), false)) {
        const SpecularUniforms u{{params.sun_colour[0], params.sun_colour[1], params.sun_colour[2], 0}};
        SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
        fullscreen_draw(fr.pass);
    }
    // Phases 3 and 4.
    for (int which : {3, 4}) {
        if (fr.clamp_owed) fr.clamp();
        fr.phase(which);
    }
    if (fr.clamp_owed) fr.clamp();
    // Phase 5: the late draws, or the night sequence.
    if (!night_copy) {
        // By day the lit fixtures get white for their source picture; there is no night copy to
        // sample.
        if (params.fixture_level > 0)
            for (const DrawItem& item : draws)
                if (!fixture_pass(fr, item, white_, kLitFixtures)) break;
        fr.phase(5);
    } else {
        // The late draws but the effects kept for after the night.
        for (const DrawItem& item : draws) {
            // Effects marked after_night would be darkened by the grading, so they wait until the
            // fixtures have been drawn.
            if (scene_phase(item) != 5 || (item.effect && item.after_night)) continue;
            // The same rule as in Frame::phase, which is not used here because it cannot leave out
            // the after_night effects.
            if (fr.clamp_owed && (item.kind == 3 || item.blend == 2)) fr.clamp();
            fr.draw_item(item, kDrawScene);
        }
        if (fr.clamp_owed) fr.clamp();
        // The day picture into the night copy.
        --effects_left;
        fr.suspend();
        // With multisampling the end of the segment has already resolved the picture into the
        // night copy. With one sample there is no resolve, so it is copied explicitly.
        if (samples_ == 1) {
            if (SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd)) {
                SDL_GPUTextureLocation src{set.colour, 0, 0, 0, 0, 0};
                SDL_GPUTextureLocation dst{night_copy, 0, 0, 0, 0, 0};
                SDL_CopyGPUTextureToTexture(copy, &src, &dst, Uint32(set.width), Uint32(set.height), 1, false);
                SDL_EndGPUCopyPass(copy);
            }
        }
        // The scene pass resumed.
        fr.resolve_into = final_resolve;
        // The colour target still holds the day picture. The grading draws over it and reads the
        // original colours from the copy, since it cannot sample its own target.
        if (!fr.begin(effects_left > 0)) return;
        // Grading, the light back (the night lights or the glows), the night
        // sky, the fixtures.
        night_pass(fr, 0, lights_on ? 0.0f : params.night_ambient * params.night_ambient_scale);
        // One or the other, never both: the night light pass needs depth and its program, the
        // glows need only the draws marked with `light`.
        if (lights_on)
            night_lights(fr, shadow_ready);
        else
            light_glows(fr);
        night_pass(fr, 1, 0);
        if (params.night_fixtures) {
            for (const DrawItem& item : draws)
                if (!fixture_pass(fr, item, night_copy, kNightFixtures)) break;
        } else if (params.fixture_level > 0) {
            for (const DrawItem& item : draws)
                if (!fixture_pass(fr, item, white_, kLitFixtures)) break;
        }
        // The effects after the night, ungraded.
        for (const DrawItem& item : draws)
            if (item.late && item.effect && item.after_night && !item.overlay && !item.light)
                fr.draw_item(item, kDrawScene);
    }
    // Phase 6: the effects that read the picture end the pass and resume it.
    {
        q9perf::Scope post(11);
        if (photo_on) {
            --effects_left;
            fr.suspend();
            SDL_GPUTexture* result = photo_blur(fr, hash);
            // The pass has to be resumed even when the blur gave nothing, because the remaining
            // effects and the overlays still draw into it.
            if (!fr.begin(effects_left > 0)) return;
            photo_composite(fr, result);
        }
        if (bloom_on) {
            --effects_left;
            fr.suspend();
            // Taken before resolve_into changes: in the lean form this is the bloom's own target,
            // which the composite samples again below.
            SDL_GPUTexture* scene = fr.picture();
            SDL_GPUTexture* image = bloom(fr, scene);
            // True only when the scene really was resolved into the bloom's own target, so the
            // branch below follows what happened, not what was asked for.
            const bool lean_now = fr.resolve_into && fr.resolve_into != set.resolve;
            // From here on the scene resolves into the set's own texture again, the one that
            // present reads.
            fr.resolve_into = set.resolve;
            if (!fr.begin(effects_left > 0)) return;
            // The soft form goes in weaker: a strength of 0.5 becomes 0.3.
            const float strength = params.bloom_strength * (params.bloom_soft ? 0.6f : 1.0f);
            if (lean_now) {
                // The resolved scene plus the bloom, over every sample.
                if (image && fr.bind(bloom_pipeline(pipelines_, kBloomLean), false)) {
                    PostUniforms u{};
                    // The lean program gets softness as a flag, whereas the ordinary path below
                    // expresses it by choosing the screen pipeline instead of the additive one.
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
        // Placed after the bloom, so the flares do not feed it, and before the zoom blur and the
        // depth of field, which therefore act on them.
        flares(fr, occluded);
        if (spin || masked) {
            --effects_left;
            fr.suspend();
            PostUniforms unused{};
            BlurUniforms u{};
            SDL_GPUTexture* image = zoom_blur(fr, fr.picture(), masked, &unused);
            // Only the first block matters to the composite: its mode, strength, gain and mirror
            // flag. The rest of the blur's uniforms stay zero.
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
        if (dof_wanted && tools) {
            --effects_left;
            fr.suspend();
            DofUniforms u{};
            const bool ran = dof_passes(fr, fr.picture(), &u);
            // No effect after this one breaks the pass, so this is always the last segment and its
            // samples need not be stored.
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
        lens_drops(fr);
    }
    // Split-screen views come without overlays; theirs are drawn later over the composed picture.
    if (with_overlays) draw_overlays(fr, scaled_overlays_only ? 1 : 0);
    fr.end();
    // Reached only when every segment could begin, so a frame that was broken off does not count
    // as contents.
    set.contents_valid = true;
}

// ---------------------------------------------------------------- [SECTION] The present pass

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
    // Carries the scale by which Frame::begin divided the clear colour, together with the device's
    // dither setting.
    const PresentUniforms uniforms{{params.colour_scale, dither_, 0, 0}};
    SDL_PushGPUFragmentUniformData(cmd, 0, &uniforms, sizeof uniforms);
    fullscreen_draw(pass);
    SDL_EndGPURenderPass(pass);
    // Set only after the output was really drawn; both early returns above leave it as it was.
    set.finished_frame = true;
}

// ---------------------------------------------------------------- [SECTION] Render scale and mirror mode

double SdlDevice::supersample_budget() {
    // A negative budget means that it has not been worked out yet, so memory is asked for and
    // logged a single time.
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
    // Only scales above 1 go through the memory cap. Zero, a negative number and NaN all count as
    // 1.
    if (!(requested > 1)) return requested > 0 ? requested : 1.0f;
    // After targets of a larger size have failed once, this set stays at 100% while the flag
    // stands, instead of failing again every frame.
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
    // An offscreen shot has to fit beside the window's scaled set, which stays allocated
    // meanwhile, so that set's bytes are charged to the budget.
    if (!window_side && window_scaled_.width > 0)
        in.other_bytes = double(window_scaled_.width) * double(window_scaled_.height) * bpp;
    const float s = capped_scale(in);
    if (!window_side && in.other_bytes > 0) {
        // Asks what the scale would be without the window's set. If it would be more than half a
        // percent higher, that set is the limit, and the shot is taken at 100% rather than at a
        // reduced scale.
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
    // Logged once for an output size until the size changes, and only when the cap took away more
    // than half a percent.
    if (s < requested - 0.005f && scale_logged_ != std::array<int, 2>{out.width, out.height}) {
        scale_logged_ = {out.width, out.height};
        // Rounded to the nearest pixel as render_with_scale does, so the log names the real size:
        // 1.5 x 1281 = 1921.5 gives 1922.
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
    // Made on first use and then kept in the set. If it cannot be made, the unflipped picture is
    // returned, so the caller always has something to show.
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
    // The flip goes into a second texture because a picture cannot be mirrored in place. Both have
    // the same size, so nearest filtering copies the pixels one to one.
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

// Draws a frame for `out` and presents it. When the scaled targets cannot be made, control falls
// through to the last step, so the frame is still drawn at the output's own size.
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
        // Frames submitted earlier may still use the scaled sets, so the GPU has to be idle before
        // they are freed.
        SDL_WaitForGPUIdle(gpu_);
        free_target_set(window_scaled_);
        free_target_set(offscreen_scaled_);
    }
    const bool window_side = &out == &window_set_;
    scaled_asked_ = false;
    // 2. The scaled path.
    if (std::fabs(render_scale_ - 1.0f) >= 0.001f || mirror) {
        const float s = effective_scale(out, mirror);
        // Asked a second time because the memory cap may have brought the scale back to 1. A
        // mirrored frame takes the separate set even then, as it needs the flipped copy.
        if (std::fabs(s - 1.0f) >= 0.001f || mirror) {
            scaled_asked_ = true;
            TargetSet& scaled = window_side ? window_scaled_ : offscreen_scaled_;
            const int sw = std::max(1, int(std::floor(double(s) * out.width + 0.5)));
            const int sh = std::max(1, int(std::floor(double(s) * out.height + 0.5)));
            if (ensure_targets(scaled, kSceneFormat, sw, sh, false)) {
                // Read by render_scene for the line scale. It goes back to 1 right after the call,
                // or a later unscaled frame would inherit it.
                min_line_scale_ = s;
                // The last argument is the height at the chosen scale: 1080 lines at 1.5 give
                // 1620.
                render_scene(cmd, scaled, params, draws, true, true, int(std::lround(double(s) * out.height)));
                min_line_scale_ = 1;
                SDL_GPUTexture* source = mirror_source(cmd, scaled, mirror);
                // The resample into the output set's colour.
                SDL_GPUGraphicsPipeline* pipeline = bloom_pipeline(pipelines_, kBloomAdditive);
                if (SDL_GPURenderPass* pass = begin_cleared_pass(cmd, out.colour, out.resolve, out.depth)) {
                    q9perf::perf_count(1, 1);
                    if (pipeline) {
                        const bool differ = sw != out.width || sh != out.height;
                        const bool down = s > 1 && differ;
                        PostUniforms u{};
                        u.a[0] = 4;
                        u.a[2] = down ? 3.0f : 0.0f;
                        u.b[0] = 1;
                        u.b[1] = 0.35f;
                        u.c[0] = 1.0f / float(out.width);
                        u.c[1] = 1.0f / float(out.height);
                        u.c[2] = 1.0f / float(sw);
                        u.c[3] = 1.0f / float(sh);
                        // Scaling down and equal sizes use unfiltered fetches, with a[2] = 3
                        // marking the reduction for the program. Only an enlargement relies on the
                        // sampler's linear filter.
                        const int sampler = (s > 1 || !differ) ? kClampSampler : kSmoothSampler;
                        SDL_BindGPUGraphicsPipeline(pass, pipeline);
                        const SDL_GPUTextureSamplerBinding t[2] = {{source, samplers_[sampler]},
                                                                   {white_, samplers_[sampler]}};
                        SDL_BindGPUFragmentSamplers(pass, 0, t, 2);
                        SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
                        fullscreen_draw(pass);
                    }
                    // The overlays that belong at the output's size.
                    Frame overlays(*this, cmd, out, params, draws);
                    // The open pass is only lent to the Frame. It is ended below by this function,
                    // so end() must not be called on the Frame.
                    overlays.pass = pass;
                    overlays.begun = true;
                    overlays.ctx.target_w = float(out.width);
                    overlays.ctx.target_h = float(out.height);
                    overlays.ctx.light = plain_light(params.light_dir);
                    // The overlays after the last depth-tested one. Those before it were drawn in
                    // the scaled scene, where the depth they are tested against exists.
                    draw_overlays(overlays, 2);
                    SDL_EndGPURenderPass(pass);
                }
                out.contents_valid = true;
                present(cmd, out, output, output_format, params);
                return;
            }
            if (s > 1) {
                // Copied before the set is freed, since later SDL calls may replace the error
                // text.
                const std::string why = SDL_GetError();
                free_target_set(scaled);
                // Makes effective_scale answer 1 from now on, so the next frames do not try the
                // same allocation again.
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

// ---------------------------------------------------------------- [SECTION] Split-screen frames

bool SdlDevice::render_split(SDL_GPUCommandBuffer* cmd, TargetSet& out, SDL_GPUTexture* output,
                             SDL_GPUTextureFormat output_format, const std::vector<SplitView>& views,
                             const FrameParams& params, const std::vector<DrawItem>& draws) {
    bool mirror = false;
    // One mirrored view is enough to budget for the flipped copies, but each view is flipped by
    // its own setting later.
    for (const SplitView& v : views) mirror = mirror || v.params.mirror;
    const int W = out.width, H = out.height;
    const bool window_side = &out == &window_set_;
    float s = effective_scale(out, mirror);
    bool scaled = std::fabs(s - 1.0f) >= 0.001f;
    std::vector<PixelRect> rects;
    for (const SplitView& v : views) rects.push_back(split_rect(v.x0, v.y0, v.x1, v.y1, W, H));
    std::vector<TargetSet>* sets = nullptr;
    // Runs at most twice. If a scaled target cannot be made, the scale becomes 1 and the second
    // round uses the unscaled sets. A failure without supersampling returns false and leaves the
    // output as it was.
    for (;;) {
        sets = window_side ? (scaled ? &window_scaled_views_ : &window_views_)
                           : (scaled ? &offscreen_scaled_views_ : &offscreen_views_);
        // The list only grows, so the sets of an earlier split into more views stay allocated for
        // the next one.
        if (sets->size() < views.size()) sets->resize(views.size());
        size_t made = 0;
        for (; made < views.size(); ++made) {
            const PixelRect& r = rects[made];
            const int sw = scaled ? std::max(1, int(std::floor(double(s) * r.w + 0.5))) : r.w;
            const int sh = scaled ? std::max(1, int(std::floor(double(s) * r.h + 0.5))) : r.h;
            if (!ensure_targets((*sets)[made], kSceneFormat, sw, sh, false)) break;
        }
        if (made == views.size()) break;
        if (!(s > 1)) return false;
        const std::string why = SDL_GetError();
        const PixelRect& r = rects[made];
        const unsigned sw = unsigned(std::max(1, int(std::floor(double(s) * r.w + 0.5))));
        const unsigned sh = unsigned(std::max(1, int(std::floor(double(s) * r.h + 0.5))));
        // Includes the set at which the creation failed, as it may already own some of its
        // textures.
        for (size_t i = 0; i <= made && i < sets->size(); ++i) free_target_set((*sets)[i]);
        out.failed_at_scale = true;
        SDL_Log("q9gfx: RENDER SCALE %.0f%%: no %ux%u split-screen targets (%s): drawn at 100%%", double(s) * 100, sw,
                sh, why.c_str());
        s = 1;
        scaled = false;
    }
    // Each view into its own set.
    std::vector<SDL_GPUTexture*> images;
    for (size_t i = 0; i < views.size(); ++i) {
        TargetSet& set = (*sets)[i];
        min_line_scale_ = scaled ? s : 1;
        // The line height is taken from the whole output, not from the view, so lines keep the
        // thickness of an undivided frame at that scale.
        render_scene(cmd, set, views[i].params, views[i].draws, false, false, int(std::lround(double(s) * H)));
        min_line_scale_ = 1;
        images.push_back(mirror_source(cmd, set, views[i].params.mirror != 0));
    }
    // Composed into the output set, with the overlays over them.
    if (SDL_GPURenderPass* pass = begin_cleared_pass(cmd, out.colour, out.resolve, out.depth)) {
        q9perf::perf_count(1, 1);
        if (SDL_GPUGraphicsPipeline* pipeline = bloom_pipeline(pipelines_, kBloomAdditive)) {
            SDL_BindGPUGraphicsPipeline(pass, pipeline);
            for (size_t i = 0; i < views.size(); ++i) {
                const PixelRect& r = rects[i];
                const TargetSet& set = (*sets)[i];
                const SDL_GPUViewport vp{float(r.x), float(r.y), float(r.w), float(r.h), 0, 1};
                // The full-screen triangle fills the viewport, not the target, so each picture
                // lands in its own rectangle.
                SDL_SetGPUViewport(pass, &vp);
                const bool differ = set.width != r.w || set.height != r.h;
                PostUniforms u{};
                u.a[0] = 4;
                u.a[2] = set.width > r.w ? 3.0f : 0.0f;
                u.b[0] = 1;
                u.b[1] = 0.35f;
                u.c[0] = 1.0f / float(r.w);
                u.c[1] = 1.0f / float(r.h);
                u.c[2] = 1.0f / float(set.width);
                u.c[3] = 1.0f / float(set.height);
                const int sampler = (s > 1 || !differ) ? kClampSampler : kSmoothSampler;
                const SDL_GPUTextureSamplerBinding t[2] = {{images[i], samplers_[sampler]},
                                                           {white_, samplers_[sampler]}};
                SDL_BindGPUFragmentSamplers(pass, 0, t, 2);
                SDL_PushGPUFragmentUniformData(cmd, 0, &u, sizeof u);
                fullscreen_draw(pass);
            }
        }
        // Overlays are placed against the whole output; with the last view's viewport still set
        // they would shrink into its rectangle.
        const SDL_GPUViewport whole{0, 0, float(W), float(H), 0, 1};
        SDL_SetGPUViewport(pass, &whole);
        Frame overlays(*this, cmd, out, params, draws);
        overlays.pass = pass;
        overlays.begun = true;
        overlays.ctx.target_w = float(W);
        overlays.ctx.target_h = float(H);
        overlays.ctx.light = plain_light(params.light_dir);
        // Part 0 means all of them, because the views were rendered without any.
        draw_overlays(overlays, 0);
        SDL_EndGPURenderPass(pass);
    }
    out.contents_valid = true;
    present(cmd, out, output, output_format, params);
    return true;
}

// ---------------------------------------------------------------- [SECTION] Environment capture

namespace {

// Presence alone switches it on. It is asked again when submitting, where timing means waiting for
// the GPU.
bool env_time_on() {
    static const bool on = std::getenv("Q9_ENV_TIME") != nullptr;
    return on;
}

// Splits a half into 1 sign bit, 5 exponent bits and 10 mantissa bits. 0x3C00 has exponent 15 and
// mantissa 0, so it becomes 1024 x 2^(15 - 25) = 1.
float half_to_float(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int exp = (h >> 10) & 31;
    const uint32_t mant = h & 1023;
    float v;
    // Zero and subnormals lack the implied leading bit, so the mantissa is scaled directly: 0x0001
    // gives 2^-24.
    if (exp == 0)
        v = std::ldexp(float(mant), -24);
    else if (exp == 31)
        v = mant ? NAN : INFINITY;
    else
        v = std::ldexp(float(mant | 1024), exp - 25);
    return sign ? -v : v;
}

// The atlas as a binary PPM: the colour (doubled) above a grey picture of
// the alpha. A file that cannot be opened is skipped.
void write_atlas(const char* path, const std::vector<uint16_t>& halves, int w, int h) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return;
    std::fprintf(out, "P6\n%u %u\n255\n", unsigned(w), unsigned(h * 2));
    std::vector<uint8_t> row(size_t(w) * 3);
    const auto byte = [](float v) {
        // The negated test turns NaN into 0 as well. Values above 1, infinity included, are cut to
        // 1 and become 255; 0.5 becomes 128.
        if (!(v > 0)) return uint8_t(0);
        return uint8_t(std::min(v, 1.0f) * 255 + 0.5f);
    };
    for (int pass = 0; pass < 2; ++pass)
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Four halves per pixel, rows without gaps: on a width of 24, pixel (2, 1) starts
                // at (24 + 2) x 4 = 104.
                const uint16_t* p = &halves[(size_t(y) * size_t(w) + size_t(x)) * 4];
                for (int c = 0; c < 3; ++c)
                    row[size_t(x) * 3 + size_t(c)] =
                        pass == 0 ? byte(2 * half_to_float(p[c])) : byte(half_to_float(p[3]));
            }
            std::fwrite(row.data(), 1, row.size(), out);
        }
    std::fclose(out);
}

// Resets the size and the valid mark along with the textures, so the next capture makes its
// targets anew.
void free_slot(SDL_GPUDevice* gpu, CaptureSlot& c) {
    drop(gpu, c.colour);
    drop(gpu, c.resolve);
    drop(gpu, c.depth);
    c = CaptureSlot{};
}

}  // namespace

// Draws the surroundings seen from r.eye into the six faces of one atlas. The result is the id
// that a car's env_capture takes, or -1 when the arguments or the GPU do not allow a capture.
int SdlDevice::capture_environment(int slot, const EnvCapture& r) {
    // The slot and the atlas of six faces, three across and two down.
    if ((slot != 0 && slot != 1) || r.face_size < 8) return -1;
    CaptureSlot& c = captures_[size_t(slot)];
    // Cleared before anything can fail, so an early return leaves a slot that capture_texture
    // refuses to hand out.
    c.valid = false;
    const int size = r.face_size;
    const int aw = 3 * size, ah = 2 * size;
    // The fixture colour, kept outside the texture table.
    if (r.fixture_level > 0 && (!fixture_colour_ || fixture_colour_w_ < aw || fixture_colour_h_ < ah)) {
        drop(gpu_, fixture_colour_);
        fixture_colour_w_ = fixture_colour_h_ = 0;
        uint8_t rgba[4];
        for (int i = 0; i < 3; ++i)
            rgba[i] = uint8_t(std::lround(std::clamp(r.fixture_colour[size_t(i)], 0.0f, 1.0f) * 255));
        rgba[3] = 255;
        std::vector<uint8_t> pixels(size_t(aw) * size_t(ah) * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], rgba, 4);
        const int id = create_texture({TextureLevel{aw, ah, pixels.data(), kRgba8, 0}});
        // The texture is taken over only when it became the table's last entry. Removing that
        // entry then shifts no other id, and the fixture colour is owned outside the table.
        if (id >= 0 && size_t(id) + 1 == textures_.size()) {
            fixture_colour_ = textures_[size_t(id)];
            textures_.pop_back();
            fixture_colour_w_ = aw;
            fixture_colour_h_ = ah;
        }
    }
    // Uploads still open go first.
    close_uploads();
    // The slot's targets.
    if (c.width != aw || c.height != ah || !c.colour || !c.depth) {
        // All targets are remade together, because one pass needs them at the same size and with
        // matching sample counts.
        free_slot(gpu_, c);
        c.colour = make_texture(gpu_, kSceneFormat, aw, ah,
                                SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | (samples_ == 1 ? SDL_GPU_TEXTUREUSAGE_SAMPLER : 0),
                                sample_count_);
        c.depth = make_texture(gpu_, depth_format_, aw, ah, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, sample_count_);
        if (samples_ > 1) c.resolve = make_texture(gpu_, kSceneFormat, aw, ah, kSampledTarget, SDL_GPU_SAMPLECOUNT_1);
        if (!c.colour || !c.depth || (samples_ > 1 && !c.resolve)) {
            free_slot(gpu_, c);
            return -1;
        }
        c.width = aw;
        c.height = ah;
    }
    // One command buffer and one pass for every face.
    const uint64_t start = env_time_on() ? device_now_ns() : 0;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu_);
    if (!cmd) return -1;
    SDL_GPURenderPass* pass = begin_cleared_pass(cmd, c.colour, c.resolve, c.depth);
    if (!pass) {
        // An acquired command buffer has to be finished one way or another, so it is submitted
        // even though nothing was recorded for the atlas.
        submit(cmd);
        return -1;
    }
    q9perf::perf_count(1, 1);
    // The faces' frame parameters.
    FrameParams params = r.params;
    const float sun_len =
        std::sqrt(params.sun[0] * params.sun[0] + params.sun[1] * params.sun[1] + params.sun[2] * params.sun[2]);
    // A zero vector is left as it is, which avoids a division by zero.
    if (sun_len > 0)
        for (float& v : params.sun) v /= sun_len;
    // The capture has fixture settings of its own, which replace those of the copied frame for all
    // six faces.
    params.fixture_night_level = r.fixture_level;
    params.fixture_edges = r.fixture_edges;
    params.fixture_tint = r.fixture_tint;
    // Makes draw_item bind white for captured environments. No return may come between this line
    // and the reset below, or later frames would lose their reflections and the sun shadow map.
    capturing_ = true;
    // Only the size is filled in. The Frame works inside a pass that is already open, so the set
    // needs no textures.
    TargetSet atlas;
    atlas.width = aw;
    atlas.height = ah;
    // Each face into its cell.
    for (int face = 0; face < 6; ++face) {
        params.view_proj = capture_face_view_proj(r.eye, r.near, r.far, size, face);
        Frame fr(*this, cmd, atlas, params, r.draws);
        fr.pass = pass;
        fr.begun = true;
        fr.ctx.target_w = fr.ctx.target_h = float(size);
        fr.ctx.line_scale = line_scale_for(size, 0, 1);
        fr.ctx.light = plain_light(params.light_dir);
        // Tells draw_item to leave out the sun shadow map and the writes to the scene depth,
        // neither of which this pass has.
        fr.ctx.capture = true;
        // Three faces across and two down: face 4 goes to column 1 and row 1, which at a size of
        // 256 starts at (256, 256).
        const SDL_GPUViewport vp{float(size * (face % 3)), float(size * (face / 3)), float(size), float(size), 0, 1};
        SDL_SetGPUViewport(pass, &vp);
        const SDL_Rect cell{size * (face % 3), size * (face / 3), size, size};
        SDL_SetGPUScissor(pass, &cell);
        // Two rounds for each face, so that translucent draws blend over everything opaque. Within
        // a round the list order is kept.
        for (bool translucent : {false, true})
            for (size_t i = 0; i < r.draws.size(); ++i) {
                const DrawItem& item = r.draws[i];
                if (!capture_on_face(r.face_masks, i, face) || item.overlay || item.effect) continue;
                // Only game meshes and cars are captured; plain meshes and the sky are not.
                if (item.kind != 1 && item.kind != 3) continue;
                if (is_line_draw(item) && !item.late) continue;
                if ((item.blend == 2) != translucent) continue;
                fr.draw_item(item, kDrawScene);
            }
        if (r.fixture_level > 0 && fixture_colour_)
            for (size_t i = 0; i < r.draws.size(); ++i) {
                const DrawItem& item = r.draws[i];
                // Only fixture classes 1 to 3 are lit in the capture. They are drawn after both
                // rounds, on top of the finished face.
                if (!capture_on_face(r.face_masks, i, face) || item.emissive < 1 || item.emissive > 3) continue;
                if (!fixture_pass(fr, item, fixture_colour_, kNightFixtures)) break;
            }
    }
    // The atlas is ready.
    SDL_EndGPURenderPass(pass);
    capturing_ = false;
    // Valid as soon as it is recorded: command buffers submitted later run after this one, so
    // their draws find the atlas complete.
    c.valid = true;
    // Submitted; with Q9_ENV_DUMP read back and written out, with the timing
    // switch waited for and timed.
    const char* dump = std::getenv("Q9_ENV_DUMP");
    if (dump && *dump) {
        SDL_GPUTexture* image = c.resolve ? c.resolve : c.colour;
        // Four half-float channels take 8 bytes a pixel; faces of 256 make 768 x 512 x 8 = 3145728
        // bytes.
        const uint32_t bytes = uint32_t(aw) * uint32_t(ah) * 8;
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, bytes, 0};
        SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(gpu_, &info);
        SDL_GPUCopyPass* copy = tb ? SDL_BeginGPUCopyPass(cmd) : nullptr;
        if (copy) {
            SDL_GPUTextureRegion from{};
            from.texture = image;
            from.w = Uint32(aw);
            from.h = Uint32(ah);
            from.d = 1;
            SDL_GPUTextureTransferInfo to{tb, 0, 0, 0};
            SDL_DownloadFromGPUTexture(copy, &from, &to);
            SDL_EndGPUCopyPass(copy);
        }
        SDL_GPUFence* fence = submit_with_fence(cmd);
        if (fence) {
            // The download happens on the GPU's own time, so mapping the buffer without this wait
            // could read data that has not arrived.
            wait_fence(fence);
            SDL_ReleaseGPUFence(gpu_, fence);
            if (copy)
                if (const auto* map = static_cast<const uint16_t*>(SDL_MapGPUTransferBuffer(gpu_, tb, false))) {
                    // Copied out so that the buffer can be unmapped before the file is written;
                    // bytes / 2 is the number of 16-bit values.
                    const std::vector<uint16_t> halves(map, map + bytes / 2);
                    SDL_UnmapGPUTransferBuffer(gpu_, tb);
                    write_atlas(dump, halves, aw, ah);
                }
        }
        if (tb) SDL_ReleaseGPUTransferBuffer(gpu_, tb);
    } else if (env_time_on()) {
        SDL_GPUFence* fence = submit_with_fence(cmd);
        if (fence) {
            wait_fence(fence);
            SDL_ReleaseGPUFence(gpu_, fence);
        }
        // Counts the faces each item is marked for, not the draws issued, so items that the face
        // loop passed over are included.
        size_t face_draws = 0;
        for (size_t i = 0; i < r.draws.size(); ++i)
            for (int face = 0; face < 6; ++face) face_draws += capture_on_face(r.face_masks, i, face) ? 1 : 0;
        std::fprintf(stderr, "env time: %.3f ms (record + submit + GPU), %zu items, %zu face draws\n",
                     double(device_now_ns() - start) / 1e6, r.draws.size(), face_draws);
    } else {
        submit(cmd);
    }
    return kCaptureSlot0 + slot;
}

}  // namespace q9gfx
