/*
 * Makes graphics pipelines and keeps, for each registered device, the descriptions from which
 * second forms with an extra R32_FLOAT colour target are made. make_pipeline remembers a
 * description, form_desc derives a variant's description from it, and form_locked creates that
 * form once and caches it, whether a batch asks for it or two_target_form does at a draw. A device
 * must be registered before shader pairs, variant choices or pipelines are recorded, because those
 * calls store nothing without its entry. One mutex guards the entries; the tally of first-draw
 * pipelines has a mutex of its own.
 */
#include "gfx/scene_depth.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace q9gfx {

namespace {

constexpr int kFirstDrawLogs = 64;  // pipelines made at a draw that are logged
constexpr int kAtDrawFormLogs = 8;  // two-target forms made at a draw that are logged
constexpr int kFailureLogs = 4;     // failed forms that are logged

// The values index SceneDepthState::forms, so their number must match that array's size.
enum Variant { kKeep, kWrite, kMax };

struct SceneDepthState {
    SceneDepthSetup setup;
    bool advance = false;  // forms are being made ahead of their draws
    // Set by log_failure and cleared only by a new registration; once set, prepare_night does
    // nothing.
    bool failed = false;
    bool want_write = false;
    bool want_max = false;
    // Keyed by handle, so an entry must go when its pipeline is released: a later pipeline could
    // get the same address.
    std::unordered_map<SDL_GPUGraphicsPipeline*, PipelineDesc> remembered;
    // From a one-target fragment program to its counterpart. Nothing here releases either shader.
    std::unordered_map<SDL_GPUShader*, SDL_GPUShader*> two_target;
    // One cache per variant, keyed by the original pipeline. The forms belong to this entry and
    // are released with the original or when the device unregisters.
    std::unordered_map<SDL_GPUGraphicsPipeline*, SDL_GPUGraphicsPipeline*> forms[3];
    int at_draw_logs = 0;
    int failure_logs = 0;
};

// Guards the registry and the entries in it. It is not recursive, so helpers named _locked expect
// it held, and no function that takes it may be called under it.
std::mutex g_mutex;
std::unordered_map<SDL_GPUDevice*, SceneDepthState>& registry() {
    // Never destroyed, so a device that unregisters during static destruction still finds a live
    // map.
    static auto* r = new std::unordered_map<SDL_GPUDevice*, SceneDepthState>;  // lives for the process
    return *r;
}

std::atomic<bool> g_startup{false};
// Guards the two tallies below. make_pipeline takes it after letting go of g_mutex, so the two are
// not held together.
std::mutex g_first_draw_mutex;
int g_first_draw_count = 0;
double g_first_draw_ms = 0;

double now_ms() { return double(SDL_GetTicksNS()) / 1e6; }

// The pointer stays good until the entry is erased or replaced, which is why callers hold g_mutex
// for as long as they use it.
SceneDepthState* find(SDL_GPUDevice* gpu) {
    auto it = registry().find(gpu);
    return it == registry().end() ? nullptr : &it->second;
}

// Only a program with a counterpart gets the write and max variants; the others get keep alone.
bool has_own_form(const SceneDepthState& s, const PipelineDesc& d) {
    return s.two_target.count(d.fragment_shader) != 0;
}

// The description of variant v of the form of d.
PipelineDesc form_desc(const SceneDepthState& s, const PipelineDesc& d, Variant v) {
    // Works on a copy, so the remembered description keeps its single target and each variant
    // starts from the same state.
    PipelineDesc f = d;
    auto own = s.two_target.find(d.fragment_shader);
    if (own != s.two_target.end()) f.fragment_shader = own->second;
    SDL_GPUColorTargetDescription depth{};
    depth.format = SDL_GPU_TEXTUREFORMAT_R32_FLOAT;
    // SDL heeds the mask only when this is set; without it the keep variant would write all
    // channels.
    depth.blend_state.enable_color_write_mask = true;
    switch (v) {
        // The target is still declared though nothing is written, because a pipeline's colour
        // targets must match those of the pass it is bound in.
        case kKeep: depth.blend_state.color_write_mask = 0; break;
        case kWrite: depth.blend_state.color_write_mask = SDL_GPU_COLORCOMPONENT_R; break;
        case kMax:
            f.targets[0].blend_state.enable_color_write_mask = true;
            f.targets[0].blend_state.color_write_mask = 0;
            // With the test off, fragments behind nearer geometry reach the blend too. MAX then
            // keeps the largest value whatever the draw order: over a stored 0.3, fragments of 0.7
            // and then 0.2 leave 0.7.
            f.depth_stencil.enable_depth_test = false;
            f.depth_stencil.enable_depth_write = false;
            depth.blend_state.color_write_mask = SDL_GPU_COLORCOMPONENT_R;
            depth.blend_state.enable_blend = true;
            depth.blend_state.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
            depth.blend_state.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
            depth.blend_state.color_blend_op = SDL_GPU_BLENDOP_MAX;
            depth.blend_state.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
            depth.blend_state.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
            depth.blend_state.alpha_blend_op = SDL_GPU_BLENDOP_MAX;
            break;
    }
    // Remembered descriptions have exactly one target, so this one lands at index 1, beside the
    // scene colour at 0.
    f.targets.push_back(depth);
    return f;
}

// The flag is set before the limit is checked, so failures past the fourth still count though they
// are not logged. With a detail, text serves as the format and must hold one %s.
void log_failure(SceneDepthState& s, const char* text, const char* detail) {
    s.failed = true;
    if (s.failure_logs >= kFailureLogs) return;
    ++s.failure_logs;
    if (detail)
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, text, detail);
    else
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "%s", text);
}

