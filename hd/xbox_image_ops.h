// The picture work of the Xbox texture import: how well an Xbox texture
// agrees with its PS2 twin, the PS2 picture with the Xbox one's fine detail
// added, a car texture's Xbox drawing painted with the PS2 colours, and the
// DDS file of the result. Pure functions over RGBA pictures (width, height
// and 4 bytes a texel, rows from the top); any thread may call them.
//
//   box_down / bilinear / bleed / extend   resizing and edge colour
//   colour_check / detail_transfer         ordinary textures
//   car_map                                car paint textures (P8)
//   encode_dds                             one-level DXT1 or DXT5 file
#pragma once

#include <cstdint>
#include <vector>

#include "asset/image.h"

namespace q9asset::xboximport {

// How an Xbox picture agrees with the PS2 one it would replace.
struct Check {
    double psnr = 0;             // dB
    double gain[3] = {1, 1, 1};  // red, green, blue: PS2 sum over Xbox sum
    bool ok = false;             // close enough to be used
    bool alpha_close = false;    // the Xbox alpha follows the PS2 alpha
    bool opaque = false;         // every PS2 texel has alpha 255
};

struct CarCheck {
    double agree = 0;  // fraction of texels whose index's colour matches the PS2 colour
    double psnr = 0;   // dB, of the mapped picture reduced to the PS2 size
    double off = 0;    // fraction of texels that kept the PS2 colour
    bool clean = false;
};

// Reduces by whole factors (rounded box average); all zero when the size
// is not a whole fraction of the picture's.
Image box_down(const Image& image, int w, int h);
// Resizes with bilinear sampling at texel centres; `wrap` samples across
// the opposite edge instead of clamping.
Image bilinear(const Image& image, int w, int h, bool wrap);
// Gives texels of alpha 7 or less the colour of their covered surroundings
// (16 rounds of spreading, then the covered mean); alpha stays.
Image bleed(const Image& image, bool wrap);
Check colour_check(const Image& ps2, const Image& xbox);
// The PS2 picture at the Xbox size with the Xbox picture's detail added.
Image detail_transfer(const Image& ps2, const Image& xbox, const Check& check, bool wrap);
// The w x h Xbox drawing (its palette indices in row order) painted with the
// PS2 colours each index stands for; empty when the sizes do not fit.
Image car_map(const Image& ps2, const std::vector<uint8_t>& indices, int w, int h, CarCheck& check);
// w x h, the last column and row repeated (or the picture cropped).
Image extend(const Image& image, int w, int h);
// A DDS file of one level: "DXT1" when every alpha is 255 (kind 1), else
// "DXT5" (kind 3), alpha halved to the PS2 range (255 is 128).
std::vector<uint8_t> encode_dds(const Image& image, int* kind = nullptr);

}  // namespace q9asset::xboximport
