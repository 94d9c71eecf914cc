// q9asset::GsMemory: an emulation of the PS2 Graphics Synthesizer's 4 MiB
// local memory, exact enough to replay the game's texture uploads and read the
// texels back by (x, y).
//
//   psm_bits, psm_name       the pixel storage modes (PSM) it knows
//   GsMemory::address        where a pixel of a buffer lies (pages, blocks, columns)
//   GsMemory::read / write   one pixel, in any known PSM
//   set_bitbltbuf .. transfer  host-to-local image transfers (IMAGE data)
//   touch / clear            the written range, so clearing costs what was written
//
// One object serves many textures in turn; it belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace q9asset {

// GS pixel storage mode codes (the PSM field of BITBLTBUF and TEX0).
constexpr int kPsmCt32 = 0;
constexpr int kPsmCt24 = 1;
constexpr int kPsmCt16 = 2;
constexpr int kPsmCt16s = 10;
constexpr int kPsmT8 = 19;
constexpr int kPsmT4 = 20;
constexpr int kPsmT8h = 27;
constexpr int kPsmT4hl = 36;
constexpr int kPsmT4hh = 44;

// Bits of one pixel in the memory layout (the modes that live inside CT32
// words count 32); 0 for a code that is not one of the nine above.
int psm_bits(int psm);
// "CT32", "CT24", "CT16", "CT16S", "T8", "T4", "T8H", "T4HL", "T4HH"; "?" otherwise.
const char* psm_name(int psm);

constexpr size_t kGsMemorySize = size_t(4) << 20;

struct GsMemory {
    std::vector<uint8_t> mem;  // exactly kGsMemorySize bytes, readable by callers

    // The half-open range of bytes written since the last clear().
    uint64_t dirty_lo = kGsMemorySize;
    uint64_t dirty_hi = 0;

    // Destination half of BITBLTBUF, TRXPOS and TRXREG.
    uint32_t dbp = 0;   // base, 256-byte blocks (14 bits)
    uint32_t dbw = 0;   // width, 64-pixel units (6 bits)
    int dpsm = 0;       // PSM (6 bits)
    uint32_t dsax = 0;  // top-left pixel of the rectangle (11 bits each)
    uint32_t dsay = 0;
    uint32_t rrw = 0;  // rectangle size in pixels (12 bits each)
    uint32_t rrh = 0;

    // Transfer cursor, relative to (dsax, dsay).
    uint32_t cx = 0;
    uint32_t cy = 0;
    bool active = false;
    // Bits gathered so far of a pixel split across transfer() calls.
    uint32_t partial = 0;
    uint32_t partial_bits = 0;

    GsMemory();

    // The position of pixel (x, y) of a buffer of mode `psm` based at block
    // `bp` and `bw` x 64 pixels wide: a byte address, or for T4 a nibble
    // address (twice the byte, plus 1 for the high nibble). Always inside the
    // 4 MiB; 0 for an unknown psm.
    static uint32_t address(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);

