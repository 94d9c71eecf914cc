/*
 * Brings up an SDL GPU device on the lavapipe Vulkan driver, makes the shader programs and
 * pipelines, draws into small targets and hands the pixels back as bytes. use_video picks the
 * Vulkan and video drivers before GpuHarness::open creates the device, and open must have
 * succeeded before texture, pipeline or draw is called. Uploads and downloads go through a
 * transfer buffer and a copy pass, then wait for the GPU to go idle, so results are complete when
 * a call returns. Textures and pipelines handed out are kept in lists that the destructor releases
 * before the device. One atomic counter, fed by a wrapper around SDL's fence release, is shared by
 * the whole program.
 */
#include "gpu_support.h"

#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <glob.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>

namespace {

// Atomic, so the count stays exact when fences are released on several threads.
std::atomic<uint64_t> g_pending_fence_releases{0};

}  // namespace

// The program's own SDL_ReleaseGPUFence, in front of SDL's (see
// pending_fence_releases).
extern "C" void SDL_ReleaseGPUFence(SDL_GPUDevice* device, SDL_GPUFence* fence) {
    using Release = void (*)(SDL_GPUDevice*, SDL_GPUFence*);
    // RTLD_NEXT finds the next definition after this one in the search order, which is SDL's;
    // calling the function by its name here would recurse. The static makes the lookup happen
    // once, on the first call, and the pointer is null when no later library defines the symbol.
    static const Release sdl = reinterpret_cast<Release>(dlsym(RTLD_NEXT, "SDL_ReleaseGPUFence"));
    // The query is true once the fence has signalled. A null device or fence skips the query and
    // goes straight on to SDL.
    if (device && fence && !SDL_QueryGPUFence(device, fence)) {
        // Counted before the wait, because afterwards the fence would look like one that had
        // signalled in time.
        g_pending_fence_releases.fetch_add(1);
        SDL_WaitForGPUFences(device, true, &fence, 1);
    }
    if (sdl) sdl(device, fence);
}

namespace q9test {

namespace {

// A null err means the caller does not want the reason.
void fail(std::string* err, const std::string& text) {
    if (err) *err = text;
}

// SDL_GetError holds the latest error of the calling thread, so this has to run before another SDL
// call can replace the text.
std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

// SDL passes back the pointer given to SDL_SetLogOutputFunction, here the LogCapture. Category and
// priority are dropped, the text is copied into a string, and nothing is forwarded to the previous
// output function.
void capture(void* data, int, SDL_LogPriority, const char* message) {
    static_cast<LogCapture*>(data)->lines.push_back(message);
}

}  // namespace

uint64_t pending_fence_releases() { return g_pending_fence_releases.load(); }

std::string lavapipe_icd() {
    glob_t g{};
    std::string found;
    // glob sorts its matches, so with several ICD files installed the first by name is taken.
    if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &g) == 0 && g.gl_pathc > 0) found = g.gl_pathv[0];
    // g starts zeroed, so this call is also valid when glob failed or matched nothing.
    globfree(&g);
    return found;
}

bool use_video(const char* driver, std::string* err) {
    const std::string icd = lavapipe_icd();
    if (icd.empty()) {
        fail(err, "no lavapipe ICD in /usr/share/vulkan/icd.d (mesa-vulkan-drivers)");
        return false;
    }
    // The Vulkan loader reads the variable when it looks for drivers, so it must be set before a
    // device is created. The 1 replaces a value already in the environment.
    setenv("VK_ICD_FILENAMES", icd.c_str(), 1);
    const char* running = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    const bool offscreen = std::strcmp(driver, "offscreen") == 0;
    // Compares "is offscreen" on both sides rather than the names, so "" accepts whatever other
    // driver is running. With "x11" running and "" asked for, false == false keeps it; with
    // "offscreen" running, true == false goes on to restart SDL.
    if (running && (std::strcmp(running, "offscreen") == 0) == offscreen) return true;
    // This ends all of SDL's subsystems, so windows and devices made under the old driver must be
    // gone by now.
    if (running) SDL_Quit();
    if (offscreen) {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    } else {
        // Undoes the "offscreen" hint that an earlier call may have left, which would otherwise
        // choose the driver again.
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
        if (!getenv("DISPLAY")) {
            fail(err, "no DISPLAY for a window");
            return false;
        }
    }
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        fail(err, sdl_error("SDL_Init"));
        return false;
    }
    return true;
}

