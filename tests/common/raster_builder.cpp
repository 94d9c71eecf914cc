/*
 * Encodes GS register values, GIF packets and pixels as little-endian bytes and assembles them
 * into rasters and texture dictionaries. ByteWriter appends at the end, while the set_ functions
 * patch bytes that exist already; the builders reserve headers and tables first and fill them once
 * offsets are known. A texture goes from texture(), which describes it and its palette as uploads,
 * through build_raster() to build_txd().
 */
#include "tests/common/raster_builder.h"

#include <algorithm>

#include "asset/gs_memory.h"

namespace q9test {

void ByteWriter::u16(uint16_t v) {
    u8(uint8_t(v));
    u8(uint8_t(v >> 8));
}
// The low half goes first, so 0x11223344 is written as 44 33 22 11.
void ByteWriter::u32(uint32_t v) {
    u16(uint16_t(v));
    u16(uint16_t(v >> 16));
}
void ByteWriter::u64(uint64_t v) {
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}
void ByteWriter::align(size_t n) {
    while (bytes.size() % n) bytes.push_back(0);
}

// at() throws when the position lies past the end, so a patch never grows the buffer; the space
// must have been reserved.
void set_u8(std::vector<uint8_t>& b, size_t at, uint8_t v) { b.at(at) = v; }
void set_u16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    set_u8(b, at, uint8_t(v));
    set_u8(b, at + 1, uint8_t(v >> 8));
}
void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    set_u16(b, at, uint16_t(v));
    set_u16(b, at + 2, uint16_t(v >> 16));
}
void set_u64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    set_u32(b, at, uint32_t(v));
    set_u32(b, at + 4, uint32_t(v >> 32));
}

// Only the destination fields are filled; the low 32 bits, which describe a source in GS memory,
// stay zero. Each value is cut to its field's width, so one that is too large wraps instead of
// spilling into its neighbour.
uint64_t bitbltbuf(uint32_t dbp, uint32_t dbw, int dpsm) {
    return uint64_t(dbp & 0x3FFF) << 32 | uint64_t(dbw & 0x3F) << 48 | uint64_t(dpsm & 0x3F) << 56;
}
uint64_t trxpos(uint32_t dsax, uint32_t dsay) { return uint64_t(dsax & 0x7FF) << 32 | uint64_t(dsay & 0x7FF) << 48; }
uint64_t trxreg(uint32_t rrw, uint32_t rrh) { return uint64_t(rrw & 0xFFF) | uint64_t(rrh & 0xFFF) << 32; }

// tw and th are base-2 logarithms of the size. Bits 35 to 50, which hold the texture function and
// the palette base in the GS register, stay zero; build_raster stores the palette base separately
// from clut_base.
uint64_t tex0_value(const q9asset::Tex0& t) {
    return uint64_t(t.tbp0 & 0x3FFF) | uint64_t(t.tbw & 0x3F) << 14 | uint64_t(t.psm & 0x3F) << 20 |
           uint64_t(t.tw & 0xF) << 26 | uint64_t(t.th & 0xF) << 30 | uint64_t(t.tcc) << 34 |
           uint64_t(t.cpsm & 0xF) << 51 | uint64_t(t.csm2) << 55 | uint64_t(t.csa & 0x1F) << 56;
}

// Each level takes 20 bits, 14 for the base and 6 for the width, so the second level's base starts
// at bit 20 and its width at bit 34.
uint64_t miptbp(const q9asset::MipBuffer (&levels)[3]) {
    uint64_t v = 0;
    for (int i = 0; i < 3; ++i)
        v |= (uint64_t(levels[i].tbp & 0x3FFF) | uint64_t(levels[i].tbw & 0x3F) << 14) << (20 * i);
    return v;
}

void gif_tag(ByteWriter& w, uint32_t nloop, int flg, uint32_t nreg, uint64_t regs, bool eop) {
    w.u64(uint64_t(nloop & 0x7FFF) | uint64_t(eop) << 15 | uint64_t(flg & 3) << 58 | uint64_t(nreg & 0xF) << 60);
    w.u64(regs);
}

// Each register needs a descriptor nibble 0xE, so three registers give 0xEEE and take four
// quadwords with the tag. At most 16 fit, as the descriptor has 64 bits; a count of 16 is encoded
// as 0.
void gif_packed_ad(ByteWriter& w, const std::vector<GsReg>& regs) {
    uint64_t desc = 0;
    for (size_t i = 0; i < regs.size(); ++i) desc |= uint64_t(0xE) << (4 * i);
    gif_tag(w, 1, kGifPacked, uint32_t(regs.size()), desc);
    for (const GsReg& r : regs) {
        w.u64(r.value);
        w.u64(r.addr);
    }
}

// The tag counts whole quadwords: 20 bytes give 2, with 12 zero bytes of padding. The writer must
// stand on a 16-byte boundary on entry, since align() counts from the start of the buffer and not
// of the data.
void gif_image(ByteWriter& w, const std::vector<uint8_t>& data) {
    const size_t qwc = (data.size() + 15) / 16;
    gif_tag(w, uint32_t(qwc), kGifImage, 0, 0);
    w.put(data);
    w.align(16);
}

