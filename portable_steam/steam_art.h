// The Steam artwork, painted procedurally: the cover (600 x 900), the wide
// capsule (920 x 430) and the hero (1920 x 620), each a dark background
// with a warm glow, soft light streaks, a vignette and, on the cover and the
// wide capsule, the title logo with a drop shadow; the cover also has a road
// running into a glowing horizon. The logo picture itself (920 x 459 RGBA)
// is embedded in the program and handed to Steam as stored.
//
// Everything is fixed: sizes, constants and random seeds, so every call
// returns the same picture. The pictures share nothing writable; only the
// decoded logo is process-wide, decoded once, thread-safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "portable_steam/steam_png.h"

namespace q9port {

// The embedded logo's PNG file, made into the program at build time from
// portable_steam/steam_logo.png.
extern const uint8_t kSteamLogoPng[];
extern const size_t kSteamLogoPngSize;

}  // namespace q9port

namespace q9launcher::steam_art {

// A painting surface: RGB intensities, nominally 0 .. 1 but free to exceed
// 1 (compressed by a soft shoulder when made into an Image); rows from the
// top, all 0 at the start.
struct Canvas {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> rgb;  // width * height * 3

    Canvas() = default;
    Canvas(int32_t w, int32_t h) : width(w), height(h), rgb(size_t(w) * size_t(h) * 3, 0.0f) {}
};

// The look of one picture: the glow's centre and radii (which also set the
// streaks' brightness), and the streaks' count and random seed.
struct Streaks {
    float cx = 0, cy = 0;
    float sx = 1, sy = 1;
    int32_t count = 0;
    uint32_t seed = 1;
};

// Where a logo of target width `tw` centred at (px, py) lands, with its
// shadow's geometry.
struct LogoBox {
    int left = 0, top = 0;      // the scaled logo's top-left pixel
    int width = 0, height = 0;  // its size
    int pad = 0;                // the shadow mask's margin on every side
    int radius = 0;             // the shadow's box-blur radius
    int offset = 0;             // the shadow's shift downwards
};

// The embedded logo's PNG bytes (920 x 459 RGBA); `size` gets their count.
const uint8_t* logo_png(size_t* size = nullptr);

// The embedded logo, decoded on first use; 0 x 0 when it does not decode.
const Image& logo();

Image cover();  // 600 x 900
Image wide();   // 920 x 430
Image hero();   // 1920 x 620

// The shared steps of the pictures.
void paint_streaks(Canvas& canvas, const Streaks& look);
LogoBox logo_box(int logo_width, int logo_height, float tw, float px, float py);
// The logo (nothing when it has no pixels) with its shadow, on the canvas.
void place_logo(Canvas& canvas, const Image& logo, float tw, float px, float py);
void place_logo(Canvas& canvas, float tw, float px, float py);
Image to_image(const Canvas& canvas);
// An area-weighted resize of premultiplied RGBA floats along one axis:
// across to `length` columns when `horizontal`, else down to `length` rows.
std::vector<float> resample_axis(const std::vector<float>& rgba, int width, int height, int length, bool horizontal);

}  // namespace q9launcher::steam_art
