// Builds synthetic vehicle files for tests: the header (version, size,
// matrix counts, LOD offsets, a raster from the raster builder, placement
// matrices at 0xB80 / 0xCC0), LOD blocks of mesh lists, 16-byte entries and
// DMA RET packets whose VIF code (STCYCL, UNPACK V4-32, ITOP, MSCAL) holds
// known vertices; prototype-disc files (versions 0x14 / 0x15, data at 0x16E0,
// header mesh lists, light groups, the 0x16C0 table) and game cars with an
// engine-sound tail to serve as donors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace q9test {

// One vertex as the game's VU program finds it.
struct CarVertex {
    float x = 0, y = 0, z = 0;
    bool no_draw = false;
    uint8_t nx = 128, ny = 128, nz = 128;  // normal component = (b - 128) / 128
    uint16_t u = 0, v = 0;                 // / 4096
    uint16_t deform0 = 0, deform1 = 0;
};

// VU memory quadwords of one batch (3 per vertex, the group words filled).
std::vector<std::array<uint32_t, 4>> car_batch_quadwords(const std::vector<CarVertex>& batch);

// VIF code that unpacks each batch at quadword 0 (STCYCL 1,1; UNPACK V4-32;
// ITOP n) and starts it (MSCAL); with `start_last` false the last batch is
// unpacked but never started.
std::vector<uint8_t> car_vif(const std::vector<std::vector<CarVertex>>& batches, bool start_last = true);

// A DMA RET packet carrying the VIF code: the tag's upper 8 bytes hold the
// code's first 8 bytes, the rest fills whole quadwords (NOP padded).
std::vector<uint8_t> dma_ret_packet(const std::vector<uint8_t>& vif);

// A batch of n vertices at distinct places with distinct attributes (seeded).
std::vector<CarVertex> car_strip(size_t n, uint32_t seed);

struct CarMeshEntry {
    std::vector<uint8_t> packet;  // the first mesh packet
    std::vector<uint8_t> second;  // a second one, or empty
    uint32_t flags = 0;
    uint32_t alpha = 0x80;
};

struct CarList {
    int index = 0;         // 0..17: L0, A0..A5, B0..B2, C0..C7
    int count = -1;        // the count byte; -1: the number of entries
    uint8_t opaque = 127;  // the opaque count byte
    std::vector<CarMeshEntry> entries;
};

struct CarLod {
    int slot = 0;  // 0..4
    std::vector<CarList> lists;
};

struct CarLight {
    int group = 0;  // 0..17
    uint8_t count = 1;
};

struct CarSpec {
    uint32_t version = 0x17;
    // Where the data begins: 0x16F0 in the game's layout, 0x16E0 on a
    // prototype disc.
    uint32_t data_start = 0x16F0;
    bool absolute_lists = false;  // version 0x14: list offsets from the file's start
    uint8_t part_matrix_count = 0;
    uint8_t instance_matrix_count = 0;
    std::vector<std::array<float, 16>> instance_matrices;  // at 0xB80
    std::array<std::array<float, 16>, 6> part_matrices{};  // lists A0..A5, at 0xD00
    std::vector<CarLod> lods;
    std::vector<uint8_t> raster;  // appended after the meshes when not empty
    // Prototype structures.
    std::vector<CarList> header_lists;  // up to two: at 0x64 and 0x68
    std::vector<CarLight> lights;
    int table_entries = 0;      // the 0x16C0 table (12-byte entries), 0 = none
    bool engine_sound = false;  // append an engine-sound tail (a donor)
    size_t trailing_zeros = 0;  // zero bytes after everything else
    size_t pad_to = 0;          // zero bytes until the file is this long
};

struct BuiltCar {
    std::vector<uint8_t> bytes;
    std::array<size_t, 5> lod{};  // LOD block offsets
    size_t raster = 0;
    size_t sound = 0;  // where the engine-sound tail begins (Q)
    std::vector<size_t> header_list_at;
    std::vector<size_t> packets;  // every mesh packet, in the order written
};

// The file; its size field (u32 at 8) is the file's length.
BuiltCar build_car(const CarSpec& spec);

// An identity matrix, and one that scales by s and moves by (tx, ty, tz).
std::array<float, 16> car_identity();
std::array<float, 16> car_matrix(float s, float tx, float ty, float tz);

}  // namespace q9test
