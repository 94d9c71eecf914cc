// CHD images through the disc layer: fixtures made by chdman, compared with
// the source files and with chdman's own extraction; reasons for images that
// do not open; the cache plan, read-ahead streams and compressed-byte window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "asset/chd_image.h"
#include "asset/disc.h"
#include "asset/disc_image.h"
#include "disc_support.h"

namespace disc = q9asset::disc;
using disc_test::TempDir;

namespace {

void expect_files_equal_source(const std::string& image) {
    for (const auto& f : disc_test::disc_set().files) {
        std::vector<uint8_t> got;
        ASSERT_TRUE(disc::read_file(image + "/" + f.rel, got)) << image << "/" << f.rel;
        EXPECT_EQ(got, f.bytes) << image << "/" << f.rel;
    }
}

std::string copy_patched(const TempDir& dir, const std::string& from, const std::string& name, size_t keep,
                         const std::vector<std::pair<size_t, std::string>>& patches) {
    std::vector<uint8_t> bytes = disc_test::read_bytes(from);
    if (keep < bytes.size()) bytes.resize(keep);
    for (const auto& [at, text] : patches) std::copy(text.begin(), text.end(), bytes.begin() + long(at));
    disc_test::write_bytes(dir.path() / name, bytes);
    return dir.str(name);
}

}  // namespace

TEST(ChdImages, EveryKindReadsAsItsSource) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    struct Case {
        std::string path;
        uint32_t sector_size, data_offset;
    } cases[] = {{s.chd1, 2448, 16}, {s.chd2, 2448, 24}, {s.chd_iso, 2448, 0}, {s.chd_dvd, 2048, 0}};
    for (const Case& c : cases) {
        EXPECT_TRUE(disc::is_chd(c.path));
        ASSERT_TRUE(disc::is_image(c.path)) << disc::image_error(c.path);
        EXPECT_EQ(disc::image_error(c.path), "");
        auto image = disc::open_image_uncached(c.path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->sector_size, c.sector_size) << c.path;
        EXPECT_EQ(image->data_offset, c.data_offset) << c.path;
        expect_files_equal_source(c.path);
        EXPECT_EQ(disc::file_size(c.path + "/data/globalus.bin"), 300000);
    }
}

TEST(ChdImages, BytesEqualChdmanExtraction) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    TempDir out;
    const std::string cue = out.str("x.cue"), bin = out.str("x.bin"), raw = out.str("x.raw");
    ASSERT_TRUE(disc_test::chdman("extractcd -f -i '" + s.chd2 + "' -o '" + cue + "' -ob '" + bin + "'"));
    ASSERT_TRUE(disc_test::chdman("extractraw -f -i '" + s.chd_dvd + "' -o '" + raw + "'"));
    for (const auto& [chd, extracted] : {std::pair{s.chd2, bin}, std::pair{s.chd_dvd, raw}}) {
        for (const auto& f : s.files) {
            std::vector<uint8_t> a, b;
            ASSERT_TRUE(disc::read_file(chd + "/" + f.rel, a));
            ASSERT_TRUE(disc::read_file(extracted + "/" + f.rel, b)) << extracted;
            EXPECT_EQ(a, b) << chd << "/" << f.rel;
        }
        EXPECT_EQ(disc_test::read_bytes(bin).size() % 2352, 0u);
    }
}

