#include "hd/hd_keys.h"

#define XXH_STATIC_LINKING_ONLY  // hash states on the stack
#include <xxhash.h>
#if defined(__x86_64__)
// The library's own dispatch picks its AVX2 or AVX-512 code on x86-64 (its
// default build is SSE2 only), with the same hash values.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "asset/gs_memory.h"
#include "asset/raster.h"
#include "hd/hd_pack.h"

namespace q9asset {

namespace {

bool indexed(int psm) { return psm == kPsmT8 || psm == kPsmT4 || psm == kPsmT8h || psm == kPsmT4hl || psm == kPsmT4hh; }

bool four_bit(int psm) { return psm == kPsmT4 || psm == kPsmT4hl || psm == kPsmT4hh; }

// The word with the size of level `s` in place of level 0's.
uint32_t sized_word(uint32_t word, uint32_t tw, uint32_t th, int s) {
    const uint32_t w = uint32_t(std::max<int>(int(tw) - s, 0));
    const uint32_t h = uint32_t(std::max<int>(int(th) - s, 0));
    return (word & ~0x3FC0u) | h << 10 | w << 6;
}

int clamp_levels(uint32_t mip_levels) { return int(std::clamp<uint32_t>(mip_levels, 1, 7)); }

}  // namespace

uint64_t xxh3_64(const void* data, size_t size) { return XXH3_64bits(data, size); }

namespace {

// Hands the bytes of one level to take(data, size) in order: whole GS blocks
// where the level holds one, else texels in pieces. False, before any byte,
// when the level has none.
template <typename Take>
bool each_level_piece(const GsMemory& memory, int psm, uint32_t tw, uint32_t th, uint32_t tbp, uint32_t tbw,
                      Take&& take) {
    if (tw > 10 || th > 10 || psm_bits(psm) == 0) return false;
    const uint32_t width = 1u << tw, height = 1u << th;
    uint32_t bw = 0, bh = 0;
    if (psm == kPsmCt32)
        bw = 8, bh = 8;
    else if (psm == kPsmT8)
        bw = 16, bh = 16;
    else if (psm == kPsmT4)
        bw = 32, bh = 16;
    const uint8_t* mem = memory.mem.data();
    if (bw != 0 && width >= bw && height >= bh) {
        for (uint32_t y = 0; y < height; y += bh) {
            for (uint32_t x = 0; x < width; x += bw) {
                uint32_t a = GsMemory::address(psm, tbp, tbw, x, y);
                if (psm == kPsmT4) a /= 2;
                a &= ~255u;
                take(mem + a, size_t(256));
            }
        }
        return true;
    }
    if (psm == kPsmCt24 || psm == kPsmCt16 || psm == kPsmCt16s) return false;
    const bool words = psm == kPsmCt32;
    constexpr size_t kPiece = 4096;
    uint8_t piece[kPiece];
    size_t used = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            if (used + 4 > kPiece) {
                take(static_cast<const uint8_t*>(piece), used);
                used = 0;
            }
            const uint32_t v = memory.read(psm, tbp, tbw, x, y);
            if (words) {
                for (int i = 0; i < 4; ++i) piece[used++] = uint8_t(v >> (8 * i));
            } else {
                piece[used++] = uint8_t(v);
            }
        }
    }
    if (used > 0) take(static_cast<const uint8_t*>(piece), used);
    return true;
}

}  // namespace

bool hd_texture_bytes(const GsMemory& memory, int psm, uint32_t tw, uint32_t th, uint32_t tbp, uint32_t tbw,
                      std::vector<uint8_t>& out) {
    return each_level_piece(memory, psm, tw, th, tbp, tbw,
                            [&](const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); });
}

