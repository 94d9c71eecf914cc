// Car paint maps. The palettes of a car's texture are paint jobs of one
// livery: the texels whose colour follows the palette are paint, and the
// largest group of them that changes the same way is the main paint.
//
// [SECTION] Colour text
// [SECTION] Atlas triangles
// [SECTION] Paint signatures (changed texels, seed, centre)
// [SECTION] Texel areas (enclosed areas, atlas triangles, islands, mask)
// [SECTION] Shade
// [SECTION] Paint map of decodes
// [SECTION] Paint map of a vehicle file
#include "asset/car_paint.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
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

// Makes room for `n` elements in an empty vector and faults its pages in
// with one call, backed by huge pages where the system offers them. A map
// fills some 15 MB of fresh buffers, and on a virtual machine a fault per
// 4 KiB page costs more than the work done in them. Hints only: where the
// system refuses them, the first writes fault the pages in as usual.
template <class T>
void make_room(std::vector<T>& v, size_t n) {
    if (v.capacity() >= n) return;  // kept from an earlier map: already in memory
    v.reserve(n);
    const size_t bytes = n * sizeof(T);
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(v.data()), end = begin + bytes;
    const uintptr_t huge_first = (begin + kHugePage - 1) & ~(kHugePage - 1), huge_last = end & ~(kHugePage - 1);
    if (huge_last > huge_first) ::madvise(reinterpret_cast<void*>(huge_first), huge_last - huge_first, MADV_HUGEPAGE);
    const uintptr_t first = begin & ~(page - 1), last = (end + page - 1) & ~(page - 1);
    if (bytes >= 16 * page) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

// The large work buffers of a map, kept per thread for the next map: a
// showroom computes one per car it loads, and fresh memory is most of a
// map's cost. Buffers of a texture up to 1024 x 1024 are kept (about 6 MB);
// a larger map's go when it is done. Nothing of one map's contents is read
// by the next: each fills what it reads.
struct Scratch {
    std::vector<uint32_t> words;  // the texel ids, then the areas' labels, then the shade
    std::vector<uint8_t> cls;     // the grid's classes
    std::vector<uint8_t> masked;  // the islands' mask, then the shade's states
};
constexpr size_t kKeptTexels = size_t(1026) * 1026;  // framed

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// One element per framed texel in each.
template <class T>
void keep(std::vector<T>& from, std::vector<T>& to) {
    if (from.capacity() <= kKeptTexels) to = std::move(from);
}

// Texel classes.
constexpr uint8_t kUnchanged = 0;
constexpr uint8_t kMain = 1;
constexpr uint8_t kOther = 2;
constexpr uint8_t kEnclosed = 3;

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

// The colours of a changed texel in every paint: R, G, B of paint 0, then of
// paint 1 and so on, the unused bytes zero.
constexpr int kKeyBytes = 3 * kMaxPaints;

// The changed texels, each distinct tuple of paint colours kept once: a
// palette texture holds at most 256 of them however large it is, so the seed
// search and the centre work on those tuples, weighted by how many texels
// carry each. The results are those of a walk over every changed texel.
struct Signatures {
    int dims = 0;                 // 3 x paints
    std::vector<uint32_t> id;     // per texel: its tuple, or kNone when unchanged
    std::vector<uint8_t> tuples;  // kKeyBytes per tuple
    std::vector<float> unit;      // dims floats per tuple: the signature
    std::vector<uint32_t> count;  // texels per tuple
    size_t changed = 0;
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    const float* sig(uint32_t t) const { return unit.data() + size_t(t) * size_t(dims); }
    const uint8_t* tuple(uint32_t t) const { return tuples.data() + size_t(t) * kKeyBytes; }
};

float dot(const float* a, const float* b, int n) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

uint64_t key_hash(const uint8_t* key) {
    uint64_t w[3];
    std::memcpy(w, key, kKeyBytes);
    uint64_t h = w[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 31) ^ w[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 29) ^ w[2]) * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

// An open-addressing table from a tuple to its index.
struct TupleTable {
    std::vector<uint32_t> slots;  // tuple index + 1; 0 empty
    size_t mask = 0;
};

uint32_t tuple_index(Signatures& s, TupleTable& table, const uint8_t* key) {
    if ((s.count.size() + 1) * 2 > table.slots.size()) {
        // Grow and insert every tuple again.
        const size_t size = std::max<size_t>(1024, table.slots.size() * 2);
        table.slots.assign(size, 0);
        table.mask = size - 1;
        for (uint32_t t = 0; t < s.count.size(); ++t) {
            size_t at = key_hash(s.tuple(t)) & table.mask;
            while (table.slots[at] != 0) at = (at + 1) & table.mask;
            table.slots[at] = t + 1;
        }
    }
    size_t at = key_hash(key) & table.mask;
    while (table.slots[at] != 0) {
        const uint32_t t = table.slots[at] - 1;
        if (std::memcmp(s.tuple(t), key, kKeyBytes) == 0) return t;
        at = (at + 1) & table.mask;
    }
    const uint32_t t = uint32_t(s.count.size());
    table.slots[at] = t + 1;
    s.tuples.insert(s.tuples.end(), key, key + kKeyBytes);
    s.count.push_back(0);
    // The signature: (R + 1, G + 1, B + 1) of every paint over its length.
    float len2 = 0;
    for (int i = 0; i < s.dims; ++i) {
        const float v = float(key[i]) + 1.0f;
        len2 += v * v;
    }
    const float len = std::sqrt(len2);
    for (int i = 0; i < s.dims; ++i) s.unit.push_back((float(key[i]) + 1.0f) / len);
    return t;
}

// The colour of texel i of a decode as one word, its alpha left out.
inline uint32_t rgb_at(const uint8_t* rgba, size_t i) { return le32(rgba + 4 * i) & 0x00FFFFFFu; }

// The changed texels and their tuples. False when none changes. Row by row:
// first the largest channel difference of every byte against paint 0 (a
// loop the compiler turns into vector code), then the tuple of each changed
// texel, looked up only when it differs from the last changed texel's.
bool find_changed(const std::vector<const uint8_t*>& rgba, int w, int h, Signatures& s) {
    const int paints = int(rgba.size());
    const size_t row_bytes = size_t(w) * 4;
    s.dims = 3 * paints;
    // Room for a framed texture: the areas take this memory over (one word
    // per texel as well), so that it is touched once.
    s.id = std::move(scratch().words);
    make_room(s.id, (size_t(w) + 2) * (size_t(h) + 2));
    s.id.assign(size_t(w) * size_t(h), Signatures::kNone);
    TupleTable table;
    std::vector<uint8_t> diff(row_bytes);
    uint8_t key[kKeyBytes] = {};
    size_t last = 0;
    uint32_t last_id = Signatures::kNone;
    for (size_t y = 0; y < size_t(h); ++y) {
        const uint8_t* p0 = rgba[0] + y * row_bytes;
        std::fill(diff.begin(), diff.end(), uint8_t(0));
        for (int k = 1; k < paints; ++k) {
            const uint8_t* pk = rgba[size_t(k)] + y * row_bytes;
            for (size_t j = 0; j < row_bytes; ++j) {
                const uint8_t a = pk[j], b = p0[j];
                const uint8_t d = uint8_t(a > b ? a - b : b - a);
                diff[j] = std::max(diff[j], d);
            }
        }
        for (size_t x = 0; x < size_t(w); ++x) {
            if (std::max({diff[4 * x], diff[4 * x + 1], diff[4 * x + 2]}) <= kChangeThreshold) continue;
            const size_t i = y * size_t(w) + x;
            bool same = last_id != Signatures::kNone;
            for (int k = 0; k < paints && same; ++k) same = rgb_at(rgba[size_t(k)], i) == rgb_at(rgba[size_t(k)], last);
            if (!same) {
                // Neighbouring texels often share a palette entry; others
                // are looked up.
                for (int k = 0; k < paints; ++k) std::memcpy(key + 3 * k, rgba[size_t(k)] + 4 * i, 3);
                last_id = tuple_index(s, table, key);
            }
            last = i;
            s.id[i] = last_id;
            s.count[last_id]++;
            s.changed++;
        }
    }
    return s.changed != 0;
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
    const size_t step = std::max<size_t>(1, s.changed / kSeedSamples);
    std::vector<int64_t> counted(s.count.size(), -1);  // the count of a tuple already looked at
    uint32_t seed = 0;
    int64_t best = -1;
    size_t c = 0;
    for (uint32_t t : s.id) {
        if (t == Signatures::kNone) continue;
        if (c++ % step != 0) continue;
        if (counted[t] < 0) counted[t] = int64_t(matching_texels(s, s.sig(t)));
        if (counted[t] > best) {
            best = counted[t];
            seed = t;
        }
    }
    std::vector<float> centre(s.sig(seed), s.sig(seed) + s.dims);
    std::vector<double> sum(size_t(s.dims));
    std::vector<float> next(size_t(s.dims));
    for (int round = 0; round < 3; ++round) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (uint32_t t = 0; t < s.count.size(); ++t) {
            const float* g = s.sig(t);
            if (dot(centre.data(), g, s.dims) <= kMatch) continue;
            for (int i = 0; i < s.dims; ++i) sum[size_t(i)] += double(s.count[t]) * double(g[i]);
        }
        float len2 = 0;
        for (int i = 0; i < s.dims; ++i) {
            next[size_t(i)] = float(sum[size_t(i)]);
            len2 += next[size_t(i)] * next[size_t(i)];
        }
        const float len = std::sqrt(len2);
        if (!(len > 0)) break;
        for (int i = 0; i < s.dims; ++i) centre[size_t(i)] = next[size_t(i)] / len;
    }
    return centre;
}

