// The raster walk of texture files and the prefetch: which rasters and
// palette variants are visited, what is loaded and prepared ahead, what is
// passed over, and how a prefetch is stopped.
#include "hd/hd_prefetch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "hd/hd_cache.h"
#include "hd/hd_textures.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"

namespace {

using namespace q9asset;
namespace fs = std::filesystem;

// Installs a replacer for a scope. Tests declare it after their HdTextures, so it is destroyed
// first and the hook never points at a dead object. The destructor sets null and not the earlier
// hook, so two of these must not be nested.
struct Installed {
    explicit Installed(HdHook* p) { set_hd_textures(p); }
    ~Installed() { set_hd_textures(nullptr); }
};

// The seed sets the step between texels, and a different seed gives a different raster and so a
// different key. The mask keeps the product out of the alpha byte: seed 1 makes the first texel 1
// * 7921, or 0x80001EF1 with the default alpha.
q9test::RasterSpec ct32_spec(uint32_t seed, bool tcc, uint32_t alpha = 0x80) {
    std::vector<uint32_t> texels(32 * 32);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = alpha << 24 | uint32_t((i + 1) * (seed * 2 + 7919) & 0xFFFFFF);
    return q9test::texture(kPsmCt32, 32, 32, texels, tcc);
}

constexpr size_t kCount = 24;

// A texture dictionary of kCount rasters, each with a 64 x 64 replacement of
// its own (PNG, or DXT5 DDS), made once per program.
struct Dictionary {
    q9test::TempDir dir;
    std::vector<uint8_t> txd;
    // Paths in raster order: files[i] replaces the i-th raster of txd, which the stage tests rely
    // on when they compare paths by index.
    std::vector<std::string> files;
};

// The first call makes both dictionaries, whichever is asked for. They are kept until the program
// ends, so the returned references stay valid in every test.
const Dictionary& dictionary(bool dds) {
    auto make = [](bool dds) {
        auto* d = new Dictionary;
        std::vector<q9test::TxdItem> items;
        for (uint32_t i = 0; i < kCount; ++i) {
            q9test::Decoded r;
            // The rasters with DDS replacements have no TCC, those with PNG replacements have it.
            q9test::decode_spec(ct32_spec(i, !dds), r);
            items.push_back({i, r.bytes});
            const fs::path file = d->dir / (q9test::key_stem(r) + (dds ? ".dds" : ".png"));
            d->files.push_back(file.string());
            const std::vector<uint8_t> pic = q9test::test_picture(64, 64, uint8_t(0x40 + i));
            EXPECT_TRUE(dds ? q9test::magick_write(file, 64, 64, pic, "", {"dds:compression=dxt5"})
                            : q9test::magick_write(file, 64, 64, pic, "PNG32:"));
        }
        d->txd = q9test::build_txd(items);
        return d;
    };
    static const Dictionary* png = make(false);
    static const Dictionary* bc = make(true);
    return dds ? *bc : *png;
}

HdPrefetchFiles as_files(const std::vector<uint8_t>& bytes) { return {{"TEST.TXD", bytes}}; }

TEST(HdEachRaster, FindsDictionaryEntriesElseHeadersEvery16Bytes) {
    const std::vector<uint8_t> a = q9test::build_raster(ct32_spec(1, true)).bytes;
    const std::vector<uint8_t> b = q9test::build_raster(ct32_spec(2, true)).bytes;
    const std::vector<uint8_t> txd = q9test::build_txd({{7, a}, {9, b}});
    std::vector<TxdEntry> entries;
    ASSERT_TRUE(read_txd(txd, entries));
    EXPECT_EQ(find_rasters(txd), (std::vector<uint64_t>{entries[0].offset, entries[1].offset}));

    std::vector<uint8_t> loose(16, 0);
    loose.insert(loose.end(), a.begin(), a.end());
    // Rounds up to a multiple of 16 and adds 8, so the second header starts half way between two
    // steps of the scan. A size of 1000 would become 1008 and then 1016.
    loose.resize((loose.size() + 15) / 16 * 16 + 8, 0);
    const uint64_t odd = loose.size();
    loose.insert(loose.end(), b.begin(), b.end());
    RasterHeader h;
    ASSERT_TRUE(read_raster_header(loose, size_t(odd), h)) << "the second header is there, at 8 past 16";
    // Without a dictionary the scan looks at offsets 0, 16, 32 and so on. The first raster sits at
    // 16 behind the zeros; the second is a readable header but lies between two steps.
    EXPECT_EQ(find_rasters(loose), std::vector<uint64_t>{16});
    EXPECT_TRUE(find_rasters(std::vector<uint8_t>(100, 0)).empty());
}

TEST(HdEachRaster, VisitsEveryPaletteVariantWithTheHookOff) {
    // Each texel has index 1, and the palettes differ in entry 1 alone (0x11, 0x22, 0x33 in the
    // red byte), so the first byte of a decoded level tells which palette was used.
    q9test::RasterSpec s = q9test::texture(kPsmT4, 8, 8, std::vector<uint32_t>(64, 1), true, kPsmCt32, {0, 0x80000011});
    s.uploads.push_back(q9test::palette_upload(kPsmT4, kPsmCt32, q9test::kTestClutBase + 0x10, {0, 0x80000022}, false));
    s.uploads.push_back(q9test::palette_upload(kPsmT4, kPsmCt32, q9test::kTestClutBase + 0x20, {0, 0x80000033}, false));
    s.palette_count = 3;
    s.palette_offsets[1] = 0x10;
    s.palette_offsets[2] = 0x20;
    const std::vector<uint8_t> three = q9test::build_raster(s).bytes;
    // The same uploads with a count of zero: the walk must still visit the raster once, as a
    // single variant.
    s.palette_count = 0;
    const std::vector<uint8_t> none = q9test::build_raster(s).bytes;

    HdTextures hd;  // installed, but never offered a raster of the walk
    Installed installed(&hd);
    GsMemory gs;
    std::vector<HdRasterVariant> seen;
    // Moves the variant out of the walk's hands and returns true to go on; returning false ends
    // the walk.
    auto keep = [&](HdRasterVariant& v) {
        EXPECT_EQ(hd_textures(), nullptr) << "the hook is off during the walk";
        seen.push_back(std::move(v));
        return true;
    };
    // The result counts rasters, not variants: one raster here, though the callback runs three
    // times.
    EXPECT_EQ(hd_each_raster(three, gs, keep, false), 1u);
    ASSERT_EQ(seen.size(), 3u);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(seen[size_t(v)].variant, v);
        EXPECT_EQ(seen[size_t(v)].variants, 3);
        EXPECT_EQ(seen[size_t(v)].palette_offset, uint32_t(0x10 * v));
        EXPECT_EQ(seen[size_t(v)].decoded, 1);
        EXPECT_EQ(seen[size_t(v)].candidates.size(), 1u);
    }
    EXPECT_EQ(seen[1].raster.levels[0].rgba[0], 0x22);
    // The palette is part of a candidate's key, so a pack can hold a different replacement for
    // each variant.
    EXPECT_NE(seen[0].candidates[0].palette_hash, seen[1].candidates[0].palette_hash);
    EXPECT_EQ(hd_textures(), &hd) << "the no-hook flag is restored";

