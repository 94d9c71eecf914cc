// Runs a piece of test code in a child process with a time limit, so that
// code that blocks (a read of a named pipe) fails the test instead of hanging
// it, and reports the child's peak memory, so that code reading without end
// (a link to /dev/zero) shows. Shared by the tests of every subsystem.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace q9test {

struct Guarded {
    enum Outcome { returned_true, returned_false, timed_out, crashed } outcome = crashed;
    // Peak resident memory of the child above what it had when it started.
    int64_t grown_kib = 0;
};

// Calls fn in a forked child; the parent waits at most `limit` and kills the
// child after that. Call it while the test program runs no other thread.
inline Guarded run_guarded(const std::function<bool()>& fn,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    // The child starts with the parent's resident pages.
    int64_t start_kib = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        long total = 0, resident = 0;
        if (std::fscanf(f, "%ld %ld", &total, &resident) == 2) start_kib = int64_t(resident) * ::getpagesize() / 1024;
        std::fclose(f);
    }
    Guarded g;
    const pid_t pid = ::fork();
    if (pid < 0) return g;
    if (pid == 0) {
        const bool ok = fn();
        ::_exit(ok ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0) return g;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            g.outcome = Guarded::timed_out;
            g.grown_kib = int64_t(usage.ru_maxrss) - start_kib;
            return g;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    g.grown_kib = int64_t(usage.ru_maxrss) - start_kib;
    if (WIFEXITED(status)) g.outcome = WEXITSTATUS(status) == 0 ? Guarded::returned_true : Guarded::returned_false;
    return g;
}

// Runs `body` in a forked child and returns the text it returned
// ("skip: no pipe" when the two cannot talk). For code that must not change
// the test program itself: limits, signals, namespaces.
inline std::string text_from_child(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "skip: no pipe";
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string text = body();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

// `body` in a child with a mount namespace of its own; "skip: ..." when the
// machine refuses one.
inline std::string with_private_mounts(const std::function<std::string()>& body) {
    return text_from_child([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "skip: mounts not private";
        return body();
    });
}

}  // namespace q9test
