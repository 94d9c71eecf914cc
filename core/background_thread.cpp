#include "core/background_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace q9launcher {

void make_this_a_background_thread() {
    // On Linux a thread's niceness is its own, named by its thread id (the
    // process id names the main thread's); getpriority answers -1 both for
    // an error and for niceness -1.
    const auto niceness = [](id_t who, int& out) {
        errno = 0;
        out = getpriority(PRIO_PROCESS, who);
        return !(out == -1 && errno != 0);
    };
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    int now = 0, process = 0;
    if (!niceness(tid, now) || !niceness(static_cast<id_t>(getpid()), process)) return;
    const int wanted = process + kBackgroundNiceness > 19 ? 19 : process + kBackgroundNiceness;
    if (now >= wanted) return;
    setpriority(PRIO_PROCESS, tid, wanted);
}

}  // namespace q9launcher
