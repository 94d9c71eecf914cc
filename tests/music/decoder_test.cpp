// The song decoders against ffmpeg's decode of the same files, made in the
// test by ffmpeg, flac and oggenc; the choice of decoder by name and content;
// and the crafted Ogg Vorbis files that once crashed, stalled or leaked.
#include "music/decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <map>

#include "music_support.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- fixtures

// One song of the fixture set: how it is made, and which of ffmpeg's
// channels our left and right should equal.
struct Song {
    const char* name;
    int channels;
    int rate;
    int left, right;  // ffmpeg's channel indexes
    bool lossy;
};

// Vorbis orders 5.1 as L, C, R, BL, BR, LFE and libvorbis hands that order
// out; ffmpeg reorders to FL, FR, FC, LFE, BL, BR. Our first two are L and C.
const Song kSongs[] = {
    {"wav16_stereo_44100.wav", 2, 44100, 0, 1, false}, {"wav24_mono_22050.wav", 1, 22050, 0, 0, false},
    {"wavf32_51_48000.wav", 6, 48000, 0, 1, false},    {"flac_stereo_32000.flac", 2, 32000, 0, 1, false},
    {"flac_mono_22050.flac", 1, 22050, 0, 0, false},   {"flac_51_48000.flac", 6, 48000, 0, 1, false},
    {"mp3_stereo_44100.mp3", 2, 44100, 0, 1, true},    {"mp3_mono_22050.mp3", 1, 22050, 0, 0, true},
    {"ogg_stereo_48000.ogg", 2, 48000, 0, 1, true},    {"ogg_mono_22050.ogg", 1, 22050, 0, 0, true},
    {"ogg_51_44100.ogg", 6, 44100, 0, 2, true},
};

// Chirps of a different speed on every channel, so that channels and offsets
// cannot be mistaken for one another.
std::string chirps(int channels, int rate, const char* seconds) {
    std::string exprs;
    for (int c = 0; c < channels; ++c) {
        if (c) exprs += '|';
        exprs += "0.4*sin(2*PI*(" + std::to_string(200 + 150 * c) + "+" + std::to_string(300 + 170 * c) + "*t)*t)";
    }
    const char* layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1";
    return "aevalsrc=" + exprs + ":c=" + layout + ":s=" + std::to_string(rate) + ":d=" + seconds;
}

// A WAV source of the song's channels and rate, 16-bit unless told.
bool make_wav(const fs::path& path, int channels, int rate, const char* codec = "pcm_s16le",
              const char* seconds = "1") {
    return q9test::run_ffmpeg({"-f", "lavfi", "-i", chirps(channels, rate, seconds), "-c:a", codec, path.string()});
}

bool make_song(const fs::path& dir, const Song& s) {
    const std::string name = s.name;
    const fs::path out = dir / name;
    const fs::path wav = dir / (name + ".src.wav");
    if (name.rfind("wav24", 0) == 0) return make_wav(out, s.channels, s.rate, "pcm_s24le");
    if (name.rfind("wavf32", 0) == 0) return make_wav(out, s.channels, s.rate, "pcm_f32le");
    if (name.rfind("wav16", 0) == 0) return make_wav(out, s.channels, s.rate);
    if (!make_wav(wav, s.channels, s.rate)) return false;
    if (name.rfind("flac", 0) == 0) return q9test::run_tool({"flac", "-s", "-f", "-o", out.string(), wav.string()});
    if (name.rfind("ogg", 0) == 0)
        return q9test::run_tool({"oggenc", "-Q", "-q", "6", "-o", out.string(), wav.string()});
    return q9test::run_ffmpeg({"-i", wav.string(), "-c:a", "libmp3lame", "-b:a", "192k", out.string()});
}