TEST(ChdImages, AudioTrackBeforeTheDataTrack) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    TempDir dir;
    // 150 audio frames round up to 152 in the CHD; the data track follows.
    disc_test::write_bytes(dir.path() / "audio.bin", disc_test::pattern(150 * 2352, 21));
    std::filesystem::copy_file(s.bin2, dir.path() / "data.bin");
    disc_test::write_bytes(dir.path() / "two.cue",
                           "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "FILE \"data.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n");
    disc_test::write_bytes(dir.path() / "audio.cue",
                           "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(disc_test::chdman("createcd -f -i '" + dir.str("two.cue") + "' -o '" + dir.str("two.chd") + "'"));
    ASSERT_TRUE(
        disc_test::chdman("createcd -f -i '" + dir.str("audio.cue") + "' -o '" + dir.str("audio.chd") + "'"));

    auto image = disc::open_image_uncached(dir.str("two.chd"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->base, 152u * 2448);
    EXPECT_EQ(image->data_offset, 24u);
    expect_files_equal_source(dir.str("two.chd"));

    const std::string audio = dir.str("audio.chd");
    EXPECT_FALSE(disc::is_image(audio));
    EXPECT_EQ(disc::image_error(audio), "The CHD image " + audio + " cannot be read: a CD image without a data track.");
}

TEST(ChdImages, ReasonsForImagesThatDoNotOpen) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    TempDir dir;
    const std::string child = dir.str("child.chd");
    ASSERT_TRUE(disc_test::chdman("createraw -f -hs 4096 -us 2048 -i '" + s.iso + "' -o '" + child + "' -op '" +
                               s.chd_dvd + "'"));
    const size_t size = disc_test::read_bytes(s.chd_iso).size();
    // The first track text lies at 124 + 16 in a chdman CD image.
    const std::vector<uint8_t> head = disc_test::read_bytes(s.chd_iso);
    const std::string meta(head.begin() + 140, head.begin() + 160);
    ASSERT_EQ(meta.substr(0, 8), "TRACK:1 ") << meta;

    struct Case {
        std::string path;
        std::string reason;  // empty: the reason only has to begin with prefix
        std::string prefix;
    } cases[] = {
        {child, "it is a CHD that needs its parent CHD (make a CHD of the whole disc)", ""},
        {copy_patched(dir, s.chd_iso, "cut.chd", size / 2, {}), "", "the image is damaged or cut short ("},
        {copy_patched(dir, s.chd_iso, "v6.chd", size, {{15, std::string(1, '\6')}}), "",
         "a kind of CHD this port does not read (libchdr: "},
        {copy_patched(dir, s.chd_iso, "tracks.chd", size, {{140, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMEZ"}}),
         "its CD track list is damaged", ""},
        {copy_patched(dir, s.chd_iso, "negative.chd", size, {{140, "TRACK:1 TYPE:MODE1 SUBTYPE:NONE FRAMES:-1 "}}),
         "its CD track list is damaged", ""},
        {copy_patched(dir, s.chd_iso, "hunk.chd", size, {{56, std::string("\0\x20\0\0", 4)}}),
         "the image is damaged or cut short (hunk size 2097152 is larger than 1048576 bytes)", ""},
        // Damage over the first hunks: the volume descriptor cannot be read.
        {copy_patched(dir, s.chd_iso, "front.chd", size, {{400, std::string(6000, '\x5A')}}),
         "a part of its data cannot be read: the image is damaged or cut short", ""},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(disc::is_image(c.path)) << c.path;
        const std::string head_text = "The CHD image " + c.path + " cannot be read: ";
        const std::string error = disc::image_error(c.path);
        if (!c.reason.empty()) {
            EXPECT_EQ(error, head_text + c.reason + ".");
        } else {
            EXPECT_EQ(error.rfind(head_text + c.prefix, 0), 0u) << error;
            EXPECT_EQ(error.back(), '.');
        }
    }
    // No CHD, or a CHD that opens: no text.
    EXPECT_EQ(disc::image_error(s.iso), "");
    EXPECT_EQ(disc::image_error(s.chd1), "");
    EXPECT_EQ(disc::image_error(dir.str("missing.chd")), "");
}

TEST(ChdImages, DamagedHunkFailsEveryReadButSpeaksOnce) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    TempDir dir;
    const std::vector<uint8_t> whole = disc_test::read_bytes(s.chd1);
    // GLOBALUS.BIN fills the middle of the image's hunks.
    const std::string path =
        copy_patched(dir, s.chd1, "damaged.chd", whole.size(), {{whole.size() / 2, std::string(64, '\x33')}});
    ASSERT_TRUE(disc::is_image(path)) << disc::image_error(path);
    disc::File f;
    ASSERT_TRUE(f.open(path + "/DATA/GLOBALUS.BIN"));
    std::vector<uint8_t> buf(f.size());
    testing::internal::CaptureStderr();
    EXPECT_EQ(f.read_at(0, buf.data(), buf.size()), -1);
    EXPECT_EQ(f.read_at(0, buf.data(), buf.size()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("rareru: " + path + ": hunk "), 0u) << err;
    EXPECT_NE(err.find("the image is damaged\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("rareru", 1), std::string::npos) << "printed twice: " << err;
    // The rest of the image still reads.
    std::vector<uint8_t> cnf;
    ASSERT_TRUE(disc::read_file(path + "/SYSTEM.CNF", cnf));
    EXPECT_EQ(cnf, s.files[0].bytes);
}

TEST(ChdImages, ReadsStopAtTheLogicalEnd) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    TempDir dir;
    // An odd count of 2048-byte units in 4096-byte hunks: the last hunk holds
    // half a hunk of padding past the image's logical end.
    std::vector<uint8_t> iso = disc_test::read_bytes(s.iso);
    if (iso.size() / 2048 % 2 == 0) iso.resize(iso.size() + 2048, 0);
    const std::string iso_path = dir.str("odd.iso"), chd_path = dir.str("odd.chd");
    disc_test::write_bytes(iso_path, iso);
    ASSERT_TRUE(disc_test::chdman("createraw -f -hs 4096 -us 2048 -i '" + iso_path + "' -o '" + chd_path + "'"));
    auto image = disc::open_image_uncached(chd_path);
    ASSERT_TRUE(image);
    const uint64_t end = iso.size();
    std::vector<uint8_t> buf(1000, 0xEE);
    ASSERT_EQ(disc::read_image_bytes(*image, end - 100, buf.data(), buf.size()), 100);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 100, iso.end() - 100));
    EXPECT_EQ(buf[100], 0xEE);  // nothing written past what was read
    EXPECT_EQ(disc::read_image_bytes(*image, end, buf.data(), 10), 0);
    EXPECT_EQ(disc::read_image_bytes(*image, end + 4096, buf.data(), 10), 0);
}

TEST(ChdImages, SmallCacheWithAndWithoutWorkers) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    // Eight hunks of cache, so reads evict and reuse buffers all the time.
    setenv("Q9_CHD_CACHE_KB", "1", 1);
    for (int threads : {1, 8}) {
        disc::chd_set_hardware_threads(threads);
        for (const std::string& path : {s.chd1, s.chd_dvd}) {
            auto image = disc::open_image_uncached(path);
            ASSERT_TRUE(image);
            for (const auto& f : s.files) {
                disc::File file;
                ASSERT_TRUE(file.open(path + "/" + f.rel));
                // Read through the cached image directly as well as through the table.
                std::vector<uint8_t> got(f.bytes.size());
                int64_t n = 0;
                for (size_t at = 0; at < got.size(); at += 3000) {
                    n += file.read_at(at, got.data() + at, std::min<size_t>(3000, got.size() - at));
                }
                EXPECT_EQ(n, int64_t(got.size()));
                EXPECT_EQ(got, f.bytes) << path << "/" << f.rel << " threads " << threads;
            }
            uint64_t hits = 0, misses = 0;
            disc::chd_get_cache_stats(disc::chd_image_handle(*image), &hits, &misses);
            EXPECT_EQ(disc::chd_get_cache_budget(disc::chd_image_handle(*image)), 256u * 1024);
        }
    }
    disc::chd_set_hardware_threads(-1);
    unsetenv("Q9_CHD_CACHE_KB");
}

TEST(ChdCachePlan, FromHunkSizeEnvironmentAndThreads) {
    struct Case {
        uint32_t hunk;
        const char* env;
        unsigned threads;
        uint64_t capacity;
        uint32_t ahead;
        int workers;
    } cases[] = {
        {19584, nullptr, 8, 3426, 107, 4},
        {4096, nullptr, 3, 16384, 512, 2},
        {2048 * 1024 / 4, nullptr, 8, 128, 4, 4},  // hunks over 419,430 bytes: 4 ahead
        {1 << 20, nullptr, 8, 64, 4, 4},
        {19584, "0", 8, 8, 2, 4},
        {19584, "lots", 8, 8, 2, 4},
        {19584, "", 8, 3426, 107, 4},
        {19584, "1024", 8, 53, 13, 4},
        {19584, nullptr, 1, 3426, 0, 0},
        {19584, nullptr, 0, 3426, 0, 0},
        {19584, nullptr, 2, 3426, 107, 1},
    };
    for (const Case& c : cases) {
        disc::ChdPlan p = disc::chd_cache_plan(c.hunk, c.env, c.threads);
        EXPECT_EQ(p.capacity, c.capacity) << c.hunk << " " << (c.env ? c.env : "-") << " " << c.threads;
        EXPECT_EQ(p.read_ahead, c.ahead) << c.hunk << " " << (c.env ? c.env : "-") << " " << c.threads;
        EXPECT_EQ(p.worker_limit, c.workers) << c.hunk << " " << c.threads;
    }
}

TEST(ChdReadStreams, SequentialReadersKeepTheirOwnStreams) {
    disc::ReadStreams rs;
    std::set<uint32_t> known;
    auto step = [&](uint32_t h) {
        std::vector<uint32_t> q = rs.step(h, 4, 100, [&](uint32_t u) { return known.count(u) != 0; });
        known.insert(q.begin(), q.end());
        return q;
    };
    using V = std::vector<uint32_t>;
    EXPECT_EQ(step(10), V{});  // a new stream: nothing yet
    EXPECT_EQ(step(10), V{});  // the same hunk again changes nothing
    EXPECT_EQ(step(11), (V{12, 13, 14, 15}));
    EXPECT_EQ(step(12), (V{16}));  // once ahead, one new hunk per step
    EXPECT_EQ(step(50), V{});      // a second reader elsewhere
    EXPECT_EQ(step(51), (V{52, 53, 54, 55}));
    EXPECT_EQ(step(13), (V{17}));  // the first keeps its own stream
    EXPECT_EQ(step(98), V{});
    EXPECT_EQ(step(99), V{});  // the end of the image bounds the request
    // Streams in use: 13, 51, 99. A fourth and a fifth reader: the fifth takes
    // the stream used least recently (51's).
    step(70);
    step(30);
    EXPECT_EQ(step(14), (V{18}));
    EXPECT_EQ(step(52), V{});  // 51's stream is gone: a new stream again
}

TEST(ChdWindow, BudgetsAndCounts) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(disc::chd_set_cache_budget(nullptr, 1 << 20), CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(disc::chd_get_cache_budget(nullptr), 0u);
    uint64_t hits = 7, misses = 7;
    disc::chd_get_cache_stats(nullptr, &hits, &misses);
    EXPECT_EQ(hits + misses, 0u);

    chd_error err;
    chd_file* chd = disc::chd_open_path(s.chd1.c_str(), &err);
    ASSERT_TRUE(chd) << chd_error_string(err);
    EXPECT_EQ(disc::chd_set_cache_budget(chd, 19583), CHDERR_NONE);  // below the hunk size
    EXPECT_EQ(disc::chd_get_cache_budget(chd), 0u);
    EXPECT_EQ(disc::chd_set_cache_budget(chd, 256 * 1024), CHDERR_NONE);
    EXPECT_EQ(disc::chd_get_cache_budget(chd), 256u * 1024);
    // Sequential hunks come from the window; the bytes equal a read without it.
    chd_file* plain = disc::chd_open_path(s.chd1.c_str(), &err);
    ASSERT_TRUE(plain);
    std::vector<uint8_t> a(19584), b(19584);
    const uint32_t count = chd_get_header(chd)->totalhunks;
    for (uint32_t h = 0; h < count; ++h) {
        ASSERT_EQ(chd_read(chd, h, a.data()), CHDERR_NONE) << h;
        ASSERT_EQ(chd_read(plain, h, b.data()), CHDERR_NONE) << h;
        ASSERT_EQ(a, b) << h;
    }
    disc::chd_get_cache_stats(chd, &hits, &misses);
    EXPECT_GE(misses, 1u);
    EXPECT_GT(hits, misses);
    // A read-ahead worker's batches lie one below the other, each read
    // upwards: the window moves back over the gap, so the later hunks of a
    // batch come from it.
    constexpr uint32_t kBatch = 4;
    const uint64_t hits_before = hits;
    for (uint32_t top = count; top >= kBatch; top -= kBatch) {
        for (uint32_t h = top - kBatch; h < top; ++h) {
            ASSERT_EQ(chd_read(chd, h, a.data()), CHDERR_NONE) << h;
            ASSERT_EQ(chd_read(plain, h, b.data()), CHDERR_NONE) << h;
            ASSERT_EQ(a, b) << h;
        }
    }
    disc::chd_get_cache_stats(chd, &hits, nullptr);  // an absent out-argument is skipped
    EXPECT_GE(hits - hits_before, count / kBatch) << count << " hunks";
    EXPECT_EQ(disc::chd_set_cache_budget(chd, 0), CHDERR_NONE);
    EXPECT_EQ(disc::chd_get_cache_budget(chd), 0u);
    chd_close(plain);
    chd_close(chd);
}

// ---------------------------------------------------------------- crafted version 4 images

namespace {

void put_be(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// A version 4 CHD without compression whose hunks are the 2048-byte sectors
// of volume; self[h] = s makes hunk h a copy of hunk s.
std::vector<uint8_t> v4_chd(const std::vector<uint8_t>& volume, const std::map<uint32_t, uint32_t>& self) {
    constexpr size_t kHeader = 108, kHunk = 2048;
    const uint32_t hunks = uint32_t(volume.size() / kHunk);
    const size_t data = kHeader + (size_t(hunks) + 1) * 16;
    std::vector<uint8_t> b(data + volume.size(), 0);
    std::memcpy(b.data(), "MComprHD", 8);
    put_be(b, 8, kHeader, 4);
    put_be(b, 12, 4, 4);
    put_be(b, 24, hunks, 4);
    put_be(b, 28, volume.size(), 8);
    put_be(b, 44, kHunk, 4);
    for (uint32_t h = 0; h < hunks; ++h) {
        const size_t e = kHeader + size_t(h) * 16;
        auto it = self.find(h);
        if (it != self.end()) {
            put_be(b, e, it->second, 8);
            b[e + 15] = 0x10 | 4;  // no CRC, copy of another hunk
        } else {
            put_be(b, e, data + size_t(h) * kHunk, 8);
            put_be(b, e + 12, kHunk & 0xFFFF, 2);
            b[e + 14] = uint8_t(kHunk >> 16);
            b[e + 15] = 0x10 | 2;  // no CRC, stored as is
        }
    }
    std::memcpy(b.data() + kHeader + size_t(hunks) * 16, "EndOfListCookie", 16);
    std::copy(volume.begin(), volume.end(), b.begin() + long(data));
    return b;
}

}  // namespace

TEST(ChdSelfReferences, FollowedOnlyBackwardsAndNotTooDeep) {
    // Root at 20; A.BIN at 22 (sector 23 is a copy of it); B.BIN at 30 and
    // C.BIN at 60, both zeros at the end of a chain of copies from 24.
    disc_test::IsoBuilder b(64);
    b.descriptor(16, 1, 20, 2048);
    b.descriptor(17, 255);
    b.dots(20, 20, 20);
    b.record(20, "A.BIN", 22, 4096, 0);
    b.record(20, "B.BIN", 30, 2048, 0);
    b.record(20, "C.BIN", 60, 2048, 0);
    const std::vector<uint8_t> a = disc_test::pattern(2048, 31);
    std::copy(a.begin(), a.end(), b.sector(22));
    std::copy(a.begin(), a.end(), b.sector(23));
    std::map<uint32_t, uint32_t> chain{{23, 22}};
    for (uint32_t h = 25; h < 64; ++h) chain[h] = h - 1;

    // Without read-ahead: a worker walking the chain in order would find each
    // source in its ring and decode even the deepest copy.
    disc::chd_set_hardware_threads(1);
    TempDir dir;
    struct Case {
        const char* what;
        std::map<uint32_t, uint32_t> self;
        bool opens;
    } cases[] = {
        {"plain", {}, true},
        {"copies", chain, true},
        {"a hunk that copies itself", {{16, 16}}, false},
        {"a copy of a later hunk", {{16, 17}, {17, 16}}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.str("v4-" + std::to_string(n++) + ".chd");
        disc_test::write_bytes(path, v4_chd(b.bytes, c.self));
        EXPECT_EQ(disc::is_image(path), c.opens) << c.what << ": " << disc::image_error(path);
        if (!c.opens) {
            EXPECT_EQ(disc::image_error(path), "The CHD image " + path +
                                                   " cannot be read: a part of its data cannot be read: the image is "
                                                   "damaged or cut short.");
        }
    }
    // Through the chain: a copy of a copy a few steps deep reads; 36 steps do not.
    const std::string copies = dir.str("v4-1.chd");
    std::vector<uint8_t> got;
    ASSERT_TRUE(disc::read_file(copies + "/A.BIN", got));
    std::vector<uint8_t> want = a;
    want.insert(want.end(), a.begin(), a.end());
    EXPECT_EQ(got, want);
    ASSERT_TRUE(disc::read_file(copies + "/B.BIN", got));
    EXPECT_EQ(got, std::vector<uint8_t>(2048, 0));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(disc::read_file(copies + "/C.BIN", got));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("hunk 60 of the CHD image cannot be read"),
              std::string::npos);
    disc::chd_set_hardware_threads(-1);
}

// ---------------------------------------------------------------- damaged images: never a crash, a hang or stale bytes

namespace {

uint64_t get_be(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
    return v;
}

std::string damaged_text(const std::string& path, const std::string& why) {
    return "The CHD image " + path + " cannot be read: the image is damaged or cut short (" + why + ").";
}

// Appends a metadata item (tag, no data, next) and gives its offset.
uint64_t append_metadata(std::vector<uint8_t>& b, const char* tag, uint64_t next) {
    const uint64_t at = b.size();
    b.resize(b.size() + 16, 0);
    std::memcpy(b.data() + at, tag, 4);
    put_be(b, size_t(at) + 8, next, 8);
    return at;
}

// CRC-16/CCITT (0x1021, starting at 0xFFFF), as a version 5 map keeps it.
uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    while (n--) {
        crc = uint16_t(crc ^ (*p++ << 8));
        for (int k = 0; k < 8; ++k) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8;
    void put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            if (value >> i & 1) bytes.back() |= uint8_t(0x80 >> used);
            ++used;
        }
    }
};

// A compressed version 5 map for hunks stored one after another from first,
// each compressed with codec 0: its 16-byte head and bit stream (a tree of 16
// four-bit codes, the types, then each hunk's 24-bit length and CRC).
struct MapHunk {
    uint32_t length;
    uint16_t crc;
};
std::vector<uint8_t> v5_map(const std::vector<MapHunk>& hunks, uint64_t first) {
    BitWriter w;
    for (int code = 0; code < 16; ++code) w.put(4, 4);
    for (size_t h = 0; h < hunks.size(); ++h) w.put(0, 4);
    std::vector<uint8_t> decoded;
    uint64_t offset = first;
    for (const MapHunk& h : hunks) {
        w.put(h.length, 24);
        w.put(h.crc, 16);
        const size_t at = decoded.size();
        decoded.resize(at + 12, 0);
        put_be(decoded, at + 1, h.length, 3);
        put_be(decoded, at + 4, offset, 6);
        put_be(decoded, at + 10, h.crc, 2);
        offset += h.length;
    }
    std::vector<uint8_t> map(16, 0);
    put_be(map, 0, w.bytes.size(), 4);
    put_be(map, 4, first, 6);
    put_be(map, 10, crc16(decoded.data(), decoded.size()), 2);
    map[12] = 24;  // length bits; no self or parent references
    map.insert(map.end(), w.bytes.begin(), w.bytes.end());
    return map;
}

}  // namespace

