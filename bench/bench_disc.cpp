// Reading every file of a ~500 MB ISO and of its raw BIN through the disc
// layer, beside a plain sequential read of the image file in the same run.
// Targets (page cache warm): the ISO's files through the layer at 90% or more
// of the plain read's MB/s, the BIN's at 80% or more (the layer's MB/s count
// the files' bytes, the plain read's every byte of the image, sector headers
// and error codes too). The summary takes medians of interleaved pairs (a
// plain read, then the layer), so that a shared machine's changing load hits
// both sides alike. Q9_BENCH_DISC_MB changes the size, Q9_BENCH_DISC_PAIRS
// the number of pairs (default 15).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/bench_support.h"
#include "bench_disc_support.h"

namespace {

std::string g_iso, g_bin;
std::vector<std::string> g_rels;

void timed(benchmark::State& state, uint64_t (*read)()) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uint64_t bytes = read();
        double s = bench_disc::seconds_since(t0);
        if (bytes == 0) {
            state.SkipWithError("read failed");
            return;
        }
        state.SetIterationTime(s);
        state.SetBytesProcessed(state.bytes_processed() + int64_t(bytes));
    }
}

void BM_PlainReadIso(benchmark::State& s) {
    timed(s, [] { return bench_disc::plain_read(g_iso); });
}
void BM_LayerIso(benchmark::State& s) {
    timed(s, [] { return bench_disc::layer_read(g_iso, g_rels); });
}
void BM_PlainReadBin(benchmark::State& s) {
    timed(s, [] { return bench_disc::plain_read(g_bin); });
}
void BM_LayerBin(benchmark::State& s) {
    timed(s, [] { return bench_disc::layer_read(g_bin, g_rels); });
}

BENCHMARK(BM_PlainReadIso)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerIso)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadBin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerBin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

using q9bench::median;

// Medians over interleaved pairs of the plain read's MB/s, the layer's MB/s
// and their ratio.
void summarise(const char* label, const std::string& image, double target) {
    const char* env = std::getenv("Q9_BENCH_DISC_PAIRS");
    const int pairs = std::max(1, env ? std::atoi(env) : 15);
    std::vector<double> plain, layer, ratio;
    for (int i = 0; i < pairs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        const uint64_t image_bytes = bench_disc::plain_read(image);
        const double plain_s = bench_disc::seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        const uint64_t file_bytes = bench_disc::layer_read(image, g_rels);
        const double layer_s = bench_disc::seconds_since(t0);
        if (image_bytes == 0 || file_bytes == 0) {
            std::printf("%s: read failed\n", label);
            return;
        }
        plain.push_back(double(image_bytes) / 1e6 / plain_s);
        layer.push_back(double(file_bytes) / 1e6 / layer_s);
        ratio.push_back(layer.back() / plain.back());
    }
    std::printf(
        "%s: plain read %.0f MB/s, every file through the layer %.0f MB/s (%.0f%%; target %.0f%%; medians "
        "of %d interleaved pairs)\n",
        label, median(plain), median(layer), 100.0 * median(ratio), 100.0 * target, pairs);
}

}  // namespace

int main(int argc, char** argv) {
    g_rels = bench_disc::make_iso(&g_iso);
    g_bin = bench_disc::make_bin(g_iso);
    bench_disc::plain_read(g_iso);  // warm the page cache
    bench_disc::plain_read(g_bin);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summarise("ISO", g_iso, 0.9);
    summarise("BIN", g_bin, 0.8);
    return 0;
}
