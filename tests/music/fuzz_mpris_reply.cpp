// The MPRIS reply readers on whatever message libdbus demarshals from
// arbitrary bytes: they check every type before they read a value.
#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/mpris.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), int(size), &error);
    dbus_error_free(&error);
    if (!message) return 0;
    q9nowplaying::Track track;
    q9nowplaying::mpris_read_player(message, track);
    std::vector<std::string> names;
    if (q9nowplaying::mpris_player_names(message, names)) {
        if (names.size() > q9nowplaying::kMprisMaxPlayers) abort();
        for (const std::string& n : names) q9nowplaying::mpris_player_id(n);
    }
    std::string value;
    q9nowplaying::mpris_read_string(message, value);
    dbus_message_unref(message);
    return 0;
}
