// How long the frame renderer takes for a showroom-like frame (a floor disc
// of 128 segments and 5 rings, a translucent shadow disc, 80 car draws
// sharing one CarParams with 20,000 triangles in all) read back by
// draw_to_pixels at 1280 x 720 and 1920 x 1080, MSAA 4, colour scale
// 255 / 128, beside a bare SDL GPU frame of the same size (the scene
// target's clear, the present pass, the download) timed in the same run.
//
// The run's time is the frame's wall time. Counters: own_cpu_ms, the
// processor time of the renderer's thread while it records the frame
// (phases, binds, uniforms; no waiting for the GPU); frame_cpu_ms, that
// thread's time for the whole draw_to_pixels (with the read-back's copy);
// wall_ms and bare_ms, the frame's and the bare frame's wall times, and
// wall_per_bare, their ratio. Targets: own_cpu_ms under 1 and wall_per_bare
// at most 2.
//
// Runs on SDL's offscreen video driver; without VK_ICD_FILENAMES it pins
// Vulkan to Mesa's lavapipe, as the tests do.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gpu_support.h"
#include "gfx/device.h"
#include "gfx/matrix.h"
#include "gfx/sdl_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using q9asset::Vertex;
using namespace q9gfx;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

Vertex vertex(float x, float y, float z, float nx, float ny, float nz, uint8_t grey, uint8_t alpha = 255) {
    Vertex v;
    v.pos[0] = x, v.pos[1] = y, v.pos[2] = z;
    v.normal[0] = nx, v.normal[1] = ny, v.normal[2] = nz;
    v.colour[0] = v.colour[1] = v.colour[2] = grey;
    v.colour[3] = alpha;
    return v;
}

// A disc of `segments` around and `rings` rings at height y.
void disc(std::vector<Vertex>& v, std::vector<uint32_t>& idx, float radius, float y, int segments, int rings,
          uint8_t alpha) {
    const uint32_t base = uint32_t(v.size());
    v.push_back(vertex(0, y, 0, 0, 1, 0, 200, alpha));
    for (int r = 1; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const float a = 2 * 3.14159265f * float(s) / float(segments), d = radius * float(r) / float(rings);
            v.push_back(vertex(d * std::cos(a), y, d * std::sin(a), 0, 1, 0, 200, alpha));
        }
    auto at = [&](int r, int s) { return r == 0 ? base : base + 1 + uint32_t((r - 1) * segments + s % segments); };
    for (int s = 0; s < segments; ++s) idx.insert(idx.end(), {at(0, 0), at(1, s + 1), at(1, s)});
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            idx.insert(idx.end(), {at(r, s), at(r, s + 1), at(r + 1, s + 1), at(r, s), at(r + 1, s + 1), at(r + 1, s)});
}

struct Scene {
    FrameParams params;
    std::vector<DrawItem> draws;
};

