/*
 * Polls SDL's joysticks from a worker thread between begin() and end(). One mutex guards the
 * flags, times and counter, and run() gives it up only while waiting, so calls that take it never
 * overlap a read. The destructor sets quit_, wakes the thread and joins it.
 */
#include "input/pad_reader.h"

#include <SDL3/SDL.h>

namespace q9native::input {

PadReader::~PadReader() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PadReader::changed() {
    std::lock_guard<std::mutex> hold(mutex_);
    changed_at_ = Clock::now();
}

std::chrono::milliseconds PadReader::interval_locked() const {
    return Clock::now() - changed_at_ < timing_.rest_after ? timing_.in_use : timing_.resting;
}

std::chrono::milliseconds PadReader::interval() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return interval_locked();
}

void PadReader::begin() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        reading_ = true;
        // Only a parked thread needs the notification; one in its timed wait finds reading_ set
        // when the interval runs out.
        wake = parked_;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    if (wake) wake_.notify_all();
}

void PadReader::end() {
    // The thread reads with the lock held: taking it waits for a read under way.
    std::lock_guard<std::mutex> hold(mutex_);
    reading_ = false;
    ended_at_ = Clock::now();
}

long PadReader::reads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return reads_;
}

void PadReader::run() {
    constexpr auto kParkAfter = std::chrono::seconds(1);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (!reading_ && Clock::now() - ended_at_ > kParkAfter) {
            parked_ = true;
            // The predicate is tested under the mutex, so a begin() or quit that comes just before
            // the wait is not missed.
            wake_.wait(lock, [this] { return reading_ || quit_; });
            parked_ = false;
            continue;
        }
        // Woken early only to quit.
        if (wake_.wait_for(lock, interval_locked(), [this] { return quit_; })) break;
        if (!reading_) continue;
        SDL_UpdateJoysticks();
        ++reads_;
    }
}

}  // namespace q9native::input
