// Texture dictionaries and raster decoding.
//
// [SECTION] Dictionary directory
// [SECTION] Raster header
// [SECTION] GIF replay
// [SECTION] Colours and palettes
// [SECTION] Decoding
#include "asset/raster.h"

#include <algorithm>

#include "asset/gs_memory.h"
#include "asset/hd_hook.h"

namespace q9asset {

namespace {

void set_err(std::string* err, const char* reason) {
    if (err) *err = reason;
}

}  // namespace

// ============================================================================
// [SECTION] Dictionary directory
// ============================================================================
//
//   0  magic 0x543C0000      4  magic 0xBCDEED81
//   8  entry count N        12  directory position D
//   D + 16 i: key (4), unused (4), raster header position (4), unused (4)

bool read_txd(Bytes b, std::vector<TxdEntry>& out, std::string* err) {
    out.clear();
    if (b.size < 8 || b.u32(0) != kTxdMagic0 || b.u32(4) != kTxdMagic1) {
        set_err(err, "not a texture dictionary");
        return false;
    }
    // Short files read the missing fields as 0.
    const uint64_t count = b.u32(8);
    const uint64_t dir = b.u32(12);
    if (dir > b.size || count * 16 > b.size - dir) {
        set_err(err, "directory outside the file");
        return false;
    }
    out.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        const size_t e = size_t(dir + 16 * i);
        out.push_back({b.u32(e), b.u32(e + 8)});
    }
    return true;
}

// ============================================================================
// [SECTION] Raster header
// ============================================================================

Tex0 tex0_fields(uint64_t v) {
    Tex0 t;
    t.tbp0 = uint32_t(v) & 0x3FFF;
    t.tbw = uint32_t(v >> 14) & 0x3F;
    t.psm = int(v >> 20) & 0x3F;
    t.tw = uint32_t(v >> 26) & 0xF;
    t.th = uint32_t(v >> 30) & 0xF;
    t.tcc = (v >> 34) & 1;
    t.cpsm = int(v >> 51) & 0xF;
    t.csm2 = (v >> 55) & 1;
    t.csa = uint32_t(v >> 56) & 0xF;  // the fifth CSA bit does not count here
    return t;
}

MipBuffer mip_buffer(const RasterHeader& h, int level) {
    if (level <= 0) {
        const Tex0 t = tex0_fields(h.tex0);
        return {t.tbp0, t.tbw};
    }
    const uint64_t reg = level <= 3 ? h.miptbp1 : h.miptbp2;
    const int shift = 20 * ((level - 1) % 3);
    return {uint32_t(reg >> shift) & 0x3FFF, uint32_t(reg >> (shift + 14)) & 0x3F};
}

namespace {

// The smallest k with 2^k >= n.
uint32_t ceil_log2(uint32_t n) {
    uint32_t k = 0;
    while ((uint64_t(1) << k) < n) ++k;
    return k;
}

// Up to 32 printable ASCII characters, ended by a zero byte; any other byte
// makes the whole name empty.
std::string read_name(Bytes b, size_t at) {
    std::string name;
    for (size_t i = 0; i < 32; ++i) {
        const uint8_t c = b.u8(at + i);
        if (c == 0) break;
        if (c < 32 || c > 126) return {};
        name.push_back(char(c));
    }
    return name;
}

}  // namespace

bool read_raster_header(Bytes b, size_t pos, RasterHeader& out, std::string* err) {
    if (!b.has(pos, kRasterHeaderSize)) {
        set_err(err, "raster header outside the file");
        return false;
    }
    RasterHeader h;
    h.offset = pos;
    h.width = b.u32(pos + 12);
    h.height = b.u32(pos + 16);
    h.depth = b.u32(pos + 20);
    h.cType = b.u8(pos + 32);
    h.format = b.u8(pos + 35);
    h.upload_offset = b.u32(pos + 36);
    h.tex0 = b.u64(pos + 60);
    h.clut_base = b.u32(pos + 68);
    h.mip_levels = b.u8(pos + 74) / 4 + 1;
    h.miptbp1 = b.u64(pos + 76);
    h.miptbp2 = b.u64(pos + 84);
    h.aux = b.u8(pos + 106);
    h.palette_count = b.u8(pos + 160);
    h.name = read_name(b, pos + 168);
    const size_t upload = pos + h.upload_offset;  // pos < size, so no overflow
    h.transfer_count = b.u32(upload);
    out = std::move(h);

    const Tex0 t = tex0_fields(out.tex0);
    const char* reason = nullptr;
    if (out.cType != 4) {
        reason = "cType is not 4 (texture)";
    } else if (out.width == 0 || out.height == 0 || out.width > 2048 || out.height > 2048) {
        reason = "bad raster size";
    } else if (psm_bits(t.psm) == 0) {
        reason = "unknown TEX0 PSM";
    } else if (t.tw != ceil_log2(out.width) || t.th != ceil_log2(out.height)) {
        reason = "TEX0 TW/TH disagree with the raster size";
    } else if (out.mip_levels >= 8) {
        reason = "more than 7 mip levels";
    } else if (out.upload_offset == 0 || !b.has(upload, 16)) {
        reason = "no upload block";
    } else if (out.transfer_count < 1 || out.transfer_count > 16 ||
               !b.has(upload, 16 + 64 * size_t(out.transfer_count))) {
        reason = "bad upload transfer count";
    }
    if (reason) {
        set_err(err, reason);
        return false;
    }
    return true;
}

