// Index
//   [NUMBERS]  the file's numbers, locale-independent
//   [CACHE]    entries, the file's text, load and save
//   [SERVICE]  the worker, need and lookup
#include "music/loudness_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "asset/ascii.h"
#include "asset/host_file.h"
#include "music/loudness.h"
#include "music/song_file.h"

namespace q9music {

namespace {

// The leading '#' makes parse pass over this line when the file is read back.
constexpr std::string_view kHeader =
    "# Vantor 3 port: CUSTOM MUSIC LOUDNESS, the songs measured (EBU R128 LUFS, sample peak, size, time, path)";

// Measurements between two saves of the cache during a run.
constexpr int kSaveEvery = 8;

// -------------------------------------------------------------- [NUMBERS]

// "%.*f" without the locale: to_chars rounds exactly as printf does.
void append_fixed(std::string& out, double value, int digits) {
    // Large enough for any finite double: 309 digits before the point, at most the 30 decimals
    // quantize allows, a sign and the point. The callers in this file use 2 or 5 decimals or go
    // through quantize.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
    out.append(buf, r.ptr);
}

// The number at the text's start up to the first character that does not
// belong to it; 0 when there is none.
template <class T>
T number_at(std::string_view text) {
    T value{};
    // A number too large for T also gives 0, as from_chars reports it as an error. Parsing stops
    // at the tab after a field, so callers may pass the rest of the line without cutting it.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return T{};
    return value;
}

// Whether a path fits the cache's one-line records: a line break would split
// its record and a carriage return at its end is read as the line's own.
bool fits_a_line(std::string_view path) { return path.find('\n') == std::string_view::npos && !path.ends_with('\r'); }

}  // namespace

// ---------------------------------------------------------------- [CACHE]

double LoudnessCache::quantize(double value, int digits) {
    // Going through the text gives exactly the double that a reload gives: -14.237 with 2 digits
    // becomes "-14.24" and then the double nearest to that. Entries in memory and entries read
    // from the file therefore yield the same gain.
    digits = std::clamp(digits, 0, 30);
    std::string text;
    append_fixed(text, value, digits);
    return number_at<double>(text);
}

bool LoudnessCache::stat(std::string_view path, uint64_t& size, int64_t& time) {
    struct ::stat st {};
    if (path.empty() || ::stat(std::string(path).c_str(), &st) != 0) return false;
    size = uint64_t(st.st_size);
    // The sum is made in unsigned arithmetic, where a time before 1970 or far in the future wraps
    // instead of overflowing a signed integer. 1 s and 5 ns become 1000000005.
    time = int64_t(uint64_t(st.st_mtim.tv_sec) * 1'000'000'000u + uint64_t(st.st_mtim.tv_nsec));
    return true;
}

void LoudnessCache::set_file(std::string_view path) {
    std::lock_guard lock(mutex_);
    file_.assign(path);
}

bool LoudnessCache::load(std::string_view path) {
    set_file(path);
    if (path.empty()) return false;
    std::string text;
    if (!q9asset::read_host_file(std::filesystem::path(std::string(path)), text, kMaxLoudnessCacheFile)) return false;
    // parse takes mutex_ itself and the mutex is not recursive, so the lock below may only be
    // taken after it returns.
    const bool good = parse(text);
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        struct ::stat st {};
        // Only a song that is surely gone is dropped; one whose status cannot
        // be told (a folder not readable now) is kept.
        if (::stat(it->first.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            it = entries_.erase(it);
            dirty_ = true;
        } else {
            ++it;
        }
    }
    return good;
}

bool LoudnessCache::parse(std::string_view text) {
    bool good = true;
    std::lock_guard lock(mutex_);
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        // The four tabs end loudness, peak, size and time. The path comes last and runs to the end
        // of the line, so a path that itself contains tabs is read back whole.
        size_t tabs[4];
        size_t at = 0;
        int found = 0;
        for (; found < 4; ++found) {
            const size_t t = line.find('\t', at);
            if (t == std::string_view::npos) break;
            tabs[found] = t;
            at = t + 1;
        }
        // Too few tabs or an empty path makes the line bad. A field that is not a number does not:
        // it is read as 0.
        if (found < 4 || tabs[3] + 1 >= line.size()) {
            good = false;
            continue;
        }
        Record r;
        r.entry.lufs = line.substr(0, 4) == "-inf" ? -INFINITY : number_at<double>(line);
        r.entry.peak = number_at<double>(line.substr(tabs[0] + 1));
        r.size = number_at<uint64_t>(line.substr(tabs[1] + 1));
        r.time = number_at<int64_t>(line.substr(tabs[2] + 1));
        // A later line for the same path replaces an earlier one, and also an entry already in
        // memory.
        entries_[std::string(line.substr(tabs[3] + 1))] = r;
    }
    return good;
}

std::string LoudnessCache::text() const {
    std::string out(kHeader);
    out += '\n';
    std::lock_guard lock(mutex_);
    for (const auto& [path, r] : entries_) {
        // Such a path can still be in the map through parse, for example one with a '\r' left at
        // its end, so the check of put is repeated before writing.
        if (!fits_a_line(path)) continue;
        if (std::isfinite(r.entry.lufs))
            append_fixed(out, r.entry.lufs, 2);
        else
            out += "-inf";
        out += '\t';
        append_fixed(out, r.entry.peak, 5);
        out += '\t' + std::to_string(r.size) + '\t' + std::to_string(r.time) + '\t' + path + '\n';
    }
    return out;
}

bool LoudnessCache::get(std::string_view path, Entry& entry) const {
    uint64_t size = 0;
    int64_t time = 0;
    // The stat is made before the lock, so a slow disk does not hold up other users of the cache.
    if (!stat(path, size, time)) return false;
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(std::string(path));
    // Any difference in size or time counts as a miss, not only a newer time, so a song replaced
    // by an older copy is measured again.
    if (it == entries_.end() || it->second.size != size || it->second.time != time) return false;
    entry = it->second.entry;
    return true;
}

bool LoudnessCache::put(std::string_view path, double lufs, double peak) {
    Record r;
    if (!fits_a_line(path) || !stat(path, r.size, r.time)) return false;
    // Every loudness that is not finite is stored as minus infinity, the one such value text
    // writes, as "-inf".
    r.entry.lufs = std::isfinite(lufs) ? quantize(lufs, 2) : -INFINITY;
    r.entry.peak = quantize(peak, 5);
    std::lock_guard lock(mutex_);
    entries_[std::string(path)] = r;
    dirty_ = true;
    return true;
}

bool LoudnessCache::save(std::string* error) {
    // save_mutex_ is held through the write, so two saves cannot mix their output. mutex_ is held
    // only for the inner block, since text takes it again and get and put should not wait for the
    // disk.
    std::lock_guard saving(save_mutex_);
    std::string path;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return true;
        if (file_.empty()) {
            if (error) *error = "no file";
            return false;
        }
        path = file_;
        // A failed save leaves it clear: the next change sets it again.
        dirty_ = false;
    }
    return write_music_file(path, text(), error);
}