// Assumes four bytes a texel whatever the texture's format is. w and h are the size of the chosen
// level, not of the texture: level 1 of a 64 x 32 texture takes 32 and 16, which makes 2048 bytes.
std::vector<uint8_t> download_texture(SDL_GPUDevice* gpu, SDL_GPUTexture* texture, uint32_t level, int w, int h) {
    const Uint32 size = Uint32(w) * Uint32(h) * 4;
    SDL_GPUTransferBufferCreateInfo di{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, size, 0};
    SDL_GPUTransferBuffer* down = SDL_CreateGPUTransferBuffer(gpu, &di);
    if (!down) return {};
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureRegion from{};
    from.texture = texture;
    from.mip_level = level;
    from.w = Uint32(w);
    from.h = Uint32(h);
    from.d = 1;
    // The two trailing zeros, for row length and layer height, mean tightly packed, which is what
    // `size` counts on.
    SDL_GPUTextureTransferInfo to{down, 0, 0, 0};
    SDL_DownloadFromGPUTexture(copy, &from, &to);
    SDL_EndGPUCopyPass(copy);
    std::vector<uint8_t> pixels;
    if (SDL_SubmitGPUCommandBuffer(cmd)) {
        // The copy has only been queued by the submit; mapping before the GPU finishes could read
        // bytes not yet written.
        SDL_WaitForGPUIdle(gpu);
        const auto* mapped = static_cast<const uint8_t*>(SDL_MapGPUTransferBuffer(gpu, down, false));
        pixels.assign(mapped, mapped + size);
        SDL_UnmapGPUTransferBuffer(gpu, down);
    }
    SDL_ReleaseGPUTransferBuffer(gpu, down);
    return pixels;
}

LogCapture::LogCapture() {
    // The previous function is read before it is replaced, for the destructor to put back. SDL
    // then holds this object's address, which is why the class can't be copied.
    SDL_GetLogOutputFunction(&previous_, &previous_data_);
    SDL_SetLogOutputFunction(capture, this);
}

// Nested captures must end in reverse order, or SDL would be left with the address of a destroyed
// one.
LogCapture::~LogCapture() { SDL_SetLogOutputFunction(previous_, previous_data_); }

