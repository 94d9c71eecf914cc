#include "ui/open_folder.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_misc.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/file_url.h"
#include "core/paths.h"
#include "core/process.h"

namespace q9launcher {

bool open_folder(const std::filesystem::path& folder, std::string& note) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (SDL_OpenURL(file_url(folder).c_str())) return true;
    // SDL's text speaks of posix_spawn and error numbers: the console keeps
    // it, the player reads what is missing.
    const std::string path = utf8_of(folder);
    std::fprintf(stderr, "q9launcher: open folder %s: %s\n", path.c_str(), SDL_GetError());
    const bool opener = program_on_path("xdg-open", std::getenv("PATH"));
    note = (opener ? "Cannot open the folder: the desktop did not open it. It is "
                   : "Cannot open the folder: no file manager is installed to open folders. It is ") +
           path;
    return false;
}

}  // namespace q9launcher
