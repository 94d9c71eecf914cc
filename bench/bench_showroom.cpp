// The showroom's car picture: View::draw at 1280 x 720 and 1920 x 1080 beside
// the same device's draw_to_pixels of an empty draw list at the same size,
// timed in the same run (target: the view's frame at most 1.5 x the empty
// one: the car, its floor and its shadow cost at most half of what the
// frame and its read-back cost); and View::load with the car's own paint and
// with the player's colour (the paint map computed and uploaded).
// Counters: view_ms, empty_ms, ratio (view / empty) for the draws (car:0 is
// the floor and the shadow alone, for comparison); load_ms for the loads.
//
// Before them, the first picture of the page's first visit, as the page
// makes it: a new View in a process that has made no GPU device yet, from
// prepare() (the device and its pipelines made on the view's own thread)
// to the car's first picture; then the same for a return, after the view
// and its device went. Target: at most 2 s each on lavapipe.
//
// A synthetic game folder: DATA/GLOBAL.TXD, TRACKS/US/C3_V1/ENVIRO.DAT and
// one car of about 6000 triangles with a 256 x 256 8-bit texture of four
// palettes (shaded paint around an unchanging livery). Runs on SDL's
// offscreen video driver; without VK_ICD_FILENAMES it pins Vulkan to Mesa's
// lavapipe, as the tests do.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gpu_support.h"
#include "bench/bench_showroom_car.h"
#include "tests/common/temp_dir.h"
#include "gfx/device.h"
#include "gfx/showroom_view.h"
#include "gfx/showroom_view_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using q9launcher::showroom::View;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool start_sdl() {
    setenv("Q9_PIPELINE_WARM", "0", 1);
    return q9bench::start_offscreen_sdl();
}

// The first visit's picture and a return's, each from a new View; prints
// one line each. Runs before any other view of the process.
void first_pictures() {
    q9test::TempDir dir;
    const q9launcher::showroom::CarEntry car = q9bench::write_showroom_game(dir.path());
    for (const char* visit : {"first visit", "a return"}) {
        const auto t0 = Clock::now();
        std::string err;
        std::vector<uint8_t> px;
        bool ok = false;
        {
            View view;
            view.prepare();
            // The page draws its frames meanwhile; a frame's wait is what it polls at.
            while (view.preparing()) SDL_Delay(5);
            const double device_ms = ms_since(t0);
            ok = view.ready(&err) && view.load(dir.str(), car, 0, &err) &&
                 view.draw(q9launcher::showroom::Turntable{}, 1280, 720, px, true);
            const double ms = ms_since(t0);
            if (ok)
                std::fprintf(stderr,
                             "SHOWROOM first picture, %s: %.0f ms (the device and its pipelines %.0f ms) (%s; "
                             "target: at most 2000 ms)\n",
                             visit, ms, device_ms, ms <= 2000 ? "met" : "MISSED");
        }
        if (!ok) std::fprintf(stderr, "SHOWROOM first picture, %s: failed: %s\n", visit, err.c_str());
    }
}

struct Fixture {
    q9test::TempDir dir;
    q9launcher::showroom::CarEntry car;
    View view;
    bool ok = false;

    Fixture() {
        if (!start_sdl()) return;
        car = q9bench::write_showroom_game(dir.path());
        std::string err;
        ok = view.ready(&err) && view.load(dir.str(), car, 0, &err);
        if (!ok) std::fprintf(stderr, "showroom bench: %s\n", err.c_str());
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture;  // lives to the end: SDL is not shut down under it
    return *f;
}

void BM_ViewDrawBesideEmptyFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no view");
        return;
    }
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool with_car = state.range(2) != 0;
    q9gfx::Device& device = *q9launcher::showroom::ViewAccess::state(f.view).device;
    q9launcher::showroom::Turntable table;
    std::vector<uint8_t> px;
    // The empty frame with the view's own frame parameters' defaults: the
    // clear and the present pass read back, nothing drawn.
    q9gfx::FrameParams empty;
    empty.clear_colour = {0.02f, 0.045f, 0.095f, 1};
    empty.colour_scale = 1.9921875f;
    // Targets of this size made before timing.
    f.view.draw(table, w, h, px, true);
    device.draw_to_pixels(w, h, empty, {}, px);
    double view_ms = 0, empty_ms = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!f.view.draw(table, w, h, px, with_car)) state.SkipWithError("draw failed");
        view_ms += ms_since(t0);
        t0 = Clock::now();
        if (!device.draw_to_pixels(w, h, empty, {}, px)) state.SkipWithError("empty draw failed");
        empty_ms += ms_since(t0);
        table.yaw += 0.01f;
        ++frames;
    }
    if (frames == 0) return;
    state.counters["view_ms"] = view_ms / double(frames);
    state.counters["empty_ms"] = empty_ms / double(frames);
    state.counters["ratio"] = view_ms / empty_ms;
}
BENCHMARK(BM_ViewDrawBesideEmptyFrame)
    ->ArgNames({"w", "h", "car"})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ViewLoad(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("no view");
        return;
    }
    const bool custom = state.range(0) != 0;
    f.view.set_paint({custom, 0xC02030, true, 0});
    double total = 0;
    int64_t loads = 0;
    std::string err;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!f.view.load(f.dir.str(), f.car, 0, &err)) state.SkipWithError(err.c_str());
        total += ms_since(t0);
        ++loads;
    }
    if (custom && !f.view.custom_paint()) state.SkipWithError("no custom paint (the paint map failed)");
    if (loads) state.counters["load_ms"] = total / double(loads);
    f.view.set_paint({});
}
BENCHMARK(BM_ViewLoad)->ArgName("custom")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The view's console lines go nowhere; the table goes to standard error.
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    // As the launcher makes its view: without turning off the pipelines made in advance.
    if (!q9bench::start_offscreen_sdl()) {
        std::fprintf(stderr, "showroom bench: %s\n", SDL_GetError());
        return 1;
    }
    first_pictures();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
