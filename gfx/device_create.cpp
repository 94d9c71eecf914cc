// Making a device: Device::create tries each driver name, settles what stays
// fixed for the device's life (driver, present mode, frames in flight, depth
// format, MSAA, scene depth, BC textures, shaders, samplers, the white
// texture, the start pipelines), and says step by step why no device came;
// create_headless finds a GPU for a process without a window. The
// destructor undoes all of it.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/scene_depth.h"
#include "gfx/sdl_device.h"
#include "gfx/shaders.h"

namespace q9gfx {

namespace {

uint64_t (*g_clock)() = nullptr;

bool trace_on() {
    static const bool on = std::getenv("Q9GFX_TRACE") != nullptr;
    return on;
}

void trace(const char* text) {
    if (!trace_on()) return;
    std::printf("[q9gfx] %s\n", text);
    std::fflush(stdout);
}

bool fail(std::string* reason, const std::string& text) {
    if (reason) *reason = text;
    return false;
}

bool fail_sdl(std::string* reason, const char* step) { return fail(reason, std::string(step) + ": " + SDL_GetError()); }

// The ten samplers: filter (min and mag), mip mode, address u / v / w,
// anisotropy, LOD 0..0. Rows 0 and 2 take their filtering from the options.
struct SamplerRow {
    bool model;  // filter, mips and anisotropy from the options
    bool linear;
    SDL_GPUSamplerAddressMode u, v, w;
};
constexpr auto kRepeat = SDL_GPU_SAMPLERADDRESSMODE_REPEAT;
constexpr auto kClamp = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
constexpr SamplerRow kSamplers[10] = {
    {true, true, kRepeat, kRepeat, kRepeat}, {false, false, kClamp, kClamp, kClamp},
    {true, true, kClamp, kClamp, kClamp},    {false, true, kClamp, kClamp, kClamp},
    {false, true, kClamp, kRepeat, kClamp},  {false, true, kRepeat, kClamp, kClamp},
    {false, true, kRepeat, kRepeat, kClamp}, {false, false, kClamp, kRepeat, kClamp},
    {false, false, kRepeat, kClamp, kClamp}, {false, false, kRepeat, kRepeat, kClamp},
};

SDL_GPUSamplerCreateInfo sampler_info(const SamplerRow& row, const Options& o) {
    SDL_GPUSamplerCreateInfo s{};
    bool linear = row.linear, linear_mips = row.linear;
    if (row.model) {
        linear = !o.nearest_filter;
        linear_mips = !o.nearest_filter && !o.nearest_mips;
        s.enable_anisotropy = o.anisotropy > 1;
        s.max_anisotropy = o.anisotropy > 1 ? o.anisotropy : 1;
    }
    s.min_filter = s.mag_filter = linear ? SDL_GPU_FILTER_LINEAR : SDL_GPU_FILTER_NEAREST;
    s.mipmap_mode = linear_mips ? SDL_GPU_SAMPLERMIPMAPMODE_LINEAR : SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    s.address_mode_u = row.u;
    s.address_mode_v = row.v;
    s.address_mode_w = row.w;
    s.min_lod = 0;
    s.max_lod = row.linear || row.model ? 1000 : 0;
    return s;
}

SDL_GPUSampleCount sample_count_of(int samples) {
    switch (samples) {
        case 8: return SDL_GPU_SAMPLECOUNT_8;
        case 4: return SDL_GPU_SAMPLECOUNT_4;
        case 2: return SDL_GPU_SAMPLECOUNT_2;
        default: return SDL_GPU_SAMPLECOUNT_1;
    }
}

const char* present_name(SDL_GPUPresentMode mode) {
    switch (mode) {
        case SDL_GPU_PRESENTMODE_IMMEDIATE: return "immediate";
        case SDL_GPU_PRESENTMODE_MAILBOX: return "mailbox";
        default: return "vsync";
    }
}

}  // namespace

// -- test aids and the clock -------------------------------------------------

namespace test_aids {
bool g_refuse_textures = false;
bool g_batch_gate = false;
bool g_fail_batch_submit = false;
void set_clock(uint64_t (*now_ns)()) { g_clock = now_ns; }
void set_refuse_textures(bool on) { g_refuse_textures = on; }
void set_batch_gate(bool open) { g_batch_gate = open; }
void set_fail_batch_submit(bool on) { g_fail_batch_submit = on; }
}  // namespace test_aids

uint64_t device_now_ns() { return g_clock ? g_clock() : SDL_GetTicksNS(); }

// -- one attempt ---------------------------------------------------------------

SDL_GPUPresentMode choose_present_mode(SDL_GPUDevice* gpu, SDL_Window* window, bool vsync) {
    if (vsync) return SDL_GPU_PRESENTMODE_VSYNC;
    if (SDL_WindowSupportsGPUPresentMode(gpu, window, SDL_GPU_PRESENTMODE_IMMEDIATE))
        return SDL_GPU_PRESENTMODE_IMMEDIATE;
    if (SDL_WindowSupportsGPUPresentMode(gpu, window, SDL_GPU_PRESENTMODE_MAILBOX)) return SDL_GPU_PRESENTMODE_MAILBOX;
    return SDL_GPU_PRESENTMODE_VSYNC;
}

bool SdlDevice::start(SDL_Window* window, const Options& o, const std::string& driver, std::string* reason) {
    // 2. The options' values.
    render_scale_ = SDL_clamp(o.render_scale, 0.25f, 2.0f);
    if (!(render_scale_ == render_scale_)) render_scale_ = 1;  // NaN
    shadow_size_ = SDL_clamp(o.shadow_size, 0, 4096);
    dither_ = o.present_scalar;
    sun_shadows_ = o.sun_shadows;
    ambient_occlusion_ = o.ambient_occlusion;
    batching_allowed_ = o.upload_batching;
    single_frame_ = o.single_frame;
    dof_debug_ = std::getenv("Q9GFX_DOF_DEBUG") != nullptr;
    motion_debug_ = std::getenv("Q9GFX_MOTION_DEBUG") != nullptr;

    // 3. The SDL device.
    trace("SDL_CreateGPUDevice");
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, true);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_MSL_BOOLEAN, true);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_DEBUGMODE_BOOLEAN, o.debug);
    if (!driver.empty()) SDL_SetStringProperty(props, SDL_PROP_GPU_DEVICE_CREATE_NAME_STRING, driver.c_str());
    gpu_ = SDL_CreateGPUDeviceWithProperties(props);
    SDL_DestroyProperties(props);
    if (!gpu_) return fail_sdl(reason, "SDL_CreateGPUDevice");
    const char* name = SDL_GetGPUDeviceDriver(gpu_);
    driver_ = name ? name : "";

    // 4. Scene depth mode.
    const char* forced = std::getenv("Q9_SCENE_DEPTH");
    if (forced && (std::strcmp(forced, "0") == 0 || std::strcmp(forced, "1") == 0))
        scene_depth_mode_ = forced[0] - '0';
    else
        scene_depth_mode_ = o.scene_depth == 0 ? 0 : o.scene_depth == 1 ? 1 : 2;
    scene_depth_on_ = scene_depth_mode_ != 0;

    // 5. The window's swapchain.
    if (window) {
        trace("SDL_ClaimWindowForGPUDevice");
        if (!SDL_ClaimWindowForGPUDevice(gpu_, window)) return fail_sdl(reason, "SDL_ClaimWindowForGPUDevice");
        window_ = window;
        window_claimed_ = true;
        trace("swapchain parameters");
        const SDL_GPUPresentMode mode = choose_present_mode(gpu_, window, o.vsync);
        if (!SDL_SetGPUSwapchainParameters(gpu_, window, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, mode))
            return fail_sdl(reason, "SDL_SetGPUSwapchainParameters");
        present_value_ = mode;
        present_mode_ = present_name(mode);
        if (single_frame_)
            frames_in_flight_ = o.frames_in_flight < 2 ? 1 : 2;
        else if (o.frames_in_flight > 0 &&
                 SDL_SetGPUAllowedFramesInFlight(gpu_, Uint32(SDL_min(o.frames_in_flight, 3))))
            frames_in_flight_ = SDL_clamp(o.frames_in_flight, 1, 3);
        else
            frames_in_flight_ = 2;
        swapchain_format_ = SDL_GetGPUSwapchainTextureFormat(gpu_, window);
        trace("swapchain ready");
    }

    // 6. Depth format.
    depth_format_ = SDL_GPUTextureSupportsFormat(gpu_, SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTURETYPE_2D,
                                                 SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)
                        ? SDL_GPU_TEXTUREFORMAT_D32_FLOAT
                        : SDL_GPU_TEXTUREFORMAT_D24_UNORM;

    // 7. MSAA: the largest count not above the asked one that every target takes.
    samples_ = 1;
    for (int count : {8, 4, 2}) {
        if (o.msaa < count) continue;
        const SDL_GPUSampleCount c = sample_count_of(count);
        const bool ok = (!window_ || SDL_GPUTextureSupportsSampleCount(gpu_, swapchain_format_, c)) &&
                        SDL_GPUTextureSupportsSampleCount(gpu_, kSceneFormat, c) &&
                        SDL_GPUTextureSupportsSampleCount(gpu_, depth_format_, c);
        if (ok) {
            samples_ = count;
            break;
        }
    }
    sample_count_ = sample_count_of(samples_);

    // 8. Scene depth needs R32F colour targets at that count.
    if (scene_depth_on_) {
        const bool r32f =
            SDL_GPUTextureSupportsFormat(gpu_, SDL_GPU_TEXTUREFORMAT_R32_FLOAT, SDL_GPU_TEXTURETYPE_2D,
                                         SDL_GPU_TEXTUREUSAGE_COLOR_TARGET) &&
            (samples_ == 1 || SDL_GPUTextureSupportsSampleCount(gpu_, SDL_GPU_TEXTUREFORMAT_R32_FLOAT, sample_count_));
        if (!r32f) {
            SDL_Log("q9gfx: scene depth: R32F at MSAA %d not available: the depth pre-pass", samples_);
            scene_depth_on_ = false;
        }
    }

    // 9. Whether R32F targets blend. SDL 3.2 does not tell the device's
    // name, so a Vulkan GPU counts as one whose R32F targets blend.
    if (scene_depth_on_) {
        if (driver_ == "direct3d12")
            r32f_blends_ = true;
        else if (driver_ == "vulkan")
            r32f_blends_ = true;
        else
            r32f_blends_ = false;
    }
    night_due_ = scene_depth_mode_ == 1 || (scene_depth_mode_ == 2 && o.night_at_start);

    // 10. The registry.
    register_scene_depth(gpu_, SceneDepthSetup{scene_depth_on_, r32f_blends_, night_due_, samples_});
    registered_ = true;

    // 11. Its log line.
    const char* state =
        !scene_depth_on_ ? "off (the depth pre-pass)"
        : r32f_blends_   ? "on (the scene pass keeps its depth)"
                       : "on (the scene pass keeps its depth; the AO's frames the pre-pass: R32F does not blend here)";
    const char* night =
        scene_depth_on_ && scene_depth_mode_ == 2
            ? (night_due_ ? ", for night's frames (by day the pre-pass; its pipelines at start: NIGHT on)"
                          : ", for night's frames (by day the pre-pass; its pipelines at the first "
                            "night race's load)")
            : "";
    SDL_Log("q9gfx: scene depth %s%s", state, night);

    // 12. Shaders.
    if (!(SDL_GetGPUShaderFormats(gpu_) & SDL_GPU_SHADERFORMAT_SPIRV))
        return fail(reason,
                    "the GPU driver accepts none of the shader formats this build has (SPIR-V, MSL, DXIL on "
                    "Windows)");
    pipelines_.gpu = gpu_;
    for (int i = 0; i < kShaderCount; ++i) {
        const ShaderInfo& info = kShaderTable[i];
        if (info.made != ShaderMade::kAtCreation || !info.spirv) continue;
        if ((i == kMeshDepthFrag && !pipelines_.shaders[kMeshFrag]) ||
            (i == kCarDepthFrag && !pipelines_.shaders[kCarFrag]))
            continue;
        pipelines_.shaders[size_t(i)] = make_shader(gpu_, ShaderId(i));
    }
    for (int i = 0; i < kShaderCount; ++i)
        if (kShaderTable[i].needed && !pipelines_.shaders[size_t(i)]) return fail_sdl(reason, "SDL_CreateGPUShader");
    for (ShaderId id : {kMeshFrag, kCarFrag})
        if (pipelines_.shaders[two_target_shader(id)])
            set_two_target_shader(gpu_, pipelines_.shaders[id], pipelines_.shaders[two_target_shader(id)]);

    // 13. Samplers.
    for (size_t i = 0; i < samplers_.size(); ++i) {
        const SDL_GPUSamplerCreateInfo info = sampler_info(kSamplers[i], o);
        samplers_[i] = SDL_CreateGPUSampler(gpu_, &info);
        if (!samplers_[i]) return fail_sdl(reason, "SDL_CreateGPUSampler");
    }

    // 14. BC textures.
    const bool rgba_forced = std::getenv("Q9_HD_RGBA") != nullptr;
    bool bc = !rgba_forced;
    for (SDL_GPUTextureFormat f : {SDL_GPU_TEXTUREFORMAT_BC1_RGBA_UNORM, SDL_GPU_TEXTUREFORMAT_BC2_RGBA_UNORM,
                                   SDL_GPU_TEXTUREFORMAT_BC3_RGBA_UNORM})
        bc = bc && SDL_GPUTextureSupportsFormat(gpu_, f, SDL_GPU_TEXTURETYPE_2D, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    bc_ = bc;
    SDL_Log("q9gfx: BC (DXT) textures: %s", bc_           ? "yes (HD packs stay compressed on the GPU)"
                                            : rgba_forced ? "no (Q9_HD_RGBA: HD packs go up as RGBA8)"
                                                          : "no (the GPU / driver does not take BC1-3: HD packs go up "
                                                            "as RGBA8)");

    // 15. The white texture, outside the table.
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const int white_id = create_texture({TextureLevel{1, 1, white, kRgba8, 0}});
    if (white_id < 0) return fail_sdl(reason, "white texture");
    white_ = textures_[size_t(white_id)];
    textures_.clear();

    // 16. The pipelines of start-up and the track's opaque one.
    pipelines_.samples = samples_;
    pipelines_.depth_format = depth_format_;
    pipelines_.has_window = window_ != nullptr;
    pipelines_.swapchain_format = swapchain_format_;
    pipelines_.sun_shadows = sun_shadows_;
    pipelines_.ambient_occlusion = ambient_occlusion_;
    pipelines_.keyed_maker = [p = &pipelines_](int key) { return overlay_pipeline(*p, key); };
    if (o.start_pipelines) make_start_pipelines(pipelines_);
    if (!mesh_pipeline(pipelines_, 0, false))
        return fail_sdl(reason, "the first pipelines (the track's opaque pipeline)");

    // 17. The test aid that fails a whole, working device.
    const char* fail_driver = std::getenv("Q9GFX_FAIL_DRIVER");
    if (fail_driver && *fail_driver && driver == fail_driver) return fail_sdl(reason, "Q9GFX_FAIL_DRIVER (test aid)");
    set_pipeline_startup_flag(true);
    stats_ = UploadStats{};
    return true;
}

