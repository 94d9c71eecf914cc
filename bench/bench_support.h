// Small helpers the benchmarks share: a steady clock in milliseconds, the
// median of a set of timings (the figure every interleaved comparison
// prints, so that a shared machine's changing load hits both sides alike),
// and a peer tool (or a pipeline of them) run as processes and timed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

extern char** environ;

namespace q9bench {

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The middle value (the mean of the two middle ones for an even count); 0
// for none.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct ProcessRun {
    bool ok = false;         // every program started and exited with 0
    double seconds = 0;      // wall time, from the first start to the last exit
    double cpu_seconds = 0;  // user and system of all of them
    long minor_faults = 0;
};

// Runs the programs (each an argument list, the first argument the program's
// path) as a pipeline: each one's output into the next one's input, the last
// one's to /dev/null, without a shell; waits for all of them.
inline ProcessRun run_pipeline(const std::vector<std::vector<std::string>>& programs) {
    ProcessRun out;
    std::vector<pid_t> pids;
    int input = -1;
    bool started = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < programs.size() && started; ++i) {
        int pipe_fds[2] = {-1, -1};
        const bool last = i + 1 == programs.size();
        if (!last && ::pipe2(pipe_fds, O_CLOEXEC) != 0) break;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (input >= 0) posix_spawn_file_actions_adddup2(&fa, input, 0);
        if (last)
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&fa, pipe_fds[1], 1);
        std::vector<char*> argv;
        for (const std::string& a : programs[i]) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        started = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0;
        if (started) pids.push_back(pid);
        posix_spawn_file_actions_destroy(&fa);
        if (input >= 0) ::close(input);
        if (!last) ::close(pipe_fds[1]);
        input = pipe_fds[0];
    }
    if (input >= 0) ::close(input);
    out.ok = started && pids.size() == programs.size();
    for (pid_t pid : pids) {
        int status = 0;
        struct rusage use {};
        const bool exited = ::wait4(pid, &status, 0, &use) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        out.ok = out.ok && exited;
        out.cpu_seconds += double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                           double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
        out.minor_faults += use.ru_minflt;
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return out;
}

// One program, its output to /dev/null.
inline ProcessRun run_process(const std::vector<std::string>& args) { return run_pipeline({args}); }

}  // namespace q9bench
