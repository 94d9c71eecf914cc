// Text prompts set in the game's font: a font fixture and a title laid out
// here one quad per character.
#include <gtest/gtest.h>

#include <algorithm>

#include "input/hud_text.h"

using q9replay::HudVertex;
using q9replay::PadButton;
using q9replay::PromptAtlas;
using q9replay::PromptDevice;
using q9replay::TextMatch;

namespace {

constexpr int kTexW = 256, kTexH = 64;
// Without its spaces the title has 26 letters (5 + 5 + 6 + 2 + 8), and START takes quads 5 to 9.
// The expected matches below are built on these numbers.
constexpr char16_t kTitle[] = u"Press START button to continue";

// Every letter the fixtures use gets an 8 x 8 texel cell, left to right;
// glyph rectangles are fractions of the content (here the whole texture).
const std::u16string& alphabet() {
    // T and R occur twice. lay_out looks letters up with find, which returns the first place, so
    // the later cells are never drawn from.
    static const std::u16string letters = u"PresSTARTbuntocilwRE";
    return letters;
}
q9replay::HostFont font() {
    q9replay::HostFont f;
    f.glyphs.push_back({-1, 0, 0.1f, 0.1f, u'x'});  // a negative x is never a glyph
    for (size_t i = 0; i < alphabet().size(); ++i)
        f.glyphs.push_back({float(i) * 8 / kTexW, 0, 8.0f / kTexW, 8.0f / kTexH, alphabet()[i]});
    return f;
}
// The texture's size comes first, then the size of its content. Here they are equal, so glyph
// fractions and texture coordinates coincide.
const q9replay::HudTexture kTexture{kTexW, kTexH, kTexW, kTexH};

// The tag fills the whole data array, so a test can tell from an output vertex which input quad
// its data came from.
void add_quad(std::vector<HudVertex>& out, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
              float v1, uint8_t tag) {
    const float p[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x1, y1, u1, v1},
                           {x0, y0, u0, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    for (const auto& c : p) {
        HudVertex v;
        v.x = c[0], v.y = c[1], v.u = c[2], v.v = c[3];
        std::fill(std::begin(v.data), std::end(v.data), tag);
        out.push_back(v);
    }
}

struct Layout {
    float x = 50, y = 100;
    float letter_gap = 1, word_gap = 6;
    // lay_out raises its word count before comparing, so the first value compared is 1 and -1
    // never matches.
    float break_before = -1;  // index of the word that starts a new row, -1 none
};

// The text as the game draws it: letters 8 wide and 10 high.
std::vector<HudVertex> lay_out(std::u16string_view text, const Layout& l = {}) {
    std::vector<HudVertex> out;
    float x = l.x, y = l.y;
    int word = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u' ') {
            ++word;
            // The space before a word decides its row: with 2, the second space moves "button"
            // back to the left edge, 20 units lower.
            if (word == l.break_before) {
                x = l.x;
                y += 20;
            } else {
                // The letter before has already moved x on by its own gap, so only the difference
                // is added. "Press" ends at 94 with x at 95, and adding 5 starts the next word at
                // 100, a gap of 6.
                x += l.word_gap - l.letter_gap;
            }
            continue;
        }
        const size_t g = alphabet().find(text[i]);
        const float u0 = float(g) * 8 / kTexW;
        // The tag is the index in the text with spaces counted, while the quad index leaves them
        // out. The S of START is quad 5 but carries tag 6.
        add_quad(out, x, y, x + 8, y + 10, u0, 0, u0 + 8.0f / kTexW, 8.0f / kTexH, uint8_t(i));
        x += 8 + l.letter_gap;
    }
    return out;
}

// A space draws no quad, so the characters read from a draw have none either. Removing them gives
// one character per quad.
std::u16string compact(std::u16string_view text) {
    std::u16string s(text);
    s.erase(std::remove(s.begin(), s.end(), u' '), s.end());
    return s;
}

}  // namespace

