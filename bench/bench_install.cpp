// An update install of a release package (made by tar and gzip) over an
// install folder that holds the version before, beside what a careful shell
// script would do with the same package: `sha256sum` of it, `tar -xzf` into
// an empty folder (and, for comparison, over the old files), then `sync -f`
// of that folder. Both end with the files on storage; ours also keeps the
// files it replaces (previous-version) and journals every move so that a
// crash is put back.
//
// The summary takes medians of interleaved runs (ours, then the peers, then
// the other way round), each on a fresh folder whose pages were written back
// first, so that neither side pays for the other's writes.
// Q9_BENCH_INSTALL_PAIRS sets the number of runs (default 5); target: at
// most 1.0 of the peer's time into an empty folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_noise.h"
#include "bench/bench_support.h"
#include "core/sha256.h"
#include "update/installer.h"

namespace fs = std::filesystem;
namespace inst = q9launcher::installer;

extern char** environ;

namespace {

constexpr const char* kTop = "vantor3-native-9.9.9";
constexpr int kLargeFiles = 8;
constexpr uint64_t kLargeBytes = uint64_t(8) << 20;
constexpr int kSmallFiles = 1992;
constexpr int kFolders = 40;

fs::path g_root;
uint64_t g_content_bytes = 0;
std::string g_sha;

void write_file(const fs::path& p, uint64_t size, uint64_t seed, bool half_compressible) {
    std::vector<uint8_t> bytes = q9bench::noise(size_t(size), seed);
    if (half_compressible)
        for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] = 0;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
}

// The files of one version below `top`: the same names in every version,
// other bytes.
void write_version(const fs::path& top, const std::string& version, uint64_t seed, bool count) {
    fs::create_directories(top / "bin");
    std::ofstream(top / "VERSION.txt") << "Vantor 3 native port " << version << "\n";
    for (int i = 0; i < kLargeFiles; ++i) {
        const fs::path p = top / "packs" / ("pack-" + std::to_string(i) + ".bin");
        fs::create_directories(p.parent_path());
        write_file(p, kLargeBytes, seed + uint64_t(i), i % 4 == 3);
        if (count) g_content_bytes += kLargeBytes;
    }
    for (int i = 0; i < kSmallFiles; ++i) {
        // 4 KiB to about 100 KiB, spread evenly.
        const uint64_t size = 4096 + uint64_t(i * 7919 % kSmallFiles) * 49;
        const fs::path p = top / "data" / ("d" + std::to_string(i % kFolders)) / ("file-" + std::to_string(i) + ".dat");
        fs::create_directories(p.parent_path());
        write_file(p, size, seed + 1000 + uint64_t(i), i % 4 == 3);
        if (count) g_content_bytes += size;
    }
}

void sync_all(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::syncfs(fd);
    ::close(fd);
}

// The package (new version) and the old install, made once.
const fs::path& package() {
    static const fs::path made = [] {
        const fs::path tree = g_root / "tree";
        write_version(tree / kTop, "9.9.9", 1, true);
        write_version(g_root / "old", "9.9.8", 77, false);
        const fs::path pkg = g_root / (std::string(kTop) + "-linux-x86_64.tar.gz");
        const std::string cmd = "tar -C '" + tree.string() + "' -czf '" + pkg.string() + "' " + kTop;
        if (std::system(cmd.c_str()) != 0) return fs::path();
        fs::remove_all(tree);
        std::ifstream in(pkg, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        g_sha = q9port::sha256_hex(q9port::sha256(bytes.data(), bytes.size()));
        return pkg;
    }();
    return made;
}

// A fresh copy of the old install, every dirty page of the file system
// written back.
fs::path fresh_install(const std::string& name) {
    const fs::path out = g_root / name;
    fs::remove_all(out);
    fs::copy(g_root / "old", out, fs::copy_options::recursive);
    sync_all(g_root);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ours; negative when the install failed (the reason printed).
double time_ours() {
    const fs::path folder = fresh_install("ours");
    const inst::Limits limits{uint64_t(1) << 30, uint64_t(1) << 32, 20000};
    const auto t0 = std::chrono::steady_clock::now();
    const inst::Result r = inst::install(package(), folder, limits, g_sha);
    const double s = seconds_since(t0);
    if (!r.ok) {
        std::printf("install: ours failed: %s\n", r.error.c_str());
        return -1;
    }
    return s;
}

// sha256sum, tar -xzf, sync -f; over the old files, or into an empty folder
// (no file replaced, so nothing is written back early); negative on a
// failure.
double time_peer(bool over_old) {
    fs::path folder;
    if (over_old) {
        folder = fresh_install("peer");
    } else {
        folder = g_root / "peer";
        fs::remove_all(folder);
        fs::create_directories(folder);
        sync_all(g_root);
    }
    const std::string pkg = package().string(), dir = folder.string();
    const std::string script =
        "sha256sum \"$1\" >/dev/null && tar -xzf \"$1\" -C \"$2\" --strip-components=1 && "
        "sync -f \"$2\"";
    const char* argv[] = {"sh", "-c", script.c_str(), "sh", pkg.c_str(), dir.c_str(), nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double s = seconds_since(t0);
    if (!ran) std::printf("install: the peer failed\n");
    return ran ? s : -1;
}

using q9bench::median;

void BM_Install(benchmark::State& state) {
    if (package().empty()) {
        state.SkipWithError("tar -czf failed");
        return;
    }
    for (auto _ : state) {
        const double s = time_ours();
        if (s < 0) {
            state.SkipWithError("install failed");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(g_content_bytes) * state.iterations());
}
BENCHMARK(BM_Install)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void summarise() {
    if (package().empty()) return;
    const char* env = std::getenv("Q9_BENCH_INSTALL_PAIRS");
    const int pairs = std::max(1, env ? std::atoi(env) : 5);
    std::vector<double> ours, peer, ratio, peer_over, ratio_over;
    for (int i = 0; i < pairs; ++i) {
        double o, p, q;
        if (i % 2 == 0) {
            o = time_ours();
            p = time_peer(false);
            q = time_peer(true);
        } else {
            q = time_peer(true);
            p = time_peer(false);
            o = time_ours();
        }
        if (o < 0 || p < 0 || q < 0) return;
        ours.push_back(o);
        peer.push_back(p);
        ratio.push_back(o / p);
        peer_over.push_back(q);
        ratio_over.push_back(o / q);
    }
    const double r = median(ratio);
    std::printf(
        "INSTALL (%d files, %.0f MiB): ours %.2f s, sha256sum + tar -xzf into an empty folder + sync -f %.2f s: "
        "%.2fx the peer's time (%s; target: at most 1.00x); the peer over the old files %.2f s: %.2fx; medians of "
        "%d interleaved runs\n",
        kLargeFiles + kSmallFiles + 1, double(g_content_bytes) / (1 << 20), median(ours), median(peer), r,
        r <= 1.0 ? "met" : "MISSED", median(peer_over), median(ratio_over), pairs);
}

}  // namespace

int main(int argc, char** argv) {
    g_root = fs::temp_directory_path() / ("q9_bench_install_" + std::to_string(getpid()));
    fs::create_directories(g_root);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summarise();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
