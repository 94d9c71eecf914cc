#include "bus_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace q9test {

namespace {

constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with python3-dbus and python3-gi

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until execve; the null at the end is what execve stops at.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts the program with its standard output on a pipe whose read end goes
// to *out, and its errors on ours unless `quiet`. The child is killed when
// the thread that started it ends.
pid_t start(std::vector<std::string> argv, std::vector<std::string> env, int* out, bool quiet) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes as
    // descriptor 1 does not inherit the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // Built before the fork, so that the child need not allocate memory, which could deadlock if
    // another thread held the allocator's lock.
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(env);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; the
        // changed parent pid shows it.
        if (getppid() != parent) _exit(127);
        dup2(fds[1], 1);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        const int null_out = quiet ? open("/dev/null", O_WRONLY) : -1;
        if (null_out >= 0) dup2(null_out, 2);
        execve(args[0], args.data(), envp.data());
        // Reached only when execve fails. The caller still gets a pid, and sees the failure as a
        // pipe that ends without a line.
        _exit(127);
    }
    // While this write end stayed open, read would never report end of file after the child's
    // death.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *out = fds[0];
    return pid;
}

// The first line the child writes, within the time limit; empty when none.
std::string first_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the deadline check above.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return {};
        line.append(buf, size_t(n));
    }
    return line.substr(0, line.find('\n'));
}

void stop(pid_t pid) {
    // Needed because daemon_ may be -1, and kill with -1 would signal every process the user may
    // signal.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child, so that no zombie is left behind.
    waitpid(pid, &status, 0);
}

std::vector<std::string> environment(const std::string& bus) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // Drops an inherited address, so a child cannot join the session bus of whoever runs the
        // tests; 25 is the prefix length including the equals sign.
        if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0) env.emplace_back(*e);
    }
    if (!bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    return env;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

SessionBus::SessionBus() {
    if (dir_.path().empty()) {
        error_ = "no temporary folder";
        return;
    }
    int out = -1;
    // With --nofork the daemon stays the process whose pid start returned, so stop reaches it.
    const pid_t pid = start({kDaemon, "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + (dir_.path() / "bus").string(), "--print-address=1"},
                            environment(""), &out, true);
    if (pid < 0) {
        error_ = "cannot start dbus-daemon";
        return;
    }
    address_ = first_line(out, std::chrono::seconds(10));
    close(out);
    if (address_.empty()) {
        stop(pid);
        error_ = "dbus-daemon printed no address";
        return;
    }
    // Set only once the address is known, so ok() stays false after each earlier return.
    daemon_ = pid;
}

SessionBus::~SessionBus() {
    for (pid_t p : players_) stop(p);
    stop(daemon_);
}

bool SessionBus::add(const StandIn& player) {
    std::string spec = "{\"name\": " + json_string(player.name) + ", \"status\": " + json_string(player.status);
    if (!player.title.empty()) spec += ", \"title\": " + json_string(player.title);
    if (!player.album.empty()) spec += ", \"album\": " + json_string(player.album);
    if (!player.identity.empty()) spec += ", \"identity\": " + json_string(player.identity);
    // A single artist wins over the list; both use the same key, so artists A and B are sent as
    // ["A", "B"].
    if (!player.artist.empty()) {
        spec += ", \"artist\": " + json_string(player.artist);
    } else if (!player.artists.empty()) {
        spec += ", \"artist\": [";
        for (size_t i = 0; i < player.artists.size(); ++i) spec += (i ? ", " : "") + json_string(player.artists[i]);
        spec += "]";
    }
    if (player.silent) spec += ", \"silent\": true";
    spec += "}";

    int out = -1;
    const pid_t pid = start({kPython, std::string(Q9_TEST_SOURCE_DIR) + "/mpris_standin.py", spec},
                            environment(address_), &out, false);
    if (pid < 0) {
        error_ = "cannot start the stand-in player";
        return false;
    }
    // Recorded before the wait, so the destructor also stops a player that never gets ready.
    players_.push_back(pid);
    const std::string line = first_line(out, std::chrono::seconds(20));
    close(out);
    if (line != "ready") {
        error_ = "the stand-in player " + player.name + " did not get its name";
        return false;
    }
    return true;
}

void SessionBus::kill_daemon() {
    stop(daemon_);
    // Makes ok() false and keeps the destructor from signalling a pid that the system may have
    // given to another process.
    daemon_ = -1;
}

}  // namespace q9test
