// Many threads reading one image at once (also built under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "asset/disc.h"
#include "asset/disc_image.h"
#include "disc_support.h"

namespace disc = q9asset::disc;

TEST(DiscThreads, ManyReadersOfOneImageAgree) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    for (const std::string& image : {s.iso, s.bin2, s.chd1, s.chd_dvd}) {
        // Threads only count failures here; the main thread checks the sum once they are joined,
        // with the image name in the message.
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (size_t k = 0; k < s.files.size(); ++k) {
                    // The start is shifted by the thread number, so different files are read at
                    // the same time. With five files thread 3 takes 3, 4, 0, 1, 2, and thread 5
                    // begins at 0 again.
                    const auto& f = s.files[(k + size_t(t)) % s.files.size()];
                    disc::File file;
                    if (!file.open(image + "/" + f.rel)) {
                        ++bad;
                        continue;
                    }
                    std::vector<uint8_t> got(f.bytes.size());
                    const size_t step = 1000 + size_t(t) * 777;  // threads read in different pieces
                    for (size_t at = 0; at < got.size(); at += step) {
                        // The last piece is cut to what is left: of the 2049-byte file thread 0
                        // reads 1000, 1000 and 49 bytes.
                        const size_t n = std::min(step, got.size() - at);
                        if (file.read_at(at, got.data() + at, n) != int64_t(n)) ++bad;
                    }
                    if (got != f.bytes) ++bad;
                }
            });
        }
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(bad.load(), 0) << image;
    }
}

// Whole-image reads in pieces at once from several threads, so that helpers
// run pieces of different callers together and callers take back pieces no
// helper started.
TEST(DiscThreads, SplitRawReadsFromManyThreadsAgree) {
    const auto& s = disc_test::disc_set();
    ASSERT_TRUE(s.ok);
    // Both raw images were made from this volume, so reading either must give exactly these bytes,
    // without the headers and parity around each sector's 2048.
    const std::vector<uint8_t> iso = disc_test::read_bytes(s.iso);
    for (const std::string& bin : {s.bin1, s.bin2}) {
        auto image = q9asset::disc::open_image_uncached(bin);
        ASSERT_TRUE(image) << bin;
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 4; ++round) {
                    std::vector<uint8_t> got(iso.size());
                    // Between 2 and 5 pieces, changing every round: thread 0 asks for 2, 3, 4, 5
                    // and thread 3 for 5, 2, 3, 4.
                    const size_t pieces = 2 + size_t(t + round) % 4;
                    if (disc::read_raw_split(*image, 0, got.data(), got.size(), pieces) != int64_t(iso.size()) ||
                        got != iso)
                        ++bad;
                }
            });
        }
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(bad.load(), 0) << bin;
    }
}
