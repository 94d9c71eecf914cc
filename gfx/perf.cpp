/*
 * Splits the profiled thread's time among numbered zones: where an active Scope begins or ends,
 * the time since the last switch is charged to the zone then current, so a nested zone's time is
 * left out of the outer one's total.
 */
#include "gfx/perf.h"

#include <chrono>

namespace q9perf {

std::atomic<bool> g_on_flag{false};

namespace {

uint64_t now_ns() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool here() { return g_on_flag.load(std::memory_order_relaxed) && st().thread == std::this_thread::get_id(); }

// Charges the time since the last switch to the current zone.
void charge(State& s, uint64_t now) {
    if (s.zone >= 0 && s.zone < kZones) s.zone_ns[size_t(s.zone)] += now - s.switched_ns;
    s.switched_ns = now;
}

}  // namespace

State& st() {
    static State state;
    return state;
}

void start_on_this_thread() {
    State& s = st();
    s = State{};
    s.thread = std::this_thread::get_id();
    s.switched_ns = now_ns();
}

Scope::Scope(int zone) {
    if (!here()) return;
    State& s = st();
    active_ = true;
    zone_ = zone;
    previous_ = s.zone;
    charge(s, now_ns());
    s.zone = zone;
}

Scope::~Scope() {
    // Goes by active_, not here(), so a zone begun while profiling was on is still closed, and the
    // previous one restored, if it was turned off meanwhile.
    if (!active_) return;
    State& s = st();
    charge(s, now_ns());
    s.zone = previous_;
}

void perf_count(int counter, uint64_t amount) {
    if (!here() || counter < 0 || counter >= kCounters) return;
    st().counters[size_t(counter)] += amount;
}

int perf_slot() { return here() ? st().zone : -1; }

}  // namespace q9perf
