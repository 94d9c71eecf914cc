// The outer shell of every frame: present mode and frames in flight, frame
// pacing, the swapchain, submits with and without fences, the no-frame
// fallback, offscreen frames read back at once or through tickets; the
// render-target sets and the render scale; the GPU memory probe.
//
// What a frame draws into its target set is the frame renderer's
// (frame_renderer.cpp).
//
// [SECTION] Target textures
// [SECTION] Present mode and frames in flight
// [SECTION] Render targets and the render scale
// [SECTION] A frame's passes
// [SECTION] Window frames
// [SECTION] Offscreen frames
// [SECTION] Read-back tickets
// [SECTION] Pipelines
// [SECTION] The GPU memory probe
#define VK_NO_PROTOTYPES
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <vulkan/vulkan_core.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gfx/perf.h"
#include "gfx/sdl_device.h"
#include "gfx/shader_uniforms.h"

namespace q9gfx {

// ---------------------------------------------------------------- [SECTION] Target textures

namespace {

constexpr SDL_GPUTextureFormat kRgba8Format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
constexpr int kClampSampler = 1;  // nearest, clamped (the present pass reads through it)

bool g_no_frame_logged = false;

SDL_GPUTexture* make_target(SDL_GPUDevice* gpu, SDL_GPUTextureFormat format, int w, int h,
                            SDL_GPUTextureUsageFlags usage, SDL_GPUSampleCount samples) {
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = Uint32(w);
    info.height = Uint32(h);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = samples;
    return SDL_CreateGPUTexture(gpu, &info);
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Present mode and frames in flight

SDL_GPUPresentMode choose_present_mode(SDL_GPUDevice* gpu, SDL_Window* window, bool vsync);

bool SdlDevice::set_vsync(bool on) {
    if (!window_ || !gpu_) return false;
    const SDL_GPUPresentMode mode = choose_present_mode(gpu_, window_, on);
    if (!SDL_SetGPUSwapchainParameters(gpu_, window_, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, mode)) {
        std::fprintf(stderr, "q9gfx: SDL_SetGPUSwapchainParameters: %s\n", SDL_GetError());
        return false;
    }
    present_value_ = mode;
    present_mode_ = mode == SDL_GPU_PRESENTMODE_IMMEDIATE ? "immediate"
                    : mode == SDL_GPU_PRESENTMODE_MAILBOX ? "mailbox"
                                                          : "vsync";
    return true;
}

bool SdlDevice::set_frames_in_flight(int n) {
    if (!window_) return false;
    n = SDL_clamp(n, 1, single_frame_ ? 2 : 3);
    if (n == frames_in_flight_) return true;
    if (!single_frame_) {
        close_uploads();
        if (!SDL_SetGPUAllowedFramesInFlight(gpu_, Uint32(n))) return false;
    }
    frames_in_flight_ = n;
    return true;
}

void SdlDevice::wait_for_frame() {
    if (!window_) return;
    const uint64_t start = device_now_ns();
    {
        q9perf::Scope scope(1);
        if (single_frame_ && frames_in_flight_ == 1 && last_fence_) {
            wait_fence(last_fence_);
            SDL_ReleaseGPUFence(gpu_, last_fence_);
            last_fence_ = nullptr;
        }
        release_signalled(false);
        SDL_WaitForGPUSwapchain(gpu_, window_);
    }
    blocked_ns_ += device_now_ns() - start;
}

uint64_t SdlDevice::take_wait_ns() {
    const uint64_t out = blocked_ns_;
    blocked_ns_ = 0;
    return out;
}

uint64_t SdlDevice::take_acquire_ns() {
    const uint64_t out = acquire_ns_;
    acquire_ns_ = 0;
    return out;
}

double SdlDevice::take_gpu_time_ms() {
    const double out = gpu_time_ms_;
    gpu_time_ms_ = -1;
    return out;
}

// ---------------------------------------------------------------- [SECTION] Render targets and the render scale

bool SdlDevice::ensure_targets(TargetSet& set, SDL_GPUTextureFormat output_format, int w, int h, bool with_output) {
    if (set.width == w && set.height == h && set.output_format == output_format && set.depth &&
        (!with_output || set.output))
        return true;
    free_target_set(set);
    if (w <= 0 || h <= 0) return false;
    const SDL_GPUTextureUsageFlags colour_usage =
        SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | (samples_ == 1 ? SDL_GPU_TEXTUREUSAGE_SAMPLER : 0);
    set.colour = make_target(gpu_, kSceneFormat, w, h, colour_usage, sample_count_);
    if (!set.colour) return false;
    set.depth = make_target(gpu_, depth_format_, w, h, SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET, sample_count_);
    if (!set.depth) return false;
    const SDL_GPUTextureUsageFlags sampled_target = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    if (samples_ > 1) {
        set.resolve = make_target(gpu_, kSceneFormat, w, h, sampled_target, SDL_GPU_SAMPLECOUNT_1);
        if (!set.resolve) return false;
    }
    if (with_output) {
        set.output = make_target(gpu_, output_format, w, h, sampled_target, SDL_GPU_SAMPLECOUNT_1);
        if (!set.output) return false;
    }
    set.width = w;
    set.height = h;
    set.output_format = output_format;
    return true;
}

void SdlDevice::free_target_set(TargetSet& set) {
    auto drop = [&](SDL_GPUTexture* t) {
        if (t && gpu_) SDL_ReleaseGPUTexture(gpu_, t);
    };
    drop(set.colour);
    drop(set.resolve);
    drop(set.resolve_extra);
    drop(set.depth);
    drop(set.output);
    for (SDL_GPUTexture* t : set.post) drop(t);
    for (SDL_GPUTexture* t : set.row_a) drop(t);
    for (SDL_GPUTexture* t : set.row_b) drop(t);
    for (SDL_GPUTexture* t : set.blur) drop(t);
    set = TargetSet{};
}

void SdlDevice::reset_targets() {
    offscreen_reset_ = true;
    // Their bloom histories too: the next frames take the window side's.
    for (TargetSet* set : {&offscreen_scaled_, &offscreen_set_}) set->contents_valid = set->history_valid = false;
    for (TargetSet& set : offscreen_views_) set.contents_valid = set.history_valid = false;
}

void SdlDevice::free_targets() {
    offscreen_reset_ = false;
    close_uploads();
    SDL_WaitForGPUIdle(gpu_);
    free_target_set(offscreen_set_);
    free_target_set(final_set_);
    free_target_set(one_sample_set_);
    free_target_set(offscreen_scaled_);
    for (TargetSet& set : offscreen_views_) free_target_set(set);
    offscreen_views_.clear();
}

void SdlDevice::set_render_scale(float scale) {
    if (!(scale == scale)) scale = 1;  // NaN
    scale = SDL_clamp(scale, 0.25f, 2.0f);
    const float old = render_scale_;
    render_scale_ = scale;
    window_set_.failed_at_scale = false;
    offscreen_set_.failed_at_scale = false;
    if (scale != old) {
        for (TargetSet* set : {&window_set_, &offscreen_set_, &window_scaled_, &offscreen_scaled_})
            set->contents_valid = false;
        for (auto* views : {&window_views_, &offscreen_views_, &window_scaled_views_, &offscreen_scaled_views_})
            for (TargetSet& set : *views) set.contents_valid = false;
    }
    if (std::fabs(scale - 1.0f) <= 0.001f && !scaled_asked_ && (window_scaled_.depth || offscreen_scaled_.depth)) {
        close_uploads();
        SDL_WaitForGPUIdle(gpu_);
        free_target_set(window_scaled_);
        free_target_set(offscreen_scaled_);
    }
}

// ---------------------------------------------------------------- [SECTION] A frame's passes

void SdlDevice::render_frame(SDL_GPUCommandBuffer* cmd, TargetSet& set, SDL_GPUTexture* output,
                             SDL_GPUTextureFormat output_format, const FrameParams& params,
                             const std::vector<DrawItem>& draws) {
    render_with_scale(cmd, set, output, output_format, params, draws);
}

bool SdlDevice::read_back(SDL_GPUCommandBuffer* cmd, int w, int h, SDL_GPUTexture* texture,
                          std::vector<uint8_t>& rgba) {
    const uint64_t bytes = uint64_t(SDL_max(w, 0)) * uint64_t(SDL_max(h, 0)) * 4;
    if (bytes == 0 || bytes >= (uint64_t(1) << 32) || !texture) {
        SDL_CancelGPUCommandBuffer(cmd);
        return false;
    }
    SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, uint32_t(bytes), 0};
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(gpu_, &info);
    SDL_GPUCopyPass* copy = tb ? SDL_BeginGPUCopyPass(cmd) : nullptr;
    if (!copy) {
        submit(cmd);
        if (tb) SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        return false;
    }
    SDL_GPUTextureRegion from{};
    from.texture = texture;
    from.w = Uint32(w);
    from.h = Uint32(h);
    from.d = 1;
    SDL_GPUTextureTransferInfo to{tb, 0, 0, 0};
    SDL_DownloadFromGPUTexture(copy, &from, &to);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = submit_with_fence(cmd);
    if (!fence) {
        SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        return false;
    }
    wait_fence(fence);
    SDL_ReleaseGPUFence(gpu_, fence);
    bool ok = false;
    q9perf::Scope scope(16);
    if (const auto* map = static_cast<const uint8_t*>(SDL_MapGPUTransferBuffer(gpu_, tb, false))) {
        try {
            rgba.assign(map, map + bytes);
            ok = true;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        SDL_UnmapGPUTransferBuffer(gpu_, tb);
    }
    SDL_ReleaseGPUTransferBuffer(gpu_, tb);
    return ok;
}

// ---------------------------------------------------------------- [SECTION] Window frames

namespace {

// Ends a window frame: submits (with a fence in own pacing or on a timed
// frame) and measures.
bool end_window_frame(SdlDevice& d, SDL_GPUCommandBuffer* cmd) {
    const uint64_t start = device_now_ns();
    bool timed = false;
    if (d.gpu_timing_ >= 1) {
        ++d.frame_counter_;
        timed = d.frame_counter_ % uint64_t(d.gpu_timing_) == 0;
    }
    if (d.single_frame_ || timed) {
        SDL_GPUFence* fence = d.submit_with_fence(cmd);
        // The previous frame's fence may still be pending (two frames in
        // flight): it is released once it has signalled.
        if (d.last_fence_) d.retire_fence(d.last_fence_);
        d.last_fence_ = fence;
        d.blocked_ns_ += device_now_ns() - start;
        if (timed && fence) {
            d.wait_fence(fence);
            d.gpu_time_ms_ = double(device_now_ns() - start) / 1e6;
        }
        if (!d.single_frame_ && d.last_fence_) {
            d.retire_fence(d.last_fence_);
            d.last_fence_ = nullptr;
        }
        return fence != nullptr;
    }
    const bool ok = d.submit(cmd);
    d.blocked_ns_ += device_now_ns() - start;
    return ok;
}

// Keeps the last picture on screen (or clears to black) when no frame can
// be drawn, and submits.
void no_frame(SdlDevice& d, SDL_GPUCommandBuffer* cmd, SDL_GPUTexture* image, const char* what) {
    if (!g_no_frame_logged) {
        g_no_frame_logged = true;
        SDL_Log("q9gfx: no frame drawn (%s: %s); retrying every frame", what, SDL_GetError());
    }
    SDL_GPUGraphicsPipeline* pipeline =
        d.window_set_.finished_frame ? fullscreen_pipeline(d.pipelines_, d.swapchain_format_, false) : nullptr;
    SDL_GPUColorTargetInfo target{};
    target.texture = image;
    target.clear_color = SDL_FColor{0, 0, 0, 1};
    target.load_op = pipeline ? SDL_GPU_LOADOP_DONT_CARE : SDL_GPU_LOADOP_CLEAR;
    target.store_op = SDL_GPU_STOREOP_STORE;
    if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &target, 1, nullptr)) {
        if (pipeline) {
            TargetSet& set = d.window_set_;
            SDL_BindGPUGraphicsPipeline(pass, pipeline);
            SDL_GPUTextureSamplerBinding source{set.resolve ? set.resolve : set.colour, d.samplers_[kClampSampler]};
            SDL_BindGPUFragmentSamplers(pass, 0, &source, 1);
            const PresentUniforms uniforms{{1, 0, 0, 0}};
            SDL_PushGPUFragmentUniformData(cmd, 0, &uniforms, sizeof uniforms);
            SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
        }
        SDL_EndGPURenderPass(pass);
    }
    d.submit(cmd);
}

// The window's next image, waited for and measured, with the window's
// targets at its size; null when there is none (any command buffer taken is
// then submitted).
SDL_GPUTexture* window_image(SdlDevice& d, SDL_GPUCommandBuffer** out, int* w, int* h) {
    if (!d.window_) return nullptr;
    d.close_uploads();
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(d.gpu_);
    if (!cmd) return nullptr;
    SDL_GPUTexture* image = nullptr;
    Uint32 iw = 0, ih = 0;
    const uint64_t start = device_now_ns();
    bool acquired;
    {
        q9perf::Scope scope(14);
        acquired = SDL_WaitAndAcquireGPUSwapchainTexture(cmd, d.window_, &image, &iw, &ih);
    }
    const uint64_t spent = device_now_ns() - start;
    d.blocked_ns_ += spent;
    d.acquire_ns_ += spent;
    if (!acquired || !image) {
        d.submit(cmd);
        return nullptr;
    }
    if (w) *w = int(iw);
    if (h) *h = int(ih);
    if (!d.ensure_targets(d.window_set_, d.swapchain_format_, int(iw), int(ih), false)) {
        no_frame(d, cmd, image, "the window's targets");
        return nullptr;
    }
    *out = cmd;
    return image;
}

}  // namespace

bool SdlDevice::draw_frame(const FrameParams& params, const std::vector<DrawItem>& draws, int* w, int* h) {
    SDL_GPUCommandBuffer* cmd = nullptr;
    SDL_GPUTexture* image = window_image(*this, &cmd, w, h);
    if (!image) return false;
    render_frame(cmd, window_set_, image, swapchain_format_, params, draws);
    return end_window_frame(*this, cmd);
}

bool SdlDevice::draw_split_frame(const std::vector<SplitView>& views, const FrameParams& params,
                                 const std::vector<DrawItem>& draws, int* w, int* h) {
    SDL_GPUCommandBuffer* cmd = nullptr;
    SDL_GPUTexture* image = window_image(*this, &cmd, w, h);
    if (!image) return false;
    if (!render_split(cmd, window_set_, image, swapchain_format_, views, params, draws)) {
        no_frame(*this, cmd, image, "the split-screen targets");
        return false;
    }
    return end_window_frame(*this, cmd);
}

bool SdlDevice::draw_split_to_pixels(int w, int h, const std::vector<SplitView>& views, const FrameParams& params,
                                     const std::vector<DrawItem>& draws, std::vector<uint8_t>& rgba) {
    close_uploads();
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    if (!ensure_targets(offscreen_set_, kRgba8Format, w, h, true)) return false;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu_);
    if (!cmd) return false;
    if (!render_split(cmd, offscreen_set_, offscreen_set_.output, kRgba8Format, views, params, draws)) {
        SDL_CancelGPUCommandBuffer(cmd);
        return false;
    }
    return read_back(cmd, w, h, offscreen_set_.output, rgba);
}

