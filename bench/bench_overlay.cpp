// Building the launcher's overlay (no hashing) over 10 mods of 2,000 files
// each, beside `find <mods> -type f -printf '%s\n'` over the same folder in
// the same run: the walk and the sizes are what both pay for.
//
// find is a process that starts with a cold heap, so the comparison that
// counts runs ours as one too: tool_overlay_build (the discovery and the
// build, linked with the mod library alone), in interleaved pairs with find
// on the same CPUs. The summary prints both medians of the wall time and of
// the CPU time (user and system: a shared machine's load changes the first
// more than the second), the ratios (target: at most 1.0) and the page
// faults of each; Q9_BENCH_OVERLAY_PAIRS sets the number of pairs (default
// 21). The in-process benchmarks stay for a profiler's run on a warm heap.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "mod/discover.h"
#include "mod/overlay.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMods = 10;
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;  // 2,000 per mod

const fs::path& mods_folder() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("q9_bench_overlay_" + std::to_string(getpid())) / "mods";
        for (int m = 0; m < kMods; ++m) {
            char id[16];
            std::snprintf(id, sizeof id, "mod%02d", m);
            const fs::path mod = d / id;
            fs::create_directories(mod);
            std::ofstream(mod / "mod.ini") << "[mod]\nid = " << id << "\nversion = 1\napi = 1\n";
            for (int f = 0; f < kFolders; ++f) {
                char folder[32];
                std::snprintf(folder, sizeof folder, "data/DATA/D%02d", f);
                fs::create_directories(mod / folder);
                for (int i = 0; i < kFilesPerFolder; ++i) {
                    // Mods overlap on half their keys, as real sets do.
                    char name[32];
                    std::snprintf(name, sizeof name, "/F%04d.BIN", i + (i % 2 ? m * 1000 : 0));
                    std::ofstream(mod / (std::string(folder) + name)) << id << name;
                }
            }
        }
        return d;
    }();
    return dir;
}

void BM_OverlayBuild(benchmark::State& state) {
    const std::vector<q9mod::Mod> mods = q9mod::discover(mods_folder());
    std::vector<const q9mod::Mod*> order;
    for (const q9mod::Mod& m : mods) order.push_back(&m);
    size_t files = 0;
    for (auto _ : state) {
        q9mod::Overlay o = q9mod::Overlay::build(order, false);
        files = 0;
        for (const auto& a : o.active) files += a.files.size();
        benchmark::DoNotOptimize(o);
    }
    if (files != size_t(kMods) * kFolders * kFilesPerFolder) state.SkipWithError("not every file was taken");
    state.counters["files"] = double(files);
}

void BM_FindSizes(benchmark::State& state) {
    const std::string cmd = "find '" + mods_folder().string() + "' -type f -printf '%s\\n' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
}

// The two in turns, so that a machine whose load changes during the run
// weighs on both alike: the counter "ratio" is the build's time over find's.
void BM_BuildOverFind(benchmark::State& state) {
    const std::vector<q9mod::Mod> mods = q9mod::discover(mods_folder());
    std::vector<const q9mod::Mod*> order;
    for (const q9mod::Mod& m : mods) order.push_back(&m);
    const std::string cmd = "find '" + mods_folder().string() + "' -type f -printf '%s\\n' > /dev/null";
    double build = 0, find = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(q9mod::Overlay::build(order, false));
        auto t2 = std::chrono::steady_clock::now();
        find += std::chrono::duration<double>(t1 - t0).count();
        build += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = build / find;
    state.counters["build_ms"] = build * 1000 / double(state.iterations());
    state.counters["find_ms"] = find * 1000 / double(state.iterations());
}

// Warm the directory caches once, so that neither contender pays for the disk.
void BM_WarmOnce(benchmark::State& state) {
    const std::string cmd = "find '" + mods_folder().string() + "' -type f -printf '%s\\n' > /dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(cmd.c_str()));
}

BENCHMARK(BM_WarmOnce)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayBuild)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSizes)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildOverFind)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

using q9bench::median;
using q9bench::ProcessRun;
using q9bench::run_process;

// Ours as a process beside find, in interleaved pairs.
void summarise() {
    const char* env = std::getenv("Q9_BENCH_OVERLAY_PAIRS");
    const int pairs = std::max(1, env ? std::atoi(env) : 21);
    const std::string folder = mods_folder().string();
    const std::vector<std::string> ours = {Q9_OVERLAY_TOOL, folder};
    const std::vector<std::string> find = {"/usr/bin/find", folder, "-type", "f", "-printf", "%s\n"};
    run_process(find);  // the directory caches warm for both
    std::vector<double> ours_s, find_s, ratio, ours_cpu, find_cpu, cpu_ratio, ours_faults, find_faults;
    for (int i = 0; i < pairs; ++i) {
        const ProcessRun a = i % 2 ? run_process(find) : run_process(ours);
        const ProcessRun b = i % 2 ? run_process(ours) : run_process(find);
        const ProcessRun& o = i % 2 ? b : a;
        const ProcessRun& f = i % 2 ? a : b;
        if (!o.ok || !f.ok) {
            std::printf("overlay: a run failed (%s)\n", o.ok ? "find" : "ours");
            return;
        }
        ours_s.push_back(o.seconds);
        find_s.push_back(f.seconds);
        ratio.push_back(o.seconds / f.seconds);
        ours_cpu.push_back(o.cpu_seconds);
        find_cpu.push_back(f.cpu_seconds);
        if (f.cpu_seconds > 0) cpu_ratio.push_back(o.cpu_seconds / f.cpu_seconds);
        ours_faults.push_back(double(o.minor_faults));
        find_faults.push_back(double(f.minor_faults));
    }
    const double r = median(ratio);
    std::printf(
        "OVERLAY as a process (%d mods x %d files): ours %.1f ms, find %.1f ms: %.2fx find's time (%s; target: at "
        "most 1.00x); CPU %.1f ms against %.1f ms: %.2fx; page faults %.0f against %.0f; medians of %d interleaved "
        "pairs\n",
        kMods, kFolders * kFilesPerFolder, median(ours_s) * 1000, median(find_s) * 1000, r, r <= 1.0 ? "met" : "MISSED",
        median(ours_cpu) * 1000, median(find_cpu) * 1000, median(cpu_ratio), median(ours_faults), median(find_faults),
        pairs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summarise();
    fs::remove_all(mods_folder().parent_path());
    return 0;
}
