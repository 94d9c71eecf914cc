// Track reader. Layout of STATIC.DAT and STREAMED.DAT as the game's route
// loader reads them; DMA tags, VIF codes and the VU1 batch layout follow the
// PS2's EE and VU manuals.
//
// [SECTION] layout constants
// [SECTION] the reader's state and its failures
// [SECTION] batches: strips and lines out of VU memory
// [SECTION] meshes: the decode cache and the chains
// [SECTION] read_track: textures, materials, animations, units, lists, props
#include "asset/track.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "asset/model.h"
#include "asset/raster.h"
#include "asset/vif.h"
#include "asset/vu_float.h"

namespace q9asset {

namespace {

// ---- [SECTION] layout constants ----

// STATIC.DAT header.
constexpr size_t kVersion = 0x00;
constexpr size_t kFileSize = 0x04;
constexpr size_t kMaterialTable = 0x08;
constexpr size_t kMaterialCount = 0x0C;
constexpr size_t kUpdateCount = 0x0E;
constexpr size_t kUpdateList = 0x10;
constexpr size_t kTextureCount = 0x16;
constexpr size_t kTextureTable = 0x18;
constexpr size_t kListCounts = 0x1C;   // 4 x i16
constexpr size_t kListOffsets = 0x24;  // 4 x u32
constexpr size_t kInstanceModelCount = 0x34;
constexpr size_t kPropModelCount = 0x36;
constexpr size_t kInstanceModelTable = 0x38;
constexpr size_t kPropModelTable = 0x3C;
constexpr size_t kPropPlacementCount = 0x40;
constexpr size_t kPropPlacementTable = 0x48;
constexpr size_t kPropCountTable = 0x4C;
constexpr size_t kPropListTable = 0x50;
constexpr size_t kUnitCount = 0x54;
constexpr size_t kUnitTable = 0x58;

// The record sizes here are strides: record i of a table sits at table + size * i, as in
// kMaterialBytes * i in read_materials.
constexpr size_t kMaterialBytes = 40;
constexpr size_t kModelBytes = 80;
constexpr size_t kPlacementBytes = 64;
constexpr size_t kMeshBytes = 64;
constexpr size_t kGroupBytes = 80;
constexpr size_t kUnitRecordBytes = 16;
constexpr size_t kListEntryBytes = 8;

// STREAMED.DAT unit blocks.
constexpr size_t kMainBlockBytes = 3155;
// A unit has two blocks, this one and the main block, whose offsets stand side by side in the
// unit's 16-byte record.
constexpr size_t kLodBlockBytes = 160;
constexpr size_t kBlockUnit = 0x04;
constexpr size_t kBlockCorners = 0x10;  // four corners, 16 bytes apart
constexpr size_t kBlockMeshCount = 0x50;
constexpr size_t kBlockMeshOffset = 0x54;  // relative to 0x50
constexpr size_t kBlockSlotCount = 0x61;
constexpr size_t kBlockSlotMaterials = 0x74;
constexpr size_t kBlockRenderTable = 0x11A;
constexpr size_t kRenderRows = 17;
// Three head bytes, then 83 mesh indices for full detail and 83 for low detail: 3 + 83 + 83 = 169.
// The 17 rows from 0x11A end at 282 + 2873 = 3155, which is kMainBlockBytes, so the one size check
// in read_unit covers the whole table.
constexpr size_t kRenderRowBytes = 169;
constexpr size_t kSlots = 83;
constexpr size_t kLodInstanceBase = 0x98;  // the instance tables' offsets are relative to this byte
constexpr size_t kLodInstanceCounts = 0x98;
constexpr size_t kLodInstanceOffsets = 0x9C;

// Mesh and model records.
constexpr size_t kMeshChain = 0x0C;
// Both mesh chain offsets count from the start of the mesh record. Zero in the first means no
// mesh, zero in this one means no second chain.
constexpr size_t kMeshChain2 = 0x1C;
constexpr size_t kModelChainBase = 0x20;  // both chains relative to this byte
constexpr size_t kModelChain2 = 0x24;
constexpr size_t kModelMaterial = 0x38;

// VU1 batch layout (quadwords) and VIF unpack formats (vn x 4 + vl).
constexpr int kV2_32 = 4;
constexpr int kV2_16 = 5;
constexpr int kV3_8 = 10;
constexpr int kV4_32 = 12;
constexpr int kV4_8 = 14;
constexpr uint32_t kUvAddress = 1;
constexpr uint32_t kColourAddress = 2;
// The addresses above are those of vertex 0, and vertex i has its own three quadwords from 3 * i
// on. Normals stored here are packed apart from the vertices, four quadwords for four vertices.
constexpr uint32_t kNormalAddress = 204;
constexpr uint32_t kNoDraw = 0x8000;  // the fourth position word's no-draw bit
constexpr uint32_t kDmaRet = 6;       // DMA tag ID

constexpr uint32_t kLineKind = 3;
// Values of the GS ALPHA register. Both blend source over destination; 0x44 weighs by the source
// alpha and 0x64 by the fixed alpha.
constexpr uint8_t kAlphaBlend = 0x44;
constexpr uint8_t kAlphaTest = 0x64;

// Indexed by list number. read_lists appends the entry number, so entry 3 of the third list is
// named "water 3".
const char* const kListPrefixes[4] = {"backdrop ", "backdrop+28 ", "water ", "water+30 "};

// base + rel, or SIZE_MAX (outside every file) when it leaves 0 .. SIZE_MAX.
size_t at(size_t base, int64_t rel) {
    // at(0x100, -0x20) is 0xE0, while at(0x10, -0x20) would fall below zero and gives SIZE_MAX.
    // Adding a further positive offset to SIZE_MAX leaves it there, so a chain of forward offsets
    // stays out of range.
    if (rel < 0) return uint64_t(-rel) <= base ? base - size_t(-rel) : std::numeric_limits<size_t>::max();
    return size_t(rel) <= std::numeric_limits<size_t>::max() - base ? base + size_t(rel)
                                                                    : std::numeric_limits<size_t>::max();
}

int16_t i16(Bytes b, size_t pos) { return int16_t(b.u16(pos)); }
int32_t i32(Bytes b, size_t pos) { return int32_t(b.u32(pos)); }
int8_t i8(Bytes b, size_t pos) { return int8_t(b.u8(pos)); }
// A count field: negative counts nothing.
size_t count16(Bytes b, size_t pos) { return size_t(std::max<int16_t>(0, i16(b, pos))); }

// The signed decimal number at the start of `text` (leading white space and
// a sign taken, digits up to the first non-digit; 0 when there are none),
// cut to 8 bits. Digits beyond 64 bits wrap, which keeps the low 8 bits.
int32_t name_number(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + uint64_t(text[i] - '0');
    // Two's complement negation on the unsigned value, which cannot overflow as a signed one
    // could.
    if (negative) v = ~v + 1;
    // "-3" gives low byte 0xFD and so -3; "200" gives 0xC8 and so -56; "300" keeps 44.
    return int8_t(uint8_t(v & 0xFF));
}

// ---- [SECTION] the reader's state and its failures ----

struct CacheKey {
    // Offsets within one file. A chain2 of 0 stands for no second chain.
    size_t chain, chain2;
    // Part of the key because the cached range carries the material's texture, flags, blend and
    // animation, not just its triangles.
    int32_t material;
    // The same offset in the two files names different bytes, so the file has to be part of the
    // key.
    bool from_static;
    bool operator<(const CacheKey& o) const {
        return std::tie(chain, chain2, material, from_static) < std::tie(o.chain, o.chain2, o.material, o.from_static);
    }
};

std::string too_large(uint64_t cap, const char* what) {
    return "track too large (more than " + std::to_string(cap) + " " + what + ")";
}

// Holds references to the options, the GS memory and the model, so those must outlive it. The
// readers must run in the order textures, materials, update list, then meshes: add_mesh looks up
// materials and anim_of, and both depend on the texture map. A method that returns false ends the
// whole read.
struct Reader {
    Bytes static_dat, streamed;
    const TrackOptions& options;
    GsMemory& gs;
    Model& model;
    std::string* err;
    std::vector<TrackMaterialInfo> materials;
    std::vector<int16_t> anim_of;  // per material, -1 none
    // Finished ranges, empty ones included. The name and matrix in a cached range are those of its
    // first use; add_mesh overwrites them each time.
    std::map<CacheKey, DrawRange> cache;
    // Goes into the mesh reports. It is -1 while the static lists are read.
    int32_t unit = -1;

