// Reads a synthetic car of the game's full 466,944 bytes as the showroom
// does on the UI thread (LOD block 3, every list, the texture decoded), in
// turns with the VIF interpreter alone over the same mesh packets, in the
// same run. The counter "ratio" is the read's time over the interpreter's,
// the median of interleaved pairs (target: at most 1.3); "read_ms" must stay
// under 5.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/car.h"
#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/vif.h"
// The tests' builders, compiled into this program (the benchmarks are built
// without the tests).
#include "bench/bench_support.h"
#include "tests/common/car_builder.cpp"
#include "tests/common/raster_builder.cpp"

namespace {

struct Fixture {
    q9test::BuiltCar car;
    std::vector<size_t> packets;  // the packets read_car runs, in its order
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture out;
        q9test::CarSpec s;
        std::vector<uint32_t> texels(64 * 64);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(i * 2654435761u >> 9) & 0xFF;
        std::vector<uint32_t> palette(256);
        for (uint32_t j = 0; j < 256; ++j) palette[j] = 0x80000000u | j * 0x010203;
        s.raster =
            q9test::build_raster(q9test::texture(q9asset::kPsmT8, 64, 64, texels, true, q9asset::kPsmCt32, palette))
                .bytes;
        // A small LOD 0 and a LOD 3 that fills the rest: 18 lists of 4
        // entries, each a packet of three strips of 20 to 56 vertices.
        s.lods.push_back({0, {{0, -1, 127, {}}}});
        s.lods[0].lists[0].entries.push_back(
            {q9test::dma_ret_packet(q9test::car_vif({q9test::car_strip(12, 1)})), {}, 0, 0x80});
        q9test::CarLod lod3{3, {}};
        uint32_t seed = 2;
        for (int list = 0; list < 18; ++list) {
            q9test::CarList l{list, -1, 2, {}};
            for (int e = 0; e < 4; ++e) {
                std::vector<std::vector<q9test::CarVertex>> batches;
                for (int b = 0; b < 3; ++b, ++seed) batches.push_back(q9test::car_strip(20 + (seed * 7) % 37, seed));
                l.entries.push_back({q9test::dma_ret_packet(q9test::car_vif(batches)), {}, 0, 0x40});
            }
            lod3.lists.push_back(l);
        }
        s.lods.push_back(lod3);
        s.pad_to = 466944;
        out.car = q9test::build_car(s);
        if (out.car.bytes.size() != 466944) {
            std::fprintf(stderr, "bench_car: the fixture is %zu bytes, not 466944\n", out.car.bytes.size());
            std::abort();
        }
        out.packets.assign(out.car.packets.begin() + 1, out.car.packets.end());
        return out;
    }();
    return f;
}

q9asset::CarOptions showroom() {
    q9asset::CarOptions o;
    o.lod = 3;
    o.part_lists = o.instance_lists = 1;
    o.decode_texture = 1;
    return o;
}

void BM_ReadCar(benchmark::State& state) {
    const Fixture& f = fixture();
    q9asset::GsMemory gs;
    q9asset::Model model;
    std::string err;
    for (auto _ : state) {
        if (!q9asset::read_car(q9asset::Bytes(f.car.bytes), showroom(), gs, model, &err))
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(model.vertices.data());
    }
    state.counters["vertices"] = double(model.vertices.size());
    state.counters["file_KB"] = double(f.car.bytes.size()) / 1024;
}
BENCHMARK(BM_ReadCar)->Unit(benchmark::kMillisecond);

// The interpreter alone: each packet run from a fresh interpreter (reset,
// as read_car starts each entry) and flushed, with a kick that only looks at
// the batch size.
double interpret(const Fixture& f, q9asset::VifInterpreter& vif) {
    const q9asset::Bytes file(f.car.bytes);
    uint64_t n = 0;
    const q9asset::VifInterpreter::KickFn kick = [&n](const q9asset::VuMemory& vu, uint32_t itop,
                                                      q9asset::VifInterpreter::KickKind,
                                                      uint32_t) { n += itop + (vu.q[0][3] & 1); };
    for (size_t at : f.packets) {
        vif.reset();
        const size_t qwc = file.u32(at) & 0xFFFF;
        vif.run(file.data + at + 8, qwc * 16 + 8, kick, nullptr, 8);
        vif.flush(kick);
    }
    return double(n);
}

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using q9bench::median;

// Interleaved pairs (the interpreter, then read_car); the counters are
// medians over the pairs, so that a shared machine's changing load hits both
// sides alike: "ratio" of the wall times, "cpu_ratio" of the thread's
// processor times, and each side's wall time.
void BM_ReadCarBesideInterpreter(benchmark::State& state) {
    const Fixture& f = fixture();
    q9asset::GsMemory gs;
    q9asset::Model model;
    q9asset::VifInterpreter vif;
    std::vector<double> ours, theirs, ratio, cpu_ratio;
    for (auto _ : state) {
        const double c0 = thread_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(interpret(f, vif));
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = thread_cpu_seconds();
        q9asset::read_car(q9asset::Bytes(f.car.bytes), showroom(), gs, model);
        benchmark::DoNotOptimize(model.vertices.data());
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = thread_cpu_seconds();
        theirs.push_back(std::chrono::duration<double>(t1 - t0).count());
        ours.push_back(std::chrono::duration<double>(t2 - t1).count());
        ratio.push_back(ours.back() / theirs.back());
        cpu_ratio.push_back((c2 - c1) / (c1 - c0));
    }
    state.counters["ratio"] = median(ratio);
    state.counters["cpu_ratio"] = median(cpu_ratio);
    state.counters["read_ms"] = median(ours) * 1000;
    state.counters["vif_ms"] = median(theirs) * 1000;
}
BENCHMARK(BM_ReadCarBesideInterpreter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
