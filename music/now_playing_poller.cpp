/*
 * Polls a Provider at a fixed interval and keeps the latest result for other threads to copy.
 * Either the poller's own thread loops in run, or the caller drives it through poll_once; both go
 * through step, which makes the provider when needed, reads it and stores the outcome. The mutex
 * guards the shared state but is released around factory and provider calls, so step checks
 * active_ again after each of them. PopupDecider is separate and decides, frame by frame, when a
 * song deserves a popup.
 */
#include "music/now_playing_poller.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace q9nowplaying {

// The interval is raised to at least 1 ms so that run does not spin on a zero or negative wait.
// The thread starts in the body, after the members are initialised.
Poller::Poller(Factory factory, std::chrono::milliseconds interval, bool start_thread, Clock clock)
    : factory_(std::move(factory)),
      interval_(std::max(interval, std::chrono::milliseconds(1))),
      clock_(std::move(clock)) {
    if (start_thread) thread_ = std::thread([this] { run(); });
}

// quit_ is set under the mutex so that run cannot miss it between its check and its wait. With a
// thread, run destroys the provider before the join returns, which keeps making, reading and
// closing it on one thread.
Poller::~Poller() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    } else {
        provider_.reset();
    }
}

std::chrono::steady_clock::time_point Poller::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Turning off blanks the track at once, but the provider itself goes at the next step. Each real
// change also clears next_try_, so enabling again does not wait out an earlier retry delay.
void Poller::set_enabled(bool on) {
    {
        std::lock_guard lock(mutex_);
        if (active_ == on) return;
        active_ = on;
        if (!on) {
            track_ = {};
            last_ok_ = false;
            status_ = "off";
        }
        next_try_ = {};
    }
    wake_.notify_all();
}

// Call with the mutex held. A success clears status_ but not logged_, so the same failure coming
// back after it is not printed again.
void Poller::set_failure(std::string why) {
    // The reader's own words go to the console once per change; the page
    // shows them in the player's words (reader_problem).
    if (why != logged_) {
        std::fprintf(stderr, "q9launcher: now playing: %s\n", why.c_str());
        logged_ = why;
    }
    status_ = std::move(why);
}

bool Poller::enabled() const {
    std::lock_guard lock(mutex_);
    return active_;
}

Snapshot Poller::snapshot() const {
    std::lock_guard lock(mutex_);
    return Snapshot{track_, last_ok_, status_, reader_, reads_, failures_};
}

uint64_t Poller::providers_created() const {
    std::lock_guard lock(mutex_);
    return factory_calls_;
}

void Poller::poll_once() {
    std::unique_lock lock(mutex_);
    step(lock);
}

// The lock is held on entry and on return; every call into the factory or
// the provider runs without it, so a slow reader never blocks the UI.
void Poller::step(std::unique_lock<std::mutex>& lock) {
    if (!active_) {
        if (provider_) {
            // Taken out of provider_ while locked, so its destructor can run unlocked.
            std::unique_ptr<Provider> gone = std::move(provider_);
            lock.unlock();
            gone.reset();
            lock.lock();
        }
        return;
    }
    if (!provider_) {
        if (now() < next_try_) return;
        lock.unlock();
        std::string why;
        std::unique_ptr<Provider> made = factory_ ? factory_(&why) : nullptr;
        lock.lock();
        ++factory_calls_;
        if (!made) {
            track_ = {};
            last_ok_ = false;
            set_failure(why.empty() ? "no reader" : why);
            reader_.clear();
            // Only a failed creation is delayed by kRetry; after a failed read the provider is
            // kept and read again at the next step.
            next_try_ = now() + kRetry;
            return;
        }
        std::unique_ptr<Provider> stale = std::exchange(provider_, std::move(made));
        reader_ = provider_->name();
        if (stale) {
            lock.unlock();
            stale.reset();
            lock.lock();
        }
        if (!active_) return;
    }

    // The bare pointer is used without the lock, so provider_ must stay in place until the read
    // returns.
    Provider* reader = provider_.get();
    lock.unlock();
    Track read;
    std::string why;
    const bool ok = reader->read(read, &why);
    lock.lock();
    if (!active_) return;  // turned off meanwhile: the result is stale
    ++reads_;
    last_ok_ = ok;
    if (ok) {
        track_ = std::move(read);
        status_.clear();
        failures_in_row_ = 0;
    } else {
        ++failures_;
        ++failures_in_row_;
        // A brief run of failures keeps the old track on show, though last_ok_ is already false.
        if (failures_in_row_ >= kFailuresToClear) track_ = {};
        set_failure(why.empty() ? "the read failed" : why);
    }
}

void Poller::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        step(lock);
        // A quit signalled while step had the lock released would find nobody waiting; without
        // this check the wait would last a full interval.
        if (quit_) break;
        wake_.wait_for(lock, interval_);
    }
    if (provider_) {
        std::unique_ptr<Provider> gone = std::move(provider_);
        lock.unlock();
        gone.reset();
    }
}

// Gives at most one popup per song. Pausing keeps last_key_, so resuming the same song stays
// quiet, while state 0 forgets it and lets the song pop up again. The app is not in the key, so
// the same song moving to another app does not count as new.
std::optional<Popup> PopupDecider::frame(const Track& track, bool can_show) {
    if (track.state != 1) {
        if (track.state == 0) last_key_.clear();
        pending_ = false;
        return std::nullopt;
    }
    if (track.title.empty()) {
        pending_ = false;
        return std::nullopt;
    }
    std::string key = track.title + '\x1F' + track.artist + '\x1F' + track.album;
    if (key == last_key_) {
        pending_ = false;
        return std::nullopt;
    }
    pending_ = true;
    // last_key_ is left alone here, so the song is tried again on later frames until it can be
    // shown.
    if (!can_show) return std::nullopt;
    last_key_ = std::move(key);
    pending_ = false;
    return Popup{track.title, track.artist, track.album.empty() ? track.app : track.album};
}

}  // namespace q9nowplaying
