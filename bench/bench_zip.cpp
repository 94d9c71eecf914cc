// Writing a bug-report-like archive (about 100 MB of logs and a save) with
// the ZipWriter, beside `zip -q -r` of the same files, in one run. Target:
// the writer in 0.9 or less of zip's time. The summary takes medians of
// interleaved pairs (the writer, then zip), so that a shared machine's
// changing load hits both sides alike; Q9_BENCH_ZIP_PAIRS sets their number
// (default 7). The writer forces its archive to storage before it publishes
// it and zip does not, so each pair also times zip followed by sync(1) of
// its archive. The writer deflates pieces of an entry side by side on the
// CPUs it may use and zip on one: the CPU times (all threads) compare the
// work, and running the program under `taskset -c N` (zip inherits the
// mask) compares the two on one CPU.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/zip_writer.h"

namespace fs = std::filesystem;

namespace {

const fs::path& fixture() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("q9_bench_zip_" + std::to_string(getpid()));
        fs::create_directories(d / "logs");
        std::mt19937 rng(1);
        const char* words[] = {"frame", "texture", "upload", "pad", "steer", "brake", "lap", "0x1F40", "ok", "warn"};
        for (int run = 0; run < 5; ++run) {
            std::ofstream log(d / "logs" / ("run-2025010" + std::to_string(run + 1) + "-120000.log"));
            size_t written = 0;
            while (written < 18u << 20) {
                std::string line = "[" + std::to_string(written) + "] ";
                for (int w = 0; w < 8; ++w) line += std::string(words[rng() % 10]) + " ";
                line += "\n";
                log << line;
                written += line.size();
            }
        }
        std::ofstream save(d / "save.sav", std::ios::binary);
        for (int i = 0; i < (10 << 20) / 4; ++i) {
            uint32_t v = rng() & 0x00FF00FF;  // half random, as a save's numbers are
            save.write(reinterpret_cast<const char*>(&v), 4);
        }
        return d;
    }();
    return dir;
}

uint64_t fixture_bytes() {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(fixture()))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

const fs::path& writer_out() {
    static const fs::path p = fixture().parent_path() / ("q9_bench_writer_" + std::to_string(getpid()) + ".zip");
    return p;
}
const fs::path& tool_out() {
    static const fs::path p = fixture().parent_path() / ("q9_bench_tool_" + std::to_string(getpid()) + ".zip");
    return p;
}

// One archive of the fixture by the ZipWriter; the reason when it fails.
std::string write_with_writer() {
    fs::remove(writer_out());  // the writer never replaces a file (as zip's run removes its own, below)
    q9port::ZipWriter z;
    z.open(writer_out());
    for (const auto& e : fs::recursive_directory_iterator(fixture()))
        if (e.is_regular_file()) z.add_file(fs::relative(e.path(), fixture()).string(), e.path());
    return z.close() ? std::string() : z.error();
}

// zip -q -r of the fixture; durable: then forced to storage by sync(1), as
// the writer forces its archive before publishing it.
bool write_with_tool(bool durable = false) {
    const std::string cmd = "cd '" + fixture().string() + "' && rm -f '" + tool_out().string() + "' && zip -q -r '" +
                            tool_out().string() + "' ." + (durable ? " && sync '" + tool_out().string() + "'" : "");
    return std::system(cmd.c_str()) == 0;
}

void BM_ZipWriter(benchmark::State& state) {
    uint64_t bytes = fixture_bytes();
    for (auto _ : state) {
        const std::string error = write_with_writer();
        if (!error.empty()) state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    fs::remove(writer_out());
}

void BM_ZipTool(benchmark::State& state) {
    uint64_t bytes = fixture_bytes();
    for (auto _ : state) {
        if (!write_with_tool()) state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    fs::remove(tool_out());
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// CPU seconds (user and system) of this process or of its waited-for children.
double cpu_seconds(int who) {
    rusage r{};
    getrusage(who, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

using q9bench::median;

// Medians over interleaved pairs of both sides' wall and CPU times, and of
// the ratios of the writer's to zip's; the archives' sizes.
void summarise() {
    const char* env = std::getenv("Q9_BENCH_ZIP_PAIRS");
    const int pairs = std::max(1, env ? std::atoi(env) : 7);
    std::vector<double> writer_s, tool_s, ratio, writer_cpu, tool_cpu, cpu_ratio, synced_s, synced_ratio;
    for (int i = 0; i < pairs; ++i) {
        double cpu0 = cpu_seconds(RUSAGE_SELF);
        auto t0 = std::chrono::steady_clock::now();
        const std::string error = write_with_writer();
        writer_s.push_back(seconds_since(t0));
        writer_cpu.push_back(cpu_seconds(RUSAGE_SELF) - cpu0);
        cpu0 = cpu_seconds(RUSAGE_CHILDREN);
        t0 = std::chrono::steady_clock::now();
        const bool tool_ok = write_with_tool();
        tool_s.push_back(seconds_since(t0));
        tool_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - cpu0);
        if (!error.empty() || !tool_ok) {
            std::printf("zip: a run failed (%s)\n", error.empty() ? "zip" : error.c_str());
            return;
        }
        ratio.push_back(writer_s.back() / tool_s.back());
        cpu_ratio.push_back(writer_cpu.back() / tool_cpu.back());
        t0 = std::chrono::steady_clock::now();
        if (!write_with_tool(true)) {
            std::printf("zip: a run failed (zip and sync)\n");
            return;
        }
        synced_s.push_back(seconds_since(t0));
        synced_ratio.push_back(writer_s.back() / synced_s.back());
    }
    std::error_code ec;
    std::printf(
        "ZIP: writer %.2f s, zip %.2f s: %.2f of zip's time (target 0.90); CPU %.2f s against %.2f s: %.2f; "
        "archives %ju and %ju bytes; medians of %d interleaved pairs\n",
        median(writer_s), median(tool_s), median(ratio), median(writer_cpu), median(tool_cpu), median(cpu_ratio),
        uintmax_t(fs::file_size(writer_out(), ec)), uintmax_t(fs::file_size(tool_out(), ec)), pairs);
    std::printf(
        "     zip then sync of its archive (the same durability as the writer's) %.2f s: the writer in %.2f of "
        "that time\n",
        median(synced_s), median(synced_ratio));
    fs::remove(writer_out(), ec);
    fs::remove(tool_out(), ec);
}

BENCHMARK(BM_ZipWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZipTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summarise();
    fs::remove_all(fixture());
    return 0;
}
