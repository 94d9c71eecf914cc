// Importing a ~300 MB DJ voice pack (French banks of the DJ's layout, made at
// run time in /tmp and kept between runs) from its ISO beside
// `xorriso -osirrox on -extract` of the same files, and from its CHD beside
// `chdman extractcd`, in one run; both sides write into /dev/shm. The import
// checks every bank before and after the copy, syncs what it wrote and swaps
// it into place; the tools only copy. The summary takes medians of
// interleaved pairs (the tool, then the import). Target: the import's wall
// time at most 1.3 times the tool's. Q9_BENCH_DJ_MB changes the size,
// Q9_BENCH_DJ_PAIRS the number of pairs (default 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset/disc_image.h"
#include "asset/remove_tree.h"
#include "bench/bench_support.h"
#include "imports/dj_import.h"
#include "imports/language.h"

namespace {

namespace fs = std::filesystem;
namespace lang = q9asset::language;

size_t total_mb() {
    const char* v = std::getenv("Q9_BENCH_DJ_MB");
    const long mb = v ? std::atol(v) : 300;
    return size_t(mb > 16 ? mb : 16);
}
std::string work_dir() { return "/tmp/q9-bench-dj-" + std::to_string(total_mb()); }
bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A bank of the DJ's layout: blocks of 64 KiB of noisy bytes (about 4 bits
// of entropy each, so that the CHD is not all zero hunks).
std::vector<uint8_t> bank(uint32_t blocks, const char* name, uint64_t& x) {
    constexpr uint32_t kBlock = 65536, kVersion = 0x1C020009;
    const uint32_t h = 32 * blocks + 160;
    std::vector<uint8_t> b(36 + size_t(h) + size_t(blocks) * kBlock, 0);
    put32(b, 0, 0x80D);
    put32(b, 4, uint32_t(b.size() - 12));
    put32(b, 8, kVersion);
    put32(b, 12, 0x80E);
    put32(b, 16, h);
    put32(b, 20, kVersion);
    put32(b, 24, 32 * blocks + 1024);
    put32(b, 56, blocks);
    put32(b, 64, 1);
    put32(b, 72, 2048);
    put32(b, 76, 8192);
    put32(b, 80, 2048);
    for (int i = 0; i < 16; ++i) b[88 + size_t(i)] = uint8_t(1 + i);
    std::copy(name, name + std::strlen(name), b.begin() + 104);
    for (uint32_t i = 0; i < blocks; ++i) {
        put32(b, 144 + 32 * size_t(i), kBlock);
        put32(b, 148 + 32 * size_t(i), i * kBlock);
    }
    put32(b, 24 + h, 0x80F);
    put32(b, 28 + h, blocks * kBlock);
    put32(b, 32 + h, kVersion);
    for (size_t k = 36 + h; k < b.size(); ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b[k] = uint8_t('A' + (x >> 60));
    }
    return b;
}

// The pack's tree (banks of 16 MiB and race banks two folders down), its
// ISO, raw BIN and CHD, made once.
bool make_discs(std::string* iso, std::string* chd) {
    const fs::path dir = work_dir();
    const fs::path src = dir / "src";
    *iso = (dir / "disc.iso").string();
    *chd = (dir / "disc.chd").string();
    if (fs::exists(*chd)) return true;
    fs::create_directories(src / "TRACKS");
    uint64_t x = 88172645463325252ull;
    size_t left = total_mb() << 20;
    for (int i = 0; left > (1u << 20); ++i) {
        const uint32_t blocks = uint32_t(std::min<size_t>(256, left >> 16));
        const bool race = i % 4 == 3;
        char rel[64];
        if (race) {
            std::snprintf(rel, sizeof rel, "TRACKS/EU/C%d_V1/F_DJRACE.RWS", i);
        } else {
            std::snprintf(rel, sizeof rel, "TRACKS/F_DJ%d.RWS", i);
        }
        const std::vector<uint8_t> b = bank(blocks, race ? "EU_C1" : "DJGEN", x);
        left -= std::min(left, b.size());
        fs::create_directories((src / rel).parent_path());
        std::ofstream(src / rel, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    std::fprintf(stderr, "making %s and its CHD\n", iso->c_str());
    const std::string bin = (dir / "disc.bin").string();
    if (!sh("SOURCE_DATE_EPOCH=1700000000 xorriso -as mkisofs -quiet -iso-level 3 -o '" + *iso + "' '" + src.string() +
            "' 2>/dev/null"))
        return false;
    // A raw MODE1 CD image (sync and header; EDC/ECC left zero) for chdman createcd.
    {
        std::ifstream in(*iso, std::ios::binary);
        std::ofstream out(bin, std::ios::binary);
        std::vector<char> sector(2048), raw(2352);
        for (uint32_t n = 0; in.read(sector.data(), 2048); ++n) {
            std::fill(raw.begin(), raw.end(), 0);
            std::fill(raw.begin() + 1, raw.begin() + 11, char(0xFF));
            const uint32_t f = n + 150;
            const auto bcd = [](uint32_t v) { return char((v / 10) << 4 | (v % 10)); };
            raw[12] = bcd(f / 75 / 60);
            raw[13] = bcd(f / 75 % 60);
            raw[14] = bcd(f % 75);
            raw[15] = 1;
            std::copy(sector.begin(), sector.end(), raw.begin() + 16);
            out.write(raw.data(), 2352);
        }
    }
    std::ofstream(bin + ".cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    return sh("chdman createcd -f -i '" + bin + ".cue' -o '" + *chd + ".tmp' >/dev/null 2>&1") &&
           sh("mv '" + *chd + ".tmp' '" + *chd + "'");
}

const std::string kOut = "/dev/shm/q9-bench-dj";

struct Run {
    double wall = 0;
    bool ok = false;
};

// The import from a cold image (dropped from the layer's table afterwards).
Run import_pass(const std::string& image) {
    sh("rm -rf '" + kOut + "'");
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    const auto packs = lang::dj_packs_on_disc(image);
    std::string err;
    r.ok = !packs.empty() &&
           lang::dj_import_worker(packs[0], kOut, "", {}, lang::Pack::dj_voice, &err, q9asset::remove_tree);
    r.wall = seconds_since(t0);
    if (!r.ok) std::fprintf(stderr, "import failed: %s\n", err.c_str());
    q9asset::disc::forget_image(image);
    sh("rm -rf '" + kOut + "'");
    return r;
}

Run tool_pass(const std::string& command) {
    sh("rm -rf '" + kOut + "'; mkdir -p '" + kOut + "'");
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    r.ok = sh(command + " >/dev/null 2>&1");
    r.wall = seconds_since(t0);
    sh("rm -rf '" + kOut + "'");
    return r;
}

std::string g_iso, g_chd;

std::string xorriso_command() {
    return "xorriso -osirrox on -indev '" + g_iso + "' -extract /TRACKS '" + kOut + "/TRACKS'";
}
std::string chdman_command() {
    return "chdman extractcd -f -i '" + g_chd + "' -o '" + kOut + "/x.cue' -ob '" + kOut + "/x.bin'";
}

void BM_ImportFromIso(benchmark::State& state) {
    for (auto _ : state) {
        const Run r = import_pass(g_iso);
        if (!r.ok) {
            state.SkipWithError("import failed");
            break;
        }
        state.SetIterationTime(r.wall);
    }
}
void BM_XorrisoExtract(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(tool_pass(xorriso_command()).wall);
}
void BM_ImportFromChd(benchmark::State& state) {
    for (auto _ : state) {
        const Run r = import_pass(g_chd);
        if (!r.ok) {
            state.SkipWithError("import failed");
            break;
        }
        state.SetIterationTime(r.wall);
    }
}
void BM_ChdmanExtractcd(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(tool_pass(chdman_command()).wall);
}
BENCHMARK(BM_ImportFromIso)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XorrisoExtract)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFromChd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChdmanExtractcd)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

using q9bench::median;

void summarise(const char* label, const std::string& image, const std::string& tool, const char* tool_name) {
    const char* env = std::getenv("Q9_BENCH_DJ_PAIRS");
    const int pairs = std::max(1, env ? std::atoi(env) : 5);
    std::vector<double> ratio, ours_s, theirs_s;
    for (int i = 0; i < pairs; ++i) {
        const Run theirs = tool_pass(tool);
        const Run ours = import_pass(image);
        if (!theirs.ok || !ours.ok) {
            std::printf("%s: %s failed\n", label, ours.ok ? tool_name : "the import");
            return;
        }
        ratio.push_back(ours.wall / theirs.wall);
        ours_s.push_back(ours.wall);
        theirs_s.push_back(theirs.wall);
    }
    std::printf(
        "DJ pack of %zu MB from its %s: import %.2f s, %s %.2f s; import time / tool time = %.2f (target at "
        "most 1.3); medians of %d interleaved pairs\n",
        total_mb(), label, median(ours_s), tool_name, median(theirs_s), median(ratio), pairs);
}

}  // namespace

int main(int argc, char** argv) {
    if (!make_discs(&g_iso, &g_chd)) {
        std::fprintf(stderr, "cannot make the discs (xorriso, chdman)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    summarise("ISO", g_iso, xorriso_command(), "xorriso -osirrox on -extract");
    summarise("CHD", g_chd, chdman_command(), "chdman extractcd");
    benchmark::Shutdown();
    return 0;
}
