// The glyph canvas, the stroke font, prompt glyphs and the prompt atlas.
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input/defaults.h"
#include "input/glyph_canvas.h"
#include "input/prompt_glyphs.h"
#include "input/stroke_font.h"
#include "png_support.h"

using q9replay::PadButton;
using q9replay::PromptDevice;
using q9replay::PromptKeys;
namespace glyph = q9replay::glyph;

namespace {

constexpr glyph::Color kWhite{1, 1, 1, 1};
// The glyph and atlas tests loop over this list, so a new device is not covered until it is added
// here.
constexpr PromptDevice kDevices[] = {PromptDevice::keyboard, PromptDevice::playstation, PromptDevice::xbox,
                                     PromptDevice::nintendo, PromptDevice::generic,     PromptDevice::ps5};

float alpha(const glyph::Canvas& c, int x, int y) { return c.pixel(x, y)[3]; }

// Compares exactly, without tolerance. The sizes are checked first because the loops read both
// canvases with the bounds of the first.
bool same_pixels(const glyph::Canvas& a, const glyph::Canvas& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int ch = 0; ch < 4; ++ch)
                if (a.pixel(x, y)[ch] != b.pixel(x, y)[ch]) return false;
    return true;
}

// Looks at alpha only. A canvas without pixels also counts as blank.
bool blank(const glyph::Canvas& c) {
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (alpha(c, x, y) != 0) return false;
    return true;
}

}  // namespace

TEST(GlyphCanvas, CoverageOfDiscsAndBoxes) {
    glyph::Canvas c(16, 16);
    c.disc(8.5f, 8.5f, 4, kWhite);  // pixel centres lie on the disc's centre
    EXPECT_FLOAT_EQ(alpha(c, 8, 8), 1);
    // Coverage fades over one pixel across the edge: a centre right on the radius gets 0.5, half a
    // pixel further in gets 1 and half a pixel further out gets 0.
    EXPECT_FLOAT_EQ(alpha(c, 12, 8), 0.5f);  // exactly 4 from the centre
    EXPECT_FLOAT_EQ(alpha(c, 13, 8), 0);
    glyph::Canvas d(16, 16);
    d.disc(8, 8, 4, kWhite);
    EXPECT_FLOAT_EQ(alpha(d, 7, 7), 1);
    EXPECT_FLOAT_EQ(alpha(d, 8, 8), 1);
    EXPECT_FLOAT_EQ(alpha(d, 12, 8), 0);  // 4.53 away
    EXPECT_FLOAT_EQ(alpha(d, 3, 7), 0);

    glyph::Canvas sharp(10, 10), round(10, 10);
    // The box is given by centre and half sizes, so it spans 2 to 8. Pixel 2 has its centre at
    // 2.5, half a pixel inside, and pixel 1 at 1.5, half a pixel outside.
    sharp.box(5, 5, 3, 3, 0, kWhite);
    round.box(5, 5, 3, 3, 3, kWhite);
    EXPECT_FLOAT_EQ(alpha(sharp, 2, 2), 1);  // the corner pixel is inside
    EXPECT_FLOAT_EQ(alpha(sharp, 1, 5), 0);
    // A corner radius equal to the half size turns the box into a disc of radius 3. The corner
    // pixel's centre is 3.54 from the middle and so falls outside it.
    EXPECT_LT(alpha(round, 2, 2), 0.5f);
    EXPECT_FLOAT_EQ(alpha(round, 5, 5), 1);

    // A negative width becomes 0. The two drawing calls below have no checks of their own; they
    // only have to return without touching pixels that do not exist.
    glyph::Canvas none(-3, 4);
    EXPECT_EQ(none.width(), 0);
    none.disc(1, 1, 5, kWhite);
    none.strokes({{{0, 0}, {5, 5}}}, 2, kWhite);
    // Shapes far outside a canvas, and non-finite ones, paint nothing.
    glyph::Canvas e(8, 8);
    e.disc(-100, 4, 3, kWhite);
    // Converting 1e30 to an int is undefined in C++, so the bounds have to be limited before they
    // become pixel indices. The NAN below needs the same care, as it fails every ordinary
    // comparison.
    e.box(4, 1e30f, 2, 2, 1, kWhite);
    e.ring(NAN, 4, 3, 1, kWhite);
    EXPECT_TRUE(blank(e));
}

