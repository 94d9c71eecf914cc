// HUD prompt rewriting on vertex lists built here, against atlases built by
// PromptAtlas::build for each device.
#include <gtest/gtest.h>

#include <cmath>

#include "input/hud_prompts.h"

using q9replay::HudVertex;
using q9replay::PadButton;
using q9replay::PromptAtlas;
using q9replay::PromptDevice;
using q9replay::PromptKeys;
using q9replay::TexRect;

namespace {

// One quad as the game draws it: (top-left, top-right, bottom-right),
// (top-left, bottom-right, bottom-left), with every vertex's data bytes set.
std::vector<HudVertex> quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
    // The two triangles share the diagonal, so the top-left corner is at indices 0 and 3 and the
    // bottom-right at 2 and 4, while the top-right and bottom-left occur once each. Later tests
    // rely on this when they change a single vertex.
    const float p[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                           {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    std::vector<HudVertex> out;
    for (const auto& c : p) {
        HudVertex v;
        v.x = c[0], v.y = c[1], v.u = c[2], v.v = c[3];
        // The bytes run from 10 to 17, so expect_samples can look for 17 in the last one to see
        // that a rewritten vertex kept its data.
        for (int i = 0; i < 8; ++i) v.data[i] = uint8_t(10 + i);
        out.push_back(v);
    }
    return out;
}

// A quad over a piece given in reference units of a texture.
std::vector<HudVertex> piece(float x, float y, float w, float h, float ref_w, float ref_h, float at_x = 100,
                             float at_y = 100) {
    // One reference unit is drawn as one HUD unit. piece(1, 33, 21, 21, 128, 64) gives u from
    // 1/128 to 22/128, v from 33/64 to 54/64, and a screen box from 100 to 121 both ways.
    return quad(at_x, at_y, at_x + w, at_y + h, x / ref_w, y / ref_h, (x + w) / ref_w, (y + h) / ref_h);
}

// The first list is taken by value, so the caller's copy stays as it was. The quads of b follow
// those of a: with one quad in a, b's first quad has index 1.
std::vector<HudVertex> cat(std::vector<HudVertex> a, const std::vector<HudVertex>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds an atlas once per pair of device and keys and shares it between tests. The returned
// reference points into the vector, so it lasts until a call with a new pair adds an element.
const PromptAtlas& atlas(PromptDevice d, const PromptKeys& keys = {}) {
    static std::vector<std::pair<std::pair<PromptDevice, PromptKeys>, PromptAtlas>> built;
    for (auto& [key, a] : built)
        if (key.first == d && key.second == keys) return a;
    PromptAtlas a;
    a.build(d, keys, 448);
    // make_pair copies the keys, which matters because the argument may be a temporary that ends
    // with the call.
    built.emplace_back(std::make_pair(d, keys), std::move(a));
    return built.back().second;
}

q9replay::HudBox box(const std::vector<HudVertex>& v, size_t k = 0) { return q9replay::quad_bounds(v, k); }

// Works out the texture corner each vertex should have from where it lies on screen, so the check
// does not depend on the order of the vertices in the quad.
void expect_samples(const std::vector<HudVertex>& out, size_t k, const TexRect& cell) {
    const q9replay::HudBox b = box(out, k);
    for (size_t i = k * 6; i < k * 6 + 6; ++i) {
        // For a box from 100 to 121 the middle is 110.5, so x = 121 must sample the right edge of
        // the cell and x = 100 the left.
        const bool right = out[i].x > (b.x0 + b.x1) / 2, bottom = out[i].y > (b.y0 + b.y1) / 2;
        EXPECT_FLOAT_EQ(out[i].u, right ? cell.right : cell.left) << "vertex " << i;
        EXPECT_FLOAT_EQ(out[i].v, bottom ? cell.bottom : cell.top) << "vertex " << i;
        EXPECT_EQ(out[i].data[7], 17) << "vertex " << i;
    }
}

}  // namespace

TEST(HudPrompts, ButtonsSheetOnAnXboxAtlas) {
    const PromptAtlas& xbox = atlas(PromptDevice::xbox);
    std::vector<HudVertex> out;

    const std::vector<HudVertex> base = piece(1, 33, 21, 21, 128, 64);
    // Cells come in pairs, a button's base at twice its index and its symbol right after. The
    // cross has index 0 and so cells 0 and 1; START has index 10 and its base in cell 20.
    ASSERT_TRUE(q9replay::prompt_substitute("Buttons", 128, 64, base, xbox, out, 0));
    ASSERT_EQ(out.size(), 6u);
    expect_samples(out, 0, xbox.cells[0]);  // the cross's base cell
    EXPECT_FLOAT_EQ(box(out).x0, 100);
    EXPECT_FLOAT_EQ(box(out).x1, 121);

    // The 11 x 11 cross symbol grows to a whole button about its centre.
    const std::vector<HudVertex> symbol = piece(2, 3, 11, 11, 128, 64);
    ASSERT_TRUE(q9replay::prompt_substitute("Buttons", 128, 64, symbol, xbox, out, 0));
    expect_samples(out, 0, xbox.cells[1]);
    // The symbol is drawn from 100 to 111, so its middle is 105.5. At the 21 units of a whole
    // button it must reach from 95 to 116.
    EXPECT_NEAR(box(out).x0, 105.5 - 10.5, 1e-4);
    EXPECT_NEAR(box(out).y1, 105.5 + 10.5, 1e-4);

    // Two pieces in one draw; the texture's own size does not matter.
    ASSERT_TRUE(
        q9replay::prompt_substitute("Buttons", 256, 128, cat(base, piece(67, 39, 58, 36, 128, 64)), xbox, out, 0));
    // An accepted draw replaces what out held: the six vertices of the call before are gone, or
    // there would be 18 here.
    ASSERT_EQ(out.size(), 12u);
    expect_samples(out, 1, xbox.cells[20]);  // START's base

    // The arrows of the D-pad texture.
    ASSERT_TRUE(q9replay::prompt_substitute("dpad", 32, 16, piece(15, 1, 16, 14, 32, 16), xbox, out, 0));
    expect_samples(out, 0, xbox.arrows[1]);
}

TEST(HudPrompts, DevicesThatKeepTheGamesOwnPrompts) {
    const std::vector<HudVertex> cross = piece(2, 3, 11, 11, 128, 64);
    const std::vector<HudVertex> start = piece(67, 1, 58, 36, 128, 64);
    PromptKeys swapped;
    // An entry holds the index of the new button plus one. The cross has index 0, so without the
    // added one a remap to it could not be told from an entry of zero.
    swapped.pad[q9replay::idx(PadButton::cross)] = q9replay::idx(PadButton::circle) + 1;
    swapped.pad[q9replay::idx(PadButton::circle)] = q9replay::idx(PadButton::cross) + 1;
    PromptKeys itself;  // a remap to the button itself is no remap
    itself.pad[q9replay::idx(PadButton::start)] = q9replay::idx(PadButton::start) + 1;

    struct Case {
        PromptDevice device;
        PromptKeys keys;
        const std::vector<HudVertex>* draw;
        bool rewritten;
    };
    // The two PlayStation devices differ on START: ps5 rewrites it with no remap, while
    // playstation leaves it alone. On both, the cross changes only under the swapped keys.
    const Case cases[] = {
        {PromptDevice::playstation, {}, &cross, false},
        {PromptDevice::playstation, swapped, &cross, true},
        {PromptDevice::playstation, itself, &start, false},
        {PromptDevice::ps5, {}, &start, true},
        {PromptDevice::ps5, {}, &cross, false},
        {PromptDevice::ps5, swapped, &cross, true},
        {PromptDevice::keyboard, {}, &cross, true},
        {PromptDevice::nintendo, {}, &start, true},
    };
    for (const Case& c : cases) {
        // The one vertex put in beforehand shows that a refused draw leaves out untouched (size
        // 1), while an accepted one replaces it (size 6).
        std::vector<HudVertex> out = {HudVertex{}};
        EXPECT_EQ(q9replay::prompt_substitute("Buttons", 128, 64, *c.draw, atlas(c.device, c.keys), out, 0),
                  c.rewritten)
            << int(c.device);
        EXPECT_EQ(out.size(), c.rewritten ? 6u : 1u) << int(c.device);
    }
}

TEST(HudPrompts, DrawsLeftAsTheGameDrewThem) {
    const PromptAtlas& xbox = atlas(PromptDevice::xbox);
    std::vector<HudVertex> cross = piece(1, 33, 21, 21, 128, 64);
    // The cross's base starts at x = 1, so this moves both its left and right edges by 0.9
    // reference units, which is still accepted. The next list moves them by exactly 1.0, which is
    // not.
    std::vector<HudVertex> off_09 = piece(1.9f, 33, 21, 21, 128, 64);
    std::vector<HudVertex> off_10 = piece(2.0f, 33, 21, 21, 128, 64);
    std::vector<HudVertex> at_40 = cross;
    // Vertex 3 is the second triangle's top-left corner. Its u becomes 9.4/128, but vertices 0 and
    // 5 still hold the left edge, so the quad's box matches the piece as before and this vertex
    // alone, on neither edge, makes the draw fail.
    at_40[3].u = (1 + 0.4f * 21) / 128;  // a vertex at 40 % of the box
    // Two known quads come before the unknown one, so the check for an empty out below also shows
    // that no partly rewritten list is handed back.
    std::vector<HudVertex> two_good_one_bad = cat(cat(cross, cross), piece(40, 40, 5, 5, 128, 64));
    std::vector<HudVertex> flat = piece(1, 33, 0, 21, 128, 64);

    struct Case {
        const char* what;
        const char* name;
        int w, h;
        std::vector<HudVertex> draw;
        bool ok;
    };
    const Case cases[] = {
        {"0.9 off", "Buttons", 128, 64, off_09, true},
        {"1.0 off", "Buttons", 128, 64, off_10, false},
        {"vertex at 40%", "Buttons", 128, 64, at_40, false},
        {"unknown quad fails the draw", "Buttons", 128, 64, two_good_one_bad, false},
        {"empty texture box", "Buttons", 128, 64, flat, false},
        {"not whole quads", "Buttons", 128, 64, std::vector<HudVertex>(cross.begin(), cross.end() - 1), false},
        {"no vertices", "Buttons", 128, 64, {}, false},
        {"no texture size", "Buttons", 0, 64, cross, false},
        {"capitals", "BUTTONS", 128, 64, cross, false},
        {"another texture", "font", 128, 64, cross, false},
    };
    for (const Case& c : cases) {
        std::vector<HudVertex> out;
        EXPECT_EQ(q9replay::prompt_substitute(c.name, c.w, c.h, c.draw, xbox, out, 0), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(out.empty()) << c.what;
        }
    }
    // Letter case counts for "Buttons" but not for the shoulder names: "L1BUTTON" and "R2Button"
    // are both accepted. A name must match to its end, so "l1buttons" fails.
    EXPECT_FALSE(q9replay::prompt_texture("BUTTONS"));
    EXPECT_TRUE(q9replay::prompt_texture("L1BUTTON"));
    EXPECT_TRUE(q9replay::prompt_texture("dpad"));
    EXPECT_FALSE(q9replay::prompt_texture("l1buttons"));
    // The result is the index used for the cells: 7 for R2 leads to cells 14 and 15, which
    // ShoulderTextures expects. A name that is no shoulder texture gives -1.
    EXPECT_EQ(q9replay::shoulder_texture_button("R2Button"), 7);
    EXPECT_EQ(q9replay::shoulder_texture_button("r3button"), -1);

    PromptAtlas empty;  // never built
    std::vector<HudVertex> out;
    EXPECT_FALSE(q9replay::prompt_substitute("Buttons", 128, 64, cross, empty, out, 0));
}

TEST(HudPrompts, ShoulderTextures) {
    const PromptAtlas& xbox = atlas(PromptDevice::xbox);
    std::vector<HudVertex> out;
    // Drawn whole: two quads over the inner 54 x 24 reference units.
    ASSERT_TRUE(q9replay::prompt_substitute("L1BUTTON", 64, 32, piece(0.5f, 0.5f, 63.5f, 31.5f, 64, 32, 0.5f, 0.5f),
                                            xbox, out, 0));
    // One quad goes in and two come out, base and symbol over the same box. The draw puts
    // reference unit n at screen position n, so the 54 x 24 area centred in 64 x 32 runs from 5 to
    // 59 and from 4 to 28.
    ASSERT_EQ(out.size(), 12u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(box(out, k).x0, 5, 1e-4);
        EXPECT_NEAR(box(out, k).x1, 59, 1e-4);
        EXPECT_NEAR(box(out, k).y0, 4, 1e-4);
        EXPECT_NEAR(box(out, k).y1, 28, 1e-4);
    }
    expect_samples(out, 0, xbox.cells[8]);
    expect_samples(out, 1, xbox.cells[9]);

    // Drawn as two quads over piece 8: base, then symbol.
    const std::vector<HudVertex> half = piece(7, 5, 50, 21, 64, 32);
    // Both quads have the same texture box, so only their order tells the base from the symbol.
    ASSERT_TRUE(q9replay::prompt_substitute("r2button", 64, 32, cat(half, half), xbox, out, 0));
    ASSERT_EQ(out.size(), 12u);
    expect_samples(out, 0, xbox.cells[14]);
    expect_samples(out, 1, xbox.cells[15]);

    // On a PlayStation pad a shoulder changes only when it is remapped.
    PromptKeys l1_to_r1;
    l1_to_r1.pad[q9replay::idx(PadButton::l1)] = q9replay::idx(PadButton::r1) + 1;
    // The same quad is drawn in both calls, so the remap alone decides the result.
    EXPECT_FALSE(q9replay::prompt_substitute("l1button", 64, 32, half, atlas(PromptDevice::playstation), out, 0));
    EXPECT_TRUE(
        q9replay::prompt_substitute("l1button", 64, 32, half, atlas(PromptDevice::playstation, l1_to_r1), out, 0));
}

TEST(HudPrompts, RoundGlyphsStayRoundOnAStretchedScreen) {
    const PromptAtlas& xbox = atlas(PromptDevice::xbox);
    // The narrowing checked below is for round buttons, so the test stops here if the cross is not
    // marked as one.
    ASSERT_TRUE(xbox.round[q9replay::idx(PadButton::cross)]);
    const TexRect& cell = xbox.cells[0];
    const std::vector<HudVertex> square = quad(100, 100, 120, 120, cell.left, cell.top, cell.right, cell.bottom);

    std::vector<HudVertex> kept = square;
    // A stretch of 0 turns the correction off. Other tests pass 0 for this reason, so that their
    // boxes can be compared with plain numbers.
    q9replay::square_round_glyph(kept, xbox, cell, xbox.ink[0], 0);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(kept[i].x, square[i].x);

    // One HUD x unit spans 1.333 screen units: the glyph narrows to 3/4 of
    // its width about its centre and keeps its height.
    std::vector<HudVertex> narrowed = square;
    q9replay::square_round_glyph(narrowed, xbox, cell, xbox.ink[0], 4.0f / 3.0f);
    // The width of 20 divided by 4/3 is 15, or 7.5 on each side of the middle at 110. Stretched
    // again by the screen, it equals the height of 20.
    EXPECT_NEAR(box(narrowed).x0, 110 - 7.5, 1e-3);
    EXPECT_NEAR(box(narrowed).x1, 110 + 7.5, 1e-3);
    EXPECT_NEAR(box(narrowed).y0, 100, 1e-3);
    EXPECT_NEAR(box(narrowed).y1, 120, 1e-3);

    // Through the rewrite: the cross base on a stretched screen narrows too.
    std::vector<HudVertex> out;
    ASSERT_TRUE(q9replay::prompt_substitute("Buttons", 128, 64, piece(1, 33, 21, 21, 128, 64), xbox, out, 4.0f / 3.0f));
    // Three quarters of 21 is 15.75, just under the limit of 15.96.
    EXPECT_LT(box(out).x1 - box(out).x0, 21 * 0.76f);

    // A quad missing a corner is left alone.
    std::vector<HudVertex> three = square;
    // The top-right corner belongs to one vertex only, so giving that vertex the bottom-left
    // texture corner leaves the quad with three distinct corners. The exact comparison works
    // because the quad was built from these same floats.
    for (HudVertex& v : three)
        if (v.u == cell.right && v.v == cell.top) v.u = cell.left, v.v = cell.bottom;
    std::vector<HudVertex> before = three;
    q9replay::square_round_glyph(three, xbox, cell, xbox.ink[0], 4.0f / 3.0f);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(three[i].x, before[i].x);
}

TEST(HudPrompts, PieceButtons) {
    const std::vector<HudVertex> start = piece(67, 39, 58, 36, 128, 64);
    const std::vector<HudVertex> cross_base = piece(1, 33, 21, 21, 128, 64);
    const std::vector<HudVertex> circle = piece(1, 16, 13, 13, 128, 64);
    const std::vector<HudVertex> arrow = piece(1, 0, 14, 16, 32, 16);
    // These numbers are not PadButton indices: START is 3 here but has index 10 in the atlas. 3 is
    // also the bit that stands for start in the pad reports of pad_filters_test.cpp.
    EXPECT_EQ(q9replay::prompt_piece_button("Buttons", 128, 64, start, 0), 3);
    // -2 keeps a recognised base that names no single button apart from -1, the answer for an
    // unknown piece, a quad past the list or a texture without a size.
    EXPECT_EQ(q9replay::prompt_piece_button("Buttons", 128, 64, cross_base, 0), -2);
    EXPECT_EQ(q9replay::prompt_piece_button("Buttons", 128, 64, cat(cross_base, circle), 1), 13);
    EXPECT_EQ(q9replay::prompt_piece_button("Buttons", 128, 64, cross_base, 1), -1);  // past the list
    EXPECT_EQ(q9replay::prompt_piece_button("dpad", 32, 16, arrow, 0), -1);
    // The arrow's box is cut for the dpad texture, yet the answer is 8: for a shoulder texture the
    // name decides, not the piece. The next line shows that a texture size is still needed.
    EXPECT_EQ(q9replay::prompt_piece_button("L2BUTTON", 64, 32, arrow, 0), 8);
    EXPECT_EQ(q9replay::prompt_piece_button("r1button", 0, 32, arrow, 0), -1);
    EXPECT_EQ(q9replay::prompt_piece_button("Buttons", 128, 64, piece(40, 40, 5, 5, 128, 64), 0), -1);
}
