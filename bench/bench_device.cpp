// How long a windowless Device::create takes, beside what it cannot do
// without: a bare SDL GPU device with the mesh programs and one mesh
// pipeline, timed in the same run. The device also makes its start
// pipelines, so the target is: device time <= bare time + 1.2 x (pipelines
// made at start) x (one pipeline's time). Counters: bare_ms, pipeline_ms,
// device_ms, start_pipelines, target_ms and device / target (ratio, at most
// 1 when the target is met).
//
// Runs on SDL's offscreen video driver; without VK_ICD_FILENAMES it pins
// Vulkan to Mesa's lavapipe, as the tests do.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_gpu_support.h"
#include "gfx/device.h"
#include "gfx/pipelines.h"
#include "gfx/scene_depth.h"
#include "gfx/sdl_device.h"
#include "gfx/shaders.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Pipelines the device holds after its creation.
int start_pipelines(q9gfx::Device& device) {
    const q9gfx::Pipelines& p = static_cast<q9gfx::SdlDevice&>(device).pipelines_;
    int n = 0;
    auto count = [&](const auto& list) {
        for (const auto* x : list) n += x != nullptr;
    };
    count(p.mesh);
    n += p.car != nullptr;
    count(p.shadow_mesh);
    count(p.effect);
    n += (p.line != nullptr) + (p.clamp != nullptr) + (p.sun != nullptr);
    count(p.occlusion);
    count(p.blur);
    count(p.bloom);
    for (const auto& [key, x] : p.fullscreen) n += x != nullptr;
    count(p.night);
    n += (p.headlight != nullptr) + (p.beam != nullptr) + (p.fixture != nullptr);
    count(p.dof_prepass);
    n += (p.sun_caster != nullptr) + (p.prop_caster != nullptr);
    count(p.ao);
    return n;
}

// A bare device, the mesh programs and the scene's opaque mesh pipeline;
// the pipeline's own time to *pipeline_ms.
bool bare_device(double* pipeline_ms) {
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, true);
    SDL_SetBooleanProperty(props, SDL_PROP_GPU_DEVICE_CREATE_DEBUGMODE_BOOLEAN, false);  // as the device asks
    SDL_GPUDevice* gpu = SDL_CreateGPUDeviceWithProperties(props);
    SDL_DestroyProperties(props);
    if (!gpu) return false;
    q9gfx::Pipelines p;
    p.gpu = gpu;
    p.shaders[q9gfx::kMeshVert] = q9gfx::make_shader(gpu, q9gfx::kMeshVert);
    p.shaders[q9gfx::kMeshFrag] = q9gfx::make_shader(gpu, q9gfx::kMeshFrag);
    const q9gfx::PipelineDesc desc = q9gfx::describe_mesh(p, 0, false, false, false, nullptr, false);
    const SDL_GPUGraphicsPipelineCreateInfo info = desc.info();
    const auto start = Clock::now();
    SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(gpu, &info);
    *pipeline_ms = ms_since(start);
    const bool ok = pipeline != nullptr;
    if (pipeline) SDL_ReleaseGPUGraphicsPipeline(gpu, pipeline);
    for (SDL_GPUShader* s : p.shaders)
        if (s) SDL_ReleaseGPUShader(gpu, s);
    SDL_DestroyGPUDevice(gpu);
    return ok;
}

void BM_DeviceCreate(benchmark::State& state) {
    if (!q9bench::start_offscreen_sdl()) {
        state.SkipWithError("SDL_Init (offscreen) failed");
        return;
    }
    SDL_SetLogPriorities(SDL_LOG_PRIORITY_WARN);  // the device's start lines
    double bare = 0, pipeline = 0, device_ms = 0;
    int pipelines = 0, runs = 0;
    q9gfx::Options options;  // as the showroom asks
    options.msaa = 8;
    options.anisotropy = 16;
    options.upload_batching = true;
    options.scene_depth = -1;
    for (auto _ : state) {
        auto start = Clock::now();
        double one = 0;
        if (!bare_device(&one)) {
            state.SkipWithError("no bare SDL GPU device");
            break;
        }
        bare += ms_since(start);
        pipeline += one;
        start = Clock::now();
        std::string err;
        auto device = q9gfx::Device::create(nullptr, options, &err);
        if (!device) {
            state.SkipWithError(("Device::create: " + err).c_str());
            break;
        }
        pipelines = start_pipelines(*device);
        device.reset();
        device_ms += ms_since(start);
        ++runs;
        state.SetIterationTime(0.001 * ms_since(start));
    }
    if (runs == 0) return;
    bare /= runs;
    pipeline /= runs;
    device_ms /= runs;
    const double target = bare + 1.2 * pipelines * pipeline;
    state.counters["bare_ms"] = bare;
    state.counters["pipeline_ms"] = pipeline;
    state.counters["device_ms"] = device_ms;
    state.counters["start_pipelines"] = pipelines;
    state.counters["target_ms"] = target;
    state.counters["ratio"] = device_ms / target;
    SDL_Quit();
}
BENCHMARK(BM_DeviceCreate)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
