// A song's integrated loudness by EBU R128 (the K-weighted, gated measure of
// ITU-R BS.1770-4) with its sample peak, and the gain that plays it as loud
// as the game's own songs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q9music {

// The running measurement of one stereo signal at one sample rate.
struct LoudnessMeter {
    // One second-order section for two channels, transposed direct form II.
    struct Biquad {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1[2] = {0, 0}, z2[2] = {0, 0};

        double run(double x, int channel);
    };

    Biquad shelf;               // K-weighting stage 1: the high shelf
    Biquad highpass;            // K-weighting stage 2: the high-pass
    uint64_t block_frames = 0;  // frames in a 100 ms sub-block
    uint64_t frames_in_block = 0;
    double block_sum = 0;
    double last_sums[4] = {0, 0, 0, 0};
    uint64_t blocks_done = 0;
    std::vector<double> blocks;  // mean square of every 400 ms gating block
    double peak = 0;             // the largest absolute sample, both channels

    // Filters designed for the rate (0 is taken as 48000).
    explicit LoudnessMeter(uint32_t sample_rate);
    // Feeds interleaved stereo frames; samples that are not finite count as 0.
    void add(const float* samples, uint64_t frames);
    // The gated integrated loudness in LUFS, or minus infinity (no block
    // above the gates: silence, or less than 400 ms).
    double integrated() const;
};

// Decodes the whole song and measures it. False with "cannot decode <path>",
// or with "stopped" and *cancelled set when *cancel became true (looked at
// after every block read; the out-values are then untouched). A decoding
// failure in the middle ends the song there.
bool measure_loudness(std::string_view path, double& loudness, double& peak, std::string* error = nullptr,
                      const std::atomic<bool>* cancel = nullptr, bool* cancelled = nullptr);

// The linear gain towards -10 LUFS, clamped to -20 .. +12 dB; a boost lifts
// the sample peak at most 3 dB above the limiter's ceiling. 1 for a loudness
// that is not finite.
float loudness_gain(double lufs, double peak);

}  // namespace q9music