// ============================================================================
// [SECTION] GIF replay
// ============================================================================
//
// A GIF tag is one quadword: NLOOP bits 0..14, FLG bits 58..59, NREG bits
// 60..63 (0 means 16), and the register descriptors in the high doubleword.
// Only what an upload needs is emulated: the transfer registers written by
// A+D, and IMAGE data. The EOP bit is not looked at: the whole count runs.

namespace {

constexpr uint8_t kGsBitbltbuf = 0x50;
constexpr uint8_t kGsTrxpos = 0x51;
constexpr uint8_t kGsTrxreg = 0x52;
constexpr uint8_t kGsTrxdir = 0x53;
constexpr uint32_t kGifAd = 0xE;

void write_register(GsMemory& gs, uint8_t reg, uint64_t value) {
    switch (reg) {
        case kGsBitbltbuf: gs.set_bitbltbuf(value); break;
        case kGsTrxpos: gs.set_trxpos(value); break;
        case kGsTrxreg: gs.set_trxreg(value); break;
        case kGsTrxdir:
            if ((value & 3) == 0) gs.start_transfer();  // host to local
            break;
        default: break;
    }
}

}  // namespace

void run_gif(Bytes b, size_t start, size_t qwc, GsMemory& gs) {
    // Positions past the end (or past SIZE_MAX) are simply not there.
    auto at = [&](size_t q) -> size_t {
        if (q > (SIZE_MAX - start) / 16) return SIZE_MAX;
        return start + 16 * q;
    };
    size_t q = 0;
    while (q < qwc) {
        const size_t tag = at(q);
        if (!b.has(tag, 16)) return;
        const uint64_t lo = b.u64(tag);
        const uint64_t regs = b.u64(tag + 8);
        const uint64_t nloop = lo & 0x7FFF;
        const uint32_t flg = uint32_t(lo >> 58) & 3;
        uint64_t nreg = lo >> 60;
        if (nreg == 0) nreg = 16;
        ++q;

        if (flg == 1) {  // REGLIST: 64-bit registers, two a quadword
            const uint64_t skip = (nloop * nreg + 1) / 2;
            if (skip >= qwc - q) return;
            q += size_t(skip);
            continue;
        }
        if (flg >= 2) {  // IMAGE
            const size_t n = size_t(std::min<uint64_t>(nloop, qwc - q));
            const size_t data = at(q);
            if (n > 0 && data != SIZE_MAX && n <= (SIZE_MAX - data) / 16 && b.has(data, 16 * n))
                gs.transfer(b.data + data, 16 * n);
            q += n;
            continue;
        }
        // PACKED: NLOOP times NREG quadwords.
        for (uint64_t loop = 0; loop < nloop; ++loop) {
            for (uint64_t r = 0; r < nreg; ++r) {
                const size_t qw = at(q);
                if (q >= qwc || !b.has(qw, 16)) return;
                ++q;
                if (((regs >> (4 * r)) & 0xF) == kGifAd) write_register(gs, b.u8(qw + 8), b.u64(qw));
            }
        }
    }
}

// ============================================================================
// [SECTION] Colours and palettes
// ============================================================================

namespace {

inline bool is_16bit(int psm) { return psm == kPsmCt16 || psm == kPsmCt16s; }

inline uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }

// The alpha the decoder keeps for the statistics: 128 is opaque. CT24 has no
// alpha in memory and counts as opaque, as it is drawn.
inline uint32_t stats_alpha(int psm, uint32_t value) {
    if (is_16bit(psm)) return (value & 0x8000) ? 128 : 0;
    if (psm == kPsmCt24) return 128;
    return value >> 24;
}

}  // namespace