    // Work done, against the caps.
    uint64_t code_bytes = 0;
    uint64_t steps = 0;

    // The mesh being decoded.
    VifInterpreter vif;
    // Points at a local of add_mesh and is set only while that mesh's chains run, so take_batch
    // must not be called at another time.
    DrawRange* range = nullptr;
    int32_t material = -1;
    // take_batch has no way to return a failure, so it leaves the reason here. Later batches are
    // then ignored, and run_chain turns the reason into a failure.
    std::string cap_reason;  // set by a batch that would pass a cap
    std::vector<bool> no_draw;
    // Batches decoded for the current mesh; add_mesh resets it before the chains and adds it to
    // the facts after them.
    int64_t batches = 0;
    // The facts counted per batch and per decode, found once each.
    std::map<std::tuple<int, int, bool>, int64_t*> layout_facts;
    // These pointers are kept while other facts are added, so model.facts must be a container that
    // leaves its values in place, and no fact may be erased during the read.
    std::map<std::string, int64_t*> unpack_facts;

    Reader(Bytes s, Bytes t, const TrackOptions& o, GsMemory& g, Model& m, std::string* e)
        : static_dat(s), streamed(t), options(o), gs(g), model(m), err(e) {}

    // Returns false so that a caller can report and leave in one statement.
    bool fail(std::string reason) {
        if (err) *err = std::move(reason);
        return false;
    }

    // One more table entry visited.
    bool step() {
        // A cap of N lets N entries through and fails on the next. The loops take their counts
        // from the file, and nested counts multiply, so this bounds the total work.
        if (++steps <= options.limits.steps) return true;
        return fail(too_large(options.limits.steps, "table entries"));
    }

    bool add_mesh_record(bool from_static, size_t r, int32_t mat, const std::string& name, int32_t matrix);
    bool add_model_record(size_t r, const std::string& name, int32_t matrix);
    bool add_mesh(bool from_static, size_t chain, size_t chain2, int32_t mat, const std::string& name, int32_t matrix);
    bool run_chain(Bytes file, size_t chain, const VifInterpreter::KickFn& kick);
    void take_batch(const VuMemory& vu, uint32_t n);
    bool add_placement(Bytes file, size_t rec);

