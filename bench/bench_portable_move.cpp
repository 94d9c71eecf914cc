// The portable move of a data folder (copy, read-back check, change test,
// sync and rename) beside `cp -a src dst && sync -f dst && diff -r src dst`
// on the same file system, in one run. The data: 20,000 files of 1 to 64 KiB
// in 100 folders and four files of 256 MiB. Target: the move takes at most
// 1.25 times the wall time of the tools. Each stage's speed is printed.
//
//   bench_portable_move [--small]   (--small: a tenth of the data, for a quick look)
//   Q9_BENCH_DIR chooses the folder the trees are made in (default: the
//   system's temporary folder).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "portable_steam/portable_move.h"
#include "portable_steam/portable_plan.h"

namespace fs = std::filesystem;
using namespace q9launcher::portable;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void write_file(const fs::path& p, size_t size, uint32_t seed) {
    static std::vector<char> block(size_t(1) << 20);
    uint32_t x = seed * 2654435761u + 1;
    std::ofstream out(p, std::ios::binary);
    for (size_t left = size; left > 0;) {
        const size_t n = std::min(left, block.size());
        for (size_t i = 0; i < n; i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            std::memcpy(block.data() + i, &x, std::min<size_t>(4, n - i));
        }
        out.write(block.data(), std::streamsize(n));
        left -= n;
    }
}

uint64_t make_tree(const fs::path& root, int small_files, size_t large_size) {
    uint64_t bytes = 0;
    for (int i = 0; i < small_files; ++i) {
        const fs::path dir = root / ("folder-" + std::to_string(i % 100));
        if (i < 100) fs::create_directories(dir);
        const size_t size = 1024 + (size_t(i) * 2654435761u) % (63 * 1024 + 1);
        write_file(dir / ("file-" + std::to_string(i) + ".bin"), size, uint32_t(i));
        bytes += size;
    }
    fs::create_directories(root / "large");
    for (int i = 0; i < 4; ++i) {
        write_file(root / "large" / ("part-" + std::to_string(i) + ".bin"), large_size, uint32_t(100000 + i));
        bytes += large_size;
    }
    return bytes;
}

struct MoveTimes {
    double total = 0, copy = 0, check = 0, put = 0;
    bool ok = false;
};

MoveTimes time_move(const fs::path& launcher, const fs::path& home) {
    MoveTimes t;
    auto p = plan(true, launcher, home);
    if (!p) return t;
    Progress progress;
    std::atomic<bool> done{false};
    Clock::time_point stage_at[3];
    const Clock::time_point t0 = Clock::now();
    stage_at[0] = t0;
    // Watches the stages as the launcher's UI thread would, once a millisecond.
    std::thread watch([&] {
        int seen = 0;
        while (!done) {
            const int s = progress.stage;
            while (seen < s && seen < 2) stage_at[++seen] = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const Result r = move(*p, Keep::portable, "20261120-120000", &progress);
    const Clock::time_point end = Clock::now();
    done = true;
    watch.join();
    t.ok = r.ok;
    if (!r.ok) std::fprintf(stderr, "bench_portable_move: the move failed: %s\n", r.error.c_str());
    t.total = std::chrono::duration<double>(end - t0).count();
    t.copy = std::chrono::duration<double>(stage_at[1] - t0).count();
    t.check = std::chrono::duration<double>(stage_at[2] - stage_at[1]).count();
    t.put = std::chrono::duration<double>(end - stage_at[2]).count();
    // Back as it was for the next round (not timed).
    std::error_code ec;
    fs::remove_all(launcher / "appdata", ec);
    fs::rename(r.old, home, ec);
    return t;
}

double time_tools(const fs::path& src, const fs::path& dst) {
    const std::string command = "cp -a '" + src.string() + "' '" + dst.string() + "' && sync -f '" + dst.string() +
                                "' && diff -r '" + src.string() + "' '" + dst.string() + "'";
    const Clock::time_point t0 = Clock::now();
    const int rc = std::system(command.c_str());
    const double s = seconds_since(t0);
    std::error_code ec;
    fs::remove_all(dst, ec);
    if (rc != 0) {
        std::fprintf(stderr, "bench_portable_move: the tools failed (%d)\n", rc);
        return -1;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    const char* dir = std::getenv("Q9_BENCH_DIR");
    const fs::path root =
        fs::path(dir ? dir : fs::temp_directory_path().string()) / ("q9_bench_portable_" + std::to_string(getpid()));
    const fs::path launcher = root / "game", home = root / "share" / "native";
    fs::create_directories(launcher);
    const uint64_t bytes = make_tree(home, small ? 2000 : 20000, small ? size_t(25) << 20 : size_t(256) << 20);
    std::system("sync");
    const double mb = double(bytes) / (1 << 20);
    std::printf("data: %.0f MB in %d files\n", mb, (small ? 2000 : 20000) + 4);

    MoveTimes best;
    double tools = 0;
    for (int round = 0; round < 2; ++round) {
        const double t = time_tools(home, root / "copy");
        if (t < 0) return 1;
        tools = round == 0 ? t : std::min(tools, t);
        const MoveTimes m = time_move(launcher, home);
        if (!m.ok) return 1;
        if (round == 0 || m.total < best.total) best = m;
    }
    std::printf("move: %.2f s (copying %.0f MB/s, checking the copy %.0f MB/s, putting it in place %.2f s)\n",
                best.total, mb / best.copy, mb / best.check, best.put);
    std::printf("cp -a && sync -f && diff -r: %.2f s\n", tools);
    const double ratio = best.total / tools;
    std::printf("move / tools: %.2f (target: at most 1.25; %s)\n", ratio, ratio <= 1.25 ? "met" : "MISSED");
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