std::unique_ptr<Device> Device::create(SDL_Window* window, const Options& options, std::string* err) {
    const std::vector<std::string> names = {options.driver};
    std::string collected;
    for (size_t i = 0; i < names.size(); ++i) {
        auto device = std::make_unique<SdlDevice>();
        std::string reason;
        if (device->start(window, options, names[i], &reason)) return device;
        device.reset();
        const std::string shown = names[i].empty() ? "default" : names[i];
        if (!collected.empty()) collected += "; ";
        collected += shown + ": " + reason;
        if (i + 1 < names.size()) {
            const std::string next = names[i + 1].empty() ? "default" : names[i + 1];
            SDL_Log("q9gfx: GRAPHICS API: %s did not start (%s): trying %s", shown.c_str(), reason.c_str(),
                    next.c_str());
        }
    }
    if (err) *err = collected;
    return nullptr;
}

// -- the end of a device -------------------------------------------------------

SdlDevice::~SdlDevice() {
    if (!gpu_) return;
    if (occlusion_frames_ > 0)
        SDL_Log("q9gfx: sun occlusion pass: %llu frames, %.1f draws a frame (%.1f left out: outside the sun's box)",
                static_cast<unsigned long long>(occlusion_frames_),
                double(occlusion_draws_) / double(occlusion_frames_),
                double(occlusion_left_out_) / double(occlusion_frames_));
    close_uploads();
    submit_upload_batch();
    SDL_WaitForGPUIdle(gpu_);
    for (auto& [ticket, t] : tickets_) {
        if (t.fence) {
            SDL_WaitForGPUFences(gpu_, true, &t.fence, 1);
            SDL_ReleaseGPUFence(gpu_, t.fence);
        }
        if (t.buffer) SDL_ReleaseGPUTransferBuffer(gpu_, t.buffer);
    }
    tickets_.clear();
    release_signalled(true);
    if (last_fence_) {
        SDL_WaitForGPUFences(gpu_, true, &last_fence_, 1);
        SDL_ReleaseGPUFence(gpu_, last_fence_);
    }
    if (refill_buffer_) SDL_ReleaseGPUTransferBuffer(gpu_, refill_buffer_);
    if (batch_buffer_) SDL_ReleaseGPUTransferBuffer(gpu_, batch_buffer_);
    for (SDL_GPUBuffer* b : buffers_)
        if (b) SDL_ReleaseGPUBuffer(gpu_, b);
    for (SDL_GPUTexture* t : textures_)
        if (t) SDL_ReleaseGPUTexture(gpu_, t);
    for (TargetSet* set :
         {&window_set_, &offscreen_set_, &final_set_, &window_scaled_, &offscreen_scaled_, &one_sample_set_})
        free_target_set(*set);
    for (auto* views : {&window_views_, &offscreen_views_, &window_scaled_views_, &offscreen_scaled_views_})
        for (TargetSet& set : *views) free_target_set(set);
    for (CaptureSlot& c : captures_)
        for (SDL_GPUTexture* t : {c.colour, c.resolve, c.depth})
            if (t) SDL_ReleaseGPUTexture(gpu_, t);
    for (SDL_GPUTexture* t : {fixture_colour_, shadow_colour_, shadow_depth_, occlusion_})
        if (t) SDL_ReleaseGPUTexture(gpu_, t);
    for (SDL_GPUSampler* s : samplers_)
        if (s) SDL_ReleaseGPUSampler(gpu_, s);
    release_pipelines(pipelines_);
    if (one_sample_made_) {
        release_pipelines(one_sample_pipelines_);
        // The shaders its availability checks made are its own.
        for (size_t i = 0; i < one_sample_pipelines_.shaders.size(); ++i) {
            SDL_GPUShader* s = one_sample_pipelines_.shaders[i];
            if (s && s != pipelines_.shaders[i]) SDL_ReleaseGPUShader(gpu_, s);
        }
    }
    for (SDL_GPUShader* s : pipelines_.shaders)
        if (s) SDL_ReleaseGPUShader(gpu_, s);
    if (white_) SDL_ReleaseGPUTexture(gpu_, white_);
    if (registered_) unregister_scene_depth(gpu_);
    if (window_claimed_) SDL_ReleaseWindowFromGPUDevice(gpu_, window_);
    SDL_DestroyGPUDevice(gpu_);
}

