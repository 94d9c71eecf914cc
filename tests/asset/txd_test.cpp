/*
 * Checks the texture dictionary reader, first on headers cut or padded to an exact size, then on a
 * dictionary built from real rasters. The first test feeds bytes to read_txd and compares its
 * result, its reason and the entry count. The second passes the offsets that read_txd reports on
 * to decode_raster, so key, offset and pixels must agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/raster.h"
#include "tests/common/raster_builder.h"

namespace {

using namespace q9asset;

// Writes the 16 header bytes, then sets the length to size: a smaller size cuts fields off, a
// larger one adds zero bytes. With size 7 even the second magic word is incomplete.
std::vector<uint8_t> header(uint32_t count, uint32_t dir, size_t size) {
    q9test::ByteWriter w;
    w.u32(kTxdMagic0);
    w.u32(kTxdMagic1);
    w.u32(count);
    w.u32(dir);
    w.bytes.resize(size);
    return w.bytes;
}

TEST(Txd, DirectoryChecks) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // null: accepted
        size_t entries;
    };
    std::vector<uint8_t> bad_magic = header(0, 16, 16);
    bad_magic[7] ^= 1;
    // An entry takes 16 bytes, so one entry at 16 needs 32 bytes and 31 fail. For the huge count,
    // 0xFFFFFFFF * 16 + 16 wraps to 0 in 32 bits, so a sum kept that narrow would wrongly pass.
    const Case cases[] = {
        {"8 bytes: empty", header(0, 0, 8), nullptr, 0},
        {"12 bytes, one entry", header(1, 0, 12), "directory outside the file", 0},
        {"exactly one entry", header(1, 16, 32), nullptr, 1},
        {"entry one byte short", header(1, 16, 31), "directory outside the file", 0},
        {"directory past the end", header(0, 33, 32), "directory outside the file", 0},
        {"directory at the end, empty", header(0, 32, 32), nullptr, 0},
        {"huge count", header(0xFFFFFFFF, 16, 64), "directory outside the file", 0},
        {"7 bytes", header(0, 0, 7), "not a texture dictionary", 0},
        {"wrong magic", bad_magic, "not a texture dictionary", 0},
    };
    for (const Case& c : cases) {
        std::vector<TxdEntry> out(3);  // emptied in every case
        std::string err;
        const bool ok = read_txd(c.bytes, out, &err);
        EXPECT_EQ(ok, c.reason == nullptr) << c.what << ": " << err;
        if (c.reason) {
            EXPECT_EQ(err, c.reason) << c.what;
        }
        EXPECT_EQ(out.size(), c.entries) << c.what;
    }
}

TEST(Txd, EntriesLeadToTheirRasters) {
    std::vector<q9test::TxdItem> items;
    const char* names[] = {"sky", "road", "sign"};
    for (uint32_t i = 0; i < 3; ++i) {
        // Each raster is filled with one palette index, i, so its first red byte tells which
        // raster was decoded: index 1 picks 0x80000020, whose low byte is 0x20.
        q9test::RasterSpec s = q9test::texture(kPsmT8, 4, 4, std::vector<uint32_t>(16, i), true, kPsmCt32,
                                               {0x80000010, 0x80000020, 0x80000030});
        s.name = names[i];
        items.push_back({0xA000 + i, q9test::build_raster(s).bytes});
    }
    const std::vector<uint8_t> txd = q9test::build_txd(items);

    std::vector<TxdEntry> entries;
    std::string err;
    ASSERT_TRUE(read_txd(txd, entries, &err)) << err;
    ASSERT_EQ(entries.size(), 3u);
    GsMemory gs;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].key, 0xA000 + i);
        DecodedRaster out;
        ASSERT_TRUE(decode_raster(txd, size_t(entries[i].offset), gs, out, 0, &err)) << err;
        EXPECT_EQ(out.header.name, names[i]);
        EXPECT_EQ(out.levels[0].rgba[0], 0x10 * (i + 1)) << "raster " << i;
    }
}

}  // namespace
