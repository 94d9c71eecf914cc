/*
 * Checks a model of the GS's 4 MiB local memory from the bottom up. The static address function is
 * pinned first, against tables of block and pixel order, page coverage and wrapping. Pixel reads
 * and writes build on it, and each write also widens a dirty byte range. Transfers come last: the
 * registers are set, the transfer is started, and bytes are then fed in pieces of whatever length
 * until the rectangle is full. Addresses are in bytes, except for T4, where they are in nibbles.
 */
#include "asset/gs_memory.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using q9asset::GsMemory;
using namespace q9asset;

// T8H, T4HL and T4HH report 32 bits although a pixel uses only 8 or 4 of them, because each pixel
// occupies a whole CT32 word. Modes without a layout, and numbers outside the 6-bit field such as
// -1 and 64, give 0 and a question mark.
TEST(GsMemory, PsmTable) {
    struct Row {
        int psm;
        int bits;
        const char* name;
    };
    const Row rows[] = {{0, 32, "CT32"}, {1, 32, "CT24"}, {2, 16, "CT16"},  {10, 16, "CT16S"}, {19, 8, "T8"},
                        {20, 4, "T4"},   {27, 32, "T8H"}, {36, 32, "T4HL"}, {44, 32, "T4HH"},  {3, 0, "?"},
                        {48, 0, "?"},    {-1, 0, "?"},    {64, 0, "?"}};
    for (const Row& r : rows) {
        EXPECT_EQ(psm_bits(r.psm), r.bits) << r.psm;
        EXPECT_STREQ(psm_name(r.psm), r.name) << r.psm;
    }
}

// The arguments are mode, base in 256-byte blocks, buffer width in units of 64 pixels, then x and
// y. Pixel (8, 0) starts block 1 at 256, (0, 8) starts block 2 at 512, and (64, 0) starts the next
// page at 8192.
TEST(GsMemory, Ct32AddressExamples) {
    struct Case {
        uint32_t x, y, addr;
    };
    const Case cases[] = {{0, 0, 0},  {1, 0, 4},   {0, 1, 8},   {2, 0, 16},
                          {0, 2, 64}, {8, 0, 256}, {0, 8, 512}, {64, 0, 8192}};
    for (const Case& c : cases) EXPECT_EQ(GsMemory::address(kPsmCt32, 0, 1, c.x, c.y), c.addr) << c.x << "," << c.y;
    EXPECT_EQ(GsMemory::address(kPsmCt32, 0, 2, 0, 32), 2u * 8192) << "second row of pages with bw 2";
    EXPECT_EQ(GsMemory::address(kPsmCt32, 0, 1, 2048 + 1, 2048), 4u) << "coordinates wrap at 2048";
    EXPECT_EQ(GsMemory::address(7, 0, 1, 5, 5), 0u) << "unknown psm";
}