    bool read_textures(std::map<size_t, int32_t>& by_offset);
    bool frame_texture(const std::map<size_t, int32_t>& by_offset, size_t record, int k, int32_t& texture);
    bool read_materials(const std::map<size_t, int32_t>& by_offset);
    bool read_update_list(const std::map<size_t, int32_t>& by_offset);
    bool read_unit(size_t u);
    bool read_lists();
    bool read_props(size_t first, size_t end);
};

// ---- [SECTION] batches: strips and lines out of VU memory ----

const uint32_t* quad(const VuMemory& vu, uint32_t q) { return vu.q[q % VuMemory::kQuadwords]; }

// -1 equals none of the unpack format constants, so an address with no entry falls to the default
// branches in take_batch.
int format_at(const std::map<uint32_t, int>& unpacks, uint32_t address) {
    const auto it = unpacks.find(address);
    return it == unpacks.end() ? -1 : it->second;
}

// Runs once per kick, with n as the vertex count, and appends to the model's vertices and indices.
// As nothing else appends while a mesh decodes, its batches form one unbroken index range.
void Reader::take_batch(const VuMemory& vu, uint32_t n) {
    const std::map<uint32_t, int>& unpacks = vif.unpacked;
    // Called before the tests below, so the hook also sees empty batches and those that are then
    // dropped.
    if (options.on_kick) options.on_kick(vu, n, unpacks, material, range->matrix);
    if (n == 0 || !cap_reason.empty()) return;
    // The map is sorted, so its first key is the lowest address unpacked to. It must be 0 and hold
    // four 32-bit words, or there are no positions to read.
    if (unpacks.empty() || unpacks.begin()->first != 0 || unpacks.begin()->second != kV4_32) {
        ++model.facts["batches without positions"];
        return;
    }
    // A line batch makes four vertices of every two.
    const bool line = (range->flags & 0xFFFF) == kLineKind;
    // Checked before anything is appended. Six line vertices make three segments, and so at most 3
    // * 4 = 12 = 2 * n new vertices.
    if (model.vertices.size() + (line ? 2 * size_t(n) : n) > options.limits.vertices) {
        cap_reason = too_large(options.limits.vertices, "vertices");
        return;
    }
    // An upper bound for both kinds: a strip of n vertices has at most n - 2 triangles, and n line
    // vertices make at most n / 2 segments of six indices.
    if (model.indices.size() + 3 * size_t(n) > options.limits.indices) {
        cap_reason = too_large(options.limits.indices, "indices");
        return;
    }
    // Vertices of a placed model are in the model's own space, so they must not grow the track's
    // bounds. add_placement grows them by the placement's translation instead.
    const bool placed = range->matrix >= 0;
    const size_t first_vertex = model.vertices.size();
    const size_t first_index = model.indices.size();
    if (line) {
        model.facts["line segments"] += track_line_batch(vu, n, model.vertices, model.indices);
        if (!placed)
            for (size_t i = first_vertex; i < model.vertices.size(); ++i) model.grow_bounds(model.vertices[i].pos);
        range->count += uint32_t(model.indices.size() - first_index);
        ++batches;
        ++model.facts["line batches"];
        return;
    }

    // The formats decide how the quadwords are read below. VU memory holds plain words and does
    // not itself tell a float from an unpacked integer.
    const int uv_format = format_at(unpacks, kUvAddress);
    const int colour_format = format_at(unpacks, kColourAddress);
    const int normal_format = format_at(unpacks, kNormalAddress);
    no_draw.assign(n, false);
    const size_t need = first_vertex + n;
    // Reserving just what is needed could reallocate on every batch. Taking at least double the
    // old capacity keeps the copying in proportion to the final size.
    if (model.vertices.capacity() < need) model.vertices.reserve(std::max(need, 2 * model.vertices.capacity()));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t q = 3 * i;
        const uint32_t* p = quad(vu, q);
        Vertex v;
        v.pos[0] = vu.f(q, 0);
        v.pos[1] = vu.f(q, 1);
        v.pos[2] = vu.f(q, 2);
        // The flag is tested on the raw bits of the fourth word, not on its value as a float.
        no_draw[i] = (p[3] & kNoDraw) != 0;
        const uint32_t* t = quad(vu, q + 1);
        if (uv_format == kV2_32) {
            v.u = vu.f(q + 1, 0);
            v.v = vu.f(q + 1, 1);
        } else if (uv_format == kV2_16) {
            // Fixed point with 12 fraction bits, read as signed: 6144 gives 1.5 and 0xFFFFF000
            // gives -1.
            v.u = float(int32_t(t[0])) * (1.0f / 4096.0f);
            v.v = float(int32_t(t[1])) * (1.0f / 4096.0f);
        }
        const uint32_t* c = quad(vu, q + 2);
        if (colour_format == kV3_8 || colour_format == kV4_8) {
            v.colour[0] = uint8_t(c[0]);
            v.colour[1] = uint8_t(c[1]);
            v.colour[2] = uint8_t(c[2]);
            // The three-byte format brings no alpha, so it is stored as 0.
            v.colour[3] = colour_format == kV4_8 ? uint8_t(c[3]) : 0;
        } else {
            // With no byte colours in the batch each channel gets 128, the value at which GS
            // modulation leaves a texture unchanged.
            v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 128;
        }
        // Normals are stored by component: four quadwords serve four vertices, the first with the
        // four x values, then y, z and one more value. g is the group and w the lane. Vertex 6 has
        // g = 1 and w = 2, so it reads lane 2 of quadwords 208 to 211.
        const uint32_t g = i / 4, w = i % 4;
        const uint32_t* nq[4] = {};
        if (normal_format == kV4_8) {
            for (uint32_t k = 0; k < 4; ++k) nq[k] = quad(vu, kNormalAddress + 4 * g + k);
        } else if (uv_format == kV4_8) {
            // Here the four quadwords lie in the group's own UV slots, three apart. For vertex 6
            // they are 13, 16, 19 and 22, again in lane 2.
            for (uint32_t k = 0; k < 4; ++k) nq[k] = quad(vu, 12 * g + 1 + 3 * k);
        }
        // Null when neither layout applied; the four pointers are set together, so testing the
        // first is enough.
        if (nq[0]) {
            for (int k = 0; k < 3; ++k) v.normal[k] = float(int32_t(nq[k][w])) / 127.0f;
            // The low byte of the fourth component is kept as it is, not scaled like the normal.
            v.extra[0] = uint16_t(nq[3][w] & 0xFF);
        } else {
            v.normal[1] = 1.0f;
        }
        if (!placed) model.grow_bounds(v.pos);
        model.vertices.push_back(v);
    }
    // The indices must count from this batch's first vertex in the shared array, and no_draw holds
    // one entry for each of its n vertices.
    strip_to_triangles(uint32_t(first_vertex), no_draw, model.indices);
    range->count += uint32_t(model.indices.size() - first_index);
    ++batches;

