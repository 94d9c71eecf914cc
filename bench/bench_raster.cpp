// Decodes a texture dictionary of 200 mixed rasters (8-bit and 4-bit
// palettes, 32-bit texels, mip chains) with one reused GS memory, as the
// game's readers do. Reports rasters/s and the RGBA bytes produced per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/raster.h"
// The test's raster builder, compiled into this program (the benchmarks are
// built without the tests).
#include "tests/common/raster_builder.cpp"

namespace {

using namespace q9asset;

std::vector<uint8_t> mixed_dictionary() {
    std::vector<q9test::TxdItem> items;
    const uint32_t sizes[] = {32, 64, 128, 256};
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t w = sizes[i % 4], h = sizes[(i / 4) % 4];
        std::vector<uint32_t> texels(size_t(w) * h);
        for (size_t k = 0; k < texels.size(); ++k) texels[k] = uint32_t(k * 2654435761u >> 7);
        q9test::RasterSpec s;
        switch (i % 4) {
            case 0: {  // 8-bit palette
                std::vector<uint32_t> pal(256);
                for (uint32_t j = 0; j < 256; ++j) pal[j] = 0x80000000u | j * 0x010101;
                for (uint32_t& t : texels) t &= 0xFF;
                s = q9test::texture(kPsmT8, w, h, texels, true, kPsmCt32, pal);
                break;
            }
            case 1: {  // 4-bit palette
                std::vector<uint32_t> pal(16);
                for (uint32_t j = 0; j < 16; ++j) pal[j] = 0x8000 | j * 0x0421;
                for (uint32_t& t : texels) t &= 0xF;
                s = q9test::texture(kPsmT4, w, h, texels, true, kPsmCt16, pal, false, i % 16);
                break;
            }
            case 2:  // 32-bit
                s = q9test::texture(kPsmCt32, w, h, texels, true);
                break;
            default: {  // 32-bit with a mip chain of 4 levels beside level 0
                s = q9test::texture(kPsmCt32, w, h, texels, false);
                s.mip_levels = 4;
                MipBuffer mips[3];
                for (uint32_t l = 1; l <= 3; ++l) {
                    mips[l - 1] = {1024 + 256 * (l - 1), std::max<uint32_t>(1, (w >> l) / 64)};
                    q9test::Upload u;
                    u.dbp = mips[l - 1].tbp;
                    u.dbw = mips[l - 1].tbw;
                    u.w = std::max<uint32_t>(1, w >> l);
                    u.h = std::max<uint32_t>(1, h >> l);
                    u.pixels.assign(size_t(u.w) * u.h, 0x80FF8040u);
                    s.uploads.push_back(u);
                }
                s.miptbp1 = q9test::miptbp(mips);
                break;
            }
        }
        // Palettes right after the largest texture, as an upload packs them.
        if (s.uploads.size() == 2) {
            s.clut_base = 1024;
            s.uploads[1].dbp = 1024;
        }
        s.name = "tex" + std::to_string(i);
        items.push_back({i, q9test::build_raster(s).bytes});
    }
    return q9test::build_txd(items);
}

void BM_DecodeDictionary(benchmark::State& state) {
    static const std::vector<uint8_t> txd = mixed_dictionary();
    std::vector<TxdEntry> entries;
    std::string err;
    if (!read_txd(txd, entries, &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    GsMemory gs;
    DecodedRaster out;
    int64_t rasters = 0, bytes = 0;
    for (auto _ : state) {
        for (const TxdEntry& e : entries) {
            if (!decode_raster(txd, size_t(e.offset), gs, out, 0, &err)) {
                state.SkipWithError(err.c_str());
                return;
            }
            ++rasters;
            for (const Image& level : out.levels) bytes += int64_t(level.rgba.size());
        }
        benchmark::DoNotOptimize(out.levels.data());
    }
    state.counters["rasters/s"] = benchmark::Counter(double(rasters), benchmark::Counter::kIsRate);
    state.counters["MB/s RGBA"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeDictionary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