// ---------------------------------------------------------------- [SECTION] Offscreen frames

bool SdlDevice::offscreen_frame(TargetSet& set, int w, int h, const FrameParams& params,
                                const std::vector<DrawItem>& draws, std::vector<uint8_t>* rgba) {
    close_uploads();
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
    if (!ensure_targets(set, kRgba8Format, w, h, true)) return false;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu_);
    if (!cmd) return false;
    render_frame(cmd, set, set.output, kRgba8Format, params, draws);
    if (rgba) return read_back(cmd, w, h, set.output, *rgba);
    SDL_GPUFence* fence = submit_with_fence(cmd);
    if (!fence) return false;
    wait_fence(fence);
    SDL_ReleaseGPUFence(gpu_, fence);
    return true;
}

bool SdlDevice::draw_to_pixels(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                               std::vector<uint8_t>& rgba) {
    return offscreen_frame(offscreen_set_, w, h, params, draws, &rgba);
}

bool SdlDevice::draw_to_pixels_one_sample(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                                          std::vector<uint8_t>& rgba) {
    if (samples_ == 1) return draw_to_pixels(w, h, params, draws, rgba);
    if (!one_sample_made_) {
        // The same programs and settings as the device's own set; the
        // pipelines follow on first request, at one sample.
        one_sample_made_ = true;
        Pipelines& p = one_sample_pipelines_;
        p.gpu = pipelines_.gpu;
        p.samples = 1;
        p.depth_format = pipelines_.depth_format;
        p.has_window = pipelines_.has_window;
        p.swapchain_format = pipelines_.swapchain_format;
        p.sun_shadows = pipelines_.sun_shadows;
        p.ambient_occlusion = pipelines_.ambient_occlusion;
        p.shaders = pipelines_.shaders;
        // Called while the set is swapped in: it then lies in pipelines_.
        p.keyed_maker = [q = &pipelines_](int key) { return overlay_pipeline(*q, key); };
    }
    // The frame runs on the one-sample pipelines and sample count; the
    // device's own come back after it, whatever the frame gave.
    std::swap(pipelines_, one_sample_pipelines_);
    const int samples = samples_;
    const SDL_GPUSampleCount count = sample_count_;
    samples_ = 1;
    sample_count_ = SDL_GPU_SAMPLECOUNT_1;
    const bool ok = offscreen_frame(one_sample_set_, w, h, params, draws, &rgba);
    samples_ = samples;
    sample_count_ = count;
    std::swap(pipelines_, one_sample_pipelines_);
    return ok;
}

