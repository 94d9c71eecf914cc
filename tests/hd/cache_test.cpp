// The HD disk cache: results written by the writer thread and read back,
// keys that follow the replacement file and the switches, damaged files
// refused and converted again, a writer killed mid-write, the budget, and
// the process ending while the writer runs.
#include "hd/hd_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "asset/bytes.h"
#include "hd/hd_textures.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;
namespace fs = std::filesystem;

// Sets the process-wide hook that decode_raster asks for replacements. The end of the scope clears
// it and does not restore an earlier one, so two of these must not be nested.
struct Installed {
    explicit Installed(HdHook* p) { set_hd_textures(p); }
    ~Installed() { set_hd_textures(nullptr); }
};

// A cache folder for one test; the cache is off again afterwards.
struct CacheDir {
    q9test::TempDir dir;
    fs::path folder = dir / "cache";
    CacheDir() { set_hd_cache_dir(folder.string()); }
    ~CacheDir() {
        // Runs before the members are destroyed: the writer gets its time to finish before the
        // cache is switched off, and only then does TempDir remove the folder it writes into.
        hd_cache_flush(5000);
        set_hd_cache_dir("");
    }
};

// A 64 x 64 CT32 raster with alpha and its 128 x 128 PNG replacement.
struct PngPack {
    q9test::TempDir dir;
    q9test::Decoded raster;
    fs::path file;
    PngPack(uint8_t alpha = 0x80) {
        std::vector<uint32_t> texels(64 * 64);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(alpha) << 24 | uint32_t(i * 2654435761u >> 8);
        q9test::decode_spec(q9test::texture(kPsmCt32, 64, 64, texels, true), raster);
        // The replacement is found by its name, which is derived from the raster's key, so the
        // raster has to be decoded first.
        file = dir / (q9test::key_stem(raster) + ".png");
        // EXPECT and not ASSERT, because gtest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(q9test::magick_write(file, 128, 128, q9test::test_picture(128, 128, 0x80), "PNG32:"));
    }
};

// The hook is installed for this one decode only, and GsMemory starts fresh, so whatever carries
// over between two calls comes from `hd` or from the cache.
DecodedRaster decode_through(HdTextures& hd, const q9test::Decoded& d) {
    Installed installed(&hd);
    GsMemory gs;
    DecodedRaster out;
    std::string err;
    EXPECT_TRUE(decode_raster(d.bytes, 0, gs, out, 0, &err)) << err;
    return out;
}

// Whole cache files, or with `temporaries` the ".q9hc.tmp…" files a writer
// renames into place (a killed writer leaves them behind).
std::vector<fs::path> cache_files(const fs::path& folder, bool temporaries = false) {
    std::vector<fs::path> out;
    // With an error code a folder that does not exist yet gives an empty list instead of an
    // exception; the death test polls the folder before the writer has made it.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() &&
            (temporaries ? it->path().filename().string().find(".q9hc.tmp") != std::string::npos
                         : it->path().extension() == ".q9hc"))
            out.push_back(it->path());
    return out;
}

// The file's name is its key A in hex: a stem of 000000000000002a gives 42.
uint64_t key_of(const fs::path& file) { return std::stoull(file.stem().string(), nullptr, 16); }

// The trailer made right again after a change, so that a later check is the
// one that refuses the file.
void refit(std::vector<uint8_t>& b) {
    // The trailer is the last 16 bytes: the length of all that precedes it, then the XXH3-64 of
    // those bytes. In a file of 1016 bytes l is 1000, the length goes to byte 1000 and the
    // checksum to byte 1008.
    const size_t l = b.size() - 16;
    q9test::set_u64(b, l, l);
    q9test::set_u64(b, l + 8, xxh3_64(b.data(), l));
}