    // Notes only normals at their own address. Those in the UV slots show as UV format 14 instead,
    // so a key may read "batch layout 12/5/10/n" or "batch layout 12/14/10".
    const bool normals = unpacks.count(kNormalAddress) != 0;
    auto layout = layout_facts.find({uv_format, colour_format, normals});
    if (layout == layout_facts.end()) {
        char key[64];
        std::snprintf(key, sizeof key, "batch layout %d/%d/%d%s", kV4_32, uv_format, colour_format,
                      normals ? "/n" : "");
        layout = layout_facts.emplace(std::make_tuple(uv_format, colour_format, normals), &model.facts[key]).first;
    }
    ++*layout->second;
}

// ---- [SECTION] meshes: the decode cache and the chains ----

bool Reader::run_chain(Bytes file, size_t chain, const VifInterpreter::KickFn& kick) {
    // The low 16 bits of the tag are the count of quadwords after it and bits 28 to 30 its ID. A
    // RET packet has its data right behind the tag, so a chain is one contiguous piece of the
    // file.
    const uint32_t tag = file.u32(chain);
    if ((tag >> 28 & 7) != kDmaRet) return fail("mesh chain is not a DMA RET packet");
    const size_t qwc = tag & 0xFFFF;
    if (!file.has(chain, 16 + 16 * qwc)) return fail("mesh chain outside the file");
    // Counted before the interpreter runs, so a chain that passes the cap is not decoded at all.
    // The 8 bytes are the upper half of the tag, which carries VIF codes: with three quadwords, 8
    // + 48 = 56 bytes are run.
    code_bytes += 8 + 16 * qwc;
    if (code_bytes > options.limits.code_bytes) return fail(too_large(options.limits.code_bytes, "bytes of mesh code"));
    std::string reason;
    if (!vif.run(file.data + chain + 8, 8 + 16 * qwc, kick, &reason, 8)) return fail("mesh VIF: " + reason);
    // The flush takes the kick too and so may still deliver a batch. The cap test must stay after
    // it to catch a cap passed there.
    vif.flush(kick);
    if (!cap_reason.empty()) return fail(cap_reason);
    return true;
}

bool Reader::add_mesh(bool from_static, size_t chain, size_t chain2, int32_t mat, const std::string& name,
                      int32_t matrix) {
    // An unusable material drops the mesh and counts it, but does not fail the read. read_lists
    // relies on this when it passes -1 for a group without materials.
    if (mat < 0 || size_t(mat) >= materials.size()) {
        ++model.facts["meshes with a bad material"];
        return true;
    }
    const TrackMaterialInfo& m = materials[size_t(mat)];
    if (m.kind == kLineKind && !(options.line_meshes & 1)) {
        ++model.facts["line meshes skipped"];
        return true;
    }
    const Bytes file = from_static ? static_dat : streamed;
    const CacheKey key{chain, chain2, mat, from_static};
    DrawRange r;
    // The matrix is not in the key: a model placed a hundred times is decoded once, and its
    // hundred draws share one index range.
    const auto hit = cache.find(key);
    if (hit != cache.end()) {
        r = hit->second;
    } else {
        r.first = uint32_t(model.indices.size());
        r.count = 0;
        r.texture = m.texture;
        // Kind in the low half, the material's flags in the high half: kind 3 with flags 0x10
        // gives 0x00100003. take_batch reads the kind back from the low half.
        r.flags = m.kind | uint32_t(m.flags) << 16;
        r.value = m.test;
        // Of the paths below, only the alpha test with a threshold leaves this at 1; the others
        // set 0 or 2.
        r.blend = 1;
        r.tint = 0xFFFFFFFF;
        r.param = 0.5f;
        r.matrix = matrix;
        r.extra_f = m.shade_scale;
        r.extra_word = float_bits(m.shade_power);
        r.entry = r.opaque_count = 0xFFFF;
        // Needs read_update_list to have run, as anim_of holds -1 for every material until then.
        r.anim = anim_of[size_t(mat)];
        if (m.alpha == kAlphaBlend) {
            r.blend = 2;
        } else if (m.alpha == kAlphaTest && m.alpha_fix >= 0x80) {
            // In the GS TEST value bit 0 enables the alpha test, bits 1 to 3 are the method and
            // bits 4 to 11 the reference. GS alpha is full at 128, hence the doubled reference
            // over 255. Test 0x40B has method 5 (greater or equal) and reference 64, so the
            // threshold is 128/255; method 6 (greater) adds one, 129/255.
            const uint32_t method = m.test >> 1 & 7;
            if ((m.test & 1) && (method == 5 || method == 6))
                r.param = float(((m.test >> 3) & 0x1FE) + (method == 6 ? 1 : 0)) / 255.0f;
            else
                r.blend = 0;
        } else if ((m.alpha >> 4 & 3) == 2) {  // selector C: the fixed alpha
            r.blend = 2;
            // The fixed alpha becomes the tint's alpha over white, doubled and capped: 0x40 gives
            // 0x80FFFFFF and 0x80 gives 0xFFFFFFFF. A 0x64 material with a fixed alpha below 0x80
            // also ends here.
            r.tint = uint32_t(std::min(2 * uint32_t(m.alpha_fix), 255u)) << 24 | 0xFFFFFFu;
        } else {
            r.blend = 2;
        }

        int64_t& batch_fact = model.facts["batches"];
        // A new interpreter for each mesh, so no unpacked data or formats carry over from the last
        // one. The two chains of one mesh share it, so the second can build on what the first left
        // in VU memory.
        vif = VifInterpreter();
        range = &r;
        material = mat;
        batches = 0;
        const VifInterpreter::KickFn kick = [this](const VuMemory& vu, uint32_t itop, VifInterpreter::KickKind,
                                                   uint32_t) { take_batch(vu, itop); };
        // The second chain runs only if the first succeeded, and its triangles extend the same
        // range.
        bool ok = run_chain(file, chain, kick) && (chain2 == 0 || run_chain(file, chain2, kick));
        batch_fact += batches;
        // Cleared before either way out, since r is a local.
        range = nullptr;
        if (!ok) return false;
        // Read after both chains, so the counts cover the whole mesh. A reused mesh adds nothing
        // to these facts or to the batch counts.
        for (const auto& [format, n] : vif.unpack_counts) {
            auto fact = unpack_facts.find(format);
            if (fact == unpack_facts.end()) fact = unpack_facts.emplace(format, &model.facts["unpack " + format]).first;
            *fact->second += int64_t(n);
        }
        const char* kind = matrix >= 0   ? "batches instance models"
                           : from_static ? "batches backdrop"
                                         : "batches streamed";
        model.facts[kind] += batches;
        // Empty ranges are stored too, which saves decoding a mesh without triangles again. Failed
        // ones never get here.
        cache.emplace(key, r);
    }
    // Name and matrix belong to this use of the mesh, so they are set on a cached range as well as
    // on a new one.
    r.name = name;
    r.matrix = matrix;
    int32_t draw = -1;
    // A mesh without triangles makes no draw but is still reported, with draw -1.
    if (r.count != 0) {
        if (model.draws.size() >= options.limits.draws) return fail(too_large(options.limits.draws, "draws"));
        draw = int32_t(model.draws.size());
        model.draws.push_back(std::move(r));
    }
    if (options.on_mesh) {
        TrackMeshReport report;
        report.from_static = from_static;
        report.chain = chain;
        report.chain2 = chain2;
        report.material = mat;
        report.unit = unit;
        report.draw = draw;
        report.reused = hit != cache.end();
        options.on_mesh(report);
    }
    return true;
}

// An unused record, with a first chain offset of zero, is passed over as a success and not counted
// among the meshes.
bool Reader::add_mesh_record(bool from_static, size_t r, int32_t mat, const std::string& name, int32_t matrix) {
    const Bytes file = from_static ? static_dat : streamed;
    if (!file.has(r, kMeshBytes)) return fail("track mesh outside the file");
    const uint32_t first = file.u32(r + kMeshChain);
    if (first == 0) return true;
    ++model.facts["meshes"];
    const uint32_t second = file.u32(r + kMeshChain2);
    return add_mesh(from_static, at(r, first), second ? at(r, second) : 0, mat, name, matrix);
}

// Unlike a mesh record, a model record holds its own material, and its chain offsets count from
// byte 0x20. A record at 0x1000 with a first offset of 0x60 has its chain at 0x1080.
bool Reader::add_model_record(size_t r, const std::string& name, int32_t matrix) {
    const uint32_t first = static_dat.u32(at(r, kModelChainBase));
    if (first == 0) return true;
    ++model.facts["instance draws"];
    const size_t base = at(r, kModelChainBase);
    const uint32_t second = static_dat.u32(at(r, kModelChain2));
    return add_mesh(true, at(base, first), second ? at(base, second) : 0, i16(static_dat, at(r, kModelMaterial)), name,
                    matrix);
}

// Appends the placement record's matrix and colour and grows the bounds by
// its translation.
bool Reader::add_placement(Bytes file, size_t rec) {
    // Placements share the cap on draws, because a placement adds its matrix even when its model
    // turns out to have no mesh.
    if (model.matrices.size() >= options.limits.draws) return fail(too_large(options.limits.draws, "draws"));
    auto p = [&](size_t off) { return file.f32(at(rec, int64_t(off))); };
    const float t[3] = {p(0x30), p(0x34), p(0x38)};
    model.grow_bounds(t);
    // The fourth float of each of the first three rows is a colour component, not part of the
    // transform, so the matrix gets 0, 0, 0, 1 in that column and the colour is kept apart.
    model.matrices.push_back({p(0x00), p(0x04), p(0x08), 0, p(0x10), p(0x14), p(0x18), 0, p(0x20), p(0x24), p(0x28), 0,
                              t[0], t[1], t[2], 1});
    model.instance_colours.push_back({p(0x0C), p(0x1C), p(0x2C), 0});
    return true;
}

// ---- [SECTION] read_track: textures, materials, animations, units, lists, props ----

bool Reader::read_textures(std::map<size_t, int32_t>& by_offset) {
    const size_t n = count16(static_dat, kTextureCount);
    const size_t table = static_dat.u32(kTextureTable);
    uint64_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!step()) return false;
        const size_t offset = static_dat.u32(at(table, int64_t(4 * i)));
        DecodedRaster raster;
        std::string reason;
        if (!decode_raster(static_dat, offset, gs, raster, 0, &reason))
            return fail("track texture " + std::to_string(i) + ": " + reason);
        Model::Texture tex = texture_from_raster(raster);
        // Counts the RGBA bytes of each level plus its compressed blocks where it has them. The
        // cap is tested after each texture, so one texture can go past it before the read stops.
        for (const Image& level : tex.levels) bytes += level.rgba.size() + (level.blocks ? level.blocks->size() : 0);
        if (bytes > options.limits.texture_bytes)
            return fail(too_large(options.limits.texture_bytes, "decoded texture bytes"));
        // Materials refer to rasters by file offset, so this map turns an offset into a texture
        // index. If the table repeats an offset, the later index wins.
        by_offset[offset] = int32_t(model.textures.size());
        model.textures.push_back(std::move(tex));
    }
    return true;
}

