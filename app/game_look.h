// The game's look as the launcher's skin.
#pragma once

namespace q9launcher {

struct App;

// At start, once the Text exists: reads the game's fonts and art.
void load_game_look(App& app);
// At shut-down, before the renderer goes: destroys the look's textures.
void destroy_game_look(App& app);

}  // namespace q9launcher