// The block order inside a page, as the GS User's Manual tabulates it.
TEST(GsMemory, BlockTablesOfEveryLayout) {
    struct Layout {
        int psm;
        uint32_t block_w, block_h, cols, rows, unit;  // unit: address units per block
        std::vector<uint32_t> table;                  // row by row
    };
    const std::vector<uint32_t> ct32 = {0, 1, 4,  5,  16, 17, 20, 21, 2,  3,  6,  7,  18, 19, 22, 23,
                                        8, 9, 12, 13, 24, 25, 28, 29, 10, 11, 14, 15, 26, 27, 30, 31};
    const std::vector<uint32_t> ct16 = {0,  2,  8,  10, 1,  3,  9,  11, 4,  6,  12, 14, 5,  7,  13, 15,
                                        16, 18, 24, 26, 17, 19, 25, 27, 20, 22, 28, 30, 21, 23, 29, 31};
    const std::vector<uint32_t> ct16s = {0, 2, 16, 18, 1, 3, 17, 19, 8,  10, 24, 26, 9,  11, 25, 27,
                                         4, 6, 20, 22, 5, 7, 21, 23, 12, 14, 28, 30, 13, 15, 29, 31};
    const Layout layouts[] = {
        {kPsmCt32, 8, 8, 8, 4, 256, ct32},  {kPsmT8h, 8, 8, 8, 4, 256, ct32},  {kPsmT8, 16, 16, 8, 4, 256, ct32},
        {kPsmCt16, 16, 8, 4, 8, 256, ct16}, {kPsmT4, 32, 16, 4, 8, 512, ct16}, {kPsmCt16s, 16, 8, 4, 8, 256, ct16s},
    };
    for (const Layout& l : layouts) {
        for (uint32_t by = 0; by < l.rows; ++by) {
            for (uint32_t bx = 0; bx < l.cols; ++bx) {
                // Samples the top left pixel of each block, which lies at the block's start, so
                // the remainder must be 0. For CT32, block (2, 0) is pixel (16, 0) at address
                // 1024, and 1024 / 256 gives table entry 4.
                const uint32_t a = GsMemory::address(l.psm, 0, 2, bx * l.block_w, by * l.block_h);
                EXPECT_EQ(a / l.unit, l.table[by * l.cols + bx]) << psm_name(l.psm) << " block " << bx << "," << by;
                EXPECT_EQ(a % l.unit, 0u) << psm_name(l.psm);
            }
        }
    }
}

// The pixel order of the first column of a block, as in the GS User's
// Manual: byte (CT32 word, CT16 halfword, T4 nibble) positions by (x, y).
TEST(GsMemory, ColumnOrderOfEveryLayout) {
    struct Layout {
        int psm;
        // The unit turns a table position into an address: 4 bytes for a CT32 word, 2 for a CT16
        // halfword, and 1 for a T8 byte or a T4 nibble.
        uint32_t w, h, unit;
        std::vector<uint32_t> table;
    };
    const Layout layouts[] = {
        {kPsmCt32, 8, 2, 4, {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15}},
        {kPsmCt16, 16, 2, 2, {0, 2, 8,  10, 16, 18, 24, 26, 1, 3, 9,  11, 17, 19, 25, 27,
                              4, 6, 12, 14, 20, 22, 28, 30, 5, 7, 13, 15, 21, 23, 29, 31}},
        {kPsmT8, 16, 2, 1, {0, 4,  16, 20, 32, 36, 48, 52, 2,  6,  18, 22, 34, 38, 50, 54,
                            8, 12, 24, 28, 40, 44, 56, 60, 10, 14, 26, 30, 42, 46, 58, 62}},
        {kPsmT4, 32, 1, 1, {0, 8,  32, 40, 64, 72, 96,  104, 2, 10, 34, 42, 66, 74, 98,  106,
                            4, 12, 36, 44, 68, 76, 100, 108, 6, 14, 38, 46, 70, 78, 102, 110}},
    };
    for (const Layout& l : layouts) {
        for (uint32_t y = 0; y < l.h; ++y)
            for (uint32_t x = 0; x < l.w; ++x)
                EXPECT_EQ(GsMemory::address(l.psm, 0, 2, x, y), l.table[y * l.w + x] * l.unit)
                    << psm_name(l.psm) << " " << x << "," << y;
    }
    // In the lower half of a T8 or T4 column, bit 2 of x swaps place.
    EXPECT_EQ(GsMemory::address(kPsmT8, 0, 2, 0, 2), 33u);
    EXPECT_EQ(GsMemory::address(kPsmT8, 0, 2, 4, 2), 1u);
    // T4 addresses count nibbles: 65 is the high half of byte 32.
    EXPECT_EQ(GsMemory::address(kPsmT4, 0, 2, 0, 2), 65u);
    EXPECT_EQ(GsMemory::address(kPsmT4, 0, 2, 4, 2), 1u);
}

