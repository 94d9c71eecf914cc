// Helpers of the music tests: a temporary folder, files of given bytes, and
// fixture songs made by real tools (ffmpeg, flac, oggenc, vorbiscomment,
// id3v2) run without a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace q9test {

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);

// Runs the program (found on PATH) with the arguments, its output discarded;
// true when it exits with status 0.
bool run_tool(const std::vector<std::string>& argv);

// A short stereo sine tone as a 16-bit WAV file, made by ffmpeg.
bool make_tone_wav(const std::filesystem::path& path);

}  // namespace q9test