// Values are packed without padding between rows. For 4-bit formats the first pixel takes the low
// nibble and an odd last one gets a zero partner: 1, 2, 3 become 0x21, 0x03.
std::vector<uint8_t> pack_pixels(int psm, const std::vector<uint32_t>& values) {
    ByteWriter w;
    switch (psm) {
        case q9asset::kPsmT4:
        case q9asset::kPsmT4hl:
        case q9asset::kPsmT4hh:
            for (size_t i = 0; i < values.size(); i += 2) {
                const uint32_t hi = i + 1 < values.size() ? values[i + 1] : 0;
                w.u8(uint8_t((values[i] & 0xF) | (hi & 0xF) << 4));
            }
            break;
        case q9asset::kPsmT8:
        case q9asset::kPsmT8h:
            for (uint32_t v : values) w.u8(uint8_t(v));
            break;
        case q9asset::kPsmCt16:
        case q9asset::kPsmCt16s:
            for (uint32_t v : values) w.u16(uint16_t(v));
            break;
        case q9asset::kPsmCt24:
            for (uint32_t v : values) {
                w.u16(uint16_t(v));
                w.u8(uint8_t(v >> 16));
            }
            break;
        default:
            for (uint32_t v : values) w.u32(v);
            break;
    }
    return w.bytes;
}

namespace {

// The write to 0x53 starts the transfer from the host, so it comes last, after position and size.
// The destination buffer (0x50) must have been set before this packet.
void upload_registers(ByteWriter& w, const Upload& u) {
    gif_packed_ad(w, {{0x51, trxpos(u.dx, u.dy)}, {0x52, trxreg(u.w, u.h)}, {0x53, 0}});
}

}  // namespace

// One continuous stream for a single upload; build_raster instead keeps the 0x50 packet in its
// entry table, apart from the pixels.
std::vector<uint8_t> gif_upload(const Upload& u) {
    ByteWriter w;
    gif_packed_ad(w, {{0x50, bitbltbuf(u.dbp, u.dbw, u.psm)}});
    upload_registers(w, u);
    gif_image(w, pack_pixels(u.psm, u.pixels));
    return w.bytes;
}

BuiltRaster build_raster(const RasterSpec& spec) {
    q9asset::Tex0 t = spec.tex0;
    // Any tw and th in the spec are replaced by the smallest powers of two that cover the size: 12
    // x 10 gives 4 and 4, for 16 x 16.
    t.tw = 0;
    while ((1u << t.tw) < spec.width) ++t.tw;
    t.th = 0;
    while ((1u << t.th) < spec.height) ++t.th;

    BuiltRaster out;
    ByteWriter w;
    w.bytes.resize(q9asset::kRasterHeaderSize);
    w.align(16);
    out.upload = w.size();
    // A reference to the vector itself, so it stays valid when later appends move the storage.
    std::vector<uint8_t>& b = w.bytes;

    // Header.
    set_u32(b, 12, spec.width);
    set_u32(b, 16, spec.height);
    set_u32(b, 20, uint32_t(q9asset::psm_bits(t.psm)));
    set_u8(b, 32, spec.cType);
    set_u32(b, 36, uint32_t(out.upload));
    set_u64(b, 60, tex0_value(t));
    set_u32(b, 68, spec.clut_base);
    // The count of levels beyond the first, from bit 2 upwards: one level gives 0, three give 8.
    set_u8(b, 74, uint8_t((spec.mip_levels - 1) * 4));
    set_u64(b, 76, spec.miptbp1);
    set_u64(b, 84, spec.miptbp2);
    for (int v = 0; v < 8; ++v) set_u16(b, 144 + 2 * size_t(v), spec.palette_offsets[v]);
    set_u8(b, 160, spec.palette_count);
    // Longer names are cut at 32 bytes, and a name that fills the field has no zero after it.
    for (size_t i = 0; i < spec.name.size() && i < 32; ++i) set_u8(b, 168 + i, uint8_t(spec.name[i]));

    // Upload block and its transfer entries.
    const size_t n = spec.uploads.size();
    w.u32(uint32_t(n));
    w.align(16);
    // Reserves a 16-byte block header and 64 bytes per upload before any pixels are appended; with
    // two uploads the first source starts 144 bytes into the block.
    w.bytes.resize(out.upload + 16 + 64 * n);
    for (size_t i = 0; i < n; ++i) {
        const Upload& u = spec.uploads[i];
        w.align(16);
        const size_t src = w.size();
        upload_registers(w, u);
        gif_image(w, pack_pixels(u.psm, u.pixels));
        // Covers registers and pixels: a 12 x 10 CT32 picture has 4 quadwords of registers, 1
        // image tag and 30 of pixels, 35 in all.
        const uint32_t src_qwc = uint32_t((w.size() - src) / 16);
        out.sources.push_back(src);

        ByteWriter cnt;  // two quadwords: fits between the two tags
        gif_packed_ad(cnt, {{0x50, bitbltbuf(u.dbp, u.dbw, u.psm)}});
        const size_t e = out.entry(i);
        // A DMA tag of kind cnt, whose data follows it directly: the two quadwords copied in at e
        // + 16.
        set_u32(b, e, 1u << 28 | uint32_t(cnt.size() / 16));
        std::copy(cnt.bytes.begin(), cnt.bytes.end(), b.begin() + ptrdiff_t(e + 16));
        // A DMA tag of kind ref, whose data lies elsewhere. The address is an offset from the
        // start of the raster, not a memory address.
        set_u32(b, e + 48, 3u << 28 | src_qwc);
        set_u32(b, e + 52, uint32_t(src));
    }
    out.bytes = std::move(w.bytes);
    return out;
}