// -------------------------------------------------------------- [SERVICE]

LoudnessService::~LoudnessService() { stop(); }

void LoudnessService::set_cache_file(std::string_view path) {
    std::lock_guard lock(mutex_);
    if (path == cache_file_) return;
    cache_file_.assign(path);
    // The load runs with the service mutex held, so a worker about to pick its next song waits
    // until the entries are merged.
    cache.load(path);
}

void LoudnessService::start(const std::vector<std::string>& paths) {
    std::lock_guard life(lifecycle_);
    stopping_ = true;
    // The old worker must be joined before worker_ is assigned, because assigning over a joinable
    // std::thread ends the process. mutex_ is not held yet, as the worker needs it to see
    // stopping_ and leave.
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(mutex_);
    urgent_.clear();
    queue_ = paths;
    stopping_ = false;
    // Set here and not by the worker, so that a need called right after start finds the run busy
    // and hands over its path instead of starting another one.
    busy_ = true;
    worker_ = std::thread(&LoudnessService::run, this);
}

void LoudnessService::stop() {
    std::lock_guard life(lifecycle_);
    stopping_ = true;
    if (worker_.joinable()) worker_.join();
    std::lock_guard lock(mutex_);
    busy_ = false;
    urgent_.clear();
}

// Unlike stop, this leaves stopping_ alone, so the whole queue is worked off first. lifecycle_ is
// held for that time, and start and stop called from other threads wait with it.
void LoudnessService::finish() {
    std::lock_guard life(lifecycle_);
    if (worker_.joinable()) worker_.join();
}

