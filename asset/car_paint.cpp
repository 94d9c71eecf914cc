// Car paint maps. The palettes of a car's texture are paint jobs of one
// livery: the texels whose colour follows the palette are paint, and the
// largest group of them that changes the same way is the main paint.
//
// [SECTION] Colour text
// [SECTION] Atlas triangles
// [SECTION] Paint signatures (changed texels, seed, centre, statistics)
// [SECTION] Texel areas (enclosed areas, atlas triangles, islands, mask)
// [SECTION] Shade
// [SECTION] Paint map of decodes
// [SECTION] Paint map of a vehicle file
#include "asset/car_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "asset/car.h"
#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/raster.h"

namespace q9asset {

namespace {

constexpr const char* kOnePaint = "one paint: no paint to tell from the livery";
constexpr int kMaxPaints = 8;
// A texel is paint when some palette moves one of its channels by more.
constexpr int kChangeThreshold = 8;
// Signatures closer than this (cosine) change the same way.
constexpr float kMatch = 0.97f;
// The seed search looks at about this many texels of the paint.
constexpr size_t kSeedSamples = 97;

bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Texel classes.
constexpr uint8_t kUnchanged = 0;
constexpr uint8_t kMain = 1;
constexpr uint8_t kOther = 2;
constexpr uint8_t kEnclosed = 3;

// The four neighbours in the order the rules visit them: right, left, below,
// above.
constexpr int kDx[4] = {1, -1, 0, 0};
constexpr int kDy[4] = {0, 0, 1, -1};

}  // namespace

// ============================================================================
// [SECTION] Colour text
// ============================================================================

bool parse_rgb(const std::string& text, uint32_t& out) {
    std::string s = text;
    if (!s.empty() && s[0] == '#') s.erase(0, 1);
    if (s.size() != 6) return false;
    uint32_t value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | uint32_t(digit);
    }
    out = value;
    return true;
}

// ============================================================================
// [SECTION] Atlas triangles
// ============================================================================

std::vector<AtlasTriangle> car_atlas_triangles(Bytes file) {
    std::vector<AtlasTriangle> out;
    GsMemory gs;  // the texture is not decoded; read_car still takes one
    // The game never draws LOD block 4, so its parts share no texels.
    for (int lod = 0; lod < 4; ++lod) {
        if (file.u32(0x4C + 4 * size_t(lod)) == 0) continue;
        CarOptions options;
        options.lod = lod;
        options.palette = 0;
        options.part_lists = 1;
        options.instance_lists = 1;
        options.use_matrices = 0;
        options.decode_texture = 0;
        Model model;
        if (!read_car(file, options, gs, model)) continue;
        const size_t vertices = model.vertices.size();
        const size_t indices = model.indices.size();
        for (const DrawRange& d : model.draws) {
            if (d.flags > 0xFFFFFF) continue;
            if (!d.name.empty() && d.name[0] == 'C') continue;  // collision shapes
            uint8_t kind = 0;
            if (!d.name.empty() && d.name[0] == 'B')
                kind = 2;
            else if (d.flags & 0xFC)
                kind = 1;
            const size_t end = size_t(d.first) + d.count;
            for (size_t j = d.first; j + 2 < end && j + 2 < indices; j += 3) {
                AtlasTriangle t{};
                t.kind = kind;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t i = model.indices[j + size_t(c)];
                    if (i >= vertices) {
                        t.kind = 1;
                        continue;
                    }
                    t.corners[c][0] = model.vertices[i].u;
                    t.corners[c][1] = model.vertices[i].v;
                }
                out.push_back(t);
            }
        }
    }
    return out;
}

