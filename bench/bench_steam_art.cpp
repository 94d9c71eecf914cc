// The Steam artwork: encode_png of the painted hero (1920 x 620, RGB) beside
// ImageMagick writing the same pixels as a PNG at zlib level 6 with adaptive
// filters (`convert ... -quality 65`), in one run; and the time to paint and
// encode all three pictures on one core.
// Targets: at most 2x ImageMagick's time and 1.1x its bytes; the three
// pictures painted and encoded in under 1 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "portable_steam/steam_art.h"

namespace fs = std::filesystem;
using namespace q9launcher::steam_art;

namespace {

// Set by main before the benchmarks run, since BM_MagickHero writes its raw input and its PNG
// here.
fs::path g_dir;
// Least time in milliseconds under each key. A key stays absent when its benchmark was filtered
// out or failed before its first record, so main checks for it before printing.
std::map<std::string, double> g_best_ms;
size_t g_our_bytes = 0, g_magick_bytes = 0;

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Google Benchmark takes seconds, the map keeps milliseconds. emplace leaves an existing entry
// alone, so the minimum is taken by hand: times of 40, 35 and 38 leave 35.
void record(benchmark::State& state, const std::string& key, double ms) {
    state.SetIterationTime(ms / 1000);
    auto [it, fresh] = g_best_ms.emplace(key, ms);
    if (!fresh) it->second = std::min(it->second, ms);
}

// Painted once, on the first call. Both hero benchmarks call this before their loops, so painting
// stays out of their times and they encode the same pixels.
const Image& hero_picture() {
    static const Image h = hero();
    return h;
}

void BM_EncodeHero(benchmark::State& state) {
    const Image& h = hero_picture();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<uint8_t> png = encode_png(h, false);
        const double ms = ms_since(t0);
        if (png.empty()) {
            state.SkipWithError("encode_png failed");
            return;
        }
        g_our_bytes = png.size();
        record(state, "ours", ms);
    }
}

void BM_MagickHero(benchmark::State& state) {
    const Image& h = hero_picture();
    const fs::path raw = g_dir / "hero.rgb", out = g_dir / "hero.png";
    {
        // The inner block closes the stream, which flushes the file before convert reads it.
        std::ofstream f(raw, std::ios::binary);
        // Pixels are four bytes apart and the first three are written, as the rgb: input expects:
        // 1920 x 620 x 3 = 3,571,200 bytes. The raw file has no header, so the size in the command
        // must match the picture.
        for (size_t i = 0; i < h.pixels.size(); i += 4) f.write(reinterpret_cast<const char*>(&h.pixels[i]), 3);
    }
    // -quality 65: zlib level 6, adaptive filters (libpng's heuristic).
    const std::string command =
        "convert -size 1920x620 -depth 8 rgb:'" + raw.string() + "' -quality 65 -strip PNG24:'" + out.string() + "'";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The time includes starting the shell and convert, reading the raw file and writing the
        // PNG.
        const int rc = std::system(command.c_str());
        const double ms = ms_since(t0);
        if (rc != 0) {
            state.SkipWithError("convert failed (needs imagemagick)");
            return;
        }
        std::error_code ec;
        g_magick_bytes = size_t(fs::file_size(out, ec));
        record(state, "magick", ms);
    }
}

void BM_PaintAndEncodeAll(benchmark::State& state) {
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        size_t bytes = 0;
        // Painting happens inside the timed span here, unlike in BM_EncodeHero.
        for (Image (*paint)() : {cover, wide, hero}) bytes += encode_png(paint(), false).size();
        const double ms = ms_since(t0);
        benchmark::DoNotOptimize(bytes);
        record(state, "all", ms);
    }
}

// UseManualTime makes the library report what record passes to SetIterationTime, leaving out the
// checks after each timed span.
BENCHMARK(BM_EncodeHero)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickHero)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintAndEncodeAll)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps runs at the same time in separate folders.
    g_dir = fs::temp_directory_path() / ("q9_bench_steam_art_" + std::to_string(getpid()));
    fs::create_directories(g_dir);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The byte check also keeps the ratio below from dividing by zero.
    if (g_best_ms.count("ours") && g_best_ms.count("magick") && g_magick_bytes > 0) {
        const double t = g_best_ms["ours"] / g_best_ms["magick"];
        const double b = double(g_our_bytes) / double(g_magick_bytes);
        std::printf("encode_png(hero): %.1f ms, %zu bytes; ImageMagick: %.1f ms, %zu bytes\n", g_best_ms["ours"],
                    g_our_bytes, g_best_ms["magick"], g_magick_bytes);
        std::printf("  time %.2fx (target at most 2x: %s), bytes %.3fx (target at most 1.1x: %s)\n", t,
                    t <= 2.0 ? "met" : "MISSED", b, b <= 1.1 ? "met" : "MISSED");
    }
    if (g_best_ms.count("all"))
        std::printf("cover, wide and hero painted and encoded: %.1f ms (target under 1000 ms: %s)\n", g_best_ms["all"],
                    g_best_ms["all"] < 1000 ? "met" : "MISSED");
    // With an error code, a failed removal does not throw. The exit status is 0 even when a target
    // is missed.
    std::error_code ec;
    fs::remove_all(g_dir, ec);
    return 0;
}
