// The small built-in stroke font of the prompt labels: each character is a
// set of polylines in em units (x from 0, y from 0 at the top of capitals to 1
// at the baseline), drawn as canvas strokes at any size and weight.
// Lower-case letters are drawn as capitals; any other byte outside the set
// (each byte of a multi-byte character too) as a box.
#pragma once

#include <string_view>

#include "input/glyph_canvas.h"

namespace q9replay {

namespace glyph {

// Appends the text's strokes in canvas pixels with the pen starting at x and
// the top of capitals at y; returns the text's width in pixels.
float text(std::string_view s, float x, float y, float size, float stroke_width, Strokes& out);
float text_width(std::string_view s, float size, float stroke_width);
// The x of the strokes' centre of mass from the text's left edge; half the
// width when there is no segment of positive length.
float text_mass_x(std::string_view s, float size, float stroke_width);
// The advance of one byte's glyph in em.
float advance(unsigned char c);

}  // namespace glyph

// Draws the text centred on (cx, cy), shrunk (never clipped) to max_width; a
// single character is centred by its visual weight.
void draw_glyph_label(glyph::Canvas& canvas, std::string_view s, const glyph::Color& color, float cx, float cy,
                      float max_width, float size, float weight);

}  // namespace q9replay
