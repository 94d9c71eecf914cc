/*
 * Assembles vehicle files in memory for tests. Vertices become quadwords in VU memory layout, VIF
 * code wraps those, and a DMA packet wraps the code. Callers put such packets into the mesh
 * entries of a spec, and build_car appends them section by section behind a fixed-size header.
 * Positions are held as offsets, since the byte vector may move as it grows, and header words that
 * point at a section are filled in when that section is placed.
 */
#include "tests/common/car_builder.h"

#include <algorithm>
#include <cstring>

#include "tests/common/raster_builder.h"

namespace q9test {

namespace {

uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Shifts the low byte out first, so the output is little-endian on any host.
void word(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void align16(std::vector<uint8_t>& b) {
    while (b.size() % 16) b.push_back(0);
}

void put_matrix(std::vector<uint8_t>& b, size_t at, const std::array<float, 16>& m) {
    for (size_t i = 0; i < 16; ++i) set_u32(b, at + 4 * i, bits(m[i]));
}

// Writes a mesh list (8-byte head, entries 16 bytes on, then the packets)
// and returns where it begins.
size_t write_list(std::vector<uint8_t>& b, const CarList& list, std::vector<size_t>& packets) {
    align16(b);
    const size_t at = b.size();
    // The whole entry table is reserved before any packet is appended, so the entries stay
    // contiguous.
    b.resize(at + 16 + 16 * list.entries.size(), 0);
    // An explicit count is written as given, so a test can make it disagree with the entries that
    // follow.
    b[at] = uint8_t(list.count < 0 ? int(list.entries.size()) : list.count);
    b[at + 1] = list.opaque;
    set_u32(b, at + 4, 16);
    for (size_t j = 0; j < list.entries.size(); ++j) {
        const CarMeshEntry& e = list.entries[j];
        const size_t entry = at + 16 + 16 * j;
        set_u32(b, entry + 8, e.flags);
        set_u32(b, entry + 12, e.alpha);
        align16(b);
        // Packet offsets count from their own entry, not from the list. With two entries in a list
        // at 0, the second entry sits at 32 and the first packet at 48, so entry 0 at 16 stores
        // 32.
        set_u32(b, entry, uint32_t(b.size() - entry));
        packets.push_back(b.size());
        b.insert(b.end(), e.packet.begin(), e.packet.end());
        if (!e.second.empty()) {
            align16(b);
            set_u32(b, entry + 4, uint32_t(b.size() - entry));
            packets.push_back(b.size());
            b.insert(b.end(), e.second.begin(), e.second.end());
        }
    }
    return at;
}

}  // namespace

std::vector<std::array<uint32_t, 4>> car_batch_quadwords(const std::vector<CarVertex>& batch) {
    const size_t n = batch.size();
    // Rounds up to whole groups of four vertices, 12 quadwords each, because the group words are
    // shared: 5 vertices give 24 quadwords, with the unused places zero.
    std::vector<std::array<uint32_t, 4>> q(3 * ((n + 3) / 4 * 4), std::array<uint32_t, 4>{});
    for (size_t i = 0; i < n; ++i) {
        const CarVertex& v = batch[i];
        q[3 * i] = {bits(v.x), bits(v.y), bits(v.z), v.no_draw ? 0x8000u : 0u};
        // The upper bytes of the normal words are not read.
        q[3 * i + 2] = {0x100u | v.nx, 0x200u | v.ny, 0x300u | v.nz, 0};
        const size_t g = 12 * (i / 4), r = i % 4;
        // The middle quadword of each vertex holds group data. Vertices 0 and 2 share quadword 1
        // for u and v, 1 and 3 share quadword 7, and the later of each pair takes the upper two
        // words. Vertex 6 has g = 12 and r = 2, so its u and v go to words 2 and 3 of quadword 13.
        std::array<uint32_t, 4>& uv = q[g + (r & 1 ? 7 : 1)];
        uv[r & 2] = 0xABC0000u | v.u;  // the upper half is not read either
        uv[(r & 2) + 1] = v.v;
        q[g + 4][r] = 0x50000u | v.deform0;
        q[g + 10][r] = v.deform1;
    }
    return q;
}

std::vector<uint8_t> car_vif(const std::vector<std::vector<CarVertex>>& batches, bool start_last) {
    std::vector<uint8_t> out;
    word(out, 0x01000101);  // STCYCL 1, 1
    for (size_t b = 0; b < batches.size(); ++b) {
        const auto q = car_batch_quadwords(batches[b]);
        // UNPACK's count field has 8 bits, where 0 means 256, so long batches are split: 100
        // vertices make 300 quadwords, sent as 255 at address 0 and 45 at address 255.
        for (size_t first = 0; first < q.size(); first += 255) {
            const size_t n = std::min<size_t>(255, q.size() - first);
            word(out, 0x6C000000u | uint32_t(n) << 16 | uint32_t(first));  // UNPACK V4-32
            for (size_t i = first; i < first + n; ++i)
                for (uint32_t w : q[i]) word(out, w);
        }
        // The count is the real number of vertices, without the padding to a group of four.
        word(out, 0x04000000u | uint32_t(batches[b].size()));              // ITOP n
        if (b + 1 < batches.size() || start_last) word(out, 0x14000000u);  // MSCAL 0
    }
    return out;
}

std::vector<uint8_t> dma_ret_packet(const std::vector<uint8_t>& vif) {
    std::vector<uint8_t> code = vif;
    // Keeps the subtraction below from wrapping around when the code is shorter than the tag's
    // upper half.
    if (code.size() < 8) code.resize(8, 0);
    // For 28 bytes of code, 20 remain after the tag, so qwc is 2, the code grows to 40 bytes and
    // the packet is 48 long.
    const size_t qwc = (code.size() - 8 + 15) / 16;
    code.resize(8 + 16 * qwc, 0);
    std::vector<uint8_t> out;
    word(out, 0x60000000u | uint32_t(qwc));
    word(out, 0);
    out.insert(out.end(), code.begin(), code.end());
    return out;
}

std::vector<CarVertex> car_strip(size_t n, uint32_t seed) {
    std::vector<CarVertex> out(n);
    for (size_t i = 0; i < n; ++i) {
        CarVertex& v = out[i];
        v.x = float(i) * 0.5f + float(seed);
        v.y = float(i % 2) - 0.25f * float(seed % 7);
        v.z = float(i % 3) * 2.0f - 1.0f;
        // The moduli keep the normal bytes from wrapping: nx stays in 128..227, ny in 30..119 and
        // nz in 141..200.
        v.nx = uint8_t(128 + (i * 7 + seed) % 100);
        v.ny = uint8_t(30 + (i * 13 + seed) % 90);
        v.nz = uint8_t(200 - (i * 3 + seed) % 60);
        v.u = uint16_t((i * 512 + seed * 37) & 0xFFFF);
        v.v = uint16_t((i * 1024 + 4096 + seed) & 0xFFFF);
        v.deform0 = uint16_t(0x1000 + i + seed);
        v.deform1 = uint16_t(0xF000 - i - seed);
    }
    return out;
}

std::array<float, 16> car_identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

std::array<float, 16> car_matrix(float s, float tx, float ty, float tz) {
    return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, tx, ty, tz, 1};
}

BuiltCar build_car(const CarSpec& spec) {
    BuiltCar out;
    std::vector<uint8_t>& b = out.bytes;
    b.assign(spec.data_start, 0);
    set_u32(b, 0, spec.version);
    // Both counts come straight from the spec and are not checked against the matrices written
    // below.
    b[0x0C] = spec.part_matrix_count;
    b[0x0D] = spec.instance_matrix_count;
    // Six matrices fit before 0xD00; a seventh would be overwritten by the part matrices, which
    // are written next.
    for (size_t j = 0; j < spec.instance_matrices.size(); ++j) put_matrix(b, 0xB80 + 64 * j, spec.instance_matrices[j]);
    for (size_t k = 0; k < 6; ++k) put_matrix(b, 0xCC0 + 64 * (k + 1), spec.part_matrices[k]);

    for (const CarLod& lod : spec.lods) {
        align16(b);
        const size_t at = b.size();
        out.lod[size_t(lod.slot)] = at;
        set_u32(b, 0x4C + 4 * size_t(lod.slot), uint32_t(at));
        // Room for 18 list offsets (72 bytes), rounded up to 16. Slots without a list stay 0.
        b.resize(at + 80, 0);
        for (const CarList& list : lod.lists) {
            const size_t l = write_list(b, list, out.packets);
            // List offsets normally count from the LOD block, while the block's own offset in the
            // header counts from the file's start.
            set_u32(b, at + 4 * size_t(list.index), uint32_t(spec.absolute_lists ? l : l - at));
        }
    }
    for (size_t h = 0; h < spec.header_lists.size() && h < 2; ++h) {
        const size_t l = write_list(b, spec.header_lists[h], out.packets);
        out.header_list_at.push_back(l);
        set_u32(b, 0x64 + 4 * h, uint32_t(l));
    }
    if (!spec.raster.empty()) {
        align16(b);
        out.raster = b.size();
        set_u32(b, 0x60, uint32_t(out.raster));
        b.insert(b.end(), spec.raster.begin(), spec.raster.end());
    }
    for (const CarLight& light : spec.lights) {
        align16(b);
        set_u32(b, 0x1664 + 4 * size_t(light.group), uint32_t(b.size()));
        b[0x16AC + size_t(light.group)] = light.count;
        // Filler of 48 bytes per light, running through 0x40..0x7F so that it differs from zero
        // padding.
        for (size_t i = 0; i < 48u * light.count; ++i) b.push_back(uint8_t(0x40 + i % 64));
    }
    if (spec.table_entries > 0) {
        align16(b);
        const size_t w = b.size();
        b.resize(w + 12 * size_t(spec.table_entries), 0);
        // The last word of each entry points back to the table's start, as a file offset.
        for (int i = 0; i < spec.table_entries; ++i) set_u32(b, w + 12 * size_t(i) + 8, uint32_t(w));
        set_u32(b, 0x16C0, uint32_t(w));
        set_u32(b, 0x16C4, uint32_t(w));
        b[0x16C8] = uint8_t(spec.table_entries);
    }
    // These zeros go in before the engine-sound tail, when there is one.
    b.resize(b.size() + spec.trailing_zeros, 0);
    if (spec.engine_sound) {
        // Two structures; the first with one entry, one sub-entry and its
        // data, all by offsets relative to themselves.
        align16(b);
        const size_t q = b.size();
        out.sound = q;
        b.resize(q + 192, 0);
        // The chain runs from q by 80 to the entry, by 16 to the sub-entry at q + 96, and by 8 to
        // the data at q + 104.
        set_u32(b, q + 60, 80);
        b[q + 64] = 1;
        set_u32(b, q + 80 + 8, 16);
        b[q + 80 + 12] = 1;
        set_u32(b, q + 96, 8);
        for (size_t i = 104; i < 112; ++i) b[q + i] = uint8_t(0xA0 + i);
        // The second structure starts at q + 112; its first 68 bytes stay zero and only the 12
        // after them are filled.
        for (size_t i = 112 + 68; i < 192; ++i) b[q + i] = uint8_t(i);
        set_u32(b, 0x16DC, uint32_t(q));
        set_u32(b, 0x16E0, uint32_t(q + 112));
    }
    if (b.size() < spec.pad_to) b.resize(spec.pad_to, 0);
    // Must stay after the last resize, so that the size covers the tail and the padding.
    set_u32(b, 8, uint32_t(b.size()));
    return out;
}

}  // namespace q9test