std::vector<std::string> LogCapture::starting(const std::string& prefix) const {
    std::vector<std::string> out;
    // rfind with position 0 tests for a match at the start only, without searching the rest of the
    // line. An empty prefix matches every line.
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

// Sizes the transfer buffers of texture and draw. A format without a case counts as four bytes, so
// one of another size needs its own case before a test uses it.
uint32_t texel_bytes(SDL_GPUTextureFormat format) {
    switch (format) {
        case SDL_GPU_TEXTUREFORMAT_R32G32B32A32_FLOAT: return 16;
        case SDL_GPU_TEXTUREFORMAT_R16G16B16A16_FLOAT: return 8;
        case SDL_GPU_TEXTUREFORMAT_R8_UNORM: return 1;
        default: return 4;
    }
}

// Any failure returns at once and leaves what was made so far to the destructor, so a harness
// whose open failed can simply be destroyed.
bool GpuHarness::open(const q9gfx::SceneDepthSetup& depth, std::string* err) {
    if (!use_video("offscreen", err)) return false;
    // Set before the steps that can still fail, so that the destructor calls SDL_Quit for them
    // too.
    sdl_ = true;
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, true);
    // Naming the backend makes creation fail when Vulkan is unavailable, instead of falling back
    // to another one.
    SDL_SetStringProperty(props, SDL_PROP_GPU_DEVICE_CREATE_NAME_STRING, "vulkan");
    gpu = SDL_CreateGPUDeviceWithProperties(props);
    SDL_DestroyProperties(props);
    if (!gpu) {
        fail(err, sdl_error("SDL_CreateGPUDevice"));
        return false;
    }
    q9gfx::register_scene_depth(gpu, depth);
    pipelines.gpu = gpu;
    pipelines.samples = depth.samples;
    // Pipelines and depth targets have to agree on one format: D32_FLOAT when the device can
    // render depth to it, otherwise D24_UNORM without a further query.
    pipelines.depth_format = SDL_GPUTextureSupportsFormat(gpu, SDL_GPU_TEXTUREFORMAT_D32_FLOAT, SDL_GPU_TEXTURETYPE_2D,
                                                          SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)
                                 ? SDL_GPU_TEXTUREFORMAT_D32_FLOAT
                                 : SDL_GPU_TEXTUREFORMAT_D24_UNORM;
    for (int i = 0; i < q9gfx::kShaderCount; ++i) {
        const q9gfx::ShaderInfo& info = q9gfx::kShaderTable[i];
        // The table index is also the ShaderId and the slot in pipelines.shaders. Programs made at
        // another time or without SPIR-V are passed over, and the destructor skips empty slots.
        if (info.made != q9gfx::ShaderMade::kAtCreation || !info.spirv) continue;
        std::string why;
        pipelines.shaders[size_t(i)] = q9gfx::make_shader(gpu, q9gfx::ShaderId(i), &why);
        if (!pipelines.shaders[size_t(i)]) {
            fail(err, std::string(info.name) + ": " + why);
            return false;
        }
    }
    // Runs after the loop because it pairs two programs that must both have been made: the
    // fragment program and its two-target counterpart.
    for (q9gfx::ShaderId id : {q9gfx::kMeshFrag, q9gfx::kCarFrag})
        q9gfx::set_two_target_shader(gpu, pipelines.shaders[id], pipelines.shaders[q9gfx::two_target_shader(id)]);
    SDL_GPUSamplerCreateInfo s{};
    // Nearest filtering returns one texel's own value with no mixing, so the expected result of a
    // sample can be worked out exactly. The max_lod of 1000 keeps every mip level reachable.
    s.min_filter = s.mag_filter = SDL_GPU_FILTER_NEAREST;
    s.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    s.address_mode_u = s.address_mode_v = s.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    s.max_lod = 1000;
    sampler_ = SDL_CreateGPUSampler(gpu, &s);
    if (!sampler_) {
        fail(err, sdl_error("SDL_CreateGPUSampler"));
        return false;
    }
    return true;
}

// The GPU must be idle before anything is released, and the device goes after all objects made
// from it. A non-null gpu also means that open registered the scene depth, so unregistering is
// matched. When device creation failed, only SDL_Quit may be left to do.
GpuHarness::~GpuHarness() {
    if (gpu) {
        SDL_WaitForGPUIdle(gpu);
        q9gfx::release_pipelines(pipelines);
        for (SDL_GPUGraphicsPipeline* p : own_pipelines_) SDL_ReleaseGPUGraphicsPipeline(gpu, p);
        q9gfx::unregister_scene_depth(gpu);
        for (SDL_GPUShader* s : pipelines.shaders)
            if (s) SDL_ReleaseGPUShader(gpu, s);
        for (SDL_GPUTexture* t : textures_) SDL_ReleaseGPUTexture(gpu, t);
        if (sampler_) SDL_ReleaseGPUSampler(gpu, sampler_);
        SDL_DestroyGPUDevice(gpu);
    }
    if (sdl_) SDL_Quit();
}

// `data` must hold w x h x texel_bytes(format) bytes: a 4 x 2 texture of R16G16B16A16_FLOAT reads
// 64.
SDL_GPUTexture* GpuHarness::texture(int w, int h, SDL_GPUTextureFormat format, const void* data) {
    SDL_GPUTextureCreateInfo ti{};
    ti.type = SDL_GPU_TEXTURETYPE_2D;
    ti.format = format;
    ti.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER;
    ti.width = Uint32(w);
    ti.height = Uint32(h);
    ti.layer_count_or_depth = 1;
    ti.num_levels = 1;
    SDL_GPUTexture* t = SDL_CreateGPUTexture(gpu, &ti);
    if (!t) return nullptr;
    // Listed before the upload, so the destructor releases it even when a later step returns null.
    textures_.push_back(t);
    const Uint32 size = Uint32(w) * Uint32(h) * texel_bytes(format);
    SDL_GPUTransferBufferCreateInfo bi{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, size, 0};
    SDL_GPUTransferBuffer* tb = SDL_CreateGPUTransferBuffer(gpu, &bi);
    if (!tb) return nullptr;
    std::memcpy(SDL_MapGPUTransferBuffer(gpu, tb, false), data, size);
    SDL_UnmapGPUTransferBuffer(gpu, tb);
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureTransferInfo src{tb, 0, 0, 0};
    SDL_GPUTextureRegion dst{};
    dst.texture = t;
    dst.w = Uint32(w);
    dst.h = Uint32(h);
    dst.d = 1;
    SDL_UploadToGPUTexture(copy, &src, &dst, false);
    SDL_EndGPUCopyPass(copy);
    SDL_SubmitGPUCommandBuffer(cmd);
    // After the wait the texture is ready to sample and the transfer buffer is no longer in use.
    SDL_WaitForGPUIdle(gpu);
    SDL_ReleaseGPUTransferBuffer(gpu, tb);
    return t;
}

