/*
 * Makes fixture songs and turns songs into plain float samples, so that tests can compare a
 * decoder's output with known values. Audio passes between the tests and ffmpeg through raw files
 * of interleaved 32-bit floats, which write_f32 and read_f32 convert. ffmpeg_decode and
 * decode_stereo give the same kind of vector, one from ffmpeg and one from the player's Decoder.
 * Failures come back as false or an empty vector.
 */
#include "music_support.h"

#include <cstring>
#include <memory>

#include "music/decoder.h"

namespace q9test {

bool make_tone_wav(const std::filesystem::path& path) {
    return run_tool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=0.1", "-ac", "2", "-ar", "44100", path.string()});
}

bool run_ffmpeg(std::vector<std::string> args) {
    // The fixed options go in front, since ffmpeg applies options by position and the caller's
    // list ends with the output file.
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    return run_tool(args);
}

void write_f32(const std::filesystem::path& path, const std::vector<float>& samples) {
    // The floats are written in the machine's own byte order, while ffmpeg is told f32le, so this
    // relies on a little-endian host.
    const auto* p = reinterpret_cast<const uint8_t*>(samples.data());
    write_bytes(path, std::vector<uint8_t>(p, p + samples.size() * sizeof(float)));
}

std::vector<float> read_f32(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    // The division drops a last partial float. The bytes are copied and not cast, and the copy is
    // skipped when empty because data() may then be null.
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

bool make_float_wav(const std::filesystem::path& path, const std::vector<float>& samples, int rate, int channels) {
    const std::filesystem::path raw = path.string() + ".f32";
    write_f32(raw, samples);
    const bool ok = run_ffmpeg({"-f", "f32le", "-ar", std::to_string(rate), "-ac", std::to_string(channels), "-i",
                                raw.string(), "-c:a", "pcm_f32le", path.string()});
    // With an error code, a failed removal does not throw, and the result stays ffmpeg's own.
    std::error_code ec;
    std::filesystem::remove(raw, ec);
    return ok;
}

std::vector<float> ffmpeg_decode(const std::filesystem::path& song) {
    const std::filesystem::path raw = song.string() + ".ffmpeg.f32";
    // No rate or channel count is given, so ffmpeg keeps the song's own.
    if (!run_ffmpeg({"-i", song.string(), "-f", "f32le", raw.string()})) return {};
    std::vector<float> out = read_f32(raw);
    std::error_code ec;
    std::filesystem::remove(raw, ec);
    return out;
}

std::vector<float> decode_stereo(const std::filesystem::path& song, uint32_t* rate) {
    std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(song.string());
    if (!d) return {};
    if (rate) *rate = d->sample_rate;
    std::vector<float> out;
    // Room for 3,000 frames of two floats. read() counts frames, so n frames add 2 * n floats, and
    // 0 ends the loop.
    std::vector<float> block(2 * 3000);
    while (uint64_t n = d->read(block.data(), 3000)) out.insert(out.end(), block.begin(), block.begin() + long(2 * n));
    return out;
}

}  // namespace q9test
