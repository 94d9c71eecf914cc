/*
 * Paints shapes by asking how far each nearby pixel centre lies from the shape's edge. The shape
 * calls share one path: window() turns float extents into a clipped index range, a distance
 * becomes a coverage from 0 to 1, and blend() lays the colour over what px_ holds, so later shapes
 * cover earlier ones. The pixels leave through store(), which turns rows into bytes, or
 * composite_onto(), which layers one canvas over another.
 */
#include "input/glyph_canvas.h"

#include <algorithm>
#include <cmath>

namespace q9replay::glyph {

namespace {

constexpr float kPi = 3.1415927f;

// Window indices from float extents, kept in int range whatever the input.
float finite_or_zero(float v) { return std::isfinite(v) ? v : (v > 0 ? 1e7f : v < 0 ? -1e7f : 0.0f); }
// Casting a float outside int's range is undefined, hence the clamp first; its limit also leaves
// room for the + 1 that callers add.
int floor_index(float v) { return int(std::floor(std::clamp(finite_or_zero(v), -1e7f, 1e7f))); }
int ceil_index(float v) { return int(std::ceil(std::clamp(finite_or_zero(v), -1e7f, 1e7f))); }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Negative inside, 0 on the edge, positive outside. qx and qy are measured from the centre of the
// corner circle, so taking off r at the end rounds the corner. With half sizes 10, r 2 and the
// centre at 0, the point (11, 0) gives qx 3, qy -8 and the result 3 - 2 = 1.
float rounded_box_distance(float px, float py, float cx, float cy, float hw, float hh, float r) {
    const float qx = std::fabs(px - cx) - hw + r;
    const float qy = std::fabs(py - cy) - hh + r;
    float outside;
    if (qx > 0 && qy > 0)
        outside = std::hypot(qx, qy);
    else if (qx > 0)
        outside = qx;
    else
        outside = std::max(qy, 0.0f);
    const float inside = std::min(std::max(qx, qy), 0.0f);
    return outside + inside - r;
}

// Clamping t to the ends is what gives strokes round caps: from (0, 0) to (10, 0), the point (13,
// 4) has t 1.3, cut to 1, and distance 5. A segment of no length keeps t at 0 and measures to a.
float segment_distance(float px, float py, Pt a, Pt b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len2 = dx * dx + dy * dy;
    float t = 0;
    if (len2 > 0) t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0f, 1.0f);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

uint8_t to_byte(float v) { return uint8_t(std::floor(clamp01(v) * 255.0f + 0.5f)); }

}  // namespace

// Unless both sizes are positive they stay 0, so window() comes out empty and the shape calls
// paint nothing.
Canvas::Canvas(int w, int h) {
    if (w <= 0 || h <= 0) return;
    width_ = w;
    height_ = h;
    px_.assign(size_t(w) * size_t(h) * 4, 0.0f);
}

// Adds a pixel of margin for the soft edge and clips to the canvas; blend() checks no bounds and
// relies on this. Extents 2.3 to 5.6 on a canvas 10 wide give x0 1 and x1 7, so columns 1 to 6.
Canvas::Window Canvas::window(float lo_x, float hi_x, float lo_y, float hi_y) const {
    Window w{};
    const int fx = std::max(floor_index(lo_x), 1);
    const int fy = std::max(floor_index(lo_y), 1);
    w.x0 = fx - 1;
    w.y0 = fy - 1;
    w.x1 = std::min(ceil_index(hi_x) + 1, width_);
    w.y1 = std::min(ceil_index(hi_y) + 1, height_);
    if (w.x1 < fx || w.y1 < fy) w.x1 = w.x0;  // nothing painted
    return w;
}

void Canvas::blend(int x, int y, float k, const Color& c) {
    if (!(k > 0)) return;
    float* p = &px_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    // Premultiplies the colour. Opaque white at coverage 0.5 on an empty pixel stores 0.5 in all
    // four channels; a second time gives 0.75.
    const float a = k * c.a;
    p[0] = a * c.r + (1 - a) * p[0];
    p[1] = a * c.g + (1 - a) * p[1];
    p[2] = a * c.b + (1 - a) * p[2];
    p[3] = a + (1 - a) * p[3];
}

void Canvas::box(float cx, float cy, float hw, float hh, float r, const Color& c) {
    const Window w = window(cx - hw, cx + hw, cy - hh, cy + hh);
    if (w.empty()) return;
    // Coverage falls from 1 at half a pixel inside the edge to 0 at half a pixel outside; a pixel
    // centre on the edge gets 0.5.
    for (int y = w.y0; y < w.y1; ++y)
        for (int x = w.x0; x < w.x1; ++x)
            blend(x, y, clamp01(0.5f - rounded_box_distance(x + 0.5f, y + 0.5f, cx, cy, hw, hh, r)), c);
}

void Canvas::box_outline(float cx, float cy, float hw, float hh, float r, float lw, const Color& c) {
    const Window w = window(cx - hw - lw, cx + hw + lw, cy - hh - lw, cy + hh + lw);
    if (w.empty()) return;
    for (int y = w.y0; y < w.y1; ++y)
        for (int x = w.x0; x < w.x1; ++x) {
            const float d = rounded_box_distance(x + 0.5f, y + 0.5f, cx, cy, hw, hh, r);
            // The line is centred on the edge. With lw 2, coverage is full up to 0.5 away from it,
            // half at 1 and 0 from 1.5.
            blend(x, y, clamp01(lw / 2 - std::fabs(d) + 0.5f), c);
        }
}

void Canvas::disc(float cx, float cy, float radius, const Color& c) {
    const Window w = window(cx - radius, cx + radius, cy - radius, cy + radius);
    if (w.empty()) return;
    for (int y = w.y0; y < w.y1; ++y)
        for (int x = w.x0; x < w.x1; ++x)
            blend(x, y, clamp01(0.5f - (std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius)), c);
}

void Canvas::ring(float cx, float cy, float radius, float lw, const Color& c) {
    const float e = radius + lw;
    const Window w = window(cx - e, cx + e, cy - e, cy + e);
    if (w.empty()) return;
    for (int y = w.y0; y < w.y1; ++y)
        for (int x = w.x0; x < w.x1; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius;
            blend(x, y, clamp01(lw / 2 - std::fabs(d) + 0.5f), c);
        }
}

void Canvas::polygon(const std::vector<Pt>& pts, const Color& c) {
    if (pts.size() < 3) return;
    float lx = pts[0].x, hx = pts[0].x, ly = pts[0].y, hy = pts[0].y;
    for (const Pt& p : pts) {
        lx = std::min(lx, p.x), hx = std::max(hx, p.x);
        ly = std::min(ly, p.y), hy = std::max(hy, p.y);
    }
    const Window w = window(lx, hx, ly, hy);
    if (w.empty()) return;
    for (int y = w.y0; y < w.y1; ++y)
        for (int x = w.x0; x < w.x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            float dist = 1e30f;
            bool inside = false;
            for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                const Pt a = pts[j], b = pts[i];  // from the previous point to this one
                dist = std::min(dist, segment_distance(px, py, a, b));
                // An edge crossed to the right of the pixel flips inside. Using the same strict <
                // for both ends counts a shared vertex once and rules out horizontal edges, which
                // would divide by zero.
                if ((py < b.y) != (py < a.y) && px < b.x + (a.x - b.x) * (py - b.y) / (a.y - b.y)) inside = !inside;
            }
            blend(x, y, clamp01(0.5f - (inside ? -dist : dist)), c);
        }
}