TEST(GlyphCanvas, PolygonsAndStrokes) {
    glyph::Canvas two(10, 10);
    // Two points enclose no area.
    two.polygon({{1, 1}, {8, 8}}, kWhite);
    EXPECT_TRUE(blank(two));

    // A pentagram: its middle is covered twice and so stays empty (even-odd).
    std::vector<glyph::Pt> star;
    for (int k = 0; k < 5; ++k) {
        // Steps of 144 degrees visit every second corner of a pentagon, which makes the outline
        // cross itself. Starting at -90 puts the first point at the top, because y grows
        // downwards.
        const float t = (-90 + k * 144) * 3.1415927f / 180;
        star.push_back({20 + 18 * std::cos(t), 20 + 18 * std::sin(t)});
    }
    glyph::Canvas s(40, 40);
    s.polygon(star, kWhite);
    EXPECT_FLOAT_EQ(alpha(s, 20, 20), 0);
    EXPECT_FLOAT_EQ(alpha(s, 19, 5), 1);  // inside the top point

    // One point is a round dot of diameter = line width.
    glyph::Canvas dot(20, 20);
    dot.strokes({{{10, 10}}}, 6, kWhite);
    EXPECT_FLOAT_EQ(alpha(dot, 9, 9), 1);
    EXPECT_FLOAT_EQ(alpha(dot, 10, 14), 0);  // 4.5 from the centre
    EXPECT_FLOAT_EQ(alpha(dot, 14, 10), 0);

    // Crossing strokes in a translucent colour are blended once per pixel.
    const glyph::Color half{1, 1, 1, 0.5f};
    glyph::Canvas cross(20, 20);
    cross.strokes({{{2, 10.5f}, {18, 10.5f}}, {{10.5f, 2}, {10.5f, 18}}}, 3, half);
    // Both strokes cover this pixel. Blending them one after the other would give 0.5 + 0.5 * 0.5
    // = 0.75; the coverage of all strokes is merged first and the colour applied once.
    EXPECT_FLOAT_EQ(alpha(cross, 10, 10), 0.5f);
    EXPECT_FLOAT_EQ(alpha(cross, 4, 10), 0.5f);
    int first = -1, end = -1;
    cross.strokes_rows({{{2, 10.5f}, {18, 10.5f}}}, 3, first, end);
    // The line covers y 9 to 12 (10.5 plus and minus half of 3), and the range leaves three more
    // rows on each side. The end is exclusive, so rows 6 to 14 are meant.
    EXPECT_EQ(first, 6);
    EXPECT_EQ(end, 15);
    // Without strokes both outputs are still written, as an empty range, so the caller does not
    // keep the 6 and 15 from the call before.
    cross.strokes_rows({}, 3, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 0);
}

TEST(GlyphCanvas, StoreAndArc) {
    glyph::Canvas c(2, 1);
    c.box(0.5f, 0.5f, 0.5f, 0.5f, 0, {1, 0, 0, 0.5f});  // premultiplied red 0.5, alpha 0.5
    // Filled with 7 so that a byte left unwritten shows up. The second pixel must become 0, which
    // means that empty pixels are stored too.
    std::vector<uint8_t> buf(2 * 4, 7);
    c.store(buf.data(), buf.size(), 2, 0, 0, 0, -1);
    // Storing divides the colour by alpha again: red 0.5 / 0.5 gives 255, and alpha 0.5 * 255 =
    // 127.5 rounds to 128.
    EXPECT_EQ(buf, (std::vector<uint8_t>{255, 0, 0, 128, 0, 0, 0, 0}));
    // Rows placed outside the buffer are skipped, not written.
    std::vector<uint8_t> small(4, 7);
    // The buffer has room for a single pixel while the canvas is two wide, so only the first one
    // may be written.
    c.store(small.data(), small.size(), 1, 0, 0, 0, -1);
    EXPECT_EQ(small, (std::vector<uint8_t>{255, 0, 0, 128}));

    std::vector<glyph::Pt> pts;
    glyph::arc(pts, 0, 0, 1, 1, 0, 10);
    // A short arc still gets four segments, hence five points. A full turn has 48 segments of 7.5
    // degrees, and its end point is kept although it repeats the start.
    EXPECT_EQ(pts.size(), 5u);
    pts.clear();
    glyph::arc(pts, 5, 5, 2, 3, 0, 360);
    ASSERT_EQ(pts.size(), 49u);
    EXPECT_NEAR(pts.back().x, pts.front().x, 1e-4);
    EXPECT_NEAR(pts.back().y, pts.front().y, 1e-4);
    // Point 12 is at 12 * 7.5 = 90 degrees, where y is the centre plus the vertical radius: 5 + 3
    // = 8.
    EXPECT_NEAR(pts[12].y, 8, 1e-4);  // 90 degrees lies below the centre (y downwards)
}

