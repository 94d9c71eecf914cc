// What the GPU benchmarks share: SDL started without a window system on
// Mesa's lavapipe when no Vulkan driver is chosen, so that a run measures the
// same device on every machine.
#pragma once

#include <SDL3/SDL.h>
#include <glob.h>

#include <cstdlib>

namespace q9bench {

// Chooses lavapipe unless VK_ICD_FILENAMES already names a driver.
inline void choose_lavapipe() {
    if (std::getenv("VK_ICD_FILENAMES")) return;
    glob_t g{};
    if (glob("/usr/share/vulkan/icd.d/lvp_icd*.json", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
        setenv("VK_ICD_FILENAMES", g.gl_pathv[0], 1);
    globfree(&g);
}

// Chooses lavapipe, asks SDL for its offscreen video driver and starts
// SDL's video.
inline bool start_offscreen_sdl() {
    choose_lavapipe();
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    return SDL_Init(SDL_INIT_VIDEO);
}

}  // namespace q9bench