void Canvas::strokes(const Strokes& lines, float lw, const Color& c) {
    bool any = false;
    float lx = 0, hx = 0, ly = 0, hy = 0;
    for (const auto& line : lines)
        for (const Pt& p : line) {
            if (!any) lx = hx = p.x, ly = hy = p.y, any = true;
            lx = std::min(lx, p.x), hx = std::max(hx, p.x);
            ly = std::min(ly, p.y), hy = std::max(hy, p.y);
        }
    if (!any) return;
    const Window w = window(lx - lw, hx + lw, ly - lw, hy + lw);
    if (w.empty()) return;
    const int ww = w.x1 - w.x0;
    // The smallest distance over all segments is gathered first and blended once; blending per
    // segment would make a translucent colour denser where segments overlap.
    std::vector<float> dist(size_t(ww) * size_t(w.y1 - w.y0), 1e30f);
    const float grow = lw / 2 + 1;
    for (const auto& line : lines)
        for (size_t k = 0; k < line.size(); ++k) {
            const Pt a = line[k];
            const Pt b = k + 1 < line.size() ? line[k + 1] : line[k];  // the last point to itself: a dot
            // Visits only pixels near enough to be coloured. The - 0.5 accounts for pixel centres:
            // a dot at x 10 with lw 2 has grow 2 and visits columns 7 to 12. Pixels not visited
            // keep 1e30, which ends as coverage 0.
            const int x0 = std::max(floor_index(std::min(a.x, b.x) - grow - 0.5f), w.x0);
            const int x1 = std::min(ceil_index(std::max(a.x, b.x) + grow - 0.5f) + 1, w.x1);
            const int y0 = std::max(floor_index(std::min(a.y, b.y) - grow - 0.5f), w.y0);
            const int y1 = std::min(ceil_index(std::max(a.y, b.y) + grow - 0.5f) + 1, w.y1);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    float& d = dist[size_t(y - w.y0) * size_t(ww) + size_t(x - w.x0)];
                    d = std::min(d, segment_distance(x + 0.5f, y + 0.5f, a, b));
                }
        }
    for (int y = w.y0; y < w.y1; ++y)
        for (int x = w.x0; x < w.x1; ++x)
            blend(x, y, clamp01(lw / 2 - dist[size_t(y - w.y0) * size_t(ww) + size_t(x - w.x0)] + 0.5f), c);
}

