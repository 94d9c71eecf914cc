// The loudness meter against the reference values of BS.1770 and against
// ffmpeg's ebur128 filter on the same files, and the gain rule.
#include "music/loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "music_support.h"

namespace fs = std::filesystem;

namespace {

// Returns interleaved stereo, left sample first, with the right channel silent when left_only is
// set. Rounding the frame count matters for the block-length test: 0.399 s at 48000 Hz must give
// 19152 frames even if the floating-point product lands just below that.
std::vector<float> sine(double frequency, int rate, double seconds, bool left_only) {
    const size_t frames = size_t(std::llround(rate * seconds));
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const float v = float(std::sin(2 * M_PI * frequency * double(i) / rate));
        out[2 * i] = v;
        out[2 * i + 1] = left_only ? 0.0f : v;
    }
    return out;
}

// The meter takes a count of frames, not samples, hence the division by 2. Everything goes in with
// a single add, so the result covers the whole buffer.
double measure(const std::vector<float>& stereo, uint32_t rate) {
    q9music::LoudnessMeter m(rate);
    m.add(stereo.data(), stereo.size() / 2);
    return m.integrated();
}

TEST(LoudnessMeter, FiltersAt48kHzAreTheTabulatedOnes) {
    const q9music::LoudnessMeter m(48000);
    EXPECT_NEAR(m.shelf.b0, 1.53512485958697, 1e-12);
    EXPECT_NEAR(m.shelf.b1, -2.69169618940638, 1e-12);
    EXPECT_NEAR(m.shelf.b2, 1.19839281085285, 1e-12);
    EXPECT_NEAR(m.shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(m.shelf.a2, 0.73248077421585, 1e-12);
    // The high-pass numerator is compared exactly because 1, -2, 1 are whole numbers; the other
    // coefficients are computed and get a tolerance.
    EXPECT_EQ(m.highpass.b0, 1.0);
    EXPECT_EQ(m.highpass.b1, -2.0);
    EXPECT_EQ(m.highpass.b2, 1.0);
    EXPECT_NEAR(m.highpass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(m.highpass.a2, 0.99007225036621, 1e-12);

    // A block is a tenth of a second, rounded to the nearest frame: 11025 Hz gives 1102.5, so
    // 1103. A rate of 0 gets the block length of 48000 Hz.
    const struct {
        uint32_t rate;
        uint64_t block;
    } kBlocks[] = {{48000, 4800}, {0, 4800}, {44100, 4410}, {11025, 1103}, {22050, 2205}};
    for (const auto& b : kBlocks) EXPECT_EQ(q9music::LoudnessMeter(b.rate).block_frames, b.block) << b.rate;
}

TEST(LoudnessMeter, ReferenceSineGatingAndBadSamples) {
    // A full-scale sine on one channel reads -3.01; the same sine on both doubles the summed
    // power, which adds 3.01 dB and gives 0.
    EXPECT_NEAR(measure(sine(997, 48000, 5, true), 48000), -3.01, 0.01);
    EXPECT_NEAR(measure(sine(997, 48000, 5, false), 48000), 0.0, 0.01);

    // 399 ms make no gating block; 400 ms make one.
    q9music::LoudnessMeter short_one(48000), one_block(48000);
    // A gating block spans four blocks of 4800 frames, 19200 in all. 0.399 s is 19152 frames, 48
    // too few, while 0.4 s fits exactly.
    const std::vector<float> s399 = sine(997, 48000, 0.399, true), s400 = sine(997, 48000, 0.4, true);
    short_one.add(s399.data(), s399.size() / 2);
    one_block.add(s400.data(), s400.size() / 2);
    EXPECT_EQ(short_one.integrated(), -INFINITY);
    EXPECT_EQ(one_block.blocks.size(), 1u);
    EXPECT_TRUE(std::isfinite(one_block.integrated()));
    // Two seconds of zeros are long enough for gating blocks, yet the result is still minus
    // infinity, as for a song that is too short.
    EXPECT_EQ(measure(std::vector<float>(2 * 48000 * 2, 0.0f), 48000), -INFINITY);

    // Infinite and NaN samples count as silence and raise no peak.
    std::vector<float> bad(2 * 48000, 0.0f);
    // The odd step of 7 reaches both channels. Odd indexes get NaN, even ones infinity, negative
    // where the index also divides by 3: 7 is NaN, 14 is plus and 42 minus infinity.
    for (size_t i = 0; i < bad.size(); i += 7) bad[i] = i % 2 ? NAN : (i % 3 ? INFINITY : -INFINITY);
    // 100 is not a multiple of 7, so this replaces a zero and is the only finite sample that is
    // not silent.
    bad[100] = 0.25f;
    std::vector<float> clean(bad.size(), 0.0f);
    clean[100] = 0.25f;
    q9music::LoudnessMeter m(48000);
    m.add(bad.data(), bad.size() / 2);
    EXPECT_EQ(m.peak, 0.25);
    // Exact equality holds only if bad samples become zero before the filters: these are
    // recursive, so one NaN let in would stay in their state and spoil all later output.
    EXPECT_EQ(m.integrated(), measure(clean, 48000));
}

TEST(LoudnessGain, Table) {
    // The gain is 10^(dB/20), where dB is -10 minus the loudness, before the limits: -5 LUFS needs
    // -5 dB, which is 0.5623.
    const struct {
        double lufs, peak;
        float gain;
    } kCases[] = {
        {-20, 0.5, 2.517f},   // a 10 dB boost held at 20 log10(0.891 / 0.5) + 3 = 8.02 dB
        {-5, 1.0, 0.5623f},   // a cut is never held back
        {-40, 0.01, 3.981f},  // at most +12 dB
        {0, 1, 0.3162f},      // -10 dB
        {-10, 0.3, 1.0f},     // on target
        {10, 1, 0.1f},        // at most -20 dB
        {-14, 2.0, 1.0f},     // a peak over full scale: the boost is p = -4.02 dB, raised to 0
        {-INFINITY, 0.5, 1},  // silence, or a song that cannot be decoded
        {NAN, 0.5, 1},       {INFINITY, 0.5, 1},
    };
    for (const auto& c : kCases)
        EXPECT_NEAR(q9music::loudness_gain(c.lufs, c.peak), c.gain, 1e-3) << c.lufs << " " << c.peak;
}

// ---------------------------------------------------------------- ffmpeg

struct Fixture {
    // Also the file's name in the test's folder, and what the test goes by to tell the channel
    // count.
    const char* name;
    std::string graph;  // lavfi graph of the song
    const char* pan;    // what ebur128 is given first (ffmpeg counts mono once)
};

// The seed fixes the noise, so different seeds give channels or sections that are not copies of
// each other. The optional volume is a further filter in the same chain, so labels can still be
// appended to the returned text.
std::string pink(int rate, int seed, double seconds, const char* volume = nullptr) {
    std::string s = "anoisesrc=c=pink:r=" + std::to_string(rate) + ":a=0.3:seed=" + std::to_string(seed) +
                    ":d=" + std::to_string(seconds);
    if (volume) s += std::string(",volume=") + volume;
    return s;
}

std::string pink_stereo(int rate) {
    return pink(rate, 1, 10) + "[l];" + pink(rate, 2, 10) + "[r];[l][r]join=inputs=2:channel_layout=stereo";
}

const Fixture kFixtures[] = {
    {"pink_48000.wav", pink_stereo(48000), nullptr},
    {"pink_44100.wav", pink_stereo(44100), nullptr},
    {"pink_22050.wav", pink_stereo(22050), nullptr},
    // 10 s loud, then 10 s 25 dB lower: the relative gate drops the quiet half.
    {"loud_then_quiet.wav",
     pink(48000, 3, 10) + "[a];" + pink(48000, 4, 10, "-25dB") +
         "[b];[a][b]concat=n=2:v=0:a=1,aformat=channel_layouts=stereo",
     nullptr},
    {"multitone.wav",
     "aevalsrc=0.25*sin(2*PI*100*t)+0.2*sin(2*PI*1000*t)+0.1*sin(2*PI*5000*t)|0.3*sin(2*PI*440*t)+0.1*sin(2*PI*"
     "8000*t):c=stereo:s=44100:d=10",
     nullptr},
    {"mono.wav", pink(48000, 5, 8), "pan=stereo|c0=c0|c1=c0"},
    {"surround.wav",
     pink(48000, 6, 8) + "[a];" + pink(48000, 7, 8) + "[b];" + pink(48000, 8, 8) + "[c];" + pink(48000, 9, 8) + "[d];" +
         pink(48000, 10, 8) + "[e];" + pink(48000, 11, 8) + "[f];[a][b][c][d][e][f]join=inputs=6:channel_layout=5.1",
     "pan=stereo|c0=c0|c1=c1"},
};

// ffmpeg's integrated loudness: the last value its ebur128 filter printed.
double ffmpeg_integrated(const fs::path& song, const char* pan, const fs::path& out) {
    // The pan has to come before ebur128 in the chain, since it changes the channels that filter
    // counts.
    std::string filter = pan ? std::string(pan) + "," : "";
    filter += "ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=" + out.string();
    if (!q9test::run_ffmpeg({"-i", song.string(), "-af", filter, "-f", "null", "-"})) return NAN;
    std::ifstream in(out);
    std::string line, last;
    // The filter prints a running value as the song proceeds, so only the last one covers all of
    // it. The key with its equals sign is 13 characters long.
    while (std::getline(in, line))
        if (line.rfind("lavfi.r128.I=", 0) == 0) last = line.substr(13);
    return last.empty() ? NAN : std::stod(last);
}

TEST(MeasureLoudness, AgreesWithFfmpegEbur128) {
    q9test::TempDir dir;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        const fs::path song = dir / f.name;
        // Float samples keep the file free of integer rounding, and both meters read the same
        // file.
        ASSERT_TRUE(q9test::run_ffmpeg({"-filter_complex", f.graph, "-c:a", "pcm_f32le", song.string()}));
        double lufs = 0, peak = 0;
        std::string error;
        ASSERT_TRUE(q9music::measure_loudness(song.string(), lufs, peak, &error)) << error;
        const double reference = ffmpeg_integrated(song, f.pan, dir / "ebur128.txt");
        ASSERT_FALSE(std::isnan(reference));
        EXPECT_NEAR(lufs, reference, 0.1);

        // The peak is the largest magnitude of the channels measured.
        const std::vector<float> all = q9test::ffmpeg_decode(song);
        // Fixtures are stereo unless named here; one with another channel count must be added, or
        // the loop below steps through its samples wrongly.
        const int channels = std::string(f.name) == "mono.wav" ? 1 : std::string(f.name) == "surround.wav" ? 6 : 2;
        float largest = 0;
        for (size_t i = 0; i < all.size(); i += size_t(channels))
            for (int c = 0; c < std::min(channels, 2); ++c) largest = std::max(largest, std::fabs(all[i + size_t(c)]));
        // Compared without tolerance: a float converts to double exactly, so the peak must be one
        // of the decoded samples.
        EXPECT_EQ(peak, double(largest));
    }

    // A one-channel full-scale sine counts on both channels: 0 LUFS.
    const fs::path mono = dir / "sine.wav";
    std::vector<float> s(48000 * 3);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(std::sin(2 * M_PI * 997 * double(i) / 48000));
    ASSERT_TRUE(q9test::make_float_wav(mono, s, 48000, 1));
    // Starts at 1, outside the tolerance around 0, so a result that was never written fails the
    // check.
    double lufs = 1, peak = 0;
    ASSERT_TRUE(q9music::measure_loudness(mono.string(), lufs, peak));
    EXPECT_NEAR(lufs, 0.0, 0.01);
}

TEST(MeasureLoudness, FailsOnWhatCannotBeDecodedAndStopsWhenCancelled) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "words.mp3", std::string("not a song"));
    double lufs = 5, peak = 5;
    std::string error;
    // Starts true, so the check below shows that a decoding failure sets it to false.
    bool cancelled = true;
    EXPECT_FALSE(q9music::measure_loudness(dir.file("words.mp3"), lufs, peak, &error, nullptr, &cancelled));
    EXPECT_EQ(error, "cannot decode " + dir.file("words.mp3"));
    EXPECT_FALSE(cancelled);

    ASSERT_TRUE(q9test::make_tone_wav(dir / "tone.wav"));
    // Set before the call, so the outcome does not depend on timing. The measurement ends as
    // stopped and leaves both results at the 5 they held.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(q9music::measure_loudness(dir.file("tone.wav"), lufs, peak, &error, &cancel, &cancelled));
    EXPECT_EQ(error, "stopped");
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(lufs, 5);
    EXPECT_EQ(peak, 5);
}

}  // namespace
