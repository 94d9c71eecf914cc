/*
 * Collects facts from q9port and SDL into one string, appending a line for each as it goes. The
 * GPU text is the caller's if given; otherwise, if the caller allows it, a short-lived device is
 * created and passed to gpu_description. What SDL cannot tell is replaced by a placeholder, so the
 * report keeps its shape. SDL is not started here: the displays and the current drivers show up
 * only if the caller has its video and audio running.
 */
#include "app/system_info.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "core/version.h"

namespace q9launcher {

std::string gpu_description(SDL_GPUDevice* device) {
    if (!device) return {};
    const char* backend = SDL_GetGPUDeviceDriver(device);
    return std::string("unknown GPU (") + (backend && *backend ? backend : "?") + ")";
}

std::string system_info(std::string_view gpu_text, bool ask) {
    std::string out;
    auto line = [&](std::string_view key, std::string_view value) {
        out.append(key).append(": ").append(value).append("\n");
    };
    line("version", q9port::version_banner(q9port::version(), q9port::build_date()));
    line("os", q9port::os_description());
    line("platform", SDL_GetPlatform());
    line("cpu", q9port::cpu_description() + ", " + std::to_string(SDL_GetNumLogicalCPUCores()) + " threads");
    line("ram", std::to_string(SDL_GetSystemRAM()) + " MB");

    std::string gpu(gpu_text);
    if (gpu.empty() && ask) {
        // Offering three shader formats leaves SDL free to pick whichever backend the system has;
        // the null name asks for no particular driver.
        SDL_GPUDevice* device = SDL_CreateGPUDevice(
            SDL_GPU_SHADERFORMAT_SPIRV | SDL_GPU_SHADERFORMAT_DXIL | SDL_GPU_SHADERFORMAT_MSL, false, nullptr);
        if (device) {
            gpu = gpu_description(device);
            SDL_DestroyGPUDevice(device);
        } else {
            // Read right after the failure, before another SDL call can replace the message.
            gpu = std::string("no GPU device: ") + SDL_GetError();
        }
    }
    line("gpu", gpu.empty() ? "(not asked)" : gpu);

    std::string drivers;
    for (int i = 0, n = SDL_GetNumGPUDrivers(); i < n; ++i) {
        if (i) drivers += ", ";
        drivers += SDL_GetGPUDriver(i);
    }
    line("gpu drivers", drivers.empty() ? "none" : drivers);

    int count = 0;
    SDL_DisplayID* displays = SDL_GetDisplays(&count);
    SDL_DisplayID primary = SDL_GetPrimaryDisplay();
    for (int i = 0; displays && i < count; ++i) {
        const char* name = SDL_GetDisplayName(displays[i]);
        const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(displays[i]);
        char value[256];
        if (mode) {
            // snprintf cuts an overlong display name at the buffer's end and still terminates it.
            std::snprintf(value, sizeof value, "%s, %dx%d at %.2f Hz, scale %.2f%s", name ? name : "?", mode->w,
                          mode->h, double(mode->refresh_rate), double(SDL_GetDisplayContentScale(displays[i])),
                          displays[i] == primary ? " (primary)" : "");
        } else {
            std::snprintf(value, sizeof value, "%s (no mode)", name ? name : "?");
        }
        line("display " + std::to_string(i + 1), value);
    }
    if (count <= 0) line("display", "(none found: SDL video not started)");
    // The array belongs to the caller; SDL_free accepts null, so a failed query needs no test.
    SDL_free(displays);

    int v = SDL_GetVersion();
    const char* video = SDL_GetCurrentVideoDriver();
    const char* audio = SDL_GetCurrentAudioDriver();
    char sdl[160];
    // SDL packs its version into one decimal number: 1002003 gives 1002003 / 1000000 = 1, 1002 %
    // 1000 = 2 and 1002003 % 1000 = 3, printed as 1.2.3.
    std::snprintf(sdl, sizeof sdl, "%d.%d.%d (video %s, audio %s)", v / 1000000, (v / 1000) % 1000, v % 1000,
                  video ? video : "off", audio ? audio : "off");
    line("sdl", sdl);
    return out;
}

}  // namespace q9launcher
