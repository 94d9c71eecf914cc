// The prefetch's 16 workers beside decodes through the hook, the disk
// cache's writer beside readers, and opens racing a prefetch: every result
// matches the one a single thread makes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "hd/hd_cache.h"
#include "hd/hd_prefetch.h"
#include "hd/hd_textures.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;

// Not a multiple of the start offsets 5 and 3 used below, so the threads of one test begin at
// different rasters.
constexpr size_t kRasters = 12;

struct Fixture {
    q9test::TempDir dir;
    std::vector<uint8_t> txd;
    std::vector<uint64_t> offsets;
};

// Built on the first call and kept for the whole run, so the tests here share one dictionary and
// one pack, which their threads only read.
const Fixture& fixture() {
    static const Fixture* f = [] {
        auto* fx = new Fixture;
        std::vector<q9test::TxdItem> items;
        for (uint32_t i = 0; i < kRasters; ++i) {
            std::vector<uint32_t> texels(32 * 32);
            // The product stays below bit 24, at most 1023 * 14 * 977 = 13992594, so the alpha
            // byte is 0x80 throughout. The factor i + 3 gives each raster texels of its own.
            for (size_t k = 0; k < texels.size(); ++k) texels[k] = 0x80000000u | uint32_t(k * (i + 3) * 977);
            q9test::Decoded r;
            q9test::decode_spec(q9test::texture(kPsmCt32, 32, 32, texels, true), r);
            items.push_back({i, r.bytes});
            EXPECT_TRUE(q9test::magick_write(fx->dir / (q9test::key_stem(r) + ".png"), 64, 64,
                                             q9test::test_picture(64, 64, uint8_t(0x30 + 8 * i)), "PNG32:"));
        }
        fx->txd = q9test::build_txd(items);
        fx->offsets = find_rasters(fx->txd);
        return fx;
    }();
    return *f;
}

// Empty means the decode failed or was not replaced, which no wanted picture equals. GsMemory and
// the raster are local, so calls on several threads share just the fixture and the installed hook.
std::vector<uint8_t> decode_at(const Fixture& f, size_t i) {
    GsMemory gs;
    DecodedRaster r;
    if (!decode_raster(f.txd, size_t(f.offsets[i]), gs, r, 0) || !r.hd_applied || r.levels.empty()) return {};
    return r.levels[0].rgba;
}

std::vector<std::vector<uint8_t>> reference(const Fixture& f) {
    HdTextures hd;
    EXPECT_TRUE(hd.open(f.dir.str()));
    set_hd_textures(&hd);
    std::vector<std::vector<uint8_t>> want;
    for (size_t i = 0; i < f.offsets.size(); ++i) want.push_back(decode_at(f, i));
    // Taken out before hd leaves scope, else the hook would point at a destroyed replacer.
    set_hd_textures(nullptr);
    return want;
}

TEST(HdPrefetchMt, SixteenWorkersBesideHookDecodes) {
    const Fixture& f = fixture();
    ASSERT_EQ(f.offsets.size(), kRasters);
    const auto want = reference(f);
    // An empty reference would equal a failed decode and hide it from the mismatch count.
    for (const auto& w : want) ASSERT_FALSE(w.empty());
    HdTextures hd;
    ASSERT_TRUE(hd.open(f.dir.str()));
    set_hd_textures(&hd);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> decoders;
    for (int t = 0; t < 4; ++t)
        decoders.emplace_back([&, t] {
            for (size_t n = 0; n < 2 * kRasters; ++n) {
                // The four threads start at rasters 0, 5, 10 and 3 and go round the twelve twice.
                const size_t i = (n + size_t(t) * 5) % kRasters;
                if (decode_at(f, i) != want[i]) ++mismatches;
            }
        });
    const size_t loaded = hd.prefetch_data({{"A.TXD", f.txd}}, 16);
    for (std::thread& t : decoders) t.join();
    set_hd_textures(nullptr);
    EXPECT_EQ(mismatches.load(), 0);
    // Not an equality: a decode may load a file before the prefetch reaches it, which leaves the
    // prefetch less to load. Either way there is one source per file at the end.
    EXPECT_LE(loaded, kRasters);
    EXPECT_EQ(hd.source_count(), kRasters);
}

TEST(HdPrefetchMt, OpensRacingAPrefetchCorruptNothing) {
    const Fixture& f = fixture();
    HdTextures hd;
    ASSERT_TRUE(hd.open(f.dir.str()));
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done.load()) hd.open(f.dir.str());
    });
    for (int round = 0; round < 4; ++round) hd.prefetch_data({{"A.TXD", f.txd}}, 8);
    done = true;
    opener.join();
    // Whatever a prefetch stored belongs to the pack as it is now.
    for (const auto& s : hd.loaded_sources()) EXPECT_TRUE(s.second) << s.first;
    // An open can overtake a prefetch, which then stores nothing, so fewer than twelve sources is
    // a right result too.
    EXPECT_LE(hd.source_count(), kRasters);
}

TEST(HdPrefetchMt, TheCacheWriterBesideReaders) {
    const Fixture& f = fixture();
    const auto want = reference(f);
    q9test::TempDir cache;
    set_hd_cache_dir(cache.str());
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                HdTextures hd;  // each round a new run: results come from the files once written
                hd.open(f.dir.str());
                for (size_t n = 0; n < kRasters; ++n) {
                    const size_t i = (n + size_t(t) * 3) % kRasters;
                    GsMemory gs;
                    DecodedRaster r;
                    decode_raster_ps2(f.txd, size_t(f.offsets[i]), gs, r, 0);
                    // The replacer is called directly, with no hook installed; levels[0] is
                    // compared only after apply returned true.
                    if (!hd.apply(gs, r, 0) || r.levels[0].rgba != want[i]) ++mismatches;
                }
            }
        });
    for (std::thread& t : readers) t.join();
    // Lets the writer finish before the directory setting changes and the TempDir goes.
    EXPECT_TRUE(hd_cache_flush(20000));
    set_hd_cache_dir("");
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(hd_cache_stats().read, 0u);
}

}  // namespace
