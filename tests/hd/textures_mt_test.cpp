// Eight threads decode through the installed replacer while the pack is
// opened again and again; every result matches the one of a single thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hd/hd_textures.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;

TEST(HdTexturesMt, DecodesBesideReopeningMatchOneThread) {
    q9test::TempDir dir;
    std::vector<q9test::Decoded> rasters(3);
    for (size_t i = 0; i < rasters.size(); ++i) {
        std::vector<uint32_t> texels(32 * 32);
        // The product is at most 1023 * 5 = 5115, so the alpha byte 0x40 is never touched and the
        // three rasters differ in colour.
        for (size_t k = 0; k < texels.size(); ++k) texels[k] = 0x40000000u | uint32_t(k * (i + 3));
        q9test::decode_spec(q9test::texture(kPsmCt32, 32, 32, texels, true), rasters[i]);
        ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(rasters[i]) + ".png"), 64, 64,
                                         q9test::test_picture(64, 64, uint8_t(40 * i + 30)), "PNG32:"));
    }
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    set_hd_textures(&hd);
    // Works with memory and a result of its own, so the threads share only the replacer and the
    // rasters they read.
    auto decode = [&](size_t i) {
        GsMemory gs;
        DecodedRaster out;
        decode_raster(rasters[i].bytes, 0, gs, out, 0);
        return out;
    };
    std::vector<std::vector<uint8_t>> want;
    // Made before any thread starts and before the pack is opened again: the single-thread
    // results.
    for (size_t i = 0; i < rasters.size(); ++i) {
        DecodedRaster r = decode(i);
        ASSERT_TRUE(r.hd_applied);
        want.push_back(r.levels[0].rgba);
    }
    std::atomic<int> mismatches{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 12; ++n) {
                // Thread t starts at raster t % 3, so different rasters are decoded side by side.
                const size_t i = size_t(t + n) % rasters.size();
                DecodedRaster r = decode(i);
                // A decode that finds no replacement counts as a mismatch, so a reopen may not
                // leave even a short gap. The size is tested before levels[0] is read.
                if (!r.hd_applied || r.levels.size() != 1 || r.levels[0].rgba != want[i]) ++mismatches;
            }
        });
    }
    std::thread reopen([&] {
        while (!done.load()) hd.open(dir.str());
    });
    for (std::thread& t : threads) t.join();
    // Set after the decoders have ended, so the reopening lasts as long as they do; the hook is
    // cleared last.
    done = true;
    reopen.join();
    set_hd_textures(nullptr);
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