// The texture of frame k of the material record at `record`.
bool Reader::frame_texture(const std::map<size_t, int32_t>& by_offset, size_t record, int k, int32_t& texture) {
    // The list and its signed entries are both relative to the material record. For a record at
    // 0x2000 with list offset 0x28, frame 0 is read at 0x2028; an entry of -0x800 names the raster
    // at 0x1800, which must be an exact key of the map.
    const size_t list = at(record, static_dat.u32(at(record, 0x0C)));
    const size_t raster = at(record, i32(static_dat, at(list, 4 * int64_t(k))));
    const auto it = by_offset.find(raster);
    if (it == by_offset.end()) return fail("material texture is not in the texture table");
    texture = it->second;
    return true;
}

bool Reader::read_materials(const std::map<size_t, int32_t>& by_offset) {
    const size_t n = count16(static_dat, kMaterialCount);
    const size_t table = static_dat.u32(kMaterialTable);
    for (size_t i = 0; i < n; ++i) {
        if (!step()) return false;
        const size_t r = at(table, int64_t(kMaterialBytes * i));
        TrackMaterialInfo m;
        m.kind = static_dat.u32(r);
        m.shade_scale = static_dat.f32(at(r, 0x04));
        m.shade_power = static_dat.f32(at(r, 0x08));
        m.test = static_dat.u32(at(r, 0x20));
        m.flags = static_dat.u16(at(r, 0x24));
        m.alpha = static_dat.u8(at(r, 0x26));
        m.alpha_fix = static_dat.u8(at(r, 0x27));
        // A material without a frame list or with a frame count of zero keeps the default texture
        // value and is not an error.
        if (static_dat.u32(at(r, 0x0C)) != 0 && static_dat.u8(at(r, 0x11)) != 0 &&
            !frame_texture(by_offset, r, 0, m.texture))
            return false;
        materials.push_back(m);
    }
    // Sized here so that read_update_list can write by material number and add_mesh can read for
    // any valid material.
    anim_of.assign(materials.size(), -1);
    return true;
}