// ============================================================================
// [SECTION] Texel areas
// ============================================================================

// The texels' classes with a frame of kOutside around the texture, so that
// a neighbour is always at the same distance in memory and the frame stands
// for the directions that leave the texture.
constexpr uint8_t kOutside = 0xFF;

struct Grid {
    int w = 0, h = 0;
    size_t stride = 0;         // w + 2
    std::vector<uint8_t> cls;  // (w + 2) x (h + 2)
    ptrdiff_t step[4] = {};    // right, left, below, above

    Grid(int width, int height, std::vector<uint8_t> room)
        : w(width), h(height), stride(size_t(width) + 2), cls(std::move(room)) {
        make_room(cls, stride * (size_t(height) + 2));
        cls.assign(stride * (size_t(height) + 2), kOutside);
        step[0] = 1;
        step[1] = -1;
        step[2] = ptrdiff_t(stride);
        step[3] = -ptrdiff_t(stride);
    }
    size_t at(size_t x, size_t y) const { return (y + 1) * stride + x + 1; }
};

// The 4-connected areas of the texels whose class `member` accepts: each
// area's texels one area after another, and for each area how many of its
// texels' neighbours have each class (kOutside counted in slot 4).
constexpr uint32_t kNoArea = 0xFFFFFFFF;
struct Areas {
    std::vector<uint32_t> label;  // per framed texel: its area, kNoArea none
    // Framed positions, in room for one per texel of the texture that the
    // caller lends (no frame texel is ever a member).
    uint32_t* texels = nullptr;
    size_t texel_count = 0;
    std::vector<size_t> first;     // area a: texels[first[a] .. first[a + 1])
    std::vector<uint64_t> around;  // 5 per area: neighbours of class 0..3 and outside
    size_t count() const { return first.size() - 1; }
    size_t size(size_t a) const { return first[a + 1] - first[a]; }
    uint64_t near(size_t a, uint8_t c) const { return around[5 * a + (c == kOutside ? 4 : c)]; }
};