namespace {

// ============================================================================
// [SECTION] Paint signatures
// ============================================================================

// The colours of the changed texels, each distinct tuple of palette colours
// kept once: a palette texture holds at most 256 of them however large it
// is, so the seed search and the centre work on those tuples, weighted by
// how many texels carry each. The results are those of a walk over every
// texel.
struct Signatures {
    int paints = 0;
    int dims = 0;                    // 3 x paints
    std::vector<uint32_t> id;        // per texel: its tuple, or kNone when unchanged
    std::vector<uint8_t> tuples;     // dims bytes (R, G, B of each paint) per tuple
    std::vector<float> unit;         // dims floats per tuple: the signature
    std::vector<uint32_t> count;     // texels per tuple
    std::vector<uint32_t> in_order;  // the tuple of each changed texel, in texel order
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    const float* sig(uint32_t t) const { return unit.data() + size_t(t) * size_t(dims); }
};

float dot(const float* a, const float* b, int n) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// An open-addressing table from a tuple of up to 24 bytes to its index.
struct TupleTable {
    std::vector<uint32_t> slots;  // tuple index + 1; 0 empty
    size_t mask = 0;

    static uint64_t hash(const uint8_t* key, int n) {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < n; ++i) h = (h ^ key[i]) * 0x100000001B3ull;
        return h ^ (h >> 29);
    }
};

uint32_t tuple_index(Signatures& s, TupleTable& table, const uint8_t* key) {
    const int n = s.dims;
    if ((s.count.size() + 1) * 2 > table.slots.size()) {
        // Grow and re-insert every tuple.
        const size_t size = std::max<size_t>(1024, table.slots.size() * 2);
        table.slots.assign(size, 0);
        table.mask = size - 1;
        for (uint32_t t = 0; t < s.count.size(); ++t) {
            size_t at = TupleTable::hash(&s.tuples[size_t(t) * size_t(n)], n) & table.mask;
            while (table.slots[at] != 0) at = (at + 1) & table.mask;
            table.slots[at] = t + 1;
        }
    }
    size_t at = TupleTable::hash(key, n) & table.mask;
    while (table.slots[at] != 0) {
        const uint32_t t = table.slots[at] - 1;
        if (std::memcmp(&s.tuples[size_t(t) * size_t(n)], key, size_t(n)) == 0) return t;
        at = (at + 1) & table.mask;
    }
    const uint32_t t = uint32_t(s.count.size());
    table.slots[at] = t + 1;
    s.tuples.insert(s.tuples.end(), key, key + n);
    s.count.push_back(0);
    // The signature: (R + 1, G + 1, B + 1) of every paint over its length.
    float len2 = 0;
    for (int i = 0; i < n; ++i) {
        const float v = float(key[i]) + 1.0f;
        len2 += v * v;
    }
    const float len = std::sqrt(len2);
    for (int i = 0; i < n; ++i) s.unit.push_back((float(key[i]) + 1.0f) / len);
    return t;
}

// Steps: changed texels and their signatures. False when none changes.
bool find_changed(const std::vector<const uint8_t*>& rgba, size_t texels, Signatures& s) {
    const int paints = int(rgba.size());
    s.paints = paints;
    s.dims = 3 * paints;
    s.id.assign(texels, Signatures::kNone);
    TupleTable table;
    uint8_t key[3 * kMaxPaints];
    uint8_t last[3 * kMaxPaints];
    uint32_t last_id = Signatures::kNone;
    for (size_t i = 0; i < texels; ++i) {
        const uint8_t* p0 = rgba[0] + 4 * i;
        int d = 0;
        for (int k = 1; k < paints; ++k) {
            const uint8_t* p = rgba[size_t(k)] + 4 * i;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(p0[c])));
        }
        if (d <= kChangeThreshold) continue;
        for (int k = 0; k < paints; ++k) std::memcpy(key + 3 * k, rgba[size_t(k)] + 4 * i, 3);
        // Neighbouring texels often share a palette entry.
        if (last_id == Signatures::kNone || std::memcmp(key, last, size_t(s.dims)) != 0) {
            last_id = tuple_index(s, table, key);
            std::memcpy(last, key, size_t(s.dims));
        }
        s.id[i] = last_id;
        s.count[last_id]++;
        s.in_order.push_back(last_id);
    }
    return !s.in_order.empty();
}

