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
    uint32_t rrw = 0;   // rectangle size in pixels (12 bits each)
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
    void include(uint64_t start, uint64_t end) {
        if (start < dirty_lo) dirty_lo = start;
        if (end > dirty_hi) dirty_hi = end;
    }
};

}  // namespace q9asset
