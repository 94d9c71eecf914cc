// Reading a release package of about 1 GiB (2,000 files, made by tar and
// gzip) into a staging folder with read_tar_gz, beside `tar -xzf` of the same
// package into the same file system, in one run. Targets: at most 1.2 times
// tar's time, and a peak resident size that grows by at most 16 MiB while the
// package is read (it is streamed, never held).
//
// The package holds a dozen large files and many small ones, most of them
// incompressible (as packed textures and sound are) and every fourth one half
// compressible (as program files are). Dirty pages of the fixture and of the
// last run are written back before each timed run, so neither side pays for
// the other's writes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_noise.h"
#include "update/package_reader.h"

namespace fs = std::filesystem;
namespace inst = q9launcher::installer;

extern char** environ;

namespace {

constexpr const char* kTop = "vantor3-native-9.9.9";
constexpr int kLargeFiles = 12;
constexpr uint64_t kLargeBytes = uint64_t(48) << 20;
constexpr int kSmallFiles = 1988;

fs::path g_root;
uint64_t g_content_bytes = 0;
uint64_t g_package_bytes = 0;
std::map<std::string, double> g_best_s;
std::map<std::string, double> g_peak_mib;

// One file of `size` bytes, written 1 MiB at a time so that making the
// fixture does not raise this process's peak resident size.
void write_file(const fs::path& p, uint64_t size, uint64_t seed, bool half_compressible) {
    std::ofstream out(p, std::ios::binary);
    for (uint64_t done = 0, piece = 0; done < size; ++piece) {
        const size_t n = size_t(std::min<uint64_t>(size - done, 1u << 20));
        std::vector<uint8_t> bytes = q9bench::noise(n, seed * 4096 + piece);
        if (half_compressible)
            for (size_t i = 1; i < n; i += 2) bytes[i] = 0;
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n));
        done += n;
    }
}

// The package, made once: the tree by us, the archive by tar and gzip.
const fs::path& package() {
    static fs::path made = [] {
        const fs::path tree = g_root / "tree";
        const fs::path top = tree / kTop;
        fs::create_directories(top / "bin");
        for (int i = 0; i < kLargeFiles; ++i) {
            const fs::path p = top / "packs" / (std::string("pack-") + std::to_string(i) + ".bin");
            fs::create_directories(p.parent_path());
            write_file(p, kLargeBytes, uint64_t(i) + 1, i % 4 == 3);
            g_content_bytes += kLargeBytes;
        }
        for (int i = 0; i < kSmallFiles; ++i) {
            // 4 KiB to about 550 KiB, spread evenly; forty folders.
            const uint64_t size = 4096 + uint64_t(i * 7919 % kSmallFiles) * 280;
            const bool program = i % 100 == 0;
            const std::string n = std::to_string(i);
            const fs::path p = program ? top / "bin" / (std::string("tool-") + n)
                                       : top / "data" / (std::string("d") + std::to_string(i % 40)) /
                                             (std::string("file-") + n + ".dat");
            fs::create_directories(p.parent_path());
            write_file(p, size, uint64_t(i) + 1000, i % 4 == 3);
            if (program)
                fs::permissions(p, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                fs::perm_options::add);
            g_content_bytes += size;
        }
        const fs::path pkg = g_root / (std::string(kTop) + "-linux-x86_64.tar.gz");
        const std::string cmd = "tar -C '" + tree.string() + "' -czf '" + pkg.string() + "' " + kTop;
        if (std::system(cmd.c_str()) != 0) return fs::path();
        fs::remove_all(tree);
        g_package_bytes = fs::file_size(pkg);
        return pkg;
    }();
    return made;
}

