// Opening a folder in the desktop's file manager, or a web address in its
// browser.
#pragma once

#include <filesystem>
#include <string>

namespace q9launcher {

// Creates the folder with its parents (a failure there shows in the
// opening), then asks the desktop to open it through SDL_OpenURL with its
// file:// URL; no shell is involved. On failure `note` becomes "Cannot open
// the folder: <reason>. It is <path>" in the player's words (no file manager
// is installed, or the desktop did not open it), SDL's own text goes to the
// console line, and the result is false.
bool open_folder(const std::filesystem::path& folder, std::string& note);

// Asks the desktop to open a web address through SDL_OpenURL; no shell is
// involved. On failure `note` becomes "Cannot open the address: <reason>.
// It is <address>" in the player's words (nothing is installed to open web
// addresses, or the desktop did not open it), SDL's own text goes to the
// console line, and the result is false.
bool open_address(const std::string& address, std::string& note);

}  // namespace q9launcher
