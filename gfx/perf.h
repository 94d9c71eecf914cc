// The frame profiler's feed: numbered zones of time and numbered counters,
// recorded only while profiling is on (g_on_flag) and only on the profiled
// thread. The game reads the totals out; the device and the frame renderer
// only feed them.
//
// Zones the device uses: 1 waiting for the swapchain, 8 making and
// uploading textures and buffers, 9 a submit inside zone 8 or 9, 14
// acquiring a swapchain image, 15 any other submit, 16 waiting for a fence.
// Counters: 0 draw calls, 1 render passes, 2 command buffers submitted,
// 3 uploads, 4 uploaded bytes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace q9perf {

inline constexpr int kZones = 32;
inline constexpr int kCounters = 8;

extern std::atomic<bool> g_on_flag;

struct State {
    std::thread::id thread;  // the profiled thread
    int zone = -1;           // the current zone
    uint64_t switched_ns = 0;
    std::array<uint64_t, kZones> zone_ns{};
    std::array<uint64_t, kCounters> counters{};
};

// The process-wide state, made (zeroed, zone -1) on first use.
State& st();

// Profiles the calling thread from now on, with every total zeroed.
void start_on_this_thread();

// A begun zone: ends it (and makes the remembered zone current again) when
// it goes out of scope. Does nothing when profiling was off or the thread
// was another at its beginning.
class Scope {
public:
    explicit Scope(int zone);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    int zone_ = -1;
    int previous_ = -1;
    bool active_ = false;
};

// counter += amount.
void perf_count(int counter, uint64_t amount);
// The current zone of the calling thread: -1 when profiling is off or the
// caller is another thread.
int perf_slot();

}  // namespace q9perf