bool SdlDevice::draw_final_to_pixels(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws,
                                     std::vector<uint8_t>& rgba) {
    return offscreen_frame(final_set_, w, h, params, draws, &rgba);
}

bool SdlDevice::draw_offscreen(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws) {
    return offscreen_frame(offscreen_set_, w, h, params, draws, nullptr);
}

// ---------------------------------------------------------------- [SECTION] Read-back tickets

int SdlDevice::begin_read_back(int w, int h, const FrameParams& params, const std::vector<DrawItem>& draws) {
    if (w < 1 || w > 4096 || h < 1 || h > 4096) return 0;
    release_signalled(false);
    close_uploads();
    if (!ensure_targets(final_set_, kRgba8Format, w, h, true)) return 0;
    const uint32_t bytes = uint32_t(w) * uint32_t(h) * 4;
    SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, bytes, 0};
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(gpu_, &info);
    if (!tb) return 0;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu_);
    if (!cmd) {
        SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        return 0;
    }
    render_frame(cmd, final_set_, final_set_.output, kRgba8Format, params, draws);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    if (!copy) {
        submit(cmd);
        SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        return 0;
    }
    SDL_GPUTextureRegion from{};
    from.texture = final_set_.output;
    from.w = Uint32(w);
    from.h = Uint32(h);
    from.d = 1;
    SDL_GPUTextureTransferInfo to{tb, 0, 0, 0};
    SDL_DownloadFromGPUTexture(copy, &from, &to);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = submit_with_fence(cmd);
    if (!fence) {
        SDL_ReleaseGPUTransferBuffer(gpu_, tb);
        return 0;
    }
    const int ticket = ++last_ticket_;
    tickets_[ticket] = ReadBackTicket{fence, tb, bytes};
    return ticket;
}

