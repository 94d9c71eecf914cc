// Builds synthetic routes for tests: a STATIC.DAT (version 0x27, its size
// field exact; textures from the raster builder, materials with frame lists,
// the update list, backdrop and water lists of mesh groups, instance and prop
// models, prop placements and the per-unit prop tables, the unit table) and a
// STREAMED.DAT (per unit a main block with corners, slot materials and the
// 17-row render table, and a LOD block with instance placements), every mesh
// a DMA RET packet of VIF code that unpacks known vertices the way the game's
// mesh code does (STCYCL 3,1; UNPACK V4-32 at 0, texture coordinates at 1,
// colours at 2, V4-8 normals at 204; ITOP; MSCAL).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace q9test {

struct TrackVertex {
    float x = 0, y = 0, z = 0;
    bool no_draw = false;
    float u = 0, v = 0;  // V2-16 stores them times 4096
    uint8_t r = 128, g = 128, b = 128, a = 128;
    int8_t nx = 0, ny = 127, nz = 0;
    uint8_t extra = 0;  // the specular multiplier
};

// VIF unpack formats (vn x 4 + vl).
constexpr int kV2_32 = 4;
constexpr int kV2_16 = 5;
constexpr int kV3_8 = 10;
constexpr int kV4_8 = 14;

struct TrackBatch {
    std::vector<TrackVertex> vertices;
    int uv = kV2_32;        // kV2_32, kV2_16, kV4_8 (normals in the uv slots) or -1 (none)
    int colour = kV4_8;     // kV3_8, kV4_8 or -1
    bool normals = false;   // V4-8 normals at quadword 204
    bool positions = true;  // false: no position unpack
    bool kick = true;       // false: no MSCAL (a flush delivers it)
};

// The VIF code of the batches, and the mesh chain that carries it (a DMA
// RET packet).
std::vector<uint8_t> track_vif(const std::vector<TrackBatch>& batches);
std::vector<uint8_t> track_chain(const std::vector<TrackBatch>& batches);

// A strip of n vertices, each at (x0 + i, y, z0 + (i % 2)), i.e. a ribbon of
// upward-facing triangles along +x.
std::vector<TrackVertex> track_ribbon(size_t n, float x0, float y, float z0);

// One mesh record: chain empty = a record without mesh.
struct TrackMesh {
    std::vector<uint8_t> chain;
    std::vector<uint8_t> chain2;
};

struct TrackMaterial {
    uint32_t kind = 0;
    float shade_scale = 0, shade_power = 0;
    std::vector<int> frames;  // texture numbers; empty: untextured
    uint8_t a = 0, b = 0;     // animation bytes
    float c = 0, d = 0;       // animation values
    uint32_t test = 0;
    uint16_t flags = 0;
    uint8_t alpha = 0x44, alpha_fix = 0x80;
};

struct TrackGroup {
    std::vector<TrackMesh> meshes;
    std::vector<int16_t> materials;  // one per mesh; empty: the offset is 0 (no material)
};

struct TrackModel {
    TrackMesh mesh;
    int16_t material = 0;
};

// A placement record: three rows of four floats (the fourth of each row the
// instance colour) and the translation.
struct TrackPlacement {
    float rows[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    float t[3] = {};
};
TrackPlacement track_placement(float x, float y, float z, float colour = 0);

struct TrackUnit {
    std::array<std::array<float, 3>, 4> corners{};
    std::vector<TrackMesh> meshes;      // the main block's records
    std::vector<TrackMesh> lod_meshes;  // the LOD block's
    int own_row = 0;                    // the render-table row whose first byte is 0; -1 none
    uint8_t slot_count = 0;
    std::vector<int8_t> slots;      // main mesh number per slot (missing: -1)
    std::vector<int8_t> lod_slots;  // LOD mesh number per slot
    std::vector<int16_t> slot_materials;
    // Per instance model, its placements in this unit (none: offset 0).
    std::vector<std::vector<TrackPlacement>> instances;
    // Per prop model, the prop placement numbers this unit lists; empty:
    // the unit's prop table entries are 0.
    std::vector<std::vector<uint16_t>> props;
};

struct TrackSpec {
    std::vector<std::vector<uint8_t>> textures;  // rasters
    std::vector<TrackMaterial> materials;
    std::vector<int16_t> update_list;
    // Backdrop, second backdrop, water, second water: entries of groups.
    std::array<std::vector<std::vector<TrackGroup>>, 4> lists;
    std::vector<TrackModel> instance_models;
    std::vector<TrackModel> prop_models;
    std::vector<TrackPlacement> prop_placements;
    std::vector<TrackUnit> units;
};

struct BuiltTrack {
    std::vector<uint8_t> static_dat, streamed;
    std::vector<size_t> textures;  // raster offsets in STATIC.DAT
    size_t material_table = 0;
    size_t update_list = 0;
    size_t unit_table = 0;
    std::vector<size_t> main_blocks, lod_blocks;  // in STREAMED.DAT
    std::vector<size_t> static_chains;            // every chain written, in order
    std::vector<size_t> streamed_chains;
    std::vector<size_t> unit_placements;  // per unit, its first placement record (0 none)
};

BuiltTrack build_track(const TrackSpec& spec);

// A small CT32 texture named `name`, all texels `colour`.
std::vector<uint8_t> track_texture(const std::string& name, uint32_t colour = 0x80808080);

// The shared fixture route:
// - textures lava, lava12, lava3, lav, lava300;
// - materials: 0 kind 0 (alpha 0x64, fix 0x80, test 0x5D) textured with the
//   five frames; 1 kind 2 (alpha 0x44, scale 0.5, power 2) on texture 1;
//   2 kind 3 (lines); 3 kind 1 with the fixed alpha (0x68, fix 0x60),
//   untextured; material 0 on the update list;
// - backdrop: one entry, one group of two meshes (the second chainless),
//   material 0; water: one mesh of material 1;
// - instance model 0 (material 3), placed 3 times in unit 0's LOD block;
//   prop model 0 (material 0), placement 0 listed by units 0 and 1;
// - two units, own row 2, slot count 90, slot 0 mesh 0, slot 1 0xFF (empty),
//   slot 2 mesh 1 (material 2, lines), unit 1 slot 0 its mesh 0 (a strip
//   whose vertex 4 has its no-draw bit).
// The meshes use every unpack layout: V2-32 and V2-16 coordinates, V3-8 and
// V4-8 colours, V4-8 normals at 204, and one mesh ends on an unstarted batch.
TrackSpec sample_track();

}  // namespace q9test