// Makes (or finds) variant v of p's form; null on failure, which is logged
// and sets the failure flag. The registry's mutex is held.
SDL_GPUGraphicsPipeline* form_locked(SDL_GPUDevice* gpu, SceneDepthState& s, SDL_GPUGraphicsPipeline* p, Variant v,
                                     bool* made) {
    if (made) *made = false;
    auto d = s.remembered.find(p);
    // A draw with a pipeline that was never remembered ends here and sets the failure flag, as
    // does a request for max where R32F cannot blend.
    if (d == s.remembered.end() || (v == kMax && !s.setup.r32f_blends)) {
        log_failure(s,
                    "q9gfx: scene depth: no two-target form for a pipeline bound in the scene pass: the pre-pass from "
                    "the next frame",
                    nullptr);
        return nullptr;
    }
    // Only successes are cached; a form SDL refused is tried again at the next request.
    auto cached = s.forms[v].find(p);
    if (cached != s.forms[v].end()) return cached->second;
    const PipelineDesc f = form_desc(s, d->second, v);
    // The create info points into f's arrays, so f must live until the create call returns.
    const SDL_GPUGraphicsPipelineCreateInfo info = f.info();
    SDL_GPUGraphicsPipeline* made_form = SDL_CreateGPUGraphicsPipeline(gpu, &info);
    if (!made_form) {
        log_failure(s, "q9gfx: scene depth pipeline: %s (the pre-pass from the next frame)", SDL_GetError());
        return nullptr;
    }
    s.forms[v][p] = made_form;
    if (made) *made = true;
    // Logged only when the forms should have been made ahead: night_due is set, yet no batch is
    // running.
    if (s.setup.night_due && !s.advance && s.at_draw_logs < kAtDrawFormLogs) {
        ++s.at_draw_logs;
        SDL_Log("q9gfx: scene depth: a two-target pipeline made at a draw (%d so far)", s.at_draw_logs);
    }
    return made_form;
}

// Counts forms found in the cache as well as new ones. A program with a counterpart gives 3 where
// R32F blends and 2 where it does not; a program without one gives 1.
int make_forms_locked(SDL_GPUDevice* gpu, SceneDepthState& s, SDL_GPUGraphicsPipeline* p) {
    auto d = s.remembered.find(p);
    if (d == s.remembered.end()) return 0;
    const bool own = has_own_form(s, d->second);
    // Keeps form_locked from logging these as made at a draw; it must be cleared again before
    // returning.
    s.advance = true;
    int count = 0;
    if (form_locked(gpu, s, p, kKeep, nullptr)) ++count;
    if (own && form_locked(gpu, s, p, kWrite, nullptr)) ++count;
    if (own && s.setup.r32f_blends && form_locked(gpu, s, p, kMax, nullptr)) ++count;
    s.advance = false;
    return count;
}

void release_forms_locked(SDL_GPUDevice* gpu, SceneDepthState& s, SDL_GPUGraphicsPipeline* p) {
    for (auto& cache : s.forms) {
        auto it = cache.find(p);
        if (it == cache.end()) continue;
        SDL_ReleaseGPUGraphicsPipeline(gpu, it->second);
        cache.erase(it);
    }
}

}  // namespace