// Every pixel of a page lands on its own address unit inside the page, and
// the next page along starts 8192 bytes further.
TEST(GsMemory, PagesAreFilledExactlyOnce) {
    struct Layout {
        int psm;
        uint32_t page_w, page_h, units_per_byte, unit_bytes;
    };
    const Layout layouts[] = {{kPsmCt32, 64, 32, 1, 4},
                              {kPsmCt16, 64, 64, 1, 2},
                              {kPsmCt16s, 64, 64, 1, 2},
                              {kPsmT8, 128, 64, 1, 1},
                              {kPsmT4, 128, 128, 2, 1}};
    for (const Layout& l : layouts) {
        // A set drops duplicates, so a size equal to the pixel count, with every address below the
        // page's end, proves that no two pixels share a place.
        std::set<uint32_t> seen;
        // A T4 page has 8192 * 2 = 16384 nibbles, one for each of its 128 x 128 pixels.
        const uint32_t page_units = 8192 * l.units_per_byte;
        for (uint32_t y = 0; y < l.page_h; ++y) {
            for (uint32_t x = 0; x < l.page_w; ++x) {
                // Width 4 leaves room for a second page along x even in T8 and T4, whose pages are
                // 128 pixels wide; the check after the loops needs it.
                const uint32_t a = GsMemory::address(l.psm, 0, 4, x, y);
                ASSERT_LT(a, page_units) << psm_name(l.psm);
                ASSERT_EQ(a % l.unit_bytes, 0u) << psm_name(l.psm);
                seen.insert(a);
            }
        }
        EXPECT_EQ(seen.size(), size_t(l.page_w * l.page_h)) << psm_name(l.psm);
        EXPECT_EQ(GsMemory::address(l.psm, 0, 4, l.page_w, 0), page_units) << psm_name(l.psm);
    }
}

TEST(GsMemory, NarrowT8AndT4BuffersHaveNoPagesPerRow) {
    for (int psm : {kPsmT8, kPsmT4}) {
        EXPECT_EQ(GsMemory::address(psm, 0, 1, 5, 128), GsMemory::address(psm, 0, 1, 5, 0)) << psm_name(psm);
        EXPECT_EQ(GsMemory::address(psm, 0, 1, 128, 0), GsMemory::address(psm, 0, 1, 128, 128)) << psm_name(psm);
    }
}

TEST(GsMemory, BaseWrapsInsideTheMemory) {
    EXPECT_EQ(GsMemory::address(kPsmCt32, 16383, 1, 0, 0), 16383u * 256);
    // (16383 + 1) * 256 is exactly the size of the memory, so the address comes back to 0.
    EXPECT_EQ(GsMemory::address(kPsmCt32, 16383, 1, 8, 0), 0u);  // block 1 wraps to the start
    EXPECT_EQ(GsMemory::address(kPsmT4, 16383, 1, 0, 16), 0u);   // block 1
    GsMemory gs;
    gs.write(kPsmCt32, 16383, 1, 1, 0, 0xAABBCCDD);  // lands in the last block
    EXPECT_EQ(gs.read(kPsmCt32, 16383, 1, 1, 0), 0xAABBCCDDu);
    // Pixel (1, 0) covers bytes 4 to 7 of the last block. The upper bound is exclusive, hence the
    // 8.
    EXPECT_EQ(gs.dirty_hi, kGsMemorySize - 256 + 8);
}

