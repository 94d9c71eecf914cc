// The launcher's entry point. For now: start SDL, open the window once, print
// the version line and close again.
#include <SDL3/SDL.h>

#include "core/version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    std::printf("q9launcher: %s\n", q9port::version_banner(q9port::version(), q9port::build_date()).c_str());
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return 0;
    }
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "q9launcher: cannot start SDL (%s)\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Vantor 3", 1024, 600, SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "q9launcher: cannot open the window (%s)\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
