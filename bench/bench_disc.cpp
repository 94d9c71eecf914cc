// Reading every file of a ~500 MB ISO and of its raw BIN through the disc
// layer, beside a plain sequential read of the image file in the same run.
// Target: the ISO through the layer at 90% or more of the plain read (page
// cache warm). Q9_BENCH_DISC_MB changes the size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

#include "bench_disc_support.h"

namespace {

std::string g_iso, g_bin;
std::vector<std::string> g_rels;
std::map<std::string, double> g_best_mbs;

void timed(benchmark::State& state, const std::string& name, uint64_t (*read)()) {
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
        g_best_mbs[name] = std::max(g_best_mbs[name], double(bytes) / 1e6 / s);
    }
}

void BM_PlainReadIso(benchmark::State& s) {
    timed(s, "plain iso", [] { return bench_disc::plain_read(g_iso); });
}
void BM_LayerIso(benchmark::State& s) {
    timed(s, "layer iso", [] { return bench_disc::layer_read(g_iso, g_rels); });
}
void BM_PlainReadBin(benchmark::State& s) {
    timed(s, "plain bin", [] { return bench_disc::plain_read(g_bin); });
}
void BM_LayerBin(benchmark::State& s) {
    timed(s, "layer bin", [] { return bench_disc::layer_read(g_bin, g_rels); });
}

BENCHMARK(BM_PlainReadIso)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerIso)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadBin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerBin)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_rels = bench_disc::make_iso(&g_iso);
    g_bin = bench_disc::make_bin(g_iso);
    bench_disc::plain_read(g_iso);  // warm the page cache
    bench_disc::plain_read(g_bin);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double plain = g_best_mbs["plain iso"], layer = g_best_mbs["layer iso"];
    std::printf("ISO: plain read %.0f MB/s, every file through the layer %.0f MB/s (%.0f%%; target 90%%)\n", plain,
                layer, plain > 0 ? 100.0 * layer / plain : 0.0);
    std::printf("BIN: plain read %.0f MB/s, every file through the layer %.0f MB/s\n", g_best_mbs["plain bin"],
                g_best_mbs["layer bin"]);
    return 0;
}