bool Reader::read_update_list(const std::map<size_t, int32_t>& by_offset) {
    const size_t list = static_dat.u32(kUpdateList);
    if (list == 0) return true;
    const size_t n = count16(static_dat, kUpdateCount);
    const size_t table = static_dat.u32(kMaterialTable);
    for (size_t e = 0; e < n; ++e) {
        if (!step()) return false;
        // The list is an array of 16-bit material numbers. A bad one fails the read, whereas a
        // mesh with a bad material is just skipped.
        const int32_t mat = i16(static_dat, at(list, int64_t(2 * e)));
        if (mat < 0 || size_t(mat) >= materials.size())
            return fail("update list names material " + std::to_string(mat));
        const size_t r = at(table, int64_t(kMaterialBytes) * mat);
        TrackAnim anim;
        anim.material = mat;
        anim.flags = materials[size_t(mat)].flags;
        // The count is signed, so a byte of 0x80 or more gives an animation with no frames.
        const int frames = i8(static_dat, at(r, 0x11));
        for (int k = 0; k < frames; ++k) {
            if (!step()) return false;
            int32_t texture = -1;
            if (!frame_texture(by_offset, r, k, texture)) return false;
            anim.frames.push_back(texture);
        }
        // Each frame's value is the number its texture's name carries after
        // the first frame's name.
        const size_t stem = anim.frames.empty() ? 0 : model.textures[size_t(anim.frames[0])].name.size();
        // If the first name is "sign", then "sign12" gives 12, and the first frame itself gives 0
        // from an empty rest. Only the length of the first name is used; the prefix is not
        // compared.
        for (int32_t texture : anim.frames) {
            const std::string& name = model.textures[size_t(texture)].name;
            anim.values.push_back(name.size() < stem ? 0 : name_number(name.substr(stem)));
        }
        anim.start_value = static_dat.u8(at(r, 0x12));
        anim.start_direction = static_dat.u8(at(r, 0x13));
        anim.rate = static_dat.f32(at(r, 0x14));
        anim.start_interval = static_dat.f32(at(r, 0x18));
        // Ties the material to its animation by index. Should the list name a material twice, both
        // animations are stored and the material points at the later one.
        anim_of[size_t(mat)] = int16_t(model.anims.size());
        model.anims.push_back(std::move(anim));
    }
    return true;
}