    seen.clear();
    EXPECT_EQ(hd_each_raster(none, gs, keep, true), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].variants, 1);

    // A callback that stops at the second raster: both headers were counted.
    const std::vector<uint8_t> txd = q9test::build_txd({{1, none}, {2, none}, {3, none}});
    // The first call returns true and the second false, so the third raster is never reached; the
    // second is counted because counting comes before its callback.
    int calls = 0;
    EXPECT_EQ(hd_each_raster(
                  txd, gs, [&](HdRasterVariant&) { return ++calls < 2; }, false),
              2u);
    // A callback that throws: the flag is restored all the same.
    EXPECT_THROW(hd_each_raster(
                     txd, gs, [](HdRasterVariant&) -> bool { throw std::runtime_error("x"); }, false),
                 std::runtime_error);
    EXPECT_EQ(hd_textures(), &hd);
}

TEST(HdEachRaster, AnUndecodableRasterComesWithItsReason) {
    const q9test::BuiltRaster built = q9test::build_raster(ct32_spec(3, true));
    std::vector<uint8_t> bytes = built.bytes;
    // The header stays readable, so the raster is still found and counted, and just its decode
    // fails.
    q9test::set_u32(bytes, built.entry(0) + 48, 0);  // the DMAref tag is gone
    GsMemory gs;
    std::vector<HdRasterVariant> seen;
    EXPECT_EQ(hd_each_raster(
                  bytes, gs,
                  [&](HdRasterVariant& v) {
                      seen.push_back(v);
                      return true;
                  },
                  true),
              1u);
    ASSERT_EQ(seen.size(), 1u);
    // A callback has to look at decoded before it touches the raster: on failure there are no
    // levels and no candidates, only the error text.
    EXPECT_EQ(seen[0].decoded, 0);
    EXPECT_FALSE(seen[0].error.empty());
    EXPECT_TRUE(seen[0].raster.levels.empty());
    EXPECT_TRUE(seen[0].candidates.empty());
}

