// The Xbox import's threads (also built under ThreadSanitizer): one disc
// reader shared by many readers, and a run whose workers share it, the game
// data layer and the run's counters.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "hd/xbox_disc.h"
#include "hd/xbox_import.h"
#include "hd/xbox_texture.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/xbox_support.h"

namespace {

using namespace q9asset;
namespace xi = q9asset::xboximport;
namespace fs = std::filesystem;

TEST(XboxImportThreads, ThreadsShareOneDiscReader) {
    q9test::TempDir dir;
    // The 64 files differ in length, from 1000 to 62551 bytes, and in content, so a read that
    // takes another thread's position or bytes cannot match by chance.
    std::map<std::string, std::vector<uint8_t>> files;
    for (int i = 0; i < 64; ++i)
        files["F" + std::to_string(i % 8) + "/file" + std::to_string(i) + ".bin"] =
            q9test::pattern(size_t(1000 + 977 * i), uint32_t(i));
    q9test::write_xdvdfs(dir / "disc.iso", files);
    // The image is opened once, before a thread exists. From then on the threads share this one
    // object for find and read.
    XdvdfsImage image;
    std::string err;
    ASSERT_TRUE(image.open(dir / "disc.iso", &err)) << err;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread reads into its own buffer; apart from the image and the file map, which
            // is only read, just the atomic counter is shared.
            std::vector<uint8_t> bytes;
            for (int round = 0; round < 4; ++round)
                for (const auto& [path, want] : files) {
                    const XdvdfsImage::Entry* e = image.find(path);
                    if (!e || !image.read(*e, bytes) || bytes != want) ++bad;
                    // Odd and even threads take turns at the extra read by path, so both kinds of
                    // read overlap in each round.
                    if ((round + t) % 2 && !image.read(path, bytes)) ++bad;
                }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(XboxImportThreads, WorkersShareTheRun) {
    q9test::TempDir dir;
    // default.xbe has to be in the image, or the run refuses the disc.
    std::map<std::string, std::vector<uint8_t>> xbox = {
        {"default.xbe", {1}}, {"Data/Global.txd", {}}, {"Data/Frontend.txd", {}}};
    for (int i = 0; i < 12; ++i) {
        q9test::ByteWriter ps2;
        std::vector<std::vector<uint8_t>> twins;
        for (int k = 0; k < 3; ++k) {
            // Seeds 0 to 35 give every texture its own picture and name. Equal pictures would
            // share a key, and fewer than 36 files would be written.
            const int seed = i * 3 + k;
            const std::vector<uint32_t> texels = q9test::smooth_texels(64, 64, uint32_t(seed));
            q9test::RasterSpec s = q9test::texture(kPsmCt32, 64, 64, texels);
            s.name = "t" + std::to_string(seed);
            ps2.align(16);
            ps2.put(q9test::build_raster(s).bytes);
            q9test::XboxTextureSpec x;
            x.width = x.height = 128;
            x.name = s.name;
            x.data = q9test::xbox_dxt(xbox::kDxt1, q9test::enlarged(q9test::texels_rgba(texels), 64, 64, 2), 128, 128);
            twins.push_back(q9test::xbox_texture(x));
        }
        const std::string path = "TRACKS/T" + std::to_string(i) + "/A/STATIC.DAT";
        q9test::write_bytes(dir / "game" / path, ps2.bytes);
        xbox[path] = q9test::xbox_file(twins, false);
    }
    q9test::write_xdvdfs(dir / "xbox.iso", xbox);
    std::atomic<int> reports{0};
    xi::Options o;
    o.threads = 8;
    const xi::Result r = xi::run(
        dir / "xbox.iso", (dir / "game").string(), dir / "out", [&](const xi::Progress&) { ++reports; }, nullptr, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.written, 36u);
    EXPECT_EQ(r.files, 12u);
    // Each of the two stages reports once when it opens and once for each of its 12 items, 26 in
    // all.
    EXPECT_EQ(reports.load(), 1 + 12 + 1 + 12);
}

}  // namespace
