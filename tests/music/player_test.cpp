// The resampler against a reference (ffmpeg's soxr resampler under the same
// measure), and the player and limiter on songs of known samples.
#include "music/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "music_support.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ measurements

std::vector<float> sine(double frequency, int rate, double seconds, float amplitude, int channels) {
    // The fraction is cut off. At 44100 Hz, 1.5 s gives 66150 frames, each with the same value in
    // its channels.
    const size_t frames = size_t(rate * seconds);
    std::vector<float> out(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] =
                amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
    return out;
}

// The frequency from the upward zero crossings (linearly placed between
// samples) over the given frames.
double crossing_frequency(const std::vector<double>& x, int rate) {
    // -1 means no crossing yet; a real position is never below 0.
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        // One side is strict and the other is not, so a sample of exactly 0 is counted as one
        // crossing and not two.
        if (x[i - 1] < 0 && x[i] >= 0) {
            // From -0.25 to 0.75 the line crosses zero a quarter of the way: -0.25 / (-0.25 -
            // 0.75) = 0.25 past sample i - 1.
            const double at = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0) first = at;
            last = at;
            ++count;
        }
    }
    // n crossings enclose n - 1 periods. With fewer than two there is no distance to divide by,
    // and the result is 0.
    return count > 1 ? (count - 1) * rate / (last - first) : 0;
}

// THD+N in dB: what is left after a least-squares fit of a sine of the
// frequency (and an offset), against the fitted sine.
double thd_n_db(const std::vector<double>& x, double frequency, int rate) {
    // The normal equations of the fit: m sums the products of the basis functions, v their
    // products with the signal.
    double m[3][3] = {}, v[3] = {};
    auto basis = [&](size_t i, double b[3]) {
        const double w = 2 * M_PI * frequency * double(i) / rate;
        // A sine and a cosine together fit a tone of any phase and amplitude, so the resampler's
        // delay does not count as distortion.
        b[0] = std::sin(w), b[1] = std::cos(w), b[2] = 1;
    };
    for (size_t i = 0; i < x.size(); ++i) {
        double b[3];
        basis(i, b);
        for (int r = 0; r < 3; ++r) {
            v[r] += b[r] * x[i];
            for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
        }
    }
    // Gaussian elimination on the 3×3 normal equations.
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r) {
            // No row swaps are needed: over many whole periods the three functions are almost
            // orthogonal, so the diagonal dominates. For 48000 samples it is about 24000, 24000
            // and 48000.
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
            v[r] -= f * v[p];
        }
    double k[3];
    // Back substitution runs from the last row up, since each row needs the coefficients found
    // below it.
    for (int r = 2; r >= 0; --r) {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c) s -= m[r][c] * k[c];
        k[r] = s / m[r][r];
    }
    double signal = 0, rest = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double b[3];
        basis(i, b);
        // The offset k[2] is left out of the signal and also taken off the remainder, so a
        // constant shift changes neither.
        const double fit = k[0] * b[0] + k[1] * b[1];
        signal += fit * fit;
        rest += std::pow(x[i] - fit - k[2], 2);
    }
    // Both sums are powers, hence the factor 10. At -74 dB the remainder holds about 4e-8 of the
    // signal's power.
    return 10 * std::log10(rest / signal);
}

// One second of 48 kHz output after the first 0.1 s, as doubles.
std::vector<double> one_second(const std::vector<float>& mono_or_left, size_t stride) {
    std::vector<double> out;
    // The first 4800 frames are skipped so that the start does not enter the measure. The input
    // must hold at least 52800 frames; a stride of 2 picks the left channel of stereo.
    for (size_t i = 4800; i < 4800 + 48000; ++i) out.push_back(mono_or_left[i * stride]);
    return out;
}

// The fixture hides nothing of the class under test, but it shares its name, so the tests have to
// write q9music::Player in full.
class Player : public ::testing::Test {
protected:
    // A float WAV of the samples in the test's folder.
    std::string song(const std::string& name, const std::vector<float>& samples, int rate = 48000, int channels = 2) {
        const fs::path p = dir_ / name;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(q9test::make_float_wav(p, samples, rate, channels)) << name;
        return p.string();
    }
    q9test::TempDir dir_;
};

// --------------------------------------------------------------- resampler