TEST(HdPrefetch, UncompressedLoadsEveryFileWithItsPictureAndNoChain) {
    const Dictionary& d = dictionary(false);
    HdTextures hd;
    ASSERT_TRUE(hd.open(d.dir.str()));
    // Starts as true so that the check below proves the call wrote false, and did not just leave
    // the variable alone.
    bool cancelled = true;
    EXPECT_EQ(hd.prefetch_data(as_files(d.txd), 4, {}, 0, &cancelled), kCount);
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(hd.source_count(), kCount);
    EXPECT_EQ(hd.stats().decoded, kCount);
    // Compression is off, so the hook will want pixels and a chain would be work for nothing.
    EXPECT_TRUE((hd.chain_count() == 0));
    for (const auto& s : hd.loaded_sources()) EXPECT_TRUE(s.second && s.second->decoded) << s.first;
    // The hook finds them loaded.
    Installed installed(&hd);
    GsMemory gs;
    DecodedRaster r;
    std::vector<TxdEntry> entries;
    ASSERT_TRUE(read_txd(d.txd, entries));
    ASSERT_TRUE(decode_raster(d.txd, size_t(entries[5].offset), gs, r, 0));
    EXPECT_TRUE(r.hd_applied);
    EXPECT_EQ(hd.stats().decoded, kCount) << "nothing loaded again";
    // A second prefetch finds everything in sources.
    EXPECT_EQ(hd.prefetch_data(as_files(d.txd), 4), 0u);
}

TEST(HdPrefetch, CompressedBuildsTheChainsTheHookThenUses) {
    const Dictionary& d = dictionary(true);
    // The switch is global and the prefetch reads it to choose between pictures and chains, so it
    // is set before the pack is opened and put back at the end.
    set_hd_compressed(true);
    HdTextures hd;
    ASSERT_TRUE(hd.open(d.dir.str()));
    EXPECT_EQ(hd.prefetch_data(as_files(d.txd), 8), kCount);
    EXPECT_EQ(hd.chain_count(), kCount);
    for (const auto& s : hd.loaded_sources()) EXPECT_FALSE(s.second->decoded) << "the chains are all the hook needs";
    {
        Installed installed(&hd);
        // The tests that expect block levels from a decode open this scope as well as setting the
        // switch.
        HdCompressScope scope;
        GsMemory gs;
        DecodedRaster r;
        std::vector<TxdEntry> entries;
        ASSERT_TRUE(read_txd(d.txd, entries));
        ASSERT_TRUE(decode_raster(d.txd, size_t(entries[7].offset), gs, r, 0));
        EXPECT_TRUE(r.hd_applied);
        EXPECT_EQ(r.levels[0].format, kImageBc3);
        // An exact zero can be asked for because the time is a sum nothing was added to. The
        // chains the prefetch built are not counted in it.
        EXPECT_EQ(hd.stats().chain_ms, 0.0) << "no chain built in the hook";
    }
    set_hd_compressed(false);
}

TEST(HdPrefetch, AReplacementTheDiskCacheHoldsIsNotLoaded) {
    const Dictionary& d = dictionary(false);
    q9test::TempDir cache;
    set_hd_cache_dir(cache.str());
    std::vector<TxdEntry> entries;
    ASSERT_TRUE(read_txd(d.txd, entries));
    {
        HdTextures first;
        ASSERT_TRUE(first.open(d.dir.str()));
        // This decode makes the result for raster 0 and hands it to the cache; the other 23
        // rasters stay unknown to the cache.
        Installed installed(&first);
        GsMemory gs;
        DecodedRaster r;
        ASSERT_TRUE(decode_raster(d.txd, size_t(entries[0].offset), gs, r, 0));
    }
    // The cache is written behind the decode, so without this wait the next replacer might not
    // find the entry and would load all 24 files.
    ASSERT_TRUE(hd_cache_flush(5000));
    HdTextures hd;
    ASSERT_TRUE(hd.open(d.dir.str()));
    EXPECT_EQ(hd.prefetch_data(as_files(d.txd), 4), kCount - 1);
    EXPECT_FALSE(hd.has_source(d.files[0]));
    // The cache counters outlive a replacer, so the test compares with a snapshot taken before the
    // decode.
    const HdCacheStats s0 = hd_cache_stats();
    {
        Installed installed(&hd);
        GsMemory gs;
        DecodedRaster r;
        ASSERT_TRUE(decode_raster(d.txd, size_t(entries[0].offset), gs, r, 0));
        EXPECT_TRUE(r.hd_applied);
    }
    EXPECT_EQ(hd_cache_stats().read - s0.read, 1u) << "served from the cache";
    hd_cache_flush(5000);
    set_hd_cache_dir("");
}

