// BCn block codec. The block layouts are those of the published S3TC
// (BC1 to BC3) and BPTC (BC7) formats, as described in the Direct3D 11
// block-compression documentation and the Khronos Data Format standard.
//
// [SECTION] Colour endpoints and BC1 to BC3 decoding
// [SECTION] BC7 tables
// [SECTION] BC7 decoding
// [SECTION] Whole pictures
// [SECTION] BC1 colour encoding
// [SECTION] BC3 alpha encoding
// [SECTION] Picture encoding over threads
// [SECTION] Mip levels and chain check
#include "asset/bcn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "asset/bytes.h"

namespace q9asset {

// [SECTION] Colour endpoints and BC1 to BC3 decoding

namespace {

struct Rgb {
    int r, g, b;
};

Rgb expand565(uint16_t c) {
    int r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// The palette of a colour block; `four` selects four-colour mode.
void colour_palette(uint16_t c0, uint16_t c1, bool four, Rgb pal[4]) {
    Rgb a = expand565(c0), b = expand565(c1);
    pal[0] = a;
    pal[1] = b;
    if (four) {
        pal[2] = {(2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3};
        pal[3] = {(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3};
    } else {
        pal[2] = {(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
        pal[3] = {0, 0, 0};
    }
}

// A BC1 colour block. `bc1` allows three-colour mode (and its transparent
// black); the colour block of BC2 and BC3 is always in four-colour mode.
void decode_colour(const uint8_t* block, uint8_t out[16][4], bool bc1) {
    uint16_t c0 = le16(block), c1 = le16(block + 2);
    bool four = !bc1 || c0 > c1;
    Rgb pal[4];
    colour_palette(c0, c1, four, pal);
    uint32_t bits = le32(block + 4);
    for (int i = 0; i < 16; ++i) {
        int k = bits >> (2 * i) & 3;
        out[i][0] = uint8_t(pal[k].r);
        out[i][1] = uint8_t(pal[k].g);
        out[i][2] = uint8_t(pal[k].b);
        out[i][3] = (!four && k == 3) ? 0 : 255;
    }
}

void decode_bc3_alpha(const uint8_t* block, uint8_t out[16][4]) {
    int a0 = block[0], a1 = block[1];
    int v[8] = {a0, a1};
    if (a0 > a1) {
        for (int k = 2; k < 8; ++k) v[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (int k = 2; k < 6; ++k) v[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        v[6] = 0;
        v[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[i][3] = uint8_t(v[bits >> (3 * i) & 7]);
}

// [SECTION] BC7 tables

struct Bc7Mode {
    int subsets, partition_bits, rotation_bits, index_select_bits, colour_bits, alpha_bits, endpoint_pbits,
        shared_pbits, index_bits, index2_bits;
};

const Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Two-subset partitions: bit i is the subset of texel i.
const uint16_t kPartition2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-subset partitions: the subset of each texel.
const uint8_t kPartition3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

// Anchor texels: the second subset of two; the second and third of three.
const uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
const uint8_t kAnchor3a[64] = {
    3, 3,  15, 15, 8, 3,  15, 15, 8,  8, 6,  6, 6,  5,  3,  3,  3, 3,  8, 15, 3, 3, 6, 10, 5, 8,  8, 6,  8,  5,  15, 15,
    8, 15, 3,  5,  6, 10, 8,  15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5,  5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3,  3,
};
const uint8_t kAnchor3b[64] = {
    15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

const uint8_t kWeights2[4] = {0, 21, 43, 64};
const uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* weights_for(int bits) { return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4; }

// [SECTION] BC7 decoding

// Reads a 128-bit block from its lowest bit up.
struct BitReader {
    const uint8_t* p;
    int pos = 0;
    int read(int n) {
        int v = 0;
        for (int i = 0; i < n; ++i, ++pos) v |= (p[pos >> 3] >> (pos & 7) & 1) << i;
        return v;
    }
};

int expand_bits(int v, int n) {
    v <<= 8 - n;
    return (v | v >> n) & 0xFF;
}

}  // namespace

void bc7_decode_block(const uint8_t* block, uint8_t out[16][4]) {
    if (block[0] == 0) {
        std::memset(out, 0, 64);
        return;
    }
    int mode = 0;
    while (!(block[0] >> mode & 1)) ++mode;
    const Bc7Mode& m = kBc7Modes[mode];
    BitReader br{block};
    br.read(mode + 1);
    int partition = br.read(m.partition_bits);
    int rotation = br.read(m.rotation_bits);
    int index_select = br.read(m.index_select_bits);

    const int ends = m.subsets * 2;
    int ep[6][4];
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < ends; ++e) ep[e][c] = br.read(m.colour_bits);
    for (int e = 0; e < ends; ++e) ep[e][3] = m.alpha_bits ? br.read(m.alpha_bits) : 0;
    int pbit[6] = {};
    if (m.endpoint_pbits)
        for (int e = 0; e < ends; ++e) pbit[e] = br.read(1);
    if (m.shared_pbits)
        for (int s = 0; s < m.subsets; ++s) pbit[2 * s] = pbit[2 * s + 1] = br.read(1);
    const bool has_p = m.endpoint_pbits || m.shared_pbits;
    for (int e = 0; e < ends; ++e) {
        for (int c = 0; c < 4; ++c) {
            int bits = c < 3 ? m.colour_bits : m.alpha_bits;
            if (bits == 0) {
                ep[e][c] = 255;
                continue;
            }
            int v = ep[e][c];
            if (has_p) {
                v = v << 1 | pbit[e];
                ++bits;
            }
            ep[e][c] = expand_bits(v, bits);
        }
    }

    auto subset_of = [&](int i) -> int {
        if (m.subsets == 2) return kPartition2[partition] >> i & 1;
        if (m.subsets == 3) return kPartition3[partition][i];
        return 0;
    };
    auto is_anchor = [&](int i) -> bool {
        if (i == 0) return true;
        if (m.subsets == 2) return i == kAnchor2[partition];
        if (m.subsets == 3) return i == kAnchor3a[partition] || i == kAnchor3b[partition];
        return false;
    };
    int idx[16], idx2[16] = {};
    for (int i = 0; i < 16; ++i) idx[i] = br.read(m.index_bits - (is_anchor(i) ? 1 : 0));
    if (m.index2_bits)
        for (int i = 0; i < 16; ++i) idx2[i] = br.read(m.index2_bits - (i == 0 ? 1 : 0));

    int colour_bits = m.index_bits, alpha_bits = m.index_bits;
    const int* colour_idx = idx;
    const int* alpha_idx = idx;
    if (m.index2_bits) {
        if (index_select) {
            colour_bits = m.index2_bits, colour_idx = idx2;
        } else {
            alpha_bits = m.index2_bits, alpha_idx = idx2;
        }
    }
    const uint8_t* cw = weights_for(colour_bits);
    const uint8_t* aw = weights_for(alpha_bits);
    for (int i = 0; i < 16; ++i) {
        const int* e0 = ep[2 * subset_of(i)];
        const int* e1 = e0 + 4;
        int w = cw[colour_idx[i]];
        for (int c = 0; c < 3; ++c) out[i][c] = uint8_t(((64 - w) * e0[c] + w * e1[c] + 32) >> 6);
        w = aw[alpha_idx[i]];
        out[i][3] = uint8_t(((64 - w) * e0[3] + w * e1[3] + 32) >> 6);
        if (rotation) std::swap(out[i][3], out[i][rotation - 1]);
    }
}

void bc_decode_block(int format, const uint8_t* block, uint8_t out[16][4]) {
    switch (format) {
        case 1: decode_colour(block, out, true); return;
        case 7: bc7_decode_block(block, out); return;
        case 3:
            decode_colour(block + 8, out, false);
            decode_bc3_alpha(block, out);
            return;
        default:  // BC2: explicit 4-bit alpha
            decode_colour(block + 8, out, false);
            for (int i = 0; i < 16; ++i) out[i][3] = uint8_t((block[i / 2] >> (4 * (i & 1)) & 15) * 17);
            return;
    }
}

// [SECTION] Whole pictures

void bc_decode(int format, const uint8_t* blocks, int width, int height, uint8_t* rgba) {
    if (height < 1 || width < 1) return;
    const size_t block_size = format == 1 ? 8 : 16;
    const int bw = (width + 3) / 4, bh = (height + 3) / 4;
    uint8_t texels[16][4];
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            bc_decode_block(format, blocks + (size_t(by) * bw + bx) * block_size, texels);
            int rows = std::min(4, height - by * 4), cols = std::min(4, width - bx * 4);
            for (int y = 0; y < rows; ++y)
                std::memcpy(rgba + ((size_t(by) * 4 + y) * width + bx * 4) * 4, texels[y * 4], size_t(cols) * 4);
        }
    }
}

// [SECTION] BC1 colour encoding

namespace {

uint16_t quantise565(const float e[3]) {
    auto q = [](float v, int max) {
        int x = int(std::clamp(v, 0.0f, 255.0f) * float(max) / 255.0f + 0.5f);
        return std::clamp(x, 0, max);
    };
    return uint16_t(q(e[0], 31) << 11 | q(e[1], 63) << 5 | q(e[2], 31));
}

// The opaque texels' channels as floats, one array per channel, so that the
// loops over the 16 texels vectorise. Every distance below is a sum of
// squares of integers, exact in float (at most 16 x 3 x 255^2 < 2^24).
struct Texels {
    float c[3][16];
    float opaque[16];  // 1 or 0
};

// Chooses each texel's palette entry (the lowest index on ties); returns the
// summed squared error.
int64_t choose_indices(const Texels& t, uint16_t c0, uint16_t c1, bool four, uint8_t idx[16]) {
    Rgb pal[4];
    colour_palette(c0, c1, four, pal);
    const float pr[4] = {float(pal[0].r), float(pal[1].r), float(pal[2].r), float(pal[3].r)};
    const float pg[4] = {float(pal[0].g), float(pal[1].g), float(pal[2].g), float(pal[3].g)};
    const float pb[4] = {float(pal[0].b), float(pal[1].b), float(pal[2].b), float(pal[3].b)};
    const float far = four ? 0.0f : 1e30f;  // three-colour mode uses the first three
    float err = 0;
    for (int i = 0; i < 16; ++i) {
        const float r = t.c[0][i], g = t.c[1][i], b = t.c[2][i];
        auto dist = [&](int k) {
            float dr = r - pr[k], dg = g - pg[k], db = b - pb[k];
            return dr * dr + dg * dg + db * db;
        };
        float best = dist(0);
        int k = 0;
        float d = dist(1);
        k = d < best ? 1 : k;
        best = d < best ? d : best;
        d = dist(2);
        k = d < best ? 2 : k;
        best = d < best ? d : best;
        d = dist(3) + far;
        k = d < best ? 3 : k;
        best = d < best ? d : best;
        idx[i] = uint8_t(t.opaque[i] != 0 ? k : 3);
        err += best * t.opaque[i];
    }
    return int64_t(err);
}

// The endpoints along the opaque texels' principal axis (found by power
// iteration on their covariance, starting from the range's diagonal), at the
// extremes of their projections; both the mean when the axis vanishes.
void principal_endpoints(const uint8_t t[16][4], const bool transparent[16], int opaque, float e0[3], float e1[3]) {
    // Mean, range and (unnormalised) covariance of the opaque texels.
    float mean[3] = {}, lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i) {
        if (transparent[i]) continue;
        for (int c = 0; c < 3; ++c) {
            float v = t[i][c];
            mean[c] += v;
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
        }
    }
    for (float& m : mean) m /= float(opaque);
    float cov[3][3] = {};
    for (int i = 0; i < 16; ++i) {
        if (transparent[i]) continue;
        float d[3] = {t[i][0] - mean[0], t[i][1] - mean[1], t[i][2] - mean[2]};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) cov[a][b] += d[a] * d[b];
    }

    float axis[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    for (int it = 0; it < 6; ++it) {
        float v[3];
        for (int a = 0; a < 3; ++a) v[a] = cov[a][0] * axis[0] + cov[a][1] * axis[1] + cov[a][2] * axis[2];
        float m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
        if (m < 1e-6f) break;
        for (int a = 0; a < 3; ++a) axis[a] = v[a] / m;
    }
    float len2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    if (len2 < 1e-6f) {
        std::copy(mean, mean + 3, e0);
        std::copy(mean, mean + 3, e1);
        return;
    }
    float tmin = 1e30f, tmax = -1e30f;
    for (int i = 0; i < 16; ++i) {
        if (transparent[i]) continue;
        float tt =
            ((t[i][0] - mean[0]) * axis[0] + (t[i][1] - mean[1]) * axis[1] + (t[i][2] - mean[2]) * axis[2]) / len2;
        tmin = std::min(tmin, tt);
        tmax = std::max(tmax, tt);
    }
    for (int c = 0; c < 3; ++c) {
        e0[c] = std::clamp(mean[c] + tmax * axis[c], 0.0f, 255.0f);
        e1[c] = std::clamp(mean[c] + tmin * axis[c], 0.0f, 255.0f);
    }
}

// Least-squares refinement of the endpoints for the chosen indices, at most
// two passes, each kept only when it lowers the error.
void refine_endpoints(const uint8_t t[16][4], const bool transparent[16], const Texels& tx, bool four, uint16_t& c0,
                      uint16_t& c1, uint8_t idx[16], int64_t& err) {
    const float w4[4] = {1.0f, 0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    const float w3[4] = {1.0f, 0.0f, 0.5f, 0.0f};
    const float* wt = four ? w4 : w3;
    for (int pass = 0; pass < 2 && err > 0; ++pass) {
        float aa = 0, ab = 0, bb = 0, ax[3] = {}, bx[3] = {};
        for (int i = 0; i < 16; ++i) {
            if (transparent[i]) continue;
            float a = wt[idx[i]], b = 1.0f - a;
            aa += a * a;
            ab += a * b;
            bb += b * b;
            for (int c = 0; c < 3; ++c) {
                ax[c] += a * t[i][c];
                bx[c] += b * t[i][c];
            }
        }
        float det = aa * bb - ab * ab;
        if (std::fabs(det) < 1e-6f) break;
        float n0[3], n1[3];
        for (int c = 0; c < 3; ++c) {
            n0[c] = std::clamp((bb * ax[c] - ab * bx[c]) / det, 0.0f, 255.0f);
            n1[c] = std::clamp((aa * bx[c] - ab * ax[c]) / det, 0.0f, 255.0f);
        }
        uint16_t q0 = quantise565(n0), q1 = quantise565(n1);
        if (q0 == c0 && q1 == c1) break;
        uint8_t nidx[16];
        int64_t nerr = choose_indices(tx, q0, q1, four, nidx);
        if (nerr >= err) break;
        c0 = q0, c1 = q1, err = nerr;
        std::memcpy(idx, nidx, 16);
    }
}

// The block's bytes. The decoder tells the modes apart by the endpoint
// order (c0 > c1: four colours), so the endpoints are put in the mode's
// order and the indices follow them.
void write_colour_block(uint16_t c0, uint16_t c1, bool four, uint8_t idx[16], uint8_t* out) {
    if (!four) {
        if (c0 > c1) {
            std::swap(c0, c1);
            for (int i = 0; i < 16; ++i)
                if (idx[i] < 2) idx[i] ^= 1;
        }
    } else if (c0 < c1) {
        std::swap(c0, c1);
        for (int i = 0; i < 16; ++i) idx[i] ^= 1;  // 0 <-> 1 and 2 <-> 3
    } else if (c0 == c1) {
        std::memset(idx, 0, 16);
    }
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint32_t(idx[i]) << (2 * i);
    out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8), out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(bits >> (8 * i));
}

}  // namespace

void bc_encode_color(const uint8_t t[16][4], uint8_t* out, bool allow_alpha) {
    bool transparent[16];
    int opaque = 0;
    for (int i = 0; i < 16; ++i) {
        transparent[i] = allow_alpha && t[i][3] < 128;
        if (!transparent[i]) ++opaque;
    }
    if (opaque == 0) {
        const uint8_t clear[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(out, clear, 8);
        return;
    }
    const bool four = opaque == 16;
    // One opaque colour: the axis is zero, both endpoints are that colour
    // and every index 0; the general path below gives the same bytes.
    if (four) {
        bool same = true;
        for (int i = 1; i < 16 && same; ++i) same = t[i][0] == t[0][0] && t[i][1] == t[0][1] && t[i][2] == t[0][2];
        if (same) {
            const float e[3] = {float(t[0][0]), float(t[0][1]), float(t[0][2])};
            uint16_t c = quantise565(e);
            const uint8_t solid[8] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0};
            std::memcpy(out, solid, 8);
            return;
        }
    }
    Texels tx;
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) tx.c[c][i] = t[i][c];
        tx.opaque[i] = transparent[i] ? 0.0f : 1.0f;
    }
    float e0[3], e1[3];
    principal_endpoints(t, transparent, opaque, e0, e1);
    uint16_t c0 = quantise565(e0), c1 = quantise565(e1);
    uint8_t idx[16];
    int64_t err = choose_indices(tx, c0, c1, four, idx);
    refine_endpoints(t, transparent, tx, four, c0, c1, idx, err);
    write_colour_block(c0, c1, four, idx, out);
}

// [SECTION] BC3 alpha encoding

void bc_encode_alpha(const uint8_t* alpha, uint8_t* out) {
    int mn = 255, mx = 0;
    for (int i = 0; i < 16; ++i) mn = std::min<int>(mn, alpha[i]), mx = std::max<int>(mx, alpha[i]);
    if (mn == mx) {
        std::memset(out, 0, 8);
        out[0] = out[1] = uint8_t(mx);
        return;
    }
    auto sq = [](int d) { return d * d; };

    // Candidate A: eight values from the largest (a0) to the smallest (a1).
    int va[8] = {mx, mn};
    for (int k = 2; k < 8; ++k) va[k] = ((8 - k) * mx + (k - 1) * mn + 3) / 7;
    auto index_a = [](int p) { return p == 7 ? 0 : p == 0 ? 1 : 8 - p; };
    uint8_t ia[16];
    int64_t err_a = 0;
    for (int i = 0; i < 16; ++i) {
        int a = alpha[i];
        int p = (7 * (a - mn) + (mx - mn) / 2) / (mx - mn);
        int best = index_a(p), bd = sq(a - va[best]);
        for (int q : {p - 1, p + 1}) {
            if (q < 0 || q > 7) continue;
            int k = index_a(q), d = sq(a - va[k]);
            if (d < bd) best = k, bd = d;
        }
        ia[i] = uint8_t(best);
        err_a += bd;
    }

    // Candidate B: six values over the alphas strictly between 0 and 255,
    // with 0 and 255 exact.
    int b0 = 255, b1 = 0;
    for (int i = 0; i < 16; ++i)
        if (alpha[i] >= 1 && alpha[i] <= 254) b0 = std::min<int>(b0, alpha[i]), b1 = std::max<int>(b1, alpha[i]);
    if (b0 > b1) b0 = b1 = 0;
    int vb[8] = {b0, b1, 0, 0, 0, 0, 0, 255};
    for (int k = 2; k < 6; ++k) vb[k] = ((6 - k) * b0 + (k - 1) * b1 + 2) / 5;
    auto index_b = [](int p) { return p == 0 ? 0 : p == 5 ? 1 : p + 1; };
    uint8_t ib[16];
    int64_t err_b = 0;
    for (int i = 0; i < 16; ++i) {
        int a = alpha[i];
        int best = a >= 128 ? 7 : 6, bd = sq(a - vb[best]);
        if (b0 == b1) {
            if (sq(a - vb[0]) < bd) best = 0, bd = sq(a - vb[0]);
        } else {
            int q = std::clamp((5 * (a - b0) + (b1 - b0) / 2) / (b1 - b0), 0, 5);
            for (int r : {q - 1, q, q + 1}) {
                if (r < 0 || r > 5) continue;
                int k = index_b(r), d = sq(a - vb[k]);
                if (d < bd) best = k, bd = d;
            }
        }
        ib[i] = uint8_t(best);
        err_b += bd;
    }

    bool use_b = err_b < err_a;
    const uint8_t* idx = use_b ? ib : ia;
    out[0] = uint8_t(use_b ? b0 : mx);
    out[1] = uint8_t(use_b ? b1 : mn);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint64_t(idx[i]) << (3 * i);
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
}

// [SECTION] Picture encoding over threads

namespace {

void encode_rows(int format, const uint8_t* rgba, int width, int height, uint8_t* out, int row_begin, int row_end) {
    const int bw = (width + 3) / 4;
    const size_t block_size = format == 1 ? 8 : 16;
    uint8_t texels[16][4];
    for (int by = row_begin; by < row_end; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            // Texels past the picture repeat its last column and row.
            for (int i = 0; i < 16; ++i) {
                int x = std::min(bx * 4 + (i & 3), width - 1), y = std::min(by * 4 + (i >> 2), height - 1);
                std::memcpy(texels[i], rgba + (size_t(y) * width + x) * 4, 4);
            }
            uint8_t* block = out + (size_t(by) * bw + bx) * block_size;
            if (format == 1) {
                bc_encode_color(texels, block, true);
                continue;
            }
            bc_encode_color(texels, block + 8, false);
            if (format == 3) {
                uint8_t a[16];
                for (int i = 0; i < 16; ++i) a[i] = texels[i][3];
                bc_encode_alpha(a, block);
            } else {
                for (int i = 0; i < 16; ++i)
                    block[i / 2] |= uint8_t(((texels[i][3] * 15 + 127) / 255) << (4 * (i & 1)));
            }
        }
    }
}

}  // namespace

namespace {

// The blocks of a picture of at least 1 x 1 into `out`, cleared beforehand
// (a block's bits are or-ed in).
void encode_picture(int format, const uint8_t* rgba, int width, int height, uint8_t* out, int threads) {
    const int bh = (height + 3) / 4;
    int parts = 1;
    if (threads >= 1 && height > 60) parts = std::min(threads, (height + 3) / 32);
    parts = std::max(parts, 1);
    std::vector<std::thread> workers;
    std::vector<int> on_caller;  // parts whose thread could not be started
    for (int i = 1; i < parts; ++i) {
        int begin = int(int64_t(i) * bh / parts), end = int(int64_t(i + 1) * bh / parts);
        try {
            workers.emplace_back(encode_rows, format, rgba, width, height, out, begin, end);
        } catch (const std::system_error&) {
            on_caller.push_back(i);
        }
    }
    encode_rows(format, rgba, width, height, out, 0, int(int64_t(bh) / parts));
    for (int i : on_caller)
        encode_rows(format, rgba, width, height, out, int(int64_t(i) * bh / parts), int(int64_t(i + 1) * bh / parts));
    for (std::thread& t : workers) t.join();
}

template <typename Out>
void encode_into(int format, const uint8_t* rgba, int width, int height, Out& out, int threads) {
    if (width < 1 || height < 1) {
        out.clear();
        return;
    }
    const size_t bw = size_t(width + 3) / 4, bh = size_t(height + 3) / 4;
    out.assign(bw * bh * (format == 1 ? 8 : 16), 0);
    encode_picture(format, rgba, width, height, out.data(), threads);
}

}  // namespace

void bc_encode(int format, const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out, int threads) {
    encode_into(format, rgba, width, height, out, threads);
}

void bc_encode(int format, const uint8_t* rgba, int width, int height, BlockBytes& out, int threads) {
    encode_into(format, rgba, width, height, out, threads);
}

// [SECTION] Mip levels and chain check

void mip_down(const Image& src, Image& dst) {
    const int ws = src.width, hs = src.height;
    const int wd = std::max(1, ws / 2), hd = std::max(1, hs / 2);
    dst.width = wd;
    dst.height = hd;
    dst.rgba.assign(size_t(wd) * hd * 4, 0);
    // A picture without (enough) pixels has nothing to sample.
    if (ws < 1 || hs < 1 || src.rgba.size() < size_t(ws) * hs * 4) return;
    const uint8_t* s = src.rgba.data();
    uint8_t* d = dst.rgba.data();
    if (ws == 2 * wd && hs == 2 * hd) {
        for (int y = 0; y < hd; ++y) {
            const uint8_t* r0 = s + size_t(2 * y) * ws * 4;
            const uint8_t* r1 = r0 + size_t(ws) * 4;
            for (int x = 0; x < wd; ++x)
                for (int c = 0; c < 4; ++c)
                    d[(size_t(y) * wd + x) * 4 + c] =
                        uint8_t((r0[8 * x + c] + r0[8 * x + 4 + c] + r1[8 * x + c] + r1[8 * x + 4 + c] + 2) >> 2);
        }
        return;
    }
    for (int y = 0; y < hd; ++y) {
        double sy = (y + 0.5) * hs / hd - 0.5;
        int y0 = int(std::floor(sy));
        double fy = sy - y0;
        int ya = std::clamp(y0, 0, hs - 1), yb = std::clamp(y0 + 1, 0, hs - 1);
        for (int x = 0; x < wd; ++x) {
            double sx = (x + 0.5) * ws / wd - 0.5;
            int x0 = int(std::floor(sx));
            double fx = sx - x0;
            int xa = std::clamp(x0, 0, ws - 1), xb = std::clamp(x0 + 1, 0, ws - 1);
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int xx, int yy) { return double(s[(size_t(yy) * ws + xx) * 4 + c]); };
                double v = (1 - fy) * ((1 - fx) * at(xa, ya) + fx * at(xb, ya)) +
                           fy * ((1 - fx) * at(xa, yb) + fx * at(xb, yb));
                d[(size_t(y) * wd + x) * 4 + c] = uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
            }
        }
    }
}

size_t bc_consistent_levels(const std::vector<Image>& levels, bool check_alpha) {
    if (levels.empty()) return 0;
    constexpr size_t kMaxSample = 4096;
    double prev[4] = {};
    for (size_t n = 0; n < levels.size(); ++n) {
        const Image& im = levels[n];
        if (!im.blocks || (im.format != 1 && im.format != 2 && im.format != 3) || im.width < 1 || im.height < 1)
            return levels.size();
        const size_t bw = (size_t(im.width) + 3) / 4, bh = (size_t(im.height) + 3) / 4, count = bw * bh;
        const size_t block_size = im.format == 1 ? 8 : 16;
        if (im.blocks->size() < count * block_size) return levels.size();

        // A spread sample of the blocks (the golden-ratio sequence) when
        // there are many.
        size_t sample = std::min(count, kMaxSample);
        double sum[4] = {};
        size_t texels = 0;
        uint8_t px[16][4];
        for (size_t j = 0; j < sample; ++j) {
            size_t b = j;
            if (count > kMaxSample) {
                double f = double(j) * 0.6180339887498949;
                f -= std::floor(f);
                b = std::min(count - 1, size_t(f * double(count)));
            }
            bc_decode_block(im.format, im.blocks->data() + b * block_size, px);
            size_t bx = b % bw, by = b / bw;
            for (int i = 0; i < 16; ++i) {
                if (bx * 4 + (i & 3) >= size_t(im.width) || by * 4 + (i >> 2) >= size_t(im.height)) continue;
                for (int c = 0; c < 4; ++c) sum[c] += px[i][c];
                ++texels;
            }
        }
        double mean[4];
        for (int c = 0; c < 4; ++c) mean[c] = texels ? sum[c] / double(texels) : 0.0;
        if (n > 0) {
            for (int c = 0; c < 3; ++c)
                if (std::fabs(mean[c] - prev[c]) > 0.25 * prev[c] + 24) return n;
            if (check_alpha && std::fabs(mean[3] - prev[3]) > 40) return n;
        }
        std::copy(mean, mean + 4, prev);
    }
    return levels.size();
}

bool bc7_tables_check() {
    for (int p = 0; p < 64; ++p) {
        for (int i = 0; i < 16; ++i) {
            if ((kPartition2[p] >> i & 1) > 1) return false;  // a bit mask: 0 or 1 by construction
            if (kPartition3[p][i] > 2) return false;
        }
        if (!(kPartition2[p] >> kAnchor2[p] & 1)) return false;
        if (kPartition3[p][kAnchor3a[p]] != 1 || kPartition3[p][kAnchor3b[p]] != 2) return false;
    }
    return true;
}

}  // namespace q9asset