// Each test makes only the songs it uses, once per test program.
class Decoders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dir_ = new q9test::TempDir; }
    static void TearDownTestSuite() {
        delete dir_;
        made_.clear();
    }

    // The fixture song's path; empty when the tools could not make it.
    static fs::path path(const std::string& name) {
        for (const Song& s : kSongs) {
            if (name != s.name) continue;
            auto it = made_.find(name);
            if (it == made_.end()) it = made_.emplace(name, make_song(dir_->path(), s)).first;
            if (!it->second) return {};
        }
        return dir_->path() / name;
    }
    static std::string file(const std::string& name) { return path(name).string(); }

    static q9test::TempDir* dir_;
    static std::map<std::string, bool> made_;
};
q9test::TempDir* Decoders::dir_ = nullptr;
std::map<std::string, bool> Decoders::made_;

// ffmpeg's decode reduced to the two channels ours gives.
std::vector<float> reference(const fs::path& song, const Song& s) {
    const std::vector<float> all = q9test::ffmpeg_decode(song);
    std::vector<float> out;
    for (size_t i = 0; i + size_t(s.channels) <= all.size(); i += size_t(s.channels)) {
        out.push_back(all[i + size_t(s.left)]);
        out.push_back(all[i + size_t(s.right)]);
    }
    return out;
}

// The offset d (|d| <= 2000 frames) at which ours[i] best matches ref[i + d],
// found on a stretch from the middle, for codecs with an encoder delay that
// the two decoders may trim differently.
long best_offset(const std::vector<float>& ours, const std::vector<float>& ref) {
    constexpr long kMax = 2000, kWindow = 4096;
    const long mid = long(ours.size() / 4);
    double best = std::numeric_limits<double>::max();
    long at = 0;
    for (long d = -kMax; d <= kMax; ++d) {
        double e = 0;
        for (long i = mid; i < mid + kWindow; ++i) {
            const long j = i + d;
            if (j < 0 || size_t(2 * j + 1) >= ref.size() || size_t(2 * i + 1) >= ours.size()) continue;
            const double x = ours[size_t(2 * i)] - ref[size_t(2 * j)],
                         y = ours[size_t(2 * i + 1)] - ref[size_t(2 * j + 1)];
            e += x * x + y * y;
        }
        if (e < best) best = e, at = d;
    }
    return at;
}

double rms_difference(const std::vector<float>& ours, const std::vector<float>& ref, long offset) {
    double e = 0;
    size_t n = 0;
    for (size_t i = 0; 2 * i + 1 < ours.size(); ++i) {
        const long j = long(i) + offset;
        if (j < 0 || size_t(2 * j + 1) >= ref.size()) continue;
        for (int c = 0; c < 2; ++c) {
            const double d = ours[2 * i + size_t(c)] - ref[size_t(2 * j + c)];
            e += d * d;
            ++n;
        }
    }
    return n ? std::sqrt(e / double(n)) : 1.0;
}

// ------------------------------------------------------------------- tests

