// PNG codec for 8-bit RGBA pictures.
//
// The writer stores the pixels in uncompressed deflate blocks (no time spent
// compressing); the reader takes every standard colour type and bit depth,
// Adam7 interlacing, PLTE and tRNS, and rejects damaged files and files whose
// image data is too small for the picture they announce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace q9asset {

// The largest width or height the reader accepts.
constexpr int kPngMaxSide = 16384;

// The bytes of a PNG file (colour type 6, depth 8) of width x height pixels,
// rows from the top, 4 bytes R G B A each. A width or height below 1 makes a
// picture without pixels.
std::vector<uint8_t> encode_png_rgba(int width, int height, const uint8_t* rgba);

// Encodes and writes the file at `path` (UTF-8 text, made a path through
// utf8_clean), replacing any file there as one step (the host writer). False
// when it cannot be written; the file there before is then unchanged.
bool write_png_rgba(const std::string& path, int width, int height, const uint8_t* rgba);

// The picture size in the IHDR chunk, which the PNG standard puts first,
// read without decoding anything; false when the bytes do not begin with a
// PNG signature and a whole IHDR chunk.
bool png_size(const uint8_t* data, size_t size, int& width, int& height);

// Decodes a PNG file to width x height x 4 bytes R G B A (16-bit samples keep
// their high byte). False with a reason in `err` on a bad file; `has_alpha`
// receives whether the picture carries alpha (an alpha channel or a tRNS
// chunk). Both may be null. Width and height keep the header's values after a
// failure, except "bad PNG size", which leaves them 0; `rgba` is then empty.
// A picture wider or taller than `max_side` (at most kPngMaxSide counts) is
// refused before anything of its size is allocated or inflated: "PNG of W x
// H pixels, over the limit of N x N". The image data is inflated row by row
// into the picture: a decode holds the picture and two rows.
bool decode_png(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& rgba,
                std::string* err = nullptr, bool* has_alpha = nullptr, int max_side = kPngMaxSide);

}  // namespace q9asset
