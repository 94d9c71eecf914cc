// Index
//   [RESAMPLER]  the read-ahead window and the four-point cubic
//   [LIMITER]    the 64-frame look-ahead peak limiter
//   [PLAYER]     start, close, mix and the position
#include "music/player.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace q9music {

namespace {

constexpr uint64_t kReadAhead = 1024;     // frames asked of the decoder at once
constexpr int64_t kHistoryFrames = 4096;  // the window is trimmed beyond this much history

}  // namespace

// ------------------------------------------------------------ [RESAMPLER]

void Resampler::reset(uint64_t start) {
    window.clear();
    base = 0;
    end_frame = 0;
    pos = 0;
    start_frame = start;
    at_end = false;
}

float Resampler::at(int64_t frame, int channel) const {
    const int64_t i = frame - base;
    if (i < 0 || uint64_t(i) >= window.size() / 2) return 0.0f;
    return window[size_t(i) * 2 + size_t(channel)];
}

uint64_t Resampler::run(Decoder& decoder, double step, float* out, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t f = int64_t(std::floor(pos));
        // The four frames f - 1 .. f + 2 around the position.
        while (!at_end && f + 2 >= base + int64_t(window.size() / 2)) {
            const size_t held = window.size();
            window.resize(held + 2 * kReadAhead);
            const uint64_t n = decoder.read(window.data() + held, kReadAhead);
            window.resize(held + 2 * size_t(n));
            if (n == 0) {
                at_end = true;
                end_frame = base + int64_t(window.size() / 2);
            }
        }
        if (at_end && pos >= double(end_frame)) return i;

        const float t = float(pos - double(f));
        for (int ch = 0; ch < 2; ++ch) {
            const float a = at(f - 1, ch), b = at(f, ch), c = at(f + 1, ch), d = at(f + 2, ch);
            const float h = d * 0.5f;
            out[2 * i + size_t(ch)] =
                b + t * ((-0.5f * a + 0.5f * c) +
                         t * ((a - 2.5f * b + 2.0f * c - h) + t * (-0.5f * a + 1.5f * b - 1.5f * c + h)));
        }

        pos += step;
        // One move once enough history has gathered, keeping the frame
        // before the position.
        const int64_t u = int64_t(std::floor(pos)) - base - 1;
        if (u > kHistoryFrames) {
            const size_t drop = std::min(size_t(u), window.size() / 2);
            window.erase(window.begin(), window.begin() + long(2 * drop));
            base += u;
        }
    }
    return count;
}

// -------------------------------------------------------------- [LIMITER]

void Limiter::reset() {
    delay.fill(0.0f);
    need.fill(1.0f);
    history.fill(1.0f);
    index = 0;
    envelope = 1.0f;
}

void Limiter::run(float* frames, uint64_t count) {
    // 1/4800 per frame: a release time constant of 100 ms at 48000 Hz.
    constexpr float kRelease = 0.00020833334f;
    for (uint64_t i = 0; i < count; ++i) {
        float* frame = frames + 2 * i;
        delay[2 * index] = frame[0];
        delay[2 * index + 1] = frame[1];
        const float p = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
        need[index] = p > kLimiterCeiling ? kLimiterCeiling / p : 1.0f;
        float m = 1.0f;
        for (float v : need) m = std::min(m, v);
        envelope = std::min(envelope + (1.0f - envelope) * kRelease, m);
        history[index] = envelope;
        float sum = 0.0f;
        for (float v : history) sum += v;
        const float a = sum * 0.015625f;
        index = (index + 1) % kFrames;
        // The average and the products round in float, which can carry a
        // limited peak a few units in the last place over the ceiling.
        frame[0] = std::clamp(delay[2 * index] * a, -kLimiterCeiling, kLimiterCeiling);
        frame[1] = std::clamp(delay[2 * index + 1] * a, -kLimiterCeiling, kLimiterCeiling);
        if (a < 1.0f) {
            ++limited_frames;
            lowest_gain = std::min(lowest_gain, a);
        }
    }
}

// --------------------------------------------------------------- [PLAYER]

bool Player::start(const Track& song, uint64_t start_frame, std::string* error) {
    decoder.reset();
    playing = paused = ended = false;
    limiter.reset();
    decoder = Decoder::open(song.path, error);
    if (!decoder) return false;
    if (start_frame != 0 && !decoder->seek(start_frame)) {
        decoder->seek(0);
        start_frame = 0;
    }
    resampler.reset(start_frame);
    track = song;
    playing = paused = loop = ended = false;
    last_gain = -1.0f;
    limiter.reset();
    return true;
}

void Player::close() {
    decoder.reset();
    playing = paused = ended = false;
    limiter.reset();
}

void Player::mix(int16_t* out, uint64_t count) {
    if (!decoder || !playing || paused || count == 0 || ended) return;
    if (mix_buffer.size() < 2 * count) mix_buffer.resize(size_t(2 * count));
    float* buf = mix_buffer.data();

    float s = speed;
    if (!std::isfinite(s) || !(s > 0.0f)) s = 1.0f;
    s = std::min(s, kMaxSpeed);
    const double step = double(decoder->sample_rate) / double(kOutputRate) * double(s);

    uint64_t n = resampler.run(*decoder, step, buf, count);
    if (n < count && loop) {
        decoder->seek(0);
        resampler.reset(0);
        n += resampler.run(*decoder, step, buf + 2 * n, count - n);
    }
    if (n < count && !loop && resampler.at_end && resampler.pos >= double(resampler.end_frame)) ended = true;

    // The gain ramps from the last call's to the wanted one, reaching it on
    // the last frame.
    const float g0 = last_gain < 0.0f ? gain : last_gain, g1 = gain;
    for (uint64_t k = 0; k < n; ++k) {
        const float g = k + 1 == n ? g1 : g0 + (g1 - g0) * (float(k + 1) / float(n));
        for (int ch = 0; ch < 2; ++ch) {
            float& x = buf[2 * k + size_t(ch)];
            x *= g;
            if (!std::isfinite(x)) x = 0.0f;
        }
    }
    // At the end, silence pushes the song's last frames out of the limiter.
    uint64_t total = n;
    if (ended) {
        const uint64_t flush = std::min<uint64_t>(count - n, Limiter::kFrames - 1);
        std::fill(buf + 2 * n, buf + 2 * (n + flush), 0.0f);
        total += flush;
    }
    limiter.run(buf, total);

    for (uint64_t i = 0; i < 2 * total; ++i) {
        const float v = std::round(std::clamp(buf[i] * 32767.0f, -65536.0f, 65536.0f));
        const int32_t iv = int32_t(v);
        peak = std::max<uint64_t>(peak, uint64_t(iv < 0 ? -iv : iv));
        out[i] = int16_t(std::clamp<int32_t>(int32_t(out[i]) + iv, -32768, 32767));
    }
    last_gain = g1;
    frames_played += n;
}

uint64_t Player::source_frame() const {
    const double f = resampler.pos + double(resampler.start_frame);
    if (!(f > 0.0)) return 0;
    return f >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(f);
}

uint32_t Player::position_ms() const {
    if (!decoder || decoder->sample_rate == 0) return 0;
    const double ms = (resampler.pos + double(resampler.start_frame)) * 1000.0 / double(decoder->sample_rate);
    if (!(ms > 0.0)) return 0;
    return ms >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : uint32_t(ms);
}

}  // namespace q9music
