// Small drawing services around the pages: the side bar's footer (credit
// line, version, data folder), a texture drawn into a rectangle clipped to
// the window, and the game look's pictures by name. Main thread only.
#pragma once

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>

#include <optional>
#include <string>
#include <string_view>

namespace q9launcher {

struct App;
class Text;

// A label fitted to its room: translated (unless marked), then drawn at its
// size or, where a language's words are longer than the room, smaller in
// proportion, down to `smallest`; cut at its end only when even that is too
// wide. `text` comes back marked verbatim; `width` is what it takes at `size`.
struct FittedText {
    std::string text;
    float size = 0;
    float width = 0;
};
FittedText fit_text(Text& text, std::string_view label, float size, float room, bool bold, float smallest);

// The footer lines at x = 22, by the room between the page list's bottom
// and the footer's reference line y: four lines, two, or the credit alone.
void draw_footer(App& app, float y, float list_bottom);
// Draws the part (u_left, v_top)..(u_right, v_bottom) of the texture into
// rect, tinted, clipped to the window; nothing for an empty rectangle.
void draw_image(App& app, SDL_Texture* texture, SDL_FRect rect, SDL_FColor tint, float u_left, float v_top,
                float u_right, float v_bottom);
// The game look's picture of that name; null when there is none.
SDL_Texture* art_texture(App& app, const char* name);

// ---- Pure parts ----

// How many footer lines show: 4, 2 or 1.
int footer_line_count(float y, float list_bottom);

// A rectangle and its texture coordinates after clipping to (0, 0, W, H).
struct ImageQuad {
    SDL_FRect rect{};
    float u_left = 0, v_top = 0, u_right = 1, v_bottom = 1;
};
// Nothing when the rectangle is empty or lies wholly outside the window.
std::optional<ImageQuad> clip_image(SDL_FRect rect, float u_left, float v_top, float u_right, float v_bottom,
                                    float ui_width, float ui_height);

}  // namespace q9launcher
