// Reading what another app plays, away from the frame: the Poller owns one
// Provider made by a factory, reads it every interval on a thread of its own
// (or when its owner calls poll_once) and keeps the last Track with a short
// state text for the UI. The PopupDecider turns the stream of Tracks into at
// most one popup per song.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "music/now_playing.h"

namespace q9nowplaying {

// A copy of the Poller's state.
struct Snapshot {
    Track track;           // the last Track read; nothing when none
    bool last_ok = false;  // the last read succeeded
    std::string status;    // "off" while disabled, empty after a good read, else why not
    std::string reader;    // the name of the Provider in use; empty when none
    uint64_t reads = 0;
    uint64_t failures = 0;
};

class Poller {
public:
    // Makes the reader, or none with a reason in *error.
    using Factory = std::function<std::unique_ptr<Provider>(std::string* error)>;
    // The steady clock, replaceable so tests can step through the back-off.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A factory is not asked again for this long after it gave no reader.
    static constexpr std::chrono::seconds kRetry{10};
    // The track is cleared at this many failed reads in a row.
    static constexpr uint32_t kFailuresToClear = 3;

    // A disabled Poller: status "off", nothing read. With `start_thread` its
    // thread runs at once, stepping every `interval` (at least 1 ms) and
    // sooner when woken; without, the owner calls poll_once.
    Poller(Factory factory, std::chrono::milliseconds interval, bool start_thread, Clock clock = {});
    // Ends the thread (after the read it may be in) and destroys the
    // Provider on it; without a thread, destroys the Provider here.
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // Turns reading on or off; a change wakes the thread and lets the factory
    // be asked at once. Off clears the track and says "off"; the Provider is
    // dropped at the next step and a read running meanwhile is dropped.
    void set_enabled(bool on);
    bool enabled() const;
    Snapshot snapshot() const;
    // Times the factory was asked (also when it gave nothing).
    uint64_t providers_created() const;

    // One step on the caller's thread, for a Poller made without a thread.
    // Not to be called from two threads at once.
    void poll_once();

private:
    std::chrono::steady_clock::time_point now() const;
    void step(std::unique_lock<std::mutex>& lock);
    // Sets the failure status, writing a console line when it changed.
    void set_failure(std::string why);
    void run();

    const Factory factory_;
    const std::chrono::milliseconds interval_;
    const Clock clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<Provider> provider_;  // changed only by the stepping thread
    std::chrono::steady_clock::time_point next_try_{};
    Track track_;
    bool last_ok_ = false;
    std::string status_ = "off";
    std::string logged_;  // the last failure written to the console
    std::string reader_;
    uint64_t reads_ = 0;
    uint64_t failures_ = 0;
    bool active_ = false;
    bool quit_ = false;
    uint64_t factory_calls_ = 0;
    uint32_t failures_in_row_ = 0;
    std::thread thread_;
};

// What a popup shows for a song.
struct Popup {
    std::string title;
    std::string artist;
    std::string detail;  // the album, or the app when the album is empty
};

// At most one popup per song, for one thread.
class PopupDecider {
public:
    // Called every frame: a Popup when a song that plays (with a title) has
    // not been announced and one may be shown now (`can_show`). A paused
    // song is not announced again when it resumes; after nothing played, the
    // same song is announced anew. A song that starts while no popup may
    // show waits for the first frame that allows one.
    std::optional<Popup> frame(const Track& track, bool can_show);

    bool pending() const { return pending_; }

private:
    std::string last_key_;  // title, artist and album joined by 0x1F
    bool pending_ = false;
};

}  // namespace q9nowplaying
