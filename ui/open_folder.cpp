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

namespace {

// SDL_OpenURL of the URL. SDL's text on failure speaks of posix_spawn and
// error numbers: the console keeps it (after `what`), and the result says
// whether the desktop's opener is there at all, for the player's words.
bool desktop_open(const std::string& url, const std::string& what, bool& opener) {
    if (SDL_OpenURL(url.c_str())) return true;
    std::fprintf(stderr, "q9launcher: %s: %s\n", what.c_str(), SDL_GetError());
    opener = program_on_path("xdg-open", std::getenv("PATH"));
    return false;
}

}  // namespace

bool open_folder(const std::filesystem::path& folder, std::string& note) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = utf8_of(folder);
    bool opener = false;
    if (desktop_open(file_url(folder), "open folder " + path, opener)) return true;
    note = (opener ? "Cannot open the folder: the desktop did not open it. It is "
                   : "Cannot open the folder: no file manager is installed to open folders. It is ") +
           path;
    return false;
}

bool open_address(const std::string& address, std::string& note) {
    bool opener = false;
    if (desktop_open(address, "open address " + address, opener)) return true;
    note = (opener ? "Cannot open the address: the desktop did not open it. It is "
                   : "Cannot open the address: no web browser is installed to open it. It is ") +
           address;
    return false;
}

}  // namespace q9launcher