TEST_F(Decoders, MatchFfmpegOnEveryFormatChannelCountAndRateAndSeek) {
    for (const Song& s : kSongs) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(path(s.name).empty()) << "ffmpeg, flac or oggenc could not make it";
        uint32_t rate = 0;
        const std::vector<float> ours = q9test::decode_stereo(path(s.name), &rate);
        const std::vector<float> ref = reference(path(s.name), s);
        ASSERT_FALSE(ours.empty());
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ(rate, uint32_t(s.rate));
        if (!s.lossy) {
            ASSERT_EQ(ours.size(), ref.size());
            float worst = 0;
            for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(ours[i] - ref[i]));
            EXPECT_LE(worst, 1e-6f);
        } else {
            const long offset = best_offset(ours, ref);
            EXPECT_LE(rms_difference(ours, ref, offset), 1e-3) << "at offset " << offset;
            EXPECT_LE(std::labs(long(ours.size() / 2) - long(ref.size() / 2)), 2000);
        }
        if (s.channels == 1) {
            for (size_t i = 0; i < ours.size(); i += 2) ASSERT_EQ(ours[i], ours[i + 1]) << "frame " << i / 2;
        }

        // A seek lands on the frame that a whole decode gives there.
        std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(file(s.name));
        ASSERT_TRUE(d);
        constexpr uint64_t kAt = 10000, kFrames = 500;
        ASSERT_TRUE(d->seek(kAt));
        std::vector<float> part(2 * kFrames);
        ASSERT_EQ(d->read(part.data(), kFrames), kFrames);
        double e = 0;
        for (size_t i = 0; i < part.size(); ++i) e += std::pow(part[i] - ours[2 * kAt + i], 2);
        EXPECT_LE(std::sqrt(e / double(part.size())), s.lossy ? 1e-3 : 0.0);

        // Past the end, and past what 32 bits count: a failure, never a wrap
        // to an early frame.
        EXPECT_FALSE(d->seek(ours.size() / 2 + 5000));
        EXPECT_FALSE(d->seek(uint64_t(1) << 32));
        EXPECT_FALSE(d->seek((uint64_t(1) << 32) + kAt));
        EXPECT_FALSE(d->seek(std::numeric_limits<uint64_t>::max()));
    }
}

