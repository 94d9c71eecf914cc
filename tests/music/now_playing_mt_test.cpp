// The Poller on its own thread: with the MPRIS reader on a real session bus,
// with a reader that blocks, and its wake-ups. Also built under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bus_support.h"
#include "music/now_playing_poller.h"

namespace q9nowplaying {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for the condition, checking every 10 ms.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(PollerThread, ShowsWhatAStandInPlays) {
    q9test::SessionBus bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    q9test::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    q9test::StandIn player("standin");
    player.title = "Song";
    player.album = "Album";
    player.artists = {"Band"};
    player.identity = "Stand-in Player";
    ASSERT_TRUE(bus.add(player)) << bus.error();

    Poller poller(system_provider, 100ms, true);
    poller.set_enabled(true);
    Snapshot s;
    EXPECT_TRUE(eventually([&] { return (s = poller.snapshot()).track.title == "Song"; }, 2000ms))
        << "status: " << s.status;
    EXPECT_EQ(describe(s.track), "Stand-in Player: Band - Song (Album), playing");
    EXPECT_EQ(s.reader, "mpris");
    EXPECT_TRUE(s.last_ok);
    EXPECT_EQ(s.status, "");

    // The bus goes away: reads fail, the program goes on, and the third
    // failure in a row clears the track.
    bus.kill_daemon();
    EXPECT_TRUE(eventually([&] { return (s = poller.snapshot()).failures >= 3; }, 5000ms));
    EXPECT_EQ(s.track, Track{});
    EXPECT_NE(s.status.find("session bus"), std::string::npos) << s.status;

    poller.set_enabled(false);
    EXPECT_EQ(poller.snapshot().status, "off");
}

// A reader whose reads wait until the test lets them go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> reads{0};
    std::atomic<bool> destroyed{false};
};

class Gated final : public Provider {
public:
    explicit Gated(Gate& g) : g_(g) {}
    ~Gated() override { g_.destroyed = true; }
    const char* name() const override { return "gated"; }
    bool read(Track& track, std::string*) override {
        ++g_.reads;
        std::unique_lock lock(g_.m);
        g_.cv.wait(lock, [&] { return g_.open; });
        track = Track{1, "Song", "", "", ""};
        return true;
    }

private:
    Gate& g_;
};

TEST(PollerThread, ASlowReadBlocksNeitherTheOwnerNorTheEnd) {
    Gate gate;
    auto poller = std::make_unique<Poller>([&](std::string*) { return std::make_unique<Gated>(gate); }, 10ms, true);
    poller->set_enabled(true);
    ASSERT_TRUE(eventually([&] { return gate.reads == 1; }, 5000ms));
    // The thread is inside the read; the owner's calls still return.
    EXPECT_TRUE(poller->enabled());
    EXPECT_EQ(poller->snapshot().reads, 0u);
    EXPECT_EQ(poller->providers_created(), 1u);
    poller->set_enabled(false);
    EXPECT_EQ(poller->snapshot().status, "off");
    {
        std::lock_guard lock(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    // The read that ran while the Poller was turned off is dropped, and the
    // reader is destroyed on the Poller's thread.
    EXPECT_TRUE(eventually([&] { return gate.destroyed.load(); }, 5000ms));
    EXPECT_EQ(poller->snapshot().reads, 0u);
    EXPECT_EQ(poller->snapshot().track, Track{});
    poller.reset();
}

TEST(PollerThread, EnablingTwiceWakesOnce) {
    Gate gate;
    gate.open = true;
    // An interval far longer than the test: only wake-ups make it step.
    Poller poller([&](std::string*) { return std::make_unique<Gated>(gate); }, std::chrono::hours(1), true);
    poller.set_enabled(true);
    ASSERT_TRUE(eventually([&] { return poller.snapshot().reads == 1; }, 5000ms));
    poller.set_enabled(true);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(poller.snapshot().reads, 1u);
    EXPECT_EQ(gate.reads, 1);
    // Turning off wakes it, and the reader goes.
    poller.set_enabled(false);
    EXPECT_TRUE(eventually([&] { return gate.destroyed.load(); }, 5000ms));
}

}  // namespace
}  // namespace q9nowplaying