// CT32, CT24, T8H, T4HL and T4HH place pixel (3, 5) in the same 32-bit word, so each write must
// change its own bits only. Values wider than the mode are cut to it.
TEST(GsMemory, PixelsSharingOneWord) {
    GsMemory gs;
    gs.write(kPsmCt32, 0, 1, 3, 5, 0x11223344);
    gs.write(kPsmCt24, 0, 1, 3, 5, 0xFFAABBCC);
    EXPECT_EQ(gs.read(kPsmCt32, 0, 1, 3, 5), 0x11AABBCCu) << "CT24 keeps the top byte";
    EXPECT_EQ(gs.read(kPsmCt24, 0, 1, 3, 5), 0xAABBCCu);
    gs.write(kPsmT8h, 0, 1, 3, 5, 0x1F7);
    EXPECT_EQ(gs.read(kPsmCt32, 0, 1, 3, 5), 0xF7AABBCCu) << "T8H changes only the top byte";
    // T4HL takes the low nibble of the top byte and T4HH the high one. 0x12 is cut to 2 and 0x3C
    // to C, which turns F7 into C2.
    gs.write(kPsmT4hl, 0, 1, 3, 5, 0x12);
    gs.write(kPsmT4hh, 0, 1, 3, 5, 0x3C);
    EXPECT_EQ(gs.read(kPsmCt32, 0, 1, 3, 5), 0xC2AABBCCu);
    EXPECT_EQ(gs.read(kPsmT4hl, 0, 1, 3, 5), 0x2u);
    EXPECT_EQ(gs.read(kPsmT4hh, 0, 1, 3, 5), 0xCu);
    EXPECT_EQ(gs.read(kPsmT8h, 0, 1, 3, 5), 0xC2u);

    // T4 pixels share bytes: (0, 0) is nibble 0, (4, 2) nibble 1 and (0, 2)
    // nibble 65, the high half of byte 32. Each write keeps its neighbour.
    GsMemory t4;
    // 0x1A is cut to A, so the neighbour in the high nibble is not touched. The next write puts 5
    // there, making 0x5A.
    t4.write(kPsmT4, 0, 2, 0, 0, 0x1A);
    t4.write(kPsmT4, 0, 2, 4, 2, 0x5);
    t4.write(kPsmT4, 0, 2, 0, 2, 0x7);
    EXPECT_EQ(t4.mem[0], 0x5A);
    EXPECT_EQ(t4.mem[32], 0x70);
    EXPECT_EQ(t4.read(kPsmT4, 0, 2, 0, 0), 0xAu);
    EXPECT_EQ(t4.read(kPsmT4, 0, 2, 4, 2), 0x5u);
    EXPECT_EQ(t4.dirty_lo, 0u);
    // The dirty range is in bytes even for T4: nibble 65 lies in byte 32, so the range ends at 33.
    EXPECT_EQ(t4.dirty_hi, 33u);

    const GsMemory before = gs;
    // The address of an unknown mode is 0, so a write that did not check the mode would overwrite
    // the first pixel.
    gs.write(5, 0, 1, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(gs.read(5, 0, 1, 0, 0), 0u);
    EXPECT_EQ(gs.mem, before.mem);
    EXPECT_EQ(gs.dirty_lo, before.dirty_lo);
    EXPECT_EQ(gs.dirty_hi, before.dirty_hi);
}

TEST(GsMemory, DirtyRangeAndClear) {
    GsMemory gs;
    // The empty range has its low end at the top and its high end at 0, so the first write sets
    // both by plain minimum and maximum.
    EXPECT_EQ(gs.dirty_lo, kGsMemorySize);
    EXPECT_EQ(gs.dirty_hi, 0u);
    // Pixel (1, 0) is the word at byte 4, and T8H changes only its top byte.
    gs.write(kPsmT8h, 0, 1, 1, 0, 0x55);  // byte 7
    EXPECT_EQ(gs.dirty_lo, 7u);
    EXPECT_EQ(gs.dirty_hi, 8u);
    gs.write(kPsmCt16, 100, 1, 0, 0, 0xFFFF);
    EXPECT_EQ(gs.dirty_hi, 100u * 256 + 2);
    gs.mem[200000] = 9;
    // Bytes stored straight into mem leave the range as it was; touch has to report them.
    gs.touch(200000, 1);
    gs.touch(kGsMemorySize - 1, 1000);  // cut to the memory
    EXPECT_EQ(gs.dirty_hi, kGsMemorySize);

    // The destination base sits from bit 32 and the mode from bit 56. They are set here so that
    // the test can tell clearing the memory from resetting the registers.
    gs.set_bitbltbuf(uint64_t(0x123) << 32 | uint64_t(kPsmT8) << 56);
    gs.clear();
    EXPECT_EQ(gs.mem, std::vector<uint8_t>(kGsMemorySize, 0));
    EXPECT_EQ(gs.dirty_lo, kGsMemorySize);
    EXPECT_EQ(gs.dirty_hi, 0u);
    EXPECT_EQ(gs.dbp, 0x123u) << "registers stay";
    EXPECT_EQ(gs.dpsm, kPsmT8);
}

TEST(GsMemory, RegistersTakeTheDestinationFieldsOnly) {
    GsMemory gs;
    // All ones show the width of each field: 14 bits of base, 6 of buffer width and 6 of mode,
    // then 11 bits for each position and 12 for each size.
    gs.set_bitbltbuf(~uint64_t(0));
    EXPECT_EQ(gs.dbp, 0x3FFFu);
    EXPECT_EQ(gs.dbw, 0x3Fu);
    EXPECT_EQ(gs.dpsm, 0x3F);
    gs.set_trxpos(~uint64_t(0));
    EXPECT_EQ(gs.dsax, 0x7FFu);
    EXPECT_EQ(gs.dsay, 0x7FFu);
    gs.set_trxreg(~uint64_t(0));
    EXPECT_EQ(gs.rrw, 0xFFFu);
    EXPECT_EQ(gs.rrh, 0xFFFu);
    gs.start_transfer();
    EXPECT_FALSE(gs.active) << "psm 63 is unknown";
}

// Sets up a transfer of a w x h rectangle at (dx, dy) of a buffer at block 2.
void start(GsMemory& gs, int psm, uint32_t w, uint32_t h, uint32_t dx = 0, uint32_t dy = 0) {
    // Base 2 and width 2 are fixed here, so reads that check a transfer must pass the same 2, 2.
    // The start comes last because it depends on the mode and size set before it.
    gs.set_bitbltbuf(uint64_t(2) << 32 | uint64_t(2) << 48 | uint64_t(psm) << 56);
    gs.set_trxpos(uint64_t(dx) << 32 | uint64_t(dy) << 48);
    gs.set_trxreg(uint64_t(w) | uint64_t(h) << 32);
    gs.start_transfer();
}

TEST(GsMemory, TransferOfEveryModeReadsBack) {
    const int modes[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16s, kPsmT8, kPsmT4, kPsmT8h, kPsmT4hl, kPsmT4hh};
    for (int psm : modes) {
        GsMemory gs;
        const uint32_t w = 37, h = 21, dx = 90, dy = 40;  // crosses page edges in every layout
        // T8 and the nibble modes also get 4 here, but it is not used for them: a byte mode sends
        // one byte per pixel and a nibble mode has its own packing.
        const uint32_t bytes_per = psm == kPsmCt24 ? 3 : psm == kPsmCt16 || psm == kPsmCt16s ? 2 : 4;
        const bool nibble = psm == kPsmT4 || psm == kPsmT4hl || psm == kPsmT4hh;
        const bool byte = psm == kPsmT8 || psm == kPsmT8h;
        const uint32_t mask = nibble ? 0xF : byte ? 0xFF : bytes_per == 3 ? 0xFFFFFF : bytes_per == 2 ? 0xFFFF : ~0u;
        auto value = [](uint32_t x, uint32_t y) { return (x * 2654435761u) ^ (y * 40503u) ^ (x << 20); };
        std::vector<uint8_t> data;
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) pixels.push_back(value(x, y) & mask);
        // The first pixel of a pair goes in the low nibble. 37 * 21 = 777 pixels is odd, so the
        // last of the 389 bytes carries one pixel and a zero high nibble.
        if (nibble) {
            for (size_t i = 0; i < pixels.size(); i += 2)
                data.push_back(uint8_t(pixels[i] | (i + 1 < pixels.size() ? pixels[i + 1] << 4 : 0)));
        } else {
            for (uint32_t p : pixels)
                for (uint32_t k = 0; k < (byte ? 1 : bytes_per); ++k) data.push_back(uint8_t(p >> (8 * k)));
        }
        start(gs, psm, w, h, dx, dy);
        ASSERT_TRUE(gs.active) << psm_name(psm);
        // Fed in uneven pieces, so pixels split across calls.
        size_t used = 0;
        // Seven is no multiple of 2, 3 or 4, so pixels of those sizes are cut at call borders and
        // the transfer must carry their first bytes over.
        for (size_t at = 0; at < data.size(); at += 7)
            used += gs.transfer(data.data() + at, std::min<size_t>(7, data.size() - at));
        EXPECT_EQ(used, data.size()) << psm_name(psm);
        // The transfer ends by itself once the last pixel is stored; nothing here stops it.
        EXPECT_FALSE(gs.active) << psm_name(psm);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(gs.read(psm, 2, 2, dx + x, dy + y), pixels[y * w + x])
                    << psm_name(psm) << " " << x << "," << y;
    }
}