TEST_F(Decoders, ReadGivesTwoChannelsWithABoundedScratchAndNothingAfterTheEnd) {
    for (const char* name : {"wavf32_51_48000.wav", "flac_mono_22050.flac", "ogg_51_44100.ogg"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(file(name));
        ASSERT_TRUE(d);
        const uint64_t frames = 200000;  // more than the song holds, in one call
        std::vector<float> out(2 * frames + 2, 7.0f);
        const uint64_t n = d->read(out.data(), frames);
        EXPECT_GT(n, 0u);
        EXPECT_LT(n, frames);
        EXPECT_EQ(out[2 * n], 7.0f);  // nothing beyond what was read
        EXPECT_LE(d->scratch.size(), q9music::Decoder::kScratchFrames * d->channels);
        std::fill(out.begin(), out.end(), 7.0f);
        EXPECT_EQ(d->read(out.data(), 100), 0u);
        EXPECT_EQ(out[0], 7.0f);
    }
}

// The decoder that the name says is tried first, then the others; each takes
// only its own container.
TEST_F(Decoders, ChoosesByNameThenByContent) {
    fs::create_directories(path("dir.mp3"));
    fs::copy_file(path("flac_stereo_32000.flac"), path("dir.mp3/song"));
    fs::copy_file(path("mp3_stereo_44100.mp3"), path("Song.MP3"));
    fs::copy_file(path("mp3_stereo_44100.mp3"), path("mp3 named.flac"));
    fs::copy_file(path("ogg_stereo_48000.ogg"), path("ogg named.wav"));
    fs::copy_file(path("wav16_stereo_44100.wav"), path("wav named.ogg"));
    q9test::write_bytes(path("text.mp3"), std::string("just some words, not a song\n"));
    ASSERT_TRUE(q9test::run_ffmpeg({"-f", "lavfi", "-i", chirps(2, 44100, "0.2"), path("song.aiff").string()}));
    fs::rename(path("song.aiff"), path("aiff named.wav"));
    ASSERT_EQ(mkfifo(file("pipe.wav").c_str(), 0600), 0);

    // A WAV whose header gives 0 channels or a rate of 0.
    std::vector<uint8_t> wav = q9test::read_bytes(path("wav16_stereo_44100.wav"));
    ASSERT_GT(wav.size(), 44u);
    std::vector<uint8_t> no_channels = wav, no_rate = wav;
    no_channels[22] = no_channels[23] = 0;
    std::fill(no_rate.begin() + 24, no_rate.begin() + 28, 0);
    q9test::write_bytes(path("no channels.wav"), no_channels);
    q9test::write_bytes(path("no rate.wav"), no_rate);

    const struct {
        const char* name;
        uint32_t rate;  // 0: no decoder opens it
        const char* same_as;
    } kCases[] = {
        {"Song.MP3", 44100, "mp3_stereo_44100.mp3"},
        {"dir.mp3/song", 32000, "flac_stereo_32000.flac"},
        {"mp3 named.flac", 44100, "mp3_stereo_44100.mp3"},
        {"ogg named.wav", 48000, "ogg_stereo_48000.ogg"},
        {"wav named.ogg", 44100, "wav16_stereo_44100.wav"},
        {"text.mp3", 0, nullptr},
        {"aiff named.wav", 0, nullptr},
        {"pipe.wav", 0, nullptr},
        {"no channels.wav", 0, nullptr},
        {"no rate.wav", 0, nullptr},
        {"missing.ogg", 0, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(file(c.name), &error);
        if (c.rate == 0) {
            EXPECT_FALSE(d);
            EXPECT_EQ(error, "cannot decode " + file(c.name));
            continue;
        }
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->sample_rate, c.rate);
        EXPECT_EQ(q9test::decode_stereo(path(c.name)), q9test::decode_stereo(path(c.same_as)));
    }
}

// Crafted Ogg Vorbis files, each made from a real one: a comment count of
// 0x10000000 (which crashed the system's stb_vorbis), a setup header that
// claims huge codebooks (which took it seconds to fail, and made libsndfile
// leak), a file cut inside its setup header. Each fails at once, through the
// header check or the library, and leaks nothing. The same files are in the
// fuzz corpus.
TEST_F(Decoders, CraftedOggFilesFailAtOnce) {
    const std::vector<uint8_t> good = q9test::read_bytes(path("ogg_stereo_48000.ogg"));
    auto find = [&](std::string_view what) {
        auto it = std::search(good.begin(), good.end(), what.begin(), what.end());
        return size_t(it - good.begin());
    };
    const size_t comment = find(std::string_view("\x03vorbis", 7));
    const size_t setup = find(std::string_view("\x05vorbis", 7));
    ASSERT_LT(setup, good.size());
    const size_t count_at = comment + 7 + 4 + (good[comment + 7] | good[comment + 8] << 8);

    std::vector<uint8_t> huge_count = good;
    huge_count[count_at] = 0, huge_count[count_at + 1] = 0, huge_count[count_at + 2] = 0;
    huge_count[count_at + 3] = 0x10;  // 0x10000000 comments
    // The first codebook: "BCV", 16 bits of dimensions, 24 bits of entries.
    const size_t book = setup + 8;
    ASSERT_EQ(std::string(good.begin() + long(book), good.begin() + long(book) + 3), "BCV");
    std::vector<uint8_t> huge_book = good;
    std::fill(huge_book.begin() + long(book) + 3, huge_book.begin() + long(book) + 8, 0xFF);
    std::vector<uint8_t> cut = good;
    cut.resize(setup + 40);

    for (const auto& [name, bytes] :
         {std::pair{"count.ogg", huge_count}, {"codebook.ogg", huge_book}, {"cut.ogg", cut}}) {
        SCOPED_TRACE(name);
        q9test::write_bytes(path(name), bytes);
        std::string error;
        EXPECT_FALSE(q9music::Decoder::open(file(name), &error));
        EXPECT_EQ(error, "cannot decode " + file(name));
    }
}

// A comment header with cover art larger than the decoder's first arena.
TEST_F(Decoders, OggWithLargeCoverArtStillPlays) {
    const std::string art(3u << 20, 'A');
    q9test::write_bytes(path("art.txt"), "METADATA_BLOCK_PICTURE=" + art);
    ASSERT_TRUE(q9test::run_tool(
        {"vorbiscomment", "-w", "-R", "-c", file("art.txt"), file("ogg_stereo_48000.ogg"), file("art.ogg")}));
    EXPECT_EQ(q9test::decode_stereo(path("art.ogg")), q9test::decode_stereo(path("ogg_stereo_48000.ogg")));
}

}  // namespace
