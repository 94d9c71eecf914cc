/*
 * Recognises text in a list of HUD quads and builds button glyphs to draw in or beside it.
 * Characters and quads share one index: font_quad_chars returns one character per six vertices,
 * find_text_line searches that string and checks the spacing of the quads behind it, and
 * title_start_swap turns each match into shifted text and a separate glyph list. The string passed
 * on must therefore come from the same vertices. series_glyphs needs no characters and works from
 * quad positions alone. No state is kept between calls.
 */
#include "input/hud_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace q9replay {

namespace {

float width_of(const HudBox& b) { return b.x1 - b.x0; }
float height_of(const HudBox& b) { return b.y1 - b.y0; }

// The next quad continues the row of text from the previous one: further
// right, overlapping it vertically, and less than two heights away.
bool continues(const HudBox& prev, const HudBox& next) {
    // The comparisons are written so that a NaN in a coordinate they use fails the test and breaks
    // the row.
    if (!(next.x0 > prev.x0)) return false;
    if (!(prev.y0 < next.y1 && next.y0 < prev.y1)) return false;
    // A negative gap passes too, so overlapping letters stay in one row. With heights 20 and 16,
    // the next quad must begin less than 40 to the right of the previous quad's right edge.
    return next.x0 - prev.x1 < 2 * std::max(height_of(prev), height_of(next));
}

// A glyph's quad: the triangles (top-left, top-right, bottom-right) and
// (top-left, bottom-right, bottom-left), sampling the cell's corners.
void append_quad(std::vector<HudVertex>& out, float x0, float y0, float x1, float y1, const TexRect& cell,
                 const uint8_t data[8]) {
    const auto vertex = [&](float x, float y, float u, float v) {
        HudVertex h;
        h.x = x, h.y = y, h.u = u, h.v = v;
        std::memcpy(h.data, data, 8);
        out.push_back(h);
    };
    vertex(x0, y0, cell.left, cell.top);
    vertex(x1, y0, cell.right, cell.top);
    vertex(x1, y1, cell.right, cell.bottom);
    vertex(x0, y0, cell.left, cell.top);
    vertex(x1, y1, cell.right, cell.bottom);
    vertex(x0, y1, cell.left, cell.bottom);
}

// Each button owns two neighbouring cells: index * 2 is the base and index * 2 + 1 the symbol.
// Both fill the same rectangle and the symbol is appended second, so one glyph adds 12 vertices
// with the base first.
void append_glyph(std::vector<HudVertex>& out, float x0, float y0, float x1, float y1, const PromptAtlas& atlas,
                  PadButton button, const uint8_t data[8]) {
    append_quad(out, x0, y0, x1, y1, atlas.cells[idx(button) * 2], data);
    append_quad(out, x0, y0, x1, y1, atlas.cells[idx(button) * 2 + 1], data);
}

}  // namespace

std::u16string font_quad_chars(const HostFont& font, const HudTexture& t, std::span<const HudVertex> vertices) {
    if (vertices.empty() || vertices.size() % 6 != 0 || t.width <= 0 || t.height <= 0 || t.content_width <= 0 ||
        t.content_height <= 0)
        return {};
    // With a content width of 512 in a texture 1024 wide, sx is 0.5: a glyph at x 0.5 is expected
    // at u 0.25, and the quad's edge may be off by 1/1024.
    const float sx = float(t.content_width) / float(t.width), sy = float(t.content_height) / float(t.height);
    const float tol_u = 1.0f / float(t.width), tol_v = 1.0f / float(t.height);
    std::u16string out;
    out.reserve(vertices.size() / 6);
    for (size_t k = 0; k < vertices.size() / 6; ++k) {
        const HudVertex* q = vertices.data() + k * 6;
        float u0 = q[0].u, u1 = q[0].u, v0 = q[0].v, v1 = q[0].v;
        // Taking the extremes of all six vertices makes the result independent of the order in
        // which the quad's corners are stored.
        for (int i = 1; i < 6; ++i) {
            u0 = std::min(u0, q[i].u), u1 = std::max(u1, q[i].u);
            v0 = std::min(v0, q[i].v), v1 = std::max(v1, q[i].v);
        }
        char16_t best = 0;
        float best_sum = 0;
        bool found = false;
        for (const HostGlyph& g : font.glyphs) {
            // Glyphs with a negative x or without an area cannot match; the negated tests also
            // drop NaN values.
            if (!(g.x >= 0) || !(g.width > 0) || !(g.height > 0)) continue;
            const float d[4] = {std::fabs(u0 - g.x * sx), std::fabs(v0 - g.y * sy),
                                std::fabs(u1 - (g.x + g.width) * sx), std::fabs(v1 - (g.y + g.height) * sy)};
            if (!(d[0] <= tol_u && d[2] <= tol_u && d[1] <= tol_v && d[3] <= tol_v)) continue;
            const float sum = d[0] + d[1] + d[2] + d[3];
            if (!found || sum < best_sum) {
                found = true;
                best_sum = sum;
                best = char16_t(g.character);
            }
        }
        // An unmatched quad still gets its 0, which keeps the string's index equal to the quad's
        // index.
        out.push_back(best);
    }
    return out;
}

