// Batches, DMA chains and VIF packets of the particle effects. The packets
// run through the VIF interpreter; chains are written here from batch lists
// the way the game writes them and must read back the same.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "asset/bytes.h"
#include "asset/effects_packets.h"
#include "asset/vif.h"
#include "asset/vu_float.h"

namespace {

using namespace q9asset;

constexpr uint32_t kArray = 0x00A00000;
// DMA tags with a quadword count of 0; the tag's kind sits in bits 28..30. CNT (1) goes on with
// the quadword after it, RET (6) ends these chains.
constexpr uint64_t kCnt = 0x10000000, kRet = 0x60000000;

// Writes 16 bytes, low word first: a 64-bit DMA tag, then the two VIF codes that travel beside it.
// put_colour also uses it for plain GIF data, where the four words are no tag.
void put_quad(std::vector<uint8_t>& out, uint64_t tag, uint32_t vif0, uint32_t vif1) {
    put_le32(out, uint32_t(tag));
    put_le32(out, uint32_t(tag >> 32));
    put_le32(out, vif0);
    put_le32(out, vif1);
}

// A REF tag (3) sends qwc quadwords from address, then goes on with the next tag. For 20 groups at
// kArray: qwc 180 = 0xB4, giving 0x00A00000300000B4. The address must be widened before the shift,
// or its bits would be lost.
uint64_t ref_tag(uint32_t qwc, uint32_t address) { return qwc | 3ull << 28 | uint64_t(address) << 32; }

// One batch takes two quadwords: a REF that uploads the groups, then a tag whose codes set ITOP
// and kick the program. The kick has to come second, since the program reads what the REF
// uploaded.
void put_batch(std::vector<uint8_t>& out, uint32_t address, uint32_t groups, uint32_t itop, bool start, bool last) {
    const uint32_t qwc = 9 * groups;
    // STCYCL 1/1, then an UNPACK V4-32 with its count in bits 16..23: 180 quadwords give
    // 0x6CB48000. The count has eight bits, so a batch above 28 groups would spill into the
    // command byte; nothing here checks that.
    put_quad(out, ref_tag(qwc, address), 0x01000101, 0x6C008000 | qwc << 16);
    put_quad(out, last ? kRet : kCnt, 0x04000000 | itop, start ? 0x15000000 : 0x17000000);
}

// The chain opens with a quadword that holds STMOD 0, and each batch's ITOP is its group count.
// The RET comes from the last batch, so an empty list gives a chain without one.
std::vector<uint8_t> popcorn_chain(const std::vector<PopcornBatch>& batches) {
    std::vector<uint8_t> out;
    put_quad(out, kCnt, 0, 0x05000000);
    for (size_t i = 0; i < batches.size(); ++i)
        put_batch(out, kArray + kParticleGroupBytes * uint32_t(batches[i].first_group),
                  uint32_t(batches[i].group_count), uint32_t(batches[i].group_count), batches[i].start,
                  i + 1 == batches.size());
    return out;
}

// Three quadwords: a CNT tag with FLUSHE and DIRECT for two quadwords, a GIF tag for one packed
// A+D register, and the value for register 1, RGBAQ. The flush lets the running program end before
// the colour changes.
void put_colour(std::vector<uint8_t>& out, uint64_t rgbaq) {
    put_quad(out, 0x10000002, 0x10000000, 0x50000002);
    put_quad(out, 0x1000000000008001ull, 0x0E, 0);
    put_quad(out, rgbaq, 1, 0);
}

// Bank arrays 100 groups apart; the upper address bits 28..29 set on two of
// them, as the game's uncached addresses have them.
const uint32_t kBanks[4] = {0x00B00000, 0x20B00000 + 100 * 144, 0x00B00000 + 200 * 144, 0x30B00000 + 300 * 144};

std::vector<uint8_t> spark_chain(const std::vector<SparkBatch>& batches) {
    std::vector<uint8_t> out;
    put_quad(out, kCnt, 0, 0x05000000);
    uint64_t colour = 0;
    for (size_t i = 0; i < batches.size(); ++i) {
        const SparkBatch& b = batches[i];
        // A colour packet is written just where the colour changes, and the argument updates the
        // remembered colour. It starts as 0, so a first batch with rgbaq 0 would get no packet;
        // spark_rgbaq's upper word, 1.0, rules that out.
        if (b.rgbaq != colour) put_colour(out, colour = b.rgbaq);
        put_batch(out, kBanks[b.bank] + kParticleGroupBytes * uint32_t(b.first_group), uint32_t(b.group_count),
                  uint32_t(b.itop), b.start, i + 1 == batches.size());
    }
    return out;
}

// Four particles make a group and the remainder is dropped; a batch holds up to 20 groups. So 87
// particles give 21 groups, split into 20 and 1, and 3 particles give nothing.
TEST(EffectBatches, PopcornCounts) {
    struct Row {
        int32_t particles;
        std::vector<int32_t> groups;
    } rows[] = {
        {-5, {}}, {0, {}}, {3, {}}, {4, {1}}, {7, {1}}, {80, {20}}, {84, {20, 1}}, {87, {20, 1}}, {1000, {}},
    };
    // 1000 particles are 250 groups: 12 full batches of 20, then one of 10.
    rows[8].groups.assign(12, 20);
    rows[8].groups.push_back(10);
    for (const Row& row : rows) {
        const auto batches = popcorn_batches(row.particles);
        ASSERT_EQ(batches.size(), row.groups.size()) << row.particles;
        for (size_t i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].first_group, int32_t(20 * i));
            EXPECT_EQ(batches[i].group_count, row.groups[i]);
            EXPECT_EQ(batches[i].start, i == 0);
        }
    }
}

