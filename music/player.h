// One song of the music folder streamed into the game's 48000 Hz stereo
// 16-bit mix: decoded (music/decoder.h), resampled by a four-point cubic
// interpolator, scaled by a gain that ramps over one block on every change,
// kept under a ceiling by a look-ahead limiter and added with saturation.
//
// Nothing here locks: a Player is used by one thread at a time (the game's
// audio thread), and mix allocates nothing once its buffers have grown.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "music/decoder.h"
#include "music/folder.h"

namespace q9music {

// The game's output rate.
constexpr uint32_t kOutputRate = 48000;
// The limiter's ceiling, about -1 dBFS.
constexpr float kLimiterCeiling = 0.891f;
// The playback speeds mix honours; others are taken as described at speed.
constexpr float kMaxSpeed = 16.0f;

// The read-ahead window over the decoder and the interpolation position.
// Frames are counted from where the decoder started.
struct Resampler {
    std::vector<float> window;  // stereo frames from `base` on
    int64_t base = 0;
    int64_t end_frame = 0;  // once at_end: just past the last frame decoded
    double pos = 0;
    uint64_t start_frame = 0;  // the song's frame at which the decoder started
    bool at_end = false;

    void reset(uint64_t start);
    // The held sample of the frame and channel (0 or 1); 0 outside the window.
    float at(int64_t frame, int channel) const;
    // Up to `count` output frames into `out` (count × 2 floats), advancing
    // `step` source frames per output frame; fewer only at the song's end.
    uint64_t run(Decoder& decoder, double step, float* out, uint64_t count);
};

// A 64-frame look-ahead peak limiter on stereo floats, in place. The output
// lags the input by 63 frames.
struct Limiter {
    static constexpr size_t kFrames = 64;

    std::array<float, 2 * kFrames> delay{};
    std::array<float, kFrames> need{};
    std::array<float, kFrames> history{};
    uint64_t index = 0;
    float envelope = 1;
    uint64_t limited_frames = 0;  // statistics: reset() keeps them
    float lowest_gain = 1;

    Limiter() { reset(); }
    void reset();
    // Each frame is replaced by the limited frame written 63 frames earlier.
    void run(float* frames, uint64_t count);
};

struct Player {
    std::unique_ptr<Decoder> decoder;
    Resampler resampler;
    Track track;
    bool playing = false;
    bool paused = false;
    bool loop = false;
    bool ended = false;
    float last_gain = -1;  // below 0: no mix since start
    float gain = 1;
    // Source frames per output frame, as a factor on the song's own rate. A
    // value that is not finite or not above 0 plays at 1; one above
    // kMaxSpeed plays at kMaxSpeed.
    float speed = 1;
    uint64_t frames_played = 0;
    uint64_t peak = 0;
    std::vector<float> mix_buffer;
    Limiter limiter;

    // Opens the song and leaves it stopped at `start_frame` (its beginning
    // when the decoder cannot seek there). False with "cannot decode <path>";
    // the previous song is closed either way.
    bool start(const Track& song, uint64_t start_frame = 0, std::string* error = nullptr);
    void close();
    // Adds the song's next `count` output frames into `out` (count × 2
    // samples holding the game's mix), with saturation.
    void mix(int16_t* out, uint64_t count);
    // The song's current source frame and position in milliseconds.
    uint64_t source_frame() const;
    uint32_t position_ms() const;
};

}  // namespace q9music
