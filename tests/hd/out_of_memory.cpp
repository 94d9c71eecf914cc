// Replacements that do not fit in memory are skipped with their line, and
// the hook keeps the plain raster. This program replaces the global
// operator new to fail large allocations on demand, which is why it is a
// program of its own and not part of the HD tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "asset/raster.h"
#include "hd/hd_textures.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

// Allocations of at least this many bytes fail while it is not 0.
std::atomic<size_t> g_fail_from{0};

void* allocate(std::size_t size) {
    const size_t limit = g_fail_from.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace q9asset;

struct FailFrom {
    explicit FailFrom(size_t bytes) { g_fail_from = bytes; }
    ~FailFrom() { g_fail_from = 0; }
};

struct Installed {
    explicit Installed(HdHook* p) { set_hd_textures(p); }
    ~Installed() { set_hd_textures(nullptr); }
};

constexpr size_t kMiB = size_t(1) << 20;

TEST(HdOutOfMemory, ALoadIsSkippedWithItsLine) {
    // Each file is small; its 1024 x 512 picture needs 2 MiB.
    q9test::TempDir dir;
    const std::vector<uint8_t> pic = q9test::test_picture(1024, 512, 0x80);
    ASSERT_TRUE(q9test::magick_write(dir / "a.png", 1024, 512, pic, "PNG32:"));
    ASSERT_TRUE(q9test::magick_write(dir / "b.dds", 1024, 512, pic, "", {"dds:compression=dxt1", "dds:mipmaps=0"}));
    struct Case {
        const char* file;
        bool want_picture;
        size_t fail_from;
    };
    for (const Case& c : {Case{"a.png", false, kMiB}, Case{"b.dds", true, kMiB}}) {
        SCOPED_TRACE(c.file);
        const std::string file = dir.file(c.file);
        std::shared_ptr<HdTextures::Source> src;
        testing::internal::CaptureStderr();
        {
            FailFrom fail(c.fail_from);
            src = load_source(file, c.want_picture);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "hd pack: " + file + ": out of memory reading it: skipped\n");
        EXPECT_FALSE(src);
        EXPECT_TRUE(load_source(file, c.want_picture)) << "with memory the same file loads";
    }
}

TEST(HdOutOfMemory, TheHookKeepsThePlainRaster) {
    q9test::TempDir dir;
    std::vector<uint32_t> texels(64 * 64, 0x80406080);
    q9test::Decoded d;
    q9test::decode_spec(q9test::texture(kPsmCt32, 64, 64, texels, true), d);
    const std::string stem = q9test::key_stem(d);
    // An opaque picture: its level takes the PS2 texture's coverage, so it is
    // cut anew for the raster (a picture used as it is needs no memory).
    ASSERT_TRUE(
        q9test::magick_write(dir / (stem + ".png"), 2048, 2048, q9test::test_picture(2048, 2048, 0x80), "PNG24:"));
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    Installed installed(&hd);
    GsMemory gs;  // 4 MiB, made with memory to spare
    auto decode = [&](DecodedRaster& out) {
        std::string err;
        return decode_raster(d.bytes, 0, gs, out, 0, &err);
    };
    DecodedRaster starved;
    testing::internal::CaptureStderr();
    {
        FailFrom fail(8 * kMiB);
        EXPECT_TRUE(decode(starved));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "hd pack: " + dir.file(stem + ".png") + ": out of memory reading it: skipped\n");
    EXPECT_FALSE(starved.hd_applied);
    ASSERT_EQ(starved.levels.size(), 1u);
    EXPECT_EQ(starved.levels[0].rgba, d.raster.levels[0].rgba);
    EXPECT_EQ(hd.stats().failed, 1u);

    // Memory to load the file but not to cut the picture: the raster again
    // stays as it was, and nothing half-made is kept.
    ASSERT_TRUE(hd.open(dir.str()));
    ASSERT_TRUE(hd.source(dir.file(stem + ".png")));
    DecodedRaster cut;
    {
        FailFrom fail(8 * kMiB);
        EXPECT_TRUE(decode(cut));
    }
    EXPECT_FALSE(cut.hd_applied);
    EXPECT_EQ(cut.levels[0].rgba, d.raster.levels[0].rgba);
    EXPECT_EQ(hd.stats().failed, 1u);
    DecodedRaster fed;
    EXPECT_TRUE(decode(fed));
    EXPECT_TRUE(fed.hd_applied);
    EXPECT_EQ(fed.levels[0].width, 2048);
    EXPECT_EQ(hd.stats().replaced, 1u);
}

}  // namespace