// Builds the words the spark tests depend on: four RGBA colours in 0..15, four lifetimes in
// 16..19, and the spark counts of the first and second pass in 24 and 25.
SparkParams spark_params(int32_t count, int32_t second_count = 0) {
    SparkParams p;
    const float lifetimes[4] = {4, 1, 2, 3};
    const float colours[16] = {1, 0.5f, 2, 0.5f, 0, 0, 0, 1, 0.25f, 0.25f, 0.25f, 0.25f, 3, 3, 3, 2};
    for (int k = 0; k < 4; ++k) p.p[16 + k] = float_bits(lifetimes[k]);
    for (int k = 0; k < 16; ++k) p.p[k] = float_bits(colours[k]);
    p.p[24] = uint32_t(count);
    p.p[25] = uint32_t(second_count);
    return p;
}

TEST(EffectBatches, SparkColourRegister) {
    const SparkParams p = spark_params(0);
    // A colour channel of 1.0 becomes 64, but an alpha of 0.5 is already 64: alpha has twice the
    // scale. Bank 0's 1, 0.5, 2, 0.5 lands as bytes 40 20 80 40 from the lowest up.
    EXPECT_EQ(spark_rgbaq(p, 0), 0x3F80000040802040ull);  // Q = 1.0 above, R 64, G 32, B 128, A 64
    EXPECT_EQ(spark_rgbaq(p, 1) >> 32, 0x3F800000ull);
    EXPECT_EQ(spark_rgbaq(p, 1) & 0xFFFFFFFF, 0x80000000ull);  // A = 128.5 cut to 128
}

