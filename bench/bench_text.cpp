// Wrapping and eliding long outside texts (a song tag, a path from the disk)
// with the launcher's fonts on SDL's software renderer, at 16 KiB and 1 MiB,
// as one long word and as words. The time per call should grow about as
// n log n: 64 times the text takes about 64 to 80 times as long.
//
// BM_DrawLines: a screen of text (44 lines, regular and bold, in five
// colours, translucent ones among them) drawn and rasterised on a 2560 x 1440
// window-like surface at scale 2, three ways in the same run: the renderer's
// tinted glyph copies (way 0), the Text's own blending (way 1, the same
// pixels), and as the peer the renderer's copies of the same glyphs in white,
// which take its fast untinted blitter (way 2); way 3 only clears, the floor.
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

void BM_DrawLines(benchmark::State& state) {
    const int way = static_cast<int>(state.range(0));
    SDL_Surface* surface = SDL_CreateSurface(2560, 1440, SDL_PIXELFORMAT_XRGB8888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_SetRenderScale(renderer, 2, 2);
    {
        q9launcher::Text lines(renderer);
        lines.load();
        lines.set_scale(2);
        lines.direct_glyphs = way == 1;
        const SDL_FColor tints[] = {
            {0.93f, 0.94f, 0.96f, 1}, {0.62f, 0.66f, 0.72f, 1}, {1, 0.48f, 0.1f, 1}, {0.93f, 0.94f, 0.96f, 0.55f},
            {0.2f, 0.8f, 0.5f, 0.8f}};
        const auto frame = [&] {
            SDL_SetRenderDrawColor(renderer, 25, 29, 37, 255);
            SDL_RenderClear(renderer);
            for (int i = 0; way != 3 && i < 44; ++i) {
                const SDL_FColor tint = way == 2 ? SDL_FColor{1, 1, 1, 1} : tints[i % 5];
                lines.draw("A line of setting text, as a page shows it: 70 %", 40, 16.0f * i, 14, tint, i % 3 == 0);
                lines.draw("Its value", 900, 16.0f * i, 16, tint, i % 4 == 0);
            }
            SDL_FlushRenderer(renderer);
        };
        frame();  // the atlases and the glyphs' pixels
        for (auto _ : state) frame();
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}

}  // namespace

BENCHMARK(BM_DrawLines)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElideLabel)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElidePath)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapLongWord)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapWords)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
