// One frame of the particle effects with the VU float rules: 2,000 popcorn
// particles (simulated and projected in batches of 20 groups) and 4 spark
// banks of 400 sparks over 17 segments; in turns with the same arithmetic in
// plain IEEE float, in the same run. The counter "ratio" is the VU version's
// time over the plain one's (target: at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "asset/effects_packets.h"
#include "asset/effects_particles.h"
#include "asset/vu_float.h"

namespace {

using namespace q9asset;

// Both counts have to stay multiples of 4, because particles are stored four to a group: 2,000
// make 500 groups and 400 make 100.
constexpr int kParticles = 2000;
constexpr int kSparksPerBank = 400;

struct Scene {
    PopcornSetup popcorn;
    SparkVuStatic sparks;
    std::vector<uint32_t> particle_groups;
    std::vector<uint32_t> bank_groups[4];
};

// Makes count groups of four particles. Words 0 to 3 hold the four times; particle k then has four
// words from 4 + 8 * k (start position, with a floor height in the fourth) and four from 8 + 8 * k
// (velocity). Both versions of the frame read this layout.
std::vector<uint32_t> groups(std::mt19937& rng, int count, float t_lo, float t_hi) {
    std::uniform_real_distribution<float> u(0, 1);
    // Values are stored as bit patterns, so that the VU functions and the plain code start from
    // identical words.
    auto in = [&](float lo, float hi) { return float_bits(lo + (hi - lo) * u(rng)); };
    std::vector<uint32_t> g(size_t(count) * kParticleGroupWords);
    for (int i = 0; i < count; ++i) {
        uint32_t* gr = &g[size_t(i) * kParticleGroupWords];
        for (int k = 0; k < 4; ++k) {
            gr[k] = in(t_lo, t_hi);
            // Braced lists are evaluated from left to right, so the random numbers are drawn in a
            // fixed order. The last range, -4 to -3, is the floor that y is later held above.
            const uint32_t a[4] = {in(-20, 20), in(-2, 4), in(20, 80), in(-4, -3)};
            const uint32_t b[4] = {in(-2, 2), in(-2, 2), in(-2, 2), 0};
            std::memcpy(gr + 4 + 8 * k, a, 16);
            std::memcpy(gr + 8 + 8 * k, b, 16);
        }
    }
    return g;
}

// The scene is built once, on the first call, and both benchmarks share it. The generator's seed
// is fixed, so the data does not change from run to run.
const Scene& scene() {
    static const Scene s = [] {
        Scene s;
        PopcornParams p;
        auto pf = [&](int i, float v) { p.p[i] = float_bits(v); };
        pf(3, 6.0f);
        pf(4, 1.0f);
        for (int k = 0; k < 4; ++k) {
            pf(5 + k, 1.0f);
            pf(9 + k, 0.25f);
            pf(13 + k, 0.8f);
        }
        pf(17, 1000.0f);
        PopcornCamera c;
        const float view[12] = {0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 1, 0, 0, 0};
        for (int i = 0; i < 12; ++i) c.c[i] = float_bits(view[i]);
        c.c[13] = c.c[14] = c.c[15] = float_bits(1.0f);
        c.c[16] = float_bits(500.0f);
        const uint32_t scale[4] = {float_bits(640), float_bits(448), float_bits(1e5f), 0};
        const uint32_t offset[4] = {float_bits(2048), float_bits(2048), 0, 0}, zero[4] = {};
        // The plain version reads its constants from this finished block too, so the set-up is
        // shared and is in neither version's time.
        s.popcorn =
            popcorn_setup(popcorn_vu_static(p, c, float_bits(-9.8f), scale, offset, zero, float_bits(10.0f), 0));

        SparkParams sp;
        sp.p[22] = float_bits(0.5f);
        sp.p[23] = float_bits(1.0f);
        sp.p[20] = float_bits(-9.8f);
        SparkFrame frames[kSparkFrames];
        for (int k = 0; k < kSparkFrames; ++k) {
            float* f = frames[k].f;
            f[0] = 1;
            f[5] = 1;
            f[10] = 0.5f;
            f[11] = 1;
            f[16] = f[17] = 1;
            f[18] = f[19] = 320;
            // Frames go back in time by 0.02 each: 10, 9.98, and so on to 9.66 at k = 17. Spark
            // times are drawn up to 9.6, so sparks are already in flight at these frames.
            f[20] = 10.0f - 0.02f * float(k);
        }
        const uint32_t screen[4] = {float_bits(2048), float_bits(2048), 0, float_bits(1e5f)};
        s.sparks = spark_vu_static(sp, float_bits(0.01f), 0, screen, zero, frames);
        std::mt19937 rng(61);
        // groups() takes a number of groups, not of particles, hence the division by 4.
        s.particle_groups = groups(rng, kParticles / 4, 4.5f, 10.0f);
        for (auto& bank : s.bank_groups) bank = groups(rng, kSparksPerBank / 4, 0.0f, 9.6f);
        return s;
    }();
    return s;
}

// ------------------------------------------------ the VU version, as called

size_t vu_frame(const Scene& s) {
    // Counts the sprites and quads that come out. The callers report the sum, which shows that the
    // work was really done.
    size_t made = 0;
    std::vector<PopcornParticle> parts;
    std::vector<PopcornSprite> sprites;
    // This state lives outside the loop because the texture coordinates carry on from one batch to
    // the next.
    PopcornStState st = popcorn_st_start(s.popcorn);
    for (const PopcornBatch& b : popcorn_batches(kParticles)) {
        popcorn_particles(s.popcorn, s.particle_groups.data() + size_t(b.first_group) * kParticleGroupWords,
                          b.group_count, nullptr, parts);
        popcorn_project(s.popcorn, parts, st, sprites);
        made += sprites.size();
    }
    std::vector<SparkSegment> segs;
    std::vector<SparkQuad> quads;
    // Segment b joins frames b and b + 1, so every bank goes through all segments and a spark can
    // give one quad in each.
    for (const auto& bank : s.bank_groups)
        for (int b = 0; b < kSparkSegments; ++b) {
            spark_segments(s.sparks, b, 1000, bank.data(), kSparksPerBank / 4, segs);
            spark_project(s.sparks, b, segs, quads);
            made += quads.size();
        }
    return made;
}

// ------------------------------------- the same arithmetic in IEEE floats

float f(uint32_t b) { return bits_float(b); }
// Clamps before the cast, since converting a float outside the int32_t range is undefined.
// 2147483520 is the largest float below 2^31. A NaN also ends up there, because fmin returns its
// other argument.
int32_t to_int(float x) { return int32_t(std::fmax(std::fmin(x, 2147483520.0f), -2147483648.0f)); }

// Multiplies by a 4 x 4 matrix stored by columns, taking the point's w as 1: p[3] is not read, as
// it holds the floor height. With m[0] = m[5] = 1, m[10] = 0.5, m[11] = 1 and the rest zero, (2,
// 3, 40) becomes (2, 3, 20, 40).
void plain_clip(const float* m, const float* p, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = m[8 + i] * p[2] + (m[4 + i] * p[1] + (m[12 + i] + m[i] * p[0]));
}
// Compares x, y and z with the magnitude of w. A point exactly on a plane counts as inside.
bool plain_outside(const float* c) {
    const float h = std::fabs(c[3]);
    return c[2] > h || c[2] < -h || c[1] > h || c[0] > h || c[0] < -h || c[1] < -h;
}

// Does the steps of vu_frame inline, with the same batches, groups and constant blocks. A change
// to the work in one version has to be made in the other, or the ratio compares different things.
size_t plain_frame(const Scene& scene) {
    size_t made = 0;
    const float* s = scene.popcorn.s;
    std::vector<PopcornParticle> parts;
    std::vector<PopcornSprite> sprites;
    PopcornStState st = popcorn_st_start(scene.popcorn);
    for (const PopcornBatch& b : popcorn_batches(kParticles)) {
        parts.clear();
        const uint32_t* gs = scene.particle_groups.data() + size_t(b.first_group) * kParticleGroupWords;
        for (int g = 0; g < b.group_count; ++g) {
            const uint32_t* gr = gs + size_t(g) * kParticleGroupWords;
            for (int k = 0; k < 4; ++k) {
                const float t = f(gr[k]), d = t - s[26];
                // Keeps times from s[27] inclusive up to, but not including, s[26]. The negated
                // test also drops a NaN.
                if (!(d < 0) || t - s[27] < 0) continue;
                PopcornParticle p;
                // The index counts within the batch, not the whole pool: group 2, particle 1 gives
                // 9.
                p.index = 4 * g + k;
                // d is the age with its sign turned, so squaring it needs no correction, while the
                // velocity term below is subtracted. With d = -2 and a velocity of 1 the particle
                // has moved by +2.
                const float a2 = d * d;
                for (int l = 0; l < 4; ++l)
                    p.position[l] = (f(gr[4 + 8 * k + l]) - f(gr[8 + 8 * k + l]) * d) + s[22 + l] * a2;
                // The fourth lane is the floor: a particle that has fallen below it is held there.
                p.position[1] = std::fmax(p.position[1], p.position[3]);
                p.age2 = a2;
                for (int l = 0; l < 4; ++l) p.colour[l] = s[31 + l] + s[35 + l] * a2;
                parts.push_back(p);
            }
        }
        sprites.clear();
        // Reset for every batch: the first sprite that passes the clip test flips the texture
        // state once more before using it. A batch with no visible sprite leaves the state alone.
        bool first = true;
        for (const PopcornParticle& p : parts) {
            PopcornSprite sp;
            sp.index = p.index;
            plain_clip(s, p.position, sp.clip);
            if (plain_outside(sp.clip)) continue;
            const float R = 1.0f / sp.clip[3];
            for (int i = 0; i < 4; ++i) sp.rgba[i] = to_int((s[39 + i] * sp.clip[3] + 1.0f) * p.colour[i]);
            // The half size grows with the root of w and is then divided by w. For s[28] = 1, w =
            // 4 gives 2 / 4 = 0.5 and w = 16 gives 4 / 16 = 0.25: four times the depth halves the
            // sprite.
            const float root = std::sqrt(std::fabs(sp.clip[3]));
            const float cx = s[16] * sp.clip[0], ex = s[28] * root, cy = s[17] * sp.clip[1], ey = s[29] * root;
            const float lo[3] = {cx - ex, cy - ey, s[18]}, hi[3] = {cx + ex, cy + ey, s[18]};
            for (int j = 0; j < 3; ++j) {
                // Screen positions are fixed point with four fractional bits: 2049.5 becomes
                // 32792.
                sp.corner0[j] = to_int((s[19 + j] + R * lo[j]) * 16.0f);
                sp.corner1[j] = to_int((s[19 + j] + R * hi[j]) * 16.0f);
            }
            if (first) {
                st.s = s[45] - st.s;
                st.t = s[46] - st.t;
                first = false;
            }
            // A sprite starts at the coordinates where the previous one ended, then the state
            // flips. With s[45] = 1 and st.s at 0 when the batch begins, st1[0] runs 1, 0, 1.
            sp.st0[0] = st.last_s;
            sp.st0[1] = st.last_t;
            st.last_s = st.s;
            st.last_t = st.t;
            sp.st1[0] = st.s;
            sp.st1[1] = st.t;
            st.s = s[45] - st.s;
            st.t = s[46] - st.t;
            sprites.push_back(sp);
        }
        made += sprites.size();
    }

    const SparkVuStatic& block = scene.sparks;
    std::vector<SparkSegment> segs;
    std::vector<SparkQuad> quads;
    for (const auto& bank : scene.bank_groups)
        for (int b = 0; b < kSparkSegments; ++b) {
            const float tb = block.frame(b, 20), tb1 = block.frame(b + 1, 20);
            // m is the time between the two frames and sn is tb1 again, up to rounding: 10 and
            // 9.98 give 0.02 and 9.98.
            const float m = tb - tb1, sn = tb - m;
            // The 1000 has to match the argument vu_frame gives spark_segments, so that both
            // versions select the same sparks.
            const float earliest = tb - 1000.0f * block.word(5);
            const float hg = 0.5f * block.word(7);
            const float G[4] = {0, hg, 0, hg};
            segs.clear();
            for (int g = 0; g < kSparksPerBank / 4; ++g) {
                const uint32_t* gr = bank.data() + size_t(g) * kParticleGroupWords;
                for (int j = 0; j < 4; ++j) {
                    const float t = f(gr[j]);
                    // The spark must be younger than the limit and already born at the older
                    // frame, tb1, which makes both ages below positive.
                    if (!(t - earliest > 0) || !(tb1 - t > 0)) continue;
                    const float a0 = tb - t, a1 = sn - t;
                    SparkSegment seg;
                    seg.index = 4 * g + j;
                    for (int l = 0; l < 4; ++l) {
                        const float P = f(gr[4 + 8 * j + l]) + f(gr[8 + 8 * j + l]) * a0;
                        seg.end0[l] = P + G[l] * (a0 * a0);
                        // The far end is reached by stepping back from P, not from the start. From
                        // 0 at velocity 1 with t = 9, P is 1 and the end 1 - 0.02 = 0.98, before
                        // the G term for its own age.
                        seg.end1[l] = G[l] * (a1 * a1) + (P - f(gr[8 + 8 * j + l]) * m);
                    }
                    seg.end0[1] = std::fmax(seg.end0[1], seg.end0[3]);
                    seg.end1[1] = std::fmax(seg.end1[1], seg.end1[3]);
                    segs.push_back(seg);
                }
            }
            float m0[24], m1[24];
            for (int i = 0; i < 24; ++i) {
                m0[i] = block.frame(b, i);
                m1[i] = block.frame(b + 1, i);
            }
            const float t0 = block.frame(0, 20), h6 = block.word(6);
            // Texture t depends on the time since frame 0, so T1 of one segment equals T0 of the
            // next and the texture runs on along the trail.
            const float T0 = block.word(0) + block.word(3) * (t0 - tb), T1 = block.word(0) + block.word(3) * (t0 - tb1);
            quads.clear();
            for (const SparkSegment& seg : segs) {
                SparkQuad q;
                q.index = seg.index;
                plain_clip(m0, seg.end0, q.clip0);
                plain_clip(m1, seg.end1, q.clip1);
                // There is no clipping: one end outside drops the whole quad.
                if (plain_outside(q.clip0) || plain_outside(q.clip1)) continue;
                const float e0[3] = {q.clip0[0] * m0[16], q.clip0[1] * m0[17], q.clip0[3]};
                const float e1[3] = {q.clip1[0] * m1[16], q.clip1[1] * m1[17], q.clip1[3]};
                const float dy = e1[1] - e0[1], dx = e1[0] - e0[0], dw = e1[2] - e0[2];
                // Together these are the cross product of the segment and its far end, with the
                // first two parts swapped: ny belongs to x and nx to y, which is why o starts with
                // ny. For e0 = (0, 0, 1) and e1 = (1, 0, 1) only nx is nonzero, so a level streak
                // is widened vertically.
                const float nx = e1[0] * dw - e1[2] * dx, ny = e1[2] * dy - dw * e1[1], nw = e1[1] * dx - dy * e1[0];
                const float len2 = nx * nx + (ny * ny + nw * nw);
                // Scales the offset to length h6. A segment with no direction across the view gets
                // a zero offset instead of a division by zero.
                const float c = len2 != 0 ? h6 / std::sqrt(std::fabs(len2)) : 0.0f;
                const float o[3] = {ny * c, nx * c, nw * c};
                for (int k = 0; k < 3; ++k) {
                    q.corners[0][k] = e0[k] + o[k];
                    q.corners[1][k] = e0[k] - o[k];
                    q.corners[2][k] = o[k] + e1[k];
                    q.corners[3][k] = e1[k] - o[k];
                }
                for (int i = 0; i < 4; ++i) {
                    // Corners 0 and 1 lie at end 0 and use frame b; 2 and 3 lie at end 1 and use
                    // frame b + 1. Each is divided by its own depth, which the offset may have
                    // shifted.
                    const float* corner = q.corners[i];
                    const float* k = i < 2 ? m0 : m1;
                    const float R = 1.0f / corner[2];
                    SparkVertex& v = q.vertices[i];
                    v.x = to_int((block.word(8) + R * (k[18] * corner[0])) * 16.0f);
                    v.y = to_int((block.word(9) + R * (k[19] * corner[1])) * 16.0f);
                    v.z = to_int((block.word(10) + R * block.word(11)) * 16.0f);
                    v.t = i < 2 ? T0 : T1;
                    v.s = (i & 1) == 0 ? block.word(1) : block.word(2);
                    v.no_kick = i < 2;
                }
                quads.push_back(q);
            }
            made += quads.size();
        }
    return made;
}

// The scene is fetched before the loop, so building it is not timed.
void BM_EffectsFrame(benchmark::State& state) {
    const Scene& s = scene();
    size_t made = 0;
    for (auto _ : state) benchmark::DoNotOptimize(made = vu_frame(s));
    state.counters["primitives"] = double(made);
}
BENCHMARK(BM_EffectsFrame)->Unit(benchmark::kMillisecond);

// Runs both versions in every iteration, so a slow spell of the machine falls on both. The time
// the library reports for this benchmark is therefore the sum of the two; the separate times are
// in the counters.
void BM_EffectsFrameBesidePlainFloat(benchmark::State& state) {
    const Scene& s = scene();
    double ours = 0, plain = 0;
    size_t a = 0, b = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(b = plain_frame(s));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(a = vu_frame(s));
        const auto t2 = std::chrono::steady_clock::now();
        plain += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
    }
    // A ratio of total times, not a mean of ratios, so one disturbed iteration weighs only by its
    // length.
    state.counters["ratio"] = ours / plain;
    state.counters["vu_ms"] = ours * 1000 / double(state.iterations());
    state.counters["plain_ms"] = plain * 1000 / double(state.iterations());
    // The two primitive counts should be close; a large gap means that the versions did different
    // work and the ratio says little.
    state.counters["primitives_vu"] = double(a);
    state.counters["primitives_plain"] = double(b);
}
BENCHMARK(BM_EffectsFrameBesidePlainFloat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