// The number of changed texels whose signature matches `centre`.
uint64_t matching_texels(const Signatures& s, const float* centre) {
    uint64_t n = 0;
    for (uint32_t t = 0; t < s.count.size(); ++t)
        if (dot(centre, s.sig(t), s.dims) > kMatch) n += s.count[t];
    return n;
}

// The main paint's direction: the seed is the sampled changed texel that the
// most changed texels match; the centre then moves three times to the mean
// of the signatures that match it.
std::vector<float> paint_centre(const Signatures& s) {
    const size_t changed = s.in_order.size();
    const size_t step = std::max<size_t>(1, changed / kSeedSamples);
    std::vector<int64_t> counted(s.count.size(), -1);  // the count of a tuple already looked at
    uint32_t seed = s.in_order[0];
    int64_t best = -1;
    for (size_t c = 0; c < changed; c += step) {
        const uint32_t t = s.in_order[c];
        if (counted[t] < 0) counted[t] = int64_t(matching_texels(s, s.sig(t)));
        if (counted[t] > best) {
            best = counted[t];
            seed = t;
        }
    }
    std::vector<float> centre(s.sig(seed), s.sig(seed) + s.dims);
    std::vector<double> sum(size_t(s.dims));
    for (int round = 0; round < 3; ++round) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (uint32_t t = 0; t < s.count.size(); ++t) {
            const float* g = s.sig(t);
            if (dot(centre.data(), g, s.dims) <= kMatch) continue;
            for (int i = 0; i < s.dims; ++i) sum[size_t(i)] += double(s.count[t]) * double(g[i]);
        }
        float len2 = 0;
        std::vector<float> next(size_t(s.dims));
        for (int i = 0; i < s.dims; ++i) {
            next[size_t(i)] = float(sum[size_t(i)]);
            len2 += next[size_t(i)] * next[size_t(i)];
        }
        const float len = std::sqrt(len2);
        if (!(len > 0)) break;
        for (float& v : next) v /= len;
        centre = std::move(next);
    }
    return centre;
}

// ============================================================================
// [SECTION] Texel areas
// ============================================================================

// The grid the area rules walk: classes per texel and 4-connected areas.
struct Grid {
    int w = 0, h = 0;
    std::vector<uint8_t> cls;

    size_t at(int x, int y) const { return size_t(y) * size_t(w) + size_t(x); }
};

// Labels the 4-connected areas of the texels for which `member` holds:
// `label` gets the area's number (-1 outside every area), `first`/`texels`
// list each area's texels one area after another.
template <class Member>
void label_areas(const Grid& g, Member member, std::vector<int32_t>& label, std::vector<uint32_t>& texels,
                 std::vector<size_t>& first) {
    const size_t n = g.cls.size();
    label.assign(n, -1);
    texels.clear();
    first.clear();
    for (size_t start = 0; start < n; ++start) {
        if (label[start] >= 0 || !member(g.cls[start])) continue;
        const int32_t area = int32_t(first.size());
        first.push_back(texels.size());
        label[start] = area;
        texels.push_back(uint32_t(start));
        // The area's own list doubles as the queue.
        for (size_t q = first.back(); q < texels.size(); ++q) {
            const int x = int(texels[q] % uint32_t(g.w)), y = int(texels[q] / uint32_t(g.w));
            for (int d = 0; d < 4; ++d) {
                const int nx = x + kDx[d], ny = y + kDy[d];
                if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) continue;
                const size_t j = g.at(nx, ny);
                if (label[j] >= 0 || !member(g.cls[j])) continue;
                label[j] = area;
                texels.push_back(uint32_t(j));
            }
        }
    }
    first.push_back(texels.size());
}

