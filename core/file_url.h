// "file://" URLs of local paths, for handing folders and files to the
// desktop (SDL_OpenURL, which runs xdg-open here).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace q9port {

// The URL of a UTF-8 path text, byte by byte: bytes of 0x80 and above stay
// as they are (UTF-8 sequences pass whole), "\" becomes "/", ASCII letters,
// digits and "/-.:_~" stay, every other byte becomes %XX (upper-case hex).
// A text that is empty or begins with "/" gets "file://" in front, any other
// (a drive letter as in C:/Games, or a relative path) "file:///".
std::string file_url(std::string_view utf8_path);

}  // namespace q9port

namespace q9launcher {

// The URL of the path made absolute (as given when that fails).
std::string file_url(const std::filesystem::path& path);

}  // namespace q9launcher