TEST(EffectBatches, SparkBanks) {
    EXPECT_TRUE(spark_bank_batches(spark_params(0, 50), false, nullptr).empty());
    EXPECT_TRUE(spark_bank_batches(spark_params(50, 0), true, nullptr).empty());

    // Given counts are used as they are: 180 -> 45 groups; 3 -> none; 7 -> 1 group.
    const int32_t counts[4] = {180, 0, 3, 7};
    const auto given = spark_bank_batches(spark_params(1), false, counts);
    // A spark batch holds at most 11 groups, so 45 become four of 11 and one of 1. Group numbers
    // start at 0 again in each bank, while the start flag is set once for the whole list.
    const int32_t want_groups[6] = {11, 11, 11, 11, 1, 1};
    ASSERT_EQ(given.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(given[i].bank, i < 5 ? 0 : 3);
        EXPECT_EQ(given[i].group_count, want_groups[i]);
        EXPECT_EQ(given[i].first_group, i < 5 ? int32_t(11 * i) : 0);
        EXPECT_EQ(given[i].start, i == 0);
        EXPECT_EQ(given[i].rgbaq, spark_rgbaq(spark_params(1), given[i].bank));
    }
    // ITOP keeps the group count in its low four bits and the bank's share of the longest lifetime
    // above them: 1023.999 x 4/4 is cut to 1023, and masking with 0x3F0 leaves 1008. Lifetime 3
    // gives 767, which leaves 752.
    EXPECT_EQ(given[0].itop, 1008 | 11);  // the longest-lived bank's code
    EXPECT_EQ(given[4].itop, 1008 | 1);
    EXPECT_EQ(given[5].itop & 0x3F0, 752);  // 1023.999 / 4 x 3

    // Computed: 100 sparks over lifetimes summing to 10, rounded up to fours.
    const auto computed = spark_bank_batches(spark_params(7, 100), true, nullptr);
    // The shares are 40, 10, 20 and 30 sparks; 10 rounds up to 12 and 30 to 32, which makes 10, 3,
    // 5 and 8 groups. All are under 11, so each bank is one batch.
    const int32_t groups[4] = {10, 3, 5, 8};
    ASSERT_EQ(computed.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(computed[k].group_count, groups[k]);
        EXPECT_FALSE(computed[k].start);  // never on the second pass
    }
}

TEST(EffectPackets, StaticBlocksLandWhereTheProgramsReadThem) {
    PopcornVuStatic pop;
    // Every word differs, so a block that lands one quadword off or with swapped lanes can't
    // match.
    for (int i = 0; i < 16; ++i)
        for (int l = 0; l < 4; ++l) pop.q[i][l] = 0x1000u * uint32_t(i) + uint32_t(l);
    SparkVuStatic spark;
    for (int i = 0; i < 112; ++i)
        for (int l = 0; l < 4; ++l) spark.q[i][l] = 0xA0000u + 4 * uint32_t(i) + uint32_t(l);
    struct Row {
        std::vector<uint8_t> bytes;
        size_t size;
        // Both blocks end at quadword 1024, the top of VU1 data memory: 0x3F0 + 16 and 0x390 +
        // 112.
        uint32_t at, quads;
        const uint32_t (*words)[4];
    } rows[] = {{popcorn_vif_static(pop), 272, 0x3F0, 16, pop.q}, {spark_vif_static(spark), 1800, 0x390, 112, spark.q}};
    for (const Row& row : rows) {
        ASSERT_EQ(row.bytes.size(), row.size);
        VifInterpreter vif;
        std::string error;
        ASSERT_TRUE(vif.run(row.bytes.data(), row.bytes.size(), {}, &error)) << error;
        EXPECT_EQ(vif.unknown_commands, 0u);
        EXPECT_EQ(vif.kicks, 0u);
        EXPECT_EQ(vif.unpack_counts["V4-32"], 1u);
        for (uint32_t i = 0; i < row.quads; ++i)
            for (int l = 0; l < 4; ++l) ASSERT_EQ(vif.vu.q[row.at + i][l], row.words[i][l]) << i;
    }
}