// Calls f(class) for each of the 4 neighbours of texel i inside the texture
// and returns how many directions leave it.
template <class F>
int each_neighbour(const Grid& g, uint32_t i, F f) {
    const int x = int(i % uint32_t(g.w)), y = int(i / uint32_t(g.w));
    int outside = 0;
    for (int d = 0; d < 4; ++d) {
        const int nx = x + kDx[d], ny = y + kDy[d];
        if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) {
            ++outside;
            continue;
        }
        f(g.cls[g.at(nx, ny)]);
    }
    return outside;
}

inline bool is_paint(uint8_t c) { return c == kMain || c == kOther; }

// x wrapped into 0 .. n-1 for any finite x.
inline int wrap(double x, int n) {
    double m = std::fmod(std::floor(x), double(n));
    if (m < 0) m += n;
    return std::min(int(m), n - 1);
}

// The texels a triangle of the atlas covers, wrapped into the texture; the
// texel of its corners' mean when it covers no texel centre (or is too large
// or too thin to test).
void triangle_texels(const AtlasTriangle& t, int w, int h, std::vector<uint32_t>& out) {
    out.clear();
    double px[3], py[3];
    for (int c = 0; c < 3; ++c) {
        px[c] = double(t.corners[c][0]) * w;
        py[c] = double(t.corners[c][1]) * h;
    }
    const double x0 = std::min({px[0], px[1], px[2]}), x1 = std::max({px[0], px[1], px[2]});
    const double y0 = std::min({py[0], py[1], py[2]}), y1 = std::max({py[0], py[1], py[2]});
    const double area2 = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
    if (x1 - x0 < 2.0 * w && y1 - y0 < 2.0 * h && std::fabs(area2) > 1e-6) {
        // Offsets from the box's corner: the corners may lie far outside
        // the texture.
        const double bx = std::floor(x0), by = std::floor(y0);
        const int64_t nx = int64_t(std::ceil(x1) - bx), ny = int64_t(std::ceil(y1) - by);
        for (int64_t iy = 0; iy < ny; ++iy) {
            for (int64_t ix = 0; ix < nx; ++ix) {
                const double x = bx + double(ix), y = by + double(iy);
                const double cx = x + 0.5, cy = y + 0.5;
                const double a = ((px[1] - cx) * (py[2] - cy) - (py[1] - cy) * (px[2] - cx)) / area2;
                const double b = ((px[2] - cx) * (py[0] - cy) - (py[2] - cy) * (px[0] - cx)) / area2;
                const double c = 1.0 - a - b;
                if (a < -0.0001 || b < -0.0001 || c < -0.0001) continue;
                out.push_back(uint32_t(size_t(wrap(y, h)) * size_t(w) + size_t(wrap(x, w))));
            }
        }
    }
    if (out.empty()) {
        const double mx = (px[0] + px[1] + px[2]) / 3.0, my = (py[0] + py[1] + py[2]) / 3.0;
        out.push_back(uint32_t(size_t(wrap(my, h)) * size_t(w) + size_t(wrap(mx, w))));
    }
}

bool finite_corners(const AtlasTriangle& t) {
    for (const auto& c : t.corners)
        if (!std::isfinite(c[0]) || !std::isfinite(c[1])) return false;
    return true;
}

struct AreaCounts {
    uint32_t kept = 0, dropped = 0, islands = 0;
};