TEST(StrokeFont, WidthsCaseAndFallback) {
    EXPECT_FLOAT_EQ(glyph::text_width("I", 10, 2), 0);
    EXPECT_FLOAT_EQ(glyph::text_width("II", 10, 2), 4.4f);
    EXPECT_FLOAT_EQ(glyph::text_width("A", 10, 2), 6.8f);
    EXPECT_FLOAT_EQ(glyph::text_width("", 10, 2), 0);
    glyph::Strokes upper, lower;
    // Lower case draws the same strokes as upper case, point for point.
    EXPECT_FLOAT_EQ(glyph::text("ENTER", 3, 4, 12, 2, upper), glyph::text("enter", 3, 4, 12, 2, lower));
    ASSERT_EQ(upper.size(), lower.size());
    for (size_t i = 0; i < upper.size(); ++i)
        for (size_t k = 0; k < upper[i].size(); ++k) {
            EXPECT_EQ(upper[i][k].x, lower[i][k].x);
            EXPECT_EQ(upper[i][k].y, lower[i][k].y);
        }
    // Characters without a shape, including a lone non-ASCII byte, become a box half the text size
    // wide. Its five points are four corners and the return to the first.
    for (const char* s : {"\"", "$", ";", "@", "\\", "^", "`", "{", "}", "~", "\xc3", "\x7f"}) {
        glyph::Strokes box;
        EXPECT_FLOAT_EQ(glyph::text(s, 0, 0, 10, 1, box), 5) << int(s[0]);
        ASSERT_EQ(box.size(), 1u);
        EXPECT_EQ(box[0].size(), 5u);
    }
    EXPECT_FLOAT_EQ(glyph::text_mass_x(".", 10, 2), 0);
    EXPECT_NEAR(glyph::text_mass_x("1", 10, 2), 2.5f, 0.6f);  // the stem, not the box's middle (1.5)
}

TEST(StrokeFont, EveryGlyphStaysInsideItsAdvance) {
    // The glyphs we design ourselves: within x 0..advance and y 0..1.
    for (const char* set : {"&?235689BDGJPRSU"}) {
        for (const char* c = set; *c; ++c) {
            glyph::Strokes s;
            // With size 1, line width 0 and the origin at 0, the points come out directly in units
            // of the text height and can be held against the advance.
            glyph::text(std::string(1, *c), 0, 0, 1, 0, s);
            ASSERT_FALSE(s.empty()) << *c;
            for (const auto& line : s)
                for (const glyph::Pt& p : line) {
                    EXPECT_GE(p.x, -1e-3f) << *c;
                    EXPECT_LE(p.x, glyph::advance(static_cast<unsigned char>(*c)) + 1e-3f) << *c;
                    EXPECT_GE(p.y, -1e-3f) << *c;
                    EXPECT_LE(p.y, 1 + 1e-3f) << *c;
                }
        }
    }
}

