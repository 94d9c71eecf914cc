// The game's routes: a route folder's STATIC.DAT (textures, materials, the
// texture-animation list, backdrop and water meshes, the models and
// placements of repeated objects, the unit table) and STREAMED.DAT (per unit
// a main block and a LOD block with its meshes and instance placements),
// read into one Model.
//
//   TrackOptions / read_track     which units and meshes, and the read
//   TrackMaterialInfo             one material as the shading takes it
//   TrackMeshReport               what on_mesh hears about each mesh
//   track_line_batch              a batch of line segments as quads
//
// Every mesh is a PS2 DMA RET packet of VIF code run through the VIF
// interpreter; each VU program start of that code is one batch of vertices
// and triangles. A mesh met again with the same chains, material and file is
// not decoded again: its new draw range shares the first decode's indices.
//
// A route is outside input (mods replace them), so a read is bounded: named
// caps on vertices, indices, draws (with placements), decoded texture bytes,
// mesh code run and table entries visited; reaching one fails the read with
// "track too large (more than <n> <what>)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "asset/bytes.h"

namespace q9asset {

struct GsMemory;
struct Model;
struct Vertex;
struct VuMemory;

inline constexpr uint32_t kTrackVersion = 0x27;

// The caps of one read (TrackOptions::limits; tests lower them).
inline constexpr size_t kTrackMaxVertices = 8388608;
inline constexpr size_t kTrackMaxIndices = 3 * kTrackMaxVertices;
inline constexpr size_t kTrackMaxDraws = 262144;  // draw ranges, and placed instances
inline constexpr uint64_t kTrackMaxTextureBytes = uint64_t(256) << 20;
inline constexpr uint64_t kTrackMaxCodeBytes = uint64_t(512) << 20;  // VIF code run, over all decodes
inline constexpr uint64_t kTrackMaxSteps = uint64_t(1) << 25;        // table entries visited
struct TrackLimits {
    size_t vertices = kTrackMaxVertices;
    size_t indices = kTrackMaxIndices;
    size_t draws = kTrackMaxDraws;
    uint64_t texture_bytes = kTrackMaxTextureBytes;
    uint64_t code_bytes = kTrackMaxCodeBytes;
    uint64_t steps = kTrackMaxSteps;
};
// What a caller reads of each of the two files at most.
inline constexpr uint64_t kTrackMaxFileBytes = uint64_t(256) << 20;

// One material of the route, in material order.
struct TrackMaterialInfo {
    uint32_t kind = 0;  // the shading program's family; 3 = lines
    // The low bits of the GS TEST register: bit 0 alpha test on, bits 1..3
    // the method, bits 4..11 the reference.
    uint32_t test = 0;
    float shade_scale = 0;
    float shade_power = 0;
    uint16_t flags = 0;
    uint8_t alpha = 0;      // the GS ALPHA register's selectors A, B, C, D (two bits each)
    uint8_t alpha_fix = 0;  // its FIX value
    int32_t texture = -1;   // index into Model::textures
};

struct TrackMeshReport {
    bool from_static = false;  // the mesh lies in STATIC.DAT
    size_t chain = 0;          // file offset of the first chain
    size_t chain2 = 0;         // of the second, 0 = none
    int32_t material = -1;
    int32_t unit = -1;    // the unit being read, -1 for the lists
    int32_t draw = -1;    // index of the draw range added, -1 when none
    bool reused = false;  // the draw came from an earlier decode
};

struct TrackOptions {
    uint8_t unit_meshes = 0;      // 1: each unit's own meshes from its render table
    uint8_t low_detail = 0;       // non-zero: those from the LOD block
    uint8_t list_meshes = 0;      // 1: the backdrop and water lists
    uint8_t second_backdrop = 0;  // bit 0: also the second backdrop list
    uint8_t instance_meshes = 0;  // 1: the instance placements of the LOD blocks
    uint8_t prop_meshes = 0;      // 1: the units' prop placements
    uint8_t line_meshes = 0;      // bit 0: keep meshes of kind-3 materials
    int32_t first_unit = 0;       // negative counts as 0
    int32_t unit_count = -1;      // negative: every unit from first_unit on
    // At every VU program start: the memory, the vertex count (ITOP), the
    // unpacks since the last start (address -> format vn x 4 + vl), the
    // mesh's material and matrix numbers.
    std::function<void(const VuMemory& vu, uint32_t count, const std::map<uint32_t, int>& unpacks, int32_t material,
                       int32_t matrix)>
        on_kick;
    // After each mesh that was decoded or reused.
    std::function<void(const TrackMeshReport& report)> on_mesh;
    TrackLimits limits;
};

// Reads the route into `out` (replaced first). `streamed` may be empty: no
// units are then read. The textures decode through `gs` under an
// HdCompressScope. On success the materials go to `materials` when given.
// False on the first failure with one of the reasons:
//   "not a version 0x27 STATIC.DAT", "track texture <i>: <decoder's reason>",
//   "material texture is not in the texture table",
//   "update list names material <n>", "unit block outside STREAMED.DAT",
//   "unit block index mismatch", "unit render table has no own row",
//   "render table mesh index out of range",
//   "instance placement outside the LOD block", "track mesh outside the file",
//   "mesh chain is not a DMA RET packet", "mesh chain outside the file",
//   "mesh VIF: <interpreter's reason>", and the caps' texts;
// `out` then keeps what was added and `materials` is left as it was.
// Facts: "materials", "textures", "units", "meshes", "instance draws",
// "instance placements", "prop placements", "meshes with a bad material",
// "line meshes skipped", "batches", "batches backdrop", "batches streamed",
// "batches instance models", "batches without positions",
// "batch layout P/U/C[/n]", "line batches", "line segments",
// "unpack <format>", "vertices", "triangles", "draws".
bool read_track(Bytes static_dat, Bytes streamed, const TrackOptions& options, GsMemory& gs, Model& out,
                std::string* err = nullptr, std::vector<TrackMaterialInfo>* materials = nullptr);

// Appends the line segments of one batch of `count` vertices in VU memory
// (pairs 0-1, 2-3, ...; a pair whose second vertex has its no-draw bit set is
// skipped) as quads: four vertices whose normal slot carries the other end,
// u -1 / 1 across and v 0 / 1 along, then two triangles. Returns the
// segments added.
unsigned track_line_batch(const VuMemory& vu, unsigned count, std::vector<Vertex>& vertices,
                          std::vector<uint32_t>& indices);

}  // namespace q9asset