// Unchanged areas that the paint surrounds become class 3, unless an atlas
// triangle shows them to belong to another part.
void enclose(Grid& g, const std::vector<AtlasTriangle>* triangles, AreaCounts& counts) {
    const size_t limit = g.cls.size() / 10;
    std::vector<int32_t> label;
    std::vector<uint32_t> texels;
    std::vector<size_t> first;
    label_areas(
        g, [](uint8_t c) { return c == kUnchanged; }, label, texels, first);
    const size_t areas = first.size() - 1;
    std::vector<uint8_t> candidate(areas, 0);
    for (size_t a = 0; a < areas; ++a) {
        uint64_t border = 0, edge = 0;
        for (size_t q = first[a]; q < first[a + 1]; ++q)
            edge += uint64_t(each_neighbour(g, texels[q], [&](uint8_t c) { border += is_paint(c); }));
        // A direction that leaves the texture counts half: paint running off
        // the edge of the atlas may go on in another part.
        const double b = double(border), e = double(edge);
        candidate[a] = (e / 2 + b) * 0.75 <= b && first[a + 1] - first[a] < limit;
    }

    std::vector<uint64_t> total(areas, 0), on_paint(areas, 0);
    std::vector<uint8_t> marked(areas, 0);
    if (triangles && !triangles->empty()) {
        std::vector<uint32_t> covered;
        std::vector<size_t> seen_by(areas, SIZE_MAX);  // the last triangle that collected the area
        std::vector<uint32_t> collected;
        for (size_t ti = 0; ti < triangles->size(); ++ti) {
            const AtlasTriangle& t = (*triangles)[ti];
            if (!finite_corners(t)) continue;
            triangle_texels(t, g.w, g.h, covered);
            uint64_t all = covered.size(), paint = 0;
            collected.clear();
            for (uint32_t i : covered) {
                if (is_paint(g.cls[i])) ++paint;
                if (g.cls[i] != kUnchanged) continue;
                const int32_t a = label[i];
                if (!candidate[size_t(a)] || seen_by[size_t(a)] == ti) continue;
                seen_by[size_t(a)] = ti;
                collected.push_back(uint32_t(a));
            }
            for (uint32_t a : collected) {
                total[a] += all;
                on_paint[a] += paint;
                if (t.kind != 0) marked[a] = 1;
            }
        }
    }
    for (size_t a = 0; a < areas; ++a) {
        if (!candidate[a]) continue;
        if (marked[a] || (total[a] > 0 && double(on_paint[a]) < 0.2 * double(total[a]))) {
            counts.dropped++;
            continue;
        }
        counts.kept++;
        for (size_t q = first[a]; q < first[a + 1]; ++q) g.cls[texels[q]] = kEnclosed;
    }
}

// Small paint islands inside enclosed areas are masked; then the mask grows
// twice over the main paint that touches other paint, enclosed texels or the
// mask.
void mask_islands(const Grid& g, std::vector<uint8_t>& masked, AreaCounts& counts) {
    const size_t limit = g.cls.size() / 50;
    std::vector<int32_t> label;
    std::vector<uint32_t> texels;
    std::vector<size_t> first;
    label_areas(g, is_paint, label, texels, first);
    for (size_t a = 0; a + 1 < first.size(); ++a) {
        uint64_t open = 0, enclosed = 0;
        for (size_t q = first[a]; q < first[a + 1]; ++q)
            open += uint64_t(each_neighbour(g, texels[q], [&](uint8_t c) {
                open += c == kUnchanged;
                enclosed += c == kEnclosed;
            }));
        const double o = double(open), n = double(enclosed);
        if (first[a + 1] - first[a] < limit && (o + n) * 0.75 <= n) {
            counts.islands++;
            for (size_t q = first[a]; q < first[a + 1]; ++q) masked[texels[q]] = 1;
        }
    }

    std::vector<uint8_t> before;
    for (int pass = 0; pass < 2; ++pass) {
        before = masked;
        for (int y = 0; y < g.h; ++y) {
            for (int x = 0; x < g.w; ++x) {
                const size_t i = g.at(x, y);
                if (g.cls[i] != kMain || before[i]) continue;
                bool grow = false;
                for (int dy = -1; dy <= 1 && !grow; ++dy) {
                    for (int dx = -1; dx <= 1 && !grow; ++dx) {
                        if (dx == 0 && dy == 0) continue;
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) continue;
                        const size_t j = g.at(nx, ny);
                        grow = g.cls[j] == kOther || g.cls[j] == kEnclosed || before[j];
                    }
                }
                if (grow) masked[i] = 1;
            }
        }
    }
}

// ============================================================================
// [SECTION] Shade
// ============================================================================

