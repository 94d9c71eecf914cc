// BCn block codec and mip chains: decoding BC1, BC2, BC3 and BC7 blocks,
// encoding BC1, BC2 and BC3 over worker threads, the 2:1 downscaler for mip
// levels, and the consistency test of a compressed mip chain.
//
// Formats are the Image::format numbers: 1 BC1 (8-byte blocks), 2 BC2,
// 3 BC3, 7 BC7 (16-byte blocks). A block covers 4 x 4 texels, row by row;
// an image has (w + 3) / 4 blocks per row and (h + 3) / 4 block rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "asset/image.h"

namespace q9asset {

// Decodes one block to 16 texels R G B A. Format 1 is BC1, 7 BC7, 3 BC3, and
// every other number is read as BC2.
void bc_decode_block(int format, const uint8_t* block, uint8_t out[16][4]);

// Decodes one 16-byte BC7 block; a block whose first byte is 0 gives 16
// texels of zero.
void bc7_decode_block(const uint8_t* block, uint8_t out[16][4]);

// Decodes a whole picture into width x height x 4 bytes that the caller
// provides; `blocks` must hold all the picture's blocks.
void bc_decode(int format, const uint8_t* blocks, int width, int height, uint8_t* rgba);

// One 8-byte BC1 colour block for 16 texels. With `allow_alpha` texels of
// alpha below 128 become transparent (three-colour mode); without it the
// block is always in four-colour mode.
void bc_encode_color(const uint8_t texels[16][4], uint8_t* out, bool allow_alpha);

// 16 alpha values as one 8-byte BC3 alpha block.
void bc_encode_alpha(const uint8_t* alpha, uint8_t* out);

// Encodes an RGBA picture: `out` becomes exactly its blocks (8 bytes each for
// format 1, else 16: BC3 for 3, BC2 for any other number). Block rows are
// split over up to `threads` parts (one per 32 pixel rows, pictures taller
// than 60 pixels only), all joined before the call returns.
void bc_encode(int format, const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out, int threads);
void bc_encode(int format, const uint8_t* rgba, int width, int height, BlockBytes& out, int threads);

// The next mip level of an RGBA picture: max(1, w / 2) x max(1, h / 2), a
// 2 x 2 box average when the size halves exactly, bilinear sampling
// otherwise. Only dst's size and pixels change.
void mip_down(const Image& src, Image& dst);

// How many leading levels of a compressed mip chain belong together: a
// level whose mean colour (or, with `check_alpha`, mean alpha) strays too far
// from the level above ends the chain at its position.
size_t bc_consistent_levels(const std::vector<Image>& levels, bool check_alpha);

// Self-test of the BC7 partition and anchor tables.
bool bc7_tables_check();

}  // namespace q9asset
