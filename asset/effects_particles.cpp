/*
 * Recomputes on the host what the popcorn and spark microprograms draw, using the vu_ helpers'
 * rounding, so regrouping an expression can change its low bits. Popcorn goes from game records to
 * a constant block, then to a setup of 47 derived values, from which live particles are evaluated
 * and projected into sprites; the caller carries a texture toggle between projection calls. Sparks
 * keep a history of camera frames instead: a constant block holds them, an interval between two
 * neighbouring frames yields streak segments, and those become four-cornered quads.
 */
#include "asset/effects_particles.h"

#include <cmath>
#include <cstring>

#include "asset/bytes.h"
#include "asset/vu_float.h"

namespace q9asset {

namespace {

float wf(const uint32_t* words, int i) { return bits_float(words[i]); }
bool sign_set(float f) { return (float_bits(f) & 0x80000000u) != 0; }
float magnitude(float f) { return bits_float(float_bits(vu_in(f)) & 0x7FFFFFFFu); }
// Works on the magnitude, so a negative input gives a root and not NaN: -4 yields 2.
// popcorn_project needs this for points with negative w.
float vu_sqrt(float f) { return vu_cut(std::sqrt(double(magnitude(f)))); }

// Per lane: acc = row3 + row0 x; acc = row1 y + acc; lane = row2 z + acc.
// The matrix and the position are normalised already, held in doubles.
void clip_position(const double* m, const double* p, float* out) {
    for (int i = 0; i < 4; ++i) {
        double acc = vu_add_d(m[12 + i], vu_mul_d(m[i], p[0]));
        acc = vu_add_d(vu_mul_d(m[4 + i], p[1]), acc);
        out[i] = float(vu_add_d(vu_mul_d(m[8 + i], p[2]), acc));
    }
}

// The words a program reads, normalised once (as the VU reads each of them).
template <int N, typename T>
void normalised(const float* in, T* out) {
    for (int i = 0; i < N; ++i) out[i] = vu_in(in[i]);
}

// The culling test of both effects, on lanes that are VU results already
// (normalised).
bool outside(const float* clip) {
    // Taking |w| lets a point with negative w through when its other lanes are small enough: (3,
    // 0, 0, -5) is kept. The comparisons are strict, so a point exactly on a plane is kept too.
    const float h = std::fabs(clip[3]);
    const float x = clip[0], y = clip[1], z = clip[2];
    return z > h || z < -h || y > h || x > h || x < -h || y < -h;
}

// 1 / w by the double division on a normalised w held in a double.
double reciprocal(double w) {
    if (w == 0) return std::signbit(w) ? -0x1.fffffep127 : 0x1.fffffep127;
    return vu_cut_d(1.0 / w);
}

// The integer of a VU result held in a double, with four fraction bits.
int32_t fixed4(double v) {
    v *= 16.0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return int32_t(0x80000000u);
    return int32_t(v);
}

}  // namespace

// ---------------------------------------------------------------- popcorn

float PopcornParams::f(uint32_t offset) const { return bits_float(p[(offset / 4) % 20]); }

PopcornParams popcorn_params_from_guest(const uint8_t* record) {
    PopcornParams out;
    for (int i = 0; i < 20; ++i) out.p[i] = le32(record + 4 * i);
    return out;
}

PopcornCamera popcorn_camera_from_guest(const uint8_t* record) {
    // Three words from each of four 16-byte rows, skipping the fourth, then five single values.
    // popcorn_vu_static reads them by their position in this list, so the order must not change.
    static const uint32_t kOffsets[17] = {0x20, 0x24, 0x28, 0x30, 0x34, 0x38, 0x40, 0x44, 0x48,
                                          0x50, 0x54, 0x58, 0x68, 0x70, 0x74, 0x80, 0x84};
    PopcornCamera out;
    for (int i = 0; i < 17; ++i) out.c[i] = le32(record + kOffsets[i]);
    return out;
}

PopcornVuStatic popcorn_vu_static(const PopcornParams& params, const PopcornCamera& camera, uint32_t gravity,
                                  const uint32_t* screen_scale, const uint32_t* screen_offset,
                                  const uint32_t* screen_offset2, uint32_t time, uint32_t spare) {
    PopcornVuStatic out;
    auto c = [&](int i) { return wf(camera.c, i); };
    auto p = [&](int i) { return wf(params.p, i); };
    auto put = [&](int q, int lane, float v) { out.q[q][lane] = float_bits(v); };
    // P holds the depth terms -2nf / (f - n) and (n + f) / (f - n). With n = 1 and f = 3 they are
    // -3 and 2, so w = 1 maps to z = -1 and w = 3 to z = 3, the two clip planes. Row 2 carries f
    // itself, which popcorn_setup inverts for the fade.
    const float n = c(15), f = vu_min(c(16), p(17));
    const float Q = vu_div_single(1.0f, vu_sub(f, n));
    const float P[4] = {vu_mul(vu_mul(vu_mul(-2.0f, n), f), Q), vu_mul(vu_add(n, f), Q), vu(f), vu(f)};
    for (int r = 0; r < 4; ++r) {
        put(r, 0, vu(c(3 * r)));
        put(r, 1, vu(c(3 * r + 1)));
        put(r, 2, P[r]);
        put(r, 3, vu(c(3 * r + 2)));
    }
    for (int l = 0; l < 4; ++l) {
        out.q[4][l] = screen_scale[l];
        out.q[5][l] = screen_offset[l];
        out.q[6][l] = screen_offset2[l];
    }
    put(7, 1, vu(bits_float(gravity)));
    put(7, 3, vu(bits_float(time)));
    put(8, 0, vu(c(13)));
    put(8, 1, vu(c(14)));
    put(8, 2, vu_mul(p(4), vu_add(c(12), bits_float(0x3E4CCCCD))));
    put(8, 3, vu(p(3)));
    for (int l = 0; l < 4; ++l) {
        put(9, l, vu_mul(128.0f, p(5 + l)));
        put(10, l, vu_mul(128.0f, p(9 + l)));
        put(11, l, vu(p(13 + l)));
        put(12, l, vu(p(13 + l)));
    }
    // GIF tag: NLOOP 0, PRE, PRIM 0x56, PACKED, NREG 4: XYZF2, ST, RGBAQ, XYZF2.
    out.q[13][1] = 0x402B4000;
    out.q[13][2] = 0x00004124;
    put(14, 2, 1.0f);
    put(14, 3, 1.0f);
    put(15, 2, vu(bits_float(spare)));
    put(15, 3, 1.0f);
    return out;
}

PopcornSetup popcorn_setup(const PopcornVuStatic& block) {
    PopcornSetup out;
    float* s = out.s;
    auto q = [&](int i, int l) { return bits_float(block.q[i][l]); };
    const float P0 = q(0, 2), P1 = q(1, 2);
    for (int r = 0; r < 4; ++r) {
        const float Z = q(r, 3);
        // Turns a range of 0..w into the -w..w that the culling test expects, as 2x - w: x/w =
        // 0.75 becomes 0.5, and 0.5 becomes the centre, 0.
        s[4 * r] = vu_mul(2.0f, vu_sub(q(r, 0), vu_mul(0.5f, Z)));
        s[4 * r + 1] = vu_mul(2.0f, vu_sub(q(r, 1), vu_mul(0.5f, Z)));
        s[4 * r + 3] = Z;
    }
    s[2] = vu_mul(q(0, 3), P1);
    s[6] = vu_mul(P1, q(1, 3));
    s[10] = vu_mul(q(2, 3), P1);
    s[14] = vu_add(P0, vu_mul(q(3, 3), P1));
    s[16] = vu_mul(0.5f, q(4, 0));
    s[17] = vu_mul(0.5f, q(4, 1));
    s[18] = q(4, 2);
    s[19] = vu_add(q(5, 0), q(6, 0));
    s[20] = vu_add(q(5, 1), q(6, 1));
    s[21] = q(5, 2);
    s[22] = vu_mul(0.5f, q(7, 0));
    // Halved here for the quadratic term of the motion. s[25] repeats lane 1 because lane 3 of
    // this quadword holds the time, so the fourth position lane accelerates exactly as y does.
    s[23] = vu_mul(0.5f, q(7, 1));
    s[24] = vu_mul(0.5f, q(7, 2));
    s[25] = vu_mul(0.5f, q(7, 1));
    s[26] = q(7, 3);
    s[27] = vu_sub(q(7, 3), q(8, 3));
    s[28] = vu_mul(s[16], vu_mul(q(8, 0), q(8, 2)));
    s[29] = vu_mul(s[17], vu_mul(q(8, 1), q(8, 2)));
    s[30] = q(8, 2);
    const float L = vu_div_double(1.0f, q(8, 3));
    const float F = vu_div_double(1.0f, q(2, 2));
    for (int l = 0; l < 4; ++l) {
        s[31 + l] = q(9, l);
        // Colour moves from its start to its end value with the square of age over lifetime: at
        // lifetime 2 and age 1, a change of 128 has progressed by 128 x 0.5 x 0.5 = 32.
        s[35 + l] = vu_mul(vu_mul(vu_sub(q(10, l), q(9, l)), L), L);
        // Slope of the distance fade: the factor is 1 at w = 0 and reaches the value from p[13] to
        // p[16] at w = f.
        s[39 + l] = vu_mul(vu_sub(q(11, l), 1.0f), F);
    }
    s[43] = q(14, 0);
    s[44] = q(14, 1);
    s[45] = vu_sub(q(14, 2), q(14, 0));
    s[46] = vu_sub(q(14, 3), q(14, 1));
    return out;
}

uint64_t popcorn_alpha(const uint64_t* table, uint32_t table_size, const PopcornParams& params) {
    const uint32_t i = params.p[2];
    return table && i < table_size ? table[i] : 0;
}

// A group is four birth times, then a start vector and a velocity of four words for each of its
// particles. `index` counts from the first group passed in, not from the start of the whole array.
void popcorn_particles(const PopcornSetup& setup, const uint32_t* groups, int32_t group_count,
                       const uint32_t* override_start, std::vector<PopcornParticle>& out) {
    out.clear();
    float s[47];
    normalised<47>(setup.s, s);
    for (int32_t g = 0; g < group_count; ++g) {
        const uint32_t* group = groups + size_t(g) * kParticleGroupWords;
        for (int k = 0; k < 4; ++k) {
            const float t = vu_in(wf(group, k));
            const float d = vu_sub_n(t, s[26]);
            // d is birth minus now, so a live particle has d negative and a birth no earlier than
            // now minus lifetime. With now 12 and lifetime 3, birth 10 passes, birth 8 has expired
            // and birth 13 is yet to come.
            if (!sign_set(d) || sign_set(vu_sub_n(t, s[27]))) continue;
            // The override replaces one start vector, that of the second particle in the first
            // group of this call; its velocity still comes from the group.
            const uint32_t* a = (g == 0 && k == 1 && override_start) ? override_start : group + 4 + 8 * k;
            const uint32_t* b = group + 8 + 8 * k;
            PopcornParticle particle;
            particle.index = 4 * g + k;
            // As d is the age negated, subtracting velocity times d moves the particle forward:
            // birth 10 and now 12 give d = -2, so a velocity of 3 adds 6.
            const double a2 = vu_mul_n(d, d), dd = d;
            for (int l = 0; l < 4; ++l)
                particle.position[l] =
                    float(vu_add_d(vu_sub_d(vu_in(wf(a, l)), vu_mul_d(vu_in(wf(b, l)), dd)), vu_mul_d(s[22 + l], a2)));
            particle.position[1] = vu_max(particle.position[1], particle.position[3]);
            particle.age2 = float(a2);
            for (int l = 0; l < 4; ++l) particle.colour[l] = float(vu_add_d(s[31 + l], vu_mul_d(s[35 + l], a2)));
            out.push_back(particle);
        }
    }
}

void popcorn_fade(const PopcornSetup& setup, uint32_t distance, float* out4) {
    for (int i = 0; i < 4; ++i) out4[i] = vu_add(vu_mul(bits_float(distance), setup.s[39 + i]), 1.0f);
}

PopcornStState popcorn_st_start(const PopcornSetup& setup) { return {setup.s[43], setup.s[44], 0.0f, 0.0f}; }

// Plain host arithmetic, without the vu_ rounding. A size that grows with the root of the distance
// and is divided by w in projection shrinks as 1 / sqrt(w): four times the distance halves the
// sprite.
float popcorn_view_half_extent(const PopcornSetup& setup, float distance) {
    return std::sqrt(std::fabs(distance)) * setup.s[30];
}

// `st` is read and updated, so batches must be projected in drawing order with the same state. A
// culled particle does not advance it, and a call in which nothing is visible leaves it as it was.
void popcorn_project(const PopcornSetup& setup, const std::vector<PopcornParticle>& particles, PopcornStState& st,
                     std::vector<PopcornSprite>& out, std::vector<int32_t>* culled) {
    out.clear();
    if (culled) culled->clear();
    float s[47];
    normalised<47>(setup.s, s);
    double matrix[16];
    normalised<16>(setup.s, matrix);
    bool first = true;
    for (const PopcornParticle& particle : particles) {
        PopcornSprite sp;
        sp.index = particle.index;
        double position[3];
        normalised<3>(particle.position, position);
        clip_position(matrix, position, sp.clip);
        if (outside(sp.clip)) {
            if (culled) culled->push_back(particle.index);
            continue;
        }
        const float* clip = sp.clip;
        const double R = reciprocal(clip[3]);
        for (int i = 0; i < 4; ++i) {
            const double fade = vu_add_d(vu_mul_d(s[39 + i], clip[3]), 1.0);
            sp.rgba[i] = vu_ftoi(float(vu_mul_d(fade, vu_in(particle.colour[i]))));
        }
        const double root = vu_sqrt(clip[3]), r = R;
        const double cx = vu_mul_d(s[16], clip[0]), ex = vu_mul_d(s[28], root);
        const double cy = vu_mul_d(s[17], clip[1]), ey = vu_mul_d(s[29], root);
        const double lo[3] = {vu_sub_d(cx, ex), vu_sub_d(cy, ey), s[18]};
        const double hi[3] = {vu_add_d(cx, ex), vu_add_d(cy, ey), s[18]};
        for (int j = 0; j < 3; ++j) {
            sp.corner0[j] = fixed4(vu_add_d(s[19 + j], vu_mul_d(r, lo[j])));
            sp.corner1[j] = fixed4(vu_add_d(s[19 + j], vu_mul_d(r, hi[j])));
        }
        // The microprogram flips the toggle once more at each start.
        if (first) {
            st.s = vu_sub(s[45], st.s);
            st.t = vu_sub(s[46], st.t);
            first = false;
        }
        // A sprite starts at the coordinate where the last one ended: from a zeroed state with
        // s[45] = 1, the first sprite runs from 0 to 1 and the second from 1 to 0.
        sp.st0[0] = st.last_s;
        sp.st0[1] = st.last_t;
        st.last_s = st.s;
        st.last_t = st.t;
        sp.st1[0] = st.s;
        sp.st1[1] = st.t;
        st.s = vu_sub(s[45], st.s);
        st.t = vu_sub(s[46], st.t);
        out.push_back(sp);
    }
}

// ---------------------------------------------------------------- sparks

float SparkParams::f(uint32_t offset) const { return bits_float(p[(offset / 4) % 31]); }

float SparkVuStatic::word(int i) const { return bits_float(q[(i / 4) % 112][i & 3]); }
// Frames begin at word 16 and take 24 words apiece, so the block's 448 words hold 18 of them.
float SparkVuStatic::frame(int k, int i) const { return word(16 + 24 * k + i); }

SparkFrame spark_frame_from_guest(const uint8_t* record) {
    SparkFrame out;
    for (int i = 0; i < 24; ++i) out.f[i] = bits_float(le32(record + 4 * i));
    return out;
}

// Words 0 to 20 are rewritten; 21 to 23 are carried over from `previous`.
SparkFrame spark_frame_set(const uint8_t* camera, float time, const SparkFrame& previous) {
    SparkFrame out = previous;
    auto C = [&](int n) { return bits_float(le32(camera + 4 * n)); };
    float* f = out.f;
    const float d = C(99), e = vu_min(C(103), bits_float(0x3C449BA6));  // at most 0.012
    const float F = vu_div_single(1.0f, vu_sub(d, e));
    const float P0 = vu_mul(vu_mul(e, vu_mul(-2.0f, d)), F);
    const float P1 = vu_mul(vu_add(d, e), F);
    // sx and sy shrink clip x and y so that the culling test lets points beyond the screen edge
    // through: with C(134) = 640, sx is 640 / 896 and a point passes up to 1.4 half-widths from
    // the centre. Words 16 and 17 divide the factor out again, so the projected position is
    // unaffected.
    const float sx = vu_div_single(C(134), vu_add(C(134), 256.0f));
    const float sy = vu_div_single(C(135), vu_add(C(135), 256.0f));
    for (int r = 0; r < 4; ++r) {
        f[4 * r + 3] = vu(C(58 + 4 * r));
        f[4 * r] = vu_mul(vu_sub(vu_mul(2.0f, C(56 + 4 * r)), f[4 * r + 3]), sx);
        f[4 * r + 1] = vu_mul(vu_sub(vu_mul(2.0f, C(57 + 4 * r)), f[4 * r + 3]), sy);
    }
    f[2] = vu_mul(P1, f[3]);
    f[6] = vu_mul(P1, f[7]);
    f[10] = vu_mul(P1, f[11]);
    f[14] = vu_add(P0, vu_mul(P1, f[15]));
    f[16] = vu_div_single(C(128), sx);
    f[17] = vu_div_single(C(129), sy);
    f[18] = vu_mul(0.5f, vu_mul(C(134), C(130)));
    f[19] = vu_mul(0.5f, vu_mul(C(135), C(131)));
    f[20] = vu(time);
    return out;
}

// Counts intervals, from 1 to 17. It stops once a frame's time relative to frame 0 is no longer
// under the limit, or when the next interval has zero length: times 0, 1, 2, 3 with limit 2 give
// 2. Up to frames[17] may be read, so the caller must supply 18 frames.
int spark_intervals(const SparkFrame* frames, uint32_t time_limit) {
    const float t0 = frames[0].f[20], limit = vu_in(bits_float(time_limit));
    for (int i = 0; i < 16; ++i) {
        if (!(limit > vu_sub(frames[i + 1].f[20], t0))) return i + 1;
        if (vu_in(frames[i + 1].f[20]) == vu_in(frames[i + 2].f[20])) return i + 1;
    }
    return 17;
}

SparkVuStatic spark_vu_static(const SparkParams& params, uint32_t itop_time_scale, int32_t caller_value,
                              const uint32_t* screen_offset, const uint32_t* further, const SparkFrame* frames) {
    SparkVuStatic out;
    auto p = [&](int i) { return wf(params.p, i); };
    out.q[0][0] = float_bits(vu(p(27)));
    out.q[0][1] = float_bits(vu(p(28)));
    out.q[0][2] = float_bits(vu(p(30)));
    out.q[0][3] = float_bits(vu_div_single(vu_sub(p(29), p(27)), p(23)));
    out.q[1][0] = uint32_t(caller_value);
    out.q[1][1] = itop_time_scale;
    out.q[1][2] = params.p[22];
    out.q[1][3] = params.p[20];
    for (int l = 0; l < 4; ++l) {
        out.q[2][l] = screen_offset[l];
        out.q[3][l] = further[l];
    }
    for (int k = 0; k < kSparkFrames; ++k)
        for (int i = 0; i < 24; ++i) out.q[4 + (24 * k + i) / 4][i & 3] = float_bits(frames[k].f[i]);
    return out;
}

void spark_cam914_from_record(const uint8_t* record, uint32_t* out4) {
    out4[0] = le32(record + 0x170);
    out4[1] = le32(record + 0x174);
    out4[2] = le32(record + 0x178);
    out4[3] = le32(record + 0x168);
}

bool spark_array_renderable(const SparkParams& params, uint32_t age, uint32_t first_limit, uint32_t second_limit,
                            bool second_test, bool* second_out) {
    const float longest =
        vu_max(vu_max(vu_max(wf(params.p, 16), wf(params.p, 17)), wf(params.p, 18)), wf(params.p, 19));
    // v is the time past the longest of the four bank values. The second limit counts only
    // together with `second_test`, and `second_out` is written whichever way the result goes.
    const float v = vu_sub(bits_float(age), longest);
    const bool second = v < vu_in(bits_float(second_limit)) && second_test;
    if (second_out) *second_out = second;
    return v < vu_in(bits_float(first_limit)) || second;
}

void spark_segments(const SparkVuStatic& block, int b, uint32_t itop, const uint32_t* groups, int32_t group_count,
                    std::vector<SparkSegment>& out) {
    out.clear();
    if (b < 0 || b >= kSparkSegments) return;
    const float tb = vu_in(block.frame(b, 20)), tb1 = vu_in(block.frame(b + 1, 20));
    const float m = vu_sub_n(tb, tb1), s = vu_sub_n(tb, m);
    const float lifetime = vu_mul(float(int16_t(itop & 0xFFFF)), block.word(5));
    const float earliest = vu_sub_n(tb, lifetime);
    const float half_g = vu_mul(0.5f, block.word(7));
    const float G[4] = {0.0f, half_g, 0.0f, half_g};
    const double vtb = vu_cut(tb), vtb1 = vu_cut(tb1), early = earliest, dm = m, ds = s;
    for (int32_t g = 0; g < group_count; ++g) {
        const uint32_t* group = groups + size_t(g) * kParticleGroupWords;
        for (int j = 0; j < 4; ++j) {
            const double t = vu_in(wf(group, j));
            // Positive and not zero: a zero difference (of either sign) fails.
            if (!(vu_sub_d(t, early) > 0) || !(vu_sub_d(vtb1, t) > 0)) continue;
            const uint32_t* A = group + 4 + 8 * j;
            const uint32_t* B = group + 8 + 8 * j;
            // The particle's ages at the two frames. end1 reuses P by stepping back velocity times
            // dm: birth 1, frame times 4 and 3 and velocity 5 give P = A + 15 and then A + 10,
            // which is A + 5 x 2.
            const double a0 = vu_sub_d(vtb, t), a1 = vu_sub_d(ds, t);
            const double a0sq = vu_mul_d(a0, a0), a1sq = vu_mul_d(a1, a1);
            SparkSegment seg;
            seg.index = 4 * g + j;
            for (int l = 0; l < 4; ++l) {
                const double bl = vu_in(wf(B, l));
                const double P = vu_add_d(vu_in(wf(A, l)), vu_mul_d(bl, a0));
                seg.end0[l] = float(vu_add_d(P, vu_mul_d(G[l], a0sq)));
                seg.end1[l] = float(vu_add_d(vu_mul_d(G[l], a1sq), vu_sub_d(P, vu_mul_d(bl, dm))));
            }
            seg.end0[1] = vu_max(seg.end0[1], seg.end0[3]);
            seg.end1[1] = vu_max(seg.end1[1], seg.end1[3]);
            out.push_back(seg);
        }
    }
}

void spark_st(const SparkVuStatic& block, int b, float* t2, float* s2) {
    // Clamped to 16 because frame b0 + 1 is read as well.
    const int b0 = b < 0 ? 0 : b > 16 ? 16 : b;
    const float t0 = block.frame(0, 20), tb = block.frame(b0, 20), tb1 = block.frame(b0 + 1, 20);
    const float h0 = block.word(0), h3 = block.word(3);
    t2[0] = vu_add(vu(h0), vu_mul(h3, vu_sub(t0, tb)));
    t2[1] = vu_add(vu(h0), vu_mul(h3, vu_sub(t0, tb1)));
    s2[0] = block.word(1);
    s2[1] = block.word(2);
}

void spark_project(const SparkVuStatic& block, int b, const std::vector<SparkSegment>& segments,
                   std::vector<SparkQuad>& out, std::vector<int32_t>* culled, bool screen) {
    out.clear();
    if (culled) culled->clear();
    if (b < 0 || b >= kSparkSegments) return;
    float T[2], S[2];
    spark_st(block, b, T, S);
    double m0[24], m1[24];
    for (int i = 0; i < 24; ++i) {
        m0[i] = vu_in(block.frame(b, i));
        m1[i] = vu_in(block.frame(b + 1, i));
    }
    const float h6 = block.word(6);
    const double h8 = vu_in(block.word(8)), h9 = vu_in(block.word(9)), h10 = vu_in(block.word(10));
    const double h11 = vu_in(block.word(11));
    for (const SparkSegment& seg : segments) {
        SparkQuad quad;
        quad.index = seg.index;
        double end0[3], end1[3];
        normalised<3>(seg.end0, end0);
        normalised<3>(seg.end1, end1);
        clip_position(m0, end0, quad.clip0);
        clip_position(m1, end1, quad.clip1);
        if (outside(quad.clip0) || outside(quad.clip1)) {
            if (culled) culled->push_back(seg.index);
            continue;
        }
        const double e0[3] = {vu_mul_d(quad.clip0[0], m0[16]), vu_mul_d(quad.clip0[1], m0[17]), quad.clip0[3]};
        const double e1[3] = {vu_mul_d(quad.clip1[0], m1[16]), vu_mul_d(quad.clip1[1], m1[17]), quad.clip1[3]};
        // The next lines form the cross product of the two end points taken as vectors from the
        // eye, with its y part in nx and its x part in ny. For e0 = (0, 0, 2) and e1 = (1, 0, 2)
        // it is nx = -2, ny = 0, nw = 0. Being perpendicular to both vectors, it widens the streak
        // sideways as seen from the eye.
        const double dy = vu_sub_d(e1[1], e0[1]), dx = vu_sub_d(e1[0], e0[0]), dw = vu_sub_d(e1[2], e0[2]);
        const double nx = vu_sub_d(vu_mul_d(e1[0], dw), vu_mul_d(e1[2], dx));
        const double ny = vu_sub_d(vu_mul_d(e1[2], dy), vu_mul_d(dw, e1[1]));
        const double nw = vu_sub_d(vu_mul_d(e1[1], dx), vu_mul_d(dy, e1[0]));
        const float len2 = float(vu_add_d(vu_mul_d(nx, nx), vu_add_d(vu_mul_d(ny, ny), vu_mul_d(nw, nw))));
        float c;
        if ((float_bits(len2) & 0x7FFFFFFFu) != 0) {
            c = vu_div_double(h6, vu_sqrt(len2));
        } else {
            // Stands in for a division by zero: the largest float with the combined sign, or zero
            // when h6 is zero too. A streak pointing straight at the eye has a zero cross product,
            // so its offsets stay zero and the quad collapses to a line.
            const uint32_t sign = (float_bits(len2) ^ float_bits(h6)) & 0x80000000u;
            c = bits_float(sign | ((float_bits(vu_in(h6)) & 0x7FFFFFFFu) != 0 ? kVuMaxBits : 0u));
        }
        const double o[3] = {vu_mul_d(ny, c), vu_mul_d(nx, c), vu_mul_d(nw, c)};
        for (int k = 0; k < 3; ++k) {
            quad.corners[0][k] = float(vu_add_d(e0[k], o[k]));
            quad.corners[1][k] = float(vu_sub_d(e0[k], o[k]));
            quad.corners[2][k] = float(vu_add_d(o[k], e1[k]));
            quad.corners[3][k] = float(vu_sub_d(e1[k], o[k]));
        }
        // Vertices are in strip order, two at end 0 and two at end 1. The first two only load the
        // strip; the third and fourth complete a triangle apiece. Without `screen`, x, y and z
        // keep their initial values while the texture coordinates are still filled in.
        for (int i = 0; i < 4; ++i) {
            SparkVertex& v = quad.vertices[i];
            if (screen) {
                const float* corner = quad.corners[i];
                const double* k = i < 2 ? m0 : m1;
                const double R = reciprocal(corner[2]);
                v.x = fixed4(vu_add_d(h8, vu_mul_d(R, vu_mul_d(k[18], corner[0]))));
                v.y = fixed4(vu_add_d(h9, vu_mul_d(R, vu_mul_d(k[19], corner[1]))));
                v.z = fixed4(vu_add_d(h10, vu_mul_d(R, h11)));
            }
            v.t = i < 2 ? T[0] : T[1];
            v.s = (i & 1) == 0 ? S[0] : S[1];
            v.q = 1.0f;
            v.no_kick = i < 2 ? 1 : 0;
        }
        out.push_back(quad);
    }
}

}  // namespace q9asset
