// The painted Steam pictures.
//
// [SECTION] The embedded logo
// [SECTION] Shared steps
// [SECTION] The logo and its shadow
// [SECTION] The three pictures
#include "portable_steam/steam_art.h"

#include <algorithm>
#include <cmath>

namespace q9launcher::steam_art {

namespace {

// Paints three fixed pictures by building up light on a float RGB canvas and turning it into 8-bit
// pixels at the end. The background overwrites the whole canvas, so it must come first; road,
// horizon and streaks add to it, the vignette multiplies the result, and the logo with its shadow
// goes on last where there is one. A logo placed before the vignette would be darkened by it. One
// Streaks record steers both the background glow and the streaks' brightness, which keeps the two
// aligned.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float smoothstep(float c) { return c * c * (3.0f - 2.0f * c); }
float lerp(float a, float b, float r) { return a + (b - a) * r; }

// The three looks and where the logo goes.
constexpr Streaks kCoverLook{300, 330, 430, 380, 46, 6203315u};
constexpr Streaks kWideLook{460, 225, 520, 260, 40, 11773925u};
constexpr Streaks kHeroLook{1220, 300, 900, 360, 90, 2119221470u};

}  // namespace

// ---------------------------------------------------------------- [SECTION] The embedded logo

const uint8_t* logo_png(size_t* size) {
    if (size) *size = q9port::kSteamLogoPngSize;
    return q9port::kSteamLogoPng;
}

const Image& logo() {
    // The language runs this initialiser once, even when threads race to the first call. A failed
    // decode is kept as an empty Image and not tried again; place_logo then leaves the canvas as
    // it is.
    static const Image decoded = [] {
        size_t size = 0;
        const uint8_t* bytes = logo_png(&size);
        std::optional<Image> image = decode_png(bytes, size);
        return image ? std::move(*image) : Image{};
    }();
    return decoded;
}

// ---------------------------------------------------------------- [SECTION] Shared steps

namespace {

// A dark background, lighter and warmer towards the look's centre.
void paint_background(Canvas& c, const Streaks& look) {
    const int W = c.width, H = c.height;
    for (int y = 0; y < H; ++y) {
        // t runs from 0 on the top row to 1 on the bottom row, so the canvas must be more than one
        // row high.
        const float t = float(y) / float(H - 1);
        const float dy = (float(y) - look.cy) / look.sy;
        float* px = &c.rgb[size_t(y) * W * 3];
        for (int x = 0; x < W; ++x, px += 3) {
            const float dx = (float(x) - look.cx) / look.sx;
            // Squared distance from the glow's centre, in units of its radii: 1 on the ellipse
            // through cx +- sx and cy +- sy. There the wide glow has dropped from 0.62 to about
            // 0.06 and the tight core to almost nothing.
            const float g = dx * dx + dy * dy;
            const float glow = 0.62f * std::exp(-2.3f * g);
            const float core = 0.3f * std::exp(-9.0f * g);
            // At the cover's centre (t about 0.37) red comes to about 0.057 + 0.62 + 0.3 = 0.98
            // and green to 0.41. Red takes the full glow and blue the least of it, which makes the
            // light orange.
            px[0] = 0.08f - 0.062f * t + glow + core;
            px[1] = 0.042f - 0.026f * t + 0.3f * glow + 0.64f * core;
            px[2] = 0.03f - 0.01f * t + 0.055f * glow + 0.24f * core;
        }
    }
}

void paint_vignette(Canvas& c) {
    const int W = c.width, H = c.height;
    for (int y = 0; y < H; ++y) {
        const float ry = 2.0f * (float(y) / float(H) - 0.5f);
        float* px = &c.rgb[size_t(y) * W * 3];
        for (int x = 0; x < W; ++x, px += 3) {
            const float rx = 2.0f * (float(x) / float(W) - 0.5f);
            const float r = std::sqrt(rx * rx + ry * ry);
            // Untouched up to r = 0.55, then darker along a smooth curve: the middle of an edge (r
            // = 1) keeps 0.725 of its light, a corner (r = 1.41) about 0.45.
            const float k = 1.0f - 0.55f * smoothstep(clamp01((r - 0.55f) / (1.45f - 0.55f)));
            px[0] *= k;
            px[1] *= k;
            px[2] *= k;
        }
    }
}

// The cover's road: seven lines fanning out from the vanishing point
// (300, 560) to the bottom edge, fading in towards the viewer.
void paint_road(Canvas& c) {
    // The rows, and the column limit 599 below, are fixed for a 600 x 900 canvas; a smaller one
    // would be written out of bounds. b goes from 0 at the vanishing point to 1 on the last row.
    for (int y = 560; y <= 899; ++y) {
        const float b = float(y - 560) / 339.0f;
        const float fade = 0.55f * smoothstep(clamp01(b / 0.55f));
        const float d = 0.6f + 1.6f * b;
        float* row = &c.rgb[size_t(y) * c.width * 3];
        for (int l = -3; l <= 3; ++l) {
            const float xl = 300.0f + b * ((300.0f + float(l) * 600.0f * 0.36f) - 300.0f);
            const float weight = l == 0 ? 0.35f : 0.6f;
            // Four widths to either side are enough, since exp(-16) is invisible. For a line
            // beyond an edge the clamped range is empty and nothing is drawn.
            const int x0 = std::max(0, int(xl - 4.0f * d)), x1 = std::min(599, int(xl + 4.0f * d));
            for (int x = x0; x <= x1; ++x) {
                const float e = (float(x) - xl) / d;
                const float h = std::exp(-e * e) * fade * weight;
                row[x * 3 + 0] += h;
                row[x * 3 + 1] += 0.55f * h;
                row[x * 3 + 2] += 0.18f * h;
            }
        }
    }
}

void paint_horizon(Canvas& c) {
    // The band is centred on row 560, the road's vanishing point. Its first and last rows are over
    // four fall-off lengths away, so it ends without a visible edge.
    for (int y = 530; y <= 589; ++y) {
        const float ey = (float(y) - 560.0f) / 7.0f;
        const float k = 0.3f * std::exp(-ey * ey);
        float* row = &c.rgb[size_t(y) * c.width * 3];
        for (int x = 0; x < c.width; ++x) {
            const float ex = (float(x) - 300.0f) / 330.0f;
            const float h = k * std::exp(-2.0f * ex * ex);
            row[x * 3 + 0] += h;
            row[x * 3 + 1] += 0.62f * h;
            row[x * 3 + 2] += 0.28f * h;
        }
    }
}

// The standard 4 x 4 ordered-dither matrix.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Linear up to 0.8, then a soft shoulder towards 1.
float tone(float v) {
    // The shoulder starts with slope 1, so there is no kink at 0.8, and it approaches 1 without
    // passing it: an input of 1.0 gives about 0.926. Overlapping lights therefore flatten gently
    // instead of clipping.
    if (v <= 0.0f) return 0.0f;
    if (v <= 0.8f) return v;
    return 0.8f + 0.2f * (1.0f - std::exp(-(v - 0.8f) / 0.2f));
}

}  // namespace

void paint_streaks(Canvas& c, const Streaks& look) {
    const int W = c.width, H = c.height;
    // A xorshift generator: a seed of 0 would stay 0 for good, so the seed must be nonzero.
    // Changing the seed, or the number or order of draws, changes the whole picture.
    uint32_t s = look.seed;
    auto draw = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The low 24 bits fit a float exactly, so the result is at least 0 and strictly below 1.
        return float(s & 0xFFFFFFu) / 16777216.0f;
    };
    // The streaks' axis rises to the right at about 13 degrees.
    constexpr float kAx = 0.9744f, kAy = -0.225f;
    // Widens the streaks only on canvases whose shorter side exceeds 620; the three pictures here
    // all get 1.
    const float scale = std::max(1.0f, float(std::min(W, H)) / 620.0f);
    for (int n = 0; n < look.count; ++n) {
        // All six values are drawn before anything is tested, so that a
        // streak off the canvas leaves every later one as it was.
        const float r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw(), r5 = draw(), r6 = draw();
        // Centres may fall a little outside the canvas, so that streaks also enter from beyond its
        // edges. On the 600-wide cover x0 runs from -60 to 660.
        const float x0 = lerp(-0.1f, 1.1f, r1) * float(W);
        const float y0 = lerp(-0.05f, 1.05f, r2) * float(H);
        const float length = lerp(0.12f, 0.55f, r3) * float(std::max(W, H));
        const float hw = scale * lerp(0.5f, 1.8f, r4);
        const float ex0 = (x0 - look.cx) / look.sx, ey0 = (y0 - look.cy) / look.sy;
        const float e = std::exp(-0.9f * (ex0 * ex0 + ey0 * ey0));
        // Streaks are judged by their centre: one at the glow's centre keeps its full drawn
        // strength, one far away only 0.35 of it.
        const float amplitude = lerp(0.1f, 0.45f, r5) * (0.35f + 0.65f * e);
        // One draw sets both channels, so the tints stay on a single scale from deep orange (green
        // 0.42, blue 0.1) to pale gold (0.82, 0.4).
        const float green = lerp(0.42f, 0.82f, r6), blue = lerp(0.1f, 0.4f, r6);

        // Half the height and width of the tilted streak's bounding box: half its length projected
        // on the axis, plus four half-widths for the soft sides. With length 200 and hw 1, ey is
        // 26.5 and ex about 101.4.
        const float ey = 4.0f * hw + 0.5f * 0.225f * length;
        const float ex = 4.0f * hw + 0.5f * 0.9744f * length;
        const int row0 = std::max(0, int(y0 - ey)), row1 = std::min(H - 1, int(y0 + ey));
        const int col0 = std::max(0, int(x0 - ex)), col1 = std::min(W - 1, int(x0 + ex));
        if (row0 > row1) continue;
        const float half = length / 2.0f;
        const float inv_hw2 = 1.0f / (hw * hw);
        for (int y = row0; y <= row1; ++y) {
            const float dy = float(y) - y0;
            float* row = &c.rgb[size_t(y) * W * 3];
            for (int x = col0; x <= col1; ++x) {
                const float dx = float(x) - x0;
                // The offset from the centre is split along the axis (u, as a share of half the
                // length) and across it (v, in pixels).
                const float u = std::fabs(kAx * dx + kAy * dy) / half;
                if (u >= 1.0f) continue;
                const float v = 0.225f * dx + 0.9744f * dy;
                // A bell curve across the streak times a parabola along it. The parabola reaches 0
                // at u = 1, so the tips fade out and the cut above leaves no edge.
                const float w = amplitude * std::exp(-v * v * inv_hw2) * (1.0f - u * u);
                // Less than a thirtieth of one 8-bit step, too little to be worth adding.
                if (w < 0.0001f) continue;
                row[x * 3 + 0] += w;
                row[x * 3 + 1] += green * w;
                row[x * 3 + 2] += blue * w;
            }
        }
    }
}

