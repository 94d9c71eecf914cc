#include "settings/run_state.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "asset/host_file.h"
#include "asset/utf8_clean.h"
#include "core/durable_write.h"
#include "settings/ini_text.h"

namespace q9settings {
namespace {

// run_state.ini is three short lines; anything far larger is not one.
constexpr size_t kMaxRunStateBytes = 64 * 1024;
constexpr size_t kLogChunk = 64 * 1024;

constexpr std::string_view kOverrunText = "guest memory overrun: host address";
constexpr std::string_view kOverrunReason = "safe mode after a guest memory overrun";

}  // namespace

std::string run_state_to_ini(const RunState& state) {
    std::string out = "# Vantor 3 native: the last run's state (safe mode after ";
    out += ini::int_text(kSafeModeAfter);
    out += " unclean runs in a row)\nrunning = ";
    out += state.running ? "1" : "0";
    out += "\nunclean = ";
    out += ini::int_text(state.unclean);
    out += '\n';
    return out;
}

RunState run_state_from_ini(std::string_view text) {
    RunState state;
    ini::for_each_line(text, [&](std::string_view line) {
        if (line.empty() || line[0] == '#') return true;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return true;
        std::string_view key = ini::trim(line.substr(0, eq));
        auto value = ini::parse_int(ini::trim(line.substr(eq + 1)));
        if (!value) return true;
        if (key == "running" && (*value == 0 || *value == 1))
            state.running = *value == 1;
        else if (key == "unclean" && *value >= 0 && *value <= kMaxUnclean)
            state.unclean = *value;
        return true;
    });
    return state;
}

RunState load_run_state(const std::string& path, std::string* err, q9asset::Found* found) {
    std::string text;
    const q9asset::Found got =
        q9asset::read_host_file_found(q9asset::utf8_clean_path(path), text, kMaxRunStateBytes, err);
    if (found) *found = got;
    if (got != q9asset::Found::file) return {};
    return run_state_from_ini(text);
}

bool save_run_state(const std::string& path, const RunState& state, std::string* err) {
    const std::filesystem::path file = q9asset::utf8_clean_path(path);
    if (!q9asset::host_file_replaceable(file, kMaxRunStateBytes, err)) return false;
    return q9launcher::write_file_atomic(file, run_state_to_ini(state), err, true);
}

std::string safe_mode_guards_off(const StartDecision& decision, bool last_log_overrun) {
    if (decision.asked) return "safe mode";
    if (last_log_overrun && decision.safe) return std::string(kOverrunReason);
    return {};
}

bool log_shows_guard_overrun(const std::string& path) {
    // Only a regular file is read: a pipe or a device under the log's name
    // must not block or feed the scan without end.
    const int fd = q9asset::open_host_file(q9asset::utf8_clean_path(path));
    if (fd < 0) return false;
    const std::string guards_off = "guest RAM guards: off (" + std::string(kOverrunReason) + ")";
    // Neither text holds a line feed, so finding one in the byte stream is the
    // same as finding it within a line. Logs may be large: scan in chunks and
    // keep enough of the previous chunk for a match across the seam.
    const size_t keep = guards_off.size() - 1;
    std::string window;
    std::vector<char> chunk(kLogChunk);
    bool found = false;
    while (!found) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        window.append(chunk.data(), static_cast<size_t>(got));
        found = window.find(kOverrunText) != std::string::npos || window.find(guards_off) != std::string::npos;
        if (window.size() > keep) window.erase(0, window.size() - keep);
    }
    ::close(fd);
    return found;
}

}  // namespace q9settings
