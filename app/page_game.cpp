#include "app/pages.h"

namespace q9launcher {

// Will draw the Game Data page: the game-data card, its choices, prototype and custom cars.
// Until then the page draws nothing and its page end stays at its top.
void page_game(App&, Ui&, float, float, float) {}

}  // namespace q9launcher