void Canvas::strokes_rows(const Strokes& lines, float lw, int& first, int& end) const {
    first = end = 0;
    bool any = false;
    float ly = 0, hy = 0;
    for (const auto& line : lines)
        for (const Pt& p : line) {
            if (!any) ly = hy = p.y, any = true;
            ly = std::min(ly, p.y), hy = std::max(hy, p.y);
        }
    if (!any) return;
    // Follows the vertical part of window() as strokes() calls it, so the two must change
    // together. The end is never below first, which makes a drawing off the canvas an empty range.
    first = std::max(floor_index(ly - lw), 1) - 1;
    end = std::max(std::min(ceil_index(hy + lw) + 1, height_), first);
}

void Canvas::store(uint8_t* buffer, size_t buffer_bytes, int stride, int x, int y, int first_row, int end_row) const {
    if (end_row < 0 || end_row > height_) end_row = height_;
    for (int row = std::max(first_row, 0); row < end_row; ++row)
        for (int col = 0; col < width_; ++col) {
            const long long at = ((long long)(y + row) * stride + x + col) * 4;
            if (at < 0 || size_t(at) + 4 > buffer_bytes) continue;
            const float* p = pixel(col, row);
            uint8_t* out = buffer + at;
            // Without alpha there is no colour to recover by division, so zeros are written:
            // store() replaces what the buffer held and does not blend.
            if (p[3] <= 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            out[0] = to_byte(p[0] / p[3]);
            out[1] = to_byte(p[1] / p[3]);
            out[2] = to_byte(p[2] / p[3]);
            out[3] = to_byte(p[3]);
        }
}

void Canvas::composite_onto(Canvas& target, int x, int y) const {
    for (int row = 0; row < height_; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= target.height_) continue;
        for (int col = 0; col < width_; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= target.width_) continue;
            const float* s = pixel(col, row);
            float* t = &target.px_[(size_t(ty) * size_t(target.width_) + size_t(tx)) * 4];
            for (int ch = 0; ch < 4; ++ch) t[ch] = s[ch] + t[ch] * (1 - s[3]);
        }
    }
}

void arc(std::vector<Pt>& points, float cx, float cy, float rx, float ry, float start, float end) {
    const float sweep = std::fabs(end - start);
    // A quarter circle gets 12 steps and 13 points, while 20 degrees are raised to 4 steps. The
    // cap limits a huge sweep to 4800 steps and keeps the cast in range.
    int n = std::isfinite(sweep) ? int(std::ceil(std::min(sweep, 36000.0f) / 7.5f)) : 4;
    n = std::max(n, 4);
    for (int k = 0; k <= n; ++k) {
        const float t = (start + (end - start) * float(k) / float(n)) * kPi / 180.0f;
        points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
    }
}

}  // namespace q9replay::glyph
