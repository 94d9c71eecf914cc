// GS local memory: the swizzled pixel layout of the PS2's Graphics
// Synthesizer and its host-to-local transfers.
//
// [SECTION] Pixel storage modes
// [SECTION] Addressing (pages, blocks, columns)
// [SECTION] Pixels
// [SECTION] Transfers
#include "asset/gs_memory.h"

#include <algorithm>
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
        case kPsmT4hh: return 32;
        case kPsmCt16:
        case kPsmCt16s: return 16;
        case kPsmT8: return 8;
        case kPsmT4: return 4;
        default: return 0;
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
// inside a column are those of the GS User's Manual, written as bit
// interleavings instead of tables in gs_address (gs_memory.h).

uint32_t GsMemory::address(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    uint32_t a = 0;
    gs_dispatch(psm, [&](auto p) { a = gs_address<decltype(p)::value>(bp, bw, x, y); });
    return a;
}

// ============================================================================
// [SECTION] Pixels
// ============================================================================

GsMemory::GsMemory() : mem(kGsMemorySize, 0) {}

uint32_t GsMemory::read(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const {
    uint32_t v = 0;
    gs_dispatch(psm, [&](auto p) { v = gs_read<decltype(p)::value>(mem.data(), bp, bw, x, y); });
    return v;
}

namespace {

// The bytes a pixel of mode Psm at address a (T4: nibble address) lies in:
// from touched_start, touched_bytes of them.
template <int Psm>
constexpr uint32_t touched_bytes = Psm == kPsmCt32                       ? 4
                                   : Psm == kPsmCt24                     ? 3
                                   : Psm == kPsmCt16 || Psm == kPsmCt16s ? 2
                                                                         : 1;

template <int Psm>
inline uint32_t touched_start(uint32_t a) {
    if constexpr (Psm == kPsmT4) return a / 2;
    if constexpr (Psm == kPsmT8h || Psm == kPsmT4hl || Psm == kPsmT4hh) return a + 3;
    return a;
}

// Stores one pixel of mode Psm at address a (T4: nibble address).
template <int Psm>
inline void put(uint8_t* m, uint32_t a, uint32_t value) {
    if constexpr (Psm == kPsmCt32) {
        for (int i = 0; i < 4; ++i) m[a + i] = uint8_t(value >> (8 * i));
    } else if constexpr (Psm == kPsmCt24) {
        for (int i = 0; i < 3; ++i) m[a + i] = uint8_t(value >> (8 * i));  // the top byte stays
    } else if constexpr (Psm == kPsmCt16 || Psm == kPsmCt16s) {
        m[a] = uint8_t(value);
        m[a + 1] = uint8_t(value >> 8);
    } else if constexpr (Psm == kPsmT8) {
        m[a] = uint8_t(value);
    } else if constexpr (Psm == kPsmT4) {
        uint8_t& b = m[a / 2];
        b = (a & 1) ? uint8_t((b & 0x0F) | (value & 0x0F) << 4) : uint8_t((b & 0xF0) | (value & 0x0F));
    } else if constexpr (Psm == kPsmT8h) {
        m[a + 3] = uint8_t(value);
    } else if constexpr (Psm == kPsmT4hl) {
        m[a + 3] = uint8_t((m[a + 3] & 0xF0) | (value & 0x0F));
    } else {  // T4HH
        m[a + 3] = uint8_t((m[a + 3] & 0x0F) | (value & 0x0F) << 4);
    }
}

}  // namespace

template <int Psm>
void GsMemory::write_as(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    const uint32_t a = gs_address<Psm>(bp, bw, x, y);
    put<Psm>(mem.data(), a, value);
    const uint32_t start = touched_start<Psm>(a);
    include(start, start + touched_bytes<Psm>);
}

void GsMemory::write(int psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
    gs_dispatch(psm, [&](auto p) { write_as<decltype(p)::value>(bp, bw, x, y, value); });
}

void GsMemory::touch(size_t start, size_t n) {
    // Cut to the memory: clear() zeroes the range, so it must never reach
    // past the 4 MiB.
    if (start >= kGsMemorySize || n == 0) return;
    const size_t end = n < kGsMemorySize - start ? start + n : kGsMemorySize;
    include(start, end);
}

void GsMemory::clear() {
    // Bytes outside the written pages are still zero: zero each run of
    // written pages, cut to the dirty range.
    constexpr uint64_t pages = kGsMemorySize / kDirtyPage;
    for (uint64_t page = 0; page < pages;) {
        if (!(dirty_pages[page / 64] >> (page % 64) & 1)) {
            page = dirty_pages[page / 64] >> (page % 64) ? page + 1 : (page / 64 + 1) * 64;
            continue;
        }
        const uint64_t first = page;
        while (page < pages && (dirty_pages[page / 64] >> (page % 64) & 1)) ++page;
        const uint64_t lo = std::max(first * kDirtyPage, dirty_lo);
        const uint64_t hi = std::min(page * kDirtyPage, dirty_hi);
        if (hi > lo) std::memset(mem.data() + lo, 0, size_t(hi - lo));
    }
    std::memset(dirty_pages, 0, sizeof dirty_pages);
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

template <int Psm>
size_t GsMemory::transfer_run(const uint8_t* bytes, size_t n) {
    // Whole pixels of whole bytes from the cursor to the end of its row, or
    // of the bytes. The dirty range is kept in locals meanwhile (stores
    // through the memory's byte pointer could alias it), and a page is
    // marked once for each run of pixels in it.
    constexpr uint32_t step = Psm == kPsmCt32 ? 4 : Psm == kPsmCt24 ? 3 : Psm == kPsmCt16 || Psm == kPsmCt16s ? 2 : 1;
    const uint32_t run = uint32_t(std::min<size_t>(rrw - cx, n / step));
    uint8_t* m = mem.data();
    const uint32_t y = dsay + cy;
    uint64_t lo = dirty_lo, hi = dirty_hi, page = ~uint64_t(0);
    // By gs_address's fast path where it holds, a page at a time.
    constexpr int L = gs_detail::layout<Psm>();
    constexpr uint32_t page_w = gs_detail::kPageW<L>;
    constexpr uint32_t page_h = gs_detail::kPageH<L>;
    const uint32_t x0 = dsax + cx;
    const bool small = uint64_t(x0) + run <= 2048 && y < 2048;  // as gs_page_origin needs
    const uint16_t* in_page = &gs_detail::kPageTable<L>.at[(y % page_h) * page_w];
    uint32_t origin = 0, origin_end = 0;  // [x, origin_end) uses origin; none yet
    bool plain = false;
    for (uint32_t k = 0; k < run; ++k) {
        const uint8_t* p = bytes + size_t(k) * step;
        uint32_t value = p[0];
        if constexpr (step > 1) value |= uint32_t(p[1]) << 8;
        if constexpr (step > 2) value |= uint32_t(p[2]) << 16;
        if constexpr (step > 3) value |= uint32_t(p[3]) << 24;
        const uint32_t x = x0 + k;
        if (small && x >= origin_end) {
            plain = gs_page_origin<Psm>(dbp, dbw, x, y, &origin);
            origin_end = (x / page_w + 1) * page_w;
        }
        const uint32_t a = small && plain ? origin + in_page[x % page_w] : gs_address<Psm>(dbp, dbw, x, y);
        put<Psm>(m, a, value);
        const uint64_t start = touched_start<Psm>(a), end = start + touched_bytes<Psm>;
        lo = std::min(lo, start);
        hi = std::max(hi, end);
        // A pixel never straddles two pages: it lies inside one aligned word.
        if (start / kDirtyPage != page) {
            page = start / kDirtyPage;
            dirty_pages[page / 64] |= uint64_t(1) << (page % 64);
        }
    }
    dirty_lo = lo;
    dirty_hi = hi;
    cx += run;
    if (cx >= rrw) {
        cx = 0;
        if (++cy >= rrh) active = false;
    }
    return size_t(run) * step;
}

template <int Psm>
size_t GsMemory::transfer_as(const uint8_t* bytes, size_t n) {
    // Bits of one pixel in the IMAGE data; CT24 pixels are packed three bytes each.
    constexpr uint32_t width = Psm == kPsmT4 || Psm == kPsmT4hl || Psm == kPsmT4hh ? 4
                               : Psm == kPsmT8 || Psm == kPsmT8h                   ? 8
                               : Psm == kPsmCt16 || Psm == kPsmCt16s               ? 16
                               : Psm == kPsmCt24                                   ? 24
                                                                                   : 32;
    auto store = [this](uint32_t value) {  // put_pixel with the mode known
        write_as<Psm>(dbp, dbw, dsax + cx, dsay + cy, value);
        if (++cx >= rrw) {
            cx = 0;
            if (++cy >= rrh) active = false;
        }
    };
    size_t i = 0;
    while (i < n && active) {
        if constexpr (width % 8 == 0) {
            constexpr uint32_t step = width / 8;
            if (partial_bits == 0 && n - i >= step) {
                i += transfer_run<Psm>(bytes + i, n - i);
                continue;
            }
        }
        const uint8_t b = bytes[i++];
        if constexpr (width == 4) {
            // Low nibble first; an odd count ends on the low nibble.
            store(b & 0x0F);
            if (active) store(b >> 4);
        } else {
            // A BITBLTBUF write in the middle of a transfer can narrow the
            // pixel format under a half-gathered pixel: drop what no longer fits.
            if (partial_bits >= width) {
                partial = 0;
                partial_bits = 0;
            }
            partial |= uint32_t(b) << partial_bits;
            partial_bits += 8;
            if (partial_bits == width) {
                store(partial);
                partial = 0;
                partial_bits = 0;
            }
        }
    }
    return i;
}

size_t GsMemory::transfer(const uint8_t* bytes, size_t n) {
    if (n == 0 || !active) return 0;
    size_t used = 0;
    gs_dispatch(dpsm, [&](auto p) { used = transfer_as<decltype(p)::value>(bytes, n); });
    return used;
}

}  // namespace q9asset