TEST(HdCache, AResultIsWrittenOnceAndReadBackByTheNextRun) {
    CacheDir cache;
    PngPack pack;
    // The counters belong to the process and run on from test to test, so only differences between
    // two snapshots mean anything.
    const HdCacheStats s0 = hd_cache_stats();
    std::vector<uint8_t> first;
    {
        HdTextures hd;
        ASSERT_TRUE(hd.open(pack.dir.str()));
        const DecodedRaster out = decode_through(hd, pack.raster);
        ASSERT_TRUE(out.hd_applied);
        first = out.levels[0].rgba;
    }
    // Results are written by another thread; without the flush the file might not be there yet.
    ASSERT_TRUE(hd_cache_flush(5000));
    const std::vector<fs::path> files = cache_files(cache.folder);
    ASSERT_EQ(files.size(), 1u);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", (unsigned long long)key_of(files[0]));
    // Files are spread over subfolders named after the first two hex digits of the key.
    EXPECT_EQ(files[0].parent_path().filename().string(), std::string(name, 2));
    const std::vector<uint8_t> bytes = q9test::read_bytes(files[0]);
    // 56 bytes are the 40 of the header and the 16 of the trailer. Between them lie 24 bytes of
    // table for each level and then the levels. The header holds the format at byte 8, key A at
    // 16, key B at 24 and the number of levels at 32.
    ASSERT_GE(bytes.size(), 56u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "Q9HDCACH");
    EXPECT_EQ(Bytes(bytes).u32(8), 1u);
    EXPECT_EQ(Bytes(bytes).u64(16), key_of(files[0]));

    // Last used two hours ago: the hit makes it the most recently used.
    const auto before = fs::file_time_type::clock::now();
    fs::last_write_time(files[0], before - std::chrono::hours(2));
    HdTextures again;  // the next run: nothing in memory
    ASSERT_TRUE(again.open(pack.dir.str()));
    const DecodedRaster hit = decode_through(again, pack.raster);
    ASSERT_TRUE(hit.hd_applied);
    EXPECT_EQ(hit.levels[0].rgba, first);
    // The file was set back two hours, so a time this recent can only come from the hit. The
    // second of slack allows for file times coarser than the clock.
    EXPECT_GE(fs::last_write_time(files[0]), before - std::chrono::seconds(1));
    EXPECT_EQ(again.stats().replaced, 1u);
    EXPECT_EQ(again.stats().decoded, 0u) << "the pack file is not loaded on a hit";
    const HdCacheStats s1 = hd_cache_stats();
    EXPECT_EQ(s1.converted - s0.converted, 1u);
    EXPECT_EQ(s1.written - s0.written, 1u);
    EXPECT_EQ(s1.read - s0.read, 1u);
    EXPECT_EQ(s1.read_bytes - s0.read_bytes, bytes.size());
    EXPECT_EQ(s1.damaged - s0.damaged, 0u);
}

TEST(HdCache, ATouchedFileAndTheCompressFlagGiveNewKeys) {
    CacheDir cache;
    PngPack pack;
    auto run = [&](bool compressing) {
        HdTextures hd;
        EXPECT_TRUE(hd.open(pack.dir.str()));
        // The flag is read while the decode runs, so the scope below has to live until the return
        // value has been computed.
        if (!compressing) return decode_through(hd, pack.raster).hd_applied;
        HdCompressScope scope;
        return decode_through(hd, pack.raster).hd_applied;
    };
    ASSERT_TRUE(run(false));
    ASSERT_TRUE(hd_cache_flush(5000));
    ASSERT_EQ(cache_files(cache.folder).size(), 1u);
    // Only the time changes and the picture's bytes stay the same, so the new key must come from
    // the file's time.
    fs::last_write_time(pack.file, fs::last_write_time(pack.file) + std::chrono::seconds(5));
    ASSERT_TRUE(run(false));
    ASSERT_TRUE(hd_cache_flush(5000));
    EXPECT_EQ(cache_files(cache.folder).size(), 2u) << "the old file stays until evicted";
    ASSERT_TRUE(run(true));
    ASSERT_TRUE(hd_cache_flush(5000));
    EXPECT_EQ(cache_files(cache.folder).size(), 3u);
}

