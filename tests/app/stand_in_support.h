// A stand-in for the game program dadezo_zovi: a /bin/sh script that records
// how it was started and then sleeps or exits, for the tests that start the
// game in-process or through the launcher binary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace q9test {

// What the stand-in found when it started, read from its record folder.
struct StandInRecord {
    std::vector<std::string> argv;  // $0 first
    std::string pwd;                // `pwd -P`, without the line end
    std::string env;                // `env`
    std::string std_fds;            // readlink of fds 0, 1 and 2, one per line
    bool fd57_open = false;
    int pid = 0;
};

// Writes `folder`/dadezo_zovi (mode 0755). It records into `record` (argv
// NUL-separated, pwd -P, env, fds 0..2, whether fd 57 is open, its pid),
// writes "log line 1".."log line 10" with CRLF ends to the path after --log
// when given, then exits with `exit_code`, or sleeps for a minute without it.
void write_stand_in(const std::filesystem::path& folder, const std::filesystem::path& record,
                    std::optional<int> exit_code);

// The record, once the stand-in finished writing it (it writes "done" last);
// nothing when it did not within `seconds`.
std::optional<StandInRecord> wait_for_record(const std::filesystem::path& record, double seconds);

// Whether the process still runs (a zombie does not count).
bool process_alive(int pid);
// Ends a stand-in that sleeps, and reaps it when it is this process's child.
void stop_stand_in(int pid);

}  // namespace q9test