TEST(HudText, FontQuadsReadBackAsCharacters) {
    const std::vector<HudVertex> title = lay_out(kTitle);
    EXPECT_EQ(q9replay::font_quad_chars(font(), kTexture, title), compact(kTitle));

    // 1.5 texels off every glyph: nothing fits; 0.5 off still does.
    std::vector<HudVertex> off = lay_out(u"P");
    for (HudVertex& v : off) v.u += 1.5f / kTexW;
    // A quad that fits no glyph still takes its place in the result as a null character, which
    // keeps characters and quads in step. The count constructor is needed because a u"\0" literal
    // would convert to an empty string.
    EXPECT_EQ(q9replay::font_quad_chars(font(), kTexture, off), std::u16string(1, u'\0'));
    off = lay_out(u"P");
    for (HudVertex& v : off) v.v += 0.5f / kTexH;
    EXPECT_EQ(q9replay::font_quad_chars(font(), kTexture, off), u"P");

    // Two glyphs that fit equally: the first.
    q9replay::HostFont twice = font();
    // Q gets the same rectangle as P but stands before it in the list, so the order of the glyphs
    // settles the tie.
    twice.glyphs.insert(twice.glyphs.begin(), {0, 0, 8.0f / kTexW, 8.0f / kTexH, u'Q'});
    EXPECT_EQ(q9replay::font_quad_chars(twice, kTexture, lay_out(u"P")), u"Q");

    // A content area smaller than the texture scales the glyph rectangles.
    q9replay::HostFont half = font();
    // Twice the fraction of half the size is the same texel. The letter e starts at 16/256 =
    // 0.0625; doubled, it is 0.125 of a content width of 128, again 16.
    for (auto& g : half.glyphs) g.x *= 2, g.width *= 2, g.y *= 2, g.height *= 2;
    EXPECT_EQ(q9replay::font_quad_chars(half, {kTexW, kTexH, kTexW / 2, kTexH / 2}, lay_out(u"ten")), u"ten");

    EXPECT_TRUE(q9replay::font_quad_chars(font(), {kTexW, kTexH, 0, kTexH}, title).empty());
    // Five vertices do not make a whole quad, and the result is empty rather than cut to the quads
    // that are complete.
    EXPECT_TRUE(q9replay::font_quad_chars(font(), kTexture, std::span(title).first(5)).empty());
}

