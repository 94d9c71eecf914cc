// Rewriting the game's HUD button prompts for the player's device. The game
// draws its prompts as textured quads cut from a few of its own textures (a
// sheet of face buttons and START, one texture per shoulder button, a
// D-pad); the game program hands each such draw to prompt_substitute, which
// recognises every quad by the rectangle of the texture it samples and
// rewrites it to sample the matching cell of the PromptAtlas instead.
//
// The texture table, with each texture's reference size (texture boxes are
// compared in reference units, u x width and v x height):
//
//   "Buttons"                          exactly         128 x 64   pieces 1 to 7
//   "dpad"                             exactly          32 x 16   pieces 10, 11
//   "l1button" "r1button" "l2button"   ignoring case    64 x 32   pieces 8, 9
//   "r2button"
//
// Runs in the game program only; every function is pure apart from its
// outputs and safe from any thread on its own values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "input/prompt_glyphs.h"

namespace q9replay {

// One vertex of a HUD draw: HUD position, texture coordinate (0..1), and 8
// bytes of further data that every rewrite copies unchanged. Six per quad.
struct HudVertex {
    float x = 0, y = 0;
    float u = 0, v = 0;
    uint8_t data[8] = {};
};
static_assert(sizeof(HudVertex) == 24, "the game's HUD vertex is 24 bytes");

// A known texture piece, in reference units. Kinds 0..11 are the PadButton
// shown; -1 the D-pad's down arrow, -2 its right arrow, -3 a shoulder's base
// or symbol by the quad's parity, -4 a whole shoulder texture (split in two).
struct PromptPiece {
    float x, y, width, height;
    int32_t kind;
    uint8_t symbol;  // 1: the symbol only, enlarged by `scale` to a whole button
    float scale;
};

// Position box of quad k (vertices 6k..6k+5); past the list, the empty box
// (1e30, 1e30, -1e30, -1e30).
struct HudBox {
    float x0, y0, x1, y1;
};
HudBox quad_bounds(std::span<const HudVertex> vertices, size_t quad);

bool prompt_texture(std::string_view name);
// 4 to 7 (l1, r1, l2, r2) for a shoulder texture's name in any case, else -1.
int shoulder_texture_button(std::string_view name);

// The Ds2 button the quad shows: a shoulder texture gives its button for any
// quad, a "Buttons" piece its button, except -2 for the cross's base; -1 for
// anything else (a quad past the list, a "dpad" quad, an unknown piece).
int prompt_piece_button(std::string_view name, int texture_width, int texture_height,
                        std::span<const HudVertex> vertices, size_t quad);

// Rewrites the draw to sample the atlas: true with the new vertices in
// `out`; false, `out` untouched, when the draw stays as the game drew it (an
// unknown texture or piece, a vertex away from its quad's corners, or a
// PlayStation pad without a remap; on a PS5 pad only START pieces change
// unless buttons are remapped). `horizontal_scale` is how many screen y
// units one HUD x unit spans; 0 or less keeps round glyphs as drawn.
bool prompt_substitute(std::string_view name, int texture_width, int texture_height,
                       std::span<const HudVertex> vertices, const PromptAtlas& atlas, std::vector<HudVertex>& out,
                       float horizontal_scale);

// Reshapes the six vertices of a quad sampling `cell` so that the glyph keeps
// its centre, shows square atlas pixels on the stretched screen, and its ink
// (`ink`) fits the quad's width and height. Nothing happens when the scale is
// 0 or less, the cell is empty, or the quad lacks a corner.
void square_round_glyph(std::span<HudVertex> quad, const PromptAtlas& atlas, const TexRect& cell, const TexRect& ink,
                        float horizontal_scale);

}  // namespace q9replay