TEST_F(Player, ResamplerKeepsTheToneCleanAsAReferenceMeasures) {
    for (const double frequency : {1000.0, 5000.0}) {
        SCOPED_TRACE(frequency);
        const std::vector<float> source = sine(frequency, 44100, 1.5, 0.5f, 1);
        const std::string path = song("sine.wav", source, 44100, 1);
        std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(path);
        ASSERT_TRUE(d);
        q9music::Resampler r;
        r.reset(0);
        // The resampler writes stereo even though the source is mono, hence two floats for each
        // frame.
        std::vector<float> out(2 * 60000);
        // The step is source frames per output frame, 0.91875. 60000 output frames use about 55125
        // of the 66150 in the file, so the end is not reached.
        ASSERT_EQ(r.run(*d, 44100.0 / 48000.0, out.data(), 60000), 60000u);
        const std::vector<double> x = one_second(out, 2);
        EXPECT_NEAR(crossing_frequency(x, 48000), frequency, 0.01);
        // Cubic interpolation fits a fast wave less well than a slow one, so 5 kHz is held to a
        // looser limit than 1 kHz.
        EXPECT_LE(thd_n_db(x, frequency, 48000), frequency == 1000.0 ? -74.0 : -45.0);

        // The same measure holds the reference to far better figures.
        if (frequency == 1000.0) {
            // This checks the measure itself: if the fit or the crossing count were poor, the soxr
            // output could not reach -90 dB either.
            const fs::path raw = dir_ / "sine.f32", resampled = dir_ / "soxr.f32";
            q9test::write_f32(raw, source);
            ASSERT_TRUE(q9test::run_ffmpeg({"-f", "f32le", "-ar", "44100", "-ac", "1", "-i", raw.string(), "-af",
                                            "aresample=48000:resampler=soxr", "-f", "f32le", resampled.string()}));
            // The ffmpeg output is mono, so the stride is 1 here and not 2.
            const std::vector<double> y = one_second(q9test::read_f32(resampled), 1);
            EXPECT_NEAR(crossing_frequency(y, 48000), frequency, 0.01);
            EXPECT_LE(thd_n_db(y, frequency, 48000), -90.0);
        }
    }
}

// ------------------------------------------------------------------ player

// Random stereo samples in -0.8 .. 0.8 (under the ceiling once halved).
std::vector<float> noise(size_t frames, unsigned seed) {
    // A fixed seed gives the same samples on each run, so a failing frame can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.8f, 0.8f);
    std::vector<float> out(2 * frames);
    for (float& x : out) x = u(rng);
    return out;
}

// As the player scales: in float, halves away from zero.
int16_t scaled(float x) { return int16_t(std::round(x * 32767.0f)); }

TEST_F(Player, At48kHzEachFrameIsTheSourceFrameTimesTheGainAfterTheLimiterDelay) {
    const std::vector<float> source = noise(3000, 1);
    q9music::Player p;
    ASSERT_TRUE(p.start({song("noise.wav", source), {}}));
    p.playing = true;
    p.gain = 0.5f;
    std::vector<int16_t> out(2 * 1024, 0);
    p.mix(out.data(), 1024);
    for (size_t k = 0; k < 1024; ++k)
        for (int c = 0; c < 2; ++c) {
            // Output frame 63 carries source frame 0, and frame 1023 carries 960. The comparison
            // is exact because at 48 kHz the positions are whole numbers and no interpolation
            // takes place.
            const int16_t want = k < 63 ? 0 : scaled(source[2 * (k - 63) + size_t(c)] * 0.5f);
            ASSERT_EQ(out[2 * k + size_t(c)], want) << "frame " << k;
        }
    // Position and count run ahead of what is heard: 1024 frames were taken from the source, while
    // the last 63 are still inside the limiter.
    EXPECT_EQ(p.resampler.pos, 1024.0);
    EXPECT_EQ(p.frames_played, 1024u);
    // The exact match above relies on this: while nothing is limited, the limiter is a plain
    // delay.
    EXPECT_EQ(p.limiter.limited_frames, 0u);
}