TEST(EffectPackets, BatchesUploadTheirGroupsAndKick) {
    // Room for 20 groups only, yet one row below has first_group 20: the pointer must already
    // point at the batch's own groups, and first_group isn't added to it.
    std::vector<uint32_t> groups(20 * kParticleGroupWords);
    for (size_t i = 0; i < groups.size(); ++i) groups[i] = uint32_t(i * 7 + 1);
    struct Row {
        std::vector<uint8_t> bytes;
        uint32_t groups, itop;
        VifInterpreter::KickKind kind;
    } rows[] = {
        {popcorn_vif_batch({0, 20, true}, groups.data()), 20, 20, VifInterpreter::kMscalf},
        {popcorn_vif_batch({20, 3, false}, groups.data()), 3, 3, VifInterpreter::kMscnt},
        {spark_vif_batch({1, 0, 11, 1008 | 11, true, 0}, groups.data()), 11, 1008 | 11, VifInterpreter::kMscalf},
        {spark_vif_batch({2, 11, 1, 752 | 1, false, 0}, groups.data()), 1, 752 | 1, VifInterpreter::kMscnt},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(row.bytes.size(), 16 + 144 * size_t(row.groups));
        VifInterpreter vif;
        int kicks = 0;
        std::string error;
        ASSERT_TRUE(vif.run(
            row.bytes.data(), row.bytes.size(),
            [&](const VuMemory& vu, uint32_t itop, VifInterpreter::KickKind kind, uint32_t address) {
                ++kicks;
                EXPECT_EQ(itop, row.itop);
                EXPECT_EQ(kind, row.kind);  // the game's 0x15000000 is MSCALF
                EXPECT_EQ(address, 0u);
                for (uint32_t q = 0; q < 9 * row.groups; ++q)
                    for (int l = 0; l < 4; ++l) ASSERT_EQ(vu.q[q][l], groups[4 * q + uint32_t(l)]);
            },
            &error))
            << error;
        // The checks on ITOP, kind and memory sit in the callback, so without this count a packet
        // that never kicks would pass unnoticed.
        EXPECT_EQ(kicks, 1);
        EXPECT_EQ(vif.unknown_commands, 0u);
    }
    // One UNPACK carries at most 28 groups; nothing for 0 or more.
    EXPECT_TRUE(popcorn_vif_batch({0, 0, true}, groups.data()).empty());
    // 29 groups need 261 quadwords, past the 255 that the count byte can state; 28 need 252.
    EXPECT_TRUE(popcorn_vif_batch({0, 29, true}, groups.data()).empty());
    EXPECT_TRUE(spark_vif_batch({0, 0, -1, 0, true, 0}, groups.data()).empty());
}

TEST(EffectChains, PopcornChainsReadBack) {
    for (int32_t particles : {4, 80, 84, 1000}) {
        const auto batches = popcorn_batches(particles);
        const std::vector<uint8_t> chain = popcorn_chain(batches);
        std::vector<PopcornBatch> read;
        EXPECT_TRUE(popcorn_batches_from_chain(chain.data(), chain.size(), kArray, read)) << particles;
        EXPECT_EQ(read, batches);
        // Bits 28 and 29 of either address do not matter.
        EXPECT_TRUE(popcorn_batches_from_chain(chain.data(), chain.size(), kArray | 0x30000000, read));
        EXPECT_EQ(read, batches);
    }
}

// The good chain has 80 bytes: the opening quadword at 0, the first batch's REF at 16 and kick at
// 32, the second's at 48 and 64. Each row spoils one spot, and read is the number of batches
// accepted before the walk fails.
TEST(EffectChains, BadPopcornChains) {
    const auto batches = popcorn_batches(84);
    const std::vector<uint8_t> good = popcorn_chain(batches);
    struct Row {
        const char* what;
        std::vector<uint8_t> chain;
        size_t read;
    };
    std::vector<Row> rows;
    rows.push_back({"shorter than a quadword", std::vector<uint8_t>(good.begin(), good.begin() + 15), 0});
    std::vector<uint8_t> c = good;
    c[15] = 0x06;  // not STMOD 0
    rows.push_back({"another first quadword", c, 0});
    rows.push_back({"no RET: runs out", std::vector<uint8_t>(good.begin(), good.begin() + 48), 1});
    c = good;
    put_le32(c, 0);  // a stray word: still runs out
    c.resize(good.size());
    // The tag's address starts at byte 4, low byte first, so these three bytes make 0x009FFF10,
    // 240 bytes below kArray.
    c[16 + 4] = 0x10;  // first REF's address below the array
    c[16 + 5] = 0xFF;
    c[16 + 6] = 0x9F;
    rows.push_back({"first REF below the array", c, 0});
    c = good;
    c[48 + 4] = uint8_t(c[48 + 4] + 1);  // second REF's address: not on a group
    rows.push_back({"address off a group", c, 1});
    std::vector<uint8_t> odd;
    put_quad(odd, kCnt, 0, 0x05000000);
    // The tag and the UNPACK agree on 10 quadwords, so the failure can't come from a mismatch
    // between the two.
    put_quad(odd, ref_tag(10, kArray), 0x01000101, 0x6C008000 | 10 << 16);
    put_quad(odd, kRet, 0x04000001, 0x15000000);
    rows.push_back({"count not a multiple of 9", odd, 0});
    c = good;
    c[32 + 8] = 2;  // ITOP 2 for a batch of 20 groups
    rows.push_back({"ITOP not the group count", c, 0});
    c = good;
    c[32 + 15] = 0x14;  // MSCAL with another kick command
    rows.push_back({"not MSCAL 0 or MSCNT", c, 0});
    c = good;
    c[64 + 3] = 0x70;  // END, not RET: the walk ends, false
    rows.push_back({"ended by another tag", c, 2});
    for (const Row& row : rows) {
        // Starts with five stale entries, so the expected counts also prove that the reader
        // empties the vector first.
        std::vector<PopcornBatch> read(5);
        EXPECT_FALSE(popcorn_batches_from_chain(row.chain.data(), row.chain.size(), kArray, read)) << row.what;
        EXPECT_EQ(read.size(), row.read) << row.what;
    }
}

