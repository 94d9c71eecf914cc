// The offscreen GPU harness of the renderer's tests: an SDL GPU device on
// Mesa's lavapipe (VK_ICD_FILENAMES pinned to its ICD, SDL's offscreen video
// driver, SPIR-V only) with the programs a device makes at creation, its
// pipeline record, and one call that draws a few vertices with a pipeline
// into a small target and downloads it. It stands in for the device until
// the device exists; the GPU tests stay out of the ThreadSanitizer tree.
#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_log.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pipelines.h"

namespace q9test {

// Every log line SDL writes while the object lives, in order.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines;
    // Lines that begin with the prefix.
    std::vector<std::string> starting(const std::string& prefix) const;

private:
    SDL_LogOutputFunction previous_ = nullptr;
    void* previous_data_ = nullptr;
};

struct GpuDraw {
    SDL_GPUGraphicsPipeline* pipeline = nullptr;
    std::vector<uint8_t> vertices;  // bound at slot 0 when not empty
    uint32_t vertex_count = 3;
    std::vector<uint8_t> vertex_uniforms;    // slot 0, when not empty
    std::vector<uint8_t> fragment_uniforms;  // slot 0, when not empty
    std::vector<SDL_GPUTexture*> textures;   // fragment bindings 0.. (nearest, clamped)
    SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    SDL_GPUTextureFormat depth_format = SDL_GPU_TEXTUREFORMAT_INVALID;  // none
    float clear[4] = {0, 0, 0, 0};
};

class GpuHarness {
public:
    GpuHarness() = default;
    ~GpuHarness();
    GpuHarness(const GpuHarness&) = delete;
    GpuHarness& operator=(const GpuHarness&) = delete;

    // Starts SDL and the device and registers its scene-depth state; false
    // with a reason.
    bool open(const q9gfx::SceneDepthSetup& depth, std::string* err);

    SDL_GPUDevice* gpu = nullptr;
    q9gfx::Pipelines pipelines;

    // A texture of one level filled with `data` (tightly packed rows), owned
    // by the harness. Null on failure.
    SDL_GPUTexture* texture(int w, int h, SDL_GPUTextureFormat format, const void* data);
    // A pipeline of two programs with no blending and no depth into one
    // target of `format`, reading the mesh input when asked; owned by the
    // harness.
    SDL_GPUGraphicsPipeline* pipeline(SDL_GPUShader* vertex, SDL_GPUShader* fragment, SDL_GPUTextureFormat format,
                                      bool mesh_input);
    // Draws into a w x h target cleared to draw.clear and downloads it
    // (tightly packed rows from the top). False with a reason.
    bool draw(const GpuDraw& draw, int w, int h, std::vector<uint8_t>& pixels, std::string* err);

private:
    std::vector<SDL_GPUTexture*> textures_;
    std::vector<SDL_GPUGraphicsPipeline*> own_pipelines_;
    SDL_GPUSampler* sampler_ = nullptr;
    bool sdl_ = false;
};

// Pins Vulkan to lavapipe (VK_ICD_FILENAMES) and makes sure SDL's video
// part runs on `driver` ("offscreen", or "" for the platform's, which needs
// DISPLAY): when another driver runs, SDL is shut down first. False with a
// reason.
bool use_video(const char* driver, std::string* err);
// The lavapipe ICD of this machine, "" when none is installed.
std::string lavapipe_icd();

// Downloads one level of a texture (RGBA8 rows from the top). Empty on
// failure.
std::vector<uint8_t> download_texture(SDL_GPUDevice* gpu, SDL_GPUTexture* texture, uint32_t level, int w, int h);

// How many times this program released a GPU fence that had not signalled.
// SDL_ReleaseGPUFence is wrapped for the whole program: such a release is
// counted, then waited for before it goes on to SDL (SDL 3.2's Vulkan backend
// reuses a released fence at once; lavapipe crashes on a pending one), so a
// test reads the count before and after what it checks.
uint64_t pending_fence_releases();

// Bytes of one texel of the formats the tests use.
uint32_t texel_bytes(SDL_GPUTextureFormat format);

// A uniform record's bytes.
template <typename T>
std::vector<uint8_t> bytes_of(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

}  // namespace q9test