uint32_t gs_color_to_rgba8(int psm, uint32_t value, bool use_alpha) {
    uint32_t r, g, bl, a;
    if (is_16bit(psm)) {
        r = expand5(value & 31);
        g = expand5((value >> 5) & 31);
        bl = expand5((value >> 10) & 31);
        a = (value & 0x8000) ? 128 : 0;
    } else {
        r = value & 0xFF;
        g = (value >> 8) & 0xFF;
        bl = (value >> 16) & 0xFF;
        a = psm == kPsmCt24 ? 128 : value >> 24;
    }
    if (!use_alpha) a = 128;
    a = a >= 128 ? 255 : 2 * a;
    return r | g << 8 | bl << 16 | a << 24;
}

uint32_t palette_cbp_add(Bytes b, size_t pos, int variant) {
    if (variant < 1 || variant > 7 || pos > b.size) return 0;
    if (variant >= b.u8(pos + 160)) return 0;
    const size_t table = pos + 144;
    if (!b.has(table, 17)) return 0;
    return b.u16(table + 2 * size_t(variant));
}

// ============================================================================
// [SECTION] Decoding
// ============================================================================

namespace {

// Upload block: transfer count at U, then 64-byte transfer entries from U+16.
// Each entry: a DMAcnt tag (ID 1) whose GIF data follows it at E+16, and at
// E+48 a DMAref tag (ID 3) whose GIF data lies at P + the word at E+52.
constexpr uint32_t kDmaCnt = 1;
constexpr uint32_t kDmaRef = 3;

bool replay_upload(Bytes b, const RasterHeader& h, GsMemory& gs, std::string* err) {
    const size_t pos = size_t(h.offset);
    const size_t upload = pos + h.upload_offset;
    for (uint32_t i = 0; i < h.transfer_count; ++i) {
        const size_t e = upload + 16 + 64 * size_t(i);
        const uint32_t cnt = b.u32(e);
        const uint32_t ref = b.u32(e + 48);
        if (!b.has(e + 48, 4) || ((cnt >> 28) & 7) != kDmaCnt || ((ref >> 28) & 7) != kDmaRef) {
            set_err(err, "upload chain is not DMAcnt + DMAref");
            return false;
        }
        run_gif(b, e + 16, cnt & 0xFFFF, gs);
        const size_t src = pos + b.u32(e + 52);
        const size_t qwc = ref & 0xFFFF;
        if (!b.has(src, 16 * qwc)) {
            set_err(err, "upload source outside the file");
            return false;
        }
        run_gif(b, src, qwc, gs);
    }
    return true;
}

struct Palette {
    uint32_t rgba[256] = {};
    uint8_t alpha[256] = {};  // GS alpha for the statistics
};

void read_palette(const GsMemory& gs, const RasterHeader& h, const Tex0& t, uint32_t cbp_add, Palette& pal) {
    const bool four_bit = psm_bits(t.psm) == 4 || t.psm == kPsmT4hl || t.psm == kPsmT4hh;
    const int count = four_bit ? 16 : 256;
    const uint32_t base = h.clut_base + cbp_add;
    for (int i = 0; i < count; ++i) {
        uint32_t value;
        if (t.csm2) {
            // CSM2: the palette is one line of a 256-pixel-wide buffer.
            value = gs.read(t.cpsm, base, 4, uint32_t(i), 0);
        } else {
            // CSM1: 8 x 2 blocks of entries, laid so that entries 8..15 and
            // 16..23 swap places; the 4-bit modes pick one 16-entry group
            // with CSA.
            const uint32_t j = four_bit ? uint32_t(i) + 16 * t.csa : uint32_t(i);
            const uint32_t x = (j % 8) + 8 * ((j >> 4) & 1);
            const uint32_t y = ((j >> 3) & 1) + 2 * (j / 32);
            value = gs.read(t.cpsm, base, 1, x, y);
        }
        pal.rgba[i] = gs_color_to_rgba8(t.cpsm, value, t.tcc);
        pal.alpha[i] = uint8_t(stats_alpha(t.cpsm, value));
    }
}

inline bool is_indexed(int psm) {
    return psm == kPsmT8 || psm == kPsmT8h || psm == kPsmT4 || psm == kPsmT4hl || psm == kPsmT4hh;
}

inline void put_rgba(uint8_t* p, uint32_t c) {
    p[0] = uint8_t(c);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c >> 16);
    p[3] = uint8_t(c >> 24);
}