// The create info only borrows its arrays, so they are copied here to outlive the caller's. A null
// array leaves the vector empty, whatever its count says.
PipelineDesc PipelineDesc::from(const SDL_GPUGraphicsPipelineCreateInfo& info) {
    PipelineDesc d;
    d.vertex_shader = info.vertex_shader;
    d.fragment_shader = info.fragment_shader;
    const SDL_GPUVertexInputState& in = info.vertex_input_state;
    if (in.vertex_buffer_descriptions)
        d.buffers.assign(in.vertex_buffer_descriptions, in.vertex_buffer_descriptions + in.num_vertex_buffers);
    if (in.vertex_attributes)
        d.attributes.assign(in.vertex_attributes, in.vertex_attributes + in.num_vertex_attributes);
    d.primitive = info.primitive_type;
    d.rasterizer = info.rasterizer_state;
    d.multisample = info.multisample_state;
    d.depth_stencil = info.depth_stencil_state;
    const SDL_GPUGraphicsPipelineTargetInfo& t = info.target_info;
    if (t.color_target_descriptions)
        d.targets.assign(t.color_target_descriptions, t.color_target_descriptions + t.num_color_targets);
    d.has_depth_target = t.has_depth_stencil_target;
    d.depth_format = t.depth_stencil_format;
    return d;
}

// The result is valid only while this record lives and its vectors are unchanged.
SDL_GPUGraphicsPipelineCreateInfo PipelineDesc::info() const {
    SDL_GPUGraphicsPipelineCreateInfo ci{};
    ci.vertex_shader = vertex_shader;
    ci.fragment_shader = fragment_shader;
    ci.vertex_input_state.vertex_buffer_descriptions = buffers.empty() ? nullptr : buffers.data();
    ci.vertex_input_state.num_vertex_buffers = Uint32(buffers.size());
    ci.vertex_input_state.vertex_attributes = attributes.empty() ? nullptr : attributes.data();
    ci.vertex_input_state.num_vertex_attributes = Uint32(attributes.size());
    ci.primitive_type = primitive;
    ci.rasterizer_state = rasterizer;
    ci.multisample_state = multisample;
    ci.depth_stencil_state = depth_stencil;
    ci.target_info.color_target_descriptions = targets.empty() ? nullptr : targets.data();
    ci.target_info.num_color_targets = Uint32(targets.size());
    ci.target_info.has_depth_stencil_target = has_depth_target;
    ci.target_info.depth_stencil_format = depth_format;
    return ci;
}

void register_scene_depth(SDL_GPUDevice* gpu, const SceneDepthSetup& setup) {
    std::lock_guard<std::mutex> lock(g_mutex);
    SceneDepthState s;
    s.setup = setup;
    registry()[gpu] = std::move(s);
}

// Must run while the device handle is still valid, since the releases go through it. The original
// pipelines and the shaders are left to their owners; an unknown device is ignored.
void unregister_scene_depth(SDL_GPUDevice* gpu) {
    std::lock_guard<std::mutex> lock(g_mutex);
    SceneDepthState* s = find(gpu);
    if (!s) return;
    for (auto& cache : s->forms)
        for (auto& [p, form] : cache) SDL_ReleaseGPUGraphicsPipeline(gpu, form);
    registry().erase(gpu);
}

// Record the pair before making pipelines with the shader: when night_due is set make_pipeline
// builds forms at once, and without the pair it makes only a keep form with the one-target
// program. A null shader or an unknown device is ignored.
void set_two_target_shader(SDL_GPUDevice* gpu, SDL_GPUShader* shader, SDL_GPUShader* two_target) {
    std::lock_guard<std::mutex> lock(g_mutex);
    SceneDepthState* s = find(gpu);
    if (s && shader && two_target) s->two_target[shader] = two_target;
}

// The choice holds until the next call and does not touch programs without a counterpart.
void set_scene_depth_variant(SDL_GPUDevice* gpu, bool write, bool max) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (SceneDepthState* s = find(gpu)) {
        s->want_write = write;
        s->want_max = max;
    }
}

SceneDepthFlags scene_depth_flags(SDL_GPUDevice* gpu) {
    std::lock_guard<std::mutex> lock(g_mutex);
    SceneDepthFlags f;
    if (SceneDepthState* s = find(gpu)) {
        f.registered = true;
        f.on = s->setup.on;
        f.r32f_blends = s->setup.r32f_blends;
        f.night_due = s->setup.night_due;
        f.failed = s->failed;
        f.remembered = int(s->remembered.size());
    }
    return f;
}

