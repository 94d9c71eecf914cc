// LZARI as H. Okumura published it (1989): LZ77 with a 4096-byte ring and
// match lengths 3..60, the literals and match lengths coded by an adaptive
// arithmetic coder over 314 symbols, the match positions by a fixed model
// that favours near positions.
#include <array>

#include "save/psu_max.h"

namespace q9native::save {

namespace {

constexpr uint32_t kRing = 4096;
constexpr uint32_t kLookAhead = 60;
constexpr uint32_t kThreshold = 2;
constexpr uint32_t kSymbols = 256 - kThreshold + kLookAhead;  // 314
constexpr uint32_t kQ1 = 0x8000, kQ2 = 0x10000, kQ3 = 0x18000, kQ4 = 0x20000;
constexpr uint32_t kMaxCum = kQ1 - 1;
// Bits read as 0 past the end of the data before the input counts as cut.
constexpr uint64_t kSlackBits = 64;

struct PositionModel {
    std::array<uint32_t, kRing + 1> cum{};
    PositionModel() {
        cum[kRing] = 0;
        for (uint32_t i = kRing; i >= 1; --i) cum[i - 1] = cum[i] + 10000 / (i + 200);
    }
};

const PositionModel& position_model() {
    static const PositionModel model;
    return model;
}

// Symbols kept ordered by frequency, highest first (symbol index 1 is the
// most frequent); cum[i] is the sum of the frequencies of symbols after i.
struct SymbolModel {
    std::array<uint32_t, kSymbols + 1> freq{}, cum{};
    std::array<uint32_t, kSymbols + 1> sym_to_char{};

    SymbolModel() {
        cum[kSymbols] = 0;
        for (uint32_t sym = kSymbols; sym >= 1; --sym) {
            sym_to_char[sym] = sym - 1;
            freq[sym] = 1;
            cum[sym - 1] = cum[sym] + freq[sym];
        }
        freq[0] = 0;
    }

    void update(uint32_t sym) {
        if (cum[0] >= kMaxCum) {
            uint32_t c = 0;
            for (uint32_t i = kSymbols; i > 0; --i) {
                cum[i] = c;
                freq[i] = (freq[i] + 1) >> 1;
                c += freq[i];
            }
            cum[0] = c;
        }
        // Trade places with the earliest symbol of the same count.
        uint32_t i = sym;
        while (freq[i] == freq[i - 1]) --i;
        if (i < sym) std::swap(sym_to_char[i], sym_to_char[sym]);
        ++freq[i];
        while (i > 0) ++cum[--i];
    }
};

struct BitInput {
    const uint8_t* data;
    size_t size;
    uint64_t pos = 0;  // in bits
    uint32_t next() {
        const uint64_t byte = pos >> 3;
        const uint32_t bit = byte < size ? (data[byte] >> (7 - (pos & 7))) & 1 : 0;
        ++pos;
        return bit;
    }
    bool overrun() const { return pos > uint64_t(size) * 8 + kSlackBits; }
};

struct Decoder {
    BitInput in;
    uint32_t low = 0, high = kQ4, value = 0;

    // Narrows to [low + range*cum_bottom/total, low + range*cum_top/total) and renormalises.
    bool narrow(uint32_t cum_top, uint32_t cum_bottom, uint32_t total) {
        const uint64_t range = high - low;
        high = low + uint32_t(range * cum_top / total);
        low = low + uint32_t(range * cum_bottom / total);
        for (;;) {
            if (low >= kQ2) {
                value -= kQ2;
                low -= kQ2;
                high -= kQ2;
            } else if (low >= kQ1 && high <= kQ3) {
                value -= kQ1;
                low -= kQ1;
                high -= kQ1;
            } else if (high > kQ2) {
                break;
            }
            low += low;
            high += high;
            value = 2 * value + in.next();
        }
        return value >= low && value < high;
    }

    // The scaled target inside [0, total); false when the state is not sound.
    bool target(uint32_t total, uint32_t& x) const {
        if (value < low || value >= high || high <= low) return false;
        x = uint32_t((uint64_t(value - low + 1) * total - 1) / (high - low));
        return true;
    }
};

}  // namespace

std::optional<std::vector<uint8_t>> lzari_decode(const uint8_t* data, size_t length, size_t output_length) {
    const PositionModel& pos_model = position_model();
    SymbolModel sym_model;
    Decoder dec{BitInput{data, length}};
    for (int i = 0; i < 17; ++i) dec.value = 2 * dec.value + dec.in.next();

    std::array<uint8_t, kRing> ring;
    ring.fill(0);
    for (uint32_t i = 0; i < kRing - kLookAhead; ++i) ring[i] = 0x20;
    uint32_t r = kRing - kLookAhead;

    std::vector<uint8_t> out;
    out.reserve(output_length < (1u << 20) ? output_length : (1u << 20));
    while (out.size() < output_length) {
        uint32_t x;
        if (!dec.target(sym_model.cum[0], x)) return std::nullopt;
        // The first symbol (from index 1) whose cumulative count is at most x.
        uint32_t lo = 1, hi = kSymbols;
        while (lo < hi) {
            const uint32_t k = (lo + hi) / 2;
            if (sym_model.cum[k] > x)
                lo = k + 1;
            else
                hi = k;
        }
        const uint32_t sym = lo;
        if (!dec.narrow(sym_model.cum[sym - 1], sym_model.cum[sym], sym_model.cum[0])) return std::nullopt;
        const uint32_t c = sym_model.sym_to_char[sym];
        sym_model.update(sym);
        if (c < 256) {
            out.push_back(uint8_t(c));
            ring[r] = uint8_t(c);
            r = (r + 1) & (kRing - 1);
        } else {
            if (!dec.target(pos_model.cum[0], x)) return std::nullopt;
            uint32_t plo = 1, phi = kRing;
            while (plo < phi) {
                const uint32_t k = (plo + phi) / 2;
                if (pos_model.cum[k] > x)
                    plo = k + 1;
                else
                    phi = k;
            }
            const uint32_t position = plo - 1;
            if (!dec.narrow(pos_model.cum[position], pos_model.cum[position + 1], pos_model.cum[0]))
                return std::nullopt;
            const uint32_t from = (r - position - 1) & (kRing - 1);
            const uint32_t n = c - 255 + kThreshold;
            for (uint32_t k = 0; k < n && out.size() < output_length; ++k) {
                const uint8_t b = ring[(from + k) & (kRing - 1)];
                out.push_back(b);
                ring[r] = b;
                r = (r + 1) & (kRing - 1);
            }
        }
        if (dec.in.overrun()) return std::nullopt;
    }
    return out;
}

}  // namespace q9native::save
