// Wrapping and eliding long outside texts (a song tag, a path from the disk)
// with the launcher's fonts on SDL's software renderer, at 16 KiB and 1 MiB,
// as one long word and as words. The time per call should grow about as
// n log n: 64 times the text takes about 64 to 80 times as long.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <string>

#include "ui/text.h"

namespace {

struct Fixture {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    q9launcher::Text* text = nullptr;
    Fixture() {
        surface = SDL_CreateSurface(64, 64, SDL_PIXELFORMAT_RGBA32);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        text = new q9launcher::Text(renderer);
        text->load();
    }
};

q9launcher::Text& text() {
    static Fixture* f = new Fixture;
    return *f->text;
}

std::string long_word(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += i % 7 == 6 ? "\xC3\xA9" : "x";
    return s;
}

std::string words(size_t n) {
    std::string s;
    while (s.size() < n) s += "road mix ";
    return s;
}

void BM_ElideLabel(benchmark::State& state) {
    const std::string in = long_word(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(text().elide(in, 14, 600, false));
    state.SetBytesProcessed(int64_t(in.size()) * state.iterations());
}

void BM_ElidePath(benchmark::State& state) {
    const std::string in = "/music/" + long_word(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(text().elide(in, 14, 600, false));
    state.SetBytesProcessed(int64_t(in.size()) * state.iterations());
}

void BM_WrapLongWord(benchmark::State& state) {
    const std::string in = long_word(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(text().wrap(in, 14, 600, false));
    state.SetBytesProcessed(int64_t(in.size()) * state.iterations());
}

void BM_WrapWords(benchmark::State& state) {
    const std::string in = words(size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(text().wrap(in, 14, 600, false));
    state.SetBytesProcessed(int64_t(in.size()) * state.iterations());
}

}  // namespace

BENCHMARK(BM_ElideLabel)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElidePath)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapLongWord)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapWords)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