bool LoudnessService::busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

void LoudnessService::run() {
    size_t next = 0;
    int unsaved = 0;
    for (;;) {
        std::string path;
        {
            std::lock_guard lock(mutex_);
            // busy_ is cleared under the same lock that finds no work left. need tests busy_ and
            // sets urgent_ under that lock too, so a path it hands over is seen by this loop, or
            // need finds the run over and starts a new one.
            if (stopping_) {
                busy_ = false;
                break;
            }
            if (!urgent_.empty()) {
                // path is empty here, so the swap also clears the urgent slot. The list goes on
                // afterwards where it was, as next has not moved.
                path.swap(urgent_);
            } else if (next >= queue_.size()) {
                busy_ = false;
                break;
            } else {
                path = queue_[next++];
            }
        }
        LoudnessCache::Entry entry;
        // Songs cached and unchanged cost only a stat, so a restarted list soon gets back to where
        // it was stopped.
        if (cache.get(path, entry)) continue;
        double lufs = 0, peak = 0;
        bool cancelled = false;
        if (measure_loudness(path, lufs, peak, nullptr, &stopping_, &cancelled))
            cache.put(path, lufs, peak);
        else if (cancelled)
            continue;  // the next pass sees stopping_ and leaves
        else
            cache.put(path, -INFINITY, 0.0);  // not tried again until the file changes
        ++measured;
        if (++unsaved >= kSaveEvery) {
            cache.save();
            unsaved = 0;
        }
    }
    cache.save();
}

bool LoudnessService::lookup(std::string_view path, float& gain) const {
    LoudnessCache::Entry entry;
    if (!cache.get(path, entry)) return false;
    gain = loudness_gain(entry.lufs, entry.peak);
    return true;
}

bool LoudnessService::need(std::string_view path, float& gain) {
    // Every way out without a cached entry leaves this neutral gain, because lookup writes gain
    // only when it succeeds.
    gain = 1.0f;
    if (lookup(path, gain)) return true;
    uint64_t size = 0;
    int64_t time = 0;
    if (!LoudnessCache::stat(path, size, time)) return true;
    const size_t dot = path.rfind('.');
    const std::string extension =
        dot == std::string_view::npos ? std::string() : q9asset::ascii_lower(path.substr(dot));
    // Uncompressed and lossless files decode fast for their size.
    uint64_t limit = sync_limit;
    // With a sync_limit of 1000000, a ".flac" of up to 5000000 bytes is measured at once. A limit
    // that five times would overflow becomes UINT64_MAX, which lets every size through.
    if (extension == ".wav" || extension == ".flac") limit = limit > UINT64_MAX / 5 ? UINT64_MAX : limit * 5;
    if (size <= limit) {
        double lufs = 0, peak = 0;
        if (measure_loudness(path, lufs, peak))
            cache.put(path, lufs, peak);
        else
            cache.put(path, -INFINITY, 0.0);
        ++measured;
        cache.save();
        // The gain is taken from the stored, rounded entry, so it equals the one later lookups
        // give. If put could not store the song, gain stays 1.
        lookup(path, gain);
        return true;
    }
    {
        // The scope ends before start, which locks mutex_ itself. There is one urgent slot: a
        // second need before the worker takes the first path replaces it.
        std::lock_guard lock(mutex_);
        if (busy_) {
            urgent_.assign(path);
            return false;
        }
    }
    start({std::string(path)});
    return false;
}

}  // namespace q9music
