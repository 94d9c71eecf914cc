/*
 * Draws button prompts as vector shapes, either straight onto a canvas or into a texture atlas. A
 * glyph has two layers, a base (key cap, disc, box or pill) and a symbol on top, and both take
 * their measurements from a GlyphRect whose u is the pixel size of one design unit.
 * paint_prompt_glyph composites both layers at once, while PromptAtlas::build stores them in
 * separate cells and adds two arrows. Both callers apply the pad remap before painting, so the
 * paint functions expect the button that is finally shown.
 */
#include "input/prompt_glyphs.h"

#include <algorithm>
#include <cmath>

#include "input/scancodes.h"
#include "input/stroke_font.h"

namespace q9replay {

namespace {

using glyph::Canvas;
using glyph::Color;
using glyph::Pt;
namespace sc = q9native::input::sc;

constexpr Color kBaseFill{0, 0, 0, 0.45f};
constexpr Color kInk{0.95f, 0.95f, 0.95f, 1};
constexpr Color kBevel{0.95f, 0.95f, 0.95f, 0.35f};
constexpr Color kGrey{0.72f, 0.74f, 0.78f, 1};
// Face symbols by button (cross, circle, square, triangle).
constexpr Color kPlayStationFace[4] = {
    {0.55f, 0.71f, 0.95f, 1}, {0.95f, 0.45f, 0.52f, 1}, {0.93f, 0.55f, 0.85f, 1}, {0.35f, 0.8f, 0.72f, 1}};
constexpr Color kXboxFace[4] = {
    {0.45f, 0.8f, 0.28f, 1}, {0.93f, 0.3f, 0.25f, 1}, {0.3f, 0.58f, 0.97f, 1}, {0.98f, 0.8f, 0.2f, 1}};

constexpr float kMaxGlyphPixels = 4096;
// Screens taller than 8K lines get the 8K atlas: its cells are already larger
// than any prompt is drawn.
constexpr int kMaxAtlasScreenHeight = 4320;

bool is_stick(PadButton b) { return b == PadButton::l3 || b == PadButton::r3; }

// Width and height of a glyph in units.
void units_of(PadButton b, float& w, float& h) {
    // Sizes are passed around as heights, so these ratios set the width: a shoulder 30 pixels high
    // has a unit of 2 pixels and is 70 wide.
    if (is_shoulder(b))
        w = 35, h = 15;
    else if (is_middle(b))
        w = 33, h = 21;
    else
        w = 21, h = 21;
}

// Keyboard prompts ignore pad remaps, since their symbol comes from the key bound to the original
// button.
PadButton remapped(PromptDevice d, PadButton b, const PromptKeys& keys) {
    if (d == PromptDevice::keyboard || idx(b) >= kPadButtonCount) return b;
    const uint8_t r = keys.pad[idx(b)];
    return r >= 1 && r <= kPadButtonCount ? static_cast<PadButton>(r - 1) : b;
}

// Has to agree with paint_glyph_base, which draws a disc in exactly the cases that return true
// here.
bool round_base(PromptDevice d, PadButton b) {
    if (d == PromptDevice::keyboard || is_shoulder(b)) return false;
    return !(is_middle(b) && (d == PromptDevice::generic || d == PromptDevice::ps5));
}

// A normal 21-unit glyph gets 9.4 units. The first term matters in a flatter rectangle, such as a
// 15-unit shoulder cell remapped to a face button: 7.5 - 0.6 = 6.9 units, which keeps the disc
// inside.
float disc_radius(const GlyphRect& r) { return std::min(std::min(r.w, r.h) / 2 - 0.6f * r.u, 9.4f * r.u); }

void line2(Canvas& c, Pt a, Pt b, float lw, const Color& col) { c.strokes({{a, b}}, lw, col); }

// [Keyboard symbols] ---------------------------------------------------------

void paint_key_symbol(Canvas& c, const GlyphRect& r, PadButton b, uint16_t key, float s) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, w = r.w, h = r.h;
    // Stroke widths have a floor of one pixel so that lines do not fade away at small sizes.
    const float sw = std::max(1.7f * s, 1.0f);
    if (key == sc::kReturn || key == sc::kKpEnter) {
        const float e = std::min(0.3f * h, 4.6f * s);
        c.strokes({{{cx + e, cy - e}, {cx + e, cy + 0.3f * e}, {cx - 0.45f * e, cy + 0.3f * e}}}, sw, kInk);
        // The head reaches back to cx - 0.3e, past the end of the stroke at cx - 0.45e, so the two
        // join without a gap.
        fill_arrow_head(c, cx - 1.05f * e, cy + 0.3f * e, 0.75f * e);
    } else if (key == sc::kBackspace) {
        const float d = std::min(0.32f * w, 4.8f * s);
        line2(c, {cx + d, cy}, {cx - 0.4f * d, cy}, sw, kInk);
        fill_arrow_head(c, cx - d, cy, 0.7f * d);
    } else if (key == sc::kSpace) {
        const float e = std::min(0.34f * w, 5.0f * s);
        c.strokes(
            {{{cx - e, cy - 0.3f * e}, {cx - e, cy + 0.35f * e}, {cx + e, cy + 0.35f * e}, {cx + e, cy - 0.3f * e}}},
            sw, kInk);
    } else if (key == sc::kRight || key == sc::kLeft || key == sc::kDown || key == sc::kUp) {
        // One triangle serves four directions: (dx, dy) points to the tip and (-dy, dx) is its
        // perpendicular. For Right the tip is at cx + f and the two back corners at cx - 0.55f, f
        // above and below the centre. Y grows downwards, so Down is dy = 1.
        const float f = std::min(0.3f * std::min(w, h), 4.6f * s);
        float dx = 0, dy = 0;
        if (key == sc::kRight)
            dx = 1;
        else if (key == sc::kLeft)
            dx = -1;
        else if (key == sc::kDown)
            dy = 1;
        else
            dy = -1;
        c.polygon({{cx + f * dx, cy + f * dy},
                   {cx - 0.55f * f * dx - f * dy, cy - 0.55f * f * dy + f * dx},
                   {cx - 0.55f * f * dx + f * dy, cy - 0.55f * f * dy - f * dx}},
                  kInk);
    } else if (key == sc::kLShift || key == sc::kRShift) {
        // The outline closes because its last point repeats the first.
        const float W = std::min(0.3f * h, 4.6f * s);
        c.strokes({{{cx, cy - W},
                    {cx + W, cy},
                    {cx + 0.45f * W, cy},
                    {cx + 0.45f * W, cy + W},
                    {cx - 0.45f * W, cy + W},
                    {cx - 0.45f * W, cy},
                    {cx - W, cy},
                    {cx, cy - W}}},
                  std::max(1.4f * s, 1.0f), kInk);
    } else {
        // key_cap_name returns an empty string for key 0, so an unbound button needs its "?" from
        // here.
        const std::string label = key != 0 ? key_cap_name(key) : "?";
        const float size = (is_shoulder(b) || is_middle(b)) ? 7.5f * s : 8.0f * s;
        draw_glyph_label(c, label, kInk, cx, cy, w - 7 * s, size, 0.19f);
    }
}

// [Pad symbols] --------------------------------------------------------------

void paint_pad_symbol(Canvas& c, const GlyphRect& r, PromptDevice d, PadButton b, float s) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, w = r.w, h = r.h;
    if (d == PromptDevice::ps5 && is_middle(b)) {
        // S and U repeat the half width and half height of the PS5 pill in paint_glyph_base;
        // change them together or the lines may leave the pill. In a 33 by 21 glyph, S is 15.18
        // units and U is min(9.41, 8.4) = 8.4.
        const float S = 0.46f * w, U = std::min(0.62f * S, 0.4f * h), lw = std::max(0.17f * U, 1.0f);
        if (b == PadButton::start) {
            for (float dy : {-0.36f * U, 0.0f, 0.36f * U})
                line2(c, {cx - 0.42f * S, cy + dy}, {cx + 0.42f * S, cy + dy}, lw, kInk);
        } else {
            glyph::Strokes lines;
            // Three lines through the centre, 60 degrees apart, make a star with six rays.
            for (float deg : {0.0f, 60.0f, 120.0f}) {
                const float t = deg * 3.1415927f / 180, ox = 0.55f * U * std::cos(t), oy = 0.55f * U * std::sin(t);
                lines.push_back({{cx - ox, cy - oy}, {cx + ox, cy + oy}});
            }
            c.strokes(lines, lw, kInk);
        }
        return;
    }
    if (d == PromptDevice::xbox && is_middle(b)) {
        if (b == PadButton::start) {
            glyph::Strokes lines;
            for (float dy : {-2.9f * s, 0.0f, 2.9f * s})
                lines.push_back({{cx - 3.6f * s, cy + dy}, {cx + 3.6f * s, cy + dy}});
            c.strokes(lines, std::max(1.6f * s, 1.0f), kInk);
        } else {
            // Two overlapping windows: an outlined one up and to the left, then a filled one down
            // and to the right, painted over it.
            c.box_outline(cx - 1.3f * s, cy - 1.1f * s, 2.8f * s, 2.2f * s, 0.8f * s, std::max(1.2f * s, 1.0f), kInk);
            c.box(cx + 1.3f * s, cy + 1.1f * s, 2.8f * s, 2.2f * s, 0.8f * s, kInk);
        }
        return;
    }
    if (d == PromptDevice::nintendo && is_middle(b)) {
        glyph::Strokes lines = {{{cx - 4 * s, cy}, {cx + 4 * s, cy}}};
        // Select is the minus sign; start adds the upright bar that turns it into a plus.
        if (b == PadButton::start) lines.push_back({{cx, cy - 4 * s}, {cx, cy + 4 * s}});
        c.strokes(lines, std::max(2.1f * s, 1.0f), kInk);
        return;
    }
    // The button is already remapped, so the label is looked up with an empty PromptKeys; passing
    // the real one would apply the remap a second time.
    const std::string label = prompt_label(d, b, PromptKeys{});
    if (is_shoulder(b)) {
        draw_glyph_label(c, label, kInk, cx, cy, w - 8 * s, 7 * s, 0.2f);
        return;
    }
    if (is_middle(b)) {
        draw_glyph_label(c, label, kInk, cx, cy, w - 8 * s, 6.5f * s, 0.2f);
        return;
    }
    if (is_stick(b)) {
        draw_glyph_label(c, label, kInk, cx, cy, 13 * s, 8 * s, 0.2f);
        return;
    }
    // Shoulders, middle buttons and sticks have returned by now, which leaves 0 to 3 and keeps the
    // four-entry tables in range.
    const size_t face = idx(b);
    if (d == PromptDevice::playstation || d == PromptDevice::ps5) {
        const float k = 4.2f * s, lw = std::max(1.9f * s, 1.2f);
        const Color& col = kPlayStationFace[face];
        switch (b) {
            case PadButton::cross:
                c.strokes({{{cx - k, cy - k}, {cx + k, cy + k}}, {{cx - k, cy + k}, {cx + k, cy - k}}}, lw, col);
                break;
            case PadButton::circle: c.ring(cx, cy, 1.05f * k, lw, col); break;
            case PadButton::square:
                c.strokes({{{cx - k, cy - k}, {cx + k, cy - k}, {cx + k, cy + k}, {cx - k, cy + k}, {cx - k, cy - k}}},
                          lw, col);
                break;
            default:
                c.strokes({{{cx, cy - 1.15f * k},
                            {cx + 1.1f * k, cy + 0.75f * k},
                            {cx - 1.1f * k, cy + 0.75f * k},
                            {cx, cy - 1.15f * k}}},
                          lw, col);
                break;
        }
        return;
    }
    if (d == PromptDevice::generic) {
        // Positions follow the button order: cross at the bottom, circle right, square left,
        // triangle at the top. The button meant is a filled disc, the other three are grey rings.
        const Pt places[4] = {{cx, cy + 4.3f * s}, {cx + 4.3f * s, cy}, {cx - 4.3f * s, cy}, {cx, cy - 4.3f * s}};
        for (size_t i = 0; i < 4; ++i) {
            if (i == face)
                c.disc(places[i].x, places[i].y, 2.3f * s, kInk);
            else
                c.ring(places[i].x, places[i].y, 1.8f * s, std::max(0.9f * s, 1.0f), kGrey);
        }
        return;
    }
    draw_glyph_label(c, label, d == PromptDevice::xbox ? kXboxFace[face] : kInk, cx, cy, 13 * s, 9.6f * s, 0.22f);
}

