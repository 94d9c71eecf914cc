// The songs of the player's music folder, and a song's texts as the game's
// VU VOZU popup can show them. No state is kept between calls.
//
// Paths pass between UTF-8 strings and file system paths byte for byte (this
// build's file system paths are UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "music/tags.h"

namespace q9music {

struct Track {
    std::string path;  // the folder joined with the subfolder and file names
    Tags tags;
};

// The walk looks at no more entries than this (folders, songs and other files
// alike), so a huge tree or a loop of links ends in bounded time.
constexpr size_t kMaxFolderEntries = 200'000;

// True when the text from the last "." on is ".mp3", ".flac", ".ogg", ".oga"
// or ".wav" in any ASCII case.
bool is_audio_file(std::string_view path);

// Every regular file (links followed) with an audio extension under the
// folder and its subfolders, in byte order of the whole paths. Links to
// folders are followed, folders that may not be read and broken links are
// passed over. The walk ends at its first error (the folder missing or not a
// folder, a subfolder that cannot be opened, a loop of links the system
// refuses), keeping what it found, with the system's message in *error; or
// quietly after kMaxFolderEntries entries.
std::vector<std::string> list_audio_files(std::string_view folder, std::string* error = nullptr);

// list_audio_files, each path paired with read_tags of it, in the same order.
std::vector<Track> scan_folder(std::string_view folder, std::string* error = nullptr);

// The UTF-8 text as popup characters, each in U+0020..U+00FF: typographic
// spaces, dashes and quotation marks become their ASCII forms, an ellipsis
// "...", everything else outside the range "?" (one per character; bad bytes
// one each). Longer than max_length (when that is above 3): cut to
// max_length - 3 characters, trailing spaces dropped, "..." appended.
std::u16string popup_text(std::string_view text, size_t max_length);

}  // namespace q9music
