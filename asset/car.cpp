#include "asset/car.h"

#include <algorithm>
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
    std::vector<bool> no_draw;  // the batch's no-draw bits, kept between batches
};

// One batch of n vertices at quadword 0 of VU memory, as the game's VU
// program reads it: vertex i owns quadwords 3i (position, no-draw bit in the
// fourth word), 3i+1 and 3i+2 (normal bytes); the middle quadwords of each
// group of four hold the group's u/v and deformation words.
void take_batch(const VuMemory& vu, uint32_t n, MeshTarget& t) {
    if (n == 0 || t.too_large) return;
    Model& model = *t.model;
    if (model.vertices.size() + n > kCarMaxVertices) {
        t.too_large = true;
        return;
    }
    const Matrix m = *t.matrix;
    const uint32_t base = uint32_t(model.vertices.size());
    t.no_draw.assign(n, false);
    // Geometric growth, and each vertex built whole before it is appended
    // (no zeroing pass over the new ones).
    const size_t need = size_t(base) + n;
    if (model.vertices.capacity() < need) model.vertices.reserve(std::max(need, 2 * model.vertices.capacity()));
    constexpr uint32_t kWrap = VuMemory::kQuadwords - 1;
    static_assert((VuMemory::kQuadwords & kWrap) == 0, "VU memory wraps at a power of two");
    float lo[3] = {model.bounds_min[0], model.bounds_min[1], model.bounds_min[2]};
    float hi[3] = {model.bounds_max[0], model.bounds_max[1], model.bounds_max[2]};
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t q = 3 * i;
        const uint32_t* pq = vu.q[q & kWrap];
        float x, y, z;
        std::memcpy(&x, &pq[0], 4);
        std::memcpy(&y, &pq[1], 4);
        std::memcpy(&z, &pq[2], 4);
        if (pq[3] & kNoDraw) t.no_draw[i] = true;
        const uint32_t* nq = vu.q[(q + 2) & kWrap];
        const float nx = (float(nq[0] & 0xFF) - 128.0f) / 128.0f;
        const float ny = (float(nq[1] & 0xFF) - 128.0f) / 128.0f;
        const float nz = (float(nq[2] & 0xFF) - 128.0f) / 128.0f;

        const uint32_t group = 12 * (i / 4), r = i % 4;
        const uint32_t* uv = vu.q[(group + (r & 1 ? 7 : 1)) & kWrap];
        const uint32_t* d0 = vu.q[(group + 4) & kWrap];
        const uint32_t* d1 = vu.q[(group + 10) & kWrap];
        const int w = r & 2;  // vertices 4k+2 and 4k+3 use the second pair

        Vertex v;
        v.pos[0] = x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12];
        v.pos[1] = x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13];
        v.pos[2] = x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14];
        // Turned by the upper 3 x 3 only and left at the length it gets.
        v.normal[0] = nx * m.m[0] + ny * m.m[4] + nz * m.m[8];
        v.normal[1] = nx * m.m[1] + ny * m.m[5] + nz * m.m[9];
        v.normal[2] = nx * m.m[2] + ny * m.m[6] + nz * m.m[10];
        v.u = float(uv[w] & 0xFFFF) / 4096.0f;
        v.v = float(uv[w + 1] & 0xFFFF) / 4096.0f;
        v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 0xFF;
        v.extra[0] = uint16_t(d0[r] & 0xFFFF);
        v.extra[1] = uint16_t(d1[r] & 0xFFFF);
        // The bounds as Model::grow_bounds keeps them: two separate tests.
        for (int k = 0; k < 3; ++k) {
            if (v.pos[k] < lo[k]) lo[k] = v.pos[k];
            if (v.pos[k] > hi[k]) hi[k] = v.pos[k];
        }
        model.vertices.push_back(v);
    }
    for (int k = 0; k < 3; ++k) {
        model.bounds_min[k] = lo[k];
        model.bounds_max[k] = hi[k];
    }
    const size_t before = model.indices.size();
    strip_to_triangles(base, t.no_draw, model.indices);
    t.range->count += uint32_t(model.indices.size() - before);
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

// Appends a decoded raster as the model's texture: the PS2 levels, and the
// replacement beside them when the HD layer replaced it.
void add_texture(Model& model, DecodedRaster& raster) {
    Model::Texture tex;
    tex.name = std::move(raster.header.name);
    if (raster.hd_applied) {
        tex.levels = std::move(raster.ps2_levels);
        tex.hd_levels = std::move(raster.levels);
    } else {
        tex.levels = std::move(raster.levels);
    }
    tex.alpha_below_128 = raster.has_low_alpha ? 1 : 0;
    tex.hd_applied = raster.hd_applied ? 1 : 0;
    model.textures.push_back(std::move(tex));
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
    out = Model();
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
        add_texture(out, decoded);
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

                VifInterpreter vif;  // each entry from a fresh interpreter, made in place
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
