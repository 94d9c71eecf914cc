// A song file (MP3, FLAC, Ogg Vorbis or WAV) decoded to 32-bit float sample
// frames, always handed out as two channels. Songs are streamed: nothing
// decodes a whole file in memory.
//
// MP3, FLAC and WAV are read by libsndfile (MP3 through mpg123), each class
// taking only files of its own container; Ogg Vorbis by libvorbisfile, after
// a bounded check of the stream's header packets. Files are opened with
// open_file, so a named pipe or a device under a song's name is refused at
// once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace q9music {

// One open song. Destroying it closes the library's decoder and the file.
class Decoder {
public:
    virtual ~Decoder() = default;

    // Moves to the sample frame counted from the start of the song; false
    // when the library cannot go there (past the end, a damaged file).
    virtual bool seek(uint64_t frame) = 0;
    // Up to `frames` frames into `out` (frames × channels floats, the song's
    // own channel count), nominally -1 .. +1. 0 at the end of the song or on
    // a decoding failure.
    virtual uint64_t read_frames(float* out, uint64_t frames) = 0;

    // The decoder that the extension names first (".mp3", ".flac",
    // ".ogg"/".oga", ".wav" in any case), then the others in the order FLAC,
    // Vorbis, WAV, MP3, so a file whose content does not match its name still
    // plays. Null with "cannot decode <path>" when none opens it.
    static std::unique_ptr<Decoder> open(std::string_view path, std::string* error = nullptr);

    // Up to `frames` stereo frames into `out` (frames × 2 floats): a one-
    // channel song gives its channel twice, a song of more channels its
    // first two. 0 at the end.
    uint64_t read(float* out, uint64_t frames);

    uint32_t sample_rate = 0;  // Hz, never 0 for an open decoder
    uint32_t channels = 0;     // never 0 for an open decoder
    // read's buffer for songs that do not have two channels; it holds at
    // most kScratchFrames frames whatever the caller asks for.
    std::vector<float> scratch;

    static constexpr uint64_t kScratchFrames = 4096;
};

}  // namespace q9music
