// Reading every file of a ~500 MB CD image in CHD form through the disc layer,
// beside `chdman extractcd` of the same image into a tmpfs, in one run: once on
// every CPU this process may use, and once with both sides pinned to the same
// two CPUs (the layer plans its read-ahead workers from the CPUs it may use,
// so it runs one worker there). The summary takes medians of interleaved
// pairs (chdman, then the layer) of the wall time and of the processor time
// of all threads (the layer's read-ahead workers, chdman and its children).
// Targets: the layer's wall time at most 0.35 of chdman's on eight CPUs and
// at most 0.6 on two. Q9_BENCH_DISC_MB changes the size, Q9_BENCH_CHD_PAIRS
// the number of pairs (default 7).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "asset/chd_image.h"
#include "asset/cpus.h"
#include "asset/disc_image.h"
#include "bench/bench_support.h"
#include "bench_disc_support.h"

namespace {

std::string g_chd;
std::vector<std::string> g_rels;

double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

struct Run {
    double wall = 0, cpu = 0;
    uint64_t bytes = 0;
};

// Every file through the layer from a cold hunk cache: the image is dropped
// from the layer's table afterwards, which stops its workers.
Run layer_pass() {
    Run r;
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    r.bytes = bench_disc::layer_read(g_chd, g_rels);
    r.wall = bench_disc::seconds_since(t0);
    q9asset::disc::forget_image(g_chd);
    r.cpu = cpu_seconds(RUSAGE_SELF) - cpu0;
    return r;
}

// chdman extractcd into /dev/shm; pin is a CPU list for taskset or empty.
Run chdman_pass(const std::string& pin) {
    Run r;
    const double cpu0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = bench_disc::sh((pin.empty() ? "" : "taskset -c " + pin + " ") + "chdman extractcd -f -i '" + g_chd +
                                   "' -o /dev/shm/q9-bench-chd.cue -ob /dev/shm/q9-bench-chd.bin >/dev/null 2>&1");
    r.wall = bench_disc::seconds_since(t0);
    r.cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu0;
    bench_disc::sh("rm -f /dev/shm/q9-bench-chd.cue /dev/shm/q9-bench-chd.bin");
    r.bytes = ok ? 1 : 0;
    return r;
}

void BM_LayerChd(benchmark::State& state) {
    for (auto _ : state) {
        const Run r = layer_pass();
        if (r.bytes == 0) {
            state.SkipWithError("read failed");
            break;
        }
        state.SetIterationTime(r.wall);
        state.SetBytesProcessed(state.bytes_processed() + int64_t(r.bytes));
    }
}
void BM_ChdmanExtractcd(benchmark::State& state) {
    for (auto _ : state) {
        const Run r = chdman_pass("");
        if (r.bytes == 0) {
            state.SkipWithError("chdman failed");
            break;
        }
        state.SetIterationTime(r.wall);
    }
}
BENCHMARK(BM_LayerChd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChdmanExtractcd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

using q9bench::median;

// The first two CPUs of this thread's mask as a mask and as taskset's list.
bool two_cpus(cpu_set_t* mask, std::string* list) {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return false;
    CPU_ZERO(mask);
    int found = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        CPU_SET(cpu, mask);
        *list += (found ? "," : "") + std::to_string(cpu);
        ++found;
    }
    return found == 2;
}

void summarise(const char* label, const std::string& pin, double target) {
    const char* env = std::getenv("Q9_BENCH_CHD_PAIRS");
    const int pairs = std::max(1, env ? std::atoi(env) : 7);
    std::vector<double> wall, cpu, layer_mb, chdman_mb, layer_cpu, chdman_cpu;
    for (int i = 0; i < pairs; ++i) {
        const Run theirs = chdman_pass(pin);
        const Run ours = layer_pass();
        if (theirs.bytes == 0 || ours.bytes == 0) {
            std::printf("%s: %s failed\n", label, ours.bytes == 0 ? "the layer's read" : "chdman");
            return;
        }
        wall.push_back(ours.wall / theirs.wall);
        cpu.push_back(ours.cpu / theirs.cpu);
        layer_mb.push_back(double(ours.bytes) / 1e6 / ours.wall);
        chdman_mb.push_back(double(ours.bytes) / 1e6 / theirs.wall);
        layer_cpu.push_back(ours.cpu);
        chdman_cpu.push_back(theirs.cpu);
    }
    const std::string goal = target > 0 ? " (target at most " + std::to_string(target).substr(0, 4) + ")" : "";
    std::printf(
        "CHD, %s (%u CPUs usable): every file through the layer %.0f MB/s, chdman extractcd %.0f MB/s; "
        "layer time / chdman time = %.2f%s; processor time of all threads %.2f s against %.2f s (%.2f); "
        "medians of %d interleaved pairs\n",
        label, q9asset::usable_cpus(), median(layer_mb), median(chdman_mb), median(wall), goal.c_str(),
        median(layer_cpu), median(chdman_cpu), median(cpu), pairs);
}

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

    summarise("all CPUs", "", 0.35);
    cpu_set_t saved, pinned;
    std::string list;
    if (sched_getaffinity(0, sizeof saved, &saved) == 0 && two_cpus(&pinned, &list) &&
        sched_setaffinity(0, sizeof pinned, &pinned) == 0) {
        summarise(("two CPUs " + list + ", both pinned").c_str(), list, 0.6);
        sched_setaffinity(0, sizeof saved, &saved);
    } else {
        std::printf("CHD, two CPUs: this process cannot be pinned to two CPUs\n");
    }
    q9asset::disc::chd_set_hardware_threads(1);
    summarise("no read-ahead", "", 0);
    q9asset::disc::chd_set_hardware_threads(-1);
    return 0;
}
