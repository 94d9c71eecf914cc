// The loudness cache's file and checks, and the service's answers.
#include "music/loudness_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "music/loudness.h"
#include "music_support.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader =
    "# Vantor 3 port: CUSTOM MUSIC LOUDNESS, the songs measured (EBU R128 LUFS, sample peak, size, time, path)\n";

std::string stat_text(const std::string& path) {
    uint64_t size = 0;
    int64_t time = 0;
    EXPECT_TRUE(q9music::LoudnessCache::stat(path, size, time)) << path;
    return std::to_string(size) + "\t" + std::to_string(time);
}

TEST(LoudnessCache, NumbersAreStoredAsTheFileHoldsThem) {
    q9test::TempDir dir;
    const std::string song = dir.file("a\tsong with a tab.mp3"), other = dir.file("b.mp3");
    q9test::write_bytes(song, std::string("abc"));
    q9test::write_bytes(other, std::string("defg"));
    EXPECT_EQ(q9music::LoudnessCache::quantize(-14.123, 2), -14.12);
    EXPECT_EQ(q9music::LoudnessCache::quantize(0.987654, 5), 0.98765);

    q9music::LoudnessCache c;
    ASSERT_TRUE(c.put(song, -14.123, 0.987654));
    ASSERT_TRUE(c.put(other, -INFINITY, 0));
    EXPECT_FALSE(c.put(dir.file("missing.mp3"), -10, 1));
    q9music::LoudnessCache::Entry e;
    ASSERT_TRUE(c.get(song, e));
    EXPECT_EQ(e.lufs, -14.12);
    EXPECT_EQ(e.peak, 0.98765);
    const std::string text = c.text();
    EXPECT_EQ(text, std::string(kHeader) + "-14.12\t0.98765\t" + stat_text(song) + "\t" + song + "\n" +
                        "-inf\t0.00000\t" + stat_text(other) + "\t" + other + "\n");

    // Saved and read back, a path with a tab included.
    std::string error;
    EXPECT_FALSE(c.save(&error));
    EXPECT_EQ(error, "no file");
    c.set_file(dir.file("cache/loudness.txt"));
    EXPECT_TRUE(c.save(&error));  // a failed save cleared the change mark
    c.put(song, -14.123, 0.987654);
    ASSERT_TRUE(c.save(&error)) << error;
    EXPECT_EQ(q9test::read_bytes(dir / "cache/loudness.txt").size(), text.size());
    q9music::LoudnessCache read;
    EXPECT_TRUE(read.load(dir.file("cache/loudness.txt")));
    EXPECT_EQ(read.text(), text);
    ASSERT_TRUE(read.get(song, e));
    EXPECT_EQ(e.lufs, -14.12);
    ASSERT_TRUE(read.get(other, e));
    EXPECT_EQ(e.lufs, -INFINITY);

    // Nothing changed: nothing is written.
    fs::remove(dir / "cache/loudness.txt");
    EXPECT_TRUE(read.save(&error));
    EXPECT_FALSE(fs::exists(dir / "cache/loudness.txt"));

    // A new time makes the entry stale.
    ASSERT_TRUE(q9test::run_tool({"touch", "-d", "2001-02-03 04:05:06", song}));
    EXPECT_FALSE(read.get(song, e));
}

// A song whose name holds a line break, or ends with a carriage return, is
// not cached: its record could not be read back as written (a line break
// would even start a record of the name's choosing).
TEST(LoudnessCache, NamesALineCannotHoldAreNotCached) {
    q9test::TempDir dir;
    const std::string plain = dir.file("plain.mp3");
    q9test::write_bytes(plain, std::string("abc"));
    q9music::LoudnessCache c;
    ASSERT_TRUE(c.put(plain, -10, 0.5));
    const std::string text = c.text();
    for (const char* name : {"two\nlines.mp3", "-1\t1\t1\t1\t/x.mp3\nsong.mp3", "ends with cr.mp3\r"}) {
        SCOPED_TRACE(name);
        const std::string song = dir.file(name);
        q9test::write_bytes(song, std::string("defg"));
        EXPECT_FALSE(c.put(song, -12, 0.25));
        EXPECT_EQ(c.text(), text);
    }
    // Read from a file: a name whose last carriage returns the line's own
    // removal leaves is not written back, so what is written reads back alike.
    q9music::LoudnessCache read;
    read.parse("-1.00\t0.50000\t1\t1\t/song\r\r\n");
    q9music::LoudnessCache again;
    EXPECT_TRUE(again.parse(read.text()));
    EXPECT_EQ(again.text(), read.text());
}