TEST(HudText, FindsAWholeLineOfText) {
    const std::u16string chars = compact(kTitle);
    const std::vector<HudVertex> one_row = lay_out(kTitle);
    // A match holds the line's first quad and length, then the word's first quad and length. START
    // begins at quad 5 because the five letters of "Press" come before it.
    EXPECT_EQ(q9replay::find_text_line(one_row, chars, kTitle, u"START"), (std::vector<TextMatch>{{0, 26, 5, 5}}));

    // The same text after another line: found where it is.
    std::vector<HudVertex> both = lay_out(u"Press", {50, 20});
    both.insert(both.end(), one_row.begin(), one_row.end());
    // The word's position counts from the start of the vertex list, not of the line, hence 10 and
    // not 5. The first "Press" begins like the title but is not taken for it.
    EXPECT_EQ(q9replay::find_text_line(both, u"Press" + chars, kTitle, u"START"),
              (std::vector<TextMatch>{{5, 26, 10, 5}}));

    struct Case {
        const char* what;
        std::vector<HudVertex> vertices;
        std::u16string chars;
        std::u16string_view line, word;
    };
    Layout two_rows;
    two_rows.break_before = 2;
    Layout even;
    even.word_gap = 1;
    // Each case breaks one condition for a match: the line must fill its row alone, word gaps must
    // be wider than letter gaps, the word must be a whole word of the line, and there must be one
    // matching character per quad.
    const Case cases[] = {
        {"two rows", lay_out(kTitle, two_rows), chars, kTitle, u"START"},
        {"a further word on the row", lay_out(u"Press START button to continue now"), chars + u"now", kTitle, u"START"},
        {"a word in front on the row", lay_out(u"Now Press START button to continue"), u"Now" + chars, kTitle,
         u"START"},
        {"word gaps no wider than letter gaps", lay_out(kTitle, even), chars, kTitle, u"START"},
        {"the word inside another", lay_out(u"RESTART"), u"RESTART", u"RESTART", u"START"},
        {"no word", one_row, chars, kTitle, u""},
        {"a word not in the line", one_row, chars, kTitle, u"STAR"},
        {"a character short", one_row, chars.substr(1), kTitle, u"START"},
        {"other characters", one_row, u"Q" + chars.substr(1), kTitle, u"START"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(q9replay::find_text_line(c.vertices, c.chars, c.line, c.word).empty()) << c.what;

    EXPECT_EQ(q9replay::find_text_line(lay_out(u"RESTART"), u"RESTART", u"RE START", u"START"),
              (std::vector<TextMatch>{}));  // letters evenly spaced: no word gap
    Layout wide;
    wide.word_gap = 6;
    // The same seven letters now match because the gap after "RE" is 6 against 1 between letters.
    // The space has no quad, so START begins at 2.
    EXPECT_EQ(q9replay::find_text_line(lay_out(u"RE START", wide), u"RESTART", u"RE START", u"START"),
              (std::vector<TextMatch>{{0, 7, 2, 5}}));
}

TEST(HudText, TitleStartBecomesTheDevicesGlyph) {
    PromptAtlas xbox;
    xbox.build(PromptDevice::xbox, {}, 448);
    const std::vector<HudVertex> title = lay_out(kTitle);
    const std::u16string chars = compact(kTitle);
    std::vector<HudVertex> text, glyph;
    // The line is split into two lists: text gets the letters outside START, glyph gets the button
    // as two quads, base and symbol.
    ASSERT_TRUE(q9replay::title_start_swap(title, chars, xbox, text, glyph));
    ASSERT_EQ(text.size(), (26u - 5u) * 6);
    ASSERT_EQ(glyph.size(), 12u);

    // 1.45 times the text's height, start's proportions, over the word's middle row.
    const q9replay::HudBox g = q9replay::quad_bounds(glyph, 0);
    // The text is 10 high, so the glyph is 14.5 high and about 22.79 wide.
    const float gh = 10 * 1.45f, gw = gh * 33 / 21;
    EXPECT_NEAR(g.y1 - g.y0, gh, 1e-4);
    EXPECT_NEAR(g.x1 - g.x0, gw, 1e-4);
    EXPECT_NEAR((g.y0 + g.y1) / 2, 105, 1e-4);
    EXPECT_EQ(q9replay::quad_bounds(glyph, 1).x0, g.x0);
    const size_t start = q9replay::idx(PadButton::start);
    EXPECT_EQ(glyph[0].u, xbox.cells[start * 2].left);
    EXPECT_EQ(glyph[6].u, xbox.cells[start * 2 + 1].left);
    EXPECT_EQ(glyph[0].data[0], 6);  // the data of the word's first quad (the S at text index 6)

    // The ink's middle sits where the word's middle was, and the rest of the
    // line moves apart by e on each side, keeping its gaps to the ink.
    const auto frac = [](float x, const q9replay::TexRect& c) { return (x - c.left) / (c.right - c.left); };
    // c0 and c1 bound the drawn part of the button as fractions of its cell, taken over base and
    // symbol together. The quad shows the whole cell, so a fraction times gw is a distance on
    // screen.
    const float c0 = std::min(frac(xbox.ink[start * 2].left, xbox.cells[start * 2]),
                              frac(xbox.ink[start * 2 + 1].left, xbox.cells[start * 2 + 1]));
    const float c1 = std::max(frac(xbox.ink[start * 2].right, xbox.cells[start * 2]),
                              frac(xbox.ink[start * 2 + 1].right, xbox.cells[start * 2 + 1]));
    // The word runs from 100 to 144, so it is 44 wide with its middle at 122.
    const q9replay::HudBox word_first = q9replay::quad_bounds(title, 5), word_last = q9replay::quad_bounds(title, 9);
    const float word_mid = (word_first.x0 + word_last.x1) / 2;
    EXPECT_NEAR(g.x0 + (c0 + c1) / 2 * gw, word_mid, 1e-3);
    // This is half of what the ink has over the word's width. With a glyph quad of about 22.79
    // against 44, ink that stays inside its cell makes e negative, so here the two sides close in
    // on the button.
    const float e = ((c1 - c0) * gw - (word_last.x1 - word_first.x0)) / 2;
    EXPECT_NEAR(q9replay::quad_bounds(text, 0).x0, q9replay::quad_bounds(title, 0).x0 - e, 1e-3);
    EXPECT_NEAR(q9replay::quad_bounds(text, 4).x0, q9replay::quad_bounds(title, 4).x0 - e, 1e-3);
    // The five quads of START are gone from text, so its quad 5 is the title's quad 10, the b of
    // "button".
    EXPECT_NEAR(q9replay::quad_bounds(text, 5).x0, q9replay::quad_bounds(title, 10).x0 + e, 1e-3);
    EXPECT_NEAR(q9replay::quad_bounds(text, 5).y0, 100, 1e-6);
}

TEST(HudText, TitleLeftAloneWhereItShouldBe) {
    PromptAtlas playstation, remapped, empty;
    playstation.build(PromptDevice::playstation, {}, 448);
    q9replay::PromptKeys keys;
    keys.pad[q9replay::idx(PadButton::start)] = q9replay::idx(PadButton::select) + 1;
    remapped.build(PromptDevice::playstation, keys, 448);
    const std::vector<HudVertex> title = lay_out(kTitle);
    const std::u16string chars = compact(kTitle);

    // One vertex in each output shows that a refused swap writes to neither list.
    const std::vector<HudVertex> sentinel(1);
    std::vector<HudVertex> text = sentinel, glyph = sentinel;
    EXPECT_FALSE(q9replay::title_start_swap(title, chars, playstation, text, glyph));
    EXPECT_FALSE(q9replay::title_start_swap(title, chars, empty, text, glyph));
    // The gaps of 1 and 1 leave nothing to mark the words, so the text is the cause of this
    // refusal: the same atlas accepts the normal title below.
    EXPECT_FALSE(q9replay::title_start_swap(lay_out(kTitle, {50, 100, 1, 1}), chars, remapped, text, glyph));
    EXPECT_EQ(text.size(), 1u);
    EXPECT_EQ(glyph.size(), 1u);
    EXPECT_TRUE(q9replay::title_start_swap(title, chars, remapped, text, glyph));
    EXPECT_EQ(glyph.size(), 12u);
}

TEST(HudText, SeriesGlyphsBesideTheTwoSides) {
    PromptAtlas xbox;
    xbox.build(PromptDevice::xbox, {}, 448);
    std::vector<HudVertex> left, right, lower;
    add_quad(left, 100, 50, 120, 60, 0, 0, 1, 1, 77);
    // This quad lies one unit lower than the left one, and the two still count as a pair.
    add_quad(right, 200, 51, 220, 61, 0, 0, 1, 1, 88);
    add_quad(lower, 100, 150, 120, 160, 0, 0, 1, 1, 99);
    add_quad(lower, 200, 150, 220, 160, 0, 0, 1, 1, 99);

    // The lower pair comes first and sits in a single list, so neither list order nor sharing a
    // list decides the choice. The null entry is passed over but keeps its place in out.
    const std::vector<const std::vector<HudVertex>*> lists = {&lower, nullptr, &left, &right};
    std::vector<std::vector<HudVertex>> out;
    ASSERT_TRUE(q9replay::series_glyphs(lists, xbox, out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].empty());  // the higher pair wins
    EXPECT_TRUE(out[1].empty());
    ASSERT_EQ(out[2].size(), 12u);
    ASSERT_EQ(out[3].size(), 12u);
    const q9replay::HudBox l1 = q9replay::quad_bounds(out[2], 0), r1 = q9replay::quad_bounds(out[3], 1);
    // The glyph ends 4 units before the text at 100 and is 35 wide. It is 15 high, 1.5 times the
    // text, around the same middle at 55. On the right it starts 4 units after 220.
    EXPECT_FLOAT_EQ(l1.x0, 61);
    EXPECT_FLOAT_EQ(l1.x1, 96);
    EXPECT_FLOAT_EQ(l1.y0, 47.5f);
    EXPECT_FLOAT_EQ(l1.y1, 62.5f);
    EXPECT_FLOAT_EQ(r1.x0, 224);
    EXPECT_FLOAT_EQ(r1.x1, 259);
    EXPECT_EQ(out[2][0].u, xbox.cells[q9replay::idx(PadButton::l1) * 2].left);
    EXPECT_EQ(out[3][6].u, xbox.cells[q9replay::idx(PadButton::r1) * 2 + 1].left);
    // The glyph takes over bytes 3 and 7 from the quad beside it, but not bytes 0 and 2. The tags
    // 77 and 88 show which side a glyph was made from.
    for (const HudVertex& v : out[2]) {
        EXPECT_EQ(v.data[0], 128);
        EXPECT_EQ(v.data[2], 128);
        EXPECT_EQ(v.data[3], 77);
        EXPECT_EQ(v.data[7], 77);
    }
    EXPECT_EQ(out[3][0].data[4], 88);

    // A single quad, or two of different heights: nothing.
    std::vector<HudVertex> tall;
    // The middle, 55.5, lies as close to the left quad's as in the accepted pair, so the height of
    // 17 against 10 is what rules it out.
    add_quad(tall, 200, 47, 220, 64, 0, 0, 1, 1, 1);
    const std::vector<const std::vector<HudVertex>*> single = {&left}, uneven = {&left, &tall};
    EXPECT_FALSE(q9replay::series_glyphs(single, xbox, out));
    // Unlike title_start_swap, a refusal here still resets out to one empty list per input, so the
    // glyphs of the call before do not remain.
    EXPECT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].empty());
    EXPECT_FALSE(q9replay::series_glyphs(uneven, xbox, out));
    PromptAtlas empty;
    EXPECT_FALSE(q9replay::series_glyphs(lists, empty, out));
    EXPECT_EQ(out.size(), 4u);
}
