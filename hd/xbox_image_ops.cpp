/*
 * Combines a PS2 texture with a larger Xbox picture of it and packs results as DDS files.
 * colour_check() compares the two at PS2 size, and its Check steers detail_transfer(), which adds
 * the Xbox picture's fine detail to the enlarged PS2 one. car_map() instead gives each value of an
 * index map one PS2 colour. box_down(), bilinear() and bleed() are the resampling steps beneath
 * them. Nothing is kept between calls, and unusable input yields a blank or empty image, or a
 * default check, instead of an error.
 */
#include "hd/xbox_image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asset/bcn.h"
#include "asset/bytes.h"

namespace q9asset::xboximport {

namespace {

constexpr int kCovered = 7;  // a texel is covered when its alpha is above this
// Each round carries colour one texel further, so this is also the reach in texels.
constexpr int kBleedRounds = 16;

// All zero, so transparent black; negative sizes become 0.
Image blank(int w, int h) {
    Image out;
    out.width = std::max(w, 0);
    out.height = std::max(h, 0);
    out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 0);
    return out;
}

// Also true when rgba is shorter than the size claims, so code past this test can index every
// texel without further checks.
bool empty(const Image& image) {
    return image.width <= 0 || image.height <= 0 || image.rgba.size() < size_t(image.width) * size_t(image.height) * 4;
}

// A whole factor f with big = small * f, or 0.
int factor(int big, int small) { return small > 0 && big >= small && big % small == 0 ? big / small : 0; }

// The cast cuts off the fraction, so callers round before calling.
uint8_t clamp_byte(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

// Red lands in the lowest byte; channel() and the set_le32() call in car_map() rely on this order.
uint32_t texel_value(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int channel(uint32_t v, int c) { return int((v >> (8 * c)) & 0xFF); }

}  // namespace

// Averages blocks of whole texels, so each side must be a whole multiple of the target; otherwise
// the result is a blank w x h image. Colour is not weighted by alpha, so the colour of transparent
// texels counts as much as any other.
Image box_down(const Image& image, int w, int h) {
    Image out = blank(w, h);
    if (w <= 0 || h <= 0 || empty(image)) return out;
    const int fx = factor(image.width, w), fy = factor(image.height, h);
    if (fx == 0 || fy == 0) return out;
    const uint32_t n = uint32_t(fx) * uint32_t(fy);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t sum[4] = {};
            for (int sy = y * fy; sy < y * fy + fy; ++sy) {
                const uint8_t* row = &image.rgba[(size_t(sy) * size_t(image.width) + size_t(x) * fx) * 4];
                for (int sx = 0; sx < fx; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += row[sx * 4 + c];
            }
            uint8_t* o = &out.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // Adding n / 2 rounds to nearest: 1, 2, 2, 2 sum to 7, and (7 + 2) / 4 gives 2 where
            // plain division gives 1.
            for (int c = 0; c < 4; ++c) o[c] = uint8_t((sum[c] + n / 2) / n);
        }
    return out;
}

namespace {

// The two source positions a result texel blends, and the weight of i1; i0 gets 1 - f.
struct Tap {
    int i0, i1;
    double f;
};

std::vector<Tap> taps(int source, int target, bool wrap) {
    std::vector<Tap> t(size_t(std::max(target, 0)));
    for (int x = 0; x < target; ++x) {
        // Maps texel centres, not corners. From 2 to 4 texels, x = 0 gives c = -0.25, so positions
        // -1 and 0 with f = 0.75; wrapping makes them 1 and 0, clamping makes both 0.
        const double c = (x + 0.5) * source / target - 0.5;
        const double fl = std::floor(c);
        int i0 = int(fl), i1 = i0 + 1;
        if (wrap) {
            // % keeps the sign of a negative number in C++, so the source size is added and the
            // remainder taken again.
            i0 = ((i0 % source) + source) % source;
            i1 = ((i1 % source) + source) % source;
        } else {
            i0 = std::clamp(i0, 0, source - 1);
            i1 = std::clamp(i1, 0, source - 1);
        }
        t[size_t(x)] = {i0, i1, c - fl};
    }
    return t;
}

}  // namespace

Image bilinear(const Image& image, int w, int h, bool wrap) {
    Image out = blank(w, h);
    if (w <= 0 || h <= 0 || empty(image)) return out;
    const std::vector<Tap> tx = taps(image.width, w, wrap), ty = taps(image.height, h, wrap);
    const size_t stride = size_t(image.width) * 4;
    // Each source row's horizontal pass, (1 - fx) p0 + fx p1 per channel, is
    // made once and kept while the next result rows use the same row.
    std::vector<double> pass[2] = {std::vector<double>(size_t(w) * 4), std::vector<double>(size_t(w) * 4)};
    // Which source row each slot holds; -1 is no row.
    int made[2] = {-1, -1};
    // The slot holding `source`, made in a slot other than `keep` when needed.
    auto row = [&](int source, int keep) {
        for (int k = 0; k < 2; ++k)
            if (made[k] == source) return k;
        const int k = keep == 0 ? 1 : 0;
        const uint8_t* r = &image.rgba[size_t(source) * stride];
        double* o = pass[k].data();
        for (int x = 0; x < w; ++x) {
            const Tap& u = tx[size_t(x)];
            for (int c = 0; c < 4; ++c) o[x * 4 + c] = (1 - u.f) * r[u.i0 * 4 + c] + u.f * r[u.i1 * 4 + c];
        }
        made[k] = source;
        return k;
    };
    for (int y = 0; y < h; ++y) {
        const Tap& v = ty[size_t(y)];
        // If the bottom row is already in a slot, the top row is made in the other one, which
        // saves making the bottom row twice.
        const int keep_for_bottom = made[0] == v.i1 ? 0 : made[1] == v.i1 ? 1 : -1;
        const int t = row(v.i0, keep_for_bottom);
        const std::vector<double>& top = pass[t];
        // Passing t keeps the top row's slot from being overwritten while `top` still refers to
        // it.
        const std::vector<double>& bottom = pass[row(v.i1, t)];
        uint8_t* o = &out.rgba[size_t(y) * size_t(w) * 4];
        for (size_t i = 0; i < size_t(w) * 4; ++i) {
            const double value = (1 - v.f) * top[i] + v.f * bottom[i] + 0.5;
            o[i] = uint8_t(std::clamp(int64_t(value), int64_t(0), int64_t(255)));
        }
    }
    return out;
}

// Gives uncovered texels the colour of their covered neighbours and leaves alpha alone, so that
// later averaging across an edge does not mix in whatever colour lay hidden there.
Image bleed(const Image& image, bool wrap) {
    if (empty(image)) return image;
    const int w = image.width, h = image.height;
    const size_t n = size_t(w) * size_t(h);
    std::vector<uint8_t> covered(n);
    double sum[3] = {};
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        covered[i] = image.rgba[i * 4 + 3] > kCovered;
        if (!covered[i]) continue;
        ++count;
        for (int c = 0; c < 3; ++c) sum[c] += image.rgba[i * 4 + size_t(c)];
    }
    // With nothing covered there is no colour to spread, and with everything covered no place to
    // put it.
    if (count == 0 || count == n) return image;
    uint8_t mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = uint8_t(int(sum[c] / double(count) + 0.5));
    Image out = image;
    struct Fill {
        size_t at;
        uint8_t rgb[3];
    };
    // Fills are applied only after the full scan. Written at once, they would feed later texels of
    // the same round, and the result would depend on scan order.
    std::vector<Fill> fills;
    for (int round = 0; round < kBleedRounds; ++round) {
        fills.clear();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (covered[i]) continue;
                const int near[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                uint32_t acc[3] = {}, k = 0;
                for (const auto& p : near) {
                    int nx = p[0], ny = p[1];
                    if (wrap) {
                        // Adding the size first turns -1 into the last column: with w = 8, (-1 +
                        // 8) % 8 is 7.
                        nx = (nx + w) % w;
                        ny = (ny + h) % h;
                    } else if (nx < 0 || nx >= w || ny < 0 || ny >= h) {
                        continue;
                    }
                    const size_t j = size_t(ny) * size_t(w) + size_t(nx);
                    if (!covered[j]) continue;
                    ++k;
                    for (int c = 0; c < 3; ++c) acc[c] += out.rgba[j * 4 + size_t(c)];
                }
                if (k == 0) continue;
                Fill f{i, {}};
                for (int c = 0; c < 3; ++c) f.rgb[c] = uint8_t(acc[c] / k);
                fills.push_back(f);
            }
        if (fills.empty()) break;
        for (const Fill& f : fills) {
            std::memcpy(&out.rgba[f.at * 4], f.rgb, 3);
            covered[f.at] = 1;
        }
    }
    // Texels the rounds did not reach take the mean of the originally covered ones.
    for (size_t i = 0; i < n; ++i)
        if (!covered[i]) std::memcpy(&out.rgba[i * 4], mean, 3);
    return out;
}

// Unusable images, or an Xbox size that is not a whole multiple of the PS2 size, return the Check
// with its default values.
Check colour_check(const Image& ps2, const Image& xbox) {
    Check check;
    if (empty(ps2) || empty(xbox) || factor(xbox.width, ps2.width) == 0 || factor(xbox.height, ps2.height) == 0)
        return check;
    const Image small = box_down(xbox, ps2.width, ps2.height);
    const size_t n = size_t(ps2.width) * size_t(ps2.height);
    const uint8_t* p = ps2.rgba.data();
    const uint8_t* s = small.rgba.data();
    std::vector<size_t> selected;
    selected.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (p[i * 4 + 3] > 64 && s[i * 4 + 3] > 64) selected.push_back(i);
    // If no texel is visible in both pictures, all are compared, so the selection is never empty
    // for the divisions and the logarithm below.
    if (selected.empty())
        for (size_t i = 0; i < n; ++i) selected.push_back(i);
    for (int c = 0; c < 3; ++c) {
        double ps = 0, xs = 0;
        for (size_t i : selected) {
            ps += p[i * 4 + size_t(c)];
            xs += s[i * 4 + size_t(c)];
        }
        // The ratio of the channel's sums: a PS2 mean of 100 against an Xbox mean of 80 gives
        // 1.25. The floor of 1 avoids dividing by zero when the Xbox channel is black.
        check.gain[c] = ps / std::max(xs, 1.0);
    }
    double err = 0;
    for (size_t i : selected)
        for (int c = 0; c < 3; ++c) {
            // Rounded and capped as a stored byte would be, so the error is that of the corrected
            // picture.
            const double v = std::min(double(int64_t(check.gain[c] * s[i * 4 + size_t(c)] + 0.5)), 255.0);
            const double d = v - p[i * 4 + size_t(c)];
            err += d * d;
        }
    // 195075 is 3 * 255 * 255, the largest squared error of one texel. Being off by 1 in every
    // channel gives about 48.1 dB; 99 stands for an exact match, which has no finite value.
    check.psnr = err == 0 ? 99.0 : 10.0 * std::log10(double(selected.size()) * 195075.0 / err);
    check.opaque = true;
    double alpha_diff = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i * 4 + 3] != 255) check.opaque = false;
        alpha_diff += std::abs(int(s[i * 4 + 3]) - int(p[i * 4 + 3]));
    }
    // Taken over every texel, not just the selected ones, since transparent areas matter for
    // alpha.
    check.alpha_close = alpha_diff / double(n) < 16;
    const double high = std::max({check.gain[0], check.gain[1], check.gain[2]});
    const double low = std::min({check.gain[0], check.gain[1], check.gain[2]});
    // 20 dB is a root mean square error of 25.5 levels.
    check.ok = check.psnr >= 20 && high <= 2 && low >= 0.5;
    return check;
}

