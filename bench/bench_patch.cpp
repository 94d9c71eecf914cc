// Applying a binary patch with a 200 MB target, beside `xdelta3 -d` of an
// equivalent delta (made by xdelta3 -e from the same source and target) in
// the same run. Both read the source and the delta from files in the page
// cache and write the target to /dev/null; both check what they made (ours
// the FNV-1a 64 of source and result, xdelta3 its Adler-32). apply_patch is
// meant to be no slower. Also apply_patch alone, inputs in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset/host_file.h"
#include "bench/bench_noise.h"
#include "mod/patch.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSize = size_t(200) << 20;
constexpr size_t kBlock = size_t(1) << 20;

using q9bench::noise;

void varint(std::vector<uint8_t>& out, uint64_t v) {
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        out.push_back(v ? uint8_t(b | 0x80) : b);
    } while (v);
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

struct Fixture {
    fs::path dir;
    std::vector<uint8_t> source, patch;
    uint64_t target_size = 0;
};

// A target like a modded disc file: every MiB of the source with 4 KiB of
// new bytes in its middle, and every eighth MiB followed by 64 KiB more.
const Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        x.dir = fs::temp_directory_path() / ("q9_bench_patch_" + std::to_string(getpid()));
        fs::create_directories(x.dir);
        x.source = noise(kSize, 1);
        const std::vector<uint8_t> fresh = noise(size_t(64) << 10, 2);
        std::vector<uint8_t> target, ops;
        target.reserve(kSize + kSize / 8);
        auto copy = [&](size_t at, size_t n) {
            ops.push_back(1);
            varint(ops, at);
            varint(ops, n);
            target.insert(target.end(), x.source.begin() + ptrdiff_t(at), x.source.begin() + ptrdiff_t(at + n));
        };
        auto insert = [&](size_t n) {
            ops.push_back(2);
            varint(ops, n);
            ops.insert(ops.end(), fresh.begin(), fresh.begin() + ptrdiff_t(n));
            target.insert(target.end(), fresh.begin(), fresh.begin() + ptrdiff_t(n));
        };
        for (size_t at = 0, i = 0; at < kSize; at += kBlock, ++i) {
            copy(at, kBlock / 2);
            insert(4096);
            copy(at + kBlock / 2 + 4096, kBlock / 2 - 4096);
            if (i % 8 == 7) insert(fresh.size());
        }
        ops.push_back(0);
        x.patch = {'Q', '9', 'P', 'A', 'T', 'C', 'H', 0, 1, 0, 0, 0, 0, 0, 0, 0};
        put64(x.patch, x.source.size());
        put64(x.patch, q9mod::fnv1a64(x.source.data(), x.source.size()));
        put64(x.patch, target.size());
        put64(x.patch, q9mod::fnv1a64(target.data(), target.size()));
        x.patch.insert(x.patch.end(), ops.begin(), ops.end());
        x.target_size = target.size();
        q9asset::write_host_file(x.dir / "source", x.source.data(), x.source.size(), false);
        q9asset::write_host_file(x.dir / "target", target.data(), target.size(), false);
        q9asset::write_host_file(x.dir / "patch.q9patch", x.patch.data(), x.patch.size(), false);
        const std::string enc = "xdelta3 -e -f -s '" + (x.dir / "source").string() + "' '" +
                                (x.dir / "target").string() + "' '" + (x.dir / "delta.vcdiff").string() + "'";
        if (std::system(enc.c_str()) != 0) fs::remove(x.dir / "delta.vcdiff");
        return x;
    }();
    return f;
}

void BM_ApplyPatchFiles(benchmark::State& state) {
    const Fixture& f = fixture();
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        std::vector<uint8_t> source, patch, result;
        std::string err;
        if (!q9asset::read_host_file(f.dir / "source", source, UINT64_MAX) ||
            !q9asset::read_host_file(f.dir / "patch.q9patch", patch, UINT64_MAX) ||
            !q9mod::apply_patch(source, patch, result, &err)) {
            state.SkipWithError(("apply: " + err).c_str());
            break;
        }
        for (size_t at = 0; at < result.size();) {
            const ssize_t n = ::write(null, result.data() + at, result.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
    }
    ::close(null);
    state.SetBytesProcessed(int64_t(f.target_size) * state.iterations());
    state.counters["patch_MB"] = double(f.patch.size()) / 1e6;
}

void BM_ApplyPatchMemory(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<uint8_t> result;  // a new one each time, as the overlay's build makes
        if (!q9mod::apply_patch(f.source, f.patch, result)) state.SkipWithError("apply");
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(int64_t(f.target_size) * state.iterations());
}

void BM_Xdelta3Decode(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!fs::exists(f.dir / "delta.vcdiff")) {
        state.SkipWithError("xdelta3 -e failed (is xdelta3 installed?)");
        return;
    }
    const std::string cmd = "xdelta3 -d -c -s '" + (f.dir / "source").string() + "' '" +
                            (f.dir / "delta.vcdiff").string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("xdelta3 -d failed");
    state.SetBytesProcessed(int64_t(f.target_size) * state.iterations());
    std::error_code ec;
    state.counters["delta_MB"] = double(fs::file_size(f.dir / "delta.vcdiff", ec)) / 1e6;
}

// The two in turns, so that a machine whose load changes during the run
// weighs on both alike: the counter "ratio" is apply_patch's time (files in,
// result out, as above) over xdelta3's.
void BM_ApplyOverXdelta3(benchmark::State& state) {
    const Fixture& f = fixture();
    if (!fs::exists(f.dir / "delta.vcdiff")) {
        state.SkipWithError("xdelta3 -e failed (is xdelta3 installed?)");
        return;
    }
    const std::string cmd = "xdelta3 -d -c -s '" + (f.dir / "source").string() + "' '" +
                            (f.dir / "delta.vcdiff").string() + "' > /dev/null";
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("xdelta3 -d failed");
        const auto t1 = std::chrono::steady_clock::now();
        std::vector<uint8_t> source, patch, result;
        if (!q9asset::read_host_file(f.dir / "source", source, UINT64_MAX) ||
            !q9asset::read_host_file(f.dir / "patch.q9patch", patch, UINT64_MAX) ||
            !q9mod::apply_patch(source, patch, result)) {
            state.SkipWithError("apply");
            break;
        }
        for (size_t at = 0; at < result.size();) {
            const ssize_t n = ::write(null, result.data() + at, result.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        const auto t2 = std::chrono::steady_clock::now();
        theirs += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
    }
    ::close(null);
    state.counters["ratio"] = ours / theirs;
    state.counters["apply_ms"] = ours * 1000 / double(state.iterations());
    state.counters["xdelta3_ms"] = theirs * 1000 / double(state.iterations());
}

// Both contenders read the same files from the page cache.
void BM_Warm(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        for (const char* name : {"source", "patch.q9patch", "delta.vcdiff"})
            q9asset::read_host_file(f.dir / name, bytes, UINT64_MAX);
    }
}

BENCHMARK(BM_Warm)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyPatchFiles)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xdelta3Decode)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyPatchMemory)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyOverXdelta3)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(fixture().dir);
    return 0;
}