namespace {

// The keys of one raster, made on demand and hashed straight from GS
// memory. The keys that begin at one level share a running hash: the key of
// m levels from level l continues the key of m - 1 levels. A raster that
// misses a pack is tried under up to 28 of these keys, and hashing each one
// from scratch would read level 0 seven times over.
class RasterKeys {
public:
    RasterKeys(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset)
        : memory_(memory),
          header_(header),
          palette_offset_(palette_offset),
          count_(int(std::min<uint32_t>(header.mip_levels, 7))),
          psm_(int((header.tex0 >> 20) & 0x3F)),
          tw_(int((header.tex0 >> 26) & 0xF)),
          th_(int((header.tex0 >> 30) & 0xF)) {}
    RasterKeys(const RasterKeys&) = delete;
    RasterKeys& operator=(const RasterKeys&) = delete;

    // The key of `levels` (at least 1) consecutive levels from `first_level`,
    // as hd_key.
    bool key(int first_level, int levels, HdKey& key) {
        if (first_level < 0 || first_level >= count_) return false;
        const int n = levels < 1 ? 1 : std::min(levels, count_ - first_level);
        Running& run = running_[first_level];
        if (run.fed > n) run.fed = 0;  // asked for fewer levels than already hashed: start again
        if (run.fed == 0) XXH3_64bits_reset(&run.state);
        for (; run.fed < n; ++run.fed) {
            const int level = first_level + run.fed;
            const MipBuffer buf = mip_buffer(header_, level);
            XXH3_state_t* state = &run.state;
            if (!each_level_piece(
                    memory_, psm_, uint32_t(std::max(tw_ - level, 0)), uint32_t(std::max(th_ - level, 0)), buf.tbp,
                    buf.tbw, [state](const uint8_t* data, size_t size) { XXH3_64bits_update(state, data, size); })) {
                run.fed = 0;
                return false;
            }
        }
        HdKey k;
        k.texture_hash = XXH3_64bits_digest(&run.state);
        k.word = uint32_t(std::max(th_ - first_level, 0)) << 10 | uint32_t(std::max(tw_ - first_level, 0)) << 6 |
                 uint32_t(psm_);
        if (indexed(psm_) && !palette_hash(k.palette_hash)) return false;
        key = k;
        return true;
    }

private:
    struct Running {
        XXH3_state_t state;
        int fed = 0;  // levels hashed into `state`
    };

    // Only a 32-bit palette in the CSM1 layout is hashed; the upper CPSM bits
    // and CSM must be clear.
    bool palette_hash(uint64_t& hash) {
        if ((header_.tex0 >> 52) & 0xF) return false;
        if (!palette_made_) {
            const uint32_t csa = uint32_t((header_.tex0 >> 56) & 0xF);
            const uint32_t base = palette_offset_ + header_.clut_base;
            const int entries = four_bit(psm_) ? 16 : 256;
            std::vector<uint8_t> pal;
            pal.reserve(size_t(entries) * 4);
            for (int i = 0; i < entries; ++i) {
                const uint32_t slot = four_bit(psm_) ? uint32_t(i) + std::min<uint32_t>(csa * 16, 240) : uint32_t(i);
                const uint32_t x = (slot & 7) | ((slot >> 4) & 1) << 3;
                const uint32_t y = ((slot >> 3) & 1) | ((slot >> 4) & 0xE);
                put_le32(pal, memory_.read(kPsmCt32, base, 1, x, y));
            }
            palette_ = xxh3_64(pal.data(), pal.size());
            palette_made_ = true;
        }
        hash = palette_;
        return true;
    }

    const GsMemory& memory_;
    const RasterHeader& header_;
    const uint32_t palette_offset_;
    const int count_, psm_, tw_, th_;
    Running running_[7];
    bool palette_made_ = false;
    uint64_t palette_ = 0;
};

}  // namespace

bool hd_key(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset, int levels, HdKey& key,
            int first_level) {
    RasterKeys keys(memory, header, palette_offset);
    return keys.key(first_level, levels, key);
}

