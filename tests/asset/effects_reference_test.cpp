// The VU1 effect emulations (coronas, trails, popcorn particles, sparks)
// against a python3 reference written from their descriptions alone
// (effects_reference.py): the same cases, built here from plausible scenes
// and from scenes salted with zeros, denormals, infinities and NaNs, must
// give identical words, and no float they produce is ever an infinity, a NaN
// or a denormal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "asset/effects_corona.h"
#include "asset/effects_particles.h"
#include "asset/effects_trail.h"
#include "asset/vu_float.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace q9asset;

// Both zeros, the smallest denormal and the largest negative one, both infinities, a quiet NaN,
// the largest finite values of either sign, the smallest normal number, and plus and minus one.
const uint32_t kEdges[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x7F800000, 0xFF800000,
                           0x7FC00000, 0x7F7FFFFF, 0xFF7FFFFF, 0x00800000, 0x3F800000, 0xBF800000};

// One seeded generator feeds all five cases of a seed, so an extra draw in one case changes every
// later one of that seed. The exact floats depend on the standard library's distribution, which
// does no harm: the reference gets the drawn words themselves.
struct Gen {
    std::mt19937 rng;
    bool salted;  // sprinkle edge patterns over the words
    Gen(uint32_t seed, bool salt) : rng(seed), salted(salt) {}
    float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    // Returns bits, not a float, so that edge patterns reach both sides unchanged. In a salted
    // generator about one word in ten is an edge pattern whatever the range; values that must stay
    // sane are drawn with uni instead.
    uint32_t word(float lo, float hi) {
        if (salted && rng() % 10 == 0) return kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
        return float_bits(uni(lo, hi));
    }
    int pick(int n) { return int(rng() % uint32_t(n)); }
};

// The C++ side's output words; floats are checked as they are added.
struct Out {
    std::vector<uint32_t> w;
    int bad_floats = 0;
    // Keeps the low 32 bits, so -1 is written as FFFFFFFF and the reference must print negative
    // numbers the same way.
    void i(int64_t v) { w.push_back(uint32_t(v)); }
    // Exponent 255 means an infinity or a NaN; exponent 0 with a nonzero fraction means a
    // denormal. Both zeros pass. A bad value is counted but still added, so the word positions
    // stay in step with the reference.
    void f(float v) {
        const uint32_t b = float_bits(v), e = b >> 23 & 0xFF;
        if (e == 255 || (e == 0 && (b & 0x7FFFFF) != 0)) ++bad_floats;
        w.push_back(b);
    }
    // For words that may carry salted input bits through, such as camera values and set-up blocks;
    // they are compared but not counted as bad floats.
    void raw(uint32_t v) { w.push_back(v); }
};

// kind and in become one line of the reference's input file, and out is compared with the line it
// prints back. The order in which a case function appends words is therefore a format shared with
// the script, and changes on one side need the same on the other.
struct Case {
    std::string kind;
    std::vector<uint32_t> in;
    Out out;
};

// ------------------------------------------------------------------ coronas