TEST(HdCache, ACompressedResultIsServedFromMemoryTheSecondTime) {
    CacheDir cache;
    q9test::TempDir dir;
    q9test::Decoded d;
    std::vector<uint32_t> texels(64 * 64, 0x80336699u);
    q9test::decode_spec(q9test::texture(kPsmCt32, 64, 64, texels, false), d);
    // DXT5 is the older name of BC3, the format expected of the decoded levels below.
    ASSERT_TRUE(q9test::magick_write(dir / (q9test::key_stem(d) + ".dds"), 128, 128,
                                     q9test::test_picture(128, 128, 0x80), "", {"dds:compression=dxt5"}));
    set_hd_compressed(true);
    HdTextures hd;
    ASSERT_TRUE(hd.open(dir.str()));
    HdCompressScope scope;
    const HdCacheStats s0 = hd_cache_stats();
    ASSERT_EQ(decode_through(hd, d).levels[0].format, kImageBc3);
    const DecodedRaster second = decode_through(hd, d);
    set_hd_compressed(false);
    ASSERT_TRUE(second.hd_applied);
    EXPECT_EQ(second.levels[0].format, kImageBc3);
    const HdCacheStats s1 = hd_cache_stats();
    // A result served from memory counts as a read but adds no bytes, which is how the two are
    // told apart here.
    EXPECT_EQ(s1.read - s0.read, 1u);
    EXPECT_EQ(s1.read_bytes, s0.read_bytes) << "no file was read";
    EXPECT_EQ(hd.stats().kept_compressed, 2u);
}

TEST(HdCache, EveryDamagedFileIsRemovedAndItsRasterConvertedAgain) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The cases without refit leave a wrong length or checksum. Those with refit carry a valid
    // trailer, so the refusal has to come from the check of the field that was changed.
    const Case cases[] = {
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"zeros at full size", [](std::vector<uint8_t>& b) { b.assign(b.size(), 0); }},
        {"a flipped byte", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x10; }},
        {"another entry's key B",
         [](std::vector<uint8_t>& b) {
             q9test::set_u64(b, 24, Bytes(b).u64(24) ^ 1);
             refit(b);
         }},
        {"format 2",
         [](std::vector<uint8_t>& b) {
             q9test::set_u32(b, 8, 2);
             refit(b);
         }},
        {"n 0",
         [](std::vector<uint8_t>& b) {
             q9test::set_u32(b, 32, 0);
             refit(b);
         }},
        {"n 33",
         [](std::vector<uint8_t>& b) {
             q9test::set_u32(b, 32, 33);
             refit(b);
         }},
        {"a level past the trailer",
         [](std::vector<uint8_t>& b) {
             // Byte 56 holds the size in bytes of the first level. Sixteen more than the file has
             // would push the levels into the trailer.
             q9test::set_u64(b, 40 + 16, Bytes(b).u64(40 + 16) + 16);
             refit(b);
         }},
        {"a wrong RGBA8 size",
         [](std::vector<uint8_t>& b) {
             // Takes one off a size field while the level's byte count stays, so the two no longer
             // agree for RGBA8.
             q9test::set_u32(b, 40, Bytes(b).u32(40) - 1);
             refit(b);
         }},
    };
    PngPack pack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a cache folder of its own, while the pack and with it the key stay the
        // same.
        CacheDir cache;
        std::vector<uint8_t> want;
        {
            HdTextures hd;
            ASSERT_TRUE(hd.open(pack.dir.str()));
            want = decode_through(hd, pack.raster).levels[0].rgba;
        }
        ASSERT_TRUE(hd_cache_flush(5000));
        const std::vector<fs::path> files = cache_files(cache.folder);
        ASSERT_EQ(files.size(), 1u);
        const std::vector<uint8_t> good = q9test::read_bytes(files[0]);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        q9test::write_bytes(files[0], bad);

        const HdCacheStats s0 = hd_cache_stats();
        // A new HdTextures has nothing in memory, so it has to ask the disk and meets the damaged
        // file.
        HdTextures hd;
        ASSERT_TRUE(hd.open(pack.dir.str()));
        const DecodedRaster out = decode_through(hd, pack.raster);
        ASSERT_TRUE(out.hd_applied);
        EXPECT_EQ(out.levels[0].rgba, want);
        EXPECT_EQ(hd.stats().decoded, 1u) << "converted again from the pack file";
        const HdCacheStats s1 = hd_cache_stats();
        EXPECT_EQ(s1.damaged - s0.damaged, 1u);
        EXPECT_EQ(s1.converted - s0.converted, 1u);
        EXPECT_EQ(s1.read - s0.read, 0u);
        ASSERT_TRUE(hd_cache_flush(5000));
        // Equality of all bytes also shows that converting the same source twice encodes to the
        // same file under the same name.
        EXPECT_EQ(q9test::read_bytes(files[0]), good) << "removed, then written whole again";
    }
}