TEST(StrokeFont, SheetForAPersonToLookAt) {
    const char* rows[] = {"0123456789 &?!#%'()*+,-./:<=>[]_|", "ABCDEFGHIJKLM NOPQRSTUVWXYZ"};
    glyph::Canvas c(760, 100);
    for (int r = 0; r < 2; ++r) {
        glyph::Strokes s;
        glyph::text(rows[r], 10, 12 + 46.0f * float(r), 28, 3, s);
        c.strokes(s, 3, kWhite);
    }
    // One known shape: the minus sign is a bar half an em long across the
    // middle of the capitals (y 12 + 14), with nothing above or below it.
    const std::string before_minus = std::string(rows[0]).substr(0, std::string(rows[0]).find('-'));
    // The minus sign starts after the text before it, one letter gap (3 + 0.24 * 28) further on.
    // Its bar is 14 long, so the samples at 3, 7 and 11 stay clear of both ends.
    const float left = 10 + glyph::text_width(before_minus, 28, 3) + 3 + 0.24f * 28;
    for (const float x : {left + 3, left + 7, left + 11}) {
        EXPECT_FLOAT_EQ(alpha(c, int(x), 26), 1) << "on the bar at x " << x;
        // The bar is 3 thick, so rows 6 away are well outside it, and a plus or an equals sign
        // drawn here would be caught.
        EXPECT_FLOAT_EQ(alpha(c, int(x), 26 - 6), 0) << "above the bar at x " << x;
        EXPECT_FLOAT_EQ(alpha(c, int(x), 26 + 6), 0) << "below the bar at x " << x;
    }
    std::vector<uint8_t> rgba(size_t(c.width()) * size_t(c.height()) * 4);
    c.store(rgba.data(), rgba.size(), c.width(), 0, 0, 0, -1);
    for (size_t k = 0; k < rgba.size(); k += 4) {  // white on black, whatever the viewer's background
        // The stored colours are not multiplied by alpha, so each is scaled by it here to flatten
        // the picture onto black.
        for (size_t ch = 0; ch < 3; ++ch) rgba[k + ch] = uint8_t(rgba[k + ch] * rgba[k + 3] / 255);
        rgba[k + 3] = 255;
    }
    EXPECT_TRUE(write_png_rgba("stroke_font_sheet.png", c.width(), c.height(), rgba));
}

TEST(StrokeFont, LabelsShrinkToFitAndStayCentred) {
    glyph::Canvas c(80, 30);
    q9replay::draw_glyph_label(c, "OPTIONS", kWhite, 40, 15, 20, 12, 0.2f);
    // Starting from an inverted range lets an empty canvas be noticed: hi then stays at -1 and the
    // assertion below stops the test.
    int lo = 80, hi = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x)
            if (alpha(c, x, y) > 0) lo = std::min(lo, x), hi = std::max(hi, x);
    ASSERT_GE(hi, 0);
    // The label may be 20 wide around x 40. The extra 2 on each side leaves room for the line
    // thickness and soft edges.
    EXPECT_GE(lo, 40 - 10 - 2);
    EXPECT_LE(hi, 40 + 10 + 2);
    glyph::Canvas i(20, 20);
    q9replay::draw_glyph_label(i, "I", kWhite, 10, 10, 0, 10, 0.2f);  // width 0: not scaled
    EXPECT_FLOAT_EQ(alpha(i, 9, 10), 1);
}