TEST_F(Player, At44100HzTheStepIs0_91875AndTheFrameBeforeTheFirstIsSilence) {
    const std::vector<float> source = noise(3000, 2);
    q9music::Player p;
    ASSERT_TRUE(p.start({song("noise.wav", source, 44100), {}}));
    p.playing = true;
    std::vector<int16_t> out(2 * 1000, 0);
    p.mix(out.data(), 1000);
    // 1000 output frames at 0.91875 each. The tolerance allows for the rounding of repeated
    // additions.
    EXPECT_NEAR(p.resampler.pos, 918.75, 1e-9);

    // The second output frame lies at 0.91875 between source frames 0 and 1;
    // the frame before frame 0 counts as 0.
    q9music::Resampler r;
    r.reset(0);
    // A second decoder on the same file, because the player's own has already moved on.
    std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(p.track.path);
    float two[4];
    ASSERT_EQ(r.run(*d, 0.91875, two, 2), 2u);
    // The first output lies exactly on source frame 0, where the cubic returns the sample itself.
    EXPECT_EQ(two[0], source[0]);
    // Left channel only: a is the silent frame before the start, then b, c and e are source frames
    // 0, 1 and 2. The cubic gives b at t = 0 and c at t = 1. The terms are grouped to match the
    // resampler's float rounding, since the comparison is exact.
    const float t = 0.91875f, a = 0, b = source[0], c = source[2], e = source[4], h = e * 0.5f;
    EXPECT_EQ(two[2], b + t * ((-0.5f * a + 0.5f * c) +
                               t * ((a - 2.5f * b + 2.0f * c - h) + t * (-0.5f * a + 1.5f * b - 1.5f * c + h))));
}

TEST_F(Player, AShortSongLoopsWithinTheCallOrEndsAndFlushesTheLimiter) {
    const std::vector<float> source = noise(500, 3);
    const std::string path = song("short.wav", source);
    for (const bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        q9music::Player p;
        ASSERT_TRUE(p.start({path, {}}));
        p.playing = true;
        p.loop = loop;
        // The buffer starts at 100 and not 0 to show that mix adds to what is already there.
        std::vector<int16_t> out(2 * 1024, 100);
        p.mix(out.data(), 1024);
        // Looping, the song runs once more from its start (once per call:
        // 1000 frames in all); ending, it is followed by 63 frames that
        // flush the limiter, and the rest of the output is left alone.
        for (size_t k = 63; k < 1024; ++k) {
            const size_t frame = k - 63;
            // With looping, k = 563 is source frame 500 % 500 = 0 again, and k = 999 is frame 436,
            // the last one heard. Without it, the song fills k = 63 to 562.
            const int16_t want = loop ? (k < 1000 ? int16_t(100 + scaled(source[2 * (frame % 500)])) : int16_t(100))
                                 : frame < 500 ? int16_t(100 + scaled(source[2 * frame]))
                                               : int16_t(100);
            ASSERT_EQ(out[2 * k], want) << "frame " << k;
        }
        EXPECT_EQ(p.ended, !loop);
        // The 63 frames that flush the limiter are not counted as played.
        EXPECT_EQ(p.frames_played, loop ? 1000u : 500u);
        // After the end, later calls add nothing.
        std::vector<int16_t> later(2 * 256, 7);
        p.mix(later.data(), 256);
        // A looping player goes on in the later call, so only the ended one must leave the buffer
        // as it was.
        if (!loop) {
            EXPECT_EQ(later, std::vector<int16_t>(2 * 256, 7));
        }
    }
}

TEST_F(Player, GainRampsOverACallOnlyWhenItChanges) {
    // A constant signal makes each output sample a direct reading of the gain.
    const std::string path = song("dc.wav", std::vector<float>(2 * 48000, 0.5f));
    q9music::Player p;
    ASSERT_TRUE(p.start({path, {}}));
    p.playing = true;
    p.gain = 1;
    std::vector<int16_t> out(2 * 1024, 0);
    p.mix(out.data(), 1024);
    // The first call has no earlier gain to ramp from, so the set gain holds from its first frame.
    for (size_t k = 63; k < 1024; ++k) ASSERT_EQ(out[2 * k], scaled(0.5f)) << "no fade on the first call";
    p.gain = 0.5f;
    std::fill(out.begin(), out.end(), 0);
    p.mix(out.data(), 1024);
    // The first 63 frames of this call come from the previous one, still at gain 1, and are left
    // out.
    for (size_t k = 63; k < 1024; ++k) {
        // The ramp is tied to the source frame and not to the output frame. At k = 574 it has done
        // 512 of 1024 steps, so the gain is 1 - 0.5 * 0.5 = 0.75.
        const float g = k - 63 + 1 == 1024 ? 0.5f : 1.0f + (0.5f - 1.0f) * (float(k - 63 + 1) / 1024.0f);
        ASSERT_EQ(out[2 * k], scaled(0.5f * g)) << "frame " << k;
    }
    // The gain reached is kept as the starting point for the next ramp.
    EXPECT_EQ(p.last_gain, 0.5f);
}

