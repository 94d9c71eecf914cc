/*
 * Draws short labels as polylines instead of using font files. A table with one glyph for each
 * byte value is built on first use, in a unit square that is scaled by the text size; the layout
 * functions walk a string through it with a pen, either emitting placed strokes or just measuring.
 * The label function at the end ties them together: it measures, shrinks the text to fit, picks a
 * horizontal centre and hands all strokes to the canvas in one call.
 */
#include "input/stroke_font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace q9replay {

namespace glyph {

namespace {

// Coordinates are fractions of the text size: x runs right from the glyph's left edge, y runs down
// from 0 at the top of the capitals to 1 at the baseline. Some shapes go past that range, such as
// the comma, which ends at 1.15.
struct Glyph {
    float advance = 0.5f;
    Strokes strokes;
};

using Line = std::vector<Pt>;

Line line(std::initializer_list<Pt> pts) { return Line(pts); }

// Angles are in degrees with 0 at the right and 90 at the bottom, since y points down. So -90 to
// 90 makes the right-hand bowl of a P, and a start above the end runs the other way round, as in
// the C from -45 to -315.
Line arc_line(float cx, float cy, float rx, float ry, float start, float end) {
    Line l;
    arc(l, cx, cy, rx, ry, start, end);
    return l;
}

// Two equal points make one segment of length 0, so a dot has a position but adds no weight in
// text_mass_x().
Line dot(float x, float y) { return {{x, y}, {x, y}}; }

// Joins polylines into one (the arcs of a bowl and the lines around it).
Line join(std::initializer_list<Line> parts) {
    // The parts are simply laid end to end, so the last point of one and the first of the next
    // become joined by a straight segment. The table relies on this: the diagonal of the 2 is the
    // link from its arc to the base, and a line of a single point just adds a corner.
    Line out;
    for (const Line& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The first point is repeated at the end to close the outline.
Glyph fallback_box() { return {0.5f, {line({{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {0, 0}})}}; }

std::array<Glyph, 256> build_font() {
    std::array<Glyph, 256> f;
    // Every slot starts as the box, so a byte without a shape of its own still shows up. Lookup is
    // by byte, not by character: a two-byte UTF-8 letter such as É comes out as two boxes.
    for (Glyph& g : f) g = fallback_box();
    // Plain char may be signed, so the cast keeps the index within 0..255.
    auto set = [&f](char c, float adv, Strokes s) { f[static_cast<unsigned char>(c)] = {adv, std::move(s)}; };

    set(' ', 0.35f, {});
    set('!', 0, {line({{0, 0}, {0, 0.68f}}), dot(0, 0.98f)});
    set('#', 0.6f,
        {line({{0.2f, 0}, {0.1f, 1}}), line({{0.5f, 0}, {0.4f, 1}}), line({{0, 0.33f}, {0.6f, 0.33f}}),
         line({{0, 0.67f}, {0.6f, 0.67f}})});
    set('%', 0.62f,
        {line({{0, 1}, {0.62f, 0}}), arc_line(0.12f, 0.15f, 0.12f, 0.15f, 0, 360),
         arc_line(0.5f, 0.85f, 0.12f, 0.15f, 0, 360)});
    // Our own: a small loop on top, a diagonal to the lower right and a bowl.
    set('&', 0.6f,
        {join({line({{0.6f, 1}}), arc_line(0.26f, 0.2f, 0.14f, 0.2f, 150, 390),
               arc_line(0.25f, 0.76f, 0.22f, 0.24f, 180, -30), line({{0.6f, 0.55f}})})});
    set('\'', 0, {line({{0, 0}, {0, 0.3f}})});
    set('(', 0.22f, {arc_line(0.42f, 0.5f, 0.42f, 0.62f, -125, -235)});
    set(')', 0.22f, {arc_line(-0.2f, 0.5f, 0.42f, 0.62f, -55, 55)});
    set('*', 0.5f,
        {line({{0.25f, 0.1f}, {0.25f, 0.6f}}), line({{0, 0.22f}, {0.5f, 0.48f}}), line({{0, 0.48f}, {0.5f, 0.22f}})});
    set('+', 0.6f, {line({{0, 0.5f}, {0.6f, 0.5f}}), line({{0.3f, 0.2f}, {0.3f, 0.8f}})});
    set(',', 0.1f, {line({{0.1f, 0.9f}, {0, 1.15f}})});
    set('-', 0.5f, {line({{0, 0.5f}, {0.5f, 0.5f}})});
    set('.', 0, {dot(0, 1)});
    set('/', 0.5f, {line({{0, 1}, {0.5f, 0}})});
    set('0', 0.58f, {arc_line(0.29f, 0.5f, 0.29f, 0.5f, 0, 360)});
    set('1', 0.3f, {line({{0, 0.2f}, {0.3f, 0}, {0.3f, 1}})});
    // Our own: a bowl of 195 degrees, then the diagonal and the base.
    set('2', 0.58f, {join({arc_line(0.29f, 0.28f, 0.27f, 0.28f, -180, 15), line({{0, 1}, {0.58f, 1}})})});
    // Our own: two bowls of 250 degrees meeting in the middle.
    set('3', 0.56f,
        {join({arc_line(0.28f, 0.25f, 0.25f, 0.25f, -160, 90), arc_line(0.28f, 0.75f, 0.28f, 0.25f, -90, 160)})});
    set('4', 0.62f, {line({{0.46f, 1}, {0.46f, 0}, {0, 0.68f}, {0.62f, 0.68f}})});
    // Our own: the top bar, the short stem and a bowl of 270 degrees.
    set('5', 0.56f,
        {join({line({{0.52f, 0}, {0.06f, 0}, {0.03f, 0.44f}}), arc_line(0.27f, 0.69f, 0.29f, 0.31f, -120, 150)})});
    // Our own: a quarter arc from the top into a closed bowl; the 9 is the same turned over.
    set('6', 0.58f,
        {join({arc_line(0.45f, 0.69f, 0.45f, 0.69f, -90, -180), arc_line(0.29f, 0.69f, 0.29f, 0.31f, 180, 540)})});
    set('7', 0.56f, {line({{0, 0}, {0.56f, 0}, {0.18f, 1}})});
    set('8', 0.58f, {arc_line(0.29f, 0.25f, 0.25f, 0.25f, 0, 360), arc_line(0.29f, 0.74f, 0.29f, 0.26f, 0, 360)});
    set('9', 0.58f,
        {join({arc_line(0.29f, 0.31f, 0.29f, 0.31f, 0, 360), arc_line(0.13f, 0.31f, 0.45f, 0.69f, 0, 90)})});
    set(':', 0, {dot(0, 0.35f), dot(0, 0.95f)});
    set('<', 0.5f, {line({{0.5f, 0.15f}, {0, 0.5f}, {0.5f, 0.85f}})});
    set('=', 0.5f, {line({{0, 0.36f}, {0.5f, 0.36f}}), line({{0, 0.66f}, {0.5f, 0.66f}})});
    set('>', 0.5f, {line({{0, 0.15f}, {0.5f, 0.5f}, {0, 0.85f}})});
    // Our own: a hook of 270 degrees, the stem and a dot.
    set('?', 0.5f, {join({arc_line(0.25f, 0.25f, 0.25f, 0.25f, -180, 90), line({{0.25f, 0.68f}})}), dot(0.25f, 0.98f)});
    set('A', 0.68f, {line({{0, 1}, {0.34f, 0}, {0.68f, 1}}), line({{0.12f, 0.66f}, {0.56f, 0.66f}})});
    set('B', 0.56f,
        {join({line({{0, 0.5f}, {0, 0}, {0.3f, 0}}), arc_line(0.3f, 0.25f, 0.22f, 0.25f, -90, 90),
               line({{0, 0.5f}, {0.32f, 0.5f}}), arc_line(0.32f, 0.75f, 0.24f, 0.25f, -90, 90),
               line({{0, 1}, {0, 0.5f}})})});
    set('C', 0.6f, {arc_line(0.33f, 0.5f, 0.33f, 0.5f, -45, -315)});
    set('D', 0.6f,
        {join({line({{0.25f, 0}, {0, 0}, {0, 1}, {0.25f, 1}}), arc_line(0.25f, 0.5f, 0.35f, 0.5f, 90, -90)})});
    set('E', 0.52f, {line({{0.52f, 0}, {0, 0}, {0, 1}, {0.52f, 1}}), line({{0, 0.5f}, {0.44f, 0.5f}})});
    set('F', 0.5f, {line({{0.5f, 0}, {0, 0}, {0, 1}}), line({{0, 0.48f}, {0.42f, 0.48f}})});
    set('G', 0.64f, {join({arc_line(0.32f, 0.5f, 0.32f, 0.5f, -45, -360), line({{0.36f, 0.5f}})})});
    set('H', 0.6f, {line({{0, 0}, {0, 1}}), line({{0.6f, 0}, {0.6f, 1}}), line({{0, 0.5f}, {0.6f, 0.5f}})});
    set('I', 0, {line({{0, 0}, {0, 1}})});
    set('J', 0.48f, {join({line({{0.48f, 0}, {0.48f, 0.72f}}), arc_line(0.24f, 0.72f, 0.24f, 0.28f, 0, 180)})});
    set('K', 0.6f, {line({{0, 0}, {0, 1}}), line({{0.6f, 0}, {0, 0.62f}}), line({{0.2f, 0.45f}, {0.62f, 1}})});
    set('L', 0.48f, {line({{0, 0}, {0, 1}, {0.48f, 1}})});
    set('M', 0.76f, {line({{0, 1}, {0, 0}, {0.38f, 0.62f}, {0.76f, 0}, {0.76f, 1}})});
    set('N', 0.62f, {line({{0, 1}, {0, 0}, {0.62f, 1}, {0.62f, 0}})});
    set('O', 0.7f, {arc_line(0.35f, 0.5f, 0.35f, 0.5f, 0, 360)});
    set('P', 0.56f,
        {join({line({{0, 1}, {0, 0}, {0.3f, 0}}), arc_line(0.3f, 0.27f, 0.26f, 0.27f, -90, 90), line({{0, 0.54f}})})});
    set('Q', 0.7f, {arc_line(0.35f, 0.5f, 0.35f, 0.5f, 0, 360), line({{0.44f, 0.72f}, {0.74f, 1.02f}})});
    set('R', 0.6f,
        {join({line({{0, 1}, {0, 0}, {0.3f, 0}}), arc_line(0.3f, 0.27f, 0.26f, 0.27f, -90, 90), line({{0, 0.54f}})}),
         line({{0.26f, 0.54f}, {0.6f, 1}})});
    set('S', 0.58f,
        {join({arc_line(0.29f, 0.25f, 0.27f, 0.25f, -30, -270), arc_line(0.29f, 0.75f, 0.29f, 0.25f, -90, 150)})});
    set('T', 0.6f, {line({{0, 0}, {0.6f, 0}}), line({{0.3f, 0}, {0.3f, 1}})});
    set('U', 0.6f, {join({line({{0, 0}, {0, 0.7f}}), arc_line(0.3f, 0.7f, 0.3f, 0.3f, 180, 0), line({{0.6f, 0}})})});
    set('V', 0.66f, {line({{0, 0}, {0.33f, 1}, {0.66f, 0}})});
    set('W', 0.9f, {line({{0, 0}, {0.22f, 1}, {0.45f, 0.3f}, {0.68f, 1}, {0.9f, 0}})});
    set('X', 0.62f, {line({{0, 0}, {0.62f, 1}}), line({{0, 1}, {0.62f, 0}})});
    set('Y', 0.64f, {line({{0, 0}, {0.32f, 0.5f}, {0.64f, 0}}), line({{0.32f, 0.5f}, {0.32f, 1}})});
    set('Z', 0.58f, {line({{0, 0}, {0.58f, 0}, {0, 1}, {0.58f, 1}})});
    set('[', 0.22f, {line({{0.22f, -0.08f}, {0, -0.08f}, {0, 1.08f}, {0.22f, 1.08f}})});
    set(']', 0.22f, {line({{0, -0.08f}, {0.22f, -0.08f}, {0.22f, 1.08f}, {0, 1.08f}})});
    set('_', 0.5f, {line({{0, 1}, {0.5f, 1}})});
    set('|', 0, {line({{0, -0.1f}, {0, 1.1f}})});
    // Lower case shares the capitals' shapes. This must come after the capitals are set, or the
    // copies would be boxes.
    for (char c = 'a'; c <= 'z'; ++c) f[static_cast<unsigned char>(c)] = f[static_cast<unsigned char>(c - 'a' + 'A')];
    return f;
}

const std::array<Glyph, 256>& font() {
    // Built once, at the first call; C++ guarantees that this initialisation is safe when threads
    // race for it.
    static const std::array<Glyph, 256> kFont = build_font();
    return kFont;
}

}  // namespace

float advance(unsigned char c) { return font()[c].advance; }

float text(std::string_view s, float x, float y, float size, float stroke_width, Strokes& out) {
    float pen = x;
    for (size_t i = 0; i < s.size(); ++i) {
        const Glyph& g = font()[static_cast<unsigned char>(s[i])];
        for (const Line& l : g.strokes) {
            Line placed;
            placed.reserve(l.size());
            for (const Pt& p : l) placed.push_back({pen + size * p.x, y + size * p.y});
            out.push_back(std::move(placed));
        }
        pen += size * g.advance;
        // The gap goes between glyphs only, so the width ends at the last glyph's edge. Including
        // the stroke width keeps thick lines from eating up the space.
        if (i + 1 < s.size()) pen += stroke_width + 0.24f * size;
    }
    return pen - x;
}

// Repeats the pen steps of text() without building strokes. The two must stay in step, because
// labels are centred with this width and then placed by text().
float text_width(std::string_view s, float size, float stroke_width) {
    float pen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        pen += size * font()[static_cast<unsigned char>(s[i])].advance;
        if (i + 1 < s.size()) pen += stroke_width + 0.24f * size;
    }
    return pen;
}

// Finds the x around which the ink balances: each segment's midpoint counts by the segment's
// length. An L at size 100 has a stem of 100 at x 0 and a base of 48 centred on 24, giving 1152 /
// 148, about 7.8, where half the width would be 24.
float text_mass_x(std::string_view s, float size, float stroke_width) {
    Strokes strokes;
    const float width = text(s, 0, 0, size, stroke_width, strokes);
    double sum = 0, total = 0;
    for (const Line& l : strokes)
        for (size_t k = 0; k + 1 < l.size(); ++k) {
            const double len = std::hypot(double(l[k + 1].x) - l[k].x, double(l[k + 1].y) - l[k].y);
            sum += len * (double(l[k].x) + l[k + 1].x) / 2;
            total += len;
        }
    // With no length to weigh (empty text, a space, only dots) half the width is used, which also
    // avoids dividing by 0.
    return total > 0 ? float(sum / total) : width / 2;
}

}  // namespace glyph

void draw_glyph_label(glyph::Canvas& canvas, std::string_view s, const glyph::Color& color, float cx, float cy,
                      float max_width, float size, float weight) {
    // The stroke never gets thinner than 1, however small the text.
    float stroke = std::max(size * weight, 1.0f);
    float width = glyph::text_width(s, size, stroke);
    // A width of 0, as for empty text or a single I, never needs shrinking and must not become a
    // divisor.
    if (width > 0 && width > max_width) {
        size *= max_width / width;
        // Stroke and width both depend on the size and are worked out again. With size 20, weight
        // 0.1, width 100 and a maximum of 50, the size becomes 10, the stroke 1 and the width 50.
        stroke = std::max(size * weight, 1.0f);
        width = glyph::text_width(s, size, stroke);
    }
    // A single glyph is centred by its ink, since a lopsided shape would look off-centre by its
    // box; longer text is centred by its width.
    const float offset = s.size() == 1 ? glyph::text_mass_x(s, size, stroke) : width / 2;
    glyph::Strokes strokes;
    // text() takes the top edge, and capitals are one size high, so half a size above cy centres
    // them vertically.
    glyph::text(s, cx - offset, cy - size / 2, size, stroke, strokes);
    canvas.strokes(strokes, stroke, color);
}

}  // namespace q9replay