int SdlDevice::poll_read_back(int ticket, std::vector<uint8_t>& rgba, bool wait) {
    auto it = tickets_.find(ticket);
    if (it == tickets_.end()) return -1;
    ReadBackTicket& t = it->second;
    if (wait)
        wait_fence(t.fence);
    else if (!SDL_QueryGPUFence(gpu_, t.fence))
        return 0;
    int result = -1;
    if (const auto* map = static_cast<const uint8_t*>(SDL_MapGPUTransferBuffer(gpu_, t.buffer, false))) {
        try {
            rgba.assign(map, map + t.bytes);
            result = 1;
        } catch (const std::bad_alloc&) {
            result = -1;
        }
        SDL_UnmapGPUTransferBuffer(gpu_, t.buffer);
    }
    SDL_ReleaseGPUFence(gpu_, t.fence);
    SDL_ReleaseGPUTransferBuffer(gpu_, t.buffer);
    tickets_.erase(it);
    return result;
}

void SdlDevice::cancel_read_back(int ticket) {
    auto it = tickets_.find(ticket);
    if (it == tickets_.end()) return;
    // The copy may still run: fence and buffer go once it has finished.
    retire_fence(it->second.fence, it->second.buffer);
    tickets_.erase(it);
}

void SdlDevice::retire_fence(SDL_GPUFence* fence, SDL_GPUTransferBuffer* buffer) {
    retired_.push_back(ReadBackTicket{fence, buffer, 0});
    release_signalled(false);
}

