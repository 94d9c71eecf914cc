#include "app/frame.h"

#include <SDL3/SDL_render.h>

#include "app/app.h"
#include "ui/draw.h"

namespace q9launcher {

// Until the side bar and the pages are built, a frame is the background alone.
void draw_frame(App& app) {
    if (!app.renderer) return;
    const SDL_FColor& c = palette::background;
    SDL_SetRenderDrawColorFloat(app.renderer, c.r, c.g, c.b, c.a);
    SDL_RenderClear(app.renderer);
}

}  // namespace q9launcher
