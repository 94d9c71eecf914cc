// The trust digest of a code mod with a 256 MiB library, beside sha256sum and
// `openssl dgst -sha256` of the same file, in one run (page cache warm for
// all three). The digest is meant to keep at least 0.9 of sha256sum's
// throughput. Also SHA-256 over memory with the processor's SHA extensions
// (when it has them) and with the portable code.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_noise.h"
#include "core/sha256.h"
#include "mod/manifest.h"
#include "mod/trust.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kLibraryBytes = uint64_t(256) << 20;

using q9bench::noise;

const fs::path& mod_folder() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("q9_bench_trust_" + std::to_string(getpid())) / "fast";
        fs::create_directories(d / "bin");
        std::ofstream(d / "mod.ini") << "[mod]\nid = fast\nversion = 1.0\napi = 3\n[code]\nlinux = bin/libfast.so\n";
        std::ofstream lib(d / "bin" / "libfast.so", std::ios::binary);
        std::vector<uint8_t> piece = noise(size_t(1) << 20, 7);
        for (uint64_t i = 0; i < kLibraryBytes >> 20; ++i) {
            piece[0] = uint8_t(i);  // no two MiB alike
            lib.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
        }
        return d;
    }();
    return dir;
}

fs::path library() { return mod_folder() / "bin" / "libfast.so"; }

void BM_TrustDigest(benchmark::State& state) {
    q9mod::CodeSpec code;
    code.present = true;
    code.linux = "bin/libfast.so";
    for (auto _ : state) {
        std::string digest = q9mod::trust_digest(mod_folder(), code, q9mod::ScriptSpec{});
        if (digest.size() != 64) state.SkipWithError("no digest");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(kLibraryBytes) * state.iterations());
    state.SetLabel(q9port::sha256_hardware() ? "SHA extensions" : "portable");
}

void run_tool(benchmark::State& state, const std::string& command) {
    const std::string cmd = command + " '" + library().string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError(command.c_str());
    state.SetBytesProcessed(int64_t(kLibraryBytes) * state.iterations());
}

void BM_Sha256sum(benchmark::State& state) { run_tool(state, "sha256sum"); }
void BM_OpensslDgst(benchmark::State& state) { run_tool(state, "openssl dgst -sha256"); }

void memory_sha(benchmark::State& state, q9port::Sha256::Engine engine) {
    const std::vector<uint8_t> bytes = noise(size_t(64) << 20, 3);
    for (auto _ : state) {
        q9port::Sha256 ctx(engine);
        ctx.update(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(ctx.finish());
    }
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}

void BM_Sha256MemoryBest(benchmark::State& state) { memory_sha(state, q9port::Sha256::Engine::best); }
void BM_Sha256MemoryPortable(benchmark::State& state) { memory_sha(state, q9port::Sha256::Engine::portable); }

// Warm the page cache once so that no contender pays for the disk.
void BM_WarmCache(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(q9mod::library_digest(library()));
}

BENCHMARK(BM_WarmCache)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrustDigest)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sum)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslDgst)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256MemoryBest)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256MemoryPortable)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(mod_folder().parent_path());
    return 0;
}