Case corona_case(Gen& g) {
    Case c{"corona", {}, {}};
    // 136 words are 0x220 bytes, just enough for the last offset set below, 0x21C. Every word gets
    // a random value first, so a read from an offset that isn't set below still sees data both
    // sides share.
    std::vector<uint32_t> mem(136);
    for (uint32_t& m : mem) m = g.word(-2, 2);
    auto set = [&](uint32_t at, uint32_t v) { mem[at / 4] = v; };
    // Rows: X/W and Y/W run 0..1 across the screen, W is the point's z.
    const float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}, {0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) set(0xE0 + 0x10 * r + 4 * k, g.word(rows[r][k], rows[r][k] + 0.01f));
    set(0x218, g.word(600, 680));
    set(0x21C, g.word(400, 460));
    set(0x198, g.word(0.3f, 0.6f));
    set(0x188, g.word(0.5f, 1.5f));
    set(0x170, g.word(1700, 2400));
    set(0x174, g.word(1700, 2400));
    set(0x178, g.word(0, 10));
    set(0x168, g.word(1e5f, 1e6f));
    set(0x200, g.word(1, 4));
    set(0x204, g.word(1, 4));
    set(0x208, g.word(0.5f, 2));
    c.in = mem;
    const int n = 1 + g.pick(24);
    // The count goes in front of the slots, so the reference knows how many groups of eight words
    // follow.
    c.in.push_back(uint32_t(n));
    std::vector<CoronaSlotWords> slots(static_cast<size_t>(n));
    for (CoronaSlotWords& s : slots) {
        // Drawn without salt, because x and y are scaled by it. With the rows above, X/W is about
        // x/z + 0.5, so it runs from -0.2 to 1.2 and points beyond the screen's edges occur too.
        const float z = g.uni(2, 150);
        const uint32_t w[8] = {g.word(-0.7f * z, 0.7f * z),
                               g.word(-0.7f * z, 0.7f * z),
                               float_bits(z),
                               g.word(10, 300),
                               g.word(0, 255),
                               g.word(0, 255),
                               g.word(0, 255),
                               g.word(0.5f, 20)};
        for (int k = 0; k < 8; ++k) {
            s.w[k] = bits_float(w[k]);
            c.in.push_back(w[k]);
        }
    }
    const CoronaCamera cam = corona_camera(reinterpret_cast<const uint8_t*>(mem.data()));
    for (uint32_t w : cam.w) c.out.raw(w);
    for (const CoronaSprite& sp : corona_sprites(cam, slots)) {
        // The slot number is written first, so a sprite made from the wrong slot shows up even
        // where its other words happen to agree.
        c.out.i(sp.slot);
        for (uint32_t v : {sp.x0, sp.x1, sp.y0, sp.y1, sp.z0, sp.z1}) c.out.i(v);
        for (float v : {sp.s0, sp.t0, sp.q0, sp.s1, sp.t1, sp.q1}) c.out.f(v);
        for (int32_t v : {sp.r, sp.g, sp.b}) c.out.i(v);
        // Packs the four colour bytes into one word in memory order; on a little-endian host the
        // first byte ends up lowest.
        uint32_t bytes;
        std::memcpy(&bytes, sp.rgba, 4);
        c.out.i(bytes);
        c.out.f(sp.w);
        c.out.f(sp.near);
    }
    return c;
}

// ------------------------------------------------------------------- trails

Case trail_case(Gen& g) {
    Case c{"trail", {}, {}};
    std::vector<uint32_t> block(20);
    for (uint32_t& w : block) w = g.word(-1, 1);
    block[9] = g.word(0.5f, 6);
    block[10] = g.word(0.5f, 6);
    for (int k = 11; k < 19; ++k) block[k] = g.word(0, 320);
    block[19] = g.word(0.2f, 3);
    const float time = g.uni(5, 12);
    // Runs from -2 to 17, while the record holds 16 points, so negative, zero and too large counts
    // are all tried.
    const int count = g.pick(20) - 2;
    // 16 points of 16 bytes each fill the first 256 bytes; the other 48 get random bytes below.
    std::vector<uint8_t> record(304);
    float t = g.uni(0, 4);
    for (int i = 0; i < 16; ++i) {
        const uint32_t w[4] = {g.word(-50, 50), g.word(-5, 5), g.word(10, 80), float_bits(t)};
        std::memcpy(&record[16 * i], w, 16);
        // In about one of five steps the time stays put, so two neighbouring points can have a
        // time difference of zero.
        if (g.pick(5) != 0) t += g.uni(0, 1);  // a repeated time now and then
    }
    for (int i = 256; i < 304; ++i) record[i] = uint8_t(g.rng());
    std::vector<uint32_t> camera(32);
    for (uint32_t& w : camera) w = g.word(-1, 1);
    const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 1, 1}, {0, 0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) camera[4 * r + k] = g.word(rows[r][k], rows[r][k] + 0.01f);
    camera[16] = g.word(600, 680);
    camera[17] = g.word(400, 460);
    camera[18] = g.word(1e5f, 1e6f);
    camera[19] = g.word(1, 8);
    camera[20] = g.word(1700, 2400);
    camera[21] = g.word(1700, 2400);
    camera[22] = g.word(0, 100);
    camera[23] = g.word(0, 60);
    camera[25] = g.word(0.5f, 1.5f);
    camera[26] = g.word(-1, 1);
    camera[29] = g.word(0.5f, 1.5f);
    camera[30] = g.word(0.5f, 1.5f);

    c.in = block;
    c.in.push_back(float_bits(time));
    c.in.push_back(uint32_t(count));
    // The whole record goes to the reference, 304 / 4 = 76 words, including its random tail.
    for (int i = 0; i < 76; ++i) {
        uint32_t w;
        std::memcpy(&w, &record[4 * i], 4);
        c.in.push_back(w);
    }
    c.in.insert(c.in.end(), camera.begin(), camera.end());

    uint32_t params[12];
    trail_vu_params(reinterpret_cast<const uint8_t*>(block.data()), params);
    for (uint32_t p : params) c.out.raw(p);
    TrailEmitterInput input = trail_emitter_from_guest(0, record.data());
    // Replaces whatever count the conversion made, since the reference works with the count sent
    // in the input line.
    input.count = count;
    const TrailRibbon ribbon = trail_ribbon(params, time, input);
    c.out.i(ribbon.count);
    for (const TrailRibbonVertex& v : ribbon.vertices) {
        for (float p : v.position) c.out.f(p);
        c.out.f(v.u);
        c.out.f(v.v);
        for (int32_t k : v.colour) c.out.i(k);
        uint32_t bytes;
        std::memcpy(&bytes, v.colour_bytes, 4);
        c.out.i(bytes);
        c.out.i(v.kick);
        c.out.i(v.point);
        c.out.i(v.side);
    }
    TrailCamera cam;
    // Copies as many bytes as cam.w has, so cam.w must not grow beyond the 32 words built above.
    std::memcpy(cam.w, camera.data(), sizeof cam.w);
    std::vector<TrailGsVertex> gs;
    c.out.i(trail_project(cam, ribbon, gs));
    for (const TrailGsVertex& v : gs) {
        for (float x : {v.X, v.Y, v.Z, v.W}) c.out.f(x);
        c.out.i(v.clip);
        c.out.i(v.x);
        c.out.i(v.y);
        c.out.i(v.z);
        c.out.i(v.fog);
        for (float x : {v.S, v.T, v.Q}) c.out.f(x);
        uint32_t bytes;
        std::memcpy(&bytes, v.colour, 4);
        c.out.i(bytes);
        c.out.i(v.adc);
    }
    return c;
}