TEST_F(Player, SaturatesAndCountsThePeak) {
    q9music::Player p;
    ASSERT_TRUE(p.start({song("tenth.wav", std::vector<float>(2 * 4800, 0.1f)), {}}));
    p.playing = true;
    // 0.1 scales to 3277, and 32000 + 3277 = 35277 is beyond 16 bits, so it must stop at 32767 and
    // not wrap to a negative value.
    std::vector<int16_t> out(2 * 512, 32000);
    out[2 * 100] = -32000;
    p.mix(out.data(), 512);
    EXPECT_EQ(out[2 * 200], 32767);
    EXPECT_EQ(out[2 * 100], -32000 + 3277);
    // The peak is that of the music alone, taken before it is added to the buffer.
    EXPECT_EQ(p.peak, 3277u);
}

TEST_F(Player, StartPositionSpeedAndWhatMixIgnores) {
    // 88200 frames at 44100 Hz are two seconds, so starting at frame 44100 means 1000 ms.
    const std::string path = song("second.wav", std::vector<float>(2 * 88200, 0.25f), 44100);
    q9music::Player p;
    ASSERT_TRUE(p.start({path, {}}, 44100));
    EXPECT_EQ(p.position_ms(), 1000u);
    EXPECT_EQ(p.source_frame(), 44100u);
    // A frame the decoder cannot reach plays from the start.
    ASSERT_TRUE(p.start({path, {}}, 10'000'000));
    EXPECT_EQ(p.resampler.start_frame, 0u);
    EXPECT_EQ(p.position_ms(), 0u);

    // Silent unless playing, not paused, count above 0 and not ended.
    std::vector<int16_t> out(2 * 256, 5);
    // Three calls that must do nothing: not yet playing, paused, and a count of 0. Both the buffer
    // and the position are checked, since a silent call could still use up the song.
    p.mix(out.data(), 256);
    p.playing = true;
    p.paused = true;
    p.mix(out.data(), 256);
    p.paused = false;
    p.mix(out.data(), 0);
    EXPECT_EQ(out, std::vector<int16_t>(2 * 256, 5));
    EXPECT_EQ(p.resampler.pos, 0.0);

    // Speeds that are not finite or not above 0 play at 1, large ones at 16.
    const struct {
        float speed;
        double step;
    } kSpeeds[] = {{NAN, 1}, {INFINITY, 1}, {0, 1}, {-2, 1}, {2, 2}, {100, 16}};
    for (const auto& s : kSpeeds) {
        SCOPED_TRACE(s.speed);
        // Starting again puts the position back to 0, so each speed is measured on its own.
        ASSERT_TRUE(p.start({path, {}}));
        p.playing = true;
        p.speed = s.speed;
        p.mix(out.data(), 100);
        // At speed 2, 100 output frames move 183.75 source frames; at the upper limit of 16 they
        // move 1470.
        EXPECT_NEAR(p.resampler.pos, 100 * s.step * 44100.0 / 48000.0, 1e-9);
    }

    std::string error;
    EXPECT_FALSE(p.start({(dir_ / "missing.wav").string(), {}}, 0, &error));
    EXPECT_EQ(error, "cannot decode " + (dir_ / "missing.wav").string());
    // A failed start also drops the song that was loaded before, so the position falls back to 0.
    EXPECT_FALSE(p.decoder);
    EXPECT_EQ(p.position_ms(), 0u);
}

// ffmpeg writes the float WAV; the bad values are put into its data after.
TEST_F(Player, SamplesThatAreNotFiniteAreMuted) {
    const std::string path = song("bad.wav", std::vector<float>(2 * 2000, 0.25f));
    std::vector<uint8_t> wav = q9test::read_bytes(path);
    const std::string data_id = "data";
    // The samples begin 8 bytes after the start of the chunk id: 4 for the id and 4 for the chunk
    // size.
    const size_t data = size_t(std::search(wav.begin(), wav.end(), data_id.begin(), data_id.end()) - wav.begin()) + 8;
    // The 16000 bytes of samples must fit behind that point. This also catches a missing id, where
    // the search ends at the file's end and data lies past it.
    ASSERT_LT(data + 2 * 2000 * 4, wav.size() + 1);
    auto put = [&](size_t frame, int channel, float v) {
        // Bytes are copied because the sample data need not be aligned for a float.
        std::memcpy(wav.data() + data + (2 * frame + size_t(channel)) * 4, &v, 4);
    };
    put(10, 0, NAN);
    put(11, 0, INFINITY);
    put(11, 1, -INFINITY);
    q9test::write_bytes(path, wav);

    q9music::Player p;
    ASSERT_TRUE(p.start({path, {}}));
    p.playing = true;
    std::vector<int16_t> out(2 * 1024, 0);
    p.mix(out.data(), 1024);
    // The cubic reaches a frame before and two after: those come out NaN
    // too, and are muted as well.
    for (size_t frame = 5; frame < 16; ++frame) {
        // Output n reads source frames n - 1 to n + 2, so a bad frame b spoils outputs b - 2 to b
        // + 1. On the left 10 and 11 are bad, which gives 8 to 12; on the right only 11, which
        // gives 9 to 12.
        const bool muted_left = frame >= 8 && frame <= 12, muted_right = frame >= 9 && frame <= 12;
        // Each channel is muted on its own, and the frames after the bad ones return to full
        // level, so no NaN stays behind in the limiter's state.
        EXPECT_EQ(out[2 * (63 + frame)], muted_left ? 0 : scaled(0.25f)) << frame;
        EXPECT_EQ(out[2 * (63 + frame) + 1], muted_right ? 0 : scaled(0.25f)) << frame;
    }
    EXPECT_EQ(p.peak, uint64_t(scaled(0.25f)));
}

