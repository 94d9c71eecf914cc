// Builds synthetic game rasters and texture dictionaries for tests: DMA
// chains of DMAcnt + DMAref transfers whose GIF packets (PACKED A+D register
// writes and IMAGE data) upload texels and palettes into GS memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/raster.h"

namespace q9test {

// Appends little-endian values.
struct ByteWriter {
    std::vector<uint8_t> bytes;

    size_t size() const { return bytes.size(); }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void put(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
    void align(size_t n);  // zero bytes up to a multiple of n
};

// Overwrites a little-endian value inside a buffer (which must hold it).
void set_u8(std::vector<uint8_t>& b, size_t at, uint8_t v);
void set_u16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void set_u32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void set_u64(std::vector<uint8_t>& b, size_t at, uint64_t v);

// GS registers as an upload writes them.
uint64_t bitbltbuf(uint32_t dbp, uint32_t dbw, int dpsm);
uint64_t trxpos(uint32_t dsax, uint32_t dsay);
uint64_t trxreg(uint32_t rrw, uint32_t rrh);
uint64_t tex0_value(const q9asset::Tex0& t);
// One MIPTBP register from three (base, width) pairs.
uint64_t miptbp(const q9asset::MipBuffer (&levels)[3]);

// GIF packets. FLG: 0 PACKED, 1 REGLIST, 2 IMAGE.
constexpr int kGifPacked = 0;
constexpr int kGifReglist = 1;
constexpr int kGifImage = 2;
struct GsReg {
    uint8_t addr;
    uint64_t value;
};
// A GIF tag's two doublewords.
void gif_tag(ByteWriter& w, uint32_t nloop, int flg, uint32_t nreg, uint64_t regs, bool eop = true);
// PACKED, NLOOP 1, one A+D quadword per register.
void gif_packed_ad(ByteWriter& w, const std::vector<GsReg>& regs);
// IMAGE tag and data, padded to whole quadwords.
void gif_image(ByteWriter& w, const std::vector<uint8_t>& data);

// Pixel values packed as IMAGE data of mode `psm` (4-bit pixels two a byte,
// low nibble first; CT24 three bytes a pixel).
std::vector<uint8_t> pack_pixels(int psm, const std::vector<uint32_t>& values);

// One rectangle uploaded host to local; `pixels` are row by row.
struct Upload {
    int psm = q9asset::kPsmCt32;
    uint32_t dbp = 0, dbw = 1;
    uint32_t dx = 0, dy = 0, w = 0, h = 0;
    std::vector<uint32_t> pixels;
};

// The GIF data of a whole upload: PACKED with BITBLTBUF, TRXPOS, TRXREG and
// TRXDIR, then IMAGE.
std::vector<uint8_t> gif_upload(const Upload& u);

struct RasterSpec {
    uint32_t width = 1, height = 1;
    q9asset::Tex0 tex0;  // tw and th are set from width and height
    uint64_t miptbp1 = 0, miptbp2 = 0;
    uint32_t mip_levels = 1;  // stored as (mip_levels - 1) * 4
    uint32_t clut_base = 0;
    std::string name;
    uint8_t cType = 4;
    uint8_t palette_count = 0;
    uint16_t palette_offsets[8] = {};
    // One transfer entry each: the DMAcnt's data sets BITBLTBUF, the DMAref's
    // data sets TRXPOS, TRXREG and TRXDIR and carries the IMAGE data.
    std::vector<Upload> uploads;
};

struct BuiltRaster {
    std::vector<uint8_t> bytes;  // the raster header at 0
    size_t upload = 0;           // the upload block, relative to the header
    size_t entry(size_t i) const { return upload + 16 + 64 * i; }
    std::vector<size_t> sources;  // where each DMAref's data lies
};
BuiltRaster build_raster(const RasterSpec& spec);

// A dictionary of the given rasters, in order, each at a 16-byte boundary.
struct TxdItem {
    uint32_t key = 0;
    std::vector<uint8_t> raster;
};
std::vector<uint8_t> build_txd(const std::vector<TxdItem>& items);

// Helpers to lay out a texture and its palette the way the game does.
// The upload of the palette of a texture of mode `tex_psm`: a CSM1 palette
// of 256 entries (16 entries at group `csa` for the 4-bit modes), or a CSM2
// line. Missing entries are 0.
Upload palette_upload(int tex_psm, int cpsm, uint32_t cbp, const std::vector<uint32_t>& entries, bool csm2,
                      uint32_t csa = 0);
// A buffer width (64-pixel units) that holds `width` texels of mode `psm`;
// even for the 8- and 4-bit layouts, whose pages are 128 wide.
uint32_t buffer_width(int psm, uint32_t width);

// A one-level texture: texels at block 0, the palette (when given) at
// `kTestClutBase`.
constexpr uint32_t kTestClutBase = 0x3000;
RasterSpec texture(int psm, uint32_t width, uint32_t height, const std::vector<uint32_t>& texels, bool tcc = true,
                   int cpsm = q9asset::kPsmCt32, const std::vector<uint32_t>& palette = {}, bool csm2 = false,
                   uint32_t csa = 0);

}  // namespace q9test
