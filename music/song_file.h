// Opening the player's song files (and the music code's own small files) for
// reading. Shared by the tag reader, the song decoders and the music files.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace q9music {

struct FileClose {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
// A standard file handle that closes itself; release() hands it to a library
// that closes it (stb_vorbis).
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

// The file at the UTF-8 path opened for binary reading, or null. Only regular
// files (links followed) are opened: a named pipe or a device under a song's
// name must not block or feed the reader endlessly. The handle is not
// inherited by programs the process starts.
FileHandle open_file(std::string_view path);

// The music code's own small files (the per-song modes, the loudness cache):
// the text written to a temporary beside the target and renamed over it,
// making the target's folder first; not synced, as both can be made again.
// Reasons: "cannot write <path>.tmp", or the system's message when the
// rename fails (the temporary is then removed).
bool write_music_file(const std::string& path, const std::string& text, std::string* error = nullptr);

}  // namespace q9music