Image to_image(const Canvas& c) {
    Image image;
    image.width = c.width;
    image.height = c.height;
    image.pixels.resize(size_t(c.width) * c.height * 4);
    uint8_t* out = image.pixels.data();
    const float* in = c.rgb.data();
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x, in += 3, out += 4) {
            // The matrix gives offsets from -0.47 to +0.47 of one 8-bit step, repeating every four
            // pixels both ways. They break up the bands that slow dark gradients would otherwise
            // show.
            const float d = (float(kBayer[y & 3][x & 3]) + 0.5f) / 16.0f - 0.5f;
            for (int ch = 0; ch < 3; ++ch) {
                // An intensity of 10.25 steps becomes 11 where the matrix holds 12 to 15 and 10
                // elsewhere, 4 pixels in 16, so the average stays 10.25. Whole values come out
                // unchanged because the offset stays below half a step.
                const float v = std::floor(tone(in[ch]) * 255.0f + 0.5f + d);
                out[ch] = uint8_t(std::min(255.0f, std::max(0.0f, v)));
            }
            out[3] = 255;
        }
    }
    return image;
}

std::vector<float> resample_axis(const std::vector<float>& rgba, int width, int height, int length, bool horizontal) {
    const int c = horizontal ? width : height;  // the source length along the axis
    const int other = horizontal ? height : width;
    const int out_w = horizontal ? length : width, out_h = horizontal ? height : length;
    std::vector<float> out(size_t(std::max(out_w, 0)) * size_t(std::max(out_h, 0)) * 4, 0.0f);
    // An empty source or target gives a zero-filled buffer of the target size, and the division
    // below is never reached with 0.
    if (c <= 0 || length <= 0) return out;
    // Source pixels per target pixel. Target i covers the stretch from h * i to h * (i + 1) of the
    // source.
    const double h = double(c) / double(length);
    for (int i = 0; i < length; ++i) {
        const double span0 = h * i, span1 = span0 + h;
        // The upper limit is held to the last source pixel, because rounding can push the final
        // span slightly past c.
        const int j0 = int(span0), j1 = std::min(c, int(std::ceil(span1))) - 1;
        for (int j = j0; j <= j1; ++j) {
            // The share of the span that source pixel j fills; the shares of one target add up to
            // 1, which keeps brightness. From 5 pixels to 2, h is 2.5 and target 0 takes pixels 0,
            // 1 and 2 with 0.4, 0.4 and 0.2.
            const float weight = float((std::min(span1, double(j + 1)) - std::max(span0, double(j))) / h);
            if (weight <= 0.0f) continue;
            for (int k = 0; k < other; ++k) {
                const size_t from = horizontal ? (size_t(k) * width + j) * 4 : (size_t(j) * width + k) * 4;
                const size_t to = horizontal ? (size_t(k) * out_w + i) * 4 : (size_t(i) * out_w + k) * 4;
                for (int ch = 0; ch < 4; ++ch) out[to + ch] += rgba[from + ch] * weight;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- [SECTION] The logo and its shadow

LogoBox logo_box(int logo_width, int logo_height, float tw, float px, float py) {
    // The height follows the logo's proportions. For the cover, 920 x 459 at width 548 gives
    // height 273, pad 27, radius 7, offset 4, left 26 and top 194.
    LogoBox b;
    b.width = int(tw);
    b.height = logo_width > 0 ? int(std::lround(double(tw) * logo_height / logo_width)) : 0;
    // The margin must hold three blurs, each spreading the shadow by one radius. A twentieth of
    // the width against three seventieths, with minimums of 8 against 6, leaves enough room.
    b.pad = std::max(b.width / 20, 8);
    b.radius = std::max(b.width / 70, 2);
    b.offset = std::max(b.width / 110, 2);
    b.left = int(std::lround(px - float(b.width) / 2.0f));
    b.top = int(std::lround(py - float(b.height) / 2.0f));
    return b;
}

namespace {

// One box blur of width 2 rad + 1 along every row (or column) of the mask;
// samples past an edge repeat the edge value.
void box_blur(std::vector<float>& m, int w, int h, int rad, bool across) {
    const int n = across ? w : h, lines = across ? h : w;
    const size_t step = across ? 1 : size_t(w);
    // A copy of the line, since the results overwrite the mask while the running sum still needs
    // the old values.
    std::vector<float> line(static_cast<size_t>(n));
    const float norm = 1.0f / float(2 * rad + 1);
    for (int l = 0; l < lines; ++l) {
        float* p = across ? &m[size_t(l) * w] : &m[size_t(l)];
        for (int i = 0; i < n; ++i) line[size_t(i)] = p[size_t(i) * step];
        auto at = [&](int i) { return line[size_t(std::clamp(i, 0, n - 1))]; };
        float sum = 0.0f;
        for (int i = -rad; i <= rad; ++i) sum += at(i);
        for (int i = 0; i < n; ++i) {
            p[size_t(i) * step] = sum * norm;
            sum += at(i + rad + 1) - at(i - rad);
        }
    }
}

}  // namespace

void place_logo(Canvas& c, const Image& logo, float tw, float px, float py) {
    // The size test keeps the loops below from reading past a pixel buffer shorter than its stated
    // dimensions.
    if (logo.width <= 0 || logo.height <= 0 || logo.pixels.size() < size_t(logo.width) * logo.height * 4) return;
    const LogoBox box = logo_box(logo.width, logo.height, tw, px, py);
    if (box.width <= 0 || box.height <= 0) return;

    // Premultiplied floats.
    std::vector<float> premul(size_t(logo.width) * logo.height * 4);
    // Colour is weighted by alpha before resizing, so that the hidden colour of transparent pixels
    // cannot bleed into the logo's edges.
    for (size_t i = 0; i < size_t(logo.width) * logo.height; ++i) {
        const float a = logo.pixels[i * 4 + 3] / 255.0f;
        for (int ch = 0; ch < 3; ++ch) premul[i * 4 + ch] = logo.pixels[i * 4 + ch] / 255.0f * a;
        premul[i * 4 + 3] = a;
    }
    // Width first, then height; the second call must take box.width as its source width because
    // the first has already changed it.
    const std::vector<float> across = resample_axis(premul, logo.width, logo.height, box.width, true);
    const std::vector<float> scaled = resample_axis(across, box.width, logo.height, box.height, false);

    // The shadow: the scaled logo's alpha, blurred three times, shifted down.
    const int mw = box.width + 2 * box.pad, mh = box.height + 2 * box.pad;
    std::vector<float> mask(size_t(mw) * mh, 0.0f);
    for (int j = 0; j < box.height; ++j)
        for (int i = 0; i < box.width; ++i)
            mask[size_t(j + box.pad) * mw + (i + box.pad)] = scaled[(size_t(j) * box.width + i) * 4 + 3];
    // Three box blurs in a row come close to a Gaussian, giving a soft shadow at little cost.
    for (int pass = 0; pass < 3; ++pass) {
        box_blur(mask, mw, mh, box.radius, true);
        box_blur(mask, mw, mh, box.radius, false);
    }
    for (int j = 0; j < mh; ++j) {
        const int y = box.top + box.offset - box.pad + j;
        if (y < 0 || y >= c.height) continue;
        for (int i = 0; i < mw; ++i) {
            const int x = box.left - box.pad + i;
            if (x < 0 || x >= c.width) continue;
            // The mask is boosted before it is capped, so the shadow is at full strength from a
            // coverage of about 0.71 and leaves 0.15 of the light there. A coverage of 0.5 leaves
            // about 0.4.
            const float k = 1.0f - 0.85f * std::min(1.4f * mask[size_t(j) * mw + i], 1.0f);
            float* p = &c.rgb[(size_t(y) * c.width + x) * 3];
            p[0] *= k;
            p[1] *= k;
            p[2] *= k;
        }
    }

    // The logo over it.
    for (int j = 0; j < box.height; ++j) {
        const int y = box.top + j;
        if (y < 0 || y >= c.height) continue;
        for (int i = 0; i < box.width; ++i) {
            const int x = box.left + i;
            if (x < 0 || x >= c.width) continue;
            const float* s = &scaled[(size_t(j) * box.width + i) * 4];
            float* p = &c.rgb[(size_t(y) * c.width + x) * 3];
            // The colour in s is already multiplied by its alpha, so it is added as it stands;
            // multiplying again would darken the soft edges. Alpha 1 replaces the canvas, alpha 0
            // leaves it with its shadow.
            for (int ch = 0; ch < 3; ++ch) p[ch] = s[ch] + p[ch] * (1.0f - s[3]);
        }
    }
}

void place_logo(Canvas& c, float tw, float px, float py) { place_logo(c, logo(), tw, px, py); }

// ---------------------------------------------------------------- [SECTION] The three pictures

Image cover() {
    Canvas c(600, 900);
    paint_background(c, kCoverLook);
    paint_road(c);
    paint_horizon(c);
    paint_streaks(c, kCoverLook);
    paint_vignette(c);
    // Centred on the same point as the cover's glow, so the logo sits in the brightest part.
    place_logo(c, 548, 300, 330);
    return to_image(c);
}

Image wide() {
    Canvas c(920, 430);
    paint_background(c, kWideLook);
    paint_streaks(c, kWideLook);
    paint_vignette(c);
    place_logo(c, 690, 460, 215);
    return to_image(c);
}

Image hero() {
    Canvas c(1920, 620);
    paint_background(c, kHeroLook);
    paint_streaks(c, kHeroLook);
    paint_vignette(c);
    return to_image(c);
}

}  // namespace q9launcher::steam_art
