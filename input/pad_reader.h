// Reads the open controllers on a thread of its own while the main loop
// waits for an event. SDL reads controllers only when asked (the launcher
// turns off SDL's own reading, which turns every wait into a poll each
// millisecond); the loop asks once an iteration, but waits up to 100 ms when
// nothing moves. Between begin() and end() this reader asks SDL again and
// again: a controller's change becomes SDL's event, which ends the wait.
// While the controllers are in use (a change within the last two seconds)
// it reads every 16 ms, a frame at 60 Hz; once they rest, every 50 ms, so
// that an untouched controller wakes a small thread 20 times a second, not
// the loop 60 times (each wake costs the processor tens of microseconds
// whatever it does). The thread keeps its pace across the loop's
// iterations and sleeps for good a second after the last end(), so that a
// begin() costs it no extra wake. SDL's joystick calls are thread-safe;
// outside begin() .. end() the thread calls nothing, so SDL may be shut down
// while it exists.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace q9native::input {

struct PadReadTiming {
    std::chrono::milliseconds in_use{16};        // between reads while the controllers are in use
    std::chrono::milliseconds resting{50};       // between reads once they rest
    std::chrono::milliseconds rest_after{2000};  // without a change, they rest
};

class PadReader {
public:
    explicit PadReader(PadReadTiming timing = {}) : timing_(timing) {}
    PadReader(const PadReader&) = delete;
    PadReader& operator=(const PadReader&) = delete;
    ~PadReader();  // stops the thread and joins it

    // A controller changed now (the loop saw its event): reads come at the
    // in-use interval until the controllers rest again.
    void changed();
    // The interval begin() reads at now.
    std::chrono::milliseconds interval() const;
    // From now on the controllers are read every interval(), the first one
    // at most an interval from now. The thread starts at the first call.
    void begin();
    // Returns once no read is under way; none starts before the next begin().
    void end();
    // The reads made since the reader was made.
    long reads() const;

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds interval_locked() const;
    void run();

    const PadReadTiming timing_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point changed_at_{};  // the epoch: resting from the start
    Clock::time_point ended_at_{};
    bool reading_ = false;
    bool parked_ = false;  // asleep until begin()
    bool quit_ = false;
    long reads_ = 0;
    std::thread thread_;
};

}  // namespace q9native::input
