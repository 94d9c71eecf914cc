// The scene-depth registry is one map under one mutex, used by every
// device's thread: devices registering, reading and leaving at once must not
// race (built under ThreadSanitizer too). No GPU is needed: entries without
// pipelines make no SDL call.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "gfx/scene_depth.h"

namespace {

using namespace q9gfx;

TEST(SceneDepthRegistry, DevicesOnManyThreadsKeepTheirOwnEntries) {
    constexpr int kThreads = 8, kRounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &wrong] {
            // A stand-in handle per thread: the registry only keys by it.
            auto* gpu = reinterpret_cast<SDL_GPUDevice*>(uintptr_t(0x10000 + 0x100 * t));
            for (int r = 0; r < kRounds; ++r) {
                const bool blends = (r + t) % 2 == 0;
                register_scene_depth(gpu, SceneDepthSetup{true, blends, false, 1 + t % 4});
                set_scene_depth_variant(gpu, true, r % 3 == 0);
                const SceneDepthFlags f = scene_depth_flags(gpu);
                if (!f.registered || !f.on || f.r32f_blends != blends || f.failed) ++wrong[size_t(t)];
                unregister_scene_depth(gpu);
                if (scene_depth_flags(gpu).registered) ++wrong[size_t(t)];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[size_t(t)], 0) << "thread " << t;
}

}  // namespace