struct LevelStats {
    uint32_t max_alpha = 0;
    bool low_alpha = false;
};

// Reads one level texel by texel; `stats` (level 0 with TCC only) collects
// the GS alphas.
template <int Psm>
void decode_level(const uint8_t* mem, MipBuffer buf, const Palette& pal, bool tcc, Image& img, LevelStats* stats) {
    constexpr bool indexed = Psm == kPsmT8 || Psm == kPsmT8h || Psm == kPsmT4 || Psm == kPsmT4hl || Psm == kPsmT4hh;
    constexpr int L = gs_detail::layout<Psm>();
    constexpr uint32_t page_w = gs_detail::kPageW<L>;
    constexpr uint32_t page_h = gs_detail::kPageH<L>;
    const bool small = img.width <= 2048 && img.height <= 2048;  // as gs_page_origin needs
    uint8_t* p = img.rgba.data();
    uint32_t max_alpha = 0, min_alpha = 255;
    auto put = [&](uint32_t v) {
        uint32_t alpha;
        if constexpr (indexed) {
            put_rgba(p, pal.rgba[v & 0xFF]);
            alpha = pal.alpha[v & 0xFF];
        } else {
            put_rgba(p, gs_color_to_rgba8(Psm, v, tcc));
            alpha = stats_alpha(Psm, v);
        }
        max_alpha = std::max(max_alpha, alpha);
        min_alpha = std::min(min_alpha, alpha);
        p += 4;
    };
    for (uint32_t y = 0; y < uint32_t(img.height); ++y) {
        // A row a page at a time, by gs_address's fast path where it holds.
        const uint16_t* in_page = &gs_detail::kPageTable<L>.at[(y % page_h) * page_w];
        for (uint32_t x = 0; x < uint32_t(img.width);) {
            const uint32_t end = std::min(uint32_t(img.width), (x / page_w + 1) * page_w);
            uint32_t origin;
            if (small && gs_page_origin<Psm>(buf.tbp, buf.tbw, x, y, &origin)) {
                for (; x < end; ++x) put(gs_read_at<Psm>(mem, origin + in_page[x % page_w]));
            } else {
                for (; x < end; ++x) put(gs_read<Psm>(mem, buf.tbp, buf.tbw, x, y));
            }
        }
    }
    if (stats) {
        stats->max_alpha = std::max(stats->max_alpha, max_alpha);
        if (min_alpha < 128) stats->low_alpha = true;
    }
}

}  // namespace

bool decode_raster_core(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, uint32_t cbp_add, std::string* err,
                        bool hd) {
    out = DecodedRaster{};
    if (!read_raster_header(b, pos, out.header, err)) return false;
    const RasterHeader& h = out.header;
    gs.clear();
    if (!replay_upload(b, h, gs, err)) return false;

    const Tex0 t = tex0_fields(h.tex0);
    const bool indexed = is_indexed(t.psm);
    Palette pal;
    if (indexed) read_palette(gs, h, t, cbp_add, pal);

    LevelStats stats;
    out.levels.reserve(h.mip_levels);
    for (uint32_t level = 0; level < h.mip_levels; ++level) {
        Image img;
        img.width = int32_t(std::max<uint32_t>(1, h.width >> level));
        img.height = int32_t(std::max<uint32_t>(1, h.height >> level));
        img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
        const bool keep_stats = level == 0 && t.tcc;
        gs_dispatch(t.psm, [&](auto p) {
            decode_level<decltype(p)::value>(gs.mem.data(), mip_buffer(h, int(level)), pal, t.tcc, img,
                                             keep_stats ? &stats : nullptr);
        });
        out.levels.push_back(std::move(img));
    }
    // Without TCC the texture is drawn opaque whatever its memory holds.
    out.max_alpha = uint8_t(t.tcc ? stats.max_alpha : 128);
    out.has_low_alpha = stats.low_alpha;

    if (hd) {
        if (HdHook* replacer = hd_textures()) replacer->apply(gs, out, cbp_add);
    }
    return true;
}

bool decode_raster(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, int variant, std::string* err) {
    return decode_raster_core(b, pos, gs, out, palette_cbp_add(b, pos, variant), err, true);
}

bool decode_raster_clut(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, uint32_t cbp_add, std::string* err) {
    return decode_raster_core(b, pos, gs, out, cbp_add, err, true);
}

bool decode_raster_ps2(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, int variant, std::string* err) {
    return decode_raster_core(b, pos, gs, out, palette_cbp_add(b, pos, variant), err, false);
}

}  // namespace q9asset
