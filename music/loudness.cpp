/*
 * Streams a song through a decoder and reduces it to two numbers, a gated loudness and a sample
 * peak, from which a playback gain is worked out. Each frame passes through two filters per
 * channel; the squared output is summed over 100 ms, and four such sums in a row make one
 * overlapping 400 ms block. The block list is gated only when the result is asked for, because the
 * second threshold depends on the mean of the whole song. A meter carries filter and block state
 * from one add to the next, so it serves one signal, fed in order.
 */
#include "music/loudness.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "music/decoder.h"
#include "music/player.h"

namespace q9music {

namespace {

// The K-weighting filter of BS.1770 as analogue prototypes, mapped to any
// rate by the bilinear transform; at 48000 Hz they give the coefficients the
// standard tabulates.
constexpr double kShelfFrequency = 1681.974450955533;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfVbExponent = 0.4996667741545416;
constexpr double kHighpassFrequency = 38.13547087602444;
constexpr double kHighpassQ = 0.5003270373238773;

// -70 LUFS as a mean square: 10^((-70 + 0.691) / 10).
constexpr double kAbsoluteGate = 1.1724653045822981e-7;

constexpr uint64_t kMeasureBlock = 4096;  // frames read at once

}  // namespace

// The coefficients are shared by both channels, the delays z1 and z2 are kept per channel. z1 must
// be updated before z2, because it needs the z2 left by the previous sample.
double LoudnessMeter::Biquad::run(double x, int ch) {
    const double y = b0 * x + z1[ch];
    z1[ch] = b1 * x - a1 * y + z2[ch];
    z2[ch] = b2 * x - a2 * y;
    return y;
}

LoudnessMeter::LoudnessMeter(uint32_t sample_rate) {
    const double fs = sample_rate == 0 ? 48000.0 : double(sample_rate);
    {
        // The tangent pre-warps the corner frequency, so that it lands in the right place after
        // the bilinear transform at any sample rate.
        const double k = std::tan(M_PI * kShelfFrequency / fs);
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);
        const double vb = std::pow(vh, kShelfVbExponent);
        const double a0 = 1.0 + k / kShelfQ + k * k;
        shelf.b0 = (vh + vb * k / kShelfQ + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / kShelfQ + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / kShelfQ + k * k) / a0;
    }
    {
        const double k = std::tan(M_PI * kHighpassFrequency / fs);
        const double a0 = 1.0 + k / kHighpassQ + k * k;
        highpass.b0 = 1.0;
        highpass.b1 = -2.0;
        highpass.b2 = 1.0;
        highpass.a1 = 2.0 * (k * k - 1.0) / a0;
        highpass.a2 = (1.0 - k / kHighpassQ + k * k) / a0;
    }
    // 44100 Hz gives 4410 frames and 48000 Hz gives 4800; 11025 Hz gives 1102.5, rounded to 1103.
    block_frames = uint64_t(std::round(fs / 10.0));
}

void LoudnessMeter::add(const float* samples, uint64_t frames) {
    for (uint64_t i = 0; i < frames; ++i) {
        double x[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float s = samples[2 * i + size_t(ch)];
            // A single NaN or infinity would stay in the filters' feedback and spoil every later
            // block, so it is replaced before it reaches them.
            x[ch] = std::isfinite(s) ? double(s) : 0.0;
            peak = std::max(peak, std::fabs(x[ch]));
        }
        const double l = highpass.run(shelf.run(x[0], 0), 0);
        const double r = highpass.run(shelf.run(x[1], 1), 1);
        block_sum += l * l;
        block_sum += r * r;
        if (++frames_in_block == block_frames) {
            // last_sums is a ring of the four newest sub-blocks. The fifth sub-block (blocks_done
            // 4) overwrites slot 0, so each new gating block drops the oldest 100 ms.
            last_sums[blocks_done % 4] = block_sum;
            ++blocks_done;
            frames_in_block = 0;
            block_sum = 0;
            // Every 100 ms a 400 ms block, overlapping the last by 75 %.
            if (blocks_done >= 4)
                blocks.push_back((((last_sums[0] + last_sums[1]) + last_sums[2]) + last_sums[3]) /
                                 (4.0 * double(block_frames)));
        }
    }
}

double LoudnessMeter::integrated() const {
    double sum = 0;
    uint64_t n = 0;
    for (double b : blocks)
        if (b > kAbsoluteGate) sum += b, ++n;
    if (n == 0) return -INFINITY;
    const double ungated = 10.0 * std::log10(sum / double(n)) - 0.691;
    // Adding 0.691 back turns LUFS into a mean square again, to compare with the blocks directly.
    // An ungated -23 LUFS sets the relative gate at -33 LUFS, a tenth of the mean energy.
    const double relative = std::pow(10.0, (ungated - 10.0 + 0.691) / 10.0);
    sum = 0;
    n = 0;
    for (double b : blocks)
        if (b > kAbsoluteGate && b > relative) sum += b, ++n;
    if (n == 0) return -INFINITY;
    return 10.0 * std::log10(sum / double(n)) - 0.691;
}

bool measure_loudness(std::string_view path, double& loudness, double& peak, std::string* error,
                      const std::atomic<bool>* cancel, bool* cancelled) {
    if (cancelled) *cancelled = false;
    std::unique_ptr<Decoder> decoder = Decoder::open(path, error);
    if (!decoder) return false;
    LoudnessMeter meter(decoder->sample_rate);
    std::vector<float> buffer(2 * kMeasureBlock);
    for (;;) {
        const uint64_t n = decoder->read(buffer.data(), kMeasureBlock);
        if (n == 0) break;
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            if (cancelled) *cancelled = true;
            if (error) *error = "stopped";
            return false;
        }
        meter.add(buffer.data(), n);
    }
    loudness = meter.integrated();
    peak = meter.peak;
    return true;
}

float loudness_gain(double lufs, double peak) {
    if (!std::isfinite(lufs)) return 1.0f;
    // A song at -16 LUFS asks for +6 dB, one at -5 LUFS for -5 dB. With its peak exactly at the
    // ceiling, the first is held to +3 dB, a factor of about 1.41. The limit stops at 0 dB, so a
    // high peak can cancel a boost but never turn it into a cut.
    double g = std::clamp(-10.0 - lufs, -20.0, 12.0);
    if (peak > 0.0 && g > 0.0) {
        // A boost may lift the peak 3 dB above the ceiling; the limiter takes
        // care of the rest. A cut is never held back.
        const double p = std::max(0.0, 20.0 * std::log10(double(kLimiterCeiling) / peak) + 3.0);
        g = std::min(g, p);
    }
    return float(std::pow(10.0, g / 20.0));
}

}  // namespace q9music