// `low` is the Xbox picture shrunk to PS2 size and enlarged as the PS2 one is, so Xbox minus `low`
// is just the detail the PS2 size cannot hold. With u = 100, d = 90, l = 80 and a gain of 1.25 the
// result is 113. If the sizes are not whole multiples, `low` is all zero and no detail is added.
Image detail_transfer(const Image& ps2, const Image& xbox, const Check& check, bool wrap) {
    if (empty(ps2) || empty(xbox)) return blank(xbox.width, xbox.height);
    const Image a = bleed(ps2, wrap), b = bleed(xbox, wrap);
    const Image up = bilinear(a, xbox.width, xbox.height, wrap);
    const Image low = bilinear(box_down(b, ps2.width, ps2.height), xbox.width, xbox.height, wrap);
    Image out = blank(xbox.width, xbox.height);
    const size_t n = size_t(xbox.width) * size_t(xbox.height);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* u = &up.rgba[i * 4];
        const uint8_t* l = &low.rgba[i * 4];
        const uint8_t* d = &b.rgba[i * 4];
        uint8_t* o = &out.rgba[i * 4];
        // Detail is added only where the Xbox texel and its blurred surroundings are both at least
        // half opaque; elsewhere the enlarged PS2 colour stands alone.
        const bool detail = xbox.rgba[i * 4 + 3] >= 128 && l[3] >= 128;
        for (int c = 0; c < 3; ++c) {
            const double add = detail ? check.gain[c] * (double(d[c]) - double(l[c])) : 0.0;
            o[c] = clamp_byte(std::floor(u[c] + add + 0.5));
        }
        if (check.opaque) {
            o[3] = 255;
        } else if (check.alpha_close) {
            // The same transfer without a gain: Xbox alpha 200, PS2 blur 120 and Xbox blur 110
            // give 210.
            o[3] = uint8_t(std::clamp(int(xbox.rgba[i * 4 + 3]) + int(u[3]) - int(l[3]), 0, 255));
        } else {
            o[3] = u[3];
        }
    }
    return out;
}