// [Atlas arrows] -------------------------------------------------------------

// The down arrow, or (turned) the right arrow: `across` and `along` are the
// cell's sizes across and along the arrow, P its unit.
void paint_arrow(Canvas& c, PromptDevice d, bool right, float across, float along, float P) {
    // The shapes below are written once, for an arrow pointing down; swapping the two coordinates
    // turns them to the right.
    auto at = [right](float x_across, float y_along) { return right ? Pt{y_along, x_across} : Pt{x_across, y_along}; };
    const float mid = across / 2;
    if (d == PromptDevice::keyboard) {
        const float e = std::min(across / 2 - 0.8f * P, 5 * P);
        const float top = 0.3f * along, bottom = along - 0.8f * P;
        GlyphRect cap;
        if (right)
            cap = {top, mid - e, bottom - top, 2 * e, 0.75f * P};
        else
            cap = {mid - e, top, 2 * e, bottom - top, 0.75f * P};
        paint_key_cap(c, cap);
        const float m = (top + bottom) / 2, a = 0.24f * (bottom - top);
        c.polygon({at(mid, m + a), at(mid - a, m - 0.6f * a), at(mid + a, m - 0.6f * a)}, kInk);
        return;
    }
    // The outline is left open at its inner end, so it reads as one arm of a direction pad. In the
    // down cell, 14 by 14.9 units, the arm spans 2.8 to 11.2 units across and 4.2 to 14 along,
    // with its tip corners cut by 1.6.
    const float a = 4.2f * P, b = 1.6f * P, L = along - 0.9f * P;
    const std::vector<Pt> arm = {at(mid - a, a),     at(mid - a, L - b), at(mid - a + b, L),
                                 at(mid + a - b, L), at(mid + a, L - b), at(mid + a, a)};
    c.polygon(arm, kBaseFill);
    c.strokes({arm}, std::max(1.6f * P, 1.0f), kInk);
    const float m = (a + L) / 2, t = 1.7f * P;
    c.polygon({at(mid, m + t), at(mid - t, m - 0.7f * t), at(mid + t, m - 0.7f * t)}, kGrey);
}

}  // namespace

