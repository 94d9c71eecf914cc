#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "save/save_card.h"

namespace {

// The first calls of rtc_now may race; each must see the one reading.
TEST(RtcConcurrency, FirstCallsAgree) {
    std::vector<uint64_t> got(8, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&got, i] {
            auto r = q9native::save::rtc_now(0);
            got[i] = r ? *r : 1;
        });
    }
    for (auto& t : threads) t.join();
    for (uint64_t v : got) EXPECT_EQ(v, got[0]);
    EXPECT_NE(got[0], 1u);
}

}  // namespace
