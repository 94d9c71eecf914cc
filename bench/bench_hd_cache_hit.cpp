// An HD disk-cache hit beside its peer, in the same run: HdTextures::disk_hit
// (the cache file opened, checked, read into the raster's levels and its
// checksum verified; a new replacer each time, so nothing is held in memory)
// against the least any reader of the file's format does: open, fstat, an
// uninitialised buffer of the file's size, read to the end, close, the
// XXH3-64 over the bytes the trailer's checksum covers, and free. A hit
// cannot do less than that while the format keeps its checksum. Both read
// from the page cache. Target: ours <= 1 x the peer, on two CPUs
// (taskset -c a,b).
//
// Beside them, for scale: the plain read alone, and the checksum alone over
// the file mapped in whole.
//
// Cache files of three results, written with hdcache::encode: a 2048 x 2048
// RGBA8 chain (as an RGBA replacement is cached), a 2048 x 2048 BC3 chain,
// and one 4096 x 4096 RGBA8 level. Pairs alternate which side goes first;
// the figure is the median over pairs of ours / peer.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "asset/image.h"
#include "asset/raster.h"
#include "bench/bench_noise.h"
#include "bench/bench_support.h"
#include "hd/hd_cache.h"
#include "hd/hd_keys.h"
#include "hd/hd_textures.h"

namespace fs = std::filesystem;
using namespace q9asset;

namespace {

constexpr int kPairs = 31;

using q9bench::median;
using q9bench::now_ms;

hdcache::Entry chain(int format, int32_t side, bool mips, uint32_t seed) {
    hdcache::Entry e;
    for (int32_t w = side;; w /= 2) {
        Image img;
        img.width = img.height = w;
        img.format = format;
        if (format == kImageRgba) {
            img.rgba = q9bench::noise(size_t(w) * size_t(w) * 4, seed++);
        } else {
            const size_t blocks = size_t((w + 3) / 4) * size_t((w + 3) / 4);
            const std::vector<uint8_t> bytes = q9bench::noise(blocks * 16, seed++);
            img.blocks = std::make_shared<const BlockBytes>(bytes.begin(), bytes.end());
        }
        e.levels.push_back(std::move(img));
        if (!mips || w == 1) break;
    }
    return e;
}

// The time to read the whole file into an uninitialised buffer; with `sum`,
// also the XXH3-64 over the bytes the trailer's checksum covers (all but its
// last 16), as the format requires of every reader.
double timed_read(const std::string& path, bool sum) {
    const double t0 = now_ms();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
    const size_t size = size_t(st.st_size);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        done += size_t(n);
    }
    ::close(fd);
    volatile uint64_t sink = sum ? xxh3_64(buffer.get(), size - 16) : buffer[size / 2];
    (void)sink;
    buffer.reset();
    return now_ms() - t0;
}

double plain_read(const std::string& path) { return timed_read(path, false); }

// The peer: the plain read with the checksum the format requires.
double read_and_sum(const std::string& path) { return timed_read(path, true); }

// Only the checksum, over the file mapped in whole.
double sum_alone(const std::string& path) {
    const double t0 = now_ms();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
    const size_t size = size_t(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) std::abort();
    volatile uint64_t sink = xxh3_64(map, size - 16);
    (void)sink;
    ::munmap(map, size);
    ::close(fd);
    return now_ms() - t0;
}

double cache_hit(const std::string& source, uint64_t key_a, uint64_t key_b) {
    HdTextures hd;  // a new run: nothing held in memory
    DecodedRaster raster;
    const double t0 = now_ms();
    if (!hd.disk_hit(source, key_a, key_b, raster) || raster.levels.empty()) std::abort();
    raster = DecodedRaster();
    return now_ms() - t0;
}

}  // namespace

// An argument picks one case by its number (0, 1, 2), for a profiler.
int main(int argc, char** argv) {
    const int only = argc > 1 ? std::atoi(argv[1]) : -1;
    const fs::path dir = fs::temp_directory_path() / ("q9_bench_hd_cache_hit_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    set_hd_cache_dir(dir.string());
    struct Case {
        const char* name;
        hdcache::Entry entry;
    };
    const Case cases[] = {
        {"2048 RGBA8 chain", chain(kImageRgba, 2048, true, 1)},
        {"2048 BC3 chain", chain(kImageBc3, 2048, true, 2)},
        {"4096 RGBA8 level", chain(kImageRgba, 4096, false, 3)},
    };
    uint64_t key = 0x1234567812345678ull;
    int index = -1;
    for (const Case& c : cases) {
        ++key;
        if (only >= 0 && ++index != only) continue;
        const uint64_t key_b = ~key;
        std::vector<uint8_t> bytes;
        if (!hdcache::encode(c.entry, key, key_b, bytes)) return 1;
        const fs::path file = dir / hdcache::file_name(key);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string source = (dir / "pack.png").string();
        read_and_sum(file.string());
        cache_hit(source, key, key_b);
        std::vector<double> peer, ours, ratio, plain, plain_ratio, sum;
        const char* pairs_env = std::getenv("Q9_BENCH_PAIRS");
        const int pairs = pairs_env && std::atoi(pairs_env) > 0 ? std::atoi(pairs_env) : kPairs;
        for (int i = 0; i < pairs; ++i) {
            double p = 0, o = 0;
            if (i % 2 == 0) {
                p = read_and_sum(file.string());
                o = cache_hit(source, key, key_b);
            } else {
                o = cache_hit(source, key, key_b);
                p = read_and_sum(file.string());
            }
            const double r = plain_read(file.string());
            peer.push_back(p);
            ours.push_back(o);
            ratio.push_back(o / p);
            plain.push_back(r);
            plain_ratio.push_back(o / r);
            sum.push_back(sum_alone(file.string()));
        }
        const double r = median(ratio);
        std::printf(
            "HD disk-cache hit, %-16s (%5.1f MB): ours %6.2f ms, read + XXH3-64 %6.2f ms: %.2fx (%s; target <= 1x)\n"
            "    plain read %6.2f ms (ours %.2fx), XXH3-64 alone %6.2f ms\n",
            c.name, double(bytes.size()) / 1e6, median(ours), median(peer), r, r <= 1.0 ? "met" : "MISSED",
            median(plain), median(plain_ratio), median(sum));
    }
    hd_cache_flush(10000);
    set_hd_cache_dir("");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
