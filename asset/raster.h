// Game rasters: texture dictionaries, the checked 200-byte raster header, the
// replay of a raster's GIF upload into GS memory, and the decode of every mip
// level to RGBA.
//
//   read_txd              a texture dictionary's directory
//   read_raster_header    the header's fields and checks
//   run_gif               replays GIF packets (PACKED A+D, REGLIST, IMAGE)
//   gs_color_to_rgba8     one GS colour to RGBA8
//   palette_cbp_add       the palette base offset of a palette variant
//   decode_raster*        header, upload, palette and levels; then the HD hook
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "asset/bytes.h"
#include "asset/image.h"

namespace q9asset {

struct GsMemory;

// One texture of a dictionary.
struct TxdEntry {
    uint32_t key = 0;     // as stored
    uint64_t offset = 0;  // position of the raster header in the same buffer
};

constexpr size_t kRasterHeaderSize = 200;
constexpr uint32_t kTxdMagic0 = 0x543C0000;
constexpr uint32_t kTxdMagic1 = 0xBCDEED81;

// The fields read from a raster header at position `offset` of its buffer.
struct RasterHeader {
    uint64_t offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;           // bits per texel as stored (not used here)
    uint8_t cType = 0;            // 4 is a texture
    uint8_t format = 0;           // not used here
    uint32_t upload_offset = 0;   // upload block, relative to `offset`
    uint64_t tex0 = 0;            // GS TEX0 of the texture
    uint32_t clut_base = 0;       // GS block address of the palette
    uint32_t mip_levels = 1;      // 1 to 7 once checked
    uint64_t miptbp1 = 0;         // GS MIPTBP1 (levels 1 to 3)
    uint64_t miptbp2 = 0;         // GS MIPTBP2 (levels 4 to 6)
    uint8_t aux = 0;              // not used here
    uint8_t palette_count = 0;    // palette variants (0 and 1: a single palette)
    std::string name;             // up to 32 printable ASCII characters
    uint32_t transfer_count = 0;  // first word of the upload block
};

// The TEX0 fields the decoder uses.
struct Tex0 {
    uint32_t tbp0 = 0;  // texture base, 256-byte blocks
    uint32_t tbw = 0;   // texture buffer width, 64-pixel units
    int psm = 0;
    uint32_t tw = 0;    // log2 of the width
    uint32_t th = 0;    // log2 of the height
    bool tcc = false;   // the texture's alpha is used
    int cpsm = 0;       // palette PSM
    bool csm2 = false;  // CSM 1: the palette lies as one line
    uint32_t csa = 0;   // palette entry offset / 16 (4-bit modes)
};
Tex0 tex0_fields(uint64_t tex0);

// Where a mip level's texels lie: level 0 from TEX0, 1 to 3 from MIPTBP1,
// 4 to 6 from MIPTBP2.
struct MipBuffer {
    uint32_t tbp = 0;
    uint32_t tbw = 0;
};
MipBuffer mip_buffer(const RasterHeader& h, int level);

struct DecodedRaster {
    RasterHeader header;
    std::vector<Image> levels;   // level 0 first; the HD levels once replaced
    uint8_t max_alpha = 0;       // largest GS alpha of level 0 (128 is opaque)
    bool has_low_alpha = false;  // a level-0 texel below 128 while alpha is used
    // Written only by the HD replacer; the decoder resets them.
    bool hd_applied = false;
    std::vector<Image> ps2_levels;
};

// Reads a dictionary's directory into `out` (emptied first). Fails with
// "not a texture dictionary" or "directory outside the file".
bool read_txd(Bytes b, std::vector<TxdEntry>& out, std::string* err = nullptr);

// Reads and checks the raster header at `pos`. When the 200 bytes are not
// there `out` is left as it was; on the other failures it keeps what was read.
bool read_raster_header(Bytes b, size_t pos, RasterHeader& out, std::string* err = nullptr);

// Replays qwc quadwords of GIF packets starting at `start` into `gs`; stops at
// the end of the buffer.
void run_gif(Bytes b, size_t start, size_t qwc, GsMemory& gs);

// One GS colour of mode `psm` as RGBA8 (R in the lowest byte). Without
// `use_alpha` the GS alpha is 128; alpha 128 and up is 255, below it doubles.
uint32_t gs_color_to_rgba8(int psm, uint32_t value, bool use_alpha);

// The palette base offset of variant 1 to 7 of the raster at `pos`; 0 for the
// base palette or a variant that is not there.
uint32_t palette_cbp_add(Bytes b, size_t pos, int variant);

// Decodes the raster at `pos` with palette variant `variant` (0 the base
// palette), then offers it to the installed HD replacer.
bool decode_raster(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, int variant, std::string* err = nullptr);
// The same with the palette base offset given directly.
bool decode_raster_clut(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, uint32_t cbp_add,
                        std::string* err = nullptr);
// Like decode_raster, but never offered to the HD replacer.
bool decode_raster_ps2(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, int variant, std::string* err = nullptr);
// The body of the three: the HD hook runs only when `hd` is set.
bool decode_raster_core(Bytes b, size_t pos, GsMemory& gs, DecodedRaster& out, uint32_t cbp_add, std::string* err,
                        bool hd);

}  // namespace q9asset
