// Reads a synthetic route of 200 units of 40 meshes each (every mesh two
// strip batches with coordinates, colours and normals), in turns with the
// VIF interpreter alone over the same mesh chains, in the same run. The
// counter "ratio" is the read's time over the interpreter's (target: at most
// 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/track.h"
#include "asset/vif.h"
// The tests' builders, compiled into this program (the benchmarks are built
// without the tests).
#include "tests/common/car_builder.cpp"
#include "tests/common/raster_builder.cpp"
#include "tests/common/track_builder.cpp"

namespace {

constexpr int kUnits = 200;
constexpr int kMeshes = 40;

const q9test::BuiltTrack& fixture() {
    static const q9test::BuiltTrack t = [] {
        q9test::TrackSpec s;
        s.textures.push_back(q9test::track_texture("road"));
        q9test::TrackMaterial m;
        m.frames = {0};
        s.materials = {m};
        for (int u = 0; u < kUnits; ++u) {
            q9test::TrackUnit unit;
            unit.slot_count = kMeshes;
            for (int i = 0; i < kMeshes; ++i) {
                const float x = float(u * 64 + i);
                q9test::TrackBatch a{q9test::track_ribbon(24 + (u + i) % 17, x, 0, 0), q9test::kV2_16, q9test::kV4_8,
                                     true};
                q9test::TrackBatch b{q9test::track_ribbon(16 + (u * 7 + i) % 23, x, 1, 0)};
                unit.meshes.push_back({q9test::track_chain({a, b}), {}});
                unit.slots.push_back(int8_t(i));
                unit.slot_materials.push_back(0);
            }
            s.units.push_back(std::move(unit));
        }
        return q9test::build_track(s);
    }();
    return t;
}

q9asset::TrackOptions unit_meshes() {
    q9asset::TrackOptions o;
    o.unit_meshes = 1;
    return o;
}

void BM_ReadTrack(benchmark::State& state) {
    const q9test::BuiltTrack& t = fixture();
    q9asset::GsMemory gs;
    q9asset::Model model;
    std::string err;
    for (auto _ : state) {
        if (!q9asset::read_track(t.static_dat, t.streamed, unit_meshes(), gs, model, &err))
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(model.vertices.data());
    }
    state.counters["vertices"] = double(model.vertices.size());
    state.counters["draws"] = double(model.draws.size());
    state.counters["streamed_KB"] = double(t.streamed.size()) / 1024;
}
BENCHMARK(BM_ReadTrack)->Unit(benchmark::kMillisecond);

// The interpreter alone: each chain run from a fresh interpreter and
// flushed, with a kick that only looks at the batch size.
double interpret(const q9test::BuiltTrack& t, q9asset::VifInterpreter& vif) {
    const q9asset::Bytes file(t.streamed);
    uint64_t n = 0;
    const q9asset::VifInterpreter::KickFn kick = [&n](const q9asset::VuMemory& vu, uint32_t itop,
                                                      q9asset::VifInterpreter::KickKind,
                                                      uint32_t) { n += itop + (vu.q[0][3] & 1); };
    for (size_t at : t.streamed_chains) {
        vif = q9asset::VifInterpreter();
        const size_t qwc = file.u32(at) & 0xFFFF;
        vif.run(file.data + at + 8, qwc * 16 + 8, kick, nullptr, 8);
        vif.flush(kick);
    }
    return double(n);
}

void BM_ReadTrackBesideInterpreter(benchmark::State& state) {
    const q9test::BuiltTrack& t = fixture();
    q9asset::GsMemory gs;
    q9asset::Model model;
    q9asset::VifInterpreter vif;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(interpret(t, vif));
        const auto t1 = std::chrono::steady_clock::now();
        q9asset::read_track(t.static_dat, t.streamed, unit_meshes(), gs, model);
        benchmark::DoNotOptimize(model.vertices.data());
        const auto t2 = std::chrono::steady_clock::now();
        theirs += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = ours / theirs;
    state.counters["read_ms"] = ours * 1000 / double(state.iterations());
    state.counters["vif_ms"] = theirs * 1000 / double(state.iterations());
}
BENCHMARK(BM_ReadTrackBesideInterpreter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
