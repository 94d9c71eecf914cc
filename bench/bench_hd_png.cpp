// HD PNG replacement decode beside Pillow in the same run: decode_replacement
// (the PNG to RGBA with the pack's alpha expanded, what a replacement load
// does) against Pillow's Image.open + load of the same bytes (Debian's
// python3-pil, decoding to its own RGBA image). Target: ours <= 1 x Pillow.
//
// The files are written at start by ImageMagick (`convert`): RGBA pictures
// as packs ship them (a photograph-like plasma, a game-like texture with hard
// edges and an alpha ramp) at 2048 x 2048 and one at 4096 x 4096. Rounds
// alternate which side goes first; each side decodes each file once to warm
// up and then `kReps` times, and keeps its best. The figure per file is the
// median over rounds of ours / Pillow.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "asset/image.h"
#include "bench/bench_support.h"
#include "hd/hd_pack.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 7;
constexpr int kReps = 3;

struct File {
    std::string name;
    fs::path path;
    std::vector<uint8_t> bytes;
};

using q9bench::median;
using q9bench::now_ms;

std::vector<File> make_files(const fs::path& dir) {
    const char* recipes[][2] = {
        {"photo_2048", "-size 2048x2048 plasma:fractal -blur 0x1 -alpha set -channel A -fx 'i/w' +channel PNG32:"},
        {"game_2048",
         "-size 2048x2048 pattern:checkerboard -fill red -draw 'circle 1000,1000 1400,1400' -alpha set -channel A "
         "-fx 'j<1024?1:0.5' +channel PNG32:"},
        {"photo_4096", "-size 4096x4096 plasma:fractal -blur 0x1 -alpha set -channel A -fx 'j/h' +channel PNG32:"},
    };
    std::vector<File> files;
    for (auto& r : recipes) {
        const fs::path p = dir / (std::string(r[0]) + ".png");
        const std::string cmd = std::string("convert -seed 1 ") + r[1] + "'" + p.string() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "bench_hd_png: cannot make %s (needs imagemagick)\n", r[0]);
            continue;
        }
        std::ifstream in(p, std::ios::binary);
        files.push_back({r[0], p, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    return files;
}

// Best of kReps decodes after one to warm up, in ms.
double ours(const File& f) {
    double best = 1e300;
    for (int i = 0; i <= kReps; ++i) {
        q9asset::Image img;
        std::string err;
        const double t0 = now_ms();
        if (!q9asset::decode_replacement(f.bytes.data(), f.bytes.size(), img, &err)) {
            std::fprintf(stderr, "bench_hd_png: %s: %s\n", f.name.c_str(), err.c_str());
            std::exit(1);
        }
        const double t = now_ms() - t0;
        if (i > 0) best = std::min(best, t);
    }
    return best;
}

// Pillow's best of kReps per file (after one to warm up), in ms, from one
// python3 process that reads every file into memory first.
std::vector<double> pillow(const std::vector<File>& files, const fs::path& dir) {
    const fs::path script = dir / "pillow.py";
    {
        std::ofstream s(script);
        s << "import io, sys, time\n"
             "from PIL import Image\n"
             "reps = int(sys.argv[1])\n"
             "for path in sys.argv[2:]:\n"
             "    data = open(path, 'rb').read()\n"
             "    best = 1e300\n"
             "    for i in range(reps + 1):\n"
             "        t0 = time.perf_counter()\n"
             "        im = Image.open(io.BytesIO(data))\n"
             "        im.load()\n"
             "        t = (time.perf_counter() - t0) * 1000\n"
             "        assert im.mode == 'RGBA'\n"
             "        del im\n"
             "        if i > 0: best = min(best, t)\n"
             "    print(best)\n";
    }
    std::string cmd = "/usr/bin/python3 '" + script.string() + "' " + std::to_string(kReps);
    for (const File& f : files) cmd += " '" + f.path.string() + "'";
    std::vector<double> out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    double v = 0;
    while (std::fscanf(p, "%lf", &v) == 1) out.push_back(v);
    ::pclose(p);
    return out;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("q9_bench_hd_png_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<File> files = make_files(dir);
    if (files.empty()) return 1;
    std::vector<std::vector<double>> peer(files.size()), mine(files.size()), ratio(files.size());
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> p, o;
        auto run_ours = [&] {
            for (const File& f : files) o.push_back(ours(f));
        };
        if (round % 2) run_ours();
        p = pillow(files, dir);
        if (round % 2 == 0) run_ours();
        if (p.size() != files.size()) {
            std::fprintf(stderr, "bench_hd_png: Pillow (python3-pil) did not decode every file\n");
            return 1;
        }
        for (size_t i = 0; i < files.size(); ++i) {
            peer[i].push_back(p[i]);
            mine[i].push_back(o[i]);
            ratio[i].push_back(o[i] / p[i]);
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const double r = median(ratio[i]);
        std::printf("HD PNG decode %-11s (%6.1f MB file): ours %7.1f ms, Pillow %7.1f ms: %.2fx (%s; target <= 1x)\n",
                    files[i].name.c_str(), double(files[i].bytes.size()) / 1e6, median(mine[i]), median(peer[i]), r,
                    r <= 1.0 ? "met" : "MISSED");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
