// The Steam artwork's own small PNG codec: 8-bit truecolour pictures with or
// without alpha, never interlaced. The writer makes the grid pictures (and
// the launcher icon's file); the reader decodes the embedded logo and reads
// back written pictures. Pure functions on byte buffers, safe on any thread;
// none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q9launcher::steam_art {

// One picture: 8-bit R G B A, rows from the top, no padding. 0 x 0 with no
// pixels means no picture.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// The largest width or height the reader takes.
inline constexpr int32_t kMaxSide = 16384;

// Decodes an 8-bit RGB or RGBA, non-interlaced PNG (colour type 2 or 6);
// RGB gets alpha 255. CRCs are not checked; a file without IEND reads as far
// as it goes. Empty on failure, with one of these reasons in `error`:
//   "not a PNG file", "no image data", "a chunk runs past the end",
//   "a short IHDR", "not an 8-bit RGB / RGBA non-interlaced PNG",
//   "an image size out of range", "its image data does not inflate",
//   "an unknown row filter"
std::optional<Image> decode_png(const uint8_t* data, size_t size, std::string* error = nullptr);

// The PNG file of the picture: colour type 6 with `alpha`, else 2 (each
// pixel's alpha dropped); per row the filter whose bytes sum smallest, one
// IDAT compressed by zlib at level 6. Empty when compression fails or the
// picture has no pixels.
std::vector<uint8_t> encode_png(const Image& image, bool alpha);

}  // namespace q9launcher::steam_art
