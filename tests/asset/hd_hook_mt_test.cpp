// Decodes on several threads at once, each with its own GS memory, while the
// replacer is installed and some threads hold a no-hook scope.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/hd_hook.h"
#include "asset/raster.h"
#include "tests/common/raster_builder.h"

namespace {

using namespace q9asset;

// Several decoding threads call the one instance at once, so the count is atomic. Returning false
// declines the replacement, which leaves the decoded raster as the result.
class CountingReplacer : public HdHook {
public:
    std::atomic<int> calls{0};
    bool apply(GsMemory&, DecodedRaster&, uint32_t) override {
        calls.fetch_add(1);
        return false;
    }
};

TEST(HdHookThreads, EachThreadDecidesForItself) {
    const std::vector<uint8_t> bytes =
        q9test::build_raster(q9test::texture(kPsmCt32, 8, 8, std::vector<uint32_t>(64, 0x80FFFFFF))).bytes;
    CountingReplacer replacer;
    set_hd_textures(&replacer);
    constexpr int kThreads = 4, kDecodes = 5;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            GsMemory gs;
            DecodedRaster out;
            std::string err;
            if (t % 2) {
                HdNoHookScope no_hook;
                // A failed decode adds 1 from inside the thread; the total is checked only after
                // the join.
                for (int i = 0; i < kDecodes; ++i) failures += !decode_raster(bytes, 0, gs, out, 0, &err);
            } else {
                for (int i = 0; i < kDecodes; ++i) failures += !decode_raster(bytes, 0, gs, out, 0, &err);
            }
        });
    }
    // The joins come first because a thread still decoding could otherwise miss the replacer, or
    // call one that has gone out of scope.
    for (std::thread& th : threads) th.join();
    set_hd_textures(nullptr);
    EXPECT_EQ(failures.load(), 0);
    // Threads 1 and 3 hold the scope and threads 0 and 2 do not, so 2 * 5 = 10 calls are expected.
    EXPECT_EQ(replacer.calls.load(), kThreads / 2 * kDecodes);
}

}  // namespace
