/*
 * Checks that a quota of CPU time turns into a whole number of CPUs, and that the count a thread
 * may use follows its affinity mask. The quota cases pass plain text and numbers, while the
 * affinity case changes the running thread and has to put it back.
 */
#include "asset/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

TEST(Cpus, QuotaLimitsRoundUp) {
    // Both max and text with a malformed or non-positive part expect 0.
    struct Case {
        const char* cpu_max;
        unsigned cpus;
    } cases[] = {
        {"200000 100000\n", 2}, {"150000 100000", 2}, {"50000 100000", 1},
        {"100000 100000", 1},   {"max 100000\n", 0},  {"", 0},
        {"200000", 0},          {"-1 100000", 0},     {"200000 0", 0},
        {"2e5 100000", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(q9asset::cpu_max_limit(c.cpu_max), c.cpus) << '"' << c.cpu_max << '"';
    EXPECT_EQ(q9asset::cpu_quota_limit(-1, 100000), 0u);  // cgroup v1's "no quota"
    EXPECT_EQ(q9asset::cpu_quota_limit(350000, 100000), 4u);
}

// The affinity mask counts, not the machine's hardware threads: a thread
// pinned to one CPU may use one.
TEST(Cpus, FollowTheAffinityMask) {
    EXPECT_GE(q9asset::usable_cpus(), 1u);
    EXPECT_LE(q9asset::usable_cpus(), std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = q9asset::usable_cpus();
    // Restored before the check below, so tests that run later on this thread get the old mask
    // back whatever pinned holds.
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(pinned, 1u);
}

}  // namespace
