// Car paint maps against a plain walk of the rules: every texel looked at
// on its own, signatures summed texel by texel, every texel centre of a
// triangle's box tested, the shade filled by whole passes over the texture.
// The library's map works on distinct paint tuples, a framed grid, covered
// runs and a breadth-first fill; on random textures, paints and triangles
// both must give the same mask and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "asset/car_paint.h"

namespace {

using q9asset::AtlasTriangle;
using q9asset::CarPaintMap;
using q9asset::Image;

// What the plain walk finds.
struct Plain {
    // Four bytes per texel: main paint, texels with colours of their own, kept holes and islands,
    // and the shade.
    std::vector<uint8_t> mask;
    uint32_t kept = 0, dropped = 0, islands = 0;
    int main = 0;
    // Mean of the largest channel over the main paint's texels, as a fraction of 255, in the paint
    // where that mean is highest.
    float brightness = 0;
};

// The paint map by the rules, one texel at a time; false on any failure.
bool plain_map(const std::vector<Image>& d, const std::vector<AtlasTriangle>& tris, Plain& r) {
    int P = std::min<int>(d.size(), 8);
    int w = d[0].width, h = d[0].height;
    size_t n = size_t(w) * h;
    // Classes: 0 is the same in all paints, 1 is the main paint, 2 changes in some other way, and
    // 3, given later, is a hole that counts as part of the car's paint.
    std::vector<int> cls(n, 0);
    std::vector<std::vector<float>> sig(n);
    std::vector<size_t> changed;
    for (size_t i = 0; i < n; ++i) {
        int D = 0;
        for (int k = 1; k < P; ++k)
            for (int c = 0; c < 3; ++c)
                D = std::max(D, std::abs(int(d[k].rgba[4 * i + c]) - int(d[0].rgba[4 * i + c])));
        // A texel counts as changed when some colour channel differs from paint 0 by more than 8:
        // 100 against 108 is unchanged, 100 against 109 is changed. Alpha is ignored.
        if (D > 8) {
            changed.push_back(i);
            std::vector<float> v;
            float l2 = 0;
            for (int k = 0; k < P; ++k)
                for (int c = 0; c < 3; ++c) {
                    // The added 1 keeps a texel that is black in all paints from giving a zero
                    // vector, so the division by the length is defined. Dividing by the length
                    // nearly cancels brightness, so light and dark shades of one paint get almost
                    // the same signature.
                    float x = float(d[k].rgba[4 * i + c]) + 1;
                    v.push_back(x);
                    l2 += x * x;
                }
            float l = std::sqrt(l2);
            for (float& x : v) x /= l;
            sig[i] = v;
        }
    }
    // With no changed texel there is no seed to pick, and the library must report failure as well.
    if (changed.empty()) return false;
    // Seed, centre and classes.
    auto dotf = [&](const std::vector<float>& a, const std::vector<float>& b) {
        // Signatures have length 1, so this sum is the cosine of the angle between them; above
        // 0.97 means within about 14 degrees.
        float s = 0;
        for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
        return s;
    };
    // Tries evenly spaced changed texels as seeds, not all of them: 1000 changed texels give a
    // step of 10 and 100 candidates, and fewer than 194 are all tried.
    size_t step = std::max<size_t>(1, changed.size() / 97);
    long best = -1;
    size_t seed = 0;
    for (size_t c = 0; c < changed.size(); c += step) {
        long cnt = 0;
        for (size_t j : changed) cnt += dotf(sig[changed[c]], sig[j]) > 0.97f;
        // The strict comparison keeps the earliest seed on a tie, a choice the library has to
        // share for the masks to match.
        if (cnt > best) best = cnt, seed = changed[c];
    }
    std::vector<float> centre = sig[seed];
    // Three rounds move the centre to the normalised sum of the signatures near it. The sums are
    // kept in double and then cut to float, which matters because the results are compared
    // exactly.
    for (int round = 0; round < 3; ++round) {
        std::vector<double> sum(centre.size(), 0);
        for (size_t j : changed)
            if (dotf(centre, sig[j]) > 0.97f)
                for (size_t q = 0; q < sum.size(); ++q) sum[q] += sig[j][q];
        float l2 = 0;
        std::vector<float> nx(sum.size());
        for (size_t q = 0; q < sum.size(); ++q) nx[q] = float(sum[q]), l2 += nx[q] * nx[q];
        float l = std::sqrt(l2);
        // If no signature is near the centre the sum is zero; stopping here keeps the old centre
        // and avoids dividing by zero.
        if (!(l > 0)) break;
        for (size_t q = 0; q < sum.size(); ++q) centre[q] = nx[q] / l;
    }
    for (size_t j : changed) cls[j] = dotf(centre, sig[j]) > 0.97f ? 1 : 2;
    double bestm = -1;
    for (int k = 0; k < P; ++k) {
        double sm = 0;
        long c = 0;
        for (size_t i = 0; i < n; ++i)
            if (cls[i] == 1) {
                const uint8_t* p = &d[k].rgba[4 * i];
                sm += std::max({p[0], p[1], p[2]});
                ++c;
            }
        float m = float(sm / c / 255.0);
        // The paint in which the main colour is brightest becomes the main one. On a tie the lower
        // index stays.
        if (m > bestm) bestm = m, r.main = k;
    }
    r.brightness = float(bestm);
    auto inb = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    // Splits the texels accepted by member into areas joined by their sides, and writes each
    // texel's area number to lab, -1 for the others. The list q is both the finished area and the
    // queue being worked through, so it is walked by index, since push_back may move its storage.
    auto areas = [&](auto member, std::vector<int>& lab) {
        lab.assign(n, -1);
        std::vector<std::vector<size_t>> out;
        for (size_t s = 0; s < n; ++s) {
            if (lab[s] >= 0 || !member(cls[s])) continue;
            std::vector<size_t> q{s};
            lab[s] = int(out.size());
            for (size_t k = 0; k < q.size(); ++k) {
                int x = q[k] % w, y = q[k] / w;
                for (int e = 0; e < 4; ++e) {
                    int X = x + dx[e], Y = y + dy[e];
                    if (!inb(X, Y)) continue;
                    size_t j = size_t(Y) * w + X;
                    if (lab[j] < 0 && member(cls[j])) lab[j] = int(out.size()), q.push_back(j);
                }
            }
            out.push_back(q);
        }
        return out;
    };
    // Enclosed candidates, the triangles, the holes kept.
    std::vector<int> lab;
    auto A0 = areas([](int c) { return c == 0; }, lab);
    std::vector<char> cand(A0.size());
    for (size_t a = 0; a < A0.size(); ++a) {
        // B counts sides that touch paint and E sides on the texture's border. Unchanged
        // neighbours belong to the same area, so together these are its whole outline.
        long B = 0, E = 0;
        for (size_t t : A0[a]) {
            int x = t % w, y = t / w;
            for (int e = 0; e < 4; ++e) {
                int X = x + dx[e], Y = y + dy[e];
                if (!inb(X, Y))
                    ++E;
                else if (cls[size_t(Y) * w + X] == 1 || cls[size_t(Y) * w + X] == 2)
                    ++B;
            }
        }
        // Border sides count half, and paint must make up three quarters of the outline. A single
        // texel on a border has B = 3, E = 1, and 3.5 * 0.75 = 2.625 <= 3, so it passes; in a
        // corner B = 2, E = 2, and 2.25 > 2 fails. Areas of a tenth of the texture or more are
        // left out.
        cand[a] = (E / 2.0 + B) * 0.75 <= B && A0[a].size() < n / 10;
    }
    // For each area: texels covered by the triangles that touch it, how many of those are painted,
    // and whether a triangle with a nonzero kind touches it.
    std::vector<long> T(A0.size()), AA(A0.size());
    std::vector<char> mk(A0.size());
    for (const auto& t : tris) {
        double px[3], py[3];
        for (int c = 0; c < 3; ++c) px[c] = double(t.corners[c][0]) * w, py[c] = double(t.corners[c][1]) * h;
        double x0 = std::min({px[0], px[1], px[2]}), x1 = std::max({px[0], px[1], px[2]});
        double y0 = std::min({py[0], py[1], py[2]}), y1 = std::max({py[0], py[1], py[2]});
        // Twice the signed area. Dividing by it below makes the inside test work for either
        // winding.
        double ar = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
        std::vector<size_t> cov;
        // Wraps a coordinate into the texture. fmod keeps the sign, so -0.5 with a size of 8
        // floors to -1 and becomes 7.
        auto wr = [](double v, int m) {
            double q = std::fmod(std::floor(v), m);
            if (q < 0) q += m;
            return int(q);
        };
        // Triangles whose box is two textures or more across, and those with almost no area, skip
        // the texel test and are handled by their centroid below.
        if (x1 - x0 < 2.0 * w && y1 - y0 < 2.0 * h && std::fabs(ar) > 1e-6) {
            for (long y = long(std::floor(y0)); y < long(std::ceil(y1)); ++y)
                for (long x = long(std::floor(x0)); x < long(std::ceil(x1)); ++x) {
                    double cx = x + 0.5, cy = y + 0.5;
                    double a = ((px[1] - cx) * (py[2] - cy) - (py[1] - cy) * (px[2] - cx)) / ar;
                    double b = ((px[2] - cx) * (py[0] - cy) - (py[2] - cy) * (px[0] - cx)) / ar;
                    double c = 1 - a - b;
                    // The small tolerance takes in centres that lie on an edge. A triangle that
                    // wraps onto itself lists the same texel more than once, and each time counts.
                    if (a >= -0.0001 && b >= -0.0001 && c >= -0.0001) cov.push_back(size_t(wr(y, h)) * w + wr(x, w));
                }
        }
        if (cov.empty())
            cov.push_back(size_t(wr((py[0] + py[1] + py[2]) / 3, h)) * w + wr((px[0] + px[1] + px[2]) / 3, w));
        // A triangle covers at least one texel by now, so tt is never 0.
        long tt = cov.size(), aa = 0;
        std::vector<int> col;
        for (size_t i : cov) {
            if (cls[i] == 1 || cls[i] == 2) ++aa;
            // The class is tested first because lab is -1 for painted texels and must not be used
            // as an index then. The search keeps a triangle from being added twice to one area.
            if (cls[i] == 0 && cand[lab[i]] && std::find(col.begin(), col.end(), lab[i]) == col.end())
                col.push_back(lab[i]);
        }
        for (int a : col) {
            // The whole triangle is added to each area it touches, not just the part inside that
            // area.
            T[a] += tt, AA[a] += aa;
            if (t.kind) mk[a] = 1;
        }
    }
    for (size_t a = 0; a < A0.size(); ++a) {
        if (!cand[a]) continue;
        // A hole is dropped when a marked triangle touches it, or when less than a fifth of its
        // triangles' texels are painted: with T = 100, 19 painted texels drop it and 20 keep it. A
        // hole that no triangle touches is kept.
        if (mk[a] || (T[a] > 0 && AA[a] < 0.2 * T[a])) {
            r.dropped++;
            continue;
        }
        r.kept++;
        for (size_t t : A0[a]) cls[t] = 3;
    }
    // Islands and the mask's growth.
    std::vector<char> masked(n);
    // This overwrites the hole labels in lab, which are no longer needed once the kept holes have
    // class 3.
    auto A1 = areas([](int c) { return c == 1 || c == 2; }, lab);
    for (auto& ar : A1) {
        // N counts sides on kept holes, O sides on unchanged texels or the border.
        long O = 0, N = 0;
        for (size_t t : ar) {
            int x = t % w, y = t / w;
            for (int e = 0; e < 4; ++e) {
                int X = x + dx[e], Y = y + dy[e];
                if (!inb(X, Y))
                    ++O;
                else if (cls[size_t(Y) * w + X] == 0)
                    ++O;
                else if (cls[size_t(Y) * w + X] == 3)
                    ++N;
            }
        }
        // A small painted area is an island when kept holes make up three quarters of its outline:
        // N = 6 with O = 2 gives 6 <= 6 and passes, N = 5 with O = 2 gives 5.25 and does not.
        if (ar.size() < n / 50 && (O + N) * 0.75 <= N) {
            r.islands++;
            for (size_t t : ar) masked[t] = 1;
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Reading from a copy limits growth to one texel per pass. Without it, a texel masked in
        // this pass would spread the mask further along the scan.
        auto before = masked;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                size_t i = size_t(y) * w + x;
                // Growth is confined to the main paint, so it never reaches unchanged texels;
                // diagonal neighbours count here, unlike in areas.
                if (cls[i] != 1 || before[i]) continue;
                for (int ey = -1; ey <= 1; ++ey)
                    for (int ex = -1; ex <= 1; ++ex) {
                        if (!ex && !ey) continue;
                        if (!inb(x + ex, y + ey)) continue;
                        size_t j = size_t(y + ey) * w + x + ex;
                        if (cls[j] == 2 || cls[j] == 3 || before[j]) masked[i] = 1;
                    }
            }
    }
    // Shade, then fill by whole passes.
    std::vector<float> S(n, 1.0f);
    // Texels of the main paint outside the mask have a known shade, and the other painted or
    // masked ones get theirs filled in. Unchanged texels are in neither set, so they keep 1 and
    // are never averaged into a neighbour.
    std::vector<char> known(n), fill(n);
    for (size_t i = 0; i < n; ++i) {
        if (cls[i] == 1 && !masked[i]) {
            const uint8_t* p = &d[r.main].rgba[4 * i];
            // The shade is relative to the average of the main paint: a largest channel of 102
            // with brightness 0.8 gives 102 / 204 = 0.5.
            S[i] = float(std::max({p[0], p[1], p[2]})) / (r.brightness * 255.0f);
            known[i] = 1;
        } else if (cls[i] == 2 || cls[i] == 3 || masked[i])
            fill[i] = 1;
    }
    for (;;) {
        // New values wait here until the pass is over, so a pass reads just what earlier passes
        // found. That makes the result independent of scan order and equal to a fill that grows
        // ring by ring.
        std::vector<std::pair<size_t, float>> upd;
        for (size_t i = 0; i < n; ++i) {
            if (!fill[i] || known[i]) continue;
            int x = i % w, y = i / w;
            float s = 0;
            int c = 0;
            for (int e = 0; e < 4; ++e) {
                int X = x + dx[e], Y = y + dy[e];
                if (!inb(X, Y)) continue;
                size_t j = size_t(Y) * w + X;
                if (known[j]) s += S[j], ++c;
            }
            if (c) upd.push_back({i, s / c});
        }
        // Texels that no known shade can reach keep 1, and the loop still ends.
        if (upd.empty()) break;
        for (auto [i, v] : upd) S[i] = v, known[i] = 1;
    }
    r.mask.assign(n * 4, 0);
    for (size_t i = 0; i < n; ++i) {
        r.mask[4 * i] = cls[i] == 1 ? 255 : 0;
        r.mask[4 * i + 1] = cls[i] == 2 ? 255 : 0;
        r.mask[4 * i + 2] = cls[i] == 3 || masked[i] ? 255 : 0;
        // Shade is stored at half scale so that it can go above the average: 1 becomes 127, and 2
        // or more becomes 255.
        r.mask[4 * i + 3] = S[i] > 0 ? uint8_t(std::min(S[i] * 0.5f, 1.0f) * 255.0f) : 0;
    }
    return true;
}

}  // namespace

