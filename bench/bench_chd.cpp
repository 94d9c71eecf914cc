// Reading every file of a ~500 MB CD image in CHD form through the disc layer,
// beside `chdman extractcd` of the same image into a tmpfs, in one run.
// Target: faster than chdman with 4 or more cores (the read-ahead workers),
// never more than 1.5 times slower on 2. Q9_BENCH_DISC_MB changes the size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "asset/chd_image.h"
#include "bench_disc_support.h"

namespace {

std::string g_chd;
std::vector<std::string> g_rels;
std::map<std::string, double> g_best_s;
uint64_t g_bytes = 0;
std::atomic<int> g_fresh{0};

// A new path to the same image each time, so every pass starts with a cold
// hunk cache (the layer keeps each opened image for the life of the process).
std::string fresh_path() {
    const std::string link = bench_disc::work_dir() + "/pass" + std::to_string(g_fresh++) + ".chd";
    std::error_code ec;
    bench_disc::fs::remove(link, ec);
    bench_disc::fs::create_symlink(g_chd, link, ec);
    return link;
}

void record(benchmark::State& state, const std::string& name, double s, uint64_t bytes) {
    state.SetIterationTime(s);
    state.SetBytesProcessed(state.bytes_processed() + int64_t(bytes));
    double& best = g_best_s[name];
    if (best == 0 || s < best) best = s;
}

void layer(benchmark::State& state, const std::string& name, int threads) {
    q9asset::disc::chd_set_hardware_threads(threads);
    for (auto _ : state) {
        const std::string path = fresh_path();
        auto t0 = std::chrono::steady_clock::now();
        uint64_t bytes = bench_disc::layer_read(path, g_rels);
        double s = bench_disc::seconds_since(t0);
        if (bytes == 0) {
            state.SkipWithError("read failed");
            break;
        }
        g_bytes = bytes;
        record(state, name, s, bytes);
    }
    q9asset::disc::chd_set_hardware_threads(-1);
}

void BM_ChdmanExtractcd(benchmark::State& state) {
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = bench_disc::sh("chdman extractcd -f -i '" + g_chd +
                                 "' -o /dev/shm/q9-bench-chd.cue -ob /dev/shm/q9-bench-chd.bin >/dev/null 2>&1");
        double s = bench_disc::seconds_since(t0);
        bench_disc::sh("rm -f /dev/shm/q9-bench-chd.cue /dev/shm/q9-bench-chd.bin");
        if (!ok) {
            state.SkipWithError("chdman failed");
            break;
        }
        record(state, "chdman", s, g_bytes);
    }
}
void BM_LayerChd(benchmark::State& s) { layer(s, "layer", -1); }
void BM_LayerChdTwoCores(benchmark::State& s) { layer(s, "layer, 2 threads planned", 2); }
void BM_LayerChdNoReadAhead(benchmark::State& s) { layer(s, "layer, no read-ahead", 1); }

BENCHMARK(BM_LayerChd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChdmanExtractcd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerChdTwoCores)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerChdNoReadAhead)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string iso;
    g_rels = bench_disc::make_iso(&iso);
    const std::string bin = bench_disc::make_bin(iso);
    g_chd = bench_disc::work_dir() + "/disc.chd";
    if (!bench_disc::fs::exists(g_chd)) {
        std::fprintf(stderr, "making %s (chdman createcd)\n", g_chd.c_str());
        std::ofstream(bin + ".cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
        if (!bench_disc::sh("chdman createcd -f -i '" + bin + ".cue' -o '" + g_chd + ".tmp' >/dev/null 2>&1") ||
            !bench_disc::sh("mv '" + g_chd + ".tmp' '" + g_chd + "'")) {
            std::fprintf(stderr, "chdman createcd failed\n");
            return 1;
        }
    }
    bench_disc::plain_read(g_chd);  // the compressed file in the page cache for both sides
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double mb = double(g_bytes) / 1e6;
    std::printf(
        "CHD (%u hardware threads): every file through the layer %.0f MB/s, chdman extractcd %.0f MB/s "
        "(layer time / chdman time = %.2f; target below 1)\n",
        std::thread::hardware_concurrency(), mb / g_best_s["layer"], mb / g_best_s["chdman"],
        g_best_s["layer"] / g_best_s["chdman"]);
    std::printf(
        "    planned for 2 threads: %.0f MB/s (%.2f of chdman's time; target at most 1.5); no read-ahead: %.0f MB/s\n",
        mb / g_best_s["layer, 2 threads planned"], g_best_s["layer, 2 threads planned"] / g_best_s["chdman"],
        mb / g_best_s["layer, no read-ahead"]);
    return 0;
}