Scene showroom(Device& d, int w, int h) {
    Scene sc;
    FrameParams& f = sc.params;
    f.colour_scale = 255.0f / 128.0f;
    f.eye = {0, 1.4f, 5};
    const float forward[3] = {0, -0.25f, -1}, up[3] = {0, 1, 0};
    float view[16], proj[16];
    mat4_look(f.eye.data(), forward, up, view);
    mat4_perspective_reverse_z(0.8f, float(w) / float(h), 0.1f, proj);
    mat4_mul(proj, view, f.view_proj.data());

    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    disc(v, idx, 6, 0, 128, 5, 255);
    const uint32_t floor_count = uint32_t(idx.size());
    disc(v, idx, 2.5f, 0.01f, 128, 1, 128);
    const uint32_t shadow_count = uint32_t(idx.size()) - floor_count;
    const int floor_vb = d.create_vertex_buffer(v.data(), v.size());
    const int floor_ib = d.create_index_buffer(idx.data(), idx.size());
    DrawItem floor;
    floor.vertex_buffer = floor_vb;
    floor.index_buffer = floor_ib;
    floor.index_count = floor_count;
    floor.shading = 1;
    DrawItem shadow = floor;
    shadow.first_index = floor_count;
    shadow.index_count = shadow_count;
    shadow.blend = 2;
    shadow.tint = {0, 0, 0, 0.5f};
    sc.draws = {floor, shadow};

    // The car: 80 parts of 250 triangles, each a strip of a box-like body.
    v.clear();
    idx.clear();
    auto car = std::make_shared<CarParams>();
    car->base = {96, 96, 96, 128};
    car->full = {128, 128, 128, 128};
    car->sh[0] = car->sh[5] = car->sh[10] = car->sh[15] = 0.3f;
    for (int part = 0; part < 80; ++part) {
        const uint32_t first = uint32_t(idx.size());
        const float x0 = -2 + 4 * float(part % 10) / 10.0f, z0 = -1 + 2 * float(part / 10) / 8.0f;
        const uint32_t base = uint32_t(v.size());
        for (int k = 0; k <= 125; ++k) {
            const float t = float(k) / 125.0f;
            const float x = x0 + 0.4f * t, y = 0.3f + 0.5f * std::sin(3.14159265f * t);
            v.push_back(vertex(x, y, z0, 0, 0.7f, 0.7f, 0));
            v.push_back(vertex(x, y, z0 + 0.25f, 0, 0.7f, 0.7f, 0));
        }
        for (uint32_t k = 0; k < 125; ++k) {
            const uint32_t a = base + 2 * k;
            idx.insert(idx.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
        }
        DrawItem item;
        item.kind = 3;
        item.first_index = first;
        item.index_count = uint32_t(idx.size()) - first;
        item.car = car;
        sc.draws.push_back(item);
    }
    const int car_vb = d.create_vertex_buffer(v.data(), v.size());
    const int car_ib = d.create_index_buffer(idx.data(), idx.size());
    for (size_t i = 2; i < sc.draws.size(); ++i) {
        sc.draws[i].vertex_buffer = car_vb;
        sc.draws[i].index_buffer = car_ib;
    }
    return sc;
}

// One frame as draw_to_pixels draws it, with the recording timed on its own.
bool frame(SdlDevice& s, int w, int h, const Scene& sc, std::vector<uint8_t>& px, double* record_cpu) {
    s.close_uploads();
    if (!s.ensure_targets(s.offscreen_set_, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, w, h, true)) return false;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(s.gpu_);
    if (!cmd) return false;
    const double start = thread_cpu_ms();
    s.render_frame(cmd, s.offscreen_set_, s.offscreen_set_.output, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, sc.params,
                   sc.draws);
    *record_cpu = thread_cpu_ms() - start;
    return s.read_back(cmd, w, h, s.offscreen_set_.output, px);
}

// The bare frame: the scene target cleared (and resolved), the present
// pass, the download.
bool bare_frame(SdlDevice& s, int w, int h, const FrameParams& params, std::vector<uint8_t>& px) {
    TargetSet& set = s.offscreen_set_;
    SDL_GPUCommandBuffer* cmd = SDL_AcquireGPUCommandBuffer(s.gpu_);
    if (!cmd) return false;
    SDL_GPUColorTargetInfo colour{};
    colour.texture = set.colour;
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = set.resolve ? SDL_GPU_STOREOP_RESOLVE : SDL_GPU_STOREOP_STORE;
    colour.resolve_texture = set.resolve;
    if (SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(cmd, &colour, 1, nullptr)) SDL_EndGPURenderPass(pass);
    s.present(cmd, set, set.output, SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM, params);
    return s.read_back(cmd, w, h, set.output, px);
}

void BM_ShowroomFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    if (!q9bench::start_offscreen_sdl()) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    Options o;
    o.msaa = 4;
    std::string err;
    std::unique_ptr<Device> device = Device::create(nullptr, o, &err);
    if (!device) {
        state.SkipWithError(err.c_str());
        return;
    }
    SdlDevice& s = static_cast<SdlDevice&>(*device);
    const Scene sc = showroom(*device, w, h);
    std::vector<uint8_t> px;
    double record = 0;
    // The first frame makes what is made on first use.
    if (!frame(s, w, h, sc, px, &record) || !bare_frame(s, w, h, sc.params, px)) {
        state.SkipWithError("a frame failed");
        return;
    }
    double own = 0, cpu = 0, wall = 0, bare = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const Clock::time_point b0 = Clock::now();
        bare_frame(s, w, h, sc.params, px);
        bare += ms_since(b0);
        const double c0 = thread_cpu_ms();
        const Clock::time_point t0 = Clock::now();
        frame(s, w, h, sc, px, &record);
        const double spent = ms_since(t0);
        cpu += thread_cpu_ms() - c0;
        own += record;
        wall += spent;
        ++frames;
        state.SetIterationTime(spent / 1e3);
    }
    const double n = double(frames > 0 ? frames : 1);
    state.counters["own_cpu_ms"] = own / n;
    state.counters["frame_cpu_ms"] = cpu / n;
    state.counters["wall_ms"] = wall / n;
    state.counters["bare_ms"] = bare / n;
    state.counters["wall_per_bare"] = bare > 0 ? wall / bare : 0;
    device.reset();
    SDL_Quit();
}

BENCHMARK(BM_ShowroomFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
