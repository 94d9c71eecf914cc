// The lanes that run pieces of one job beside its caller (also built under
// ThreadSanitizer).
#include "asset/lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Eight threads call run_in_lanes at the same time, so jobs with no pieces, one piece and many
// pieces overlap. Failures are counted in an atomic and compared once after the joins.
TEST(Lanes, EveryPieceRunsOnceForEachOfManyCallers) {
    EXPECT_LE(q9asset::lane_helpers(), q9asset::kMaxLaneHelpers);
    std::vector<std::thread> callers;
    std::atomic<int> bad{0};
    for (int c = 0; c < 8; ++c) {
        callers.emplace_back([&, c] {
            for (size_t count : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(17)}) {
                for (int round = 0; round < 20; ++round) {
                    std::vector<std::atomic<int>> runs(count);
                    // Both vectors belong to one call. squares is plain memory, so reading it
                    // below is sound only if run_in_lanes returns after the pieces have finished
                    // and their writes are visible to the caller.
                    std::vector<size_t> squares(count, 0);  // written by whichever thread runs the piece
                    q9asset::run_in_lanes(count, [&](size_t i) {
                        ++runs[i];
                        squares[i] = i * i + size_t(c);
                    });
                    for (size_t i = 0; i < count; ++i) {
                        if (runs[i].load() != 1 || squares[i] != i * i + size_t(c)) ++bad;
                    }
                }
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(bad.load(), 0);
}
