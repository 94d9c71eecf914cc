/*
 * Names, lists and reads the game's run logs, with the folder's file names as the only record of
 * past runs. run_log_name builds a name from local_stamp, in the form that parse_run_stem accepts
 * when list_run_logs scans the folder later. run_log_tail reads a bounded window from the end of
 * one log and leaves the splitting into lines to tail_lines. A change to the name format has to be
 * made in both the building and the parsing.
 */
#include "core/run_logs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "asset/host_file.h"
#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool exists_quietly(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a name in use.
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::string local_stamp(time_t t) {
    struct tm lt {};
    localtime_r(&t, &lt);
    char buf[32];
    // Zero-padded fields, as in "20250307-090502", make text order the same as time order;
    // list_run_logs sorts on that. tm_year counts from 1900 and tm_mon from 0.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                  lt.tm_hour, lt.tm_min, lt.tm_sec);
    return buf;
}

std::string file_name_text(const fs::path& p) {
    std::string name = p.filename().native();
    // The first dot, not the last: cutting "run-20250307-090502.pads.txt" at the last would leave
    // ".pads" on the stem.
    size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool parse_run_stem(const std::string& stem, std::string& stamp, int& counter) {
    // 19 is the 4 characters of "run-" plus the 15 of the stamp. Only the shape is checked, so
    // month 99 passes.
    if (stem.size() < 19 || stem.compare(0, 4, "run-") != 0) return false;
    std::string s = stem.substr(4, 15);
    for (size_t i = 0; i < 15; ++i) {
        if (i == 8 ? s[i] != '-' : !is_digit(s[i])) return false;
    }
    int n = 1;
    if (stem.size() > 19) {
        if (stem[19] != '-' || stem.size() <= 20) return false;
        long long v = 0;
        for (size_t i = 20; i < stem.size(); ++i) {
            if (!is_digit(stem[i])) return false;
            // The value stops growing once it reaches 1000000000, so it stays below ten times that
            // and cannot overflow long long; the clamp below makes it fit an int. Later characters
            // must still be digits.
            if (v < 1000000000) v = v * 10 + (stem[i] - '0');  // saturate: only the order matters
        }
        n = int(std::min<long long>(v, 1000000000));
    }
    // The outputs are written only here, so a rejected stem leaves both untouched.
    stamp = s;
    counter = n;
    return true;
}

std::vector<std::string> list_run_logs(const fs::path& logs) {
    struct Run {
        std::string stem, stamp;
        int counter;
    };
    std::vector<Run> runs;
    std::error_code ec;
    fs::directory_iterator it(logs, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate error code: a failure on one entry skips that entry, while one in ec would
        // end the whole scan.
        std::error_code sec;
        if (!it->is_regular_file(sec)) continue;
        std::string stem = file_name_text(it->path());
        Run r{stem, {}, 0};
        if (!parse_run_stem(stem, r.stamp, r.counter)) continue;
        // The ".log" and ".pads.txt" of one run share a stem, so the second one met is dropped;
        // either file alone is enough to list the run.
        if (std::any_of(runs.begin(), runs.end(), [&](const Run& k) { return k.stem == stem; })) continue;
        runs.push_back(std::move(r));
    }
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        if (a.stamp != b.stamp) return a.stamp > b.stamp;
        // Compared as numbers, so "-10" comes before "-2" in the newest-first order.
        return a.counter > b.counter;
    });
    std::vector<std::string> out;
    out.reserve(runs.size());
    for (Run& r : runs) out.push_back(std::move(r.stem));
    return out;
}

std::pair<fs::path, fs::path> pads_log_path(const fs::path& log) {
    std::string text = log.native();
    if (log.extension() == ".log") text.resize(text.size() - 4);
    return {log, fs::path(text + ".pads.txt")};
}

std::pair<fs::path, fs::path> run_log_name(const fs::path& logs, time_t now) {
    std::string stem = "run-" + local_stamp(now);
    std::pair<fs::path, fs::path> pair;
    // The plain name stands for counter 1, matching parse_run_stem's default. Nothing is created,
    // so a repeated call gives the same name until one of the files exists.
    for (int n = 1; n <= 99; ++n) {
        std::string name = n == 1 ? stem + ".log" : stem + "-" + std::to_string(n) + ".log";
        pair = pads_log_path(logs / name);
        if (!exists_quietly(pair.first) && !exists_quietly(pair.second)) return pair;
    }
    return pair;
}

std::string tail_lines(std::string_view bytes, size_t count, bool cut) {
    // A window that starts inside the file starts inside a line, unless the
    // byte before it was a line end, which the window cannot see: its first
    // piece is dropped whenever another line follows it.
    if (cut) {
        const size_t first_end = bytes.find('\n');
        if (first_end != std::string_view::npos && first_end + 1 < bytes.size()) bytes.remove_prefix(first_end + 1);
    }
    if (bytes.empty() || count == 0) return {};
    // A last line without its "\n" is a line all the same; a final "\n"
    // ends the last line and starts none.
    if (bytes.back() == '\n') bytes.remove_suffix(1);
    // Back from the end over `count` line ends: the line after the last one
    // passed is the first kept.
    size_t start = 0;
    // For "a\nb\nc" and count 2, the search finds the line ends at 3 and then 1, so start is 2 and
    // "b\nc\n" comes out.
    for (size_t n = 0, pos = bytes.size(); n < count; ++n) {
        // At pos 0, pos - 1 would wrap round and search the whole text again.
        const size_t nl = pos == 0 ? std::string_view::npos : bytes.rfind('\n', pos - 1);
        if (nl == std::string_view::npos) {
            start = 0;
            break;
        }
        start = nl + 1;
        pos = nl;
    }
    std::string out;
    // The extra byte is for the "\n" added to a last line that has none.
    out.reserve(bytes.size() - start + 1);
    std::string_view rest = bytes.substr(start);
    while (true) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        out += '\n';
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return out;
}

std::string run_log_tail(const fs::path& log, size_t count, std::string* err) {
    uint64_t size = 0;
    const int fd = q9asset::open_host_file(log, &size, err);
    if (fd < 0) return {};
    const uint64_t start = size > kRunLogTailCap ? size - kRunLogTailCap : 0;
    std::string bytes(static_cast<size_t>(size - start), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        // pread may return fewer bytes than asked, so the loop continues from what it has. The
        // window is fixed by the size taken at opening; text appended later is not read.
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (err) *err = "cannot read " + utf8_of(log) + " (" + std::strerror(errno) + ")";
            close(fd);
            return {};
        }
        if (n == 0) break;  // the file became shorter: what was read is its end
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Cuts off the zero bytes left from the initial fill when the file ended early.
    bytes.resize(got);
    return tail_lines(bytes, count, start > 0);
}

}  // namespace q9launcher