namespace {

// Walks the candidates in lookup order; `visit` returns true to stop. False
// when a key could not be made.
template <typename F>
bool each_candidate(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset, F&& visit) {
    const int count = clamp_levels(header.mip_levels);
    const uint32_t tw = uint32_t((header.tex0 >> 26) & 0xF), th = uint32_t((header.tex0 >> 30) & 0xF);
    // keys[l][m - 1]: made once and reused for every size level.
    auto raster_keys = std::make_unique<RasterKeys>(memory, header, palette_offset);
    HdKey keys[7][7];
    bool made[7][7] = {};
    for (int s = 0; s < count; ++s) {
        for (int l = s; l < count; ++l) {
            for (int m = 1; m <= count - l; ++m) {
                if (!made[l][m - 1]) {
                    if (!raster_keys->key(l, m, keys[l][m - 1])) return false;
                    made[l][m - 1] = true;
                }
                const HdKey& k = keys[l][m - 1];
                HdCandidate c{k.texture_hash, k.palette_hash, sized_word(k.word, tw, th, s), s, l, m};
                if (visit(c)) return true;
            }
        }
    }
    return true;
}

}  // namespace

std::vector<HdCandidate> hd_candidate_keys(const GsMemory& memory, const RasterHeader& header,
                                           uint32_t palette_offset) {
    std::vector<HdCandidate> out;
    each_candidate(memory, header, palette_offset, [&](const HdCandidate& c) {
        out.push_back(c);
        return false;
    });
    return out;
}

bool hd_each_candidate(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset,
                       const std::function<bool(const HdCandidate&)>& stop) {
    return each_candidate(memory, header, palette_offset, stop);
}

const std::string* hd_lookup(const HdPack& pack, const GsMemory& memory, const RasterHeader& header,
                             uint32_t palette_offset, HdCandidate* candidate) {
    if (pack.index.empty()) return nullptr;
    const std::string* found = nullptr;
    each_candidate(memory, header, palette_offset, [&](const HdCandidate& c) {
        found = pack.find(c.key());
        if (found && candidate) *candidate = c;
        return found != nullptr;
    });
    return found;
}

std::string hd_key_name(const HdKey& key) {
    char buf[64];
    if (key.palette_hash != 0)
        std::snprintf(buf, sizeof buf, "%llx-%llx-%08x", (unsigned long long)key.texture_hash,
                      (unsigned long long)key.palette_hash, key.word);
    else
        std::snprintf(buf, sizeof buf, "%llx-%08x", (unsigned long long)key.texture_hash, key.word);
    return buf;
}

namespace {

// What each byte is in a key name: a hex digit's value, or one of these.
constexpr uint8_t kNameDash = 16, kNameDot = 17, kNameOther = 18;

constexpr std::array<uint8_t, 256> name_classes() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[size_t(c)] = c >= '0' && c <= '9'   ? uint8_t(c - '0')
                       : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                       : c == '-'             ? kNameDash
                       : c == '.'             ? kNameDot
                                              : kNameOther;
    }
    return t;
}
constexpr std::array<uint8_t, 256> kNameClass = name_classes();

}  // namespace

// The pack index parses every file name of a pack: one pass over a table
// (digits and letters mixed at random would make branches guess wrong), no
// allocation.
bool parse_hd_name(std::string_view name, HdKey& key) {
    uint64_t parts[3] = {};
    size_t digits[3] = {};
    size_t last = 0;  // the part being read
    for (size_t i = 0;; ++i) {
        if (i == name.size()) return false;  // no dot after the stem
        const uint8_t c = kNameClass[uint8_t(name[i])];
        if (c < 16) {
            if (++digits[last] > 16) return false;
            parts[last] = parts[last] << 4 | c;
            continue;
        }
        if (c == kNameOther || digits[last] == 0) return false;  // an empty part (a leading dot too)
        if (c == kNameDot) break;
        if (++last == 3) return false;  // a fourth part
    }
    // "<hash>-<word>" or "<hash>-<palette>-<word>", the word of 8 digits at most.
    if (last == 0 || digits[last] > 8) return false;
    HdKey k;
    k.texture_hash = parts[0];
    if (last == 2) k.palette_hash = parts[1];
    k.word = uint32_t(parts[last]) & ~0x4000u;
    key = k;
    return true;
}

}  // namespace q9asset
