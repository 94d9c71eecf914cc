/*
 * Recognises textured quads by the rectangle of texture they show and writes new ones in their
 * place. prompt_substitute() walks a draw six vertices at a time: texture_of() picks the rows of
 * kPieces for the texture, find_piece() matches the quad against them, quad_corners() labels its
 * vertices, and new vertices get the coordinates of an atlas cell. Round buttons then pass through
 * square_round_glyph(). A draw is replaced whole or not at all, so one unknown quad ends the call.
 * prompt_piece_button() uses the same lookup to tell which button a quad shows.
 */
#include "input/hud_prompts.h"

#include <algorithm>
#include <cmath>

namespace q9replay {

using q9native::input::Ds2;

namespace {

constexpr float kWhole = 21.0f;  // a whole button of the sheet, in reference units

// The known pieces, in the order they are tried.
constexpr PromptPiece kPieces[] = {
    {1, 33, 21, 21, 0, 0, 1},              // 1 cross base
    {15, 2, 13, 13, 3, 1, kWhole / 13},    // 2 triangle symbol
    {2, 3, 11, 11, 0, 1, kWhole / 11},     // 3 cross symbol
    {16, 17, 11, 11, 2, 1, kWhole / 11},   // 4 square symbol
    {1, 16, 13, 13, 1, 1, kWhole / 13},    // 5 circle symbol
    {67, 1, 58, 36, 10, 1, 1},             // 6 start symbol
    {67, 39, 58, 36, 10, 0, 1},            // 7 start base
    {7, 5, 50, 21, -3, 0, 1},              // 8 shoulder, base or symbol
    {0.5f, 0.5f, 63.5f, 31.5f, -4, 0, 1},  // 9 the whole shoulder texture
    {1, 0, 14, 16, -1, 0, 1},              // 10 down arrow
    {15, 1, 16, 14, -2, 0, 1},             // 11 right arrow
};

// first and end are row indexes, so the numbers in texture_of() must follow when a row of kPieces
// is added or moved.
struct Texture {
    float ref_w = 0, ref_h = 0;
    size_t first = 0, end = 0;  // pieces [first, end) of kPieces
    int shoulder = -1;          // PadButton of a shoulder texture
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool texture_of(std::string_view name, Texture& t) {
    if (name == "Buttons") {
        t = {128, 64, 0, 7, -1};
        return true;
    }
    if (name == "dpad") {
        t = {32, 16, 9, 11, -1};
        return true;
    }
    const int shoulder = shoulder_texture_button(name);
    if (shoulder < 0) return false;
    t = {64, 32, 7, 9, shoulder};
    return true;
}

struct TexBox {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// Takes the least and greatest coordinates, so vertex order and mirrored quads make no difference.
TexBox texture_box(const HudVertex* q) {
    TexBox b{q[0].u, q[0].v, q[0].u, q[0].v};
    for (int i = 1; i < 6; ++i) {
        b.u0 = std::min(b.u0, q[i].u), b.u1 = std::max(b.u1, q[i].u);
        b.v0 = std::min(b.v0, q[i].v), b.v1 = std::max(b.v1, q[i].v);
    }
    return b;
}

// The quad's piece among the texture's, or null.
const PromptPiece* find_piece(const Texture& t, const HudVertex* q) {
    const TexBox b = texture_box(q);
    // Turning down a box without area here also keeps quad_corners(), which prompt_substitute()
    // calls afterwards, from dividing by zero.
    if (!(b.u0 < b.u1 && b.v0 < b.v1)) return nullptr;
    // Reference units make the real texture size irrelevant. A u from 1/128 to 22/128 becomes 1 to
    // 22, the left and right of the cross base; each side may be off by less than 1.
    const float left = b.u0 * t.ref_w, right = b.u1 * t.ref_w, top = b.v0 * t.ref_h, bottom = b.v1 * t.ref_h;
    for (size_t i = t.first; i < t.end; ++i) {
        const PromptPiece& p = kPieces[i];
        if (std::fabs(left - p.x) < 1 && std::fabs(right - (p.x + p.width)) < 1 && std::fabs(top - p.y) < 1 &&
            std::fabs(bottom - (p.y + p.height)) < 1)
            return &p;
    }
    return nullptr;
}

// Which corner of its texture box each vertex sits at (0 left / top, 1 right
// / bottom); false when one lies more than a quarter away from every corner.
bool quad_corners(const HudVertex* q, int cu[6], int cv[6]) {
    const TexBox b = texture_box(q);
    for (int i = 0; i < 6; ++i) {
        const float fu = (q[i].u - b.u0) / (b.u1 - b.u0), fv = (q[i].v - b.v0) / (b.v1 - b.v0);
        const auto corner = [](float f, int& out) {
            if (std::fabs(f) <= 0.25f) return out = 0, true;
            if (std::fabs(f - 1) <= 0.25f) return out = 1, true;
            return false;
        };
        if (!corner(fu, cu[i]) || !corner(fv, cv[i])) return false;
    }
    return true;
}

float corner_u(const TexRect& r, int c) { return c ? r.right : r.left; }
float corner_v(const TexRect& r, int c) { return c ? r.bottom : r.top; }

// An entry is a button number plus one, or 0 for none. For button 4, both 0 and 5 mean unchanged,
// while 6 means remapped.
bool remapped_button(const PromptAtlas& atlas, int button) {
    if (button < 0 || button >= kPadButtonCount) return false;
    const uint8_t r = atlas.keys.pad[size_t(button)];
    return r != 0 && r != button + 1;
}

// Base and symbol are fitted with the same ink entry, so both layers are scaled by one measure.
void correct_round(std::span<HudVertex> quad, const PromptAtlas& atlas, int button, const TexRect& cell, float s) {
    if (button < 0 || button >= kPadButtonCount || !atlas.round[size_t(button)]) return;
    square_round_glyph(quad, atlas, cell, atlas.ink[size_t(button) * 2], s);
}

}  // namespace

HudBox quad_bounds(std::span<const HudVertex> vertices, size_t quad) {
    HudBox b{1e30f, 1e30f, -1e30f, -1e30f};
    if (quad >= vertices.size() / 6) return b;
    for (size_t i = quad * 6; i < quad * 6 + 6; ++i) {
        b.x0 = std::min(b.x0, vertices[i].x), b.y0 = std::min(b.y0, vertices[i].y);
        b.x1 = std::max(b.x1, vertices[i].x), b.y1 = std::max(b.y1, vertices[i].y);
    }
    return b;
}

bool prompt_texture(std::string_view name) {
    Texture t;
    return texture_of(name, t);
}

int shoulder_texture_button(std::string_view name) {
    static constexpr std::string_view kNames[] = {"l1button", "r1button", "l2button", "r2button"};
    // The place in kNames plus 4 is the button number, so the order of the names matters.
    for (size_t i = 0; i < 4; ++i)
        if (same_ignoring_case(name, kNames[i])) return int(i) + 4;
    return -1;
}

int prompt_piece_button(std::string_view name, int texture_width, int texture_height,
                        std::span<const HudVertex> vertices, size_t quad) {
    if (texture_width < 1 || texture_height < 1 || vertices.size() % 6 != 0 || quad >= vertices.size() / 6) return -1;
    const int shoulder = shoulder_texture_button(name);
    if (shoulder >= 0) return int(pad_button_ds2(PadButton(shoulder)));
    if (name != "Buttons") return -1;
    Texture t;
    texture_of(name, t);
    const PromptPiece* p = find_piece(t, vertices.data() + quad * 6);
    if (!p) return -1;
    // Only the cross's base has kind 0 without a symbol; the START base has kind 10 and still
    // gives its button.
    if (p->kind == 0 && p->symbol == 0) return -2;
    return int(pad_button_ds2(PadButton(p->kind)));
}

bool prompt_substitute(std::string_view name, int texture_width, int texture_height,
                       std::span<const HudVertex> vertices, const PromptAtlas& atlas, std::vector<HudVertex>& out,
                       float horizontal_scale) {
    Texture t;
    if (!prompts_substituted(atlas.device, atlas.keys) || atlas.width <= 0 || texture_width <= 0 ||
        texture_height <= 0 || vertices.empty() || vertices.size() % 6 != 0 || !texture_of(name, t))
        return false;

    std::vector<HudVertex> result;
    result.reserve(vertices.size() + 6);
    bool remapped = false;
    bool start_only = true;
    const size_t quads = vertices.size() / 6;
    for (size_t k = 0; k < quads; ++k) {
        const HudVertex* q = vertices.data() + k * 6;
        const PromptPiece* piece = find_piece(t, q);
        if (!piece) return false;
        // On the button sheet only symbols count as remapped, so a draw of bases alone leaves the
        // flag false. Both shoulder kinds count.
        if (piece->kind == -3 || piece->kind == -4)
            remapped = remapped || remapped_button(atlas, t.shoulder);
        else if (piece->kind >= 0 && piece->symbol)
            remapped = remapped || remapped_button(atlas, piece->kind);
        if (piece->kind != 10) start_only = false;

        int cu[6], cv[6];
        if (!quad_corners(q, cu, cv)) return false;

        if (piece->kind == -4) {
            // Two quads over the inner part of the whole texture, the base
            // and then the symbol of the shoulder button.
            const TexBox b = texture_box(q);
            const float left = b.u0 * t.ref_w, right = b.u1 * t.ref_w, top = b.v0 * t.ref_h, bottom = b.v1 * t.ref_h;
            HudVertex moved[6];
            for (int i = 0; i < 6; ++i) {
                const HudVertex* across = q + i;  // same top/bottom side, other left/right corner
                const HudVertex* down = q + i;    // same left/right corner, other side
                // Finds the first neighbour along each of the two sides that meet at this corner.
                // Without one the pointer stays on the vertex itself and its offset below is 0.
                for (int j = 0; j < 6; ++j) {
                    if (cu[j] != cu[i] && cv[j] == cv[i] && across == q + i) across = q + j;
                    if (cu[j] == cu[i] && cv[j] != cv[i] && down == q + i) down = q + j;
                }
                // The share of the way to the neighbour that leaves the quad over 5 to 59 by 4 to
                // 28 of the texture. With left 0.5 and right 64, a left corner moves by 4.5/63.5,
                // about 0.07, and a right corner by 5/63.5, about 0.08.
                const float fu = cu[i] == 0 ? (5 - left) / (right - left) : 1 - (59 - left) / (right - left);
                const float fv = cv[i] == 0 ? (4 - top) / (bottom - top) : 1 - (28 - top) / (bottom - top);
                moved[i] = q[i];
                moved[i].x = q[i].x + (across->x - q[i].x) * fu + (down->x - q[i].x) * fv;
                moved[i].y = q[i].y + (across->y - q[i].y) * fu + (down->y - q[i].y) * fv;
            }
            for (size_t part = 0; part < 2; ++part) {
                const TexRect& cell = atlas.cells[size_t(t.shoulder) * 2 + part];
                // Kept as an index because push_back may move the vertices; the span is made once
                // all six are in.
                const size_t at = result.size();
                for (int i = 0; i < 6; ++i) {
                    HudVertex v = moved[i];
                    v.u = corner_u(cell, cu[i]);
                    v.v = corner_v(cell, cv[i]);
                    result.push_back(v);
                }
                correct_round(std::span(result).subspan(at, 6), atlas, t.shoulder, cell, horizontal_scale);
            }
            continue;
        }

        TexRect cell;
        // Stays -1 for the arrows, which correct_round() then leaves alone.
        int button = -1;
        switch (piece->kind) {
            case -1: cell = atlas.arrows[0]; break;
            case -2: cell = atlas.arrows[1]; break;
            case -3:
                button = t.shoulder;
                // A shoulder's base and symbol sample the same rectangle, so only the quad's place
                // in the draw tells them apart: for button 5, even quads take cell 10 and odd ones
                // cell 11.
                cell = atlas.cells[size_t(button) * 2 + (k % 2)];
                break;
            default:
                button = piece->kind;
                cell = atlas.cells[size_t(button) * 2 + (piece->symbol ? 1 : 0)];
                break;
        }
        const HudBox box = quad_bounds(vertices, k);
        const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
        const size_t at = result.size();
        for (int i = 0; i < 6; ++i) {
            HudVertex v = q[i];
            // Grows the quad about its centre. With scale 21/13, a symbol from x 100 to 126
            // becomes 92 to 134 and covers a whole button.
            v.x = cx + (q[i].x - cx) * piece->scale;
            v.y = cy + (q[i].y - cy) * piece->scale;
            v.u = corner_u(cell, cu[i]);
            v.v = corner_v(cell, cv[i]);
            result.push_back(v);
        }
        correct_round(std::span(result).subspan(at, 6), atlas, button, cell, horizontal_scale);
    }
    // Decided after the loop, because one remapped button is enough to replace the whole draw. On
    // a PS5 pad without a remap, a draw that mixes START with another piece stays as it was.
    if (atlas.device == PromptDevice::playstation && !remapped) return false;
    if (atlas.device == PromptDevice::ps5 && !remapped && !start_only) return false;
    out = std::move(result);
    return true;
}

void square_round_glyph(std::span<HudVertex> quad, const PromptAtlas& atlas, const TexRect& cell, const TexRect& ink,
                        float s) {
    if (!(s > 0) || quad.size() < 6 || cell.right == cell.left || cell.bottom == cell.top) return;
    int ci[6], cj[6];
    const HudVertex* corner[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    for (int k = 0; k < 6; ++k) {
        // Recovers which corner of the cell a vertex samples, so the cell's coordinates must
        // already be written to the quad. A vertex that rounds to neither 0 nor 1 ends the call
        // with the quad unchanged.
        const float fi = std::round((quad[size_t(k)].u - cell.left) / (cell.right - cell.left));
        const float fj = std::round((quad[size_t(k)].v - cell.top) / (cell.bottom - cell.top));
        if (!(fi == 0 || fi == 1) || !(fj == 0 || fj == 1)) return;
        ci[k] = int(fi), cj[k] = int(fj);
        if (!corner[ci[k]][cj[k]]) corner[ci[k]][cj[k]] = &quad[size_t(k)];
    }
    // Three corners are enough: the quad is taken as a parallelogram spanned by the sides a and b.
    if (!corner[0][0] || !corner[1][0] || !corner[0][1]) return;
    const HudVertex p00 = *corner[0][0];
    const float ax = corner[1][0]->x - p00.x, ay = corner[1][0]->y - p00.y;
    const float bx = corner[0][1]->x - p00.x, by = corner[0][1]->y - p00.y;
    // Side lengths as seen on screen, with x brought to the units of y by s.
    const float la = std::hypot(s * ax, ay), lb = std::hypot(s * bx, by);
    if (!(la > 0) || !(lb > 0)) return;
    const float cw = std::fabs(cell.right - cell.left) * float(atlas.width);
    const float ch = std::fabs(cell.bottom - cell.top) * float(atlas.height);
    if (!(cw > 0) || !(ch > 0)) return;
    const float sh = la / cw, sv = lb / ch;
    const float iw = std::fabs(ink.right - ink.left) * float(atlas.width);
    // One scale for both directions, in screen units per atlas pixel, limited by the cell's height
    // and the ink's width. A 64 by 64 cell with ink 48 wide and sides 96 by 64 has sv 1 and la /
    // iw 2, so k is 1 and the quad becomes 64 by 64. If la is 32 instead, k is about 0.67: the ink
    // just fits, while the cell's margin reaches past the old sides.
    const float k = iw > 0 ? std::min(sv, la / iw) : std::min(sv, sh);
    const float cx = p00.x + (ax + bx) / 2, cy = p00.y + (ay + by) / 2;
    for (int n = 0; n < 6; ++n) {
        // Runs from the centre; k / sh and k / sv turn the old side lengths into k times the
        // cell's size.
        const float fa = (k / sh) * (float(ci[n]) - 0.5f), fb = (k / sv) * (float(cj[n]) - 0.5f);
        quad[size_t(n)].x = cx + ax * fa + bx * fb;
        quad[size_t(n)].y = cy + ay * fa + by * fb;
    }
}

}  // namespace q9replay