// ------------------------------------------------------------------ popcorn

std::vector<uint32_t> random_groups(Gen& g, int count, float t_lo, float t_hi) {
    // A group is 36 words: four times, then two quadwords for each of its four particles, so
    // particle k starts at word 4 + 8k. For k = 3 the second quadword begins at word 32 and fills
    // the group exactly.
    std::vector<uint32_t> groups(size_t(count) * kParticleGroupWords);
    for (int i = 0; i < count; ++i) {
        uint32_t* gr = &groups[size_t(i) * kParticleGroupWords];
        for (int k = 0; k < 4; ++k) gr[k] = g.word(t_lo, t_hi);
        for (int k = 0; k < 4; ++k) {
            // The draws in a braced list run from left to right, which keeps a seed's case the
            // same; as arguments of a function call their order would be open.
            const uint32_t a[4] = {g.word(-40, 40), g.word(-3, 6), g.word(5, 90), g.word(-4, 1)};
            const uint32_t b[4] = {g.word(-3, 3), g.word(-3, 3), g.word(-3, 3), g.word(-1, 1)};
            std::memcpy(gr + 4 + 8 * k, a, 16);
            std::memcpy(gr + 8 + 8 * k, b, 16);
        }
    }
    return groups;
}

// Appends every stage, not just the sprites, so the first differing index points at the stage that
// went wrong. Each list has its length in front, which makes a missing or extra element show up at
// once.
void add_popcorn_outputs(Out& out, const PopcornVuStatic& block, const PopcornSetup& setup,
                         const std::vector<PopcornParticle>& parts, const std::vector<PopcornSprite>& sprites,
                         const std::vector<int32_t>& culled, const PopcornStState& st) {
    for (const auto& q : block.q)
        for (uint32_t w : q) out.raw(w);
    for (float s : setup.s) out.raw(float_bits(s));
    out.i(int64_t(parts.size()));
    for (const PopcornParticle& p : parts) {
        out.i(p.index);
        for (float x : p.position) out.f(x);
        out.f(p.age2);
        for (float x : p.colour) out.f(x);
    }
    out.i(int64_t(sprites.size()));
    for (const PopcornSprite& s : sprites) {
        out.i(s.index);
        for (float x : s.clip) out.f(x);
        for (int32_t x : s.corner0) out.i(x);
        for (int32_t x : s.corner1) out.i(x);
        for (float x : s.st0) out.f(x);
        for (float x : s.st1) out.f(x);
        for (int32_t x : s.rgba) out.i(x);
    }
    out.i(int64_t(culled.size()));
    for (int32_t x : culled) out.i(x);
    for (float x : {st.s, st.t, st.last_s, st.last_t}) out.f(x);
}