TEST(ChdDamage, FuzzFindingsAreDamagedImages) {
    // Found by fuzzing with libchdr instrumented: a hunk map whose Huffman
    // tree has three one-bit codes wrote two bytes past the decoder's lookup
    // table (and aborted a game-data check of the folder holding it); a
    // metadata item that names itself as the next one hung the track list.
    TempDir dir;
    struct Case {
        const char* file;
        const char* why;
    } cases[] = {{"overflow-map-tree", "libchdr: decompression error"},
                 {"loop-metadata-chain", "libchdr: invalid metadata"}};
    for (const Case& c : cases) {
        const std::string path = dir.str(std::string(c.file) + ".chd");
        std::filesystem::copy_file(std::string(Q9_TEST_SOURCE_DIR) + "/corpus/fuzz_chd/" + c.file, path);
        EXPECT_FALSE(disc::is_image(path)) << c.file;
        EXPECT_EQ(disc::image_error(path), damaged_text(path, c.why));
    }
}

TEST(ChdDamage, MapTreesThatOverfillTheirCodes) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    const std::vector<uint8_t> whole = disc_test::read_bytes(s.chd_dvd);
    const size_t tree = size_t(get_be(whole, 40, 8)) + 16;
    // Four-bit code lengths of the 16 hunk types, 1 escaping a length of 1
    // or a run: three codes of one bit; two of one bit and two of two.
    struct Case {
        const char* what;
        std::vector<uint8_t> bits;
    } cases[] = {{"1 1 1", {0x11, 0x11, 0x11, 0x10, 0xA0}}, {"1 1 2 2", {0x11, 0x11, 0x22, 0x10, 0x90}}};
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<uint8_t> b = whole;
        std::copy(c.bits.begin(), c.bits.end(), b.begin() + long(tree));
        const std::string path = dir.str(std::string(c.what) + ".chd");
        disc_test::write_bytes(path, b);
        EXPECT_EQ(disc::image_error(path), damaged_text(path, "libchdr: decompression error")) << c.what;
    }
}