bool Reader::read_unit(size_t u) {
    const size_t record = at(static_dat.u32(kUnitTable), int64_t(kUnitRecordBytes * u));
    const size_t a = static_dat.u32(record), b = static_dat.u32(at(record, 4));
    if (!streamed.has(a, kMainBlockBytes) || !streamed.has(b, kLodBlockBytes))
        return fail("unit block outside STREAMED.DAT");
    // Both blocks carry their unit number, which catches a wrong offset before anything else in
    // them is used.
    if (streamed.u32(a + kBlockUnit) != u || streamed.u32(b + kBlockUnit) != u)
        return fail("unit block index mismatch");
    unit = int32_t(u);
    if (!step()) return false;
    const std::string name = "unit " + std::to_string(u);

    std::array<float, 3> centre = {0, 0, 0};
    for (size_t c = 0; c < 4; ++c)
        for (size_t k = 0; k < 3; ++k) centre[k] += 0.25f * streamed.f32(a + kBlockCorners + 16 * c + 4 * k);
    // One centre for each unit read, in order. When reading starts at unit 10, entry 0 belongs to
    // unit 10.
    model.track_records.push_back(centre);

    if (options.unit_meshes == 1) {
        size_t row = 0;
        bool found = false;
        // The unit's own row is the one whose first byte is 0. The loop stops as soon as it is
        // found, which leaves row pointing at it.
        for (size_t r = 0; r < kRenderRows && !found; ++r) {
            row = a + kBlockRenderTable + kRenderRowBytes * r;
            found = streamed.u8(row) == 0;
        }
        if (!found) return fail("unit render table has no own row");
        // Only the mesh records come from the chosen block. The render table, slot count and slot
        // materials are in the main block for both levels of detail.
        const size_t block = options.low_detail ? b : a;
        const int64_t meshes = i16(streamed, block + kBlockMeshCount);
        const size_t records = at(block + kBlockMeshCount, i32(streamed, block + kBlockMeshOffset));
        // The clamp to 83 keeps k inside the row: the last low-detail index is at byte 3 + 83 + 82
        // = 168 of its 169.
        const size_t slots = std::min<size_t>(streamed.u8(a + kBlockSlotCount), kSlots);
        for (size_t k = 0; k < slots; ++k) {
            if (!step()) return false;
            const int m = i8(streamed, row + 3 + (options.low_detail ? kSlots : 0) + k);
            // A negative index marks a slot with nothing to draw, while one beyond the mesh count
            // fails the read.
            if (m < 0) continue;
            if (m >= meshes) return fail("render table mesh index out of range");
            const int32_t mat = i16(streamed, a + kBlockSlotMaterials + 2 * k);
            if (!add_mesh_record(false, at(records, int64_t(kMeshBytes) * m), mat, name, -1)) return false;
        }
    }

    const size_t models = static_dat.u32(kInstanceModelTable);
    if (options.instance_meshes == 1 && models != 0) {
        // Instances are always read from the LOD block, whichever level of detail the unit meshes
        // use. The counts, offsets and placements all count from this base.
        const size_t base = b + kLodInstanceBase;
        const size_t counts = at(base, streamed.u32(b + kLodInstanceCounts));
        const size_t offsets = at(base, streamed.u32(b + kLodInstanceOffsets));
        const size_t n = count16(static_dat, kInstanceModelCount);
        const std::string instance = name + " instance";
        for (size_t t = 0; t < n; ++t) {
            if (!step()) return false;
            const int c = i8(streamed, at(counts, int64_t(t)));
            const size_t o = streamed.u32(at(offsets, int64_t(4 * t)));
            // c is the number of placements of model t in this unit, and o the offset of the
            // first.
            if (c <= 0 || o == 0) continue;
            for (int j = 0; j < c; ++j) {
                if (!step()) return false;
                const size_t rec = at(at(base, int64_t(o)), int64_t(kPlacementBytes) * j);
                if (!streamed.has(rec, kPlacementBytes)) return fail("instance placement outside the LOD block");
                if (!add_placement(streamed, rec)) return false;
                ++model.facts["instance placements"];
                // add_placement has just appended the matrix, so the last index is this
                // placement's. The order of the two calls matters.
                if (!add_model_record(at(models, int64_t(kModelBytes * t)), instance,
                                      int32_t(model.matrices.size() - 1)))
                    return false;
            }
        }
    }
    return true;
}

bool Reader::read_lists() {
    for (size_t l = 0; l < 4; ++l) {
        // Only the second list depends on this option; the other three are read whenever they have
        // entries.
        if (l == 1 && !(options.second_backdrop & 1)) continue;
        const size_t list = static_dat.u32(kListOffsets + 4 * l);
        const size_t entries = count16(static_dat, kListCounts + 2 * l);
        if (list == 0 || entries < 1) continue;
        for (size_t e = 0; e < entries; ++e) {
            if (!step()) return false;
            const size_t entry = at(list, int64_t(kListEntryBytes * e));
            const size_t groups = count16(static_dat, entry);
            // The signed offset counts from the entry, while a group's mesh offset below counts
            // from byte 0x40 of the group.
            const size_t group0 = at(entry, i32(static_dat, at(entry, 4)));
            const std::string name = kListPrefixes[l] + std::to_string(e);
            for (size_t g = 0; g < groups; ++g) {
                if (!step()) return false;
                const size_t group = at(group0, int64_t(kGroupBytes * g));
                const size_t meshes = count16(static_dat, at(group, 0x40));
                const size_t records = at(at(group, 0x40), i32(static_dat, at(group, 0x44)));
                const uint32_t material_offset = static_dat.u32(at(group, 0x48));
                for (size_t i = 0; i < meshes; ++i) {
                    if (!step()) return false;
                    // One 16-bit material number per mesh, starting again at 0 for each group. The
                    // offset counts from the entry, not from the group.
                    const int32_t mat =
                        material_offset == 0 ? -1 : i16(static_dat, at(at(entry, material_offset), int64_t(2 * i)));
                    if (!add_mesh_record(true, at(records, int64_t(kMeshBytes * i)), mat, name, -1)) return false;
                }
            }
        }
    }
    return true;
}