Case popcorn_case(Gen& g) {
    Case c{"popcorn", {}, {}};
    PopcornParams params;
    for (uint32_t& w : params.p) w = g.word(0, 1);
    params.p[3] = g.word(1, 6);
    params.p[4] = g.word(0.5f, 3);
    params.p[17] = g.word(100, 2000);
    PopcornCamera cam;
    const float view[4][3] = {{0.1f, 0, 0}, {0, 0.1f, 0}, {0.5f, 0.5f, 1}, {0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) cam.c[3 * r + k] = g.word(view[r][k], view[r][k] + 0.02f);
    cam.c[12] = g.word(0, 1);
    cam.c[13] = g.word(0.5f, 2);
    cam.c[14] = g.word(0.5f, 2);
    cam.c[15] = g.word(0.5f, 2);
    cam.c[16] = g.word(200, 3000);
    const uint32_t gravity = g.word(-10, 0);
    const uint32_t scale[4] = {g.word(600, 680), g.word(400, 460), g.word(1e5f, 1e6f), g.word(0, 1)};
    const uint32_t off[4] = {g.word(1000, 1200), g.word(1000, 1200), g.word(0, 100), g.word(0, 1)};
    const uint32_t off2[4] = {g.word(600, 1000), g.word(600, 1000), g.word(0, 1), g.word(0, 1)};
    const uint32_t time = g.word(8, 12), spare = g.word(0, 1);
    const int groups_n = g.pick(8);
    // Times run from 2 to 13 while the current time lies between 8 and 12, so some groups hold
    // particles whose time is still ahead. The count can be 0, which tests an empty run.
    const std::vector<uint32_t> groups = random_groups(g, groups_n, 2, 13);
    const bool has_override = g.pick(2) == 0;
    // Drawn and sent even when the flag is off, so the input line has the same layout either way;
    // the flag alone tells the reference whether to use it.
    const uint32_t override_start[4] = {g.word(-40, 40), g.word(-3, 6), g.word(5, 90), g.word(-4, 1)};

    c.in.assign(params.p, params.p + 20);
    c.in.insert(c.in.end(), cam.c, cam.c + 17);
    c.in.push_back(gravity);
    c.in.insert(c.in.end(), scale, scale + 4);
    c.in.insert(c.in.end(), off, off + 4);
    c.in.insert(c.in.end(), off2, off2 + 4);
    c.in.push_back(time);
    c.in.push_back(spare);
    c.in.push_back(uint32_t(groups_n));
    c.in.insert(c.in.end(), groups.begin(), groups.end());
    c.in.push_back(has_override ? 1 : 0);
    c.in.insert(c.in.end(), override_start, override_start + 4);

    const PopcornVuStatic block = popcorn_vu_static(params, cam, gravity, scale, off, off2, time, spare);
    const PopcornSetup setup = popcorn_setup(block);
    std::vector<PopcornParticle> parts;
    popcorn_particles(setup, groups.data(), groups_n, has_override ? override_start : nullptr, parts);
    // The running texture state starts from the set-up, is changed by popcorn_project, and its
    // final value is among the outputs, so an error in carrying it from particle to particle is
    // seen as well.
    PopcornStState st = popcorn_st_start(setup);
    std::vector<PopcornSprite> sprites;
    std::vector<int32_t> culled;
    popcorn_project(setup, parts, st, sprites, &culled);
    add_popcorn_outputs(c.out, block, setup, parts, sprites, culled, st);
    return c;
}

// ------------------------------------------------------------------- sparks

std::vector<uint32_t> spark_camera(Gen& g) {
    // The same 136-word layout as the corona camera, but indexed by word: 56 is byte offset 0xE0
    // and 134 is 0x218.
    std::vector<uint32_t> cam(136);
    for (uint32_t& w : cam) w = g.word(-1, 1);
    const float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}, {0, 0, 0}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) cam[size_t(56 + 4 * r + k)] = g.word(rows[r][k], rows[r][k] + 0.02f);
    cam[99] = g.word(200, 3000);
    cam[103] = g.word(0.001f, 0.05f);
    cam[128] = g.word(1, 4);
    cam[129] = g.word(1, 4);
    cam[130] = g.word(0.5f, 2);
    cam[131] = g.word(0.5f, 2);
    cam[134] = g.word(600, 680);
    cam[135] = g.word(400, 460);
    return cam;
}