TEST(ChdDamage, MetadataChainsThatLoopOrNeverEnd) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    TempDir dir;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;

    // A DVD image (no track list) with one item that names itself: the
    // search for a track item used to go round for ever.
    std::vector<uint8_t> dvd = disc_test::read_bytes(s.chd_dvd);
    ASSERT_EQ(get_be(dvd, 48, 8), 0u);
    put_be(dvd, 48, append_metadata(dvd, "DVD ", dvd.size()), 8);
    cases.emplace_back("self", dvd);

    // A CD image whose track item names itself (read as 256 copies of track
    // 1), and one whose track item and an item after it name each other.
    const std::vector<uint8_t> cd = disc_test::read_bytes(s.chd1);
    const size_t track = size_t(get_be(cd, 48, 8));
    ASSERT_EQ(std::string(cd.begin() + long(track), cd.begin() + long(track) + 4), "CHT2");
    std::vector<uint8_t> b = cd;
    put_be(b, track + 8, track, 8);
    cases.emplace_back("track-self", b);
    b = cd;
    put_be(b, track + 8, append_metadata(b, "XXXX", track), 8);
    cases.emplace_back("track-pair", b);

    // More items than any disc has, all different: the walk stops at 1024.
    b = dvd;
    uint64_t next = 0;
    for (int i = 0; i < 1100; ++i) next = append_metadata(b, "DVD ", next);
    put_be(b, 48, next, 8);
    cases.emplace_back("long", b);

    for (const auto& [name, bytes] : cases) {
        const std::string path = dir.str(name + ".chd");
        disc_test::write_bytes(path, bytes);
        EXPECT_EQ(disc::image_error(path), damaged_text(path, "libchdr: invalid metadata")) << name;
    }
}