// The head points left: the tip is its leftmost point and the base lies `length` to the right.
void fill_arrow_head(Canvas& canvas, float tip_x, float tip_y, float length) {
    canvas.polygon({{tip_x, tip_y}, {tip_x + length, tip_y - 0.62f * length}, {tip_x + length, tip_y + 0.62f * length}},
                   kInk);
}

void paint_key_cap(Canvas& c, const GlyphRect& r) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, u = r.u;
    const float hw = r.w / 2 - 1.3f * u, hh = r.h / 2 - 1.3f * u, R = std::min(hh, 3.6f * u);
    c.box(cx, cy, hw, hh, R, kBaseFill);
    c.box_outline(cx, cy, hw, hh, R, std::max(1.6f * u, 1.0f), kInk);
    // The faint line near the lower edge gives the cap its depth; it stops short of both rounded
    // corners by starting and ending at R.
    line2(c, {cx - hw + R, cy + hh - 2.6f * u}, {cx + hw - R, cy + hh - 2.6f * u}, std::max(0.9f * u, 1.0f), kBevel);
}

void paint_glyph_base(Canvas& c, const GlyphRect& r, PromptDevice d, PadButton b) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, u = r.u;
    if (d == PromptDevice::keyboard) {
        paint_key_cap(c, r);
        return;
    }
    const float hw = r.w / 2 - 1.3f * u, hh = r.h / 2 - 1.3f * u;
    if (is_shoulder(b) || (is_middle(b) && d == PromptDevice::generic)) {
        // The corner radius tells the shoulders apart. With hh = 7.5 - 1.3 = 6.2 units, L1 and R1
        // are capped to 6.2 and get fully round ends, while L2 and R2 stay squarer at 2.6. Generic
        // middle buttons use 9 of their 9.2.
        float radius = std::min(hh, 9 * u);
        if (b == PadButton::l1 || b == PadButton::r1)
            radius = std::min(hh, 6.5f * u);
        else if (b == PadButton::l2 || b == PadButton::r2)
            radius = std::min(hh, 2.6f * u);
        c.box(cx, cy, hw, hh, radius, kBaseFill);
        c.box_outline(cx, cy, hw, hh, radius, std::max(1.6f * u, 1.0f), kInk);
        return;
    }
    if (is_middle(b) && d == PromptDevice::ps5) {
        const float pw = 0.46f * r.w, ph = std::min(0.62f * 0.46f * r.w, 0.4f * r.h);
        c.box(cx, cy, pw, ph, ph, kBaseFill);
        c.box_outline(cx, cy, pw, ph, ph, std::max(1.5f * u, 1.0f), kInk);
        return;
    }
    const float radius = disc_radius(r);
    c.disc(cx, cy, radius, kBaseFill);
    // The ring thins in proportion when the disc is smaller than its usual 9.4 units.
    c.ring(cx, cy, radius, std::max(1.7f * u * radius / (9.4f * u), 1.0f), kInk);
}

