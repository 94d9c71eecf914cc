// The paint map of a 1024 x 1024 car texture with 8 palettes, as the
// showroom computes it on the UI thread when a car with a custom paint loads:
// car_paint_map_from over the 8 palette decodes and 4,096 atlas triangles.
// The texture is laid out like a car's: livery along the top, shaded paint
// below with stripes of a second paint, 48 logos inside the paint (some
// with a dot of paint inside, some drawn by a part of their own) and parts
// of livery on the edges. The counter "ms" is the median time of one map
// (target: at most 100 ms on the release build). No other program computes
// such a map, so nothing runs beside it for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "asset/car_paint.h"
#include "asset/image.h"
#include "bench/bench_support.h"

namespace {

constexpr int kSize = 1024;
constexpr int kPaints = 8;

// Palette indices: 0..15 livery, 16..143 the paint at 128 shades, 144..175
// the stripe at 32 shades, 176..255 decals (livery).
constexpr int kPaintBase = 16, kStripeBase = 144, kDecalBase = 176;

struct Fixture {
    std::vector<q9asset::Image> decodes;
    std::vector<q9asset::AtlasTriangle> triangles;
};

std::vector<uint8_t> layout() {
    std::vector<uint8_t> idx(size_t(kSize) * kSize);
    auto put = [&](int x, int y, int v) { idx[size_t(y) * kSize + size_t(x)] = uint8_t(v); };
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (y < kSize / 5) {
                put(x, y, (x / 37 + y / 23) % 16);  // the livery
                continue;
            }
            const double shade = 0.5 + 0.25 * std::sin(x * 0.011) + 0.2 * std::cos(y * 0.017);
            put(x, y, kPaintBase + std::clamp(int(shade * 127), 0, 127));
            if ((y % 160) >= 100 && (y % 160) < 112) put(x, y, kStripeBase + (x / 32) % 32);  // stripes
        }
    }
    // 48 logos in the paint; every third holds a dot of paint.
    for (int i = 0; i < 48; ++i) {
        const int x0 = 40 + (i % 8) * 120, y0 = kSize / 5 + 30 + (i / 8) * 130;
        for (int y = y0; y < y0 + 28; ++y)
            for (int x = x0; x < x0 + 44; ++x) put(x, y, kDecalBase + (x + y + i) % 80);
        if (i % 3 == 0)
            for (int y = y0 + 10; y < y0 + 16; ++y)
                for (int x = x0 + 18; x < x0 + 26; ++x) put(x, y, kPaintBase + 64);
    }
    // Parts of livery on the left and right edges.
    for (int y = kSize / 2; y < kSize / 2 + 64; ++y)
        for (int x = 0; x < 24; ++x) {
            put(x, y, 3);
            put(kSize - 1 - x, y, 5);
        }
    return idx;
}

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        const std::vector<uint8_t> idx = layout();
        const float paint[kPaints][3] = {{0.9f, 0.1f, 0.1f}, {0.1f, 0.2f, 0.9f}, {0.1f, 0.8f, 0.2f},
                                         {0.9f, 0.8f, 0.1f}, {0.6f, 0.1f, 0.7f}, {0.9f, 0.9f, 0.9f},
                                         {0.2f, 0.2f, 0.2f}, {0.9f, 0.5f, 0.1f}};
        for (int k = 0; k < kPaints; ++k) {
            uint8_t palette[256][3];
            for (int j = 0; j < 256; ++j) {
                const uint8_t grey = uint8_t(40 + (j * 53) % 180);
                palette[j][0] = palette[j][1] = palette[j][2] = grey;
            }
            for (int s = 0; s < 128; ++s)
                for (int c = 0; c < 3; ++c)
                    palette[kPaintBase + s][c] = uint8_t(255 * paint[k][c] * (0.3f + 0.7f * float(s) / 127));
            for (int s = 0; s < 32; ++s)
                for (int c = 0; c < 3; ++c)
                    palette[kStripeBase + s][c] =
                        uint8_t(255 * paint[(k + 3) % kPaints][c] * (0.6f + 0.4f * float(s) / 31));
            q9asset::Image img;
            img.width = img.height = kSize;
            img.rgba.resize(idx.size() * 4);
            for (size_t i = 0; i < idx.size(); ++i) {
                for (int c = 0; c < 3; ++c) img.rgba[4 * i + size_t(c)] = palette[idx[i]][c];
                img.rgba[4 * i + 3] = 255;
            }
            out.decodes.push_back(std::move(img));
        }
        // A grid of 64 x 32 cells, two triangles each; the cells over every
        // fourth logo belong to a part with flags of 0xFC.
        for (int cy = 0; cy < 32; ++cy) {
            for (int cx = 0; cx < 64; ++cx) {
                const float u0 = float(cx) / 64, u1 = float(cx + 1) / 64, v0 = float(cy) / 32, v1 = float(cy + 1) / 32;
                const uint8_t kind = (cx * 16) % 480 < 44 && cy % 4 == 1 ? 1 : 0;
                out.triangles.push_back({{{u0, v0}, {u1, v0}, {u0, v1}}, kind});
                out.triangles.push_back({{{u1, v0}, {u1, v1}, {u0, v1}}, kind});
            }
        }
        return out;
    }();
    return f;
}

using q9bench::median;

void BM_CarPaintMap(benchmark::State& state) {
    const Fixture& f = fixture();
    q9asset::CarPaintMap m;
    std::string err;
    std::vector<double> ms;
    for (auto _ : state) {
        m = q9asset::CarPaintMap();  // as the showroom does before each car
        const auto t0 = std::chrono::steady_clock::now();
        if (!q9asset::car_paint_map_from(f.decodes, m, &err, &f.triangles)) state.SkipWithError(err.c_str());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(m.mask.rgba.data());
    }
    state.counters["ms"] = median(ms);
    state.counters["main_texels"] = double(m.main_texels);
    state.counters["other_texels"] = double(m.other_texels);
    state.counters["holes_kept"] = double(m.holes_kept);
    state.counters["holes_dropped"] = double(m.holes_dropped);
    state.counters["islands"] = double(m.islands);
}
BENCHMARK(BM_CarPaintMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    std::printf(
        "bench_car_paint: car_paint_map_from, 1024 x 1024 texture, 8 palette decodes, 4096 atlas triangles; "
        "target: ms <= 100 (release build). No peer tool computes a paint map, so this one runs alone.\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
