#include "app/game_look.h"

#include "app/app.h"
#include "app/hints.h"

namespace q9launcher {

// Will read the game's fonts and pictures from the game data and wear them.
void load_game_look(App&) {}

// Will also destroy the look's own textures, with the game's look.
void destroy_game_look(App& app) { destroy_glyph_cache(app); }

}  // namespace q9launcher