std::vector<uint8_t> build_txd(const std::vector<TxdItem>& items) {
    ByteWriter w;
    w.u32(q9asset::kTxdMagic0);
    w.u32(q9asset::kTxdMagic1);
    w.u32(uint32_t(items.size()));
    w.u32(16);
    w.bytes.resize(16 + 16 * items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Aligning comes before the offset is recorded, so the directory points at the raster and
        // not at its padding. With two items the first raster starts at 16 + 32 = 48.
        w.align(16);
        set_u32(w.bytes, 16 + 16 * i, items[i].key);
        set_u32(w.bytes, 16 + 16 * i + 8, uint32_t(w.size()));
        w.put(items[i].raster);
    }
    return w.bytes;
}

Upload palette_upload(int tex_psm, int cpsm, uint32_t cbp, const std::vector<uint32_t>& entries, bool csm2,
                      uint32_t csa) {
    const bool four_bit = tex_psm == q9asset::kPsmT4 || tex_psm == q9asset::kPsmT4hl || tex_psm == q9asset::kPsmT4hh;
    Upload u;
    u.psm = cpsm;
    u.dbp = cbp;
    if (csm2) {
        // One line of a 256-pixel-wide buffer.
        u.dbw = 4;
        u.w = uint32_t(entries.size());
        u.h = 1;
        u.pixels = entries;
        return u;
    }
    u.dbw = 1;
    if (four_bit) {
        // A 4-bit palette: an 8 x 2 group, placed by CSA.
        u.dx = 8 * (csa & 1);
        // Two groups stand side by side and each pair lies two lines lower: csa 5 gives dx 8 and
        // dy 4.
        u.dy = 2 * ((csa & 0xF) >> 1);
        u.w = 8;
        u.h = 2;
        u.pixels = entries;
        // Missing entries become zero and those past the sixteenth are dropped.
        u.pixels.resize(16);
        return u;
    }
    // 256 entries in 16 x 16, where entries 8..15 and 16..23 of every 32 swap.
    u.w = 16;
    u.h = 16;
    u.pixels.assign(256, 0);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // Finds the entry for each place: x 8, y 0 takes entry 16, and x 0, y 1 takes entry 8.
            // Places beyond the given entries stay zero.
            const uint32_t j = (x & 7) | ((x >> 3) & 1) << 4 | (y & 1) << 3 | (y >> 1) << 5;
            if (j < entries.size()) u.pixels[y * 16 + x] = entries[j];
        }
    }
    return u;
}

// Counts in units of 64 pixels, rounded up. PSMT8 and PSMT4 need an even count of at least 2, so
// 12 pixels give 2 and 130 give 4, where CT32 gives 1 and 3.
uint32_t buffer_width(int psm, uint32_t width) {
    uint32_t bw = (width + 63) / 64;
    if (psm == q9asset::kPsmT8 || psm == q9asset::kPsmT4) bw = std::max<uint32_t>(2, (bw + 1) & ~1u);
    return bw;
}

RasterSpec texture(int psm, uint32_t width, uint32_t height, const std::vector<uint32_t>& texels, bool tcc, int cpsm,
                   const std::vector<uint32_t>& palette, bool csm2, uint32_t csa) {
    RasterSpec s;
    s.width = width;
    s.height = height;
    s.tex0.psm = psm;
    s.tex0.tbw = buffer_width(psm, width);
    s.tex0.tcc = tcc;
    s.tex0.cpsm = cpsm;
    s.tex0.csm2 = csm2;
    s.tex0.csa = csa;
    s.clut_base = kTestClutBase;
    Upload tex;
    tex.psm = psm;
    // Upload and tex0 must share one buffer width, or the texels would be read back from other
    // places than they were written to.
    tex.dbw = s.tex0.tbw;
    tex.w = width;
    tex.h = height;
    tex.pixels = texels;
    s.uploads.push_back(tex);
    // The palette is written to the same base that clut_base names; without palette entries there
    // is only the texel upload.
    if (!palette.empty()) s.uploads.push_back(palette_upload(psm, cpsm, kTestClutBase, palette, csm2, csa));
    return s;
}

}  // namespace q9test
