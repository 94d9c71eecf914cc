// Fixtures of the HD tests: rasters decoded for real, pictures written by
// ImageMagick, and DDS files written by hand where ImageMagick writes none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/image.h"
#include "asset/raster.h"
#include "tests/common/raster_builder.h"

namespace q9test {

// A raster decoded without the hook, with the GS memory that holds it.
struct Decoded {
    std::vector<uint8_t> bytes;
    q9asset::GsMemory gs;
    q9asset::DecodedRaster raster;
};
// Builds and decodes the raster (never offered to a replacer).
void decode_spec(const RasterSpec& spec, Decoded& out);
// The file stem of the raster's plain key (level 0 alone).
std::string key_stem(const Decoded& d);

// A w x h picture of RGBA bytes: colour from x and y, alpha `alpha`.
std::vector<uint8_t> test_picture(int w, int h, uint8_t alpha);

// Writes RGBA bytes through ImageMagick: `format` is the output prefix
// ("PNG32:", "PNG24:") and `defines` are -define values for DDS. True when
// convert succeeded.
bool magick_write(const std::filesystem::path& out, int w, int h, const std::vector<uint8_t>& rgba,
                  const std::string& format = "", const std::vector<std::string>& defines = {});
// What ImageMagick decodes a file to: w x h RGBA bytes; empty on failure.
std::vector<uint8_t> magick_rgba(const std::filesystem::path& file, int w, int h);
// What Pillow decodes a file to (it reads BC7 DDS files, ImageMagick does
// not): w x h RGBA bytes; empty on failure.
std::vector<uint8_t> pillow_rgba(const std::filesystem::path& file, int w, int h);

// A DDS file: `fourcc` (e.g. "DXT1", or "DX10" with `dxgi`), or an
// uncompressed one when fourcc is empty (32-bit, red mask `red_mask`,
// alpha), with `mips` in the header (0: no mip count flag) and `data` after
// the header.
std::vector<uint8_t> dds_file(const std::string& fourcc, int w, int h, int mips, const std::vector<uint8_t>& data,
                              uint32_t dxgi = 0, uint32_t red_mask = 0xFF);

// A PNG of w x h RGBA pixels, all zero: a zlib stream written in the test
// from deflate's repeating blocks of zeros (each after a full flush, so one
// block's bytes serve again), so a 16384 x 16384 picture takes a second's
// fraction to make and about a megabyte on disk.
std::vector<uint8_t> zero_png(uint32_t w, uint32_t h);

// A chain of patterned levels from side x side down to 1 x 1, of RGBA8 or
// BCn blocks; each level's pattern from its own seed, counted on from `seed`.
std::vector<q9asset::Image> mip_chain(int format, int32_t side, uint32_t seed);

// Whether two levels hold the same size, format and bytes.
bool same_level(const q9asset::Image& a, const q9asset::Image& b);

}  // namespace q9test
