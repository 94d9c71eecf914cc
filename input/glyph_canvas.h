// A small software rasteriser for prompt glyphs: anti-aliased rounded boxes,
// discs, rings, polygons and thick polylines on a premultiplied RGBA float
// canvas. Every shape is painted by its signed distance to the pixel centre,
// which gives one pixel of smooth edge without supersampling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace q9replay::glyph {

struct Pt {
    float x = 0, y = 0;
};

// Not premultiplied; components 0..1.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

using Strokes = std::vector<std::vector<Pt>>;

class Canvas {
public:
    // A negative size gives a canvas without pixels.
    Canvas(int w, int h);

    int width() const { return width_; }
    int height() const { return height_; }
    // Premultiplied red, green, blue, alpha of one pixel (no bounds check).
    const float* pixel(int x, int y) const { return &px_[(size_t(y) * size_t(width_) + size_t(x)) * 4]; }

    void box(float cx, float cy, float hw, float hh, float radius, const Color& c);
    void box_outline(float cx, float cy, float hw, float hh, float radius, float line_width, const Color& c);
    void disc(float cx, float cy, float radius, const Color& c);
    void ring(float cx, float cy, float radius, float line_width, const Color& c);
    void polygon(const std::vector<Pt>& points, const Color& c);  // even-odd rule
    // All polylines as one shape with round caps and joins, each pixel blended once.
    void strokes(const Strokes& lines, float line_width, const Color& c);
    // The rows `strokes` would touch: [first, end).
    void strokes_rows(const Strokes& lines, float line_width, int& first, int& end) const;

    // Writes rows [first_row, end_row) (end_row < 0 or past the height: the
    // height) un-premultiplied as RGBA8 at (x, y) of a buffer of `stride`
    // pixels per row. Pixels that would land outside the buffer's
    // `buffer_bytes` are skipped.
    void store(uint8_t* buffer, size_t buffer_bytes, int stride, int x, int y, int first_row, int end_row) const;

    // Lays this canvas over `target` with its top-left pixel at (x, y):
    // premultiplied source-over, pixels outside the target skipped.
    void composite_onto(Canvas& target, int x, int y) const;

private:
    struct Window {
        int x0, x1, y0, y1;
        bool empty() const { return x1 <= x0 || y1 <= y0; }
    };
    Window window(float lo_x, float hi_x, float lo_y, float hi_y) const;
    void blend(int x, int y, float coverage, const Color& c);

    int width_ = 0, height_ = 0;
    std::vector<float> px_;
};

// Appends the n + 1 points of an elliptic arc, n = max(ceil(|end - start| /
// 7.5), 4); angles in degrees, growing clockwise on screen (y downwards).
void arc(std::vector<Pt>& points, float cx, float cy, float rx, float ry, float start_deg, float end_deg);

}  // namespace q9replay::glyph
