#include "asset/car.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "asset/model.h"
#include "asset/raster.h"
#include "asset/vif.h"

namespace q9asset {

namespace {

constexpr size_t kVersion = 0x00;
constexpr size_t kPartMatrixCount = 0x0C;
constexpr size_t kInstanceMatrixCount = 0x0D;
constexpr size_t kLodOffsets = 0x4C;
constexpr size_t kRasterOffset = 0x60;
constexpr size_t kInstanceMatrices = 0xB80;
constexpr size_t kPartMatrices = 0xCC0;  // list k (1..6) at + 64 k
constexpr int kLodBlocks = 5;
constexpr int kLists = 18;
constexpr size_t kMeshListBytes = 8;
constexpr size_t kEntryBytes = 16;
// The raster's palette-variant count byte.
constexpr size_t kRasterPaletteCount = 160;
// A DMA tag with id RET and nothing else set, in the upper half of its first word.
constexpr uint32_t kDmaRet = 0x6000;
// The PS2's no-draw bit of a strip vertex, in the fourth word of its position.
constexpr uint32_t kNoDraw = 0x8000;

constexpr const char* kListNames[kLists] = {"L0", "A0", "A1", "A2", "A3", "A4", "A5", "B0", "B1",
                                            "B2", "C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7"};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

bool fail(std::string* err, std::string reason) {
    if (err) *err = std::move(reason);
    return false;
}

// The smallest non-zero LOD block offset; 0 when all are 0.
uint32_t first_lod(Bytes file) {
    uint32_t first = 0;
    for (int k = 0; k < kLodBlocks; ++k) {
        uint32_t at = file.u32(kLodOffsets + 4 * size_t(k));
        if (at != 0 && (first == 0 || at < first)) first = at;
    }
    return first;
}

// 16 floats, row after row: a point (x, y, z) goes to
// (x m0 + y m4 + z m8 + m12, x m1 + y m5 + z m9 + m13, x m2 + y m6 + z m10 + m14).
struct Matrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Matrix matrix_at(Bytes file, size_t at) {
    Matrix out;
    for (size_t i = 0; i < 16; ++i) out.m[i] = file.f32(at + 4 * i);
    return out;
}

// What the kick handler writes into, shared by the meshes of one read.
struct MeshTarget {
    Model* model = nullptr;
    DrawRange* range = nullptr;
    const Matrix* matrix = nullptr;
    int64_t batches = 0;
    bool too_large = false;
};

// Four lanes of floats or words, for the vertex arithmetic: each lane is
// computed with the same operations in the same order as the scalar
// formulas in the comments, so the results are bit for bit those formulas'.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

F4 quadword_f4(const uint32_t* q) {
    F4 v;
    std::memcpy(&v, q, 16);
    return v;
}

I4 quadword_i4(const uint32_t* q) {
    I4 v;
    std::memcpy(&v, q, 16);
    return v;
}

// True when the matrix is exactly the identity (bit for bit: a -0 entry
// changes the sign of a zero result).
bool is_identity(const Matrix& matrix) {
    static const Matrix kIdentity;
    return std::memcmp(matrix.m, kIdentity.m, sizeof matrix.m) == 0;
}

// One vertex of a batch, written into place: the position from quadword
// pq, the normal bytes from quadword nq, u/v from lanes `half` and half + 1
// of uv, the deformation words d0 and d1. Returns the position for the
// bounds. With the identity matrix (Identity), the products are left out
// where that gives the same bits.
template <bool Identity>
inline F4 put_vertex(Vertex* out, const uint32_t* pq, const uint32_t* nq, const F4& uv, int half, uint32_t d0,
                     uint32_t d1, const F4 (&c)[4]) {
    const F4 p = quadword_f4(pq);
    // (x m0 + y m4 + z m8 + m12, x m1 + y m5 + z m9 + m13, x m2 + y m6 + z m10 + m14)
    F4 pos;
    if constexpr (Identity) {
        // With x, y and z finite, x 1 + y 0 + z 0 + 0 is x, except that a -0
        // comes out +0: x + 0. An infinite or NaN one makes NaNs of the
        // products: the formula then.
        // Lanes 0..2 of `special` are all ones where the exponent is all
        // ones; their 12 bytes are tested at once.
        const I4 special = (quadword_i4(pq) & 0x7F800000) == 0x7F800000;
        uint64_t low;
        uint32_t high;
        std::memcpy(&low, &special, 8);
        std::memcpy(&high, reinterpret_cast<const uint8_t*>(&special) + 8, 4);
        if ((low | high) == 0)
            pos = p + 0.0f;
        else
            pos = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + c[3];
    } else {
        pos = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + c[3];
    }
    // The normal bytes, (b - 128) / 128 each, turned by the upper 3 x 3 only
    // and left at the length it gets. By the identity they stay as they are:
    // finite, and never -0.
    const F4 nb = (__builtin_convertvector(quadword_i4(nq) & 0xFF, F4) - 128.0f) / 128.0f;
    F4 normal;
    if constexpr (Identity)
        normal = nb;
    else
        normal = nb[0] * c[0] + nb[1] * c[1] + nb[2] * c[2];
    // Whole quadwords at bytes 0 and 12: the normal overwrites the
    // position's unused fourth lane, u/v the normal's.
    static_assert(offsetof(Vertex, normal) == 12 && offsetof(Vertex, u) == 24 && offsetof(Vertex, v) == 28 &&
                      offsetof(Vertex, colour) == 32 && offsetof(Vertex, extra) == 36,
                  "the vertex layout the stores below write");
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    std::memcpy(bytes, &pos, 16);
    std::memcpy(bytes + 12, &normal, 16);
    const float texcoord[2] = {uv[half], uv[half + 1]};
    std::memcpy(bytes + 24, texcoord, 8);
    // Colour 0xFF 0xFF 0xFF 0xFF, then the two deformation words.
    const uint32_t tail[2] = {0xFFFFFFFFu, (d0 & 0xFFFF) | (d1 & 0xFFFF) << 16};
    std::memcpy(bytes + 32, tail, 8);
    return pos;
}

// Writes the n vertices of a batch to out and the indices of its strip from
// w on, widening the bounds lo / hi; returns the end of the indices.
template <bool Identity>
uint32_t* put_batch(const VuMemory& vu, uint32_t n, Vertex* out, uint32_t base, uint32_t* w, const F4 (&c)[4], F4& lo,
                    F4& hi) {
    constexpr uint32_t kWrap = VuMemory::kQuadwords - 1;
    static_assert((VuMemory::kQuadwords & kWrap) == 0, "VU memory wraps at a power of two");
    for (uint32_t group = 0; 4 * group < n; ++group) {
        // The group's middle quadwords: u/v of vertices 0 and 2 (words 0, 1
        // and 2, 3 of quadword 1), of vertices 1 and 3 (quadword 7), and the
        // deformation words of vertex r (word r of quadwords 4 and 10).
        const uint32_t g = 12 * group;
        const F4 uv02 = __builtin_convertvector(quadword_i4(vu.q[(g + 1) & kWrap]) & 0xFFFF, F4) / 4096.0f;
        const F4 uv13 = __builtin_convertvector(quadword_i4(vu.q[(g + 7) & kWrap]) & 0xFFFF, F4) / 4096.0f;
        const uint32_t* d0 = vu.q[(g + 4) & kWrap];
        const uint32_t* d1 = vu.q[(g + 10) & kWrap];
        const uint32_t first = 4 * group;
        auto take = [&](uint32_t r, const F4& uv, int half) {
            const uint32_t i = first + r;
            const uint32_t* pq = vu.q[(g + 3 * r) & kWrap];
            const F4 pos = put_vertex<Identity>(out + i, pq, vu.q[(g + 3 * r + 2) & kWrap], uv, half, d0[r], d1[r], c);
            // The bounds as Model::grow_bounds keeps them: two separate
            // tests (a NaN coordinate moves neither corner).
            lo = pos < lo ? pos : lo;
            hi = pos > hi ? pos : hi;
            if (i >= 2 && !(pq[3] & kNoDraw)) {
                const uint32_t v = base + i;
                w[0] = v - 2 + (i & 1);
                w[1] = v - 1 - (i & 1);
                w[2] = v;
                w += 3;
            }
        };
        // Written out for a whole group, so that each vertex's lanes are
        // known when compiled.
        take(0, uv02, 0);
        if (first + 1 < n) take(1, uv13, 0);
        if (first + 2 < n) take(2, uv02, 2);
        if (first + 3 < n) take(3, uv13, 2);
    }
    return w;
}

// One batch of n vertices at quadword 0 of VU memory, as the game's VU
// program reads it: vertex i owns quadwords 3i (position, no-draw bit in the
// fourth word), 3i+1 and 3i+2 (normal bytes); the middle quadwords of each
// group of four hold the group's u/v and deformation words. The vertices
// form one strip: vertex i >= 2 closes a triangle unless its no-draw bit is
// set, wound by the parity of i (as strip_to_triangles does).
void take_batch(const VuMemory& vu, uint32_t n, MeshTarget& t) {
    if (n == 0 || t.too_large) return;
    Model& model = *t.model;
    if (model.vertices.size() + n > kCarMaxVertices) {
        t.too_large = true;
        return;
    }
    const uint32_t base = uint32_t(model.vertices.size());
    // Geometric growth; the new vertices and the strip's most indices are
    // then written in place, the indices cut to those written.
    const size_t need = size_t(base) + n;
    if (model.vertices.capacity() < need) model.vertices.reserve(std::max(need, 2 * model.vertices.capacity()));
    model.vertices.resize(need);
    const size_t first_index = model.indices.size();
    const size_t most = n >= 3 ? 3 * size_t(n - 2) : 0;
    if (model.indices.capacity() < first_index + most)
        model.indices.reserve(std::max(first_index + most, 2 * model.indices.capacity()));
    model.indices.resize(first_index + most);

    // The matrix by columns: lane k of c[j] is m[4 j + k].
    const float* m = t.matrix->m;
    const F4 c[4] = {{m[0], m[1], m[2], 0}, {m[4], m[5], m[6], 0}, {m[8], m[9], m[10], 0}, {m[12], m[13], m[14], 0}};
    F4 lo = {model.bounds_min[0], model.bounds_min[1], model.bounds_min[2], 0};
    F4 hi = {model.bounds_max[0], model.bounds_max[1], model.bounds_max[2], 0};
    Vertex* out = model.vertices.data() + base;
    uint32_t* w = model.indices.data() + first_index;
    w = is_identity(*t.matrix) ? put_batch<true>(vu, n, out, base, w, c, lo, hi)
                               : put_batch<false>(vu, n, out, base, w, c, lo, hi);
    for (int k = 0; k < 3; ++k) {
        model.bounds_min[k] = lo[k];
        model.bounds_max[k] = hi[k];
    }
    model.indices.resize(size_t(w - model.indices.data()));
    t.range->count += uint32_t(model.indices.size() - first_index);
    ++t.batches;
}

const char* const kTooLarge = "car model too large (more than 1048576 vertices)";

// Runs one mesh packet (a DMA RET tag and its VIF code) through the
// interpreter, then flushes it so that a batch unpacked but never started
// is taken too.
bool decode_mesh(Bytes file, size_t at, VifInterpreter& vif, const VifInterpreter::KickFn& kick, MeshTarget& t,
                 std::string* err) {
    const uint32_t tag = file.u32(at);
    if (tag >> 16 != kDmaRet) return fail(err, "car mesh is not a DMA RET packet");
    const size_t qwc = tag & 0xFFFF;
    if (!file.has(at, qwc * 16 + 16)) return fail(err, "car mesh outside the file");
    std::string reason;
    if (!vif.run(file.data + at + 8, qwc * 16 + 8, kick, &reason, 8)) return fail(err, "car mesh VIF: " + reason);
    vif.flush(kick);
    if (t.too_large) return fail(err, kTooLarge);
    return true;
}

}  // namespace

std::string car_file_error(Bytes file) {
    if (file.size < kCarHeaderBytes) return "too short for a vehicle file header";
    const uint32_t version = file.u32(kVersion);
    if (version < 0x15 || version > 0x17)
        return "not a vehicle file (version " + hex(version) + "; 0x15 .. 0x17 are read)";
    const uint32_t lod = first_lod(file);
    if (lod != 0 && lod < kCarFirstLod)
        return "a prototype-disc car file (old layout: its first LOD block at " + hex(lod) + ", the game's at " +
               hex(kCarFirstLod) + "): not supported";
    return {};
}

bool car_old_layout(Bytes file) {
    const uint32_t lod = first_lod(file);
    return lod != 0 && lod < kCarFirstLod;
}

bool read_car(Bytes file, const CarOptions& options, GsMemory& gs, Model& out, std::string* err) {
    HdCompressScope compress;
    // The vertex and index lists keep the storage the caller's model had: a
    // showroom reading car after car into one model then writes into memory
    // it already owns instead of faulting in fresh pages for every car.
    std::vector<Vertex> vertices = std::move(out.vertices);
    std::vector<uint32_t> indices = std::move(out.indices);
    vertices.clear();
    indices.clear();
    out = Model();
    out.vertices = std::move(vertices);
    out.indices = std::move(indices);
    std::string reason = car_file_error(file);
    if (!reason.empty()) return fail(err, std::move(reason));
    const uint32_t version = file.u32(kVersion);
    if (version != 0x17) out.facts["version"] = version;

    // Every range takes texture 0 when the file has one, decoded or not: a
    // caller that skips the decode supplies the texture itself.
    const size_t raster = file.u32(kRasterOffset);
    const int32_t texture = raster != 0 ? 0 : -1;
    if (raster != 0 && options.decode_texture) {
        if (!file.has(raster, kRasterHeaderSize)) return fail(err, "car texture outside the file");
        DecodedRaster decoded;
        if (!decode_raster(file, raster, gs, decoded, options.palette, &reason))
            return fail(err, "car texture: " + reason);
        out.textures.push_back(texture_from_raster(decoded));
        out.facts["palettes"] = std::max<int64_t>(1, file.u8(raster + kRasterPaletteCount));
    }

    int lod = -1;
    size_t block = 0;
    for (int k = std::min(options.lod, kLodBlocks - 1); k >= 0; --k) {
        block = file.u32(kLodOffsets + 4 * size_t(k));
        if (block != 0) {
            lod = k;
            break;
        }
    }
    if (lod < 0) return fail(err, "no LOD block");
    out.facts["lod"] = lod;
    const uint32_t part_matrices = file.u8(kPartMatrixCount);
    const uint32_t instance_matrices = file.u8(kInstanceMatrixCount);

    MeshTarget target;
    target.model = &out;
    const VifInterpreter::KickFn kick = [&target](const VuMemory& vu, uint32_t itop, VifInterpreter::KickKind,
                                                  uint32_t) { take_batch(vu, itop, target); };
    std::vector<Matrix> placements;
    // One interpreter for the whole read, reset before each entry: a new one
    // would zero all of VU memory where a reset zeroes what was written.
    VifInterpreter vif;
    for (int list = 0; list < kLists; ++list) {
        const uint32_t rel = file.u32(block + 4 * size_t(list));
        if (rel == 0) continue;
        const size_t at = block + rel;
        if (!file.has(at, kMeshListBytes)) return fail(err, "car list outside the file");
        const int count = int8_t(file.u8(at));
        const int8_t opaque = int8_t(file.u8(at + 1));
        const size_t entries = at + file.u32(at + 4);
        const std::string name = kListNames[list];
        out.facts["list " + name] += count;

        placements.clear();
        if (list == 0) {
            placements.emplace_back();
        } else if (list <= 6) {
            if (!options.part_lists) continue;
            placements.push_back(options.use_matrices && uint32_t(list) <= part_matrices
                                     ? matrix_at(file, kPartMatrices + 64 * size_t(list))
                                     : Matrix());
        } else if (list <= 9) {
            if (!options.instance_lists || (options.use_matrices && list != 7)) continue;
            if (options.use_matrices) {
                for (uint32_t j = 0; j < instance_matrices; ++j)
                    placements.push_back(matrix_at(file, kInstanceMatrices + 64 * size_t(j)));
            } else {
                placements.emplace_back();
            }
        } else {
            if (options.use_matrices) continue;
            placements.emplace_back();
        }

        for (size_t i = 0; i < placements.size(); ++i) {
            target.matrix = &placements[i];
            for (int j = 0; j < count; ++j) {
                const size_t entry = entries + kEntryBytes * size_t(j);
                if (!file.has(entry, kEntryBytes)) return fail(err, "car list entry outside the file");
                DrawRange range;
                range.first = uint32_t(out.indices.size());
                range.texture = texture;
                range.flags = file.u32(entry + 8);
                range.value = file.u32(entry + 12);
                range.name = placements.size() > 1 ? name + "#" + std::to_string(i) : name;
                range.entry = uint16_t(j);
                range.opaque_count = uint16_t(int16_t(opaque));
                // The opaque count compares unsigned after sign extension: a
                // count byte of 0x80 or more makes every entry opaque.
                const bool translucent = (range.flags & 0x300) != 0 || uint32_t(j) >= uint32_t(int32_t(opaque));
                if (translucent) {
                    range.blend = 2;
                    const uint32_t alpha = std::min<uint32_t>(2 * (range.value & 0xFF), 255);
                    range.tint = 0x00FFFFFFu | alpha << 24;
                } else {
                    range.blend = 0;
                    range.tint = 0xFFFFFFFFu;
                }
                target.range = &range;

                vif.reset();  // each entry from a fresh interpreter
                if (!decode_mesh(file, entry + file.u32(entry), vif, kick, target, err)) return false;
                const uint32_t second = file.u32(entry + 4);
                if (second != 0 && !decode_mesh(file, entry + second, vif, kick, target, err)) return false;
                for (const auto& [format, n] : vif.unpack_counts) out.facts["unpack " + format] += int64_t(n);
                if (range.count != 0) out.draws.push_back(std::move(range));
            }
        }
    }
    out.facts["batches"] += target.batches;
    out.facts["vertices"] = int64_t(out.vertices.size());
    out.facts["triangles"] = int64_t(out.indices.size() / 3);
    return true;
}

}  // namespace q9asset