TEST(PromptGlyphs, WidthsAndNothingBeyondThem) {
    glyph::Canvas probe(1, 1);
    // The width comes back even when the canvas is far too small, so a one-pixel canvas serves to
    // measure. The shoulder glyph is 35 / 15 of its height: 42 * 35 / 15 = 98.
    EXPECT_FLOAT_EQ(q9replay::paint_prompt_glyph(probe, 0, 0, 42, PromptDevice::xbox, PadButton::l1, {}), 98);
    EXPECT_FLOAT_EQ(q9replay::paint_prompt_glyph(probe, 0, 0, 42, PromptDevice::xbox, PadButton::start, {}), 66);
    EXPECT_FLOAT_EQ(q9replay::paint_prompt_glyph(probe, 0, 0, 42, PromptDevice::xbox, PadButton::cross, {}), 42);
    glyph::Canvas target(4, 4);
    // At this height the width is about 2.3e9, more than a 32-bit int holds. It must still be
    // returned as a float, while nothing is painted.
    EXPECT_FLOAT_EQ(q9replay::paint_prompt_glyph(target, 0, 0, 1e9f, PromptDevice::ps5, PadButton::l2, {}),
                    1e9f * 35 / 15);
    EXPECT_TRUE(blank(target));
    PromptKeys keys;
    for (auto& k : keys.keys) k = SDL_SCANCODE_CAPSLOCK;  // the widest cap label
    for (PromptDevice d : kDevices)
        for (int b = 0; b < q9replay::kPadButtonCount; ++b) {
            glyph::Canvas c(140, 50);
            const float w = q9replay::paint_prompt_glyph(c, 0, 0, 42, d, PadButton(b), keys);
            bool inked = false;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 140; ++x) {
                    // Nothing may spill past the returned width or the height of 42. The canvas,
                    // 140 by 50, is larger than the widest glyph so that a spill would be seen.
                    if (x >= int(std::ceil(w)) || y >= 42) {
                        EXPECT_EQ(alpha(c, x, y), 0) << int(d) << " " << b;
                    }
                    inked = inked || alpha(c, x, y) > 0.5f;
                }
            EXPECT_TRUE(inked) << int(d) << " " << b;
        }
}

TEST(PromptGlyphs, RemapsKeysAndPlacement) {
    auto paint = [](PromptDevice d, PadButton b, const PromptKeys& k, float x = 0) {
        glyph::Canvas c(50, 24);
        q9replay::paint_prompt_glyph(c, x, 0, 21, d, b, k);
        return c;
    };
    // Cross shown as circle paints the circle symbol in the circle colour.
    PromptKeys remap;
    remap.pad[0] = 2;
    EXPECT_TRUE(same_pixels(paint(PromptDevice::playstation, PadButton::cross, remap),
                            paint(PromptDevice::playstation, PadButton::circle, {})));
    // The counterpart without a remap: the two symbols do differ, so the match above is not just
    // two equal pictures.
    EXPECT_FALSE(same_pixels(paint(PromptDevice::playstation, PadButton::cross, {}),
                             paint(PromptDevice::playstation, PadButton::circle, {})));
    // The keyboard ignores the remap; a button without a key shows "?" on a cap.
    PromptKeys unknown;
    unknown.keys[0] = 200;  // a key whose cap name is "?"
    // The remap fills only the pad table, so cross has no key here and has to look the same as the
    // key without a name.
    EXPECT_TRUE(same_pixels(paint(PromptDevice::keyboard, PadButton::cross, remap),
                            paint(PromptDevice::keyboard, PadButton::cross, unknown)));
    // Right Shift is the outlined arrow (symmetric), Left Ctrl the text "CTRL".
    PromptKeys shift, ctrl, rctrl;
    shift.keys[0] = SDL_SCANCODE_RSHIFT;
    ctrl.keys[0] = SDL_SCANCODE_LCTRL;
    rctrl.keys[0] = SDL_SCANCODE_RCTRL;
    // Gives the largest alpha difference between a column and its mirror image within the first w
    // columns; 0 means perfectly symmetric.
    auto mirror_error = [](const glyph::Canvas& c, int w) {
        float e = 0;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < w; ++x) e = std::max(e, std::fabs(alpha(c, x, y) - alpha(c, w - 1 - x, y)));
        return e;
    };
    EXPECT_LT(mirror_error(paint(PromptDevice::keyboard, PadButton::cross, shift), 21), 0.02f);
    // The text CTRL is not symmetric, which shows that the measure can tell a label from the
    // arrow.
    EXPECT_GT(mirror_error(paint(PromptDevice::keyboard, PadButton::cross, ctrl), 21), 0.2f);
    EXPECT_TRUE(same_pixels(paint(PromptDevice::keyboard, PadButton::cross, ctrl),
                            paint(PromptDevice::keyboard, PadButton::cross, rctrl)));

    // Painted at x = -3.4 the glyph lands at column -3; what is left of 0 is dropped.
    const glyph::Canvas at0 = paint(PromptDevice::xbox, PadButton::cross, {});
    // The position is rounded to whole pixels, so the soft edges fall exactly as at 0 and the
    // pixels can be compared for equality.
    const glyph::Canvas left = paint(PromptDevice::xbox, PadButton::cross, {}, -3.4f);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x + 3 < 50; ++x)
            for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(left.pixel(x, y)[ch], at0.pixel(x + 3, y)[ch]) << x << "," << y;
}

