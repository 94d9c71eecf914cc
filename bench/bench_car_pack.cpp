// Reading a car pack beside the peer tool in the same run, on a ~500 MB
// archive of 250 deflated car files of 2 MiB each:
//   ReadCarPack  the launcher's read of a chosen zip: every entry collected
//                into memory (inflate and CRC) and the pack scanned (hashes,
//                the vehicle checks, the known-pack match), as read_car_pack
//                does without game data
//   UnzipTest    `unzip -tq` of the same archive (inflate and CRC, nothing kept)
//     target: ReadCarPack at most 1.5 x UnzipTest
// The archive is made once in this benchmark's own temporary folder (with the
// project's zip writer) and removed at the end; the page cache is warmed
// first so that no contender pays for reading it from the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_noise.h"
#include "core/zip_writer.h"
#include "imports/car_pack.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = size_t(1) << 20;
constexpr int kFiles = 250;

// A car-like file of 2 MiB: runs of noise (vertex and texture data) between
// runs of repeated words (headers, tables), deflating about 2:1.
std::vector<uint8_t> car_file(uint64_t seed) {
    std::vector<uint8_t> out = q9bench::noise(2 * kMiB, seed);
    for (size_t block = 0; block < out.size() / 4096; block += 2) {
        for (size_t i = 0; i < 4096; ++i) out[block * 4096 + i] = uint8_t((i / 4) % 7 == 0 ? seed : i % 16);
    }
    return out;
}

struct Fixture {
    fs::path dir;
    fs::path archive;
    uint64_t bytes = 0;  // uncompressed
};

fs::path g_made;

const Fixture& fixture() {
    static Fixture f = [] {
        Fixture out;
        out.dir = fs::temp_directory_path() / ("q9_bench_car_pack_" + std::to_string(getpid()));
        fs::create_directories(out.dir);
        g_made = out.dir;
        out.archive = out.dir / "pack.zip";
        static const char* kClasses[] = {"COMP", "MSCL", "CUPE", "SPRT", "SUPR", "HEVY"};
        q9port::ZipWriter w;
        if (!w.open(out.archive)) std::abort();
        for (int i = 0; i < kFiles; ++i) {
            const std::vector<uint8_t> b = car_file(uint64_t(i));
            const std::string name = "pack" + std::to_string(i / 60) + "/" + kClasses[i % 6] + "/CAR" +
                                     std::to_string(1 + (i / 6) % 10) + ".VGV";
            w.add(name, b.data(), b.size(), 1700000000);
            out.bytes += b.size();
        }
        if (!w.close()) std::abort();
        return out;
    }();
    return f;
}

void BM_WarmCache(benchmark::State& state) {
    const std::string cmd = "cat '" + fixture().archive.string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetLabel(std::to_string(fs::file_size(fixture().archive) >> 20) + " MiB archive, " +
                   std::to_string(fixture().bytes >> 20) + " MiB unpacked");
}

void BM_ReadCarPack(benchmark::State& state) {
    const fs::path none = fixture().dir / "no-cars";
    for (auto _ : state) {
        std::vector<q9launcher::carpack::File> files;
        std::string err;
        if (!q9launcher::carpack::collect_zip_pack(fixture().archive, files, &err)) state.SkipWithError(err.c_str());
        if (files.size() != size_t(kFiles)) state.SkipWithError("not every file was taken");
        const q9launcher::carpack::Pack pack = q9launcher::carpack::scan_car_pack(
            std::move(files), "pack", nullptr, nullptr, none / "custom", none / "beta",
            q9launcher::carpack::beta_prints(), q9launcher::carpack::known_packs());
        benchmark::DoNotOptimize(pack.items.data());
    }
    state.SetBytesProcessed(int64_t(fixture().bytes) * state.iterations());
}

void BM_UnzipTest(benchmark::State& state) {
    const std::string cmd = "unzip -tq '" + fixture().archive.string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip -t failed");
    state.SetBytesProcessed(int64_t(fixture().bytes) * state.iterations());
}

BENCHMARK(BM_WarmCache)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCarPack)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipTest)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!g_made.empty()) fs::remove_all(g_made, ec);
    return 0;
}
