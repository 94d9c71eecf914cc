// Drawing pieces that the Saves, Stats and Replays pages share: whether a
// registered widget shows the focus or the pointer, a progress bar, an empty
// state's box and measured text widths. Main thread only.
#pragma once

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>

#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

struct App;

// The toolkit's rule for buttons: the focus under key or pad navigation on
// the page, the pointer under mouse navigation, neither while a dialog is open.
bool shows_focus(const App& app, int index);
bool shows_hover(const App& app, const SDL_FRect& rect);

// A track over the whole bar and a fill of the fraction (clamped to 0..1),
// both rounded by half the bar's height.
void progress_bar(const SDL_FRect& bar, float fraction, SDL_FColor colour);

// The format (one "{}") translated with the value put in: for texts made of
// pieces, which are then shown verbatim.
std::string fill(App& app, const char* format, const std::string& value);

// The text's width at the size, 0 without fonts.
float text_width(App& app, std::string_view text, float size, bool bold);

// The box a page shows instead of an empty list: a title and a paragraph,
// then `lines` (one wrapped paragraph each, 8 px apart, in the error colour).
// Returns the box's height.
float empty_state_box(App& app, float x, float y, float w, std::string_view title, std::string_view paragraph,
                      const std::vector<std::string>& lines);

}  // namespace q9launcher