// Flips a bit of the byte `at` bytes into the levels, or of the last level
// byte in a file that holds fewer.
void flip_level_byte(std::vector<uint8_t>& b, size_t at) {
    // Levels begin after the 40 bytes of header and 24 for each level. The last level byte is at
    // size - 17, just before the trailer of 16, so a small file gets its flip there instead of in
    // the trailer or past the end.
    const size_t first = 40 + 24 * size_t(Bytes(b).u32(32));
    b[std::min(first + at, b.size() - 17)] ^= 0x10;
}

// Reading a file agrees with decode() on every verdict and level, for a
// small file (read in one lane) and for files of a megabyte and more (read
// in the lanes, the checksum summed behind them): whole, and with damage
// where a level or a read of 512 KiB begins or ends.
TEST(HdCache, ReadingAFileAgreesWithDecodeForEverySize) {
    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    const Damage damages[] = {
        {"none", [](std::vector<uint8_t>&) {}},
        {"first level byte", [](std::vector<uint8_t>& b) { b[40 + 24 * Bytes(b).u32(32)] ^= 1; }},
        {"last level byte", [](std::vector<uint8_t>& b) { b[b.size() - 17] ^= 0x80; }},
        {"a byte of the second level",
         [](std::vector<uint8_t>& b) {
             // The first level's byte size, at 40 + 16, is also the distance from the first level
             // to the second.
             const Bytes h(b);
             b[40 + 24 * h.u32(32) + h.u64(40 + 16)] ^= 4;
         }},
        {"a level table byte", [](std::vector<uint8_t>& b) { b[40 + 12] ^= 1; }},
        {"the last byte of the first read", [](std::vector<uint8_t>& b) { flip_level_byte(b, (512 << 10) - 1); }},
        {"the first byte of the second read", [](std::vector<uint8_t>& b) { flip_level_byte(b, 512 << 10); }},
        {"the checksum", [](std::vector<uint8_t>& b) { b.back() ^= 1; }},
        {"another key B",
         [](std::vector<uint8_t>& b) {
             q9test::set_u64(b, 24, Bytes(b).u64(24) ^ 1);
             refit(b);
         }},
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    };
    struct Size {
        int format;
        int32_t side;
    };
    // The first level takes 16 KiB, 4 MiB, 4 MiB and 512 KiB in turn: BC3 needs one byte for a
    // texel and BC1 half a byte. In the BC1 chain the second level therefore starts exactly 512
    // KiB into the levels, where the damage to the second read falls.
    const Size sizes[] = {{kImageRgba, 64}, {kImageRgba, 1024}, {kImageBc3, 2048}, {kImageBc1, 1024}};
    q9test::TempDir dir;
    uint32_t seed = 1;
    for (const Size& z : sizes) {
        hdcache::Entry e;
        e.levels = q9test::mip_chain(z.format, z.side, seed);
        seed += 100;
        std::vector<uint8_t> good;
        ASSERT_TRUE(hdcache::encode(e, 11, 22, good));
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::to_string(z.side) + " format " + std::to_string(z.format) + ", damage: " + d.name);
            std::vector<uint8_t> bytes = good;
            d.apply(bytes);
            const fs::path file = dir / "entry.q9hc";
            q9test::write_bytes(file, bytes);
            hdcache::Entry decoded, read;
            // The decode from memory is the reference for the read from the file, both given the
            // same keys 11 and 22.
            const bool ok = hdcache::decode(bytes.data(), bytes.size(), 11, 22, decoded);
            uint64_t size = 0;
            const hdcache::ReadResult got = hdcache::read_entry(file.string(), 11, 22, read, size);
            // The size is reported for refused files as well.
            EXPECT_EQ(size, bytes.size());
            ASSERT_EQ(got, ok ? hdcache::ReadResult::ok : hdcache::ReadResult::refused);
            // Agreement alone would also hold if both accepted a damaged file, so the verdict
            // itself is checked: only the undamaged bytes may pass.
            EXPECT_EQ(ok, std::string(d.name) == "none");
            ASSERT_EQ(read.levels.size(), decoded.levels.size());
            for (size_t i = 0; i < read.levels.size(); ++i)
                EXPECT_TRUE(q9test::same_level(read.levels[i], decoded.levels[i])) << "level " << i;
        }
    }
}