// Gives each index the PS2 colour found most often beneath it. w and h must be whole multiples of
// the PS2 size and `indices` must hold exactly w * h values; otherwise the image is empty and
// `check` stays at its defaults.
Image car_map(const Image& ps2, const std::vector<uint8_t>& indices, int w, int h, CarCheck& check) {
    check = CarCheck{};
    if (empty(ps2) || w <= 0 || h <= 0) return Image{};
    const int sx = factor(w, ps2.width), sy = factor(h, ps2.height);
    const size_t n = size_t(w) * size_t(h);
    if (sx == 0 || sy == 0 || indices.size() != n) return Image{};
    auto colour_at = [&](size_t i) {
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        return texel_value(&ps2.rgba[(size_t(y / sy) * size_t(ps2.width) + size_t(x / sx)) * 4]);
    };
    // (index, colour, texel) sorted: runs of one pair, each led by its first texel.
    std::vector<std::pair<uint64_t, uint32_t>> pairs(n);
    // The index sits above the 32 colour bits, so sorting groups by index, then colour, then texel
    // position.
    for (size_t i = 0; i < n; ++i) pairs[i] = {uint64_t(indices[i]) << 32 | colour_at(i), uint32_t(i)};
    std::sort(pairs.begin(), pairs.end());
    uint32_t colour[256] = {};
    size_t best_count[256] = {};
    uint32_t best_first[256];
    std::fill(std::begin(best_first), std::end(best_first), UINT32_MAX);
    for (size_t a = 0; a < n;) {
        size_t b = a;
        while (b < n && pairs[b].first == pairs[a].first) ++b;
        const int index = int(pairs[a].first >> 32);
        const size_t count = b - a;
        const uint32_t first = pairs[a].second;
        // On a tie the colour seen earliest in the picture wins: with three texels each, one first
        // at texel 4 beats one first at texel 10, whatever their values.
        if (count > best_count[index] || (count == best_count[index] && first < best_first[index])) {
            best_count[index] = count;
            best_first[index] = first;
            colour[index] = uint32_t(pairs[a].first);
        }
        a = b;
    }
    Image out = blank(w, h);
    size_t agree = 0, off = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = colour_at(i), p = colour[indices[i]];
        // `near` ignores alpha and `far` includes it. A red difference of 30 is neither: the texel
        // takes the index's colour but does not count as agreeing.
        bool near = true, far = false;
        for (int k = 0; k < 4; ++k) {
            const int d = std::abs(channel(c, k) - channel(p, k));
            if (k < 3 && d > 24) near = false;
            if (d > 48) far = true;
        }
        agree += near;
        off += far;
        // Where the index's colour is far off, the texel keeps its own PS2 colour, so details the
        // index map lacks survive.
        set_le32(out.rgba.data() + i * 4, far ? c : p);
    }
    check.agree = double(agree) / double(n);
    check.off = double(off) / double(n);
    // Shrunk back to PS2 size, the result should match its source. The error is counted per byte,
    // alpha included, hence 255 * 255 = 65025 here.
    const Image down = box_down(out, ps2.width, ps2.height);
    double err = 0;
    for (size_t i = 0; i < down.rgba.size(); ++i) {
        const double d = double(down.rgba[i]) - double(ps2.rgba[i]);
        err += d * d;
    }
    check.psnr = err == 0 || down.rgba.empty() ? 99.0 : 10.0 * std::log10(double(down.rgba.size()) * 65025.0 / err);
    check.clean = check.psnr >= 26 && check.agree >= 0.88;
    return out;
}