TEST(HdPrefetch, StoppingEarlyKeepsWhatWasLoaded) {
    const Dictionary& d = dictionary(false);
    HdTextures hd;
    ASSERT_TRUE(hd.open(d.dir.str()));
    // Asked before the file, before each of its rasters, then before each
    // item: the sixth item is refused.
    int asked = 0;
    bool cancelled = false;
    // Of the calls 1 goes to the file, 24 to its rasters and 5 to items, so 30 are granted and the
    // 31st is refused. One worker keeps that order fixed and lets asked be a plain int.
    EXPECT_EQ(hd.prefetch_data(
                  as_files(d.txd), 1, [&] { return ++asked <= int(1 + kCount + 5); }, 0, &cancelled),
              5u);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(hd.source_count(), 5u);
    EXPECT_EQ(hd.stats().decoded, 5u);

    HdTextures timed;
    ASSERT_TRUE(timed.open(d.dir.str()));
    HdPrefetchFiles many;
    // Twenty names for the same dictionary make 480 rasters to scan, enough work for the limit of
    // 1 to run out, but still just 24 different files to load.
    for (int i = 0; i < 20; ++i) many.push_back({"T" + std::to_string(i), d.txd});
    cancelled = false;
    const size_t loaded = timed.prefetch_data(many, 2, {}, 1, &cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_LT(loaded, kCount);
    // What was loaded before the limit is stored, as after a refusal by the callback.
    EXPECT_EQ(timed.source_count(), loaded);
}

TEST(HdPrefetch, AtMost16WorkersAndTheCallerAlone) {
    const Dictionary& d = dictionary(false);
    // Pairs of the thread count asked for and the most threads allowed: 40 is cut to 16, while 0
    // and 1 both leave the work to the calling thread.
    for (const auto& [threads, most] : {std::pair{40, 16}, std::pair{0, 1}, std::pair{1, 1}}) {
        HdTextures hd;
        ASSERT_TRUE(hd.open(d.dir.str()));
        std::mutex m;
        std::set<std::thread::id> ids;
        hd.prefetch_data(as_files(d.txd), threads, [&] {
            // The callback runs on the workers at the same time, so the set needs the lock.
            std::lock_guard<std::mutex> lock(m);
            ids.insert(std::this_thread::get_id());
            return true;
        });
        EXPECT_LE(ids.size(), size_t(most)) << threads;
        if (most == 1) {
            // With one thread allowed, the id has to be the caller's own: no worker is started in
            // its place.
            EXPECT_EQ(*ids.begin(), std::this_thread::get_id());
        }
        EXPECT_EQ(hd.source_count(), kCount);
    }
}

// The stages of one call, run one by one on this thread.
TEST(HdPrefetchStages, ListScanGatherLoadFinish) {
    const Dictionary& d = dictionary(false);
    // Two names for the same bytes, so the later stages have duplicates to merge.
    const HdPrefetchFiles files = {{"A.TXD", d.txd}, {"B.TXD", d.txd}};
    HdTextures none;
    EXPECT_FALSE(HdPrefetchRun(none, files).begin()) << "no pack";
    HdTextures hd;
    ASSERT_TRUE(hd.open(d.dir.str()));
    HdPrefetchRun run(hd, files);
    ASSERT_TRUE(run.begin());

    // Every raster of both files, in file and directory order.
    run.list();
    const std::vector<uint64_t> offsets = find_rasters(d.txd);
    // 24 rasters in each of two files make 48 units; unit 30 is file 1, raster 6.
    ASSERT_EQ(run.units.size(), 2 * kCount);
    for (size_t i = 0; i < run.units.size(); ++i) {
        EXPECT_EQ(run.units[i].file, i / kCount) << i;
        EXPECT_EQ(run.units[i].offset, offsets[i % kCount]) << i;
    }
    // Each raster finds its own replacement, none loaded yet.
    run.scan();
    for (size_t i = 0; i < run.units.size(); ++i) {
        ASSERT_TRUE(run.units[i].done) << i;
        ASSERT_EQ(run.units[i].found.size(), 1u) << i;
        EXPECT_EQ(run.units[i].found[0].path, d.files[i % kCount]) << i;
    }
    // One item per file, whichever dictionary named it; uncompressed, the
    // picture and no chain.
    run.gather();
    // The 48 units name 24 different files, so gathering halves them and keeps the order in which
    // the files were first found.
    ASSERT_EQ(run.items.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(run.items[i].path, d.files[i]);
        EXPECT_TRUE(run.items[i].want_picture);
        EXPECT_TRUE(run.items[i].jobs.empty());
    }
    // Loaded, and in the replacer only once finished.
    run.load();
    for (size_t i = 0; i < kCount; ++i) {
        // sources and attempted run parallel to items: the same index means the same file.
        EXPECT_TRUE(run.sources[i] && run.sources[i]->decoded) << i;
        EXPECT_EQ(run.attempted[i], 1) << i;
    }
    // The loaded sources still belong to the run. Only finish hands them to the replacer, which
    // lets it drop them if the pack was opened again meanwhile.
    EXPECT_EQ(hd.source_count(), 0u);
    EXPECT_EQ(run.finish(), kCount);
    EXPECT_EQ(hd.source_count(), kCount);
    EXPECT_EQ(hd.stats().decoded, kCount);

    // A second call's scan finds everything loaded.
    HdPrefetchRun again(hd, files);
    ASSERT_TRUE(again.begin());
    again.list();
    again.scan();
    // Done with nothing found is the mark of a raster that was looked at and needs no load, so a
    // further gather would have no items.
    for (const HdPrefetchRun::Unit& u : again.units) EXPECT_TRUE(u.done && u.found.empty());
}

TEST(HdPrefetchStages, CompressedItemsAskEachChainOnceAndTheLoadStoresIt) {
    const Dictionary& d = dictionary(true);
    set_hd_compressed(true);
    HdTextures hd;
    ASSERT_TRUE(hd.open(d.dir.str()));
    const HdPrefetchFiles files = {{"A.TXD", d.txd}, {"B.TXD", d.txd}};
    HdPrefetchRun run(hd, files);
    ASSERT_TRUE(run.begin());
    run.list();
    run.scan();
    run.gather();
    ASSERT_EQ(run.items.size(), kCount);
    for (const HdPrefetchRun::Item& item : run.items) {
        EXPECT_FALSE(item.want_picture) << item.path;
        // A job is the second half of the chain's key. Both dictionaries hold the same raster, so
        // the two requests give one key and are merged; otherwise the chain would be built twice.
        ASSERT_EQ(item.jobs.size(), 1u) << "both dictionaries ask the same chain: " << item.path;
        EXPECT_EQ(item.jobs[0].second, hd_chain_key(item.path, item.jobs[0].first));
    }
    run.load();
    // Unlike sources, chains reach the replacer during the load, before finish is called.
    EXPECT_EQ(hd.chain_count(), kCount) << "chains are stored as they are built";
    EXPECT_EQ(run.finish(), kCount);
    set_hd_compressed(false);
}

TEST(HdPrefetchStages, AnOpenAfterTheBeginOvertakesTheCall) {
    const Dictionary& d = dictionary(false);
    const HdPrefetchFiles files = as_files(d.txd);
    HdTextures hd;
    ASSERT_TRUE(hd.open(d.dir.str()));
    HdPrefetchRun run(hd, files);
    ASSERT_TRUE(run.begin());
    run.list();
    // Opening the same folder again is enough: the run belongs to the open that was current at its
    // begin, not to the path.
    ASSERT_TRUE(hd.open(d.dir.str()));
    run.scan();
    EXPECT_TRUE(run.overtaken);
    run.gather();
    // A scan that was overtaken leaves nothing to gather, so no file is loaded for the old pack.
    EXPECT_TRUE(run.items.empty());

    // Overtaken after the load: the files were loaded, the replacer keeps none.
    HdPrefetchRun late(hd, files);
    ASSERT_TRUE(late.begin());
    late.list();
    late.scan();
    late.gather();
    late.load();
    ASSERT_TRUE(hd.open(d.dir.str()));
    // finish reports the files loaded, here 24, even though it stores none of them; a caller must
    // not take the result for the number of sources kept.
    EXPECT_EQ(late.finish(), kCount);
    EXPECT_EQ(hd.source_count(), 0u);
    EXPECT_EQ(hd.stats().decoded, 0u);
}

TEST(HdPrefetch, NothingWithoutAPackOrAnInstalledReplacer) {
    HdTextures hd;
    // This replacer was never opened, so there is no pack to look in.
    EXPECT_EQ(hd.prefetch_data(as_files(dictionary(false).txd), 4), 0u);
    EXPECT_EQ(hd_prefetch({"/nowhere"}), 0u);
    // Starts as true, so the call is shown to clear it even when it returns at once.
    bool cancelled = true;
    EXPECT_EQ(hd_prefetch_data({}, {}, 0, &cancelled), 0u);
    EXPECT_FALSE(cancelled);
}

}  // namespace