TEST(HdCache, AFileLargerThanTheWriterMakesIsRefusedUnread) {
    CacheDir cache;
    PngPack pack;
    {
        HdTextures hd;
        ASSERT_TRUE(hd.open(pack.dir.str()));
        decode_through(hd, pack.raster);
    }
    ASSERT_TRUE(hd_cache_flush(5000));
    const fs::path file = cache_files(cache.folder).at(0);
    const uint64_t good = fs::file_size(file);
    // The valid entry stays at the front and only the size goes one byte over the limit.
    fs::resize_file(file, hdcache::kMaxFileBytes + 1);  // sparse
    const HdCacheStats s0 = hd_cache_stats();
    HdTextures hd;
    ASSERT_TRUE(hd.open(pack.dir.str()));
    ASSERT_TRUE(decode_through(hd, pack.raster).hd_applied);
    const HdCacheStats s1 = hd_cache_stats();
    EXPECT_EQ(s1.damaged - s0.damaged, 1u);
    // The refusal is counted as damage but no bytes as read, so the size was checked before the
    // contents.
    EXPECT_EQ(s1.read_bytes, s0.read_bytes);
    ASSERT_TRUE(hd_cache_flush(5000));
    // Back at its first size, the file was replaced by a new one after the raster had been
    // converted again.
    EXPECT_EQ(fs::file_size(file), good);
}

TEST(HdCache, TheSwitchesAndAnUnwritableFolder) {
    PngPack pack;
    {
        CacheDir cache;
        setenv("Q9_HD_CACHE", "0", 1);
        // The folder is set again because the variable takes effect in this call. "0" wins over
        // the folder given here, and hd_cache_dir then reports none.
        set_hd_cache_dir(cache.folder.string());
        EXPECT_EQ(hd_cache_dir(), "");
        HdTextures hd;
        ASSERT_TRUE(hd.open(pack.dir.str()));
        uint64_t a = 0, b = 0;
        EXPECT_FALSE(hd.disk_key(pack.file.string(), pack.raster.raster, false, a, b));
        EXPECT_TRUE(decode_through(hd, pack.raster).hd_applied);
        hd_cache_flush(5000);
        // CacheDir does not make the folder itself, so its absence shows that nothing was written.
        EXPECT_FALSE(fs::exists(cache.folder));
        setenv("Q9_HD_CACHE", "1", 1);
        set_hd_cache_dir(cache.folder.string());
        EXPECT_EQ(hd_cache_dir(), cache.folder.string()) << "any other value changes nothing";
        unsetenv("Q9_HD_CACHE");
    }
    {
        q9test::TempDir dir;
        q9test::write_bytes(dir / "file", "x");
        // The parent of this folder is a plain file, so making it fails for every user, root
        // included, which taking away permissions would not achieve.
        set_hd_cache_dir((dir / "file" / "cache").string());
        const HdCacheStats s0 = hd_cache_stats();
        HdTextures hd;
        ASSERT_TRUE(hd.open(pack.dir.str()));
        EXPECT_TRUE(decode_through(hd, pack.raster).hd_applied);
        // A result that could not be written still leaves the queue; otherwise the flush would
        // wait in vain.
        EXPECT_TRUE(hd_cache_flush(5000));
        EXPECT_EQ(hd_cache_stats().not_written - s0.not_written, 1u);
        set_hd_cache_dir("");
    }
}

TEST(HdCache, APendingBurstIsBoundedButOneLargeResultStillQueues) {
    constexpr uint64_t MiB = 1 << 20;
    // The first argument is what is already pending, the second the new result. An empty queue
    // takes any size; otherwise the sum may reach 512 MiB but not pass it, so 511 + 1 is taken and
    // one byte more is not.
    EXPECT_TRUE(hdcache::takes(0, 600 * MiB));
    EXPECT_FALSE(hdcache::takes(1, 600 * MiB));
    EXPECT_TRUE(hdcache::takes(511 * MiB, MiB));
    EXPECT_FALSE(hdcache::takes(511 * MiB, MiB + 1));
    EXPECT_FALSE(hdcache::takes(700 * MiB, 1));
}