TEST(PromptAtlas, ScaleRowLimitAndRoundFlags) {
    // The scale grows more slowly than the screen: 1080 is 2.4 times 448, but the scale only goes
    // from 2 to 2.77.
    EXPECT_NEAR(q9replay::prompt_atlas_scale(1080), 2.7723f, 1e-4);
    EXPECT_EQ(q9replay::prompt_atlas_row_limit(1080), 397);
    EXPECT_FLOAT_EQ(q9replay::prompt_atlas_scale(448), 2);
    EXPECT_EQ(q9replay::prompt_atlas_row_limit(448), 288);

    // The keyboard atlas with the keys player 1 uses in menus.
    const PromptKeys menu_keys =
        q9replay::prompt_keys(q9native::input::key_map(q9native::input::default_player(0)), false);
    for (PromptDevice d : kDevices) {
        q9replay::PromptAtlas atlas;
        atlas.build(d, d == PromptDevice::keyboard ? menu_keys : PromptKeys{}, 1080);
        EXPECT_EQ(atlas.device, d);
        EXPECT_EQ(atlas.screen_height, 1080);
        EXPECT_LE(atlas.width, 397 + 2);
        ASSERT_EQ(atlas.pixels.size(), size_t(atlas.width) * size_t(atlas.height) * 4);
        for (int b = 0; b < q9replay::kPadButtonCount; ++b) {
            const bool shoulder = b >= 4 && b <= 7, middle = b >= 10;
            bool want = d != PromptDevice::keyboard && !shoulder;
            // Shoulder buttons (4 to 7) are never round and keyboard caps neither. From 10 on it
            // depends on the device: button 10 is round on Xbox but not on the generic pad or PS5.
            if (middle && (d == PromptDevice::generic || d == PromptDevice::ps5)) want = false;
            EXPECT_EQ(atlas.round[size_t(b)], want) << int(d) << " " << b;
        }
        for (size_t i = 0; i < 24; ++i) {
            const auto& cell = atlas.cells[i];
            const auto& ink = atlas.ink[i];
            // The inked area has to lie within its cell, or a prompt would be cut off or show part
            // of a neighbour. The last check also rules out an area without width.
            EXPECT_GE(ink.left, cell.left);
            EXPECT_LE(ink.right, cell.right);
            EXPECT_GE(ink.top, cell.top);
            EXPECT_LE(ink.bottom, cell.bottom);
            EXPECT_LT(ink.left, ink.right);
        }
        // For a person to look at: one atlas per device beside the test program.
        const std::string name = "prompt_atlas_" + q9replay::prompt_device_name(d) + ".png";
        EXPECT_TRUE(write_png_rgba(name, atlas.width, atlas.height, atlas.pixels)) << name;
    }
    // Absurd screen heights get a bounded atlas.
    q9replay::PromptAtlas huge;
    huge.build(PromptDevice::xbox, {}, 1 << 30);
    // The requested height is kept as given, although the atlas is built no larger than for a
    // height of 4320.
    EXPECT_EQ(huge.screen_height, 1 << 30);
    EXPECT_LE(huge.width, q9replay::prompt_atlas_row_limit(4320) + 2);
    q9replay::PromptAtlas small;
    small.build(PromptDevice::xbox, {}, 448);
    EXPECT_LE(small.width, 288 + 2);
    // Cell edges are fractions of the atlas size, not pixels, so the margin of 2 is divided by the
    // width here and by the height below.
    EXPECT_EQ(small.cells[0].left, 2.0f / float(small.width));  // the first cell sits at (2, 2)
    EXPECT_EQ(small.cells[0].top, 2.0f / float(small.height));
}