SDL_GPUGraphicsPipeline* GpuHarness::pipeline(SDL_GPUShader* vertex, SDL_GPUShader* fragment,
                                              SDL_GPUTextureFormat format, bool mesh_input) {
    // The mesh input and the rest of the state as the scene's opaque mesh
    // pipeline has them, into the given target without depth.
    q9gfx::PipelineDesc d = q9gfx::describe_mesh(pipelines, 0, false, false, false, nullptr, false);
    d.vertex_shader = vertex;
    d.fragment_shader = fragment;
    // Without mesh input the vertex program gets no attributes, so it has to produce its positions
    // by itself, such as from the vertex index.
    if (!mesh_input) {
        d.buffers.clear();
        d.attributes.clear();
    }
    d.targets[0].format = format;
    // The scene's depth settings go as a group, since a pipeline must match the pass it is used in
    // and this one is meant for a pass with no depth target.
    d.has_depth_target = false;
    d.depth_format = SDL_GPU_TEXTUREFORMAT_INVALID;
    d.depth_stencil = SDL_GPUDepthStencilState{};
    // draw's target has one sample, whatever sample count open was given.
    d.multisample.sample_count = SDL_GPU_SAMPLECOUNT_1;
    const SDL_GPUGraphicsPipelineCreateInfo info = d.info();
    SDL_GPUGraphicsPipeline* p = SDL_CreateGPUGraphicsPipeline(gpu, &info);
    if (p) own_pipelines_.push_back(p);
    return p;
}

