// A private D-Bus session bus for one test, the way dbus-run-session makes
// one: a dbus-daemon with the session configuration listening in a fresh
// folder, and stand-in media players (tests/music/mpris_standin.py, run by
// Debian's python3) owning MPRIS names on it. Everything it starts is killed
// when the object goes, and also when the test program dies.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace q9test {

struct StandIn {
    explicit StandIn(std::string bus_name) : name(std::move(bus_name)) {}

    std::string name;                // the bus name's last part
    std::string status = "Playing";  // PlaybackStatus
    std::string title;
    std::string album;
    std::vector<std::string> artists;  // sent as a list
    std::string artist;                // sent as one string when set
    std::string identity;              // none when empty
    bool silent = false;               // never answers GetAll
};

class SessionBus {
public:
    SessionBus();   // starts the daemon; ok() tells whether it runs
    ~SessionBus();  // kills the stand-ins and the daemon
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return daemon_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }
    const std::filesystem::path& folder() const { return dir_.path(); }

    // Starts a stand-in and waits until it owns its name; false with error().
    bool add(const StandIn& player);
    // Kills the daemon (the stand-ins end with their bus).
    void kill_daemon();

private:
    TempDir dir_;
    std::string address_;
    std::string error_;
    pid_t daemon_ = -1;
    std::vector<pid_t> players_;
};

}  // namespace q9test