template <class Member>
void find_areas(const Grid& g, Member member, Areas& out) {
    const size_t n = g.cls.size();
    out.label.assign(n, kNoArea);
    out.texel_count = 0;
    out.first.clear();
    out.around.clear();
    for (size_t start = 0; start < n; ++start) {
        if (out.label[start] != kNoArea || !member(g.cls[start])) continue;
        const uint32_t area = uint32_t(out.first.size());
        out.first.push_back(out.texel_count);
        out.around.resize(out.around.size() + 5, 0);
        uint64_t* around = &out.around[5 * size_t(area)];
        out.label[start] = area;
        out.texels[out.texel_count++] = uint32_t(start);
        // The area's own list doubles as the queue.
        for (size_t q = out.first.back(); q < out.texel_count; ++q) {
            const size_t i = out.texels[q];
            for (ptrdiff_t d : g.step) {
                const size_t j = size_t(ptrdiff_t(i) + d);
                const uint8_t c = g.cls[j];
                if (!member(c)) {
                    around[c == kOutside ? 4 : c]++;
                } else if (out.label[j] == kNoArea) {
                    out.label[j] = area;
                    out.texels[out.texel_count++] = uint32_t(j);
                }
            }
        }
    }
    out.first.push_back(out.texel_count);
}

inline bool is_paint(uint8_t c) { return c == kMain || c == kOther; }

