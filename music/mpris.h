// The MPRIS reader: what a media player on the D-Bus session bus plays.
//
// The reader (mpris_provider, music/now_playing.h) holds a private
// connection to the session bus, opened, used and closed on the thread that
// makes, reads and destroys it. It never starts a bus: the address is
// $DBUS_SESSION_BUS_ADDRESS (its autolaunch: entries left out), else the
// socket $XDG_RUNTIME_DIR/bus when it is there. A bus that goes away fails
// the read (the next read connects again), never the process.
//
// One read: ListNames; every org.mpris.MediaPlayer2.* name (at most 32, in
// byte order) asked at once for GetAll of org.mpris.MediaPlayer2.Player;
// choose_player of those that answered; the chosen player's Identity. Each
// of the three exchanges waits at most 250 ms, so a read ends within a
// second however many players hang. A player that does not answer in time,
// or answers with an error, is left out.
//
// The reply readers below take any message: they check every type and
// ignore what they do not expect.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "music/now_playing.h"

struct DBusMessage;

namespace q9nowplaying {

constexpr std::size_t kMprisMaxPlayers = 32;
constexpr std::chrono::milliseconds kMprisCallTimeout{250};
constexpr std::string_view kMprisPrefix = "org.mpris.MediaPlayer2.";
// The longest title, artist, album or app name kept from a player, cut at a
// code point, as song tags are: any program on the bus sets them.
constexpr std::size_t kMaxNowPlayingText = 1024;

// The session bus address to connect to, from the values of
// DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR (null when unset); empty, with
// the reason in *error, when there is none. Entries of the autolaunch:
// transport are dropped: they would start a bus.
std::string session_bus_address(const char* bus_address, const char* runtime_dir, std::string* error = nullptr);

// The MPRIS names of a ListNames reply, sorted by bytes, at most
// kMprisMaxPlayers. False when the message is not a reply holding an array
// of strings.
bool mpris_player_names(DBusMessage* reply, std::vector<std::string>& names);

// The playback state and song of a GetAll reply of the Player interface:
// PlaybackStatus "Playing" 1, "Paused" 2, else 0; xesam:title, xesam:album
// and xesam:artist (a list joined by ", ", or one string) from Metadata.
// Values of other types are ignored. False when the message is not a reply
// holding a dictionary of variants; `track` is then unchanged.
bool mpris_read_player(DBusMessage* reply, Track& track);

// The string of a Get reply (a variant holding a string), e.g. Identity, at
// most kMaxNowPlayingText bytes.
bool mpris_read_string(DBusMessage* reply, std::string& value);

// The player's identifier from its bus name: what follows
// "org.mpris.MediaPlayer2." without a ".instance<digits>" ending.
std::string mpris_player_id(std::string_view bus_name);

}  // namespace q9nowplaying
