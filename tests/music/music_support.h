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

// ffmpeg with its banner and progress quiet, answering yes to overwriting.
bool run_ffmpeg(std::vector<std::string> args);

// Interleaved floats as a raw file, and back.
void write_f32(const std::filesystem::path& path, const std::vector<float>& samples);
std::vector<float> read_f32(const std::filesystem::path& path);

// The floats as a WAV file of 32-bit float samples (ffmpeg wraps them).
bool make_float_wav(const std::filesystem::path& path, const std::vector<float>& samples, int rate, int channels);

// The song decoded by ffmpeg to interleaved 32-bit floats of all its
// channels; empty when ffmpeg fails.
std::vector<float> ffmpeg_decode(const std::filesystem::path& song);

// The song decoded by ours (Decoder::open and read) to stereo floats; empty
// when it does not open. `rate` receives its sample rate when given.
std::vector<float> decode_stereo(const std::filesystem::path& song, uint32_t* rate = nullptr);

}  // namespace q9test