SDL_GPUGraphicsPipeline* make_pipeline(SDL_GPUDevice* gpu, const SDL_GPUGraphicsPipelineCreateInfo& info) {
    // Taken before creation, so the time logged below includes any two-target forms made along
    // with the pipeline.
    const double start = now_ms();
    SDL_GPUGraphicsPipeline* p = SDL_CreateGPUGraphicsPipeline(gpu, &info);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        SceneDepthState* s = find(gpu);
        // The target count is checked before element 0 is read.
        if (s && s->setup.on && p && info.target_info.num_color_targets == 1 &&
            info.target_info.color_target_descriptions[0].format == kSceneFormat) {
            s->remembered[p] = PipelineDesc::from(info);
            // SDL's sample count enum is an exponent: SDL_GPU_SAMPLECOUNT_4 is 2, and 1 << 2 gives
            // 4.
            const int samples = 1 << int(info.multisample_state.sample_count);
            if (s->setup.night_due && samples == s->setup.samples) make_forms_locked(gpu, *s, p);
        }
    }
    if (g_startup.load()) {
        const double ms = now_ms() - start;
        std::lock_guard<std::mutex> lock(g_first_draw_mutex);
        ++g_first_draw_count;
        g_first_draw_ms += ms;
        if (g_first_draw_count <= kFirstDrawLogs)
            SDL_Log("q9gfx: pipeline made at its first draw: %.1f ms (%d so far, %.0f ms)", ms, g_first_draw_count,
                    g_first_draw_ms);
    }
    return p;
}

void release_pipeline(SDL_GPUDevice* gpu, SDL_GPUGraphicsPipeline* pipeline) {
    if (!pipeline) return;
    {
        // Forms and description go before the pipeline itself, so a new pipeline at the same
        // address cannot pick up stale entries.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (SceneDepthState* s = find(gpu)) {
            release_forms_locked(gpu, *s, pipeline);
            s->remembered.erase(pipeline);
        }
    }
    SDL_ReleaseGPUGraphicsPipeline(gpu, pipeline);
}

SDL_GPUGraphicsPipeline* two_target_form(SDL_GPUDevice* gpu, SDL_GPUGraphicsPipeline* pipeline) {
    if (!pipeline) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    SceneDepthState* s = find(gpu);
    if (!s) return nullptr;
    Variant v = kKeep;
    // A program without a counterpart stays on keep whatever variant is wanted. An unremembered
    // pipeline also goes on to form_locked, which records the failure.
    auto d = s->remembered.find(pipeline);
    if (d != s->remembered.end() && has_own_form(*s, d->second))
        v = s->want_max ? kMax : (s->want_write ? kWrite : kKeep);
    return form_locked(gpu, *s, pipeline, v, nullptr);
}

int make_two_target_forms(SDL_GPUDevice* gpu, SDL_GPUGraphicsPipeline* pipeline) {
    std::lock_guard<std::mutex> lock(g_mutex);
    SceneDepthState* s = find(gpu);
    return s ? make_forms_locked(gpu, *s, pipeline) : 0;
}

void make_night_pipelines(SDL_GPUDevice* gpu, const char* occasion) {
    std::lock_guard<std::mutex> lock(g_mutex);
    SceneDepthState* s = find(gpu);
    if (!s) return;
    const double start = now_ms();
    int count = 0;
    // Making forms changes only the form caches, so iterating over remembered stays valid.
    // Pipelines of other sample counts get their forms at a draw instead.
    for (auto& [p, d] : s->remembered)
        if ((1 << int(d.multisample.sample_count)) == s->setup.samples) count += make_forms_locked(gpu, *s, p);
    SDL_Log("q9gfx: scene depth: %d two-target pipelines made %s (%.0f ms)%s", count, occasion, now_ms() - start,
            s->failed ? "; one could not be made: the depth pre-pass from now on" : "");
}

void prepare_night(SDL_GPUDevice* gpu) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        SceneDepthState* s = find(gpu);
        if (!s || !s->setup.on || s->setup.night_due || s->failed) return;
        // From here on make_pipeline makes forms at once for new pipelines of the device's sample
        // count, and a second call returns early.
        s->setup.night_due = true;
    }
    // Called after the block above has released g_mutex, because make_night_pipelines locks it
    // again.
    make_night_pipelines(gpu, "at a night race's load");
}

void set_pipeline_startup_flag(bool on) { g_startup.store(on); }
bool pipeline_startup_flag() { return g_startup.load(); }

int pipelines_made_at_first_draw() {
    std::lock_guard<std::mutex> lock(g_first_draw_mutex);
    return g_first_draw_count;
}

namespace test_aids {

void reset_first_draw_count() {
    std::lock_guard<std::mutex> lock(g_first_draw_mutex);
    g_first_draw_count = 0;
    g_first_draw_ms = 0;
}

}  // namespace test_aids

}  // namespace q9gfx
