/*
 * Checks which decodes offer their raster to an installed replacer, and how far the hook's
 * switches reach. Installed sets a shared pointer to a fake, the decoder calls the fake's apply
 * after a successful decode, and the test reads what the fake recorded. The pointer and the on/off
 * switches outlast a test, so tests that change them put them back, while the no-hook and compress
 * scopes and the worker count belong to one thread.
 */
#include "asset/hd_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/raster.h"
#include "tests/common/raster_builder.h"

namespace {

using namespace q9asset;

// Records each call and replaces the raster with one 1 x 1 level.
class FakeReplacer : public HdHook {
public:
    bool replace = true;
    int calls = 0;
    uint32_t last_cbp_add = 0;
    uint32_t palette_word = 0;  // read from the GS memory during the call

    bool apply(GsMemory& gs, DecodedRaster& raster, uint32_t cbp_add) override {
        ++calls;
        last_cbp_add = cbp_add;
        // With cbp_add 0x10 this reads 0x80000022 from the second palette; the same entry of the
        // first one holds 0x80000011.
        palette_word = gs.read(kPsmCt32, raster.header.clut_base + cbp_add, 1, 1, 0);
        if (!replace) return false;
        Image hd;
        hd.width = hd.height = 1;
        hd.rgba = {1, 2, 3, 4};
        // Must come before levels is overwritten, or the decoded levels would be lost.
        raster.ps2_levels = raster.levels;
        raster.levels = {hd};
        raster.hd_applied = true;
        return true;
    }
};

// Installs a replacer for one test and always uninstalls it.
struct Installed {
    // The replacer is not owned. The tests declare it before the Installed, so it is uninstalled
    // before it is destroyed.
    explicit Installed(HdHook* p) { set_hd_textures(p); }
    ~Installed() { set_hd_textures(nullptr); }
};

// Builds a 2 x 2 texture whose four texels all use index 1, with two palettes that differ in that
// entry: 0x80000011 in the first and 0x80000022 in the one at offset 0x10.
std::vector<uint8_t> raster_with_variant() {
    q9test::RasterSpec s = q9test::texture(kPsmT4, 2, 2, {1, 1, 1, 1}, true, kPsmCt32, {0, 0x80000011});
    s.uploads.push_back(q9test::palette_upload(kPsmT4, kPsmCt32, q9test::kTestClutBase + 0x10, {0, 0x80000022}, false));
    s.palette_count = 2;
    s.palette_offsets[1] = 0x10;
    return q9test::build_raster(s).bytes;
}

TEST(HdHook, DecodeOffersEachSuccessfulRasterOnce) {
    const std::vector<uint8_t> bytes = raster_with_variant();
    FakeReplacer fake;
    Installed installed(&fake);
    GsMemory gs;
    DecodedRaster out;
    std::string err;

    ASSERT_TRUE(decode_raster(bytes, 0, gs, out, 1, &err)) << err;
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.last_cbp_add, 0x10u);
    EXPECT_EQ(fake.palette_word, 0x80000022u) << "the upload is still in the GS memory";
    EXPECT_TRUE(out.hd_applied);
    ASSERT_EQ(out.levels.size(), 1u);
    EXPECT_EQ(out.levels[0].width, 1);
    ASSERT_EQ(out.ps2_levels.size(), 1u);
    EXPECT_EQ(out.ps2_levels[0].width, 2);

    ASSERT_TRUE(decode_raster_clut(bytes, 0, gs, out, 0, &err)) << err;
    EXPECT_EQ(fake.calls, 2);
    EXPECT_EQ(fake.last_cbp_add, 0u);

    // Its answer does not change the decode's.
    fake.replace = false;
    // The same out still carries the replaced level and hd_applied from the decode before.
    ASSERT_TRUE(decode_raster(bytes, 0, gs, out, 0, &err)) << err;
    EXPECT_EQ(fake.calls, 3);
    EXPECT_FALSE(out.hd_applied) << "the decoder resets what the replacer wrote";
    EXPECT_TRUE(out.ps2_levels.empty());
    EXPECT_EQ(out.levels[0].width, 2);
}

TEST(HdHook, NotOfferedWhenAskedNotTo) {
    std::vector<uint8_t> bytes = raster_with_variant();
    FakeReplacer fake;
    Installed installed(&fake);
    GsMemory gs;
    DecodedRaster out;
    std::string err;

    // Three decodes must not reach the replacer: the ps2 variant, one inside a no-hook scope and
    // one that fails. The single count of 0 at the end covers them.
    ASSERT_TRUE(decode_raster_ps2(bytes, 0, gs, out, 1, &err)) << err;
    {
        HdNoHookScope no_hook;
        ASSERT_TRUE(decode_raster(bytes, 0, gs, out, 0, &err)) << err;
    }
    bytes[32] = 3;  // not a texture
    EXPECT_FALSE(decode_raster(bytes, 0, gs, out, 0, &err));
    EXPECT_EQ(fake.calls, 0);
}

TEST(HdHook, ScopesNestAndBelongToTheirThread) {
    FakeReplacer fake;
    EXPECT_EQ(hd_textures(), nullptr);
    Installed installed(&fake);
    EXPECT_EQ(hd_textures(), &fake);
    EXPECT_FALSE(hd_compress());
    {
        HdNoHookScope outer;
        HdCompressScope compress;
        {
            HdNoHookScope inner;
            HdCompressScope inner_compress;
        }
        EXPECT_EQ(hd_textures(), nullptr) << "the outer scope still holds";
        EXPECT_TRUE(hd_compress());
        HdHook* elsewhere = &fake;
        bool compress_elsewhere = true;
        // The join comes before the two results are read. compress_elsewhere starts as true, so a
        // false must have come from the thread.
        std::thread([&] {
            elsewhere = hd_textures();
            compress_elsewhere = hd_compress();
        }).join();
        EXPECT_EQ(elsewhere, &fake) << "another thread still sees the replacer";
        EXPECT_FALSE(compress_elsewhere);
    }
    EXPECT_EQ(hd_textures(), &fake);
    EXPECT_FALSE(hd_compress());
}

TEST(HdHook, SwitchesAndWorkerCount) {
    EXPECT_FALSE(hd_compressed());
    EXPECT_FALSE(hd_encode());
    set_hd_compressed(true);
    set_hd_encode(true);
    EXPECT_TRUE(hd_compressed());
    EXPECT_TRUE(hd_encode());
    set_hd_compressed(false);
    set_hd_encode(false);

    EXPECT_EQ(hd_worker_count(), kHdDefaultWorkers);
    set_hd_worker_count(1);
    int other = 0;
    std::thread([&] { other = hd_worker_count(); }).join();
    EXPECT_EQ(hd_worker_count(), 1);
    EXPECT_EQ(other, kHdDefaultWorkers) << "every thread starts with its own count";
    // A count of 0 reads back as 1.
    set_hd_worker_count(0);
    EXPECT_EQ(hd_worker_count(), 1);
    set_hd_worker_count(kHdDefaultWorkers);
}

}  // namespace