TEST(ChdDamage, CodecNamedTwice) {
    // Slots naming one codec share its state in libchdr: set up twice, it
    // leaked and was then freed twice when the handle closed.
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    std::vector<uint8_t> b = disc_test::read_bytes(s.chd_dvd);
    ASSERT_EQ(std::string(b.begin() + 16, b.begin() + 32), "lzmazlibhuffflac");
    std::memcpy(b.data() + 24, "zlib", 4);
    TempDir dir;
    const std::string path = dir.str("twice.chd");
    disc_test::write_bytes(path, b);
    chd_error err;
    chd_file* chd = disc::chd_open_path(path.c_str(), &err);
    ASSERT_TRUE(chd) << chd_error_string(err);
    // Hunks the image stored with its third codec now fail; the others read.
    std::vector<uint8_t> hunk(4096);
    int read = 0;
    for (uint32_t h = 0; h < chd_get_header(chd)->totalhunks; ++h) read += chd_read(chd, h, hunk.data()) == CHDERR_NONE;
    EXPECT_GT(read, 0);
    chd_close(chd);
}

TEST(ChdDamage, HunksAreWrittenWholeOrTheReadFails) {
    TempDir dir;
    // Two CD frames' hunks compressed by CD-LZMA.
    std::vector<uint8_t> frames;
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> sector(2352, 0);
        std::fill(sector.begin() + 1, sector.begin() + 11, 0xFF);
        const int lba = i + 150;
        auto bcd = [](int v) { return uint8_t((v / 10) << 4 | (v % 10)); };
        sector[12] = bcd(lba / 4500);
        sector[13] = bcd(lba / 75 % 60);
        sector[14] = bcd(lba % 75);
        sector[15] = 1;
        for (size_t k = 16; k < 2064; ++k) sector[k] = uint8_t((k * 7 + size_t(i)) & 0x3F);
        frames.insert(frames.end(), sector.begin(), sector.end());
    }
    disc_test::write_bytes(dir.path() / "t.bin", frames);
    disc_test::write_bytes(dir.path() / "t.cue",
                           "FILE \"t.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(
        disc_test::chdman("createcd -f -c cdlz -i '" + dir.str("t.cue") + "' -o '" + dir.str("t.chd") + "'"));
    const std::vector<uint8_t> made = disc_test::read_bytes(dir.path() / "t.chd");

    chd_error err;
    chd_file* chd = disc::chd_open_path(dir.str("t.chd").c_str(), &err);
    ASSERT_TRUE(chd) << chd_error_string(err);
    const chd_header* header = chd_get_header(chd);
    ASSERT_EQ(header->compression[0], CHD_CODEC_CD_LZMA);
    ASSERT_EQ(header->hunkbytes, 19584u);
    const uint8_t* entry = header->rawmap;  // hunk 0: type, length, offset, CRC
    ASSERT_EQ(entry[0], 0);
    const uint32_t length = uint32_t(entry[1]) << 16 | uint32_t(entry[2]) << 8 | entry[3];
    uint64_t offset = 0;
    for (int i = 4; i < 10; ++i) offset = offset << 8 | entry[i];
    const uint16_t crc = uint16_t(entry[10] << 8 | entry[11]);
    std::vector<uint8_t> hunk0(19584);
    ASSERT_EQ(chd_read(chd, 0, hunk0.data()), CHDERR_NONE);
    chd_close(chd);
    const std::vector<uint8_t> bytes0(made.begin() + long(offset), made.begin() + long(offset + length));

    // Hunk 1 stores hunk 0's bytes again; in the damaged image its LZMA part
    // is cut in half (the length in its head says so) while the subcode part
    // stays whole. Decoded after hunk 0, the codec's buffer still holds hunk
    // 0, so the cut hunk used to read as a copy of it, CRC and all.
    const size_t base = size_t(bytes0[1]) << 8 | bytes0[2];
    std::vector<uint8_t> cut(bytes0.begin(), bytes0.begin() + 3);
    put_be(cut, 1, base / 2, 2);
    cut.insert(cut.end(), bytes0.begin() + 3, bytes0.begin() + 3 + long(base / 2));
    cut.insert(cut.end(), bytes0.begin() + 3 + long(base), bytes0.end());
    for (const auto& [name, second] : {std::pair{std::string("whole"), bytes0}, std::pair{std::string("cut"), cut}}) {
        std::vector<uint8_t> b(made.begin(), made.begin() + 124);
        put_be(b, 32, 2 * 19584, 8);  // logical bytes: two hunks
        put_be(b, 48, 0, 8);          // no metadata
        b.insert(b.end(), bytes0.begin(), bytes0.end());
        b.insert(b.end(), second.begin(), second.end());
        const std::vector<uint8_t> map = v5_map({{length, crc}, {uint32_t(second.size()), crc}}, 124);
        put_be(b, 40, b.size(), 8);
        b.insert(b.end(), map.begin(), map.end());
        const std::string path = dir.str(name + ".chd");
        disc_test::write_bytes(path, b);

        chd = disc::chd_open_path(path.c_str(), &err);
        ASSERT_TRUE(chd) << name << ": " << chd_error_string(err);
        std::vector<uint8_t> got(19584);
        EXPECT_EQ(chd_read(chd, 0, got.data()), CHDERR_NONE) << name;
        EXPECT_EQ(got, hunk0) << name;
        std::fill(got.begin(), got.end(), 0);
        if (name == "whole") {
            EXPECT_EQ(chd_read(chd, 1, got.data()), CHDERR_NONE);
            EXPECT_EQ(got, hunk0);
        } else {
            EXPECT_EQ(chd_read(chd, 1, got.data()), CHDERR_DECOMPRESSION_ERROR);
        }
        chd_close(chd);
    }

    // An image stored without compression and cut inside its last hunk: that
    // hunk fails instead of keeping what the buffer held.
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    const std::string plain = dir.str("plain.chd");
    ASSERT_TRUE(disc_test::chdman("createraw -f -c none -hs 4096 -us 2048 -i '" + s.iso + "' -o '" + plain + "'"));
    std::vector<uint8_t> b = disc_test::read_bytes(plain);
    // The map gives each stored hunk's place in hunks (0: not stored, zeros).
    const size_t map = size_t(get_be(b, 40, 8));
    const uint32_t hunks = uint32_t((get_be(b, 32, 8) + 4095) / 4096);
    uint32_t last = 0;
    for (uint32_t h = 0; h < hunks; ++h) {
        if (get_be(b, map + 4 * h, 4) > get_be(b, map + 4 * last, 4)) last = h;
    }
    ASSERT_EQ((get_be(b, map + 4 * last, 4) + 1) * 4096, b.size());
    b.resize(b.size() - 1000);
    disc_test::write_bytes(plain, b);
    chd = disc::chd_open_path(plain.c_str(), &err);
    ASSERT_TRUE(chd) << chd_error_string(err);
    std::vector<uint8_t> got(4096);
    EXPECT_EQ(chd_read(chd, 0, got.data()), CHDERR_NONE);
    EXPECT_EQ(chd_read(chd, last, got.data()), CHDERR_READ_ERROR);
    chd_close(chd);
}

