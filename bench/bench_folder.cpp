// Listing a folder for the own file list (list_folder, capped at 4000
// entries, sorted) beside `find DIR -maxdepth 1 | sort` of the whole folder,
// in one run, for folders of 5,000 and 50,000 entries (a tenth of them
// folders, the rest matching disc images). Target: the capped listing no
// slower than find of the whole folder.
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

#include "ui/folder_list.h"

namespace fs = std::filesystem;

namespace {

// main sets this before any benchmark runs, as folder_of builds its paths below it.
fs::path g_root;
// Fastest time for each key, such as "list 5000"; main looks the same strings up for its summary.
std::map<std::string, double> g_best_ms;

// Makes the folder on the first request for a size and returns the same one afterwards. The
// reference stays valid because std::map does not move its elements.
const fs::path& folder_of(int entries) {
    static std::map<int, fs::path> made;
    auto it = made.find(entries);
    if (it != made.end()) return it->second;
    const fs::path d = g_root / std::to_string(entries);
    fs::create_directories(d);
    for (int i = 0; i < entries; ++i) {
        // 7919 is prime and divides neither size, so every number comes up once but out of order:
        // for 5,000 entries 0, 2919, 838. A multiple of 7919 would repeat names, and above about
        // 271,000 entries the int product overflows.
        const std::string name = "entry-" + std::to_string((i * 7919) % entries);
        if (i % 10 == 0)
            fs::create_directories(d / name);
        else
            std::ofstream(d / (name + ".iso")).put('x');
    }
    return made.emplace(entries, d).first->second;
}

// Hands the library the time in seconds, which UseManualTime needs from every iteration, and keeps
// the minimum for the summary.
void record(benchmark::State& state, const std::string& key, double ms) {
    state.SetIterationTime(ms / 1000);
    auto [it, fresh] = g_best_ms.emplace(key, ms);
    if (!fresh) it->second = std::min(it->second, ms);
}

void BM_ListFolder(benchmark::State& state) {
    const int entries = int(state.range(0));
    // Fetched before the loop, so making thousands of entries is not timed.
    const fs::path& d = folder_of(entries);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const q9launcher::FolderListing l = q9launcher::list_folder(d, {"iso", "bin", "chd"}, q9launcher::kBrowseLimit);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // The folder is known to have entries, so an empty listing is a failure too, not a very
        // fast result.
        if (!l.ok || l.entries.empty()) {
            state.SkipWithError("listing failed");
            return;
        }
        benchmark::DoNotOptimize(l.entries.data());
        record(state, "list " + std::to_string(entries), ms);
    }
}

void BM_FindSort(benchmark::State& state) {
    const int entries = int(state.range(0));
    const std::string command = "find '" + folder_of(entries).string() + "' -maxdepth 1 | sort > /dev/null";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The time includes starting the shell, find and sort.
        const int rc = std::system(command.c_str());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (rc != 0) {
            state.SkipWithError("find failed");
            return;
        }
        record(state, "find " + std::to_string(entries), ms);
    }
}

BENCHMARK(BM_ListFolder)->Arg(5000)->Arg(50000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindSort)->Arg(5000)->Arg(50000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps two runs at once out of each other's folders.
    g_root = fs::temp_directory_path() / ("q9_bench_folder_" + std::to_string(getpid()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int n : {5000, 50000}) {
        // The keys must match those given to record; operator[] would quietly add a 0 for an
        // unknown one.
        const double list = g_best_ms["list " + std::to_string(n)], find = g_best_ms["find " + std::to_string(n)];
        std::printf("%d entries: list_folder (capped at 4000) %.2f ms, find | sort %.2f ms (%s; target: no slower)\n",
                    n, list, find, list <= find ? "met" : "MISSED");
    }
    // With an error_code a failed removal does not throw, so the run still ends normally.
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
