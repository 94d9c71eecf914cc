#include "ui/open_folder.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_misc.h>

#include <system_error>

#include "core/file_url.h"
#include "core/paths.h"

namespace q9launcher {

bool open_folder(const std::filesystem::path& folder, std::string& note) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (SDL_OpenURL(file_url(folder).c_str())) return true;
    note = "Cannot open the folder: " + std::string(SDL_GetError()) + ". It is " + utf8_of(folder);
    return false;
}

}  // namespace q9launcher