TEST(GsMemory, TransferCounts) {
    GsMemory gs;
    const uint8_t six[] = {1, 2, 3, 4, 5, 6, 7, 8};
    start(gs, kPsmCt24, 2, 1);
    EXPECT_EQ(gs.transfer(six, 8), 6u) << "two CT24 pixels are six bytes";
    EXPECT_EQ(gs.read(kPsmCt24, 2, 2, 1, 0), 0x060504u);

    start(gs, kPsmCt24, 2, 1);
    // Four bytes make one whole pixel and 8 bits of the next. Those wait in partial as 0x04 until
    // AA and BB complete 0xBBAA04, so only two of the next three bytes are taken.
    EXPECT_EQ(gs.transfer(six, 4), 4u);
    EXPECT_EQ(gs.read(kPsmCt24, 2, 2, 0, 0), 0x030201u);
    EXPECT_EQ(gs.partial, 4u);
    EXPECT_EQ(gs.partial_bits, 8u);
    const uint8_t rest[] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(gs.transfer(rest, 3), 2u);
    EXPECT_EQ(gs.read(kPsmCt24, 2, 2, 1, 0), 0xBBAA04u);

    // Three T4 pixels end on the low nibble of the second byte.
    start(gs, kPsmT4, 3, 1);
    const uint8_t t4[] = {0x21, 0x43, 0x65};
    // Two pixels come from 0x21 and the third from the low half of 0x43. The rectangle is then
    // full, so 0x65 is left unread.
    EXPECT_EQ(gs.transfer(t4, 3), 2u);
    EXPECT_EQ(gs.read(kPsmT4, 2, 2, 2, 0), 3u);
    EXPECT_EQ(gs.read(kPsmT4, 2, 2, 3, 0), 0u) << "the high nibble is not stored";

    // Idle, empty or unknown: nothing is consumed.
    const GsMemory before = gs;
    // The T4 transfer above has ended, so this call finds none active.
    EXPECT_EQ(gs.transfer(t4, 3), 0u);
    // A width of 0 holds no pixels, so the transfer does not become active.
    start(gs, kPsmCt32, 0, 4);
    EXPECT_FALSE(gs.active);
    EXPECT_EQ(gs.transfer(t4, 3), 0u);
    start(gs, 5, 4, 4);
    EXPECT_FALSE(gs.active);
    EXPECT_EQ(gs.transfer(t4, 3), 0u);
    EXPECT_EQ(gs.mem, before.mem);

    // clear stops a transfer.
    start(gs, kPsmCt32, 4, 4);
    // The registers survive a clear, so the transfer must be switched off explicitly or these
    // bytes would still be drawn.
    gs.clear();
    EXPECT_FALSE(gs.active);
    EXPECT_EQ(gs.transfer(six, 8), 0u);
}

}  // namespace
