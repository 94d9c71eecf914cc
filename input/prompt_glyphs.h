// Prompt glyphs: one PadButton painted in one device's style (a translucent
// dark base with a light symbol or label), and the atlas of every glyph of a
// device that the game's HUD samples.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "input/glyph_canvas.h"
#include "input/prompt.h"

namespace q9replay {

// The rectangle handed to the painters, with the unit u in pixels.
struct GlyphRect {
    float x = 0, y = 0, w = 0, h = 0, u = 1;
};

// Paints the glyph with its top-left corner at (x, y) (rounded) and `size`
// pixels high; returns its width: size for round glyphs, 35/15 of it for the
// shoulders and 33/21 for start and select. Nothing lands beyond that width.
float paint_prompt_glyph(glyph::Canvas& canvas, float x, float y, float size, PromptDevice device, PadButton button,
                         const PromptKeys& keys);
void paint_glyph_base(glyph::Canvas& canvas, const GlyphRect& r, PromptDevice device, PadButton button);
void paint_glyph_symbol(glyph::Canvas& canvas, const GlyphRect& r, PromptDevice device, PadButton button,
                        const PromptKeys& keys);
void paint_key_cap(glyph::Canvas& canvas, const GlyphRect& r);
// A left-pointing ink triangle.
void fill_arrow_head(glyph::Canvas& canvas, float tip_x, float tip_y, float length);

// A texture rectangle in 0..1 of the atlas.
struct TexRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct PromptAtlas {
    std::vector<uint8_t> pixels;  // RGBA8, rows from the top
    int32_t width = 0, height = 0;
    int32_t screen_height = 0;
    PromptDevice device = PromptDevice::keyboard;
    PromptKeys keys;
    std::array<TexRect, 24> cells{};  // 2b: base of button b, 2b + 1: its symbol
    std::array<TexRect, 24> ink{};    // the part of each cell with alpha above 32
    std::array<TexRect, 2> arrows{};  // down, right
    std::array<bool, kPadButtonCount> round{};

    // Paints every glyph of the device at max(screen height x 1.15 / 448, 2)
    // pixels per unit, shelf-packed in rows of at most ceil(140 k) + 8 pixels.
    void build(PromptDevice device, const PromptKeys& keys, int screen_height);
};

// The atlas scale and row limit for a screen height; screens taller than
// 4320 lines are treated as 4320 so that the atlas stays bounded.
float prompt_atlas_scale(int screen_height);
int prompt_atlas_row_limit(int screen_height);

}  // namespace q9replay