Case spark_frame_case(Gen& g) {
    Case c{"sparkframe", {}, {}};
    const std::vector<uint32_t> cam = spark_camera(g);
    const uint32_t time = g.word(0, 20);
    // spark_frame_set also takes the frame before, so a random one is made up here and sent along
    // with the camera and the time.
    SparkFrame prev;
    for (float& f : prev.f) f = bits_float(g.word(-5, 5));
    c.in = cam;
    c.in.push_back(time);
    for (float f : prev.f) c.in.push_back(float_bits(f));
    const SparkFrame frame = spark_frame_set(reinterpret_cast<const uint8_t*>(cam.data()), bits_float(time), prev);
    for (float f : frame.f) c.out.raw(float_bits(f));
    return c;
}

Case sparks_case(Gen& g) {
    Case c{"sparks", {}, {}};
    SparkParams params;
    for (uint32_t& w : params.p) w = g.word(0, 1);
    params.p[20] = g.word(-10, 0);
    params.p[22] = g.word(0.5f, 4);
    params.p[23] = g.word(0.2f, 2);
    const uint32_t scale = g.word(0.005f, 0.02f);
    const int32_t caller = int32_t(g.rng());
    const uint32_t screen[4] = {g.word(1700, 2400), g.word(1700, 2400), g.word(0, 100), g.word(1e5f, 1e6f)};
    const uint32_t further[4] = {g.word(0, 1), g.word(0, 1), g.word(0, 1), g.word(0, 1)};
    // Frames newest first, each from its own camera; now and then a repeat.
    SparkFrame frames[kSparkFrames];
    // A second generator without salt, seeded from g so that the case stays repeatable. Just every
    // fifth frame, starting with 0, takes its camera from g; otherwise a salted case would have
    // edge patterns in nearly all its frames.
    Gen clean(g.rng(), false);
    float t = 20;
    for (int k = 0; k < kSparkFrames; ++k) {
        const std::vector<uint32_t> cam = spark_camera(k % 5 == 0 ? g : clean);
        // The frame passed as the previous one is the newer neighbour, since the array runs
        // backwards in time; frame 0 gets a default one.
        frames[k] = spark_frame_set(reinterpret_cast<const uint8_t*>(cam.data()), t, k ? frames[k - 1] : SparkFrame{});
        // With a chance of one in eight the time doesn't move, which gives the next frame the same
        // time as this one.
        if (g.pick(8) != 0) t -= g.uni(0.01f, 0.1f);
    }
    const uint32_t limit = g.word(0.1f, 2);
    // Covers all ten bits that ITOP has; about one case in four also sets bits 12 to 15, which lie
    // above them.
    const uint32_t itop = uint32_t(g.pick(0x400)) | (g.pick(4) == 0 ? 0xF000u : 0u);
    const int groups_n = g.pick(6);
    const std::vector<uint32_t> groups = random_groups(g, groups_n, 8, 21);

    c.in.assign(params.p, params.p + 31);
    c.in.push_back(scale);
    c.in.push_back(uint32_t(caller));
    c.in.insert(c.in.end(), screen, screen + 4);
    c.in.insert(c.in.end(), further, further + 4);
    for (const SparkFrame& f : frames)
        for (float x : f.f) c.in.push_back(float_bits(x));
    c.in.push_back(limit);
    c.in.push_back(itop);
    c.in.push_back(uint32_t(groups_n));
    c.in.insert(c.in.end(), groups.begin(), groups.end());

    const SparkVuStatic block = spark_vu_static(params, scale, caller, screen, further, frames);
    // Compares just the first four quadwords of the block directly. The frames stored with it show
    // their effect through the segments and quads below.
    for (int i = 0; i < 16; ++i) c.out.raw(block.q[i / 4][i % 4]);
    c.out.i(spark_intervals(frames, limit));
    std::vector<SparkSegment> segs;
    std::vector<SparkQuad> quads;
    std::vector<int32_t> culled;
    // Segments are made and projected one index at a time, and the outputs follow that order:
    // segments, quads and culled numbers of one index, then the next.
    for (int b = 0; b < kSparkSegments; ++b) {
        spark_segments(block, b, itop, groups.data(), groups_n, segs);
        spark_project(block, b, segs, quads, &culled);
        c.out.i(int64_t(segs.size()));
        for (const SparkSegment& s : segs) {
            c.out.i(s.index);
            for (float x : s.end0) c.out.f(x);
            for (float x : s.end1) c.out.f(x);
        }
        c.out.i(int64_t(quads.size()));
        for (const SparkQuad& q : quads) {
            c.out.i(q.index);
            for (float x : q.clip0) c.out.f(x);
            for (float x : q.clip1) c.out.f(x);
            for (const auto& corner : q.corners)
                for (float x : corner) c.out.f(x);
            for (const SparkVertex& v : q.vertices) {
                c.out.i(v.x);
                c.out.i(v.y);
                c.out.i(v.z);
                c.out.f(v.t);
                c.out.f(v.s);
                c.out.f(v.q);
                c.out.i(v.no_kick);
            }
        }
        c.out.i(int64_t(culled.size()));
        for (int32_t x : culled) c.out.i(x);
    }
    return c;
}