void paint_glyph_symbol(Canvas& c, const GlyphRect& r, PromptDevice d, PadButton b, const PromptKeys& keys) {
    // Must come first, because the index is used on keys.keys and later on tables with one entry
    // per button.
    if (idx(b) >= kPadButtonCount) return;
    const bool unit_s = d == PromptDevice::keyboard || is_shoulder(b) ||
                        (is_middle(b) && (d == PromptDevice::generic || d == PromptDevice::ps5));
    // On a disc the symbol shrinks with it: a 6.9-unit disc gives s = 0.73u. Other bases keep the
    // plain unit.
    const float s = unit_s ? r.u : r.u * std::min(disc_radius(r) / (9.4f * r.u), 1.0f);
    if (d == PromptDevice::keyboard) {
        paint_key_symbol(c, r, b, keys.keys[idx(b)], s);
        return;
    }
    paint_pad_symbol(c, r, d, b, s);
}

// Returns the advance width even when nothing is painted, so callers can measure text on a tiny
// canvas. The width is that of the remapped button: at size 30, cross takes 30 pixels, but 70 once
// it is shown as L1.
float paint_prompt_glyph(Canvas& canvas, float x, float y, float size, PromptDevice d, PadButton b,
                         const PromptKeys& keys) {
    b = remapped(d, b, keys);
    float uw = 21, uh = 21;
    units_of(b, uw, uh);
    const float width = size * uw / uh, u = size / uh;
    // Glyphs are a few dozen pixels; a size beyond any screen, or one that
    // misses the target entirely (the 1 x 1 measuring canvas), paints nothing.
    if (!(size > 0) || size > kMaxGlyphPixels) return width;
    // Clamping first keeps lround within the range of long for huge coordinates. The glyph lands
    // on whole pixels.
    const long gx = std::lround(std::clamp(x, -1e7f, 1e7f)), gy = std::lround(std::clamp(y, -1e7f, 1e7f));
    // Rounded up so the scratch canvas holds a fractional last column or row; the GlyphRect keeps
    // the exact size.
    const int cw = int(std::ceil(width)), ch = int(std::ceil(size));
    if (gx >= canvas.width() || gy >= canvas.height() || gx + cw <= 0 || gy + ch <= 0) return width;
    Canvas painted{cw, ch};
    const GlyphRect r{0, 0, width, size, u};
    paint_glyph_base(painted, r, d, b);
    paint_glyph_symbol(painted, r, d, b, keys);
    painted.composite_onto(canvas, int(gx), int(gy));
    return width;
}

