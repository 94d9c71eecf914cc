// The loudness service from several threads at once (built under
// ThreadSanitizer too): need from two threads while a third starts and stops
// runs, and a service destroyed while its worker measures.
#include <gtest/gtest.h>

#include <thread>

#include "music/loudness_cache.h"
#include "music_support.h"

namespace {

TEST(LoudnessServiceThreads, NeedFromTwoThreadsWhileRunsStartAndStop) {
    q9test::TempDir dir;
    std::vector<std::string> songs;
    for (int i = 0; i < 6; ++i) {
        const std::string path = dir.file("song" + std::to_string(i) + ".wav");
        ASSERT_TRUE(q9test::run_ffmpeg({"-f", "lavfi", "-i",
                                        "sine=f=" + std::to_string(200 + 100 * i) + ":r=22050:d=" + (i % 2 ? "4" : "1"),
                                        "-c:a", "pcm_s16le", path}));
        songs.push_back(path);
    }
    // The short songs are measured at once by need (a WAV may be five times
    // the limit), the long ones go to the worker.
    const uint64_t size = std::filesystem::file_size(songs[0]);

    q9music::LoudnessService s;
    s.set_cache_file(dir.file("loudness.txt"));
    s.sync_limit = size / 5 + 1;
    auto asker = [&](int first) {
        for (int round = 0; round < 4; ++round)
            for (int i = 0; i < 6; ++i) {
                const std::string& song = songs[size_t((first + i) % 6)];
                float gain = 0;
                s.need(song, gain);
                EXPECT_GT(gain, 0.0f);
                s.lookup(song, gain);
            }
    };
    std::thread a(asker, 0), b(asker, 3);
    std::thread c([&] {
        for (int i = 0; i < 5; ++i) {
            s.start({songs[size_t(i)], songs[size_t(5 - i)]});
            if (i % 2) s.stop();
        }
        s.finish();
    });
    a.join();
    b.join();
    c.join();
    s.start(songs);
    s.finish();
    for (const std::string& song : songs) {
        float gain = 0;
        EXPECT_TRUE(s.lookup(song, gain)) << song;
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "loudness.txt"));
}

TEST(LoudnessServiceThreads, DestroyedWhileTheWorkerMeasures) {
    q9test::TempDir dir;
    const std::string song = dir.file("long.wav");
    ASSERT_TRUE(q9test::run_ffmpeg({"-f", "lavfi", "-i", "sine=f=300:r=8000:d=300", "-c:a", "pcm_s16le", song}));
    for (int i = 0; i < 3; ++i) {
        q9music::LoudnessService s;
        s.sync_limit = 1;
        float gain = 0;
        EXPECT_FALSE(s.need(song, gain));
        EXPECT_EQ(gain, 1.0f);
    }
}

}  // namespace
