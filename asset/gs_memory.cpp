// GS local memory: the swizzled pixel layout of the PS2's Graphics
// Synthesizer and its host-to-local transfers.
//
// [SECTION] Pixel storage modes
// [SECTION] Addressing (pages, blocks, columns)
// [SECTION] Pixels
// [SECTION] Transfers
#include "asset/gs_memory.h"

#include <cstring>

namespace q9asset {

// ============================================================================
// [SECTION] Pixel storage modes
// ============================================================================

int psm_bits(int psm) {
    switch (psm) {
        case kPsmCt32:
        case kPsmCt24:
        case kPsmT8h:
        case kPsmT4hl:
        case kPsmT4hh:
            return 32;
        case kPsmCt16:
        case kPsmCt16s:
            return 16;
        case kPsmT8:
            return 8;
        case kPsmT4:
            return 4;
        default:
            return 0;
    }
}

const char* psm_name(int psm) {
    switch (psm) {
        case kPsmCt32: return "CT32";
        case kPsmCt24: return "CT24";
        case kPsmCt16: return "CT16";
        case kPsmCt16s: return "CT16S";
        case kPsmT8: return "T8";
        case kPsmT4: return "T4";
        case kPsmT8h: return "T8H";
        case kPsmT4hl: return "T4HL";
        case kPsmT4hh: return "T4HH";
        default: return "?";
    }
}

// ============================================================================
// [SECTION] Addressing (pages, blocks, columns)
// ============================================================================
//
// Every page is 8192 bytes (32 blocks of 256 bytes); every block is four
// columns of 64 bytes. The block order inside a page and the pixel order
// inside a column are those of the GS User's Manual, written here as bit
// interleavings instead of tables.

namespace {

enum class Layout { None, Ct32, Ct16, Ct16s, T8, T4 };

Layout layout_of(int psm) {
    switch (psm) {
        case kPsmCt32:
        case kPsmCt24:
        case kPsmT8h:
        case kPsmT4hl:
        case kPsmT4hh:
            return Layout::Ct32;
        case kPsmCt16: return Layout::Ct16;
        case kPsmCt16s: return Layout::Ct16s;
        case kPsmT8: return Layout::T8;
        case kPsmT4: return Layout::T4;
        default: return Layout::None;
    }
}

inline uint32_t bit(uint32_t v, int n) { return (v >> n) & 1u; }

// Block number inside the page from the block column bx and row by.
inline uint32_t block_ct32(uint32_t bx, uint32_t by) {  // also T8
    return bit(bx, 0) | bit(by, 0) << 1 | bit(bx, 1) << 2 | bit(by, 1) << 3 | bit(bx, 2) << 4;
}
inline uint32_t block_ct16(uint32_t bx, uint32_t by) {  // also T4
    return bit(by, 0) | bit(bx, 0) << 1 | bit(by, 1) << 2 | bit(bx, 1) << 3 | bit(by, 2) << 4;
}
inline uint32_t block_ct16s(uint32_t bx, uint32_t by) {
    return bit(by, 0) | bit(bx, 0) << 1 | bit(by, 2) << 2 | bit(by, 1) << 3 | bit(bx, 1) << 4;
}

}  // namespace

uint32_t GsMemory::address(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    const Layout layout = layout_of(psm);
    if (layout == Layout::None) return 0;
    x &= 2047;
    y &= 2047;

    uint32_t page_w, page_h, per_row, block_w, block_h;
    switch (layout) {
        case Layout::Ct32: page_w = 64, page_h = 32, per_row = bw, block_w = 8, block_h = 8; break;
        case Layout::Ct16:
        case Layout::Ct16s: page_w = 64, page_h = 64, per_row = bw, block_w = 16, block_h = 8; break;
        case Layout::T8: page_w = 128, page_h = 64, per_row = bw / 2, block_w = 16, block_h = 16; break;
        default: page_w = 128, page_h = 128, per_row = bw / 2, block_w = 32, block_h = 16; break;
    }
    const uint64_t page = uint64_t(y / page_h) * per_row + x / page_w;
    const uint32_t bx = (x % page_w) / block_w;
    const uint32_t by = (y % page_h) / block_h;

    uint32_t block, column, offset;
    switch (layout) {
        case Layout::Ct32:
            block = block_ct32(bx, by);
            column = (y / 2) % 4;
            offset = 4 * (bit(x, 0) + 2 * bit(y, 0) + 4 * ((x >> 1) % 4));
            break;
        case Layout::Ct16:
        case Layout::Ct16s:
            block = layout == Layout::Ct16 ? block_ct16(bx, by) : block_ct16s(bx, by);
            column = (y / 2) % 4;
            offset = 2 * (bit(x, 3) + 2 * bit(x, 0) + 4 * bit(y, 0) + 8 * ((x >> 1) % 4));
            break;
        case Layout::T8:
            block = block_ct32(bx, by);
            column = (y / 4) % 4;
            offset = bit(y, 1) | bit(x, 3) << 1 | bit(x, 0) << 2 | bit(y, 0) << 3 | bit(x, 1) << 4 |
                     (bit(x, 2) ^ bit(y, 1) ^ bit(y, 2)) << 5;
            break;
        default:  // T4: a nibble offset inside the column
            block = block_ct16(bx, by);
            column = (y / 4) % 4;
            offset = bit(y, 1) | bit(x, 3) << 1 | bit(x, 4) << 2 | bit(x, 0) << 3 | bit(y, 0) << 4 |
                     bit(x, 1) << 5 | (bit(x, 2) ^ bit(y, 1) ^ bit(y, 2)) << 6;
            break;
    }
    const uint64_t base = (page * 8192 + (uint64_t(bp) + block) * 256) % kGsMemorySize;
    if (layout == Layout::T4) return uint32_t(2 * base + 128 * column + offset);
    return uint32_t(base + 64 * column + offset);
}

// ============================================================================
// [SECTION] Pixels
// ============================================================================

GsMemory::GsMemory() : mem(kGsMemorySize, 0) {}

uint32_t GsMemory::read(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const {
    const uint8_t* m = mem.data();
    const uint32_t a = address(psm, bp, bw, x, y);
    switch (psm) {
        case kPsmCt32:
            return uint32_t(m[a]) | uint32_t(m[a + 1]) << 8 | uint32_t(m[a + 2]) << 16 | uint32_t(m[a + 3]) << 24;
        case kPsmCt24: return uint32_t(m[a]) | uint32_t(m[a + 1]) << 8 | uint32_t(m[a + 2]) << 16;
        case kPsmCt16:
        case kPsmCt16s: return uint32_t(m[a]) | uint32_t(m[a + 1]) << 8;
        case kPsmT8: return m[a];
        case kPsmT4: return (a & 1) ? m[a / 2] >> 4 : m[a / 2] & 0x0F;
        case kPsmT8h: return m[a + 3];
        case kPsmT4hl: return m[a + 3] & 0x0F;
        case kPsmT4hh: return m[a + 3] >> 4;
        default: return 0;
    }
}

void GsMemory::write(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    uint8_t* m = mem.data();
    const uint32_t a = address(psm, bp, bw, x, y);
    switch (psm) {
        case kPsmCt32:
            for (int i = 0; i < 4; ++i) m[a + i] = uint8_t(value >> (8 * i));
            include(a, a + 4);
            break;
        case kPsmCt24:
            for (int i = 0; i < 3; ++i) m[a + i] = uint8_t(value >> (8 * i));
            include(a, a + 3);
            break;
        case kPsmCt16:
        case kPsmCt16s:
            m[a] = uint8_t(value);
            m[a + 1] = uint8_t(value >> 8);
            include(a, a + 2);
            break;
        case kPsmT8:
            m[a] = uint8_t(value);
            include(a, a + 1);
            break;
        case kPsmT4: {
            uint8_t& b = m[a / 2];
            b = (a & 1) ? uint8_t((b & 0x0F) | (value & 0x0F) << 4) : uint8_t((b & 0xF0) | (value & 0x0F));
            include(a / 2, a / 2 + 1);
            break;
        }
        case kPsmT8h:
            m[a + 3] = uint8_t(value);
            include(a + 3, a + 4);
            break;
        case kPsmT4hl:
            m[a + 3] = uint8_t((m[a + 3] & 0xF0) | (value & 0x0F));
            include(a + 3, a + 4);
            break;
        case kPsmT4hh:
            m[a + 3] = uint8_t((m[a + 3] & 0x0F) | (value & 0x0F) << 4);
            include(a + 3, a + 4);
            break;
        default:
            break;
    }
}

void GsMemory::touch(size_t start, size_t n) {
    // Cut to the memory: clear() zeroes the range, so it must never reach
    // past the 4 MiB.
    if (start >= kGsMemorySize || n == 0) return;
    const size_t end = n < kGsMemorySize - start ? start + n : kGsMemorySize;
    include(start, end);
}

void GsMemory::clear() {
    if (dirty_hi > dirty_lo) std::memset(mem.data() + dirty_lo, 0, size_t(dirty_hi - dirty_lo));
    dirty_lo = kGsMemorySize;
    dirty_hi = 0;
    active = false;
}

// ============================================================================
// [SECTION] Transfers
// ============================================================================

void GsMemory::set_bitbltbuf(uint64_t v) {
    dbp = uint32_t(v >> 32) & 0x3FFF;
    dbw = uint32_t(v >> 48) & 0x3F;
    dpsm = int(v >> 56) & 0x3F;
}

void GsMemory::set_trxpos(uint64_t v) {
    dsax = uint32_t(v >> 32) & 0x7FF;
    dsay = uint32_t(v >> 48) & 0x7FF;
}

void GsMemory::set_trxreg(uint64_t v) {
    rrw = uint32_t(v) & 0xFFF;
    rrh = uint32_t(v >> 32) & 0xFFF;
}

void GsMemory::start_transfer() {
    cx = 0;
    cy = 0;
    partial = 0;
    partial_bits = 0;
    active = rrw != 0 && rrh != 0 && psm_bits(dpsm) != 0;
}

void GsMemory::put_pixel(uint32_t value) {
    write(dpsm, dbp, dbw, dsax + cx, dsay + cy, value);
    if (++cx >= rrw) {
        cx = 0;
        if (++cy >= rrh) active = false;
    }
}

size_t GsMemory::transfer(const uint8_t* bytes, size_t n) {
    if (n == 0 || !active) return 0;
    uint32_t width;  // bits of one pixel in the IMAGE data
    switch (dpsm) {
        case kPsmT4:
        case kPsmT4hl:
        case kPsmT4hh: width = 4; break;
        case kPsmT8:
        case kPsmT8h: width = 8; break;
        case kPsmCt16:
        case kPsmCt16s: width = 16; break;
        case kPsmCt24: width = 24; break;  // packed three bytes a pixel
        default: width = 32; break;
    }
    size_t i = 0;
    while (i < n && active) {
        const uint8_t b = bytes[i++];
        if (width == 4) {
            // Low nibble first; an odd count ends on the low nibble.
            put_pixel(b & 0x0F);
            if (active) put_pixel(b >> 4);
            continue;
        }
        partial |= uint32_t(b) << partial_bits;
        partial_bits += 8;
        if (partial_bits == width) {
            put_pixel(partial);
            partial = 0;
            partial_bits = 0;
        }
    }
    return i;
}

}  // namespace q9asset
