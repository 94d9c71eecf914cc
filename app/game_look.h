// The game's look as the launcher's skin: with good game data the launcher
// wears the game's own bitmap fonts, a few of its front-end pictures and a
// dark blue palette with less rounded corners; otherwise its plain look.
//
//   load_game_look        switches to the look of the current game data and mods
//   plain_look            back to the plain look, every texture of the look gone
//   destroy_game_look     at shut-down, before the renderer goes
//   game_look_key         what a load is keyed on
//
// The pure parts below (palette, recolouring, the font pictures' enlargement)
// need no window. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/draw.h"
#include "ui/game_art.h"

namespace q9launcher {

struct App;

// Loads and switches on the game's look when the game data passed its check
// and its fonts can be read; once per key (the same key again does nothing).
// Q9LAUNCHER_PLAIN starting with "1" keeps the plain look. A failed load
// says why on standard error and leaves the plain look in force.
void load_game_look(App& app);
// Detaches the game's fonts from the Text, destroys the look's textures,
// drops the game art and writes back the plain palette and round factor.
// The look key stays.
void plain_look(App& app);
// At shut-down, before the renderer goes: the plain look, and the controller
// glyph textures destroyed too.
void destroy_game_look(App& app);

// The UTF-8 game data path, then "|" + id + " " + version of each active mod
// in load order.
std::string game_look_key(const App& app);

// ---- Pure parts ----

// The palette the look writes over the plain one, in palette::Colours order.
palette::Colours game_look_palette();
// The round factor of the look's rounded rectangles.
constexpr float kGameLookRound = 0.3f;

// The look's own colouring of a picture (RGBA bytes): "Halo" and "grid" are
// recoloured into the launcher's blues, every other picture stays as it is.
void recolour_art(std::string_view name, std::vector<std::uint8_t>& rgba);

// A game font's picture four times as large, bilinear, with the alpha's soft
// edge sharpened (0 below a source alpha of about 83, 255 from about 147 on).
// Empty for a picture without usable pixels.
ArtImage enlarge_font_picture(const ArtImage& image);

}  // namespace q9launcher