// Pixels per design unit in the atlas. 1080 lines give 1080 * 1.15 / 448 = 2.77; screens below
// about 780 lines stay at the floor of 2.
float prompt_atlas_scale(int screen_height) {
    return std::max(float(std::min(screen_height, kMaxAtlasScreenHeight)) * 1.15f / 448.0f, 2.0f);
}

// The right edge a cell may reach before the packing starts a new row; for 1080 lines, 389 + 8 =
// 397 pixels. build repeats the formula, so both have to change together.
int prompt_atlas_row_limit(int screen_height) { return int(std::ceil(140.0f * prompt_atlas_scale(screen_height))) + 8; }

void PromptAtlas::build(PromptDevice d, const PromptKeys& k, int screen) {
    device = d;
    keys = k;
    screen_height = screen;
    const float scale = prompt_atlas_scale(screen);
    const int limit = int(std::ceil(140.0f * scale)) + 8;

    struct Cell {
        int x = 0, y = 0, w = 0, h = 0;
        float unit_h = 21;
    };
    // Cells 2b and 2b + 1 hold the base and symbol of button b, 24 the down arrow and 25 the right
    // arrow. Button cells take the size of the original button even if a remap paints another one
    // into them.
    std::array<Cell, 26> cell{};
    for (size_t b = 0; b < kPadButtonCount; ++b) {
        float uw = 21, uh = 21;
        units_of(static_cast<PadButton>(b), uw, uh);
        for (size_t part = 0; part < 2; ++part)
            cell[2 * b + part] = {0, 0, int(std::ceil(scale * uw)), int(std::ceil(scale * uh)), uh};
    }
    cell[24] = {0, 0, int(std::ceil(scale * 14)), int(std::ceil(scale * 14.9f)), 14.9f};
    cell[25] = {0, 0, int(std::ceil(scale * 16)), int(std::ceil(scale * 13.1f)), 13.1f};

    // Shelf packing.
    int x = 2, y = 2, row_h = 0, max_right = 0;
    // Cells go left to right with two-pixel gaps, and a row is as tall as its tallest cell. At
    // scale 2 the limit is 288 and face cells are 42 wide, so six fit; the seventh would end at
    // 266 + 42 = 308 and moves down.
    for (size_t i = 0; i < cell.size(); ++i) {
        if (i > 0 && x + cell[i].w > limit) {
            x = 2;
            y += row_h + 2;
            row_h = 0;
        }
        cell[i].x = x;
        cell[i].y = y;
        max_right = std::max(max_right, x + cell[i].w);
        row_h = std::max(row_h, cell[i].h);
        x += cell[i].w + 2;
    }
    width = max_right + 2;
    height = y + row_h + 2;
    // Cleared to zero so that the gaps between cells stay transparent and leave no trace of an
    // earlier build.
    pixels.assign(size_t(width) * size_t(height) * 4, 0);

    // Captures the members by way of this, so width and height must be final before it is called.
    auto tex = [this](int x0, int y0, int x1, int y1) {
        return TexRect{float(x0) / float(width), float(y0) / float(height), float(x1) / float(width),
                       float(y1) / float(height)};
    };
    for (size_t i = 0; i < cell.size(); ++i) {
        const Cell& ce = cell[i];
        Canvas canvas(ce.w, ce.h);
        if (i < 24) {
            const PadButton b = remapped(d, static_cast<PadButton>(i / 2), k);
            // The unit comes from the rounded-up cell height, not from scale, so the drawing fills
            // its cell vertically.
            const GlyphRect r{0, 0, float(ce.w), float(ce.h), float(ce.h) / ce.unit_h};
            if (i % 2 == 0)
                paint_glyph_base(canvas, r, d, b);
            else
                paint_glyph_symbol(canvas, r, d, b, k);
        } else {
            const bool right = i == 25;
            const float P = float(ce.h) / ce.unit_h;
            // For the right arrow the cell's height runs across the arrow and its width along it.
            paint_arrow(canvas, d, right, right ? float(ce.h) : float(ce.w), right ? float(ce.w) : float(ce.h), P);
        }
        // Has to precede the ink search below, which reads the cell back from the shared pixel
        // buffer.
        canvas.store(pixels.data(), pixels.size(), width, ce.x, ce.y, 0, -1);
        const TexRect whole = tex(ce.x, ce.y, ce.x + ce.w, ce.y + ce.h);
        if (i >= 24) {
            arrows[i - 24] = whole;
            continue;
        }
        cells[i] = whole;
        // Finds the tight box around pixels whose fourth byte exceeds 32, ignoring fainter edges.
        // x1 stays -1 if none qualifies, and the whole cell is used instead. The + 1 makes the far
        // edge exclusive: columns 5 to 36 become 5 to 37.
        int x0 = ce.w, y0 = ce.h, x1 = -1, y1 = -1;
        for (int yy = 0; yy < ce.h; ++yy)
            for (int xx = 0; xx < ce.w; ++xx)
                if (pixels[(size_t(ce.y + yy) * size_t(width) + size_t(ce.x + xx)) * 4 + 3] > 32) {
                    x0 = std::min(x0, xx), y0 = std::min(y0, yy);
                    x1 = std::max(x1, xx), y1 = std::max(y1, yy);
                }
        ink[i] = x1 < 0 ? whole : tex(ce.x + x0, ce.y + y0, ce.x + x1 + 1, ce.y + y1 + 1);
    }
    for (size_t b = 0; b < kPadButtonCount; ++b) round[b] = round_base(d, static_cast<PadButton>(b));
}

}  // namespace q9replay
