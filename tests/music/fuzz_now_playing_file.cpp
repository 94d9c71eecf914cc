// The now-playing file's reader on arbitrary bytes: a read that succeeds
// leaves a Track whose description and compact form hold up.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "music/now_playing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    q9nowplaying::Track track{2, "untouched", "", "", ""};
    const q9nowplaying::Track before = track;
    if (!q9nowplaying::parse_now_playing_file(text, track)) {
        if (!(track == before)) abort();
        return 0;
    }
    if (track.state < 0 || track.state > 2) abort();
    q9nowplaying::describe(track);
    q9nowplaying::Track back;
    const bool plain = track.title.find('\x1F') == std::string::npos &&
                       track.artist.find('\x1F') == std::string::npos &&
                       track.album.find('\x1F') == std::string::npos && track.app.find('\x1F') == std::string::npos;
    if (plain && (!q9nowplaying::decode(q9nowplaying::encode(track), back) || !(back == track))) abort();
    return 0;
}