TEST(EffectsReference, EveryEffectMatchesThePythonReferenceWordForWord) {
    std::vector<Case> cases;
    // 60 seeds with five cases each make 300; every third seed is salted, 20 in all.
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Gen g(seed, seed % 3 == 0);
        cases.push_back(corona_case(g));
        cases.push_back(trail_case(g));
        cases.push_back(popcorn_case(g));
        cases.push_back(spark_frame_case(g));
        cases.push_back(sparks_case(g));
    }
    q9test::TempDir dir;
    {
        // The inner block closes the file before the script starts; otherwise its last words could
        // still sit in the stream's buffer.
        std::ofstream in(dir.file("in.txt"));
        char word[16];
        for (const Case& c : cases) {
            in << c.kind;
            for (uint32_t w : c.in) {
                std::snprintf(word, sizeof word, " %08X", unsigned(w));
                in << word;
            }
            in << "\n";
        }
    }
    const std::string command = "/usr/bin/python3 " + std::string(Q9_TEST_SOURCE_DIR) + "/effects_reference.py " +
                                dir.file("in.txt") + " > " + dir.file("out.txt");
    // Stops here if the script fails, since its output would then be incomplete and each case
    // would report a misleading difference.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(dir.file("out.txt"));
    std::string line;
    size_t visible = 0;
    for (size_t n = 0; n < cases.size(); ++n) {
        // The script must print exactly one line per case, in the order of the input; a line too
        // few ends the test with the number of the case.
        ASSERT_TRUE(std::getline(out, line)) << "the reference stopped at case " << n;
        const Case& c = cases[n];
        EXPECT_EQ(c.out.bad_floats, 0) << c.kind << " case " << n << " made an infinity, NaN or denormal";
        std::vector<uint32_t> want;
        // Each word takes eight hex digits and one separator, so the step is 9. Two words make 17
        // characters: the second starts at 9 and 9 + 8 still fits, so no trailing separator is
        // needed.
        for (size_t at = 0; at + 8 <= line.size(); at += 9)
            want.push_back(uint32_t(std::stoul(line.substr(at, 8), nullptr, 16)));
        size_t first_diff = 0;
        // Stops at the end of the shorter list, so when one side just has extra words, the index
        // reported is the shorter length.
        while (first_diff < want.size() && first_diff < c.out.w.size() && want[first_diff] == c.out.w[first_diff])
            ++first_diff;
        EXPECT_TRUE(want == c.out.w) << c.kind << " case " << n << ": words differ from index " << first_diff << " ("
                                     << c.out.w.size() << " words here, " << want.size() << " in python)";
        visible += c.out.w.size();
    }
    EXPECT_GT(visible, 10000u);  // the scenes do produce sprites, quads and vertices
}

}  // namespace
