// The HD layer's speed, one run:
//  - HdPack::open of packs of 1,000, 10,000 and 100,000 key-named files
//    beside `find DIR -type f | sort` of the same folder (target: at most
//    1x; Q9_BENCH_HD_PAIRS sets the number of interleaved pairs, default 15);
//  - 500 rasters decoded through the replacer beside decode_raster_ps2 of the
//    same rasters: 7-level rasters that miss (target: the lookup adds at most
//    one plain decode), and rasters with DXT1, DXT5 and PNG replacements, the
//    first time (conversions reported in MB/s of replacement files) and
//    again (target: at most 1.5x a plain decode);
//  - a disk cache hit beside converting again, for a 2048 x 2048 PNG and a
//    DXT5 replacement (target: at least 10x faster);
//  - prefetch_data of 200 files on all cores beside one thread (target: at
//    least 0.7 x the cores used).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "asset/bcn.h"
#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "asset/png.h"
#include "asset/raster.h"
#include "bench/bench_support.h"
#include "hd/hd_cache.h"
#include "hd/hd_keys.h"
#include "hd/hd_pack.h"
#include "hd/hd_prefetch.h"
#include "hd/hd_textures.h"
// The test's raster builder, compiled into this program (the benchmarks are
// built without the tests).
#include "tests/common/raster_builder.cpp"

namespace fs = std::filesystem;
using namespace q9asset;

namespace {

using q9bench::now_ms;

template <typename F>
double best_of(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = now_ms();
        f();
        best = std::min(best, now_ms() - t0);
    }
    return best;
}

using q9bench::median;

// `pairs` runs of `peer` and `ours` back to back, which of the two goes
// first alternating, so that a change in the machine's load falls on both:
// the medians of each one's times and of the pairs' ratios (ours / peer).
struct Paired {
    double peer, ours, ratio;
};
template <typename P, typename O>
Paired interleaved(int pairs, P&& peer, O&& ours) {
    std::vector<double> tp, to, ratios;
    for (int i = 0; i < pairs; ++i) {
        double p = 0, o = 0;
        if (i % 2 == 0) {
            p = peer();
            o = ours();
        } else {
            o = ours();
            p = peer();
        }
        tp.push_back(p);
        to.push_back(o);
        ratios.push_back(o / p);
    }
    return {median(tp), median(to), median(ratios)};
}

