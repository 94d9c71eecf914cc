#include "app/game_look.h"

namespace q9launcher {

// Will read the game's fonts and pictures from the game data and wear them.
void load_game_look(App&) {}

// Will destroy the look's textures and the controller glyph cache.
void destroy_game_look(App&) {}

}  // namespace q9launcher