std::vector<TextMatch> find_text_line(std::span<const HudVertex> vertices, std::u16string_view chars,
                                      std::u16string_view line, std::u16string_view word) {
    // The line without its spaces; a character followed by a space ends a word.
    std::u16string compact;
    std::vector<bool> word_end;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == u' ') continue;
        compact.push_back(line[i]);
        // Stays parallel to compact. For "Press START button to continue", compact has 26
        // characters and the flag is set at 4, 9, 15 and 17; the last character never ends a word
        // here because no space follows it.
        word_end.push_back(i + 1 < line.size() && line[i + 1] == u' ');
    }
    const size_t n = compact.size();
    if (word.empty() || n == 0) return {};
    size_t word_at = std::u16string::npos;
    // Looks for an occurrence bounded by word ends on both sides, so a word inside a longer one is
    // passed over. START is found at 5: flag 4 is set before it and flag 9 at its last letter. A
    // word containing a space is never found, as compact has none.
    for (size_t p = compact.find(word); p != std::u16string::npos; p = compact.find(word, p + 1)) {
        const bool starts = p == 0 || word_end[p - 1];
        const size_t last = p + word.size() - 1;
        const bool ends = last == n - 1 || word_end[last];
        if (starts && ends) {
            word_at = p;
            break;
        }
    }
    if (word_at == std::u16string::npos) return {};
    if (vertices.size() % 6 != 0 || chars.size() != vertices.size() / 6 || chars.size() < n) return {};

    std::vector<TextMatch> matches;
    for (size_t l = 0; l + n <= chars.size(); ++l) {
        if (chars.substr(l, n) != compact) continue;
        bool row = true;
        float widest_inside = -1e30f, narrowest_end = 1e30f;
        bool inside_seen = false, end_seen = false;
        // Measures the gap after each character but the last and stops at the first pair that does
        // not continue the row.
        for (size_t i = 0; i + 1 < n && row; ++i) {
            const HudBox a = quad_bounds(vertices, l + i), b = quad_bounds(vertices, l + i + 1);
            row = continues(a, b);
            const float gap = b.x0 - a.x1;
            if (word_end[i])
                narrowest_end = std::min(narrowest_end, gap), end_seen = true;
            else
                widest_inside = std::max(widest_inside, gap), inside_seen = true;
        }
        if (!row) continue;
        // The smallest word gap must exceed the largest letter gap. The test is skipped when the
        // line has only one of the two kinds, such as a single word.
        if (inside_seen && end_seen && !(narrowest_end > widest_inside)) continue;
        // The row must be whole: nothing continues it on either side.
        if (l > 0 && continues(quad_bounds(vertices, l - 1), quad_bounds(vertices, l))) continue;
        if (l + n < chars.size() && continues(quad_bounds(vertices, l + n - 1), quad_bounds(vertices, l + n))) continue;
        matches.push_back(TextMatch{l, n, l + word_at, word.size()});
    }
    return matches;
}

bool title_start_swap(std::span<const HudVertex> vertices, std::u16string_view chars, const PromptAtlas& atlas,
                      std::vector<HudVertex>& text_out, std::vector<HudVertex>& glyph_out) {
    if (atlas.width <= 0) return false;
    // A value of 0 and START's own index plus one both count as not remapped.
    const uint8_t start_remap = atlas.keys.pad[idx(PadButton::start)];
    if (atlas.device == PromptDevice::playstation && (start_remap == 0 || start_remap == idx(PadButton::start) + 1))
        return false;
    const std::vector<TextMatch> matches = find_text_line(vertices, chars, u"Press START button to continue", u"START");
    if (matches.empty()) return false;

    // The START glyph's ink across its cell, as fractions of the cell's width.
    float c0 = 0, c1 = 1;
    const TexRect& base = atlas.cells[idx(PadButton::start) * 2];
    const TexRect& symbol = atlas.cells[idx(PadButton::start) * 2 + 1];
    // A cell without width would make frac divide by zero; the glyph's ink is then taken to span
    // the whole cell, 0 to 1.
    if (base.right != base.left && symbol.right != symbol.left) {
        const TexRect& base_ink = atlas.ink[idx(PadButton::start) * 2];
        const TexRect& symbol_ink = atlas.ink[idx(PadButton::start) * 2 + 1];
        const auto frac = [](float x, const TexRect& cell) { return (x - cell.left) / (cell.right - cell.left); };
        // The union of both layers' ink: a base inked from 0.1 to 0.9 and a symbol from 0.3 to 0.7
        // give c0 0.1 and c1 0.9. Clamping c1 from below by c0 keeps the width from going
        // negative.
        c0 = std::clamp(std::min(frac(base_ink.left, base), frac(symbol_ink.left, symbol)), 0.0f, 1.0f);
        c1 = std::clamp(std::max(frac(base_ink.right, base), frac(symbol_ink.right, symbol)), c0, 1.0f);
    }

    // Shifts go into the copy while bounds are still read from the untouched input. The input must
    // not view glyph_out, which is cleared before those reads end.
    std::vector<HudVertex> copy(vertices.begin(), vertices.end());
    std::vector<bool> removed(vertices.size() / 6, false);
    glyph_out.clear();
    for (const TextMatch& m : matches) {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        for (uint64_t k = m.word_first; k < m.word_first + m.word_length; ++k) {
            removed[k] = true;
            const HudBox b = quad_bounds(vertices, k);
            x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
        }
        const float gh = (y1 - y0) * 1.45f;
        const float gw = gh * 33.0f / 21.0f;
        // Half the difference between the glyph's ink and the word it replaces. A word 20 high
        // gives gh 29 and gw about 45.6; with ink from 0.1 to 0.9 that is about 36.5 wide, so a
        // word 30 wide yields e of about 3.2. For a wider word e is negative and the two sides
        // move closer together.
        const float e = ((c1 - c0) * gw - (x1 - x0)) / 2;
        for (uint64_t k = m.first; k < m.first + m.count; ++k) {
            const bool before = k < m.word_first, after = k >= m.word_first + m.word_length;
            if (!before && !after) continue;
            for (size_t i = k * 6; i < k * 6 + 6; ++i) copy[i].x += before ? -e : e;
        }
        // Centres the ink, not the cell, on the word: with ink from 0.2 to 1 its middle is at 0.6,
        // so the cell moves left by a tenth of gw.
        const float cx = (x0 + x1) / 2 + (0.5f - (c0 + c1) / 2) * gw;
        const float cy = (y0 + y1) / 2;
        append_glyph(glyph_out, cx - gw / 2, cy - gh / 2, cx + gw / 2, cy + gh / 2, atlas, PadButton::start,
                     vertices[m.word_first * 6].data);
    }
    text_out.clear();
    for (size_t k = 0; k < removed.size(); ++k)
        if (!removed[k])
            text_out.insert(text_out.end(), copy.begin() + std::ptrdiff_t(k * 6),
                            copy.begin() + std::ptrdiff_t(k * 6 + 6));
    return true;
}