TEST(LoudnessCache, BadLinesAreSkippedAndGoneSongsPruned) {
    q9test::TempDir dir;
    const std::string here = dir.file("here.mp3");
    q9test::write_bytes(here, std::string("12345"));
    const std::string ok_line = "-9.50\t0.50000\t" + stat_text(here) + "\t" + here + "\n";
    const struct {
        const char* name;
        std::string text;
        bool good;
    } kCases[] = {
        {"good", std::string(kHeader) + ok_line, true},
        {"no tabs", "just words\n" + ok_line, false},
        {"nothing after the fourth tab", "1\t2\t3\t4\t\n" + ok_line, false},
        {"three tabs", "1\t2\t3\tpath\n" + ok_line, false},
        {"CR LF, blank lines, comments", "\r\n# note\r\n\n" + ok_line.substr(0, ok_line.size() - 1) + "\r\n", true},
        {"a last line without LF", ok_line.substr(0, ok_line.size() - 1), true},
        {"a later line wins", "-1\t1\t1\t1\t" + here + "\n" + ok_line, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        q9test::write_bytes(dir / "cache.txt", c.text);
        q9music::LoudnessCache cache;
        EXPECT_EQ(cache.load(dir.file("cache.txt")), c.good);
        q9music::LoudnessCache::Entry e;
        ASSERT_TRUE(cache.get(here, e));
        EXPECT_EQ(e.lufs, -9.5);
        EXPECT_EQ(e.peak, 0.5);
    }

    // Fields without numbers read as 0; "-inf" stands for no loudness.
    q9music::LoudnessCache c;
    EXPECT_TRUE(c.parse("-inf\tx\t\tz\t/p\nnan\t1\t2\t3\t/q\n"));
    EXPECT_EQ(c.text(), std::string(kHeader) + "-inf\t0.00000\t0\t0\t/p\n-inf\t1.00000\t2\t3\t/q\n");

    // A song that is gone is pruned at load (and the file written again); one
    // whose folder is a regular file now is gone as well.
    q9test::write_bytes(dir / "cache.txt", ok_line + "-5\t1\t1\t1\t" + dir.file("gone.mp3") + "\n" + "-5\t1\t1\t1\t" +
                                               here + "/under a file.mp3\n");
    q9music::LoudnessCache pruned;
    EXPECT_TRUE(pruned.load(dir.file("cache.txt")));
    EXPECT_EQ(pruned.text(), std::string(kHeader) + ok_line);
    ASSERT_TRUE(pruned.save());
    EXPECT_EQ(q9test::read_bytes(dir / "cache.txt").size(), pruned.text().size());

    // Missing, and larger than the cap (a sparse file).
    q9music::LoudnessCache other;
    EXPECT_FALSE(other.load(dir.file("missing.txt")));
    EXPECT_FALSE(other.load(""));
    fs::resize_file(dir / "cache.txt", q9music::kMaxLoudnessCacheFile + 1);
    EXPECT_FALSE(other.load(dir.file("cache.txt")));
}

// ------------------------------------------------------------------ service

class Service : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new q9test::TempDir;
        auto noise = [](const fs::path& out, const char* seconds, const char* codec) {
            return q9test::run_ffmpeg({"-f", "lavfi", "-i", std::string("anoisesrc=c=pink:a=0.2:r=44100:d=") + seconds,
                                       "-c:a", codec, out.string()});
        };
        made_ = noise(dir_->path() / "small.flac", "1", "flac") && noise(dir_->path() / "big.flac", "4", "flac") &&
                noise(dir_->path() / "b.mp3", "1", "libmp3lame") && noise(dir_->path() / "c.mp3", "1", "libmp3lame") &&
                noise(dir_->path() / "d.mp3", "1", "libmp3lame") &&
                // Long enough that the worker is still on it while the test
                // talks to the service.
                q9test::run_ffmpeg({"-f", "lavfi", "-i", "sine=f=300:r=8000:d=600", "-c:a", "pcm_s16le",
                                    (dir_->path() / "long.wav").string()});
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override { ASSERT_TRUE(made_); }
    static std::string file(const std::string& name) { return dir_->file(name); }
    static uint64_t size(const std::string& name) { return fs::file_size(dir_->path() / name); }

    static q9test::TempDir* dir_;
    static bool made_;
};
q9test::TempDir* Service::dir_ = nullptr;
bool Service::made_ = false;