void SdlDevice::release_signalled(bool wait) {
    size_t kept = 0;
    for (ReadBackTicket& t : retired_) {
        if (t.fence && wait) SDL_WaitForGPUFences(gpu_, true, &t.fence, 1);
        if (t.fence && !wait && !SDL_QueryGPUFence(gpu_, t.fence)) {
            retired_[kept++] = t;
            continue;
        }
        if (t.fence) SDL_ReleaseGPUFence(gpu_, t.fence);
        if (t.buffer) SDL_ReleaseGPUTransferBuffer(gpu_, t.buffer);
    }
    retired_.resize(kept);
}

// ---------------------------------------------------------------- [SECTION] Pipelines

std::vector<int> SdlDevice::used_pipeline_keys() const { return q9gfx::used_pipeline_keys(pipelines_); }

void SdlDevice::warm_pipelines(const std::vector<int>& keys) { q9gfx::warm_pipelines(pipelines_, keys); }

void SdlDevice::prepare_night() { q9gfx::prepare_night(gpu_); }

// ---------------------------------------------------------------- [SECTION] The GPU memory probe

namespace {

// The device type and the largest device-local heap (MiB) of the Vulkan
// device SDL uses; false when any step fails.
bool probe_vulkan(int* type, double* mb) {
    if (!SDL_Vulkan_LoadLibrary(nullptr)) return false;
    bool ok = false;
    auto get = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
    auto create = get ? reinterpret_cast<PFN_vkCreateInstance>(get(nullptr, "vkCreateInstance")) : nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    if (create) {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "q9";
        app.applicationVersion = 1;
        app.pEngineName = "q9";
        app.engineVersion = 1;
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        if (create(&info, nullptr, &instance) != VK_SUCCESS) instance = VK_NULL_HANDLE;
    }
    if (instance) {
        auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get(instance, "vkDestroyInstance"));
        auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get(instance, "vkEnumeratePhysicalDevices"));
        auto properties =
            reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(get(instance, "vkGetPhysicalDeviceProperties"));
        auto memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
            get(instance, "vkGetPhysicalDeviceMemoryProperties"));
        uint32_t count = 0;
        if (enumerate && properties && memory && enumerate(instance, &count, nullptr) == VK_SUCCESS && count >= 1 &&
            count <= 63) {
            VkPhysicalDevice devices[63];
            if (enumerate(instance, &count, devices) == VK_SUCCESS) {
                // SDL 3.2 does not tell its device's name: with several
                // devices none can be told apart.
                const char* sdl_name = nullptr;
                for (uint32_t i = 0; i < count && !ok; ++i) {
                    VkPhysicalDeviceProperties p{};
                    properties(devices[i], &p);
                    if (count >= 2 && !(sdl_name && std::strncmp(sdl_name, p.deviceName, 255) == 0)) continue;
                    *type = int(p.deviceType);
                    VkPhysicalDeviceMemoryProperties m{};
                    memory(devices[i], &m);
                    uint64_t largest = 0;
                    for (uint32_t h = 0; h < m.memoryHeapCount && h < 16; ++h)
                        if ((m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) &&
                            m.memoryHeaps[h].size > largest)
                            largest = m.memoryHeaps[h].size;
                    *mb = double(largest / 1048576);
                    ok = true;
                }
            }
        }
        if (destroy) destroy(instance, nullptr);
    }
    SDL_Vulkan_UnloadLibrary();
    return ok;
}

}  // namespace

int vulkan_device_type() {
    int type = 0;
    double mb = 0;
    return probe_vulkan(&type, &mb) ? type : 0;
}

double SdlDevice::local_memory_mb() {
    if (!probed_) {
        probed_ = true;
        if (driver_ == "vulkan") {
            int type = 0;
            double mb = 0;
            if (probe_vulkan(&type, &mb)) {
                gpu_type_ = type;
                memory_mb_ = mb;
            }
        } else if (driver_ == "metal") {
            gpu_type_ = 1;
        }
    }
    return memory_mb_;
}

int SdlDevice::gpu_type() {
    local_memory_mb();
    return gpu_type_;
}

}  // namespace q9gfx