// The main paint's shade where it shows, filled in under other paint,
// enclosed and masked texels pass by pass from the known neighbours. A texel
// takes its value in the pass after one of its neighbours became known, so
// the passes run as a breadth-first walk from the known texels.
std::vector<float> shade(const Grid& g, const std::vector<uint8_t>& masked, const uint8_t* main_rgba,
                         float brightness) {
    const size_t n = g.cls.size();
    std::vector<float> s(n, 1.0f);
    // 0 known; 1 to fill; 2 neither (keeps 1.0).
    std::vector<uint8_t> state(n, 2);
    const float scale = brightness * 255.0f;
    std::vector<uint32_t> frontier;
    for (size_t i = 0; i < n; ++i) {
        if (g.cls[i] == kMain && !masked[i]) {
            const uint8_t* p = main_rgba + 4 * i;
            s[i] = float(std::max({p[0], p[1], p[2]})) / scale;
            state[i] = 0;
            frontier.push_back(uint32_t(i));
        } else if (g.cls[i] == kOther || g.cls[i] == kEnclosed || masked[i]) {
            state[i] = 1;
        }
    }
    std::vector<uint32_t> next, updated;
    std::vector<float> value;
    while (!frontier.empty()) {
        // The texels to fill next to the last known ones.
        next.clear();
        for (uint32_t i : frontier) {
            const int x = int(i % uint32_t(g.w)), y = int(i / uint32_t(g.w));
            for (int d = 0; d < 4; ++d) {
                const int nx = x + kDx[d], ny = y + kDy[d];
                if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) continue;
                const size_t j = g.at(nx, ny);
                if (state[j] != 1) continue;
                state[j] = 3;  // queued for this pass
                next.push_back(uint32_t(j));
            }
        }
        // Every one averages its known neighbours; all become known at the
        // end of the pass.
        value.resize(next.size());
        for (size_t q = 0; q < next.size(); ++q) {
            const uint32_t i = next[q];
            const int x = int(i % uint32_t(g.w)), y = int(i / uint32_t(g.w));
            float sum = 0;
            int known = 0;
            for (int d = 0; d < 4; ++d) {
                const int nx = x + kDx[d], ny = y + kDy[d];
                if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h) continue;
                const size_t j = g.at(nx, ny);
                if (state[j] != 0) continue;
                sum += s[j];
                ++known;
            }
            value[q] = sum / float(known);
        }
        for (size_t q = 0; q < next.size(); ++q) {
            s[next[q]] = value[q];
            state[next[q]] = 0;
        }
        frontier.swap(next);
    }
    return s;
}

}  // namespace

// ============================================================================
// [SECTION] Paint map of decodes
// ============================================================================