// x wrapped into 0 .. n-1 for any finite x.
inline size_t wrap(double x, int n) {
    if (x >= 0 && x < n) return size_t(x);  // the common case: inside the texture
    double m = std::fmod(std::floor(x), double(n));
    if (m < 0) m += n;
    return size_t(std::min(int(m), n - 1));
}

// The texels a triangle of the atlas covers, wrapped into the texture; the
// texel of its corners' mean when it covers no texel centre (or is too large
// or too thin to test).
void triangle_texels(const AtlasTriangle& t, const Grid& g, std::vector<uint32_t>& out) {
    out.clear();
    const int w = g.w, h = g.h;
    double px[3], py[3];
    for (int c = 0; c < 3; ++c) {
        px[c] = double(t.corners[c][0]) * w;
        py[c] = double(t.corners[c][1]) * h;
    }
    const double x0 = std::min({px[0], px[1], px[2]}), x1 = std::max({px[0], px[1], px[2]});
    const double y0 = std::min({py[0], py[1], py[2]}), y1 = std::max({py[0], py[1], py[2]});
    const double area2 = (px[1] - px[0]) * (py[2] - py[0]) - (py[1] - py[0]) * (px[2] - px[0]);
    if (x1 - x0 < 2.0 * w && y1 - y0 < 2.0 * h && std::fabs(area2) > 1e-6) {
        // The barycentric weights of the centre (cx, cy); a texel is
        // covered when each is at least -0.0001.
        auto covers = [&](double cx, double cy) {
            const double a = ((px[1] - cx) * (py[2] - cy) - (py[1] - cy) * (px[2] - cx)) / area2;
            const double b = ((px[2] - cx) * (py[0] - cy) - (py[2] - cy) * (px[0] - cx)) / area2;
            const double c = 1.0 - a - b;
            return a >= -0.0001 && b >= -0.0001 && c >= -0.0001;
        };
        // Offsets from the box's corner: the corners may lie far outside
        // the texture.
        const double bx = std::floor(x0), by = std::floor(y0);
        const int64_t nx = int64_t(std::ceil(x1) - bx), ny = int64_t(std::ceil(y1) - by);
        for (int64_t iy = 0; iy < ny; ++iy) {
            const double y = by + double(iy), cy = y + 0.5;
            // Along a row each weight is linear in cx, so the covered
            // centres form one run: solve for its ends, then settle them
            // with the test itself.
            const double a0 = (px[1] * (py[2] - cy) - (py[1] - cy) * px[2]) / area2, a1 = (py[1] - py[2]) / area2;
            const double b0 = (px[2] * (py[0] - cy) - (py[2] - cy) * px[0]) / area2, b1 = (py[2] - py[0]) / area2;
            const double f0[3] = {a0, b0, 1.0 - a0 - b0}, f1[3] = {a1, b1, -a1 - b1};
            double lo = -1.0, hi = double(nx);  // offsets of the run's first and last texel
            for (int k = 0; k < 3; ++k) {
                if (f1[k] == 0) {
                    if (!(f0[k] >= -0.0001)) hi = -2.0;
                    continue;
                }
                const double at = (-0.0001 - f0[k]) / f1[k] - 0.5 - bx;  // the offset where the weight crosses
                if (f1[k] > 0)
                    lo = std::max(lo, std::ceil(at));
                else
                    hi = std::min(hi, std::floor(at));
            }
            if (!(lo <= hi)) continue;  // also NaN
            int64_t first = int64_t(std::max(lo, 0.0)), last = int64_t(std::min(hi, double(nx - 1)));
            while (first > 0 && covers(bx + double(first - 1) + 0.5, cy)) --first;
            while (first <= last && !covers(bx + double(first) + 0.5, cy)) ++first;
            while (last < nx - 1 && last >= first && covers(bx + double(last + 1) + 0.5, cy)) ++last;
            while (last >= first && !covers(bx + double(last) + 0.5, cy)) --last;
            const size_t row = g.at(0, wrap(y, h));
            for (int64_t ix = first; ix <= last; ++ix) out.push_back(uint32_t(row + wrap(bx + double(ix), w)));
        }
    }
    if (out.empty()) {
        const double mx = (px[0] + px[1] + px[2]) / 3.0, my = (py[0] + py[1] + py[2]) / 3.0;
        out.push_back(uint32_t(g.at(wrap(mx, w), wrap(my, h))));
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
void enclose(Grid& g, const std::vector<AtlasTriangle>* triangles, Areas& areas, AreaCounts& counts) {
    const size_t limit = size_t(g.w) * size_t(g.h) / 10;
    find_areas(
        g, [](uint8_t c) { return c == kUnchanged; }, areas);
    const size_t n = areas.count();
    std::vector<uint8_t> candidate(n, 0);
    for (size_t a = 0; a < n; ++a) {
        // A direction that leaves the texture counts half: paint running off
        // the edge of the atlas may go on in another part.
        const double b = double(areas.near(a, kMain) + areas.near(a, kOther));
        const double e = double(areas.near(a, kOutside));
        candidate[a] = (e / 2 + b) * 0.75 <= b && areas.size(a) < limit;
    }

    std::vector<uint64_t> total(n, 0), on_paint(n, 0);
    std::vector<uint8_t> marked(n, 0);
    if (triangles && !triangles->empty()) {
        std::vector<uint32_t> covered;
        std::vector<size_t> seen_by(n, SIZE_MAX);  // the last triangle that collected the area
        std::vector<uint32_t> collected;
        for (size_t ti = 0; ti < triangles->size(); ++ti) {
            const AtlasTriangle& t = (*triangles)[ti];
            if (!finite_corners(t)) continue;
            triangle_texels(t, g, covered);
            uint64_t paint = 0;
            collected.clear();
            for (uint32_t i : covered) {
                if (is_paint(g.cls[i])) ++paint;
                if (g.cls[i] != kUnchanged) continue;
                const size_t a = size_t(areas.label[i]);
                if (!candidate[a] || seen_by[a] == ti) continue;
                seen_by[a] = ti;
                collected.push_back(uint32_t(a));
            }
            for (uint32_t a : collected) {
                total[a] += covered.size();
                on_paint[a] += paint;
                if (t.kind != 0) marked[a] = 1;
            }
        }
    }
    for (size_t a = 0; a < n; ++a) {
        if (!candidate[a]) continue;
        if (marked[a] || (total[a] > 0 && double(on_paint[a]) < 0.2 * double(total[a]))) {
            counts.dropped++;
            continue;
        }
        counts.kept++;
        for (size_t q = areas.first[a]; q < areas.first[a + 1]; ++q) g.cls[areas.texels[q]] = kEnclosed;
    }
}

// Small paint islands inside enclosed areas are masked; then the mask grows
// twice over the main paint that touches other paint, enclosed texels or the
// mask. `masked` is framed like the grid.
void mask_islands(const Grid& g, Areas& areas, std::vector<uint8_t>& masked, AreaCounts& counts) {
    const size_t limit = size_t(g.w) * size_t(g.h) / 50;
    find_areas(g, is_paint, areas);
    for (size_t a = 0; a < areas.count(); ++a) {
        const double o = double(areas.near(a, kUnchanged) + areas.near(a, kOutside));
        const double n = double(areas.near(a, kEnclosed));
        if (areas.size(a) < limit && (o + n) * 0.75 <= n) {
            counts.islands++;
            for (size_t q = areas.first[a]; q < areas.first[a + 1]; ++q) masked[areas.texels[q]] = 1;
        }
    }

    // Per pass: which texels make a main paint texel next to them masked
    // (the sources), as the mask was when the pass began. They are worked
    // out three framed rows at a time, each row before the pass changes it.
    // A main paint texel that is no source itself takes the OR of its eight
    // neighbours: the OR of the three rows around it (one row of columns),
    // then of three columns, in loops the compiler turns into vector code.
    const size_t stride = g.stride;
    std::vector<uint8_t> rows(3 * stride), columns(stride);
    const auto sources_of = [&](size_t row, uint8_t* out) {  // row: the framed index where it begins
        for (size_t x = 0; x < stride; ++x) {
            const uint8_t c = g.cls[row + x];
            out[x] = uint8_t(c == kOther || c == kEnclosed || masked[row + x]);
        }
    };
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t* up = &rows[0];
        uint8_t* mid = &rows[stride];
        uint8_t* down = &rows[2 * stride];
        sources_of(0, up);
        sources_of(stride, mid);
        for (size_t y = 0; y < size_t(g.h); ++y) {
            const size_t row = g.at(0, y) - 1;  // the frame texel that begins the row
            sources_of(row + stride, down);
            for (size_t x = 0; x < stride; ++x) columns[x] = uint8_t(up[x] | mid[x] | down[x]);
            const uint8_t* cls = &g.cls[row];
            uint8_t* out = &masked[row];
            for (size_t x = 1; x + 1 < stride; ++x) {
                const uint8_t near = uint8_t(columns[x - 1] | columns[x] | columns[x + 1]);
                out[x] = cls[x] == kMain && !mid[x] ? near : out[x];
            }
            uint8_t* spare = up;
            up = mid;
            mid = down;
            down = spare;
        }
    }
}

// ============================================================================
// [SECTION] Shade
// ============================================================================

// The main paint's shade where it shows, filled in under other paint,
// enclosed and masked texels pass by pass from the known neighbours. A texel
// takes its value in the pass after one of its neighbours became known, so
// the passes run as a breadth-first walk from the known texels. Framed like
// the grid. The values are kept as the bits of floats in `words`, one per
// framed texel, so that the memory of the areas' labels serves again; the
// texels' states take the place of `masked` (read once, first), whose
// memory serves again too.
void shade(const Grid& g, std::vector<uint8_t>& masked, const uint8_t* main_rgba, float brightness,
           std::vector<uint32_t>& words) {
    constexpr uint8_t kKnown = 0, kToFill = 1, kKeeps = 2, kQueued = 3;
    const size_t n = g.cls.size();
    words.assign(n, std::bit_cast<uint32_t>(1.0f));
    struct Values {
        uint32_t* w;
        float get(size_t i) const { return std::bit_cast<float>(w[i]); }
        void set(size_t i, float v) const { w[i] = std::bit_cast<uint32_t>(v); }
    } s{words.data()};
    std::vector<uint8_t>& state = masked;
    for (size_t i = 0; i < n; ++i) {
        // The frame (kOutside, never masked) keeps 1.0 and is never known.
        const uint8_t c = g.cls[i];
        state[i] = c == kMain && !masked[i] ? kKnown : c == kOther || c == kEnclosed || masked[i] ? kToFill : kKeeps;
    }
    const float scale = brightness * 255.0f;
    std::vector<uint32_t> to_fill;
    for (size_t y = 0; y < size_t(g.h); ++y) {
        for (size_t x = 0; x < size_t(g.w); ++x) {
            const size_t i = g.at(x, y);
            if (state[i] == kKnown) {
                const uint8_t* p = main_rgba + 4 * (y * size_t(g.w) + x);
                s.set(i, float(std::max({p[0], p[1], p[2]})) / scale);
            } else if (state[i] == kToFill) {
                to_fill.push_back(uint32_t(i));
            }
        }
    }
    // The first pass: the texels to fill that have a known neighbour (found
    // from their side: the known texels are most of the texture, those to
    // fill few).
    std::vector<uint32_t> frontier, next;
    for (uint32_t i : to_fill) {
        for (ptrdiff_t d : g.step) {
            if (state[size_t(ptrdiff_t(i) + d)] != kKnown) continue;
            next.push_back(i);
            break;
        }
    }
    for (uint32_t i : next) state[i] = kQueued;
    std::vector<float> value;
    for (bool first = true; first || !frontier.empty(); first = false) {
        if (!first) {
            // The texels to fill next to the ones known last.
            next.clear();
            for (uint32_t i : frontier) {
                for (ptrdiff_t d : g.step) {
                    const size_t j = size_t(ptrdiff_t(i) + d);
                    if (state[j] != kToFill) continue;
                    state[j] = kQueued;
                    next.push_back(uint32_t(j));
                }
            }
        }
        // Each takes the mean of its known neighbours; all become known at
        // the end of the pass.
        value.resize(next.size());
        for (size_t q = 0; q < next.size(); ++q) {
            float sum = 0;
            int known = 0;
            for (ptrdiff_t d : g.step) {
                const size_t j = size_t(ptrdiff_t(next[q]) + d);
                if (state[j] != kKnown) continue;
                sum += s.get(j);
                ++known;
            }
            value[q] = sum / float(known);
        }
        for (size_t q = 0; q < next.size(); ++q) {
            s.set(next[q], value[q]);
            state[next[q]] = kKnown;
        }
        frontier.swap(next);
    }
}

}  // namespace