bool series_glyphs(std::span<const std::vector<HudVertex>* const> lists, const PromptAtlas& atlas,
                   std::vector<std::vector<HudVertex>>& out) {
    // Sized before the first return, so out has one entry per input list even when the result is
    // false.
    out.assign(lists.size(), {});
    if (atlas.width <= 0) return false;
    struct Quad {
        size_t list;
        const HudVertex* first;
        HudBox box;
    };
    std::vector<Quad> quads;
    for (size_t li = 0; li < lists.size(); ++li) {
        const std::vector<HudVertex>* list = lists[li];
        if (!list || list->size() < 6) continue;
        for (size_t k = 0; k < list->size() / 6; ++k)
            quads.push_back(Quad{li, list->data() + k * 6, quad_bounds(*list, k)});
    }
    // These point into quads, which must not grow from here on.
    const Quad* best_p = nullptr;
    const Quad* best_q = nullptr;
    float best_mid = 0;
    for (const Quad& p : quads) {
        const float pw = width_of(p.box), ph = height_of(p.box);
        if (!(pw > 0 && ph > 0)) continue;
        const float pmid = (p.box.y0 + p.box.y1) / 2;
        for (const Quad& q : quads) {
            const float qw = width_of(q.box), qh = height_of(q.box);
            if (!(qw > 0 && qh > 0)) continue;
            if (!(std::fabs(pmid - (q.box.y0 + q.box.y1) / 2) <= 2) || !(std::fabs(ph - qh) <= 2)) continue;
            // With widths 12 and 16, q must begin more than 16 to the right of p's right edge. A
            // quad paired with itself fails here, since its own gap is negative.
            if (!(q.box.x0 - p.box.x1 > std::max(pw, qw))) continue;
            // A smaller y is higher. The strict comparison keeps the first pair found among those
            // whose left quads are equally high.
            if (!best_p || pmid < best_mid) {
                best_p = &p, best_q = &q;
                best_mid = pmid;
            }
        }
    }
    if (!best_p) return false;
    const auto data_beside = [](const HudVertex* v) {
        std::array<uint8_t, 8> d;
        std::memcpy(d.data(), v->data, 8);
        // The first three bytes become 128 whatever the neighbouring quad holds; the other five
        // are taken over from it.
        d[0] = d[1] = d[2] = 128;
        return d;
    };
    const float pm = (best_p->box.y0 + best_p->box.y1) / 2, qm = (best_q->box.y0 + best_q->box.y1) / 2;
    const auto pd = data_beside(best_p->first), qd = data_beside(best_q->first);
    // Both glyphs are 35 by 15 and stand 4 away from their quad, centred on its height: a left box
    // starting at x 100 gets its glyph from 61 to 96.
    append_glyph(out[best_p->list], best_p->box.x0 - 39, pm - 7.5f, best_p->box.x0 - 4, pm + 7.5f, atlas, PadButton::l1,
                 pd.data());
    append_glyph(out[best_q->list], best_q->box.x1 + 4, qm - 7.5f, best_q->box.x1 + 39, qm + 7.5f, atlas, PadButton::r1,
                 qd.data());
    return true;
}

}  // namespace q9replay