// A fresh, empty output folder with every dirty page of the file system
// written back.
fs::path fresh_output(const std::string& name) {
    const fs::path out = g_root / name;
    fs::remove_all(out);
    fs::create_directories(out);
    const int fd = ::open(g_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    return out;
}

// A line of /proc/self/status in KiB (VmHWM, VmRSS), -1 when missing.
long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0) return std::strtol(line.c_str() + want.size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

void record(benchmark::State& state, const std::string& key, double seconds, double peak_mib) {
    state.SetIterationTime(seconds);
    auto [it, fresh] = g_best_s.emplace(key, seconds);
    if (!fresh) it->second = std::min(it->second, seconds);
    g_peak_mib[key] = std::max(g_peak_mib[key], peak_mib);
}

void BM_ReadTarGz(benchmark::State& state) {
    if (package().empty()) {
        state.SkipWithError("tar -czf failed");
        return;
    }
    const inst::Limits limits{uint64_t(1) << 30, uint64_t(1) << 32, 20000};
    double peak = 0;
    for (auto _ : state) {
        const fs::path out = fresh_output("ours");
        if (!reset_peak()) {
            state.SkipWithError("cannot reset the peak resident size");
            return;
        }
        const long before = status_kib("VmRSS");
        inst::EntryCheck check(limits);
        const auto t0 = std::chrono::steady_clock::now();
        const std::string err = inst::read_tar_gz(package(), out, check);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!err.empty() || check.file_list.size() != size_t(kLargeFiles + kSmallFiles)) {
            state.SkipWithError(err.empty() ? "files missing" : err.c_str());
            return;
        }
        peak = double(status_kib("VmHWM") - before) / 1024;
        record(state, "read_tar_gz", s, peak);
    }
    state.counters["peak_rss_growth_MiB"] = peak;
    state.SetBytesProcessed(int64_t(g_content_bytes) * state.iterations());
}

void BM_TarXzf(benchmark::State& state) {
    if (package().empty()) {
        state.SkipWithError("tar -czf failed");
        return;
    }
    double peak = 0;
    for (auto _ : state) {
        const fs::path out = fresh_output("tar");
        const std::string pkg = package().string(), dir = out.string();
        const char* argv[] = {"tar", "-xzf", pkg.c_str(), "-C", dir.c_str(), nullptr};
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        int status = 0;
        struct rusage use {};
        const bool ran = posix_spawnp(&pid, "tar", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 &&
                         wait4(pid, &status, 0, &use) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ran) {
            state.SkipWithError("tar -xzf failed");
            return;
        }
        // tar's own peak, or its gzip's when larger (the children it waited for).
        peak = double(use.ru_maxrss) / 1024;
        record(state, "tar -xzf", s, peak);
    }
    state.counters["peak_rss_MiB"] = peak;
    state.SetBytesProcessed(int64_t(g_content_bytes) * state.iterations());
}

BENCHMARK(BM_ReadTarGz)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarXzf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    g_root = fs::temp_directory_path() / ("q9_bench_package_" + std::to_string(getpid()));
    fs::create_directories(g_root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_best_s.count("read_tar_gz") && g_best_s.count("tar -xzf")) {
        const double ours = g_best_s["read_tar_gz"], tar = g_best_s["tar -xzf"];
        const double ratio = ours / tar, growth = g_peak_mib["read_tar_gz"];
        std::printf(
            "package %.0f MiB (%d files, %.0f MiB unpacked), best of 3: read_tar_gz %.2f s, tar -xzf %.2f s: "
            "%.2fx tar's time (%s; target: at most 1.2x)\n",
            double(g_package_bytes) / (1 << 20), kLargeFiles + kSmallFiles, double(g_content_bytes) / (1 << 20), ours,
            tar, ratio, ratio <= 1.2 ? "met" : "MISSED");
        std::printf(
            "peak resident size: read_tar_gz grew by %.1f MiB (%s; target: at most 16 MiB), tar -xzf "
            "peaked at %.1f MiB\n",
            growth, growth <= 16 ? "met" : "MISSED", g_peak_mib["tar -xzf"]);
    }
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
