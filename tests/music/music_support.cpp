#include "music_support.h"

namespace q9test {

bool make_tone_wav(const std::filesystem::path& path) {
    return run_tool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=0.1", "-ac", "2", "-ar", "44100", path.string()});
}

}  // namespace q9test
