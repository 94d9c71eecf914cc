// PNG decoding speed beside libpng on the same files: photographs and
// game-like textures written by ImageMagick (compressed, adaptive filters),
// in RGB, RGBA, 16-bit and interlaced forms. MB/s counts decoded RGBA bytes.
//
// The files are made at start in a temporary folder by `convert`
// (ImageMagick); Q9_BENCH_PNG_DIR names a folder of .png files to use
// instead.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asset/png.h"

namespace fs = std::filesystem;

namespace {

struct File {
    std::string name;
    // The whole encoded file, held in memory so that the timed loops read nothing from disk.
    std::vector<uint8_t> bytes;
};

// Returns the .png files with their contents. The environment variable is tested again at the end,
// so only a folder made here is deleted, never one the user named.
std::vector<File> load_files() {
    fs::path dir;
    if (const char* d = std::getenv("Q9_BENCH_PNG_DIR")) {
        dir = d;
    } else {
        dir = fs::temp_directory_path() / ("q9_bench_png_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Opens a shell quote that the command below closes after ".png", so photo_rgb ends in
        // PNG24:'<dir>/photo_rgb.png'. Each recipe therefore has to end with its format prefix.
        const std::string q = "'" + dir.string() + "/";
        const char* recipes[][2] = {
            {"photo_rgb", "-size 1024x768 plasma:fractal -blur 0x1 PNG24:"},
            {"photo_rgba", "-size 1024x768 plasma:fractal -blur 0x1 -alpha set -channel A -fx 'i/w' +channel PNG32:"},
            {"rose_rgb", "rose: -resize 1024x700! PNG24:"},
            {"game_rgba",
             "-size 1024x1024 pattern:checkerboard -fill red -draw 'circle 500,500 700,700' "
             "-alpha set -channel A -fx 'j<512' +channel PNG32:"},
            {"photo_rgba16", "-size 512x512 plasma:fractal -depth 16 PNG64:"},
            {"photo_rgba_adam7", "-size 1024x768 plasma:fractal -interlace PNG PNG32:"},
            {"palette", "-size 1024x1024 plasma:fractal -colors 200 PNG8:"},
        };
        for (auto& r : recipes) {
            // The fixed seed makes the random plasma images repeatable for one ImageMagick build.
            std::string cmd = std::string("convert -seed 1 ") + r[1] + q + r[0] + ".png' 2>/dev/null";
            // A recipe that fails costs only its own image; the others are still measured.
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "bench_png: cannot make %s (needs imagemagick)\n", r[0]);
        }
    }
    std::vector<File> files;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path().extension() != ".png") continue;
        std::ifstream in(e.path(), std::ios::binary);
        files.push_back(
            {e.path().stem().string(), {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    if (!std::getenv("Q9_BENCH_PNG_DIR")) fs::remove_all(dir, ec);
    return files;
}

// Loaded on the first call and unchanged afterwards, so indices and references into the list stay
// valid for the whole run.
const std::vector<File>& files() {
    static std::vector<File> f = load_files();
    return f;
}

void BM_Q9Decode(benchmark::State& state, size_t i) {
    const File& f = files()[i];
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string err;
    for (auto _ : state) {
        if (!q9asset::decode_png(f.bytes.data(), f.bytes.size(), w, h, rgba, &err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    // The 64-bit factor comes first, which keeps the product out of int. One 1024x768 image counts
    // as 3,145,728 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

// libpng's low-level reader with the transforms that give what decode_png
// gives: palette and low depths expanded, tRNS to alpha, 16 bits stripped to
// the high byte, grey to RGB, a filler alpha, interlacing handled.
struct MemoryReader {
    const uint8_t* data;
    // pos is the number of bytes already handed to libpng.
    size_t size, pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* m = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // pos never exceeds size, so the subtraction cannot wrap. png_error does not return: it jumps
    // to the setjmp in libpng_decode.
    if (n > m->size - m->pos) png_error(png, "read past the end");
    std::memcpy(out, m->data + m->pos, n);
    m->pos += n;
}

// The caller owns both buffers, so their storage is reused between iterations and an error jump
// skips no vector's destructor.
bool libpng_decode(const File& f, std::vector<uint8_t>& rgba, std::vector<png_bytep>& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader m{f.bytes.data(), f.bytes.size(), 0};
    // libpng errors in the calls below land here a second time with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &m, read_from_memory);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Has to follow the transforms and precede the row setup, as it applies them to the output
    // layout.
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    rgba.resize(size_t(w) * h * 4);
    rows.resize(h);
    // Rows are packed at four bytes a pixel, which holds only after the transforms above: at width
    // 1024, row 2 starts at byte 8192.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgba.data() + size_t(y) * w * 4;
    // Takes pointers to all rows at once because an interlaced image is filled in over several
    // passes.
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void BM_LibpngDecode(benchmark::State& state, size_t i) {
    const File& f = files()[i];
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    for (auto _ : state) {
        if (!libpng_decode(f, rgba, rows)) {
            state.SkipWithError("libpng cannot decode the file");
            return;
        }
        benchmark::DoNotOptimize(rgba.data());
    }
    // rgba keeps the size of the last decode, width * height * 4, so this counts the same bytes as
    // BM_Q9Decode.
    state.SetBytesProcessed(int64_t(state.iterations() * rgba.size()));
}

// Registers both decoders for each file side by side, under names such as q9/photo_rgb and
// libpng/photo_rgb. With no files, nothing is registered.
int register_all() {
    for (size_t i = 0; i < files().size(); ++i) {
        benchmark::RegisterBenchmark(("q9/" + files()[i].name).c_str(), BM_Q9Decode, i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("libpng/" + files()[i].name).c_str(), BM_LibpngDecode, i)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the run, which sees only registered benchmarks. It also loads the files,
    // outside any timing.
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