TEST(EffectChains, SparkChainsReadBackWithTheirColours) {
    const int32_t counts[4] = {180, 40, 0, 48};
    std::vector<SparkBatch> batches = spark_bank_batches(spark_params(1), false, counts);
    // 180 sparks are 45 groups in 5 batches, 40 are 10 groups in one, 0 gives none, and 48 are 12
    // groups, split into 11 and 1.
    ASSERT_EQ(batches.size(), 5u + 1u + 2u);
    const std::vector<uint8_t> chain = spark_chain(batches);
    std::vector<SparkBatch> read;
    EXPECT_TRUE(spark_bank_batches_from_chain(chain.data(), chain.size(), kBanks, read));
    EXPECT_EQ(read, batches);
    // Without its RET the walk ends at the end of the bytes: still true.
    std::vector<uint8_t> open = chain;
    // Turns the last tag's RET into a CNT. The popcorn reader treats running out of bytes as an
    // error; this one doesn't.
    open[open.size() - 16 + 3] = 0x10;
    EXPECT_TRUE(spark_bank_batches_from_chain(open.data(), open.size(), kBanks, read));
    EXPECT_EQ(read.size(), batches.size());
    // A colour packet changes only the batches after it.
    std::vector<SparkBatch> two = {batches[0], batches[1]};
    // Both batches come from bank 0 and share a colour, so spark_chain would write one packet; the
    // change forces a second between them.
    two[1].rgbaq = 0x3F800000000000FFull;
    const std::vector<uint8_t> recoloured = spark_chain(two);
    EXPECT_TRUE(spark_bank_batches_from_chain(recoloured.data(), recoloured.size(), kBanks, read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].rgbaq, batches[0].rgbaq);
    EXPECT_EQ(read[1].rgbaq, 0x3F800000000000FFull);
}

TEST(EffectChains, BadSparkChains) {
    std::vector<uint8_t> c;
    put_quad(c, kCnt, 0, 0x05000000);
    put_batch(c, 0x00100000, 1, 1, true, true);  // below every bank
    std::vector<SparkBatch> read(3);
    EXPECT_FALSE(spark_bank_batches_from_chain(c.data(), c.size(), kBanks, read));
    EXPECT_TRUE(read.empty());

    const int32_t counts[4] = {8, 8, 0, 0};
    const std::vector<uint8_t> good = spark_chain(spark_bank_batches(spark_params(1), false, counts));
    std::vector<uint8_t> bad = good;
    // Each bank gives one batch here, and the cut hits the second, so the first is still reported.
    bad.resize(bad.size() - 16);  // a REF without its kick quadword
    EXPECT_FALSE(spark_bank_batches_from_chain(bad.data(), bad.size(), kBanks, read));
    EXPECT_EQ(read.size(), 1u);
    bad = good;
    bad[16 + 8] = 0x11;  // the colour packet's FLUSH spoilt
    EXPECT_FALSE(spark_bank_batches_from_chain(bad.data(), bad.size(), kBanks, read));
    EXPECT_TRUE(read.empty());
    bad = good;
    // Keeps the opening quadword and two of the colour packet's three.
    bad.resize(16 + 32);  // a colour packet cut short
    EXPECT_FALSE(spark_bank_batches_from_chain(bad.data(), bad.size(), kBanks, read));
    EXPECT_FALSE(spark_bank_batches_from_chain(good.data(), 8, kBanks, read));
}

}  // namespace
