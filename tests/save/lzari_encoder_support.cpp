/*
 * Walks the input once and at each position takes the longest match found in the ring, or a single
 * byte if none is long enough. The adaptive Model turns the byte or match length into a frequency
 * range, a fixed table does so for the match position, and Coder narrows its interval by these
 * ranges and sends finished bits to BitWriter. A decoder has to repeat the ring and model updates
 * in step, so each symbol is coded with the counts from before it is added.
 */
#include "lzari_encoder.h"

#include <array>

namespace q9test {

namespace {

constexpr uint32_t kRing = 4096, kMaxMatch = 60, kMinMatch = 3, kSymbols = 314;
// Quarter points of the coder's interval, which runs from 0 to kQ4.
constexpr uint32_t kQ1 = 0x8000, kQ2 = 0x10000, kQ3 = 0x18000, kQ4 = 0x20000;

struct BitWriter {
    std::vector<uint8_t> bytes;
    // Starting at 8 makes the first put open a byte; bits then fill each byte from the highest
    // down.
    int used = 8;
    void put(uint32_t bit) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if (bit) bytes.back() |= uint8_t(0x80 >> used);
        ++used;
    }
};

// Characters 0..313 (256..313 the match lengths 3..60) mapped to ranks in an
// order by falling frequency; rank r owns [cum[r], cum[r - 1]).
struct Model {
    std::array<uint32_t, kSymbols + 1> freq{}, cum{}, rank_char{}, char_rank{};
    Model() {
        for (uint32_t r = 1; r <= kSymbols; ++r) {
            rank_char[r] = r - 1;
            char_rank[r - 1] = r;
            freq[r] = 1;
        }
        freq[0] = 0;
        rebuild_cum();
    }
    // Sums from the last rank up, so cum falls with rising rank and cum[0] is the total.
    void rebuild_cum() {
        uint32_t c = 0;
        for (uint32_t r = kSymbols; r > 0; --r) {
            cum[r] = c;
            c += freq[r];
        }
        cum[0] = c;
    }
    void seen(uint32_t r) {
        if (cum[0] >= kQ1 - 1) {
            // Halving rounds up, so 7 becomes 4 and 1 stays 1: no symbol ever loses its range.
            for (uint32_t k = 1; k <= kSymbols; ++k) freq[k] = (freq[k] + 1) / 2;
            rebuild_cum();
        }
        // Finds the first rank with the same count, so that adding one there keeps the falling
        // order. With counts 5, 3, 3, 3 and r = 4 the symbol moves to rank 2, giving 5, 4, 3, 3.
        // freq[0] is 0, which stops the search at rank 1.
        uint32_t to = r;
        while (freq[to - 1] == freq[to]) --to;
        if (to != r) {
            const uint32_t a = rank_char[to], b = rank_char[r];
            rank_char[to] = b;
            rank_char[r] = a;
            char_rank[b] = to;
            char_rank[a] = r;
        }
        ++freq[to];
        rebuild_cum();
    }
};

struct Coder {
    BitWriter out;
    uint32_t low = 0, high = kQ4, pending = 0;

    // Bits held back while the interval lay around the middle come out as the opposite of the
    // deciding bit: two pending and a 0 give 0 1 1.
    void emit(uint32_t bit) {
        out.put(bit);
        for (; pending > 0; --pending) out.put(!bit);
    }
    void code(uint32_t top, uint32_t bottom, uint32_t total) {
        const uint64_t range = high - low;
        // high is set first because both lines need the old low.
        high = low + uint32_t(range * top / total);
        low = low + uint32_t(range * bottom / total);
        for (;;) {
            if (high <= kQ2) {
                emit(0);
            } else if (low >= kQ2) {
                emit(1);
                low -= kQ2;
                high -= kQ2;
            } else if (low >= kQ1 && high <= kQ3) {
                ++pending;
                low -= kQ1;
                high -= kQ1;
            } else {
                break;
            }
            low *= 2;
            high *= 2;
        }
    }
    void finish() {
        // The extra pending bit makes the end 01 or 10, naming a quarter that lies wholly inside
        // the interval.
        ++pending;
        emit(low < kQ1 ? 0 : 1);
        for (int i = 0; i < 7; ++i) out.put(0);
    }
};

}  // namespace

std::vector<uint8_t> lzari_encode(const std::vector<uint8_t>& input, size_t pad_zero_bytes) {
    // Position p of a match means "starting p + 1 bytes behind the write
    // position"; near positions get larger frequencies.
    std::array<uint32_t, kRing + 1> pos_cum{};
    // Integer weights from 49 for the nearest position (10000 / 201) down to 2 for the farthest
    // (10000 / 4296).
    for (uint32_t i = kRing; i >= 1; --i) pos_cum[i - 1] = pos_cum[i] + 10000 / (i + 200);

    std::array<uint8_t, kRing> ring{};
    for (uint32_t i = 0; i < kRing - kMaxMatch; ++i) ring[i] = ' ';
    uint32_t r = kRing - kMaxMatch;

    Model model;
    Coder coder;
    size_t i = 0;
    while (i < input.size()) {
        uint32_t best_len = 0, best_pos = 0;
        // Searching from near to far and replacing just on a longer match keeps the nearest of
        // equals, which has the larger weight.
        for (uint32_t p = 0; p < kRing && best_len < kMaxMatch; ++p) {
            const uint32_t src = (r - p - 1) & (kRing - 1);
            uint32_t len = 0;
            while (len < kMaxMatch && i + len < input.size()) {
                // Bytes copied earlier in this same match are read back.
                const uint8_t b = len > p ? input[i + len - p - 1] : ring[(src + len) & (kRing - 1)];
                if (b != input[i + len]) break;
                ++len;
            }
            if (len > best_len) {
                best_len = len;
                best_pos = p;
            }
        }
        uint32_t ch;
        uint32_t take;
        if (best_len >= kMinMatch) {
            // Length 3 becomes symbol 256 and length 60 becomes 313.
            ch = 253 + best_len;
            take = best_len;
        } else {
            ch = input[i];
            take = 1;
        }
        const uint32_t rank = model.char_rank[ch];
        coder.code(model.cum[rank - 1], model.cum[rank], model.cum[0]);
        model.seen(rank);
        if (take > 1) coder.code(pos_cum[best_pos], pos_cum[best_pos + 1], pos_cum[0]);
        for (uint32_t k = 0; k < take; ++k) {
            ring[r] = input[i + k];
            r = (r + 1) & (kRing - 1);
        }
        i += take;
    }
    coder.finish();
    std::vector<uint8_t> out = std::move(coder.out.bytes);
    out.resize(out.size() + pad_zero_bytes, 0);
    return out;
}

}  // namespace q9test
