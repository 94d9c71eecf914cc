// The zip reader and the mod installer on a ~1 GiB mixed mod archive, each
// beside the peer tool in the same run:
//   ReadImpl        every entry through ZipReader::read_impl into a null sink
//   UnzipTest       `unzip -tq` of the same archive (inflate and CRC, nothing written)
//     target: ReadImpl at most 1.1 x UnzipTest
//   InstallArchive  q9mod::install_archive into an empty mods folder (synced)
//   UnzipSync       `unzip -q -d X` and `sync -f X`
//     target: InstallArchive at most 1.3 x UnzipSync
// The archive is made once in this benchmark's own temporary folder (with
// the project's zip writer) and removed at the end; the page cache is warmed
// first so that no contender pays for reading it from the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "asset/zip_reader.h"
#include "bench/bench_noise.h"
#include "core/zip_writer.h"
#include "mod/install.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = size_t(1) << 20;

using q9bench::noise;

// Text-like bytes (logs, ini and table files): words drawn from a small set,
// compressing about 3:1 like the game's text formats.
std::vector<uint8_t> text(size_t n, uint64_t seed) {
    static const char* kWords[] = {"vehicle", "0x1F40", "texture", "lod",  "wheel", "=",     "brake", "1.250", "track",
                                   "\n",      "sound",  "RWS",     "gear", "0",     "steer", "map",   "flag",  "\t"};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 7;
    while (out.size() < n) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const char* w = kWords[x % 18];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        if (x & 0x100) out.push_back(uint8_t('0' + (x >> 9) % 10));
        out.push_back(' ');
    }
    out.resize(n);
    return out;
}

struct Fixture {
    fs::path dir;
    fs::path archive;
    uint64_t bytes = 0;  // uncompressed
};

// The fixture's folder once it was made, for the clean-up at the end.
fs::path g_made;

const Fixture& fixture() {
    static Fixture f = [] {
        Fixture out;
        out.dir = fs::temp_directory_path() / ("q9_bench_mod_zip_" + std::to_string(getpid()));
        fs::create_directories(out.dir);
        g_made = out.dir;
        out.archive = out.dir / "mixed.zip";
        q9port::ZipWriter w;
        if (!w.open(out.archive)) std::abort();
        const std::string ini = "[mod]\nid = bench\nname = Bench\nversion = 1\napi = 3\n";
        w.add("mod.ini", ini.data(), ini.size(), 1700000000);
        out.bytes += ini.size();
        // 384 MiB of incompressible files, stored.
        for (int i = 0; i < 16; ++i) {
            const std::vector<uint8_t> b = noise(24 * kMiB, uint64_t(i));
            w.add("data/PVEH/CAR" + std::to_string(i) + ".VGV", b.data(), b.size(), 1700000000, false);
            out.bytes += b.size();
        }
        // 384 MiB of text-like files, deflated.
        for (int i = 0; i < 16; ++i) {
            const std::vector<uint8_t> b = text(24 * kMiB, uint64_t(100 + i));
            w.add("data/DATA/TABLE" + std::to_string(i) + ".BIN", b.data(), b.size(), 1700000000);
            out.bytes += b.size();
        }
        // 256 MiB in 4,096 small files, half of each kind.
        for (int i = 0; i < 4096; ++i) {
            const std::vector<uint8_t> b = i % 2 ? noise(64 * 1024, uint64_t(1000 + i)) : text(64 * 1024, uint64_t(i));
            w.add("data/TRACKS/T" + std::to_string(i / 256) + "/F" + std::to_string(i) + ".DAT", b.data(), b.size(),
                  1700000000, i % 2 == 0);
            out.bytes += b.size();
        }
        if (!w.close()) std::abort();
        return out;
    }();
    return f;
}

bool null_sink(void*, const uint8_t*, size_t) { return true; }

void BM_WarmCache(benchmark::State& state) {
    const std::string cmd = "cat '" + fixture().archive.string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetLabel(std::to_string(fs::file_size(fixture().archive) >> 20) + " MiB archive, " +
                   std::to_string(fixture().bytes >> 20) + " MiB unpacked");
}

void BM_ReadImpl(benchmark::State& state) {
    for (auto _ : state) {
        q9asset::ZipReader z;
        std::string err;
        if (!z.open(fixture().archive, &err)) state.SkipWithError(err.c_str());
        for (const q9asset::ZipEntry& e : z.entries)
            if (!z.read_impl(e, UINT64_MAX, &null_sink, nullptr, &err)) state.SkipWithError(err.c_str());
    }
    state.SetBytesProcessed(int64_t(fixture().bytes) * state.iterations());
}

void BM_UnzipTest(benchmark::State& state) {
    const std::string cmd = "unzip -tq '" + fixture().archive.string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip -t failed");
    state.SetBytesProcessed(int64_t(fixture().bytes) * state.iterations());
}

// Before each timed run: the last output gone and its removal on the disk.
void clear(const fs::path& p) {
    q9mod::remove_tree(p);
    const std::string cmd = "sync -f '" + fixture().dir.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
}

void BM_InstallArchive(benchmark::State& state) {
    const fs::path mods = fixture().dir / "mods";
    for (auto _ : state) {
        state.PauseTiming();
        clear(mods);
        state.ResumeTiming();
        const q9mod::InstallResult r = q9mod::install_archive(fixture().archive, mods);
        if (!r.ok) state.SkipWithError(r.problems.empty() ? "failed" : r.problems.front().c_str());
    }
    state.SetBytesProcessed(int64_t(fixture().bytes) * state.iterations());
    clear(mods);
}

void BM_UnzipSync(benchmark::State& state) {
    const fs::path out = fixture().dir / "unzipped";
    const std::string cmd =
        "unzip -q '" + fixture().archive.string() + "' -d '" + out.string() + "' && sync -f '" + out.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        clear(out);
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(int64_t(fixture().bytes) * state.iterations());
    clear(out);
}

BENCHMARK(BM_WarmCache)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImpl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipTest)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstallArchive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipSync)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!g_made.empty()) fs::remove_all(g_made, ec);
    return 0;
}