bool Reader::read_props(size_t first, size_t end) {
    const size_t models = static_dat.u32(kPropModelTable);
    const size_t count_table = static_dat.u32(kPropCountTable);
    const size_t list_table = static_dat.u32(kPropListTable);
    // Props need all three tables; if one is absent the track has no props, which is a success.
    if (models == 0 || count_table == 0 || list_table == 0) return true;
    const size_t n = count16(static_dat, kPropModelCount);
    const size_t placements = static_dat.u16(kPropPlacementCount);
    const size_t placement_table = static_dat.u32(kPropPlacementTable);
    // Units can list the same placement. A model and placement pair is taken once, for the first
    // unit in range that lists it, but two models may use one placement.
    std::set<std::pair<size_t, size_t>> seen;
    for (size_t u = first; u < end; ++u) {
        unit = int32_t(u);
        if (!step()) return false;
        const size_t counts = static_dat.u32(at(count_table, int64_t(4 * u)));
        const size_t lists = static_dat.u32(at(list_table, int64_t(4 * u)));
        if (counts == 0 || lists == 0 || n < 1) continue;
        for (size_t t = 0; t < n; ++t) {
            if (!step()) return false;
            const size_t c = static_dat.u8(at(counts, int64_t(t)));
            const size_t entries = static_dat.u32(at(lists, int64_t(4 * t)));
            for (size_t e = 0; e < c; ++e) {
                if (!step()) return false;
                // The low 16 bits are the placement number: 0x00030012 gives 18.
                const size_t m = static_dat.u32(at(entries, int64_t(4 * e))) & 0xFFFF;
                // A number out of range is skipped without failing. That test comes first, so such
                // a number never enters the set.
                if (m >= placements || !seen.insert({t, m}).second) continue;
                ++model.facts["prop placements"];
                if (!add_placement(static_dat, at(placement_table, int64_t(kPlacementBytes * m)))) return false;
                const int32_t matrix = int32_t(model.matrices.size() - 1);
                // Recorded even if the model record has no mesh, so a prop need not have a draw.
                model.props.push_back({matrix, int32_t(m)});
                if (!add_model_record(at(models, int64_t(kModelBytes * t)), "prop", matrix)) return false;
            }
        }
    }
    return true;
}

}  // namespace

// Turns vertex pairs into quads of four vertices and six indices and returns how many segments it
// added. It checks no caps; take_batch does that beforehand.
unsigned track_line_batch(const VuMemory& vu, unsigned count, std::vector<Vertex>& vertices,
                          std::vector<uint32_t>& indices) {
    if (count < 2) return 0;
    unsigned added = 0;
    // Vertices pair up as 0-1, 2-3 and so on, with i at the second of each pair. Five vertices
    // make two segments and the last is left out.
    for (unsigned i = 1; i < count; i += 2) {
        // Only the second vertex's flag decides whether a segment is drawn.
        if (quad(vu, 3 * i)[3] & kNoDraw) continue;
        float a[3], b[3];
        uint8_t ca[4], cb[4];
        for (int k = 0; k < 3; ++k) {
            a[k] = vu.f(3 * (i - 1), k);
            b[k] = vu.f(3 * i, k);
        }
        for (int k = 0; k < 4; ++k) {
            ca[k] = uint8_t(quad(vu, 3 * (i - 1) + 2)[k]);
            cb[k] = uint8_t(quad(vu, 3 * i + 2)[k]);
        }
        const uint32_t base = uint32_t(vertices.size());
        // Each corner holds its own end in the position and the other end in the normal, so the
        // line's direction is known at every vertex. u is -1 or 1 across the line, and v is 0 at
        // the first end and 1 at the second.
        auto corner = [&](const float* p, const float* q, float u, float v, const uint8_t* c) {
            Vertex out;
            for (int k = 0; k < 3; ++k) {
                out.pos[k] = p[k];
                out.normal[k] = q[k];
            }
            out.u = u;
            out.v = v;
            for (int k = 0; k < 4; ++k) out.colour[k] = c[k];
            vertices.push_back(out);
        };
        corner(a, b, -1, 0, ca);
        corner(a, b, 1, 0, ca);
        corner(b, a, -1, 1, cb);
        corner(b, a, 1, 1, cb);
        // Two triangles that share the edge 1-2: with base 8 they are 8, 9, 10 and 10, 9, 11.
        for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back(base + k);
        ++added;
    }
    return added;
}

bool read_track(Bytes static_dat, Bytes streamed, const TrackOptions& options, GsMemory& gs, Model& out,
                std::string* err, std::vector<TrackMaterialInfo>* materials) {
    // The old contents go even if the read then fails, and a failure further on leaves the model
    // partly filled, so a caller should use it only on true.
    out = Model();
    // The header's own file size must match the data exactly, so a cut or padded file is refused
    // here.
    if (static_dat.u32(kVersion) != kTrackVersion || static_dat.u32(kFileSize) != static_dat.size) {
        if (err) *err = "not a version 0x27 STATIC.DAT";
        return false;
    }
    // This is 255 / 64.
    out.colour_scale = 3.984375f;
    Reader r(static_dat, streamed, options, gs, out, err);
    {
        // Lasts to the end of this block, so it covers the texture decoding but not the meshes.
        HdCompressScope compress;
        std::map<size_t, int32_t> by_offset;
        // The order is fixed: textures fill by_offset, materials look their texture up in it, and
        // the update list needs both the map and the materials.
        if (!r.read_textures(by_offset) || !r.read_materials(by_offset) || !r.read_update_list(by_offset)) return false;
    }
    out.facts["materials"] = int64_t(r.materials.size());
    out.facts["textures"] = int64_t(out.textures.size());

    const size_t total = count16(static_dat, kUnitCount);
    const size_t first = size_t(std::max(options.first_unit, 0));
    // A negative unit count means up to the last unit. With 12 units, first 10 and count 5, end is
    // min(15, 12) = 12. A first unit past the end leaves an empty range.
    const size_t end = options.unit_count >= 0 ? std::min(first + size_t(options.unit_count), total) : total;
    // The number of units in the file, not the number read.
    out.facts["units"] = int64_t(total);
    if (streamed.size != 0)
        for (size_t u = first; u < end; ++u)
            if (!r.read_unit(u)) return false;
    r.unit = -1;
    if (options.list_meshes == 1 && !r.read_lists()) return false;
    // Props live in STATIC.DAT, so they are read for the same unit range even when there is no
    // streamed data.
    if (options.prop_meshes == 1 && !r.read_props(first, end)) return false;
    r.unit = -1;

    // Handed over only on success; after a failure the caller's vector is as it was.
    if (materials) *materials = r.materials;
    out.facts["vertices"] = int64_t(out.vertices.size());
    out.facts["triangles"] = int64_t(out.indices.size() / 3);
    out.facts["draws"] = int64_t(out.draws.size());
    return true;
}

}  // namespace q9asset
