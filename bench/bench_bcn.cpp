// BC1 and BC3 encoding: speed (MB/s of RGBA input) with 1 and 8 threads and
// quality (PSNR in dB, counter "psnr_db") on photographs and game-like
// textures, beside libsquish's range fit and cluster fit on the same
// pictures. Debian's libsquish spreads its work with OpenMP; it is held to
// one thread here, so that its times are single-threaded ones. Single-thread
// runs report the thread's CPU time (the machine may be shared), the 8-thread
// runs wall time. Every result is decoded by the same decoder for its PSNR.
//
// Photographs come from ImageMagick (`convert`: a fractal plasma and its
// built-in rose photograph, scaled up); the game-like textures are drawn
// here: flat areas, hard edges, thin lines and alpha cut-outs.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asset/bcn.h"
#include "asset/png.h"

namespace fs = std::filesystem;

extern "C" void omp_set_num_threads(int);  // libgomp, which libsquish uses

namespace {

struct Picture {
    std::string name;
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

Picture from_convert(const std::string& name, const std::string& recipe) {
    Picture p;
    p.name = name;
    fs::path file = fs::temp_directory_path() / ("q9_bench_bcn_" + std::to_string(::getpid()) + ".png");
    std::string cmd = "convert -seed 3 " + recipe + " PNG32:'" + file.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        q9asset::decode_png(bytes.data(), bytes.size(), p.w, p.h, p.rgba);
    } else {
        std::fprintf(stderr, "bench_bcn: cannot make %s (needs imagemagick)\n", name.c_str());
    }
    std::error_code ec;
    fs::remove(file, ec);
    return p;
}

// Flat colour panels with bevels, rivets, thin lines, a soft gradient sky
// and an alpha cut-out fence: what car and track textures look like.
Picture game_like(int n) {
    Picture p{"game_texture", n, n, std::vector<uint8_t>(size_t(n) * n * 4)};
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            uint8_t* q = &p.rgba[(size_t(y) * n + x) * 4];
            int panel = (x / 128) + (y / 128) * 8;
            int r = 60 + panel * 37 % 160, g = 50 + panel * 91 % 170, b = 40 + panel * 53 % 180;
            int bx = x % 128, by = y % 128;
            if (bx < 3 || by < 3)
                r = g = b = 30;  // seams
            else if (bx < 6 || by < 6)
                r += 40, g += 40, b += 40;                                                   // bevel light
            if ((bx - 64) * (bx - 64) + (by - 64) * (by - 64) < 9) r = g = b = 200;          // rivet
            if (y < n / 4) r = 90 + y * 100 / (n / 4), g = 140 + y * 60 / (n / 4), b = 230;  // sky
            if ((x + 3 * y) % 97 == 0) r = 255, g = 255, b = 0;                              // thin painted lines
            q[0] = uint8_t(std::min(r, 255)), q[1] = uint8_t(std::min(g, 255)), q[2] = uint8_t(std::min(b, 255));
            bool fence = y > n / 2 && y < n * 3 / 4;
            q[3] = fence && ((x / 6 + y / 6) % 2) ? 0 : 255;
        }
    }
    return p;
}

const std::vector<Picture>& pictures() {
    static std::vector<Picture> list = [] {
        std::vector<Picture> v;
        v.push_back(from_convert("photo_plasma", "-size 1024x1024 plasma:fractal -blur 0x2"));
        v.push_back(from_convert("photo_rose", "rose: -resize 1024x1024!"));
        v.push_back(game_like(1024));
        std::vector<Picture> ok;
        for (auto& p : v)
            if (!p.rgba.empty()) ok.push_back(std::move(p));
        return ok;
    }();
    return list;
}

double psnr(const Picture& p, int format, const std::vector<uint8_t>& blocks, bool alpha) {
    std::vector<uint8_t> back(p.rgba.size());
    q9asset::bc_decode(format, blocks.data(), p.w, p.h, back.data());
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < back.size(); i += 4) {
        // BC1 makes texels below alpha 128 transparent black: compare only
        // the opaque ones' colours, and alpha where the format keeps it.
        bool opaque = p.rgba[i + 3] >= 128;
        for (int c = 0; c < 3; ++c) {
            if (format == 1 && !opaque) continue;
            double d = double(back[i + c]) - p.rgba[i + c];
            se += d * d;
            ++n;
        }
        if (alpha) {
            double d = double(back[i + 3]) - p.rgba[i + 3];
            se += d * d;
            ++n;
        }
    }
    double mse = n ? se / double(n) : 0;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

void BM_Q9(benchmark::State& state, size_t pic, int format, int threads) {
    const Picture& p = pictures()[pic];
    std::vector<uint8_t> out;
    for (auto _ : state) {
        q9asset::bc_encode(format, p.rgba.data(), p.w, p.h, out, threads);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * p.rgba.size()));
    state.counters["psnr_db"] = psnr(p, format, out, format == 3);
}

void BM_Squish(benchmark::State& state, size_t pic, int format, int fit) {
    const Picture& p = pictures()[pic];
    int flags = (format == 1 ? squish::kDxt1 : squish::kDxt5) | fit;
    std::vector<uint8_t> out(size_t(squish::GetStorageRequirements(p.w, p.h, flags)));
    for (auto _ : state) {
        squish::CompressImage(p.rgba.data(), p.w, p.h, out.data(), flags);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * p.rgba.size()));
    state.counters["psnr_db"] = psnr(p, format, out, format == 3);
}

void register_all() {
    for (size_t i = 0; i < pictures().size(); ++i) {
        const std::string& n = pictures()[i].name;
        for (int format : {1, 3}) {
            std::string f = format == 1 ? "bc1/" : "bc3/";
            benchmark::RegisterBenchmark(("q9/" + f + n + "/threads:1").c_str(), BM_Q9, i, format, 1)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("q9/" + f + n + "/threads:8").c_str(), BM_Q9, i, format, 8)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("squish_range/" + f + n).c_str(), BM_Squish, i, format,
                                         int(squish::kColourRangeFit))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("squish_cluster/" + f + n).c_str(), BM_Squish, i, format,
                                         int(squish::kColourClusterFit))
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    omp_set_num_threads(1);
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
