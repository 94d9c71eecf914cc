/*
 * Builds a synthetic track for tests as two buffers: a static one with a header, tables, textures,
 * materials, models and props, and a streamed one with two blocks per unit. The lowest helpers
 * write words, pad and reserve zeroed space; track_vif turns vertex batches into VIF codes,
 * track_chain wraps those as DMA chains, and build_track lays out a TrackSpec around them while
 * recording where things landed in BuiltTrack. Things are laid down before the fields that point
 * at them are filled in, so the order of the steps in build_track matters. sample_track supplies a
 * small ready-made spec that exercises the different formats.
 */
#include "tests/common/track_builder.h"

#include <cstring>

#include "asset/gs_memory.h"
#include "tests/common/car_builder.h"
#include "tests/common/raster_builder.h"

namespace q9test {

namespace {

// Copies the bytes with memcpy, since reading a float through a uint32_t pointer would break the
// aliasing rules. 1.0f gives 0x3F800000.
uint32_t f32_bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Shifts the value out low byte first, so the result is little-endian whatever the host's byte
// order.
void put_word(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// VIF codes are 32-bit words, so packed data that ends inside a word needs filling before the next
// code. Works on the whole buffer's size, which is right because the stream starts at 0.
void pad_4(std::vector<uint8_t>& out) {
    while (out.size() % 4) out.push_back(0);
}

void align_16(std::vector<uint8_t>& b) {
    while (b.size() % 16) b.push_back(0);
}

// Reserves n zero bytes at a 16-byte boundary and returns where they begin.
size_t reserve(std::vector<uint8_t>& b, size_t n) {
    // Callers keep the returned index, not a pointer, because a later reserve or append may
    // reallocate the vector. The space is zeroed, so fields a caller leaves out read as 0. With n
    // = 0 the result is the aligned end, which the next block may share.
    align_16(b);
    const size_t at = b.size();
    b.resize(at + n, 0);
    return at;
}

// Appends the bytes at a 16-byte boundary and returns where they begin.
size_t append(std::vector<uint8_t>& b, const std::vector<uint8_t>& bytes) {
    // Aligned because a DMA chain is made of whole quadwords. The returned offset is also 16-byte
    // aligned, counted from the buffer's start.
    align_16(b);
    const size_t at = b.size();
    b.insert(b.end(), bytes.begin(), bytes.end());
    return at;
}

// Three rows of four floats at 16-byte steps, then the translation at 0x30. The last word, at
// 0x3C, is not written and keeps the zero from reserve.
void put_placement(std::vector<uint8_t>& b, size_t at, const TrackPlacement& p) {
    for (size_t r = 0; r < 3; ++r)
        for (size_t k = 0; k < 4; ++k) set_u32(b, at + 16 * r + 4 * k, f32_bits(p.rows[r][k]));
    for (size_t k = 0; k < 3; ++k) set_u32(b, at + 0x30 + 4 * k, f32_bits(p.t[k]));
}

// Mesh records (64 bytes each) at `records`, their chains after them.
void write_meshes(std::vector<uint8_t>& b, size_t records, const std::vector<TrackMesh>& meshes,
                  std::vector<size_t>& chains) {
    // The caller must have reserved 64 bytes per mesh at `records` beforehand, because the chains
    // are appended behind the whole table.
    for (size_t i = 0; i < meshes.size(); ++i) {
        const size_t r = records + 64 * i;
        // A mesh without a first chain keeps an all-zero record; its chain2 is then not looked at
        // either.
        if (meshes[i].chain.empty()) continue;
        const size_t c = append(b, meshes[i].chain);
        chains.push_back(c);
        // Relative to the record itself. With two records at 0x100, the first chain lands at 0x180
        // and record 0 stores 0x80.
        set_u32(b, r + 0x0C, uint32_t(c - r));
        if (!meshes[i].chain2.empty()) {
            const size_t c2 = append(b, meshes[i].chain2);
            chains.push_back(c2);
            set_u32(b, r + 0x1C, uint32_t(c2 - r));
        }
    }
}

// Model records (80 bytes each) at `table`, their chains after them.
void write_models(std::vector<uint8_t>& b, size_t table, const std::vector<TrackModel>& models,
                  std::vector<size_t>& chains) {
    // Differs from write_meshes in record size and in the base of its offsets, so the two cannot
    // share their pointer arithmetic.
    for (size_t t = 0; t < models.size(); ++t) {
        const size_t r = table + 80 * t;
        // Stored ahead of the chain check, so a model without a chain still carries its material
        // number.
        set_u16(b, r + 0x38, uint16_t(models[t].material));
        if (models[t].mesh.chain.empty()) continue;
        const size_t c = append(b, models[t].mesh.chain);
        chains.push_back(c);
        // Counted from the field at 0x20, not from the record. With one record at 0x200 the chain
        // lies at 0x250 and the field holds 0x30.
        set_u32(b, r + 0x20, uint32_t(c - (r + 0x20)));
        if (!models[t].mesh.chain2.empty()) {
            const size_t c2 = append(b, models[t].mesh.chain2);
            chains.push_back(c2);
            // Also counted from 0x20, the first chain's field, although this value is stored at
            // 0x24.
            set_u32(b, r + 0x24, uint32_t(c2 - (r + 0x20)));
        }
    }
}

}  // namespace

// Each batch sets its own cycle, unpacks the streams it has, then gives the vertex count and the
// start code. Batches reuse the same addresses from 0 up. The count goes into the 8-bit NUM field
// at bit 16, so a batch must have 1 to 255 vertices: 0 there means 256, and larger counts would
// spill into the command byte.
std::vector<uint8_t> track_vif(const std::vector<TrackBatch>& batches) {
    std::vector<uint8_t> out;
    for (const TrackBatch& batch : batches) {
        const std::vector<TrackVertex>& v = batch.vertices;
        const uint32_t n = uint32_t(v.size());
        // With this cycle a vertex owns three quadwords: position at 3i, coordinates or normals at
        // 3i + 1, colour at 3i + 2. The later UNPACKs choose their stream by starting at address
        // 0, 1 or 2.
        put_word(out, 0x01000103);  // STCYCL CL 3, WL 1: every third quadword
        if (batch.positions) {
            put_word(out, 0x6C000000u | n << 16);  // UNPACK V4-32 at 0
            for (const TrackVertex& p : v) {
                put_word(out, f32_bits(p.x));
                put_word(out, f32_bits(p.y));
                put_word(out, f32_bits(p.z));
                // The fourth word holds a flag in bit 15 instead of a float.
                put_word(out, p.no_draw ? 0x8000u : 0u);
            }
        }
        if (batch.uv == kV2_32) {
            put_word(out, 0x64000001u | n << 16);
            for (const TrackVertex& p : v) {
                put_word(out, f32_bits(p.u));
                put_word(out, f32_bits(p.v));
            }
        } else if (batch.uv == kV2_16) {
            put_word(out, 0x65000001u | n << 16);  // signed
            for (const TrackVertex& p : v) {
                // Fixed point with 12 fractional bits: 0.25 becomes 1024, written as bytes 00 04.
                // The product is truncated toward zero, and it fits 16 bits only for values from
                // -8 up to just below 8.
                const int32_t su = int32_t(p.u * 4096.0f), sv = int32_t(p.v * 4096.0f);
                out.push_back(uint8_t(su));
                out.push_back(uint8_t(su >> 8));
                out.push_back(uint8_t(sv));
                out.push_back(uint8_t(sv >> 8));
            }
        } else if (batch.uv == kV4_8) {
            // Vertex 4g + k's slot holds component k of the group's four normals.
            const uint32_t groups = (n + 3) / 4;
            // The count is rounded up to whole groups of four, so 6 vertices give 8 slots, the
            // last two at addresses 19 and 22. NUM holds this rounded count, which limits such a
            // batch to 252 vertices.
            put_word(out, 0x6E000001u | (4 * groups) << 16);
            for (uint32_t g = 0; g < groups; ++g)
                for (int k = 0; k < 4; ++k)
                    for (uint32_t w = 0; w < 4; ++w) {
                        const uint32_t i = 4 * g + w;
                        // Places past the last vertex take the values of a default TrackVertex, so
                        // the final group is complete.
                        const TrackVertex p = i < n ? v[i] : TrackVertex{};
                        const int8_t c[4] = {p.nx, p.ny, p.nz, int8_t(p.extra)};
                        out.push_back(uint8_t(c[k]));
                    }
        }
        if (batch.colour == kV3_8) {
            put_word(out, 0x6A004002u | n << 16);  // unsigned
            for (const TrackVertex& p : v) {
                out.push_back(p.r);
                out.push_back(p.g);
                out.push_back(p.b);
            }
            // Three bytes a vertex can end inside a word: 5 vertices give 15 bytes and one byte of
            // padding. The other formats here produce whole words per vertex.
            pad_4(out);
        } else if (batch.colour == kV4_8) {
            put_word(out, 0x6E004002u | n << 16);
            for (const TrackVertex& p : v) {
                out.push_back(p.r);
                out.push_back(p.g);
                out.push_back(p.b);
                out.push_back(p.a);
            }
        }
        if (batch.normals) {
            const uint32_t groups = (n + 3) / 4;
            // The normals lie in consecutive quadwords, so the skipping cycle has to be switched
            // off first. The next batch sets CL 3 again at its start.
            put_word(out, 0x01000101);                              // STCYCL 1, 1
            // 68 vertices of three quadwords fill addresses 0 to 203, so a batch with more would
            // run into the normals at 204.
            put_word(out, 0x6E000000u | (4 * groups) << 16 | 204);  // UNPACK V4-8 at 204, signed
            // Same transposed groups as the kV4_8 coordinate slots: four quadwords per group, one
            // for each of nx, ny, nz and extra, with four vertices across.
            for (uint32_t g = 0; g < groups; ++g)
                for (int k = 0; k < 4; ++k)
                    for (uint32_t w = 0; w < 4; ++w) {
                        const uint32_t i = 4 * g + w;
                        const TrackVertex p = i < n ? v[i] : TrackVertex{};
                        const int8_t c[4] = {p.nx, p.ny, p.nz, int8_t(p.extra)};
                        out.push_back(uint8_t(c[k]));
                    }
        }
        // Tells the microprogram the real vertex count, without the filler of the rounded-up
        // groups.
        put_word(out, 0x04000000u | n);             // ITOP n
        // Without the start code the data is still unpacked, but this batch does not launch the
        // microprogram.
        if (batch.kick) put_word(out, 0x14000000);  // MSCAL 0
    }
    return out;
}

std::vector<uint8_t> track_chain(const std::vector<TrackBatch>& batches) { return dma_ret_packet(track_vif(batches)); }

// A zigzag strip along x with z alternating by 1. Values vary with the index so that a swapped or
// shifted vertex shows up: vertex 3 has u 0.75, colour 13, 23, 33, 43 and normal 3, 127, -3. Bytes
// wrap on long ribbons, alpha first at index 216.
std::vector<TrackVertex> track_ribbon(size_t n, float x0, float y, float z0) {
    std::vector<TrackVertex> out(n);
    for (size_t i = 0; i < n; ++i) {
        TrackVertex& v = out[i];
        v.x = x0 + float(i);
        v.y = y;
        v.z = z0 + float(i % 2);
        v.u = float(i) * 0.25f;
        v.v = float(i % 2);
        v.r = uint8_t(10 + i);
        v.g = uint8_t(20 + i);
        v.b = uint8_t(30 + i);
        v.a = uint8_t(40 + i);
        v.nx = int8_t(i);
        v.ny = 127;
        v.nz = int8_t(-int(i));
        v.extra = uint8_t(50 + i);
    }
    return out;
}

// The colour takes the fourth column of the three rows, stepping by 1: 0.25 gives 0.25, 1.25 and
// 2.25. These land at 0x0C, 0x1C and 0x2C of the stored placement. The other row values stay at
// their defaults.
TrackPlacement track_placement(float x, float y, float z, float colour) {
    TrackPlacement p;
    p.t[0] = x;
    p.t[1] = y;
    p.t[2] = z;
    p.rows[0][3] = colour;
    p.rows[1][3] = colour + 1;
    p.rows[2][3] = colour + 2;
    return p;
}

// Header pointers in the static buffer count from its start, while many offsets inside records
// count from the record or from one of its fields; each write below shows its base. Sections left
// empty by the spec mostly keep zero counts and pointers in the header. Indices such as material
// frames are not checked, so the spec must be consistent.
BuiltTrack build_track(const TrackSpec& spec) {
    BuiltTrack out;
    std::vector<uint8_t>& s = out.static_dat;
    // The header is zeroed at full size first, so the first texture starts at 0x80 and sections
    // that are skipped leave zeros behind.
    s.assign(0x80, 0);
    set_u32(s, 0x00, 0x27);

    // Textures and their table.
    for (const auto& raster : spec.textures) out.textures.push_back(append(s, raster));
    // Textures go in before the materials because the frame lists need their offsets.
    const size_t texture_table = reserve(s, 4 * spec.textures.size());
    for (size_t i = 0; i < out.textures.size(); ++i) set_u32(s, texture_table + 4 * i, uint32_t(out.textures[i]));
    set_u16(s, 0x16, uint16_t(spec.textures.size()));
    set_u32(s, 0x18, uint32_t(texture_table));

    // Materials, each frame list after the table.
    out.material_table = reserve(s, 40 * spec.materials.size());
    for (size_t n = 0; n < spec.materials.size(); ++n) {
        const TrackMaterial& m = spec.materials[n];
        const size_t r = out.material_table + 40 * n;
        set_u32(s, r, m.kind);
        set_u32(s, r + 0x04, f32_bits(m.shade_scale));
        set_u32(s, r + 0x08, f32_bits(m.shade_power));
        // A byte, so a material can have at most 255 frames.
        s[r + 0x11] = uint8_t(m.frames.size());
        s[r + 0x12] = m.a;
        s[r + 0x13] = m.b;
        set_u32(s, r + 0x14, f32_bits(m.c));
        set_u32(s, r + 0x18, f32_bits(m.d));
        set_u32(s, r + 0x20, m.test);
        set_u16(s, r + 0x24, m.flags);
        s[r + 0x26] = m.alpha;
        s[r + 0x27] = m.alpha_fix;
        if (m.frames.empty()) continue;
        const size_t list = reserve(s, 4 * m.frames.size());
        set_u32(s, r + 0x0C, uint32_t(list - r));
        // Textures lie before the material table, so the offset from the record is negative and is
        // stored as two's complement. A texture at 0x80 seen from a record at 0x200 gives
        // 0xFFFFFE80.
        for (size_t k = 0; k < m.frames.size(); ++k)
            set_u32(s, list + 4 * k, uint32_t(int64_t(out.textures[size_t(m.frames[k])]) - int64_t(r)));
    }
    set_u32(s, 0x08, uint32_t(out.material_table));
    set_u16(s, 0x0C, uint16_t(spec.materials.size()));

    if (!spec.update_list.empty()) {
        out.update_list = reserve(s, 2 * spec.update_list.size());
        for (size_t e = 0; e < spec.update_list.size(); ++e)
            set_u16(s, out.update_list + 2 * e, uint16_t(spec.update_list[e]));
        set_u32(s, 0x10, uint32_t(out.update_list));
        set_u16(s, 0x0E, uint16_t(spec.update_list.size()));
    }

    // Backdrop and water lists: entries, then per entry its groups, mesh
    // records, material numbers and chains.
    for (size_t l = 0; l < 4; ++l) {
        const auto& entries = spec.lists[l];
        if (entries.empty()) continue;
        const size_t list = reserve(s, 8 * entries.size());
        // Counts are two bytes apart and pointers four, so list 2 has its count at 0x20 and its
        // pointer at 0x2C.
        set_u32(s, 0x24 + 4 * l, uint32_t(list));
        set_u16(s, 0x1C + 2 * l, uint16_t(entries.size()));
        for (size_t e = 0; e < entries.size(); ++e) {
            const size_t entry = list + 8 * e;
            const auto& groups = entries[e];
            const size_t group0 = reserve(s, 80 * groups.size());
            set_u16(s, entry, uint16_t(groups.size()));
            set_u32(s, entry + 4, uint32_t(group0 - entry));
            for (size_t g = 0; g < groups.size(); ++g) {
                const size_t group = group0 + 80 * g;
                const TrackGroup& tg = groups[g];
                const size_t records = reserve(s, 64 * tg.meshes.size());
                set_u16(s, group + 0x40, uint16_t(tg.meshes.size()));
                // Counted from the count field at 0x40, as in the unit blocks, where the same pair
                // sits at 0x50.
                set_u32(s, group + 0x44, uint32_t(records - (group + 0x40)));
                if (!tg.materials.empty()) {
                    const size_t mats = reserve(s, 2 * tg.materials.size());
                    for (size_t i = 0; i < tg.materials.size(); ++i)
                        set_u16(s, mats + 2 * i, uint16_t(tg.materials[i]));
                    // Counted from the list entry, unlike the mesh record offset beside it, which
                    // counts from inside the group.
                    set_u32(s, group + 0x48, uint32_t(mats - entry));
                }
                write_meshes(s, records, tg.meshes, out.static_chains);
            }
        }
    }

    // Instance and prop models, prop placements.
    if (!spec.instance_models.empty()) {
        const size_t table = reserve(s, 80 * spec.instance_models.size());
        set_u32(s, 0x38, uint32_t(table));
        set_u16(s, 0x34, uint16_t(spec.instance_models.size()));
        write_models(s, table, spec.instance_models, out.static_chains);
    }
    if (!spec.prop_models.empty()) {
        const size_t table = reserve(s, 80 * spec.prop_models.size());
        set_u32(s, 0x3C, uint32_t(table));
        set_u16(s, 0x36, uint16_t(spec.prop_models.size()));
        write_models(s, table, spec.prop_models, out.static_chains);
    }
    if (!spec.prop_placements.empty()) {
        const size_t table = reserve(s, 64 * spec.prop_placements.size());
        for (size_t m = 0; m < spec.prop_placements.size(); ++m)
            put_placement(s, table + 64 * m, spec.prop_placements[m]);
        set_u32(s, 0x48, uint32_t(table));
        set_u16(s, 0x40, uint16_t(spec.prop_placements.size()));
    }

    // Per-unit prop tables.
    bool any_props = false;
    for (const TrackUnit& u : spec.units) any_props = any_props || !u.props.empty();
    // Both tables have one word per unit, so they are needed as soon as one unit has props. Units
    // without props keep zero in both.
    if (any_props) {
        const size_t counts = reserve(s, 4 * spec.units.size());
        const size_t lists = reserve(s, 4 * spec.units.size());
        set_u32(s, 0x4C, uint32_t(counts));
        set_u32(s, 0x50, uint32_t(lists));
        for (size_t u = 0; u < spec.units.size(); ++u) {
            const auto& props = spec.units[u].props;
            if (props.empty()) continue;
            const size_t count_array = reserve(s, props.size());
            const size_t offset_array = reserve(s, 4 * props.size());
            set_u32(s, counts + 4 * u, uint32_t(count_array));
            set_u32(s, lists + 4 * u, uint32_t(offset_array));
            for (size_t t = 0; t < props.size(); ++t) {
                s[count_array + t] = uint8_t(props[t].size());
                const size_t entries = reserve(s, 4 * props[t].size());
                set_u32(s, offset_array + 4 * t, uint32_t(entries));
                // The high half is a fixed nonzero pattern, so a reader that uses the whole word
                // instead of the low 16 bits gets a different number.
                for (size_t e = 0; e < props[t].size(); ++e) set_u32(s, entries + 4 * e, 0xABCD0000u | props[t][e]);
            }
        }
    }

    // Units: the table here, the blocks in STREAMED.DAT.
    out.unit_table = reserve(s, 16 * spec.units.size());
    set_u32(s, 0x58, uint32_t(out.unit_table));
    set_u16(s, 0x54, uint16_t(spec.units.size()));
    std::vector<uint8_t>& t = out.streamed;
    // The first block starts at 16, so offset 0 cannot be a real position in this buffer. The
    // first_placement test below relies on that.
    t.assign(16, 0);
    for (size_t u = 0; u < spec.units.size(); ++u) {
        const TrackUnit& unit = spec.units[u];
        // The size covers the last row: 0x11A + 17 * 169 ends at 0xC53, inside 0xC60.
        const size_t a = reserve(t, 0xC60);
        out.main_blocks.push_back(a);
        set_u32(t, a + 4, uint32_t(u));
        for (size_t c = 0; c < 4; ++c)
            for (size_t k = 0; k < 3; ++k) set_u32(t, a + 0x10 + 16 * c + 4 * k, f32_bits(unit.corners[c][k]));
        t[a + 0x61] = unit.slot_count;
        // The limit of 83 keeps the numbers inside their array: 0x74 + 2 * 83 is 0x11A, where the
        // rows begin.
        for (size_t k = 0; k < unit.slot_materials.size() && k < 83; ++k)
            set_u16(t, a + 0x74 + 2 * k, uint16_t(unit.slot_materials[k]));
        // A row is 3 bytes, then 83 slots and 83 LOD slots. The unit's own row starts with 0, the
        // others with their index plus 1. An own_row outside 0 to 16 matches no row, and the slots
        // are then not written.
        for (size_t r = 0; r < 17; ++r) {
            const size_t row = a + 0x11A + 169 * r;
            t[row] = int(r) == unit.own_row ? 0 : uint8_t(1 + r);
            // 0xFF marks an empty slot; a -1 in the spec becomes the same byte. The slots {0, -1,
            // 1} are stored as 00 FF 01.
            for (size_t k = 0; k < 166; ++k) t[row + 3 + k] = 0xFF;
            if (int(r) != unit.own_row) continue;
            for (size_t k = 0; k < unit.slots.size() && k < 83; ++k) t[row + 3 + k] = uint8_t(unit.slots[k]);
            for (size_t k = 0; k < unit.lod_slots.size() && k < 83; ++k)
                t[row + 3 + 83 + k] = uint8_t(unit.lod_slots[k]);
        }
        const size_t records = reserve(t, 64 * unit.meshes.size());
        set_u16(t, a + 0x50, uint16_t(unit.meshes.size()));
        set_u32(t, a + 0x54, uint32_t(records - (a + 0x50)));
        write_meshes(t, records, unit.meshes, out.streamed_chains);

        // 160 bytes end exactly after the two instance offsets at 0x98 and 0x9C.
        const size_t b = reserve(t, 160);
        out.lod_blocks.push_back(b);
        set_u32(t, b + 4, uint32_t(u));
        const size_t lod_records = reserve(t, 64 * unit.lod_meshes.size());
        set_u16(t, b + 0x50, uint16_t(unit.lod_meshes.size()));
        set_u32(t, b + 0x54, uint32_t(lod_records - (b + 0x50)));
        write_meshes(t, lod_records, unit.lod_meshes, out.streamed_chains);
        size_t first_placement = 0;
        if (!unit.instances.empty()) {
            // The base for the count array, the offset array and the placement records alike, even
            // for the field at 0x9C.
            const size_t base = b + 0x98;
            const size_t counts = reserve(t, unit.instances.size());
            const size_t offsets = reserve(t, 4 * unit.instances.size());
            set_u32(t, b + 0x98, uint32_t(counts - base));
            set_u32(t, b + 0x9C, uint32_t(offsets - base));
            for (size_t m = 0; m < unit.instances.size(); ++m) {
                const auto& places = unit.instances[m];
                t[counts + m] = uint8_t(places.size());
                // A model without placements keeps count 0 and offset 0.
                if (places.empty()) continue;
                const size_t recs = reserve(t, 64 * places.size());
                // Remembers the first non-empty model's records; 0 stays as the sign that the unit
                // has no placements.
                if (first_placement == 0) first_placement = recs;
                set_u32(t, offsets + 4 * m, uint32_t(recs - base));
                for (size_t j = 0; j < places.size(); ++j) put_placement(t, recs + 64 * j, places[j]);
            }
        }
        out.unit_placements.push_back(first_placement);
        // The unit table lies in the static buffer, but these offsets count from the start of the
        // streamed one.
        set_u32(s, out.unit_table + 16 * u, uint32_t(a));
        set_u32(s, out.unit_table + 16 * u + 4, uint32_t(b));
    }
    align_16(t);
    // The total size can be stored only once the static buffer has stopped growing, which is after
    // the unit table was reserved.
    set_u32(s, 0x04, uint32_t(s.size()));
    return out;
}

// A 4 by 4 CT32 texture of a single colour, so no palette is needed.
std::vector<uint8_t> track_texture(const std::string& name, uint32_t colour) {
    RasterSpec spec = texture(q9asset::kPsmCt32, 4, 4, std::vector<uint32_t>(16, colour));
    spec.name = name;
    return build_raster(spec).bytes;
}

TrackSpec sample_track() {
    TrackSpec s;
    // The names are prefixes of one another, such as lava3 and lava300, so a lookup that compares
    // just the beginning would confuse them.
    for (const char* name : {"lava", "lava12", "lava3", "lav", "lava300"}) s.textures.push_back(track_texture(name));

    TrackMaterial alpha_test;  // 0
    alpha_test.kind = 0;
    alpha_test.alpha = 0x64;
    alpha_test.alpha_fix = 0x80;
    alpha_test.test = 0x5D;
    alpha_test.frames = {0, 1, 2, 3, 4};
    alpha_test.a = 7;
    alpha_test.b = 1;
    alpha_test.c = 0.1f;
    alpha_test.d = 0.5f;
    alpha_test.flags = 0x100;
    TrackMaterial envmap;  // 1
    envmap.kind = 2;
    envmap.alpha = 0x44;
    envmap.shade_scale = 0.5f;
    envmap.shade_power = 2.0f;
    envmap.frames = {1};
    TrackMaterial lines;  // 2
    lines.kind = 3;
    lines.alpha = 0x44;
    TrackMaterial fixed;  // 3
    fixed.kind = 1;
    fixed.alpha = 0x68;
    fixed.alpha_fix = 0x60;
    fixed.shade_scale = 1.5f;
    fixed.shade_power = 4.0f;
    s.materials = {alpha_test, envmap, lines, fixed};
    s.update_list = {0};

    // Backdrop: two batches (V2-32 / V4-8, V2-16 / V3-8) and a chainless
    // record. Water: V4-8 normals in the coordinate slots; the last batch
    // never started.
    TrackBatch b1{track_ribbon(4, 0, 0, 0)};
    TrackBatch b2{track_ribbon(5, 10, 0, 0), kV2_16, kV3_8};
    TrackGroup backdrop;
    // The empty second record still counts as a mesh, so the group has two records and two
    // material numbers.
    backdrop.meshes = {{track_chain({b1, b2}), {}}, {}};
    backdrop.materials = {0, 0};
    s.lists[0] = {{backdrop}};
    TrackBatch w1{track_ribbon(6, 0, -1, 20), kV4_8, kV4_8};
    TrackBatch w2{track_ribbon(3, 0, -1, 30), kV2_32, kV4_8, false, true, false};
    TrackGroup water;
    water.meshes = {{track_chain({w1}), track_chain({w2})}};
    water.materials = {1};
    s.lists[2] = {{water}};

    TrackBatch inst{track_ribbon(4, 0, 0, 0), kV2_32, kV4_8, true};
    s.instance_models = {{{track_chain({inst}), {}}, 3}};
    s.prop_models = {{{track_chain({TrackBatch{track_ribbon(3, 0, 1, 0)}}), {}}, 0}};
    s.prop_placements = {track_placement(100, 5, 100, 0.25f), track_placement(200, 5, 200)};

    for (int u = 0; u < 2; ++u) {
        TrackUnit unit;
        const float x = 50.0f * float(u);
        // Units are 40 wide and start 50 apart, so they do not touch. The last corner is raised to
        // y 4, which gives the outline some height.
        unit.corners = {{{x, 0, 0}, {x + 40, 0, 0}, {x + 40, 0, 40}, {x, 4, 40}}};
        unit.own_row = 2;
        // More than the 83 slots of a row, and stored unchanged, so it cannot serve as the length
        // of the slot arrays.
        unit.slot_count = 90;
        TrackBatch ground{track_ribbon(6, x, 0, 0), kV2_32, kV4_8, true};
        if (u == 1) ground.vertices[4].no_draw = true;  // closes no triangle
        unit.meshes.push_back({track_chain({ground}), {}});
        unit.lod_meshes.push_back({track_chain({TrackBatch{track_ribbon(4, x, 0.5f, 0)}}), {}});
        unit.slots = {0, -1};
        unit.lod_slots = {0};
        unit.slot_materials = {0, 0};
        if (u == 0) {
            TrackBatch line{track_ribbon(5, x, 2, 0), kV2_32, kV4_8};
            line.vertices[3].no_draw = true;  // the pair (2, 3) is skipped
            unit.meshes.push_back({track_chain({line}), {}});
            // The slots become {0, -1, 1} and the materials {0, 0, 2}, so index 2 in both belongs
            // to the line mesh.
            unit.slots.push_back(1);
            unit.slot_materials.push_back(2);
            // One model with three placements: count byte 3 and 192 bytes of records. Unit 1 has
            // none, so its entry in unit_placements is 0.
            unit.instances = {{track_placement(1, 0, 1), track_placement(2, 0, 2, 0.5f), track_placement(3, 0, 3)}};
        }
        unit.props = {{0}};
        s.units.push_back(unit);
    }
    return s;
}

}  // namespace q9test