TEST_F(Service, SmallSongsAreMeasuredAtOnceLargeOnesByTheWorker) {
    q9test::TempDir state;
    q9music::LoudnessService s;
    s.set_cache_file(state.file("loudness.txt"));
    // small.flac is 3 times the limit (under 5 × for FLAC), big.flac over 6 ×.
    s.sync_limit = size("small.flac") / 3;
    ASSERT_GT(size("big.flac"), 6 * s.sync_limit.load());

    float gain = 0;
    EXPECT_TRUE(s.need(file("small.flac"), gain));
    double lufs = 0, peak = 0;
    ASSERT_TRUE(q9music::measure_loudness(file("small.flac"), lufs, peak));
    EXPECT_EQ(gain, q9music::loudness_gain(q9music::LoudnessCache::quantize(lufs, 2),
                                           q9music::LoudnessCache::quantize(peak, 5)));
    EXPECT_EQ(s.measured, 1u);
    EXPECT_TRUE(fs::exists(state / "loudness.txt"));

    gain = 0;
    EXPECT_FALSE(s.need(file("big.flac"), gain));
    EXPECT_EQ(gain, 1.0f);
    s.finish();
    EXPECT_FALSE(s.busy());
    EXPECT_TRUE(s.lookup(file("big.flac"), gain));
    EXPECT_NE(gain, 1.0f);
    EXPECT_TRUE(s.need(file("big.flac"), gain));
    EXPECT_EQ(s.measured, 2u);

    // A song that is not there: final, gain 1. One that cannot be decoded:
    // cached as -inf, gain 1, not measured again.
    EXPECT_TRUE(s.need(state.file("missing.mp3"), gain));
    EXPECT_EQ(gain, 1.0f);
    q9test::write_bytes(state / "words.mp3", std::string("no song"));
    EXPECT_TRUE(s.need(state.file("words.mp3"), gain));
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(s.measured, 3u);
    EXPECT_TRUE(s.need(state.file("words.mp3"), gain));
    EXPECT_EQ(s.measured, 3u);

    // The cache file is read by a new service.
    q9music::LoudnessService again;
    again.set_cache_file(state.file("loudness.txt"));
    EXPECT_TRUE(again.lookup(file("big.flac"), gain));
    EXPECT_NE(gain, 1.0f);
}

TEST_F(Service, ALaterUrgentSongReplacesAnEarlierOneAndStopEndsAMeasurement) {
    q9test::TempDir state;
    q9music::LoudnessService s;
    s.set_cache_file(state.file("loudness.txt"));
    s.sync_limit = 1000;
    s.start({file("long.wav"), file("d.mp3")});
    float gain = 0;
    EXPECT_FALSE(s.need(file("b.mp3"), gain));
    EXPECT_FALSE(s.need(file("c.mp3"), gain));
    EXPECT_EQ(gain, 1.0f);
    EXPECT_TRUE(s.busy());

    // The ten-minute song is measured block by block: stop ends it within one.
    const auto before = std::chrono::steady_clock::now();
    s.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_FALSE(s.busy());
    EXPECT_FALSE(s.lookup(file("long.wav"), gain));
    EXPECT_EQ(s.measured, 0u);

    // Run again over a short list: the urgent song goes first, the one it
    // replaced is measured only because the list holds it.
    s.start({file("d.mp3"), file("b.mp3")});
    s.need(file("c.mp3"), gain);
    s.finish();
    for (const char* name : {"b.mp3", "c.mp3", "d.mp3"}) EXPECT_TRUE(s.lookup(file(name), gain)) << name;

    q9music::LoudnessService other;
    other.sync_limit = 1000;
    other.start({file("long.wav")});
    other.need(file("b.mp3"), gain);
    other.need(file("c.mp3"), gain);
    other.stop();
    EXPECT_FALSE(other.lookup(file("b.mp3"), gain));
    EXPECT_FALSE(other.lookup(file("c.mp3"), gain));
}

TEST_F(Service, TheLastUrgentSongIsTakenAfterTheCurrentOne) {
    // The worker is busy with a song long enough for both calls below.
    q9music::LoudnessService s;
    s.sync_limit = 1000;
    s.start({file("small.flac"), file("long.wav")});
    float gain = 0;
    s.need(file("b.mp3"), gain);
    s.need(file("c.mp3"), gain);
    // small.flac, then c.mp3 (b.mp3 was replaced), then the long song.
    for (int i = 0; i < 400 && !s.lookup(file("c.mp3"), gain); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(s.lookup(file("c.mp3"), gain));
    EXPECT_FALSE(s.lookup(file("b.mp3"), gain));
    // The service's end stops the worker.
}

}  // namespace
