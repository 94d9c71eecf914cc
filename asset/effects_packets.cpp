/*
 * Cuts particle groups into batches, writes the VIF packets that upload and run them, and reads
 * batches back out of finished DMA chains. The builders yield group ranges relative to an array's
 * start; the packet writers take one batch plus a pointer to its first group, so the caller does
 * the addressing in between. The chain readers go the other way, checking tags and codes and
 * turning guest addresses back into group indices. Both directions share the VIF code constants
 * below, so a change there alters what is written and what is accepted alike.
 */
#include "asset/effects_packets.h"

#include "asset/bytes.h"
#include "asset/vu_float.h"

namespace q9asset {

namespace {

constexpr uint64_t kTagCnt = 0x0000000010000000;      // CNT, no data
constexpr uint64_t kTagRet = 0x0000000060000000;      // RET, no data
constexpr uint64_t kChainStart = 0x0500000000000000;  // NOP, STMOD 0
constexpr uint32_t kStcycl11 = 0x01000101;
constexpr uint32_t kUnpackV4Flg = 0x6C008000;  // UNPACK V4-32, FLG, address 0
constexpr uint32_t kMscal0 = 0x15000000;
constexpr uint32_t kMscnt = 0x17000000;
// Cleared on both sides before a subtraction, so that two views of the same memory compare equal:
// 0x20100000 and 0x00100000 both become 0x00100000.
constexpr uint32_t kAddressMask = 0xCFFFFFFF;  // bits 28 and 29: memory selection
constexpr int kMaxBatchGroups = 28;            // 9 x 28 = 252 quadwords in one UNPACK

uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

struct Quadword {
    uint64_t tag;
    uint32_t vif0, vif1;
    uint64_t high() const { return uint64_t(vif1) << 32 | vif0; }
};

Quadword quadword(const uint8_t* chain, size_t i) {
    const uint8_t* p = chain + 16 * i;
    return {le64(p), le32(p + 8), le32(p + 12)};
}

uint32_t tag_id(uint64_t tag) { return uint32_t(tag >> 28) & 7; }
uint32_t tag_qwc(uint64_t tag) { return uint32_t(tag & 0xFFFF); }
uint32_t tag_address(uint64_t tag) { return uint32_t(tag >> 32) & 0x7FFFFFFF; }

bool is_itop(uint32_t code) { return code >> 24 == 0x04; }
bool is_kick(uint32_t code) { return code == kMscal0 || code == kMscnt; }

bool chain_starts(const uint8_t* chain, size_t length) {
    if (length < 16) return false;
    const Quadword q = quadword(chain, 0);
    return q.tag == kTagCnt && q.high() == kChainStart;
}

// The UNPACK of a REF tag's particle groups, NUM equal to the quadword count.
bool ref_codes(const Quadword& q) { return q.vif0 == kStcycl11 && q.vif1 == (kUnpackV4Flg | tag_qwc(q.tag) << 16); }

// The order matters: the data must be in place and ITOP set before the kick runs the microprogram.
// The four codes add 16 bytes, so the packet stays a whole number of quadwords.
std::vector<uint8_t> batch_packet(int32_t groups_in, uint32_t itop, bool start, const uint32_t* groups) {
    std::vector<uint8_t> out;
    if (groups_in < 1 || groups_in > kMaxBatchGroups) return out;
    const uint32_t g = uint32_t(groups_in);
    out.reserve(16 + size_t(g) * kParticleGroupBytes);
    put_le32(out, kStcycl11);
    put_le32(out, kUnpackV4Flg | (9 * g) << 16);
    for (size_t i = 0; i < size_t(g) * kParticleGroupWords; ++i) put_le32(out, groups[i]);
    put_le32(out, 0x04000000 | (itop & 0x3FF));
    put_le32(out, start ? kMscal0 : kMscnt);
    return out;
}

}  // namespace

std::vector<PopcornBatch> popcorn_batches(int32_t particle_count) {
    std::vector<PopcornBatch> out;
    if (particle_count <= 3) return out;
    // The division drops up to three left-over particles. The last batch takes the remaining
    // groups, written so that an exact multiple gives 20 and not 0: 103 particles make 25 groups,
    // cut as 20 and (25 + 19) % 20 + 1 = 5.
    const int32_t groups = particle_count / 4;
    const int32_t batches = (groups + 19) / 20;
    for (int32_t i = 0; i < batches; ++i)
        out.push_back({20 * i, i + 1 < batches ? 20 : (groups + 19) % 20 + 1, i == 0});
    return out;
}

bool popcorn_batches_from_chain(const uint8_t* chain, size_t length, uint32_t array, std::vector<PopcornBatch>& out) {
    out.clear();
    if (!chain_starts(chain, length)) return false;
    const int64_t base = int64_t(array & kAddressMask);
    for (size_t i = 1; 16 * (i + 2) <= length; i += 2) {
        const Quadword ref = quadword(chain, i), kick = quadword(chain, i + 1);
        const uint32_t qwc = tag_qwc(ref.tag);
        if (tag_id(ref.tag) != 3 || qwc % 9 != 0 || !ref_codes(ref)) return false;
        const int64_t diff = int64_t(tag_address(ref.tag) & kAddressMask) - base;
        if (diff < 0 || diff % kParticleGroupBytes != 0) return false;
        if (!is_itop(kick.vif0) || (kick.vif0 & 0x3FF) != qwc / 9 || !is_kick(kick.vif1)) return false;
        out.push_back({int32_t(diff / kParticleGroupBytes), int32_t(kick.vif0 & 0x3FF), kick.vif1 == kMscal0});
        // The batch is stored before its tag is judged, so an unknown tag here returns false yet
        // leaves the batch in `out`.
        if (kick.tag == kTagCnt) continue;
        return kick.tag == kTagRet;
    }
    return false;
}

std::vector<uint8_t> popcorn_vif_static(const PopcornVuStatic& block) {
    std::vector<uint8_t> out;
    out.reserve(272);
    put_le32(out, kStcycl11);
    // Sixteen quadwords at 0x3F0 end exactly at 0x400, the top of VU1 data memory. Without FLG the
    // address is absolute, so the block stays put while batches alternate between the two buffers.
    put_le32(out, 0x6C000000 | 16u << 16 | 0x3F0);
    for (const auto& q : block.q)
        for (uint32_t w : q) put_le32(out, w);
    put_le32(out, 0x03000000);        // BASE 0
    // The input buffers start at quadwords 0 and 180, and 180 is 20 groups of nine; a larger batch
    // would run into the other buffer.
    put_le32(out, 0x02000000 | 180);  // OFFSET: one batch of 20 groups
    return out;
}

std::vector<uint8_t> popcorn_vif_batch(const PopcornBatch& batch, const uint32_t* groups) {
    return batch_packet(batch.group_count, uint32_t(batch.group_count), batch.start, groups);
}

uint64_t spark_rgbaq(const SparkParams& params, int bank) {
    const int k = bank & 3;
    auto channel = [&](int i, float scale) {
        return uint64_t(int64_t(vu_ftoi(vu_add(vu_mul(bits_float(params.p[4 * k + i]), scale), 0.5f))));
    };
    return 0x3F80000000000000ull | channel(0, 64.0f) | channel(1, 64.0f) << 8 | channel(2, 64.0f) << 16 |
           channel(3, 128.0f) << 24;
}

std::vector<SparkBatch> spark_bank_batches(const SparkParams& params, bool second_pass, const int32_t* counts) {
    std::vector<SparkBatch> out;
    auto p = [&](int i) { return bits_float(params.p[i]); };
    const int32_t n = int32_t(params.p[second_pass ? 25 : 24]);
    if (n == 0) return out;
    const float L = vu_add(vu_add(vu_add(p(16), p(17)), p(18)), p(19));
    // Shares n among the banks in proportion to p(16) to p(19). Rounding up to a multiple of four
    // can push the total past n: with n = 50 and values 1, 1, 1, 2, H is 10 and the counts are 12,
    // 12, 12 and 20.
    const float H = vu_div_single(vu_cut(double(n)), L);
    const float M = vu_max(vu_max(vu_max(p(16), p(17)), p(18)), p(19));
    const float X = vu_div_single(1023.999f, M);
    for (int k = 0; k < 4; ++k) {
        const float K = p(16 + k);
        const int32_t count = counts ? counts[k] : int32_t((uint32_t(vu_ftoi(vu_mul(H, K))) + 3u) & ~3u);
        if (count <= 3) continue;
        // ITOP packs two things: the bank's value scaled so that the largest gets 1023, cut to
        // steps of 16, and the group count, at most 11, in the low four bits. A bank at half the
        // maximum gets 511 & 0x3F0 = 0x1F0. The numerator 1023.999 keeps the result inside ten
        // bits.
        const int32_t code = vu_ftoi(vu_mul(X, K)) & 0x3F0;
        const int32_t groups = count / 4;
        const int32_t batches = (groups + 10) / 11;
        const uint64_t colour = spark_rgbaq(params, k);
        for (int32_t j = 0; j < batches; ++j) {
            const int32_t v = j + 1 < batches ? 11 : (groups + 10) % 11 + 1;
            out.push_back({k, 11 * j, v, code | v, k == 0 && j == 0 && !second_pass, colour});
        }
    }
    return out;
}

bool spark_bank_batches_from_chain(const uint8_t* chain, size_t length, const uint32_t* banks,
                                   std::vector<SparkBatch>& out) {
    out.clear();
    if (!chain_starts(chain, length)) return false;
    const size_t count = length / 16;
    uint64_t colour = 0;
    // Colour blocks take three quadwords and batches two. A colour holds for the batches after it
    // until another replaces it; batches before the first colour carry 0.
    for (size_t i = 1; i < count;) {
        const Quadword q = quadword(chain, i);
        if (tag_id(q.tag) != 3) {
            // FLUSH, DIRECT 2: a GIF tag with one A+D loop, then RGBAQ.
            if (i + 3 > count || q.tag != 0x0000000010000002 || q.high() != 0x5000000210000000) return false;
            const Quadword gif = quadword(chain, i + 1), ad = quadword(chain, i + 2);
            if (gif.tag != 0x1000000000008001 || gif.high() != 0x0E || ad.high() != 1) return false;
            colour = ad.tag;
            i += 3;
            continue;
        }
        if (i + 2 > count) return false;
        const uint32_t qwc = tag_qwc(q.tag);
        if (qwc % 9 != 0 || !ref_codes(q)) return false;
        const uint32_t address = tag_address(q.tag) & kAddressMask;
        int bank = -1;
        int64_t diff = 0;
        // There is no break, so the highest bank that fits wins. The test against the next start
        // needs the addresses in ascending order, and it passes an address shared with an empty
        // bank on to the bank after it. The last bank has no upper limit.
        for (int k = 0; k < 4; ++k) {
            const uint32_t start = banks[k] & kAddressMask;
            if (address < start || (address - start) % kParticleGroupBytes != 0) continue;
            if (k < 3 && address >= (banks[k + 1] & kAddressMask)) continue;
            bank = k;
            diff = int64_t(address - start);
        }
        if (bank < 0) return false;
        const Quadword kick = quadword(chain, i + 1);
        if ((kick.tag != kTagCnt && kick.tag != kTagRet) || !is_itop(kick.vif0) || !is_kick(kick.vif1)) return false;
        out.push_back({bank, int32_t(diff / kParticleGroupBytes), int32_t(qwc / 9), int32_t(kick.vif0 & 0x3FF),
                       kick.vif1 == kMscal0, colour});
        if (kick.tag == kTagRet) return true;
        i += 2;
    }
    // Unlike the popcorn reader, input that ends on a block boundary without a RET tag is
    // accepted.
    return true;
}

std::vector<uint8_t> spark_vif_static(const SparkVuStatic& block) {
    std::vector<uint8_t> out;
    out.reserve(1800);
    put_le32(out, kStcycl11);
    put_le32(out, 0x6C000000 | 112u << 16 | 0x390);
    for (const auto& q : block.q)
        for (uint32_t w : q) put_le32(out, w);
    return out;
}

std::vector<uint8_t> spark_vif_batch(const SparkBatch& batch, const uint32_t* groups) {
    return batch_packet(batch.group_count, uint32_t(batch.itop), batch.start, groups);
}

}  // namespace q9asset
