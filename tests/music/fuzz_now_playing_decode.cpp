// decode on arbitrary bytes: a text it accepts comes back byte for byte from
// encode, and one it refuses leaves the Track alone.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "music/now_playing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    q9nowplaying::Track track{2, "untouched", "", "", ""};
    const q9nowplaying::Track before = track;
    if (!q9nowplaying::decode(text, track)) {
        if (!(track == before)) abort();
        return 0;
    }
    if (q9nowplaying::encode(track) != text) abort();
    q9nowplaying::describe(track);
    return 0;
}
