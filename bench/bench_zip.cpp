// Writing a bug-report-like archive (about 100 MB of logs and a save) with
// the ZipWriter, beside `zip -q -r` of the same files, in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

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

void BM_ZipWriter(benchmark::State& state) {
    fs::path out = fixture().parent_path() / "q9_bench_writer.zip";
    uint64_t bytes = fixture_bytes();
    for (auto _ : state) {
        fs::remove(out);  // the writer never replaces a file (as zip's run removes its own, below)
        q9port::ZipWriter z;
        z.open(out);
        for (const auto& e : fs::recursive_directory_iterator(fixture()))
            if (e.is_regular_file()) z.add_file(fs::relative(e.path(), fixture()).string(), e.path());
        if (!z.close()) state.SkipWithError(z.error().c_str());
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    fs::remove(out);
}

void BM_ZipTool(benchmark::State& state) {
    fs::path out = fixture().parent_path() / "q9_bench_tool.zip";
    uint64_t bytes = fixture_bytes();
    std::string cmd =
        "cd '" + fixture().string() + "' && rm -f '" + out.string() + "' && zip -q -r '" + out.string() + "' .";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    fs::remove(out);
}

BENCHMARK(BM_ZipWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ZipTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(fixture());
    return 0;
}
