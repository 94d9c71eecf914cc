#include "hd/hd_keys.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>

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

bool hd_texture_bytes(const GsMemory& memory, int psm, uint32_t tw, uint32_t th, uint32_t tbp, uint32_t tbw,
                      std::vector<uint8_t>& out) {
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
        out.reserve(out.size() + size_t(width / bw) * (height / bh) * 256);
        for (uint32_t y = 0; y < height; y += bh) {
            for (uint32_t x = 0; x < width; x += bw) {
                uint32_t a = GsMemory::address(psm, tbp, tbw, x, y);
                if (psm == kPsmT4) a /= 2;
                a &= ~255u;
                out.insert(out.end(), mem + a, mem + a + 256);
            }
        }
        return true;
    }
    if (psm == kPsmCt24 || psm == kPsmCt16 || psm == kPsmCt16s) return false;
    const bool words = psm == kPsmCt32;
    out.reserve(out.size() + size_t(width) * height * (words ? 4 : 1));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t v = memory.read(psm, tbp, tbw, x, y);
            if (words)
                put_le32(out, v);
            else
                out.push_back(uint8_t(v));
        }
    }
    return true;
}

bool hd_key(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset, int levels, HdKey& key,
            int first_level) {
    const int count = int(std::min<uint32_t>(header.mip_levels, 7));
    if (first_level < 0 || first_level >= count) return false;
    const int n = levels < 1 ? 1 : std::min(levels, count - first_level);
    const int psm = int((header.tex0 >> 20) & 0x3F);
    const int tw = int((header.tex0 >> 26) & 0xF), th = int((header.tex0 >> 30) & 0xF);
    std::vector<uint8_t> bytes;
    for (int j = 0; j < n; ++j) {
        const int level = first_level + j;
        const MipBuffer buf = mip_buffer(header, level);
        if (!hd_texture_bytes(memory, psm, uint32_t(std::max(tw - level, 0)), uint32_t(std::max(th - level, 0)),
                              buf.tbp, buf.tbw, bytes))
            return false;
    }
    HdKey k;
    k.texture_hash = xxh3_64(bytes.data(), bytes.size());
    k.word =
        uint32_t(std::max(th - first_level, 0)) << 10 | uint32_t(std::max(tw - first_level, 0)) << 6 | uint32_t(psm);
    if (indexed(psm)) {
        // Only a 32-bit palette in the CSM1 layout is hashed; the upper CPSM
        // bits and CSM must be clear.
        if ((header.tex0 >> 52) & 0xF) return false;
        const uint32_t csa = uint32_t((header.tex0 >> 56) & 0xF);
        const uint32_t base = palette_offset + header.clut_base;
        const int entries = four_bit(psm) ? 16 : 256;
        std::vector<uint8_t> pal;
        pal.reserve(size_t(entries) * 4);
        for (int i = 0; i < entries; ++i) {
            const uint32_t slot = four_bit(psm) ? uint32_t(i) + std::min<uint32_t>(csa * 16, 240) : uint32_t(i);
            const uint32_t x = (slot & 7) | ((slot >> 4) & 1) << 3;
            const uint32_t y = ((slot >> 3) & 1) | ((slot >> 4) & 0xE);
            put_le32(pal, memory.read(kPsmCt32, base, 1, x, y));
        }
        k.palette_hash = xxh3_64(pal.data(), pal.size());
    }
    key = k;
    return true;
}

namespace {

// Walks the candidates in lookup order; `visit` returns true to stop. False
// when a key could not be made.
template <typename F>
bool each_candidate(const GsMemory& memory, const RasterHeader& header, uint32_t palette_offset, F&& visit) {
    const int count = clamp_levels(header.mip_levels);
    const uint32_t tw = uint32_t((header.tex0 >> 26) & 0xF), th = uint32_t((header.tex0 >> 30) & 0xF);
    // keys[l][m - 1]: computed once and reused for every size level.
    HdKey keys[7][7];
    bool made[7][7] = {};
    for (int s = 0; s < count; ++s) {
        for (int l = s; l < count; ++l) {
            for (int m = 1; m <= count - l; ++m) {
                if (!made[l][m - 1]) {
                    if (!hd_key(memory, header, palette_offset, m, keys[l][m - 1], l)) return false;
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

bool parse_hex(const std::string& s, size_t max_digits, uint64_t& out) {
    if (s.empty() || s.size() > max_digits) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v << 4 | uint64_t(d);
    }
    out = v;
    return true;
}

}  // namespace

bool parse_hd_name(const std::string& name, HdKey& key) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string stem = name.substr(0, dot);
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t dash = stem.find('-', from);
        parts.push_back(stem.substr(from, dash == std::string::npos ? std::string::npos : dash - from));
        if (dash == std::string::npos || parts.size() > 3) break;
        from = dash + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return false;
    HdKey k;
    uint64_t word = 0;
    if (!parse_hex(parts.front(), 16, k.texture_hash) || !parse_hex(parts.back(), 8, word)) return false;
    if (parts.size() == 3 && !parse_hex(parts[1], 16, k.palette_hash)) return false;
    k.word = uint32_t(word) & ~0x4000u;
    key = k;
    return true;
}

}  // namespace q9asset