// ----------------------------------------------------------------- limiter

TEST(Limiter, NothingLeavesAboveTheCeiling) {
    // One float step above the ceiling is allowed, for the rounding of the final multiplication.
    const float limit = std::nextafter(q9music::kLimiterCeiling, 2.0f);
    const struct {
        const char* name;
        float amplitude;
        int period;  // frames; 0 for noise
    } kCases[] = {{"square of amplitude 1", 1, 100},
                  {"square of amplitude 4", 4, 7},
                  {"noise of amplitude 1", 1, 0},
                  {"noise of amplitude 8", 8, 0},
                  {"single spikes", 50, 997}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        q9music::Limiter l;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-c.amplitude, c.amplitude);
        std::vector<float> x(2 * 48000);
        for (size_t i = 0; i < x.size() / 2; ++i) {
            // The square flips its sign after each period frames, so a full cycle takes two
            // periods: with 100, frames 0 to 99 are negative and 100 to 199 positive.
            float v = c.period == 0 ? u(rng) : (int(i) / c.period % 2 ? c.amplitude : -c.amplitude);
            // The spikes replace the square: 50 at frames 0, 997, 1994 and so on, with a quiet 0.1
            // between them.
            if (c.period == 997) v = i % 997 == 0 ? c.amplitude : 0.1f;
            x[2 * i] = v, x[2 * i + 1] = -v * 0.5f;
        }
        // Fed in blocks of 500 frames, so the delay and the envelope have to carry over from one
        // call to the next.
        for (size_t at = 0; at < x.size(); at += 2 * 500)
            l.run(x.data() + at, std::min<size_t>(500, (x.size() - at) / 2));
        float worst = 0;
        for (float v : x) worst = std::max(worst, std::fabs(v));
        EXPECT_LE(worst, limit);
        if (c.period == 100) {
            // Settled, the square comes out at the ceiling.
            EXPECT_NEAR(std::fabs(x[2 * 47000]), q9music::kLimiterCeiling, 1e-6);
        }
        // Shows that the limiter had work to do, so the bound was not met merely because the input
        // was quiet.
        EXPECT_GT(l.limited_frames, 0u);
        EXPECT_LT(l.lowest_gain, 1.0f);
    }
}

TEST(Limiter, DelaysBy63FramesAndResetKeepsItsStatistics) {
    q9music::Limiter l;
    std::vector<float> x(2 * 100);
    // A ramp from 0.005 to 0.5 gives each frame its own value, so a delay that is off by one frame
    // would show.
    for (size_t i = 0; i < 100; ++i) x[2 * i] = x[2 * i + 1] = float(i + 1) / 200.0f;
    std::vector<float> y = x;
    l.run(y.data(), 100);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(y[2 * i], i < 63 ? 0.0f : x[2 * (i - 63)]) << i;
    float loud[2] = {2, 2};
    // The loud frame is counted as soon as it enters. The frame leaving in this call is the one
    // with value 0.19, so the limiter acts ahead of the peak.
    l.run(loud, 1);
    const uint64_t limited = l.limited_frames;
    EXPECT_GT(limited, 0u);
    l.reset();
    EXPECT_EQ(l.limited_frames, limited);
    // Reset puts back what shapes the sound, the envelope to full gain and the index to 0, while
    // the count of limited frames goes on.
    EXPECT_EQ(l.envelope, 1.0f);
    EXPECT_EQ(l.index, 0u);
}

}  // namespace
