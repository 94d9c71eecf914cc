// The machine's description for bug reports: the build, the system and CPU
// (core/version.h), and what SDL tells of the GPU, the displays and itself.
#pragma once

#include <string>
#include <string_view>

struct SDL_GPUDevice;

namespace q9launcher {

// "<name> (<backend>...)" of a GPU device; empty for none. This SDL cannot
// tell a device's name, so it reads "unknown GPU".
std::string gpu_description(SDL_GPUDevice* device);
// The whole description, one "key: value" line each. With an empty `gpu`
// text and `ask` set, a GPU device is created for a moment to describe it.
std::string system_info(std::string_view gpu, bool ask);

}  // namespace q9launcher