// Repeats the last column and row to fill a larger size: going from 3 to 4 wide, column 3 copies
// column 2. A smaller size cuts the image.
Image extend(const Image& image, int w, int h) {
    if (w == image.width && h == image.height) return image;
    Image out = blank(w, h);
    if (empty(image)) return out;
    for (int y = 0; y < h; ++y) {
        const int sy = std::min(y, image.height - 1);
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(x, image.width - 1);
            std::memcpy(&out.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4],
                        &image.rgba[(size_t(sy) * size_t(image.width) + size_t(sx)) * 4], 4);
        }
    }
    return out;
}

std::vector<uint8_t> encode_dds(const Image& image, int* kind) {
    const int w = std::max(image.width, 0), h = std::max(image.height, 0);
    const size_t n = size_t(w) * size_t(h);
    std::vector<uint8_t> rgba(image.rgba.begin(), image.rgba.begin() + ptrdiff_t(std::min(n * 4, image.rgba.size())));
    // Missing texels become transparent black, which also makes the file BC3.
    rgba.resize(n * 4, 0);
    bool opaque = true;
    for (size_t i = 0; i < n; ++i) {
        uint8_t& a = rgba[i * 4 + 3];
        // Maps 0..255 to 0..128. Only 255 reaches 128, as 254 gives 127, so the opaque test below
        // is exact.
        a = uint8_t((a + 1) / 2);
        if (a != 128) opaque = false;
    }
    const int format = opaque ? kImageBc1 : kImageBc3;
    // BC1 gets full alpha instead of the halved 128, so the encoder sees every texel as solid.
    if (opaque)
        for (size_t i = 0; i < n; ++i) rgba[i * 4 + 3] = 255;
    std::vector<uint8_t> blocks;
    if (n > 0) bc_encode(format, rgba.data(), w, h, blocks, 1);
    // The 4 magic bytes and the 124-byte DDS header; fields not set below stay zero, and only one
    // level follows.
    std::vector<uint8_t> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    set_le32(file.data() + 4, 124);
    set_le32(file.data() + 8, 0x81007);
    set_le32(file.data() + 12, uint32_t(h));
    set_le32(file.data() + 16, uint32_t(w));
    // The byte size of the whole level, not a row pitch: 64 x 64 texels make 2048 bytes in BC1 and
    // 4096 in BC3.
    set_le32(file.data() + 20, uint32_t(blocks.size()));
    set_le32(file.data() + 76, 32);
    set_le32(file.data() + 80, 4);
    std::memcpy(file.data() + 84, opaque ? "DXT1" : "DXT5", 4);
    set_le32(file.data() + 108, 0x1000);
    file.insert(file.end(), blocks.begin(), blocks.end());
    if (kind) *kind = format;
    return file;
}

}  // namespace q9asset::xboximport