TEST(HdCache, TheBudgetRemovesTheOldestFilesFirst) {
    q9test::TempDir dir;
    const fs::path folder = dir / "cache";
    const auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%016llx", 0xab00000000000000ull + uint64_t(i));
        const fs::path f = folder / "ab" / (std::string(name) + ".q9hc");
        q9test::write_bytes(f, "");
        fs::resize_file(f, 1 << 20);
        // File 0 is 300 minutes old and file 149 is 151 minutes old, so the number in the name
        // gives the order of removal.
        fs::last_write_time(f, now - std::chrono::minutes(300 - i));
    }
    q9test::write_bytes(folder / "notes.txt", "kept");
    // Counted before the folder is set: setting it may already wake the writer's scan.
    const HdCacheStats s0 = hd_cache_stats();
    setenv("Q9_HD_CACHE_MB", "100", 1);
    // The budget is taken from the environment in this call, so the variable can be unset right
    // after it.
    set_hd_cache_dir(folder.string());
    unsetenv("Q9_HD_CACHE_MB");
    PngPack pack;
    {
        HdTextures hd;  // a queued result wakes the writer, which scans first
        ASSERT_TRUE(hd.open(pack.dir.str()));
        decode_through(hd, pack.raster);
    }
    ASSERT_TRUE(hd_cache_flush(10000));
    uint64_t total = 0;
    size_t kept = 0;
    for (int i = 0; i < 150; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%016llx", 0xab00000000000000ull + uint64_t(i));
        const fs::path f = folder / "ab" / (std::string(name) + ".q9hc");
        if (fs::exists(f)) {
            total += fs::file_size(f);
            ++kept;
            EXPECT_GE(i, 60) << "an older file stayed";
        }
    }
    // 94371840 is 90 MiB: once over the budget of 100 MiB, the scan goes on down to nine tenths of
    // it. Of 150 files of 1 MiB that removes 60, numbers 0 to 59, and keeps 90.
    EXPECT_LE(total, 94371840u);
    EXPECT_EQ(kept, 90u);
    // A file without the cache's extension is left alone, whatever the budget.
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_EQ(hd_cache_stats().evicted - s0.evicted, 60u);
    set_hd_cache_dir("");
}

TEST(HdCache, TheScanRemovesOldTemporariesAndFollowsNoFolderLink) {
    q9test::TempDir dir;
    q9test::TempDir outside;
    const fs::path folder = dir / "cache";
    q9test::write_bytes(folder / "ab" / "abcd.q9hc.tmp12_3", std::string(1000, 'x'));
    q9test::write_bytes(folder / "ab" / "abce.q9hc.tmp12_4", std::string(1000, 'x'));
    q9test::write_bytes(folder / "ab" / "abcf.q9hc", std::string(100, 'x'));
    ASSERT_TRUE(q9test::run_tool({"touch", "-d", "2 hours ago", (folder / "ab" / "abcd.q9hc.tmp12_3").string()}));
    ASSERT_TRUE(q9test::run_tool({"touch", "-d", "10 minutes ago", (folder / "ab" / "abce.q9hc.tmp12_4").string()}));
    q9test::write_bytes(outside / "x" / "old.q9hc", std::string(5000, 'x'));
    ASSERT_TRUE(q9test::run_tool({"touch", "-d", "2 days ago", (outside / "x" / "old.q9hc").string()}));
    // The file behind the link is older and larger than the cache's own, so a scan that followed
    // the link would count it here or remove it below.
    fs::create_directory_symlink(outside / "x", folder / "link");
    uint64_t evicted = 0;
    EXPECT_EQ(hdcache::scan_folder(folder.string(), 1 << 20, &evicted), 100u)
        << "temporaries do not count, nor files behind a folder link";
    EXPECT_FALSE(fs::exists(folder / "ab" / "abcd.q9hc.tmp12_3"));
    EXPECT_TRUE(fs::exists(folder / "ab" / "abce.q9hc.tmp12_4"));
    // The budget of 10 bytes is less than the 100 of abcf.q9hc, the only file that counts, so it
    // goes and 0 bytes remain. The young temporary stays even now.
    EXPECT_EQ(hdcache::scan_folder(folder.string(), 10, &evicted), 0u);
    EXPECT_EQ(evicted, 1u);
    EXPECT_TRUE(fs::exists(outside / "x" / "old.q9hc"));
    EXPECT_TRUE(fs::exists(folder / "ab" / "abce.q9hc.tmp12_4"));
}

