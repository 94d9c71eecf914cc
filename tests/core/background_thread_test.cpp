#include "core/background_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace q9launcher {
namespace {

int own_niceness() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

// A background thread sits kBackgroundNiceness above the process, once: a
// second call and the threads it starts stay there, and the main thread
// keeps its own.
TEST(BackgroundThread, GivesWayOnceAndItsThreadsInheritIt) {
    const int process = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (process + kBackgroundNiceness > 19) GTEST_SKIP() << "the process runs at niceness " << process;
    int first = 0, again = 0, child = 0;
    std::thread([&] {
        make_this_a_background_thread();
        first = own_niceness();
        make_this_a_background_thread();
        again = own_niceness();
        std::thread([&] {
            make_this_a_background_thread();
            child = own_niceness();
        }).join();
    }).join();
    EXPECT_EQ(first, process + kBackgroundNiceness);
    EXPECT_EQ(again, first);
    EXPECT_EQ(child, first);
    EXPECT_EQ(own_niceness(), process) << "the caller's thread alone changes";
}

}  // namespace
}  // namespace q9launcher
