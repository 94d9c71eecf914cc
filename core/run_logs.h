// Names of the game's run logs in the logs folder: "run-YYYYMMDD-HHMMSS"
// (optionally "-N" for a second run in the same second) + ".log", and the
// controller log beside it, ".pads.txt".
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q9launcher {

// The file name up to, not including, its first "."; the whole name when it
// has none. A run's ".log" and ".pads.txt" give the same text.
std::string file_name_text(const std::filesystem::path& p);

// Checks a run stem and takes its 15-character date-time stamp and its
// counter (1 when it has none).
bool parse_run_stem(const std::string& stem, std::string& stamp, int& counter);

// The run stems of the regular files in the logs folder (links followed),
// each once, newest first: by stamp, then by counter. A missing or unreadable
// folder gives an empty list.
std::vector<std::string> list_run_logs(const std::filesystem::path& logs);

// The run log as given and its controller log: a final ".log" replaced by
// ".pads.txt", any other name with ".pads.txt" appended.
std::pair<std::filesystem::path, std::filesystem::path> pads_log_path(const std::filesystem::path& log);

// A run-log name for `now` (local time) whose run log and controller log are
// both free, trying the counters 2 to 99 after the plain name; the name with
// 99 when all are taken.
std::pair<std::filesystem::path, std::filesystem::path> run_log_name(const std::filesystem::path& logs, time_t now);

// At most this many bytes of a run log's end are read for its last lines.
inline constexpr uint64_t kRunLogTailCap = 64 * 1024;

// The last `count` lines of a run log's end, each followed by "\n": a line
// ends at "\n" and loses one "\r" before it. Only the last kRunLogTailCap
// bytes are read (through the one opener of outside files); when the file is
// longer, the line cut by the window's start is left out. A log that cannot
// be read gives no lines:
//   those of q9asset::open_host_file, "cannot read <path> (<system message>)"
std::string run_log_tail(const std::filesystem::path& log, size_t count, std::string* err = nullptr);
// The same over bytes already read; `cut` says the bytes begin inside the
// file, so that their first line is not whole (unless it is the only one).
std::string tail_lines(std::string_view bytes, size_t count, bool cut);

// "%04d%02d%02d-%02d%02d%02d" of a time in local time.
std::string local_stamp(time_t t);

}  // namespace q9launcher
