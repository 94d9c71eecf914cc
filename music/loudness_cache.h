// Each song's measured loudness and sample peak, remembered in a text file
// and checked against the song file's size and last-write time, and the
// service that measures the songs of a list on one background thread and
// tells the game which gain a song needs.
//
// Locks are taken in the order: service mutex, cache save_mutex, cache
// mutex; the cache never calls into the service.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace q9music {

// The largest cache file read.
constexpr uint64_t kMaxLoudnessCacheFile = 64u << 20;

class LoudnessCache {
public:
    struct Entry {
        double lufs = 0;  // integrated loudness, or minus infinity
        double peak = 0;  // sample peak, 1.0 full scale
    };

    // The value printed with that many decimals and read back: what the file
    // holds.
    static double quantize(double value, int digits);
    // The file's size and last-write time (nanoseconds since 1970); false
    // when either cannot be read.
    static bool stat(std::string_view path, uint64_t& size, int64_t& time);

    void set_file(std::string_view path);
    // set_file, then reads the file (at most kMaxLoudnessCacheFile bytes) and
    // merges it into the entries, and drops the songs that no longer exist.
    // False when the path is empty, the file cannot be read, or a line is bad.
    bool load(std::string_view path);
    // Merges the text's lines; false when a line was bad (it is skipped).
    bool parse(std::string_view text);
    std::string text() const;
    // True with the entry when the song is cached and its file still has the
    // size and time stored.
    bool get(std::string_view path, Entry& entry) const;
    // Stores the song's numbers as the file will hold them; false when the
    // song's file cannot be stat'ed.
    bool put(std::string_view path, double lufs, double peak);
    // Writes the file when something changed. Reasons: "no file",
    // "cannot write <file>.tmp", or the system's message for the rename.
    bool save(std::string* error = nullptr);

private:
    struct Record {
        uint64_t size = 0;
        int64_t time = 0;
        Entry entry;
    };

    mutable std::mutex mutex_;  // guards file_, entries_ and dirty_
    std::mutex save_mutex_;     // saves never overlap
    std::string file_;
    std::map<std::string, Record> entries_;
    bool dirty_ = false;
};

class LoudnessService {
public:
    LoudnessService() = default;
    // Stops the worker first.
    ~LoudnessService();
    LoudnessService(const LoudnessService&) = delete;
    LoudnessService& operator=(const LoudnessService&) = delete;

    // The largest song, in bytes, that need measures at once on the caller's
    // thread; ".wav" and ".flac" files five times this. Set by the game.
    std::atomic<uint64_t> sync_limit{0};
    LoudnessCache cache;
    // Songs measured since the service was made, by the worker or by need.
    std::atomic<uint64_t> measured{0};

    // Remembers the path and loads the cache from it, when it is new.
    void set_cache_file(std::string_view path);
    // Stops any run, then measures the list's songs on the worker thread,
    // saving the cache after every 8 measurements and at the end.
    void start(const std::vector<std::string>& paths);
    // Stops the worker (a measurement ends within one block) and waits.
    void stop();
    // Waits for the worker to end its run.
    void finish();
    // True with the song's gain when it is cached; gain untouched otherwise.
    bool lookup(std::string_view path, float& gain) const;
    // The song's gain: true when final (cached, measured now because it is
    // small, or its file cannot be stat'ed); false with a gain of 1 when the
    // song went to the head of the worker's work.
    bool need(std::string_view path, float& gain);
    // A worker run can still take paths.
    bool busy() const;

private:
    void run();

    mutable std::mutex mutex_;  // guards cache_file_, queue_, urgent_ and busy_
    // Held by start, stop and finish, so that the worker thread is started
    // and joined by one caller at a time.
    std::mutex lifecycle_;
    std::string cache_file_;
    std::vector<std::string> queue_;
    std::string urgent_;
    bool busy_ = false;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
};

}  // namespace q9music