TEST(ChdDamage, HeadersWithoutLogicalBytesAreEmpty) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    TempDir dir;
    const std::vector<uint8_t> dvd = disc_test::read_bytes(s.chd_dvd);
    std::vector<uint8_t> head(dvd.begin(), dvd.begin() + 124);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    std::vector<uint8_t> b = dvd;
    put_be(b, 32, 0, 8);
    cases.emplace_back("no logical bytes", b);
    b = dvd;
    put_be(b, 56, 0, 4);
    cases.emplace_back("no hunk size", b);
    // Only a header: no compression, no logical bytes, a map offset past the end.
    b = head;
    put_be(b, 16, 0, 8);
    put_be(b, 24, 0, 8);
    put_be(b, 32, 0, 8);
    put_be(b, 40, 1 << 20, 8);
    cases.emplace_back("header only", b);
    b = v4_chd(std::vector<uint8_t>(2048 * 4, 0), {});
    put_be(b, 28, 0, 8);
    cases.emplace_back("version 4", b);
    b = v4_chd(std::vector<uint8_t>(2048 * 4, 0), {});
    put_be(b, 24, 0, 4);
    cases.emplace_back("version 4 without hunks", b);
    for (const auto& [name, bytes] : cases) {
        const std::string path = dir.str(name + ".chd");
        disc_test::write_bytes(path, bytes);
        EXPECT_EQ(disc::image_error(path), "The CHD image " + path + " cannot be read: an empty CHD.") << name;
    }
}