// ============================================================================
// [SECTION] Paint map of decodes
// ============================================================================

bool car_paint_map_from(const std::vector<Image>& decodes, CarPaintMap& out, std::string* error,
                        const std::vector<AtlasTriangle>* triangles) {
    // A map written into again reuses its mask's memory.
    std::vector<uint8_t> mask_room;
    if (!out.mask.rgba.is_shared()) mask_room.swap(out.mask.rgba.own());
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
    if (!find_changed(rgba, w, h, sigs)) return fail(error, "no texel changes with the paint");
    const std::vector<float> centre = paint_centre(sigs);
    std::vector<uint8_t> tuple_is_main(sigs.count.size());
    for (uint32_t t = 0; t < sigs.count.size(); ++t)
        tuple_is_main[t] = dot(centre.data(), sigs.sig(t), sigs.dims) > kMatch;

    // Each paint's mean colour and mean brightest channel over the main paint.
    uint64_t main_count = 0;
    uint64_t sum_rgb[kMaxPaints][3] = {}, sum_max[kMaxPaints] = {};
    for (uint32_t t = 0; t < sigs.count.size(); ++t) {
        if (!tuple_is_main[t]) continue;
        const uint64_t c = sigs.count[t];
        main_count += c;
        for (int k = 0; k < paints; ++k) {
            const uint8_t* p = sigs.tuple(t) + 3 * k;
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

    Grid g(w, h, std::move(scratch().cls));
    for (size_t y = 0; y < size_t(h); ++y) {
        const uint32_t* id = &sigs.id[y * size_t(w)];
        uint8_t* row = &g.cls[g.at(0, y)];
        for (size_t x = 0; x < size_t(w); ++x)
            row[x] = id[x] == Signatures::kNone ? kUnchanged : tuple_is_main[id[x]] ? kMain : kOther;
    }
    // The mask's memory is lent to the areas' lists of texels (a word per
    // texel, as the mask has) until the mask is written, so that it is
    // touched once.
    out.mask.rgba = std::move(mask_room);
    make_room(out.mask.rgba.own(), texels * 4);
    out.mask.rgba.assign(texels * 4, 0);
    Areas areas;  // the buffers serve both steps
    areas.texels = reinterpret_cast<uint32_t*>(out.mask.rgba.data());
    areas.label = std::move(sigs.id);  // done with: its memory becomes the labels

    AreaCounts counts;
    enclose(g, triangles, areas, counts);
    std::vector<uint8_t> masked = std::move(scratch().masked);
    make_room(masked, g.cls.size());
    masked.assign(g.cls.size(), 0);
    mask_islands(g, areas, masked, counts);

    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.paints = paints;
    out.mask.width = w;
    out.mask.height = h;
    out.mask.format = kImageRgba;
    // The classes into the mask (the lists of texels are done with), then
    // the shade into its alpha.
    uint8_t* p = out.mask.rgba.data();
    for (size_t y = 0; y < size_t(h); ++y) {
        for (size_t i = g.at(0, y), end = i + size_t(w); i < end; ++i, p += 4) {
            const uint8_t c = g.cls[i];
            p[0] = c == kMain ? 255 : 0;
            p[1] = c == kOther ? 255 : 0;
            p[2] = c == kEnclosed || masked[i] ? 255 : 0;
            out.main_texels += p[0] != 0;
            out.other_texels += p[1] != 0;
            out.marked_texels += p[2] != 0;
        }
    }
    std::vector<uint32_t>& shades = areas.label;  // done with: its memory holds the shade
    shade(g, masked, rgba[size_t(out.main)], out.brightness, shades);
    p = out.mask.rgba.data();
    for (size_t y = 0; y < size_t(h); ++y) {
        for (size_t i = g.at(0, y), end = i + size_t(w); i < end; ++i, p += 4) {
            const float shade_i = std::bit_cast<float>(shades[i]);
            p[3] = shade_i > 0 ? uint8_t(std::min(shade_i * 0.5f, 1.0f) * 255.0f) : 0;
        }
    }
    keep(shades, scratch().words);
    keep(g.cls, scratch().cls);
    keep(masked, scratch().masked);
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