// -- a device without a window of one's own ------------------------------------

std::unique_ptr<Device> create_headless(const Options& options, std::string* err, SDL_Window** window,
                                        std::string* how) {
    if (window) *window = nullptr;
    const char* step_text = std::getenv("Q9GFX_HEADLESS_STEP");
    const int step = step_text ? std::atoi(step_text) : 1;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");

    std::string reason1 = "step 1 skipped";
    if (step < 2) {
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
            reason1 = std::string("SDL_Init (offscreen): ") + SDL_GetError();
        } else {
            auto device = Device::create(nullptr, options, &reason1);
            if (device) {
                if (how) *how = "offscreen video driver";
                return device;
            }
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        if (err) *err = reason1 + "; SDL_Init: " + SDL_GetError();
        return nullptr;
    }
    std::string reason2 = "step 2 skipped";
    if (step < 3) {
        auto device = Device::create(nullptr, options, &reason2);
        if (device) {
            if (how) *how = "platform video driver, no window";
            return device;
        }
    }
    std::string reason3;
    SDL_Window* hidden = SDL_CreateWindow("q9gfx offscreen", 64, 64, SDL_WINDOW_HIDDEN);
    if (!hidden) {
        reason3 = std::string("SDL_CreateWindow (hidden): ") + SDL_GetError();
    } else {
        auto device = Device::create(hidden, options, &reason3);
        if (device) {
            if (window) *window = hidden;
            if (how) *how = "platform video driver, hidden window";
            return device;
        }
        SDL_DestroyWindow(hidden);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (err) *err = reason1 + "; " + reason2 + "; " + reason3;
    return nullptr;
}

}  // namespace q9gfx