    // One pixel; an unknown psm reads 0 and writes nothing. Writes widen the
    // dirty range.
    uint32_t read(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const;
    void write(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);

    // Widens the dirty range over [start, start + n) (cut to the memory), for
    // callers that write `mem` directly.
    void touch(size_t start, size_t n);
    // Zeroes the dirty range, empties it and stops any transfer; the
    // registers and the cursor stay.
    void clear();

    // The GS transfer registers, destination fields only.
    void set_bitbltbuf(uint64_t v);
    void set_trxpos(uint64_t v);
    void set_trxreg(uint64_t v);
    // TRXDIR = host to local: cursor to (0, 0); active when the rectangle is
    // not empty and dpsm is known.
    void start_transfer();
    // Stores one pixel at the cursor and advances it (whether active or not).
    void put_pixel(uint32_t value);
    // Feeds IMAGE bytes; returns how many were consumed: 0 when idle, fewer
    // than n when the rectangle ended (the byte on which it ended counts).
    size_t transfer(const uint8_t* bytes, size_t n);

private:
    template <int Psm>
    void write_as(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
    template <int Psm>
    size_t transfer_as(const uint8_t* bytes, size_t n);
    template <int Psm>
    size_t transfer_run(const uint8_t* bytes, size_t n);
    void include(uint64_t start, uint64_t end) {
        if (start < dirty_lo) dirty_lo = start;
        if (end > dirty_hi) dirty_hi = end;
        for (uint64_t page = start / kDirtyPage; page <= (end - 1) / kDirtyPage; ++page)
            dirty_pages[page / 64] |= uint64_t(1) << (page % 64);
    }

    // The written pages inside the dirty range: a texture and its palette
    // often lie megabytes apart, and clear() zeroes only these.
    static constexpr uint64_t kDirtyPage = 8192;
    uint64_t dirty_pages[kGsMemorySize / kDirtyPage / 64] = {};
};

// ---------------------------------------------------------------------------
// The same addressing with the mode fixed at compile time, for loops over
// many pixels of one mode (the decoder's levels, the transfers). `address`,
// `read` and `write` above are these, chosen by a switch.
// ---------------------------------------------------------------------------

namespace gs_detail {

constexpr uint32_t bit(uint32_t v, int n) { return (v >> n) & 1u; }

// 0 CT32 (and the modes inside CT32 words), 1 CT16, 2 CT16S, 3 T8, 4 T4.
template <int Psm>
constexpr int layout() {
    if constexpr (Psm == kPsmCt16)
        return 1;
    else if constexpr (Psm == kPsmCt16s)
        return 2;
    else if constexpr (Psm == kPsmT8)
        return 3;
    else if constexpr (Psm == kPsmT4)
        return 4;
    else
        return 0;
}

}  // namespace gs_detail

namespace gs_detail {

// Page and block geometry of a layout: CT32 64x32 pages of 8x8 blocks, CT16
// 64x64 of 16x8, T8 128x64 of 16x16, T4 128x128 of 32x16.
template <int L>
inline constexpr uint32_t kPageW = L >= 3 ? 128 : 64;
template <int L>
inline constexpr uint32_t kPageH = L == 0   ? 32
                                   : L == 4 ? 128
                                            : 64;

// Where pixel (x, y) of a page lies inside it: its block times 256 (T4:
// 512), plus its column times 64 (T4: 128) and its position in the 64-byte
// column (T4: in nibbles). The block order inside the page is that of the
// GS block tables, the rest that of the GS column tables.
template <int L>
constexpr uint32_t page_position(uint32_t x, uint32_t y) {
    constexpr uint32_t block_w = L == 0 ? 8 : L == 4 ? 32 : 16;
    constexpr uint32_t block_h = L == 3 ? 16 : L == 4 ? 16 : 8;
    const uint32_t bx = x / block_w;
    const uint32_t by = y / block_h;
    uint32_t block, column, offset;
    if constexpr (L == 0 || L == 3) {
        block = bit(bx, 0) | bit(by, 0) << 1 | bit(bx, 1) << 2 | bit(by, 1) << 3 | bit(bx, 2) << 4;
    } else if constexpr (L == 2) {
        block = bit(by, 0) | bit(bx, 0) << 1 | bit(by, 2) << 2 | bit(by, 1) << 3 | bit(bx, 1) << 4;
    } else {
        block = bit(by, 0) | bit(bx, 0) << 1 | bit(by, 1) << 2 | bit(bx, 1) << 3 | bit(by, 2) << 4;
    }
    if constexpr (L == 0) {
        column = (y / 2) % 4;
        offset = 4 * (bit(x, 0) + 2 * bit(y, 0) + 4 * ((x >> 1) % 4));
    } else if constexpr (L == 1 || L == 2) {
        column = (y / 2) % 4;
        offset = 2 * (bit(x, 3) + 2 * bit(x, 0) + 4 * bit(y, 0) + 8 * ((x >> 1) % 4));
    } else if constexpr (L == 3) {
        column = (y / 4) % 4;
        offset = bit(y, 1) | bit(x, 3) << 1 | bit(x, 0) << 2 | bit(y, 0) << 3 | bit(x, 1) << 4 |
                 (bit(x, 2) ^ bit(y, 1) ^ bit(y, 2)) << 5;
    } else {  // a nibble offset
        column = (y / 4) % 4;
        offset = bit(y, 1) | bit(x, 3) << 1 | bit(x, 4) << 2 | bit(x, 0) << 3 | bit(y, 0) << 4 | bit(x, 1) << 5 |
                 (bit(x, 2) ^ bit(y, 1) ^ bit(y, 2)) << 6;
    }
    if constexpr (L == 4) return 512 * block + 128 * column + offset;
    return 256 * block + 64 * column + offset;
}

// page_position of every pixel of a page, row after row, worked out when
// compiled: the per-pixel address is then a look-up and a few additions.
template <int L>
struct PageTable {
    uint16_t at[kPageW<L> * kPageH<L>] = {};
    constexpr PageTable() {
        for (uint32_t y = 0; y < kPageH<L>; ++y)
            for (uint32_t x = 0; x < kPageW<L>; ++x) at[y * kPageW<L> + x] = uint16_t(page_position<L>(x, y));
    }
};
template <int L>
inline constexpr PageTable<L> kPageTable{};

}  // namespace gs_detail

// Byte address (T4: nibble address) of pixel (x, y); Psm must be known.
template <int Psm>
inline uint32_t gs_address(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    constexpr int L = gs_detail::layout<Psm>();
    constexpr uint32_t page_w = gs_detail::kPageW<L>;
    constexpr uint32_t page_h = gs_detail::kPageH<L>;
    x &= 2047;
    y &= 2047;
    const uint32_t per_row = L >= 3 ? bw / 2 : bw;
    const uint64_t page = uint64_t(y / page_h) * per_row + x / page_w;
    const uint32_t in_page = gs_detail::kPageTable<L>.at[(y % page_h) * page_w + x % page_w];
    // The block's base wraps inside the memory; the column and the position
    // in it are added after.
    constexpr uint32_t block_shift = L == 4 ? 9 : 8;
    const uint64_t base = (page * 8192 + (uint64_t(bp) + (in_page >> block_shift)) * 256) % kGsMemorySize;
    const uint32_t inside = in_page & ((1u << block_shift) - 1);
    if constexpr (L == 4) return uint32_t(2 * base + inside);
    return uint32_t(base + inside);
}

// The fast path of gs_address for the page holding (x, y), both below 2048
// (there gs_address does not wrap them): where the page's 8 KiB lie inside
// the memory without wrapping, its start (T4: in nibbles) goes to *origin,
// and a pixel's address is *origin plus its kPageTable entry. False where
// the page wraps: gs_address then.
template <int Psm>
inline bool gs_page_origin(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t* origin) {
    constexpr int L = gs_detail::layout<Psm>();
    const uint32_t per_row = L >= 3 ? bw / 2 : bw;  // pages a row, as gs_address counts them
    const uint64_t start =
        (uint64_t(y / gs_detail::kPageH<L>) * per_row + x / gs_detail::kPageW<L>)*8192 + uint64_t(bp) * 256;
    if (start + 8192 > kGsMemorySize) return false;
    *origin = uint32_t(L == 4 ? 2 * start : start);
    return true;
}

// The pixel at byte address (T4: nibble address) a, as gs_address gives it.
template <int Psm>
inline uint32_t gs_read_at(const uint8_t* m, uint32_t a) {
    if constexpr (Psm == kPsmCt32)
        return uint32_t(m[a]) | uint32_t(m[a + 1]) << 8 | uint32_t(m[a + 2]) << 16 | uint32_t(m[a + 3]) << 24;
    else if constexpr (Psm == kPsmCt24)
        return uint32_t(m[a]) | uint32_t(m[a + 1]) << 8 | uint32_t(m[a + 2]) << 16;
    else if constexpr (Psm == kPsmCt16 || Psm == kPsmCt16s)
        return uint32_t(m[a]) | uint32_t(m[a + 1]) << 8;
    else if constexpr (Psm == kPsmT8)
        return m[a];
    else if constexpr (Psm == kPsmT4)
        return (a & 1) ? m[a / 2] >> 4 : m[a / 2] & 0x0F;
    else if constexpr (Psm == kPsmT8h)
        return m[a + 3];
    else if constexpr (Psm == kPsmT4hl)
        return m[a + 3] & 0x0F;
    else
        return m[a + 3] >> 4;
}

// One pixel of a 4 MiB memory; Psm must be known.
template <int Psm>
inline uint32_t gs_read(const uint8_t* m, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return gs_read_at<Psm>(m, gs_address<Psm>(bp, bw, x, y));
}

// Calls f(std::integral_constant<int, psm>) for a known psm; returns false
// for an unknown one.
template <typename F>
inline bool gs_dispatch(int psm, F&& f) {
    switch (psm) {
        case kPsmCt32: f(std::integral_constant<int, kPsmCt32>{}); return true;
        case kPsmCt24: f(std::integral_constant<int, kPsmCt24>{}); return true;
        case kPsmCt16: f(std::integral_constant<int, kPsmCt16>{}); return true;
        case kPsmCt16s: f(std::integral_constant<int, kPsmCt16s>{}); return true;
        case kPsmT8: f(std::integral_constant<int, kPsmT8>{}); return true;
        case kPsmT4: f(std::integral_constant<int, kPsmT4>{}); return true;
        case kPsmT8h: f(std::integral_constant<int, kPsmT8h>{}); return true;
        case kPsmT4hl: f(std::integral_constant<int, kPsmT4hl>{}); return true;
        case kPsmT4hh: f(std::integral_constant<int, kPsmT4hh>{}); return true;
        default: return false;
    }
}

}  // namespace q9asset
