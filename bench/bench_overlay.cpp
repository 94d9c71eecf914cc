// Building the launcher's overlay (no hashing) over 20 mods of 5,000 files
// each, beside `find <mods> -type f -printf '%s\n'` over the same folder in
// the same run: the walk and the sizes are what both pay for. The build is
// meant to take at most 1.5 times as long as find.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mod/discover.h"
#include "mod/overlay.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMods = 20;
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;  // 5,000 per mod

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(mods_folder().parent_path());
    return 0;
}