bool car_paint_map_from(const std::vector<Image>& decodes, CarPaintMap& out, std::string* error,
                        const std::vector<AtlasTriangle>* triangles) {
    out = CarPaintMap{};
    if (decodes.size() < 2) return fail(error, kOnePaint);
    const int paints = int(std::min<size_t>(decodes.size(), kMaxPaints));
    const int32_t w = decodes[0].width, h = decodes[0].height;
    if (w <= 0 || h <= 0) return fail(error, "empty atlas");
    const size_t texels = size_t(w) * size_t(h);
    std::vector<const uint8_t*> rgba;
    for (int k = 0; k < paints; ++k) {
        const Image& d = decodes[size_t(k)];
        if (d.width != w || d.height != h || d.rgba.size() != texels * 4)
            return fail(error, "palette decodes differ in size");
        rgba.push_back(d.rgba.data());
    }

    Signatures sigs;
    if (!find_changed(rgba, texels, sigs)) return fail(error, "no texel changes with the paint");
    const std::vector<float> centre = paint_centre(sigs);
    std::vector<uint8_t> tuple_is_main(sigs.count.size());
    for (uint32_t t = 0; t < sigs.count.size(); ++t)
        tuple_is_main[t] = dot(centre.data(), sigs.sig(t), sigs.dims) > kMatch;

    Grid g;
    g.w = w;
    g.h = h;
    g.cls.assign(texels, kUnchanged);
    for (size_t i = 0; i < texels; ++i)
        if (sigs.id[i] != Signatures::kNone) g.cls[i] = tuple_is_main[sigs.id[i]] ? kMain : kOther;

    // Each paint's mean colour and mean brightest channel over the main paint.
    uint64_t main_count = 0;
    uint64_t sum_rgb[kMaxPaints][3] = {}, sum_max[kMaxPaints] = {};
    for (uint32_t t = 0; t < sigs.count.size(); ++t) {
        if (!tuple_is_main[t]) continue;
        const uint64_t c = sigs.count[t];
        main_count += c;
        const uint8_t* key = &sigs.tuples[size_t(t) * size_t(sigs.dims)];
        for (int k = 0; k < paints; ++k) {
            const uint8_t* p = key + 3 * k;
            for (int ch = 0; ch < 3; ++ch) sum_rgb[k][ch] += c * p[ch];
            sum_max[k] += c * std::max({p[0], p[1], p[2]});
        }
    }
    if (main_count == 0) return fail(error, "no main paint");
    float best = -1;
    for (int k = 0; k < paints; ++k) {
        for (int ch = 0; ch < 3; ++ch) out.colours[k][ch] = float(double(sum_rgb[k][ch]) / double(main_count) / 255.0);
        const float mean_max = float(double(sum_max[k]) / double(main_count) / 255.0);
        if (mean_max > best) {
            best = mean_max;
            out.main = k;
        }
    }
    out.brightness = best;
    if (out.brightness <= 0.0019607844f) return fail(error, "the paints are black");

    AreaCounts counts;
    enclose(g, triangles, counts);
    std::vector<uint8_t> masked(texels, 0);
    mask_islands(g, masked, counts);
    const std::vector<float> s = shade(g, masked, rgba[size_t(out.main)], out.brightness);

    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.paints = paints;
    out.mask.width = w;
    out.mask.height = h;
    out.mask.format = kImageRgba;
    out.mask.rgba.assign(texels * 4, 0);
    for (size_t i = 0; i < texels; ++i) {
        uint8_t* p = &out.mask.rgba[4 * i];
        const uint8_t c = g.cls[i];
        p[0] = c == kMain ? 255 : 0;
        p[1] = c == kOther ? 255 : 0;
        p[2] = c == kEnclosed || masked[i] ? 255 : 0;
        p[3] = s[i] > 0 ? uint8_t(std::min(s[i] * 0.5f, 1.0f) * 255.0f) : 0;
        out.main_texels += p[0] != 0;
        out.other_texels += p[1] != 0;
        out.marked_texels += p[2] != 0;
    }
    out.holes_kept = counts.kept;
    out.holes_dropped = counts.dropped;
    out.islands = counts.islands;
    return true;
}

// ============================================================================
// [SECTION] Paint map of a vehicle file
// ============================================================================

bool car_paint_map(Bytes file, CarPaintMap& out, std::string* error) {
    out = CarPaintMap{};
    const std::string bad = car_file_error(file);
    if (!bad.empty()) return fail(error, bad);
    const uint32_t raster = file.u32(0x60);
    if (raster == 0 || !file.has(raster, kRasterHeaderSize)) return fail(error, "no texture");
    const int n = file.u8(size_t(raster) + 160);
    if (n <= 1) return fail(error, kOnePaint);

    // Always the texture as the PS2 shows it: an HD replacement has no
    // palettes to compare.
    std::vector<Image> decodes;
    for (int k = 0; k < std::min(n, kMaxPaints); ++k) {
        GsMemory gs;
        DecodedRaster d;
        if (!decode_raster_ps2(file, raster, gs, d, k, error)) return false;
        if (d.levels.empty()) return fail(error, "no texture");
        decodes.push_back(std::move(d.levels[0]));
    }
    const std::vector<AtlasTriangle> triangles = car_atlas_triangles(file);
    return car_paint_map_from(decodes, out, error, &triangles);
}

}  // namespace q9asset
