// The Xbox import's speed, one run:
//  - every file of a 1 GiB synthetic XDVDFS image read through
//    XdvdfsImage::read beside `cat image > /dev/null` (target: at least 90%
//    of cat's throughput);
//  - the import of about 1,100 matched textures (PS2 128 x 128, Xbox
//    256 x 256) beside ImageMagick's DXT5 encode of the same output pictures
//    (`mogrify`, one process for all of them) (targets: not slower, and
//    under 60 s).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asset/bcn.h"
#include "asset/png.h"
#include "hd/xbox_disc.h"
#include "hd/xbox_import.h"
#include "hd/xbox_texture.h"
// The tests' raster builder and Xbox fixtures, compiled into this program
// (the benchmarks are built without the tests).
#include "tests/common/files.h"
#include "tests/common/raster_builder.cpp"
#include "tests/hd/xbox_support.cpp"

namespace fs = std::filesystem;
using namespace q9asset;

namespace {

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Calls f the given number of times and keeps the shortest wall time, since other load on the
// machine can only lengthen a run. What f leaves in captured variables is from its last run, not
// its fastest.
template <typename F>
double best_of(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = now_s();
        f();
        best = std::min(best, now_s() - t0);
    }
    return best;
}

// CPU seconds (user + system) of this process, or of its waited-for children.
double cpu_s(int who) {
    // Zeroed first, so a getrusage that fails counts as 0 seconds.
    struct rusage u {};
    ::getrusage(who, &u);
    // Whole seconds and microseconds are summed apart: 1 s + 2 s and 250000 us + 500000 us give
    // 3.75.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Gives the raw status from std::system, which waits for the command; only 0 is read as success.
int shell(const std::string& command) { return std::system(command.c_str()); }

// Builds the image from the leaves up, since each directory entry needs the sector and size of
// what it points to: files, then their folder's table, then the root table, then the descriptor.
void bench_read(const fs::path& root) {
    // 256 files of 4 MiB in 16 folders: 1 GiB of data that is not all alike.
    const std::vector<uint8_t> block = q9test::pattern(size_t(4) << 20, 1);
    const fs::path image = root / "big.iso";
    {
        q9test::XdvdfsWriter w(image);
        std::vector<q9test::XdvdfsNode> root_nodes;
        for (int d = 0; d < 16; ++d) {
            std::vector<q9test::XdvdfsNode> nodes;
            for (int f = 0; f < 16; ++f) {
                std::vector<uint8_t> data = block;
                // The folder and file numbers go into the first two bytes, so no two files are
                // equal: file 5 of folder 3 starts with 3, 5.
                data[0] = uint8_t(d), data[1] = uint8_t(f);
                const uint32_t sector = w.reserve(data.size());
                w.put(sector, data);
                nodes.push_back({"file" + std::to_string(f) + ".bin", sector, uint32_t(data.size())});
            }
            uint32_t size = 0;
            const uint32_t table = w.table(nodes, &size);
            root_nodes.push_back({"DIR" + std::to_string(d), table, size, true});
        }
        uint32_t size = 0;
        const uint32_t table = w.table(root_nodes, &size);
        w.descriptor(table, size);
    }
    // The size of the whole image, tables included. Both throughputs divide this one figure, so
    // their ratio reduces to cat's time over ours.
    const double gib = double(fs::file_size(image)) / double(1u << 30);
    shell("cat '" + image.string() + "' > /dev/null");  // into the page cache
    const double cat = best_of(3, [&] { shell("cat '" + image.string() + "' > /dev/null"); });
    XdvdfsImage x;
    std::string err;
    if (!x.open(image, &err)) {
        std::printf("xdvdfs read: cannot open the image: %s\n", err.c_str());
        return;
    }
    uint64_t total = 0;
    const double ours = best_of(3, [&] {
        std::vector<uint8_t> bytes;
        // Reset on every pass, so the printed total is one pass's and not three. A failed read
        // adds nothing; a complete pass gives 256 x 4 MiB = 1073741824 bytes.
        total = 0;
        for (const XdvdfsImage::Entry& e : x.entries())
            if (!e.directory && x.read(e, bytes)) total += bytes.size();
    });
    // Times are inverse to throughput: cat at 0.45 s and ours at 0.50 s give 0.90, which just
    // passes.
    const double ratio = cat / ours;
    std::printf(
        "xdvdfs read of every file (%.2f GiB, %llu bytes): %.3f s (%.2f GiB/s); cat: %.3f s (%.2f GiB/s); "
        "ours / cat throughput %.2f (target >= 0.90) %s\n",
        gib, static_cast<unsigned long long>(total), ours, gib / ours, cat, gib / cat, ratio,
        ratio >= 0.9 ? "PASS" : "FAIL");
    // Frees the disk space before the import builds its own fixture; after the early return above,
    // main's remove_all does it.
    fs::remove(image);
}

void bench_import(const fs::path& root) {
    // 40 tracks of 28 textures make 1120 pairs.
    constexpr int kTracks = 40, kPerTrack = 28, kSide = 128, kScale = 2;
    const fs::path game = root / "game";
    std::map<std::string, std::vector<uint8_t>> xbox = {
        {"default.xbe", {1}}, {"Data/Global.txd", {}}, {"Data/Frontend.txd", {}}};
    for (int t = 0; t < kTracks; ++t) {
        q9test::ByteWriter ps2;
        ps2.put(std::vector<uint8_t>(64, 0));
        std::vector<std::vector<uint8_t>> twins;
        for (int k = 0; k < kPerTrack; ++k) {
            // Unique over all tracks (track 2, texture 3 gives 59). It sets both the pixels and
            // the name, and the Xbox twin takes the same name, tex59.
            const uint32_t seed = uint32_t(t * kPerTrack + k);
            const std::vector<uint32_t> texels = q9test::smooth_texels(kSide, kSide, seed);
            q9test::RasterSpec s = q9test::texture(kPsmCt32, kSide, kSide, texels);
            s.name = "tex" + std::to_string(seed);
            ps2.align(16);
            ps2.put(q9test::build_raster(s).bytes);
            // The Xbox picture: the PS2 one enlarged, with fine detail of its own.
            std::vector<uint8_t> px = q9test::enlarged(q9test::texels_rgba(texels), kSide, kSide, kScale);
            // Alpha, every fourth byte, stays as it is. The colours move by 6 up or down in a
            // checkerboard: pixel number plus row number, odd for up. Pixel 1 in row 0 goes up,
            // and so does pixel 256, the first of row 1 (256 + 1 is odd). The 256 is the enlarged
            // width, so it must follow kSide * kScale.
            for (size_t i = 0; i < px.size(); ++i)
                if (i % 4 != 3) px[i] = uint8_t(std::clamp(int(px[i]) + ((i / 4 + i / 4 / 256) % 2 ? 6 : -6), 0, 255));
            q9test::XboxTextureSpec x;
            x.format = k % 2 ? xbox::kDxt5 : xbox::kDxt1;
            x.width = x.height = kSide * kScale;
            x.name = s.name;
            x.data = q9test::xbox_dxt(x.format, px, x.width, x.height);
            twins.push_back(q9test::xbox_texture(x));
        }
        const std::string path = "TRACKS/T" + std::to_string(t) + "/DAY/STATIC.DAT";
        // The PS2 file and its Xbox counterpart share one relative path, in the game folder and in
        // the image.
        q9test::write_bytes(game / path, ps2.bytes);
        xbox[path] = q9test::xbox_file(twins, false);
    }
    q9test::write_xdvdfs(root / "xbox.iso", xbox);

    const fs::path output = root / "xbox-textures";
    xboximport::Options options = xboximport::app_options();
    options.need_bytes = 0;
    ::sync();  // the fixture's own writes are not the import's to flush
    // RUSAGE_SELF covers every thread of the process, so the import's workers are counted.
    const double t0 = now_s(), c0 = cpu_s(RUSAGE_SELF);
    double stage1 = 0, last = 0;
    const xboximport::Result r = xboximport::run(
        root / "xbox.iso", game.string(), output,
        [&](const xboximport::Progress& p) {
            // The first report of stage 1 ends the reading phase, and the latest report of any
            // stage ends the building phase. With a start at 10, stage 1 at 12, the last report at
            // 20 and the return at 21.5, the phases are 2, 8 and 1.5 s.
            if (p.stage == 1 && p.done == 0) stage1 = now_s();
            last = now_s();
        },
        nullptr, options);
    const double ours = now_s() - t0, ours_cpu = cpu_s(RUSAGE_SELF) - c0;
    std::printf("  reading %.2f s, building %.2f s, syncing and publishing %.2f s\n", stage1 - t0, last - stage1,
                t0 + ours - last);
    if (!r.ok) {
        std::printf("xbox import: failed: %s\n", r.error.c_str());
        return;
    }
    // The same output pictures as PNG files, for ImageMagick to encode.
    const fs::path pictures = root / "pictures";
    fs::create_directories(pictures);
    int count = 0;
    for (const auto& e : fs::directory_iterator(output)) {
        if (e.path().extension() != ".dds") continue;
        const std::vector<uint8_t> dds = q9test::read_bytes(e.path());
        // A DDS header holds the height before the width.
        const int h = int(Bytes(dds.data(), dds.size()).u32(12)), w = int(Bytes(dds.data(), dds.size()).u32(16));
        const bool bc1 = std::string(dds.begin() + 84, dds.begin() + 88) == "DXT1";
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        // The pixels start at byte 128, after the 4-byte magic and the 124-byte header, largest
        // level first.
        bc_decode(bc1 ? kImageBc1 : kImageBc3, dds.data() + 128, w, h, rgba.data());
        write_png_rgba((pictures / (e.path().stem().string() + ".png")).string(), w, h, rgba.data());
        ++count;
    }
    const fs::path encoded = root / "magick";
    fs::create_directories(encoded);
    // Started only now, so that decoding the DDS files and writing the PNGs is not charged to
    // ImageMagick.
    const double t1 = now_s(), c1 = cpu_s(RUSAGE_CHILDREN);
    const int rc = shell("cd '" + pictures.string() + "' && mogrify -path '" + encoded.string() +
                         "' -format dds -define dds:compression=dxt5 -define dds:mipmaps=0 *.png");
    const double magick = now_s() - t1, magick_cpu = cpu_s(RUSAGE_CHILDREN) - c1;
    std::printf(
        "xbox import of %llu textures (%d workers): %.2f s (%.2f CPU s); ImageMagick DXT5 encode of the %d "
        "output pictures: %.2f s (%.2f CPU s)%s; ours / ImageMagick %.2f (target <= 1.00) %s; under 60 s %s\n",
        static_cast<unsigned long long>(r.written), xboximport::worker_count(0), ours, ours_cpu, count, magick,
        magick_cpu, rc == 0 ? "" : " (mogrify failed)", ours / magick, ours <= magick ? "PASS" : "FAIL",
        ours < 60 ? "PASS" : "FAIL");
}

}  // namespace

int main() {
    // Line buffering makes each result appear as it is finished, even when the output goes to a
    // file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("q9_bench_xbox_" + std::to_string(getpid()));
    fs::create_directories(root);
    bench_read(root);
    bench_import(root);
    std::error_code ec;
    fs::remove_all(root, ec);
    // A missed target shows only as FAIL in the text; the exit code stays 0.
    return 0;
}