// The folder the death tests' children write into: made by the parent and
// handed down through the environment (each child runs the test again).
fs::path shared_folder(std::optional<q9test::TempDir>& own, const char* var) {
    // In the child the variable is already set, so `own` stays empty and the folder is not the
    // child's to remove. In the parent `own` belongs to the test, which keeps the folder until the
    // files have been checked.
    if (const char* given = std::getenv(var)) return given;
    own.emplace();
    setenv(var, own->str().c_str(), 1);
    return own->path();
}

// Key B is made from key A by this XOR, so the parent can work out both keys from a file's name
// alone.
constexpr uint64_t kCheckMix = 0x5bd1e9955bd1e995ull;

// Queues `n` RGBA results of 256 KiB each under keys 1..n.
void queue_results(const fs::path& folder, int n) {
    set_hd_cache_dir((folder / "cache").string());
    HdTextures hd;
    DecodedRaster r;
    Image level;
    level.width = level.height = 256;
    // 256 x 256 x 4 bytes are 256 KiB. Two hundred of them make 50 MiB, well below the 512 MiB at
    // which a pending queue stops taking results.
    level.rgba = q9test::pattern(256 * 256 * 4, 7);
    r.levels.push_back(level);
    for (int i = 1; i <= n; ++i) {
        // The key is the hash of i's bytes and not i itself. Nothing is flushed at the end, so the
        // writer may still be at work when the function returns, which both death tests need.
        const uint64_t key = xxh3_64(&i, sizeof i);
        hd.disk_store(key, key ^ kCheckMix, r, false);
    }
}

TEST(HdCacheDeathTest, AWriterKilledMidWriteLeavesOnlyWholeFiles) {
    // In this style the child starts the program anew and runs the test from its top, instead of
    // forking a process in which the writer thread would not exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<q9test::TempDir> own;
    const fs::path folder = shared_folder(own, "Q9_TEST_HD_KILL_DIR");
    EXPECT_EXIT(
        {
            queue_results(folder, 200);
            // Killed at a random moment once the writer is under way: a fixed
            // delay alone may end before a loaded machine wrote anything.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (cache_files(folder / "cache").empty() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::mt19937 rng(std::random_device{}());
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // Unset so that a repeated run in this process makes a folder of its own and does not take up
    // the removed one.
    unsetenv("Q9_TEST_HD_KILL_DIR");
    const std::vector<fs::path> files = cache_files(folder / "cache");
    EXPECT_GT(files.size(), 0u) << "the child wrote nothing before it was killed";
    // A temporary gets its final name only once it is written, so every file with the cache's
    // extension must decode in full, wherever the kill fell.
    for (const fs::path& f : files) {
        const std::vector<uint8_t> b = q9test::read_bytes(f);
        hdcache::Entry e;
        EXPECT_TRUE(hdcache::decode(b.data(), b.size(), key_of(f), key_of(f) ^ kCheckMix, e)) << f;
    }
    // Temporaries a kill left are younger than an hour: the scan keeps them.
    const size_t temps = cache_files(folder / "cache", true).size();
    // A budget of 1 TiB evicts nothing, so only the rule on the age of temporaries could change
    // the count.
    hdcache::scan_folder((folder / "cache").string(), uint64_t(1) << 40);
    EXPECT_EQ(cache_files(folder / "cache", true).size(), temps);
}

TEST(HdCacheDeathTest, ReturningFromMainWhileTheWriterRunsIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<q9test::TempDir> own;
    const fs::path folder = shared_folder(own, "Q9_TEST_HD_EXIT_DIR");
    // std::exit runs the destructors of static objects, as a return from main does, while up to 40
    // results may still be queued. The child must end with code 0, and its stderr must hold no
    // sanitizer report.
    EXPECT_EXIT(
        {
            queue_results(folder, 40);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("Sanitizer")));
    unsetenv("Q9_TEST_HD_EXIT_DIR");
}

}  // namespace