void write_file(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A pack of `files` key-named files, 500 to a folder, half PNG and half DDS,
// a third with a palette hash.
fs::path make_pack(const fs::path& root, int files) {
    const fs::path d = root / ("pack" + std::to_string(files));
    for (int i = 0; i < files; ++i) {
        const fs::path sub = d / ("dir" + std::to_string(i / 500));
        if (i % 500 == 0) fs::create_directories(sub);
        const HdKey k{uint64_t(i) * 0x9E3779B97F4A7C15ull, i % 3 ? 0 : uint64_t(i) + 1, uint32_t(0x2A14 + i % 7)};
        std::ofstream(sub / (hd_key_name(k) + (i % 2 ? ".dds" : ".png"))).put('x');
    }
    return d;
}

// HdPack::open beside `find DIR -type f | sort` (two processes joined by a
// pipe, no shell) in interleaved pairs: once as a process (tool_hd_pack: the
// peer starts with a cold heap and pays for its start, so the comparison
// that counts runs ours as one too) and once in this process, as the
// launcher opens a pack. Medians of the wall times, of the pairs' ratios and
// of the CPU times of the processes. Run under `taskset -c N` for one CPU,
// `-c N,M` for two (find and sort overlap there).
void bench_pack(const fs::path& root, int files, int pairs) {
    const fs::path d = make_pack(root, files);
    const std::vector<std::vector<std::string>> peer = {{"/usr/bin/find", d.string(), "-type", "f"}, {"/usr/bin/sort"}};
    const std::vector<std::string> tool = {Q9_HD_PACK_TOOL, d.string()};
    q9bench::run_pipeline(peer);  // the directory caches warm for both
    std::vector<double> peer_cpu, ours_cpu;
    auto timed = [](const std::vector<std::vector<std::string>>& programs, std::vector<double>& cpu) {
        const q9bench::ProcessRun run = q9bench::run_pipeline(programs);
        if (!run.ok) std::fprintf(stderr, "%s failed\n", programs.front().front().c_str());
        cpu.push_back(run.cpu_seconds * 1000);
        return run.seconds * 1000;
    };
    const Paired process = interleaved(
        pairs, [&] { return timed(peer, peer_cpu); }, [&] { return timed({tool}, ours_cpu); });
    size_t indexed = 0;
    const Paired in_process = interleaved(
        pairs, [&] { return timed(peer, peer_cpu); },
        [&] {
            const double t0 = now_ms();
            HdPack pack;
            pack.open(d.string());
            indexed = pack.index.size();
            return now_ms() - t0;
        });
    std::printf(
        "HdPack::open of %d names (%zu indexed) as a process: %.2f ms (CPU %.2f ms); find -type f | sort %.2f ms "
        "(CPU %.2f ms): %.2fx (%s; target <= 1x); in this process %.2f ms: %.2fx; medians of %d interleaved pairs\n",
        files, indexed, process.ours, median(ours_cpu), process.peer, median(peer_cpu), process.ratio,
        process.ratio <= 1 ? "met" : "MISSED", in_process.ours, in_process.ratio, pairs);
}

struct Raster {
    std::vector<uint8_t> bytes;
};

std::vector<uint32_t> texels_of(int i, uint32_t w, uint32_t h) {
    std::vector<uint32_t> t(size_t(w) * h);
    for (size_t k = 0; k < t.size(); ++k) t[k] = 0x80000000u | uint32_t((k + 1) * (2654435761u + 2 * i) >> 8);
    return t;
}

Raster make_raster(int i, uint32_t side, uint32_t levels) {
    q9test::RasterSpec s = q9test::texture(kPsmCt32, side, side, texels_of(i, side, side), true);
    if (levels > 1) {
        s.mip_levels = levels;
        MipBuffer a[3], b[3];
        uint32_t base = 0x400;
        for (uint32_t l = 1; l < 7; ++l) {
            (l <= 3 ? a[l - 1] : b[l - 4]) = {base, 1};
            base += std::max<uint32_t>(1, ((side >> l) * (side >> l) * 4 + 255) / 256);
        }
        s.miptbp1 = q9test::miptbp(a);
        s.miptbp2 = q9test::miptbp(b);
    }
    return {q9test::build_raster(s).bytes};
}

// The time to decode the rasters one after another, as a game does (the GS
// memory made before the clock starts).
double decode_all(const std::vector<Raster>& rs, bool hooked) {
    GsMemory gs;
    const double t0 = now_ms();
    for (const Raster& r : rs) {
        DecodedRaster out;
        if (hooked)
            decode_raster(r.bytes, 0, gs, out, 0);
        else
            decode_raster_ps2(r.bytes, 0, gs, out, 0);
        gs.clear();
    }
    return now_ms() - t0;
}

std::vector<uint8_t> dds_of(int format, int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> blocks;
    bc_encode(format, rgba.data(), w, h, blocks, 8);
    std::vector<uint8_t> b(128, 0);
    auto put = [&](size_t at, uint32_t v) { q9test::set_u32(b, at, v); };
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    put(4, 124);
    put(8, 0x1007);
    put(12, uint32_t(h));
    put(16, uint32_t(w));
    put(76, 32);
    put(80, 4);
    const char* cc = format == kImageBc1 ? "DXT1" : "DXT5";
    std::copy(cc, cc + 4, b.begin() + 84);
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

void bench_rasters(const fs::path& root) {
    constexpr int kRasters = 500;
    constexpr uint32_t kSide = 64;
    // Misses: 7-level rasters the pack does not hold.
    std::vector<Raster> misses;
    for (int i = 0; i < kRasters; ++i) misses.push_back(make_raster(i, kSide, 7));
    HdTextures hd;
    const fs::path pack = root / "hits";
    fs::create_directories(pack);
    std::ofstream(pack / "1-00000000.png").put('x');  // a pack that is not empty
    struct Kind {
        const char* name;
        int format;  // 0 PNG
        std::vector<Raster> rasters;
        uint64_t file_bytes = 0;
    };
    std::vector<Kind> kinds = {{"DXT1", kImageBc1, {}}, {"DXT5", kImageBc3, {}}, {"PNG", 0, {}}};
    int seed = 1000;
    for (Kind& k : kinds) {
        for (int i = 0; i < kRasters; ++i, ++seed) {
            Raster r = make_raster(seed, kSide, 1);
            GsMemory gs;
            DecodedRaster d;
            decode_raster_ps2(r.bytes, 0, gs, d, 0);
            HdKey key;
            hd_key(gs, d.header, 0, 1, key);
            std::vector<uint8_t> pic(size_t(4 * kSide) * 4 * kSide * 4);
            for (size_t p = 0; p < pic.size(); ++p) pic[p] = uint8_t(p * 31 + seed);
            for (size_t p = 3; p < pic.size(); p += 4) pic[p] = 128;
            const std::vector<uint8_t> file = k.format ? dds_of(k.format, 4 * kSide, 4 * kSide, pic)
                                                       : encode_png_rgba(4 * kSide, 4 * kSide, pic.data());
            write_file(pack / (hd_key_name(key) + (k.format ? ".dds" : ".png")), file);
            k.file_bytes += file.size();
            k.rasters.push_back(std::move(r));
        }
    }
    hd.open(pack.string());
    set_hd_textures(&hd);
    set_hd_compressed(true);
    // Medians of interleaved pairs: the replacer beside plain decodes.
    constexpr int kPairs = 9;
    const Paired miss = interleaved(
        kPairs, [&] { return decode_all(misses, false); }, [&] { return decode_all(misses, true); });
    std::printf(
        "%d 7-level misses: plain %.1f ms, with the replacer %.1f ms: +%.2f plain decodes (%s; target <= 1; "
        "medians of %d pairs)\n",
        kRasters, miss.peer, miss.ours, miss.ratio - 1, miss.ratio <= 2 ? "met" : "MISSED", kPairs);
    for (Kind& k : kinds) {
        const bool chains = k.format != 0;
        hd.open(pack.string());
        double first = 0;
        Paired repeat{};
        {
            HdCompressScope scope;
            if (!chains) set_hd_compressed(false);
            first = decode_all(k.rasters, true);
            repeat = interleaved(
                kPairs, [&] { return decode_all(k.rasters, false); }, [&] { return decode_all(k.rasters, true); });
            set_hd_compressed(true);
        }
        std::printf(
            "%d %s hits (%s): first %.1f ms (%.1f MB/s of files); plain %.1f ms, repeat %.1f ms: %.2fx "
            "(%s; target <= 1.5x; medians of %d pairs); %llu replaced\n",
            kRasters, k.name, chains ? "BC chains" : "RGBA", first, double(k.file_bytes) / (1 << 20) / (first / 1000),
            repeat.peer, repeat.ours, repeat.ratio, repeat.ratio <= 1.5 ? "met" : "MISSED", kPairs,
            (unsigned long long)hd.stats().replaced);
    }
    set_hd_textures(nullptr);
    set_hd_compressed(false);
}

// One raster of `side` texels and its replacement of 4 x side, as a PNG
// (format 0) or DDS file in `pack`.
Raster replaced_raster(const fs::path& pack, int seed, uint32_t side, int format) {
    Raster r = make_raster(seed, side, 1);
    GsMemory gs;
    DecodedRaster d;
    decode_raster_ps2(r.bytes, 0, gs, d, 0);
    HdKey key;
    hd_key(gs, d.header, 0, 1, key);
    const int w = int(4 * side);
    std::vector<uint8_t> pic(size_t(w) * w * 4);
    for (size_t p = 0; p < pic.size(); ++p) pic[p] = uint8_t((p / 4 % size_t(w)) * 3 + p / 4 / size_t(w) + seed);
    for (size_t p = 3; p < pic.size(); p += 4) pic[p] = 128;
    const std::vector<uint8_t> file = format ? dds_of(format, w, w, pic) : encode_png_rgba(w, w, pic.data());
    fs::create_directories(pack);
    write_file(pack / (hd_key_name(key) + (format ? ".dds" : ".png")), file);
    return r;
}

void bench_cache(const fs::path& root) {
    for (int format : {0, int(kImageBc3)}) {
        const fs::path pack = root / ("cache_pack" + std::to_string(format));
        const fs::path cache = root / ("cache" + std::to_string(format));
        const Raster r = replaced_raster(pack, 77 + format, 512, format);
        set_hd_compressed(format != 0);
        auto decode_once = [&]() {
            HdTextures hd;  // a new run each time: nothing held in memory
            hd.open(pack.string());
            set_hd_textures(&hd);
            HdCompressScope scope;
            GsMemory gs;
            DecodedRaster out;
            const double t0 = now_ms();
            decode_raster(r.bytes, 0, gs, out, 0);
            const double t = now_ms() - t0;
            set_hd_textures(nullptr);
            return out.hd_applied ? t : -1.0;
        };
        set_hd_cache_dir("");
        double convert = 1e300;
        for (int i = 0; i < 3; ++i) convert = std::min(convert, decode_once());
        set_hd_cache_dir(cache.string());
        decode_once();
        hd_cache_flush(60000);
        double hit = 1e300;
        for (int i = 0; i < 3; ++i) hit = std::min(hit, decode_once());
        const HdCacheStats st = hd_cache_stats();
        set_hd_cache_dir("");
        set_hd_compressed(false);
        std::printf(
            "disk cache, 2048x2048 %s: converting %.1f ms, cache hit %.1f ms: %.1fx (%s; target >= 10x); "
            "%llu read\n",
            format ? "DXT5 (BC chain)" : "PNG (RGBA)", convert, hit, convert / hit,
            convert >= 10 * hit ? "met" : "MISSED", (unsigned long long)st.read);
    }
}

void bench_prefetch(const fs::path& root) {
    const fs::path pack = root / "prefetch_pack";
    HdPrefetchFiles files;
    for (int i = 0; i < 200; ++i) {
        const Raster r = replaced_raster(pack, 5000 + i, 128, kImageBc3);
        files.push_back({"F" + std::to_string(i), r.bytes});
    }
    const int cores = int(std::min(16u, std::max(1u, std::thread::hardware_concurrency())));
    set_hd_compressed(true);
    auto run = [&](int threads) {
        return best_of(3, [&] {
            HdTextures hd;
            hd.open(pack.string());
            hd.prefetch_data(files, threads);
        });
    };
    const double one = run(1), all = run(cores);
    set_hd_compressed(false);
    std::printf("prefetch_data of 200 DXT5 files: 1 thread %.1f ms, %d threads %.1f ms: %.2fx (%s; target >= %.1fx)\n",
                one, cores, all, one / all, one / all >= 0.7 * cores ? "met" : "MISSED", 0.7 * cores);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each result as soon as it is measured
    const fs::path root = fs::temp_directory_path() / ("q9_bench_hd_" + std::to_string(getpid()));
    // Q9_BENCH_HD_PARTS picks parts by name (pack, rasters, cache, prefetch).
    const char* parts = std::getenv("Q9_BENCH_HD_PARTS");
    auto wanted = [parts](const char* name) { return !parts || std::strstr(parts, name) != nullptr; };
    if (wanted("pack")) {
        const char* env = std::getenv("Q9_BENCH_HD_PAIRS");
        const int pairs = std::max(1, env ? std::atoi(env) : 15);
        for (int files : {1000, 10000, 100000}) bench_pack(root, files, pairs);
    }
    if (wanted("rasters")) bench_rasters(root);
    if (wanted("cache")) bench_cache(root);
    if (wanted("prefetch")) bench_prefetch(root);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