// The pipeline must have been built for d.format and d.depth_format. `pixels` is replaced on
// success and left as it was on failure.
bool GpuHarness::draw(const GpuDraw& d, int w, int h, std::vector<uint8_t>& pixels, std::string* err) {
    // Reports a pipeline whose creation failed, so a test can pass the result of pipeline()
    // without checking it.
    if (!d.pipeline) {
        fail(err, "no pipeline");
        return false;
    }
    SDL_GPUTextureCreateInfo ti{};
    ti.type = SDL_GPU_TEXTURETYPE_2D;
    ti.format = d.format;
    ti.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
    ti.width = Uint32(w);
    ti.height = Uint32(h);
    ti.layer_count_or_depth = 1;
    ti.num_levels = 1;
    SDL_GPUTexture* target = SDL_CreateGPUTexture(gpu, &ti);
    if (!target) {
        fail(err, sdl_error("target"));
        return false;
    }
    SDL_GPUTexture* depth = nullptr;
    if (d.depth_format != SDL_GPU_TEXTUREFORMAT_INVALID) {
        // ti is reused, so the depth target has the colour target's size, as one render pass
        // requires.
        ti.format = d.depth_format;
        ti.usage = SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET;
        depth = SDL_CreateGPUTexture(gpu, &ti);
    }
    SDL_GPUBuffer* vb = nullptr;
    SDL_GPUTransferBuffer* up = nullptr;
    if (!d.vertices.empty()) {
        SDL_GPUBufferCreateInfo bi{SDL_GPU_BUFFERUSAGE_VERTEX, Uint32(d.vertices.size()), 0};
        vb = SDL_CreateGPUBuffer(gpu, &bi);
        SDL_GPUTransferBufferCreateInfo ui{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, Uint32(d.vertices.size()), 0};
        up = SDL_CreateGPUTransferBuffer(gpu, &ui);
        std::memcpy(SDL_MapGPUTransferBuffer(gpu, up, false), d.vertices.data(), d.vertices.size());
        SDL_UnmapGPUTransferBuffer(gpu, up);
    }
    const Uint32 size = Uint32(w) * Uint32(h) * texel_bytes(d.format);
    SDL_GPUTransferBufferCreateInfo di{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, size, 0};
    SDL_GPUTransferBuffer* down = SDL_CreateGPUTransferBuffer(gpu, &di);

    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(gpu);
    if (vb) {
        // The vertex upload is a pass of its own and must end before the render pass begins,
        // because passes can't overlap in a command buffer.
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
        SDL_GPUTransferBufferLocation from{up, 0};
        SDL_GPUBufferRegion to{vb, 0, Uint32(d.vertices.size())};
        SDL_UploadToGPUBuffer(copy, &from, &to, false);
        SDL_EndGPUCopyPass(copy);
    }
    SDL_GPUColorTargetInfo ct{};
    ct.texture = target;
    ct.clear_color = SDL_FColor{d.clear[0], d.clear[1], d.clear[2], d.clear[3]};
    ct.load_op = SDL_GPU_LOADOP_CLEAR;
    ct.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo dt{};
    dt.texture = depth;
    // Depth is reversed in this renderer: 1 at the near plane and falling towards 0 with distance,
    // so 0 clears to the farthest value.
    dt.clear_depth = 0;
    dt.load_op = SDL_GPU_LOADOP_CLEAR;
    // The depth values are dropped after the pass; the colour target is the one downloaded.
    dt.store_op = SDL_GPU_STOREOP_DONT_CARE;
    dt.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    dt.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &ct, 1, depth ? &dt : nullptr);
    SDL_BindGPUGraphicsPipeline(pass, d.pipeline);
    if (vb) {
        SDL_GPUBufferBinding b{vb, 0};
        SDL_BindGPUVertexBuffers(pass, 0, &b, 1);
    }
    std::vector<SDL_GPUTextureSamplerBinding> bindings;
    // The position in d.textures is the binding slot, so the order must match the fragment
    // program's.
    for (SDL_GPUTexture* t : d.textures) bindings.push_back({t, sampler_});
    if (!bindings.empty()) SDL_BindGPUFragmentSamplers(pass, 0, bindings.data(), Uint32(bindings.size()));
    if (!d.vertex_uniforms.empty())
        SDL_PushGPUVertexUniformData(cmd, 0, d.vertex_uniforms.data(), Uint32(d.vertex_uniforms.size()));
    if (!d.fragment_uniforms.empty())
        SDL_PushGPUFragmentUniformData(cmd, 0, d.fragment_uniforms.data(), Uint32(d.fragment_uniforms.size()));
    // vertex_count is not derived from the size of d.vertices, so a test that fills the buffer
    // must set both to agree.
    SDL_DrawGPUPrimitives(pass, d.vertex_count, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    // Recorded in the same command buffer after the render pass, so the copy sees the finished
    // image.
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(cmd);
    SDL_GPUTextureRegion from{};
    from.texture = target;
    from.w = Uint32(w);
    from.h = Uint32(h);
    from.d = 1;
    SDL_GPUTextureTransferInfo to{down, 0, 0, 0};
    SDL_DownloadFromGPUTexture(copy, &from, &to);
    SDL_EndGPUCopyPass(copy);
    const bool ok = SDL_SubmitGPUCommandBuffer(cmd);
    SDL_WaitForGPUIdle(gpu);
    if (ok) {
        const auto* mapped = static_cast<const uint8_t*>(SDL_MapGPUTransferBuffer(gpu, down, false));
        pixels.assign(mapped, mapped + size);
        SDL_UnmapGPUTransferBuffer(gpu, down);
    } else {
        fail(err, sdl_error("SDL_SubmitGPUCommandBuffer"));
    }
    SDL_ReleaseGPUTransferBuffer(gpu, down);
    if (up) SDL_ReleaseGPUTransferBuffer(gpu, up);
    if (vb) SDL_ReleaseGPUBuffer(gpu, vb);
    if (depth) SDL_ReleaseGPUTexture(gpu, depth);
    SDL_ReleaseGPUTexture(gpu, target);
    return ok;
}

}  // namespace q9test
