// Helpers of the music tests: a temporary folder, files of given bytes, and
// fixture songs made by real tools (ffmpeg, flac, oggenc, vorbiscomment,
// id3v2) run without a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace q9test {

// A short stereo sine tone as a 16-bit WAV file, made by ffmpeg.
bool make_tone_wav(const std::filesystem::path& path);

}  // namespace q9test
