// Prompts set in the game's own font: the game draws such text one textured
// quad per character. font_quad_chars reads the characters back from a HUD
// draw, find_text_line finds a whole line and a word in it, title_start_swap
// puts the device's START glyph in place of the title screen's word START,
// and series_glyphs sets the l1 and r1 glyphs beside the two sides of a
// series choice (which the shoulder buttons step through in game).
//
// Runs in the game program only; texts are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input/hud_prompts.h"

namespace q9replay {

// One glyph of the game's font: its rectangle (in the font's content
// coordinates, see HudTexture) and its character.
struct HostGlyph {
    float x = 0, y = 0, width = 0, height = 0;
    uint16_t character = 0;
};
struct HostFont {
    std::vector<HostGlyph> glyphs;
};

// The texture a draw samples: its size in texels and the content size by
// which glyph rectangles are scaled. A glyph's texture rectangle is
// (x * content_width / width, y * content_height / height, (x + w) * ..., (y + h) * ...).
struct HudTexture {
    int32_t width = 0, height = 0;
    int32_t content_width = 0, content_height = 0;
};

// Where a line was found: its quads and the word's quads.
struct TextMatch {
    uint64_t first = 0, count = 0;
    uint64_t word_first = 0, word_length = 0;
    friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// One character per quad: the glyph whose texture rectangle fits the quad's
// texture box within one texel on every edge (the closest, the first on a
// tie), 0 where none fits. Empty for a list that is not whole quads or a
// texture with a size of 0 or below.
std::u16string font_quad_chars(const HostFont& font, const HudTexture& texture, std::span<const HudVertex> vertices);

// Every place where the quads spell `line` (spaces dropped) as one whole row
// of text, word gaps wider than letter gaps, and where `word` is a whole word
// of the line. One character per quad is required.
std::vector<TextMatch> find_text_line(std::span<const HudVertex> vertices, std::u16string_view chars,
                                      std::u16string_view line, std::u16string_view word);

// Replaces the word START of "Press START button to continue" by the START
// glyph, 1.45 times the text's height, moving the rest of the line apart to
// make room. True with the text's remaining quads in `text_out` and the
// glyph's quads (base, then symbol) in `glyph_out`; false, both untouched,
// when the atlas is empty, on a PlayStation pad whose START is not remapped,
// or when the line is not found.
bool title_start_swap(std::span<const HudVertex> vertices, std::u16string_view chars, const PromptAtlas& atlas,
                      std::vector<HudVertex>& text_out, std::vector<HudVertex>& glyph_out);

// Finds the two quads of a series choice (same row and height, apart by more
// than the wider one) across the lists, the highest pair winning, and adds
// the l1 glyph left of the first and the r1 glyph right of the second to
// the outputs of their lists. `out` gets one list per input list (null
// entries are absent lists). False when the atlas is empty or no pair is found.
bool series_glyphs(std::span<const std::vector<HudVertex>* const> lists, const PromptAtlas& atlas,
                   std::vector<std::vector<HudVertex>>& out);

}  // namespace q9replay