TEST(CarPaintMapFrom, MatchesPlainWalkOfTheRules) {
    // A fixed seed, with the generator's raw numbers reduced by %, gives the same cases on each
    // run.
    std::mt19937 rng(7);
    int kept = 0, dropped = 0, islands = 0;
    for (int iter = 0; iter < 150; ++iter) {
        // Sides from 8 to 63 texels and 2 to 8 paints.
        int w = 8 + rng() % 56, h = 8 + rng() % 56, P = 2 + rng() % 7;
        // Palette indices: 0..9 livery, 10..29 the main paint in 20 shades,
        // 30..39 colours of their own in each paint; blobs of them on a
        // background of main paint, and scattered texels.
        std::vector<uint8_t> idx(size_t(w) * h);
        int base = rng() % 4;
        for (auto& v : idx) v = uint8_t(16 + base);
        int blobs = rng() % 12;
        for (int b = 0; b < blobs; ++b) {
            int x0 = rng() % w, y0 = rng() % h, bw = 1 + rng() % (w / 3 + 1), bh = 1 + rng() % (h / 3 + 1);
            uint8_t v = uint8_t(rng() % 40);
            for (int y = y0; y < std::min(h, y0 + bh); ++y)
                for (int x = x0; x < std::min(w, x0 + bw); ++x) idx[size_t(y) * w + x] = v;
        }
        for (int k = 0; k < int(w * h / 30); ++k) idx[rng() % idx.size()] = uint8_t(rng() % 40);
        std::vector<Image> d(P);
        // Livery uses entries 0 to 9, the main paint 100 to 107 with one for each paint, and the
        // remaining colours 240 to 319, so the three groups do not overlap.
        std::vector<std::array<uint8_t, 3>> pal(40 * 8);
        for (auto& c : pal) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        for (int k = 0; k < P; ++k) {
            d[k].width = w, d[k].height = h;
            d[k].rgba.resize(idx.size() * 4);
            for (size_t i = 0; i < idx.size(); ++i) {
                int v = idx[i];
                std::array<uint8_t, 3> c;
                if (v < 10)
                    c = pal[v];     // livery
                else if (v < 30) {  // main paint: shades of one colour per paint
                    // Shades run from 0.3 to 0.965, so the scaled channels stay within a byte.
                    float s = 0.3f + 0.035f * (v - 10);
                    c = {uint8_t(pal[100 + k][0] * s), uint8_t(pal[100 + k][1] * s), uint8_t(pal[100 + k][2] * s)};
                } else
                    c = pal[v * 8 + k];
                for (int ch = 0; ch < 3; ++ch) d[k].rgba[4 * i + ch] = c[ch];
                d[k].rgba[4 * i + 3] = 255;
            }
        }
        std::vector<AtlasTriangle> tris;
        int nt = rng() % 30;
        for (int t = 0; t < nt; ++t) {
            AtlasTriangle a{};
            // Centres lie between -0.2 and 1.2, so some triangles leave the texture and have to
            // wrap.
            float cu = (rng() % 1400) / 1000.0f - 0.2f, cv = (rng() % 1400) / 1000.0f - 0.2f,
                  sz = (rng() % 500) / 1000.0f;
            for (int c = 0; c < 3; ++c)
                a.corners[c][0] = cu + sz * ((rng() % 2000) / 1000.0f - 1),
                a.corners[c][1] = cv + sz * ((rng() % 2000) / 1000.0f - 1);
            // Two equal corners give zero area and lead to the centroid rule.
            if (rng() % 5 == 0) a.corners[2][0] = a.corners[0][0], a.corners[2][1] = a.corners[0][1];  // degenerate
            // Corners are otherwise less than one texture width apart, so moving one by 3 makes
            // the box wider than two textures, which also leads to the centroid rule.
            if (rng() % 7 == 0) a.corners[1][0] += 3;                                                  // far and wide
            a.kind = uint8_t(rng() % 5 == 0 ? 1 : 0);
            tris.push_back(a);
        }
        SCOPED_TRACE("case " + std::to_string(iter) + ": " + std::to_string(w) + " x " + std::to_string(h) + ", " +
                     std::to_string(P) + " paints");
        Plain r;
        const bool plain_ok = plain_map(d, tris, r);
        CarPaintMap m;
        std::string err;
        const bool ok = q9asset::car_paint_map_from(d, m, &err, &tris);
        // Both sides must also agree on failing; the results are compared just when both succeed.
        ASSERT_EQ(ok, plain_ok) << err;
        if (!ok) continue;
        EXPECT_EQ(m.main, r.main);
        // Compared without tolerance, so the plain walk has to round its sums to float at the same
        // points as the library.
        EXPECT_EQ(m.brightness, r.brightness);
        EXPECT_EQ(m.holes_kept, r.kept);
        EXPECT_EQ(m.holes_dropped, r.dropped);
        EXPECT_EQ(m.islands, r.islands);
        // Counting the differences gives one failure per case instead of one for each byte.
        size_t differ = 0;
        for (size_t i = 0; i < r.mask.size(); ++i) differ += m.mask.rgba[i] != r.mask[i];
        EXPECT_EQ(differ, 0u) << "mask bytes differ";
        // These count cases in which a rule took effect, not holes or islands.
        kept += m.holes_kept > 0;
        dropped += m.holes_dropped > 0;
        islands += m.islands > 0;
    }
    // The random textures reach every rule.
    EXPECT_GT(kept, 0);
    EXPECT_GT(dropped, 0);
    EXPECT_GT(islands, 0);
}
