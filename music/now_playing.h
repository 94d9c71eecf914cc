// What another music app is playing: the Track, its one-line description and
// compact text form, the reader of it (a Provider), the readers this build
// has, and the helpers that turn a system's media sessions into one Track.
//
// Two readers exist: the now-playing file (a small key = value text written
// by something outside the port) and, on Linux, MPRIS over the D-Bus session
// bus (music/mpris.h). A Provider is used by one thread at a time; the Poller
// (music/now_playing_poller.h) makes, reads and destroys it on its own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace q9nowplaying {

struct Track {
    int32_t state = 0;  // 0 nothing is playing, 1 playing, 2 paused
    std::string title;  // each text may be empty
    std::string artist;
    std::string album;
    std::string app;  // the app that plays it

    bool operator==(const Track&) const = default;
};

// Reads what is playing now.
class Provider {
public:
    virtual ~Provider() = default;
    // The kind of reader, shown to the player ("file", "mpris").
    virtual const char* name() const = 0;
    // Replaces `track` whole on success; on failure leaves it as it was and
    // may say why in *error.
    virtual bool read(Track& track, std::string* error) = 0;
};

// One media session as a system interface reports it.
struct Player {
    std::string id;  // the player application's identifier
    Track track;
};

// "nothing playing" for state 0; else "[app: ][artist - ]title[ (album)]"
// with "(no title)" for an empty title, then ", playing" or ", paused".
std::string describe(const Track& track);

// What the player reads when the reader fails, from the reader's own reason
// (which names D-Bus and its variables, for the console): no session bus,
// one that does not answer, or else a read that failed.
std::string reader_problem(std::string_view reason);

// '0' + state, then 0x1F and the text of title, artist, album and app each.
// Nothing is escaped: a text holding 0x1F does not come back through decode.
std::string encode(const Track& track);
// The Track of an encode text: a first byte '0', '1' or '2' and exactly four
// fields each introduced by 0x1F. False, with `track` unchanged, otherwise.
bool decode(std::string_view text, Track& track);

// The now-playing file's text read into `track` (built fresh): lines of
// key=value ("title", "artist", "album", "app", "state" playing / paused,
// "fail"); empty lines, '#' lines, lines without '=' and other keys are
// passed over; a later line replaces an earlier one. False, with `track`
// unchanged, when the last "fail" line says "1".
bool parse_now_playing_file(std::string_view text, Track& track);

// The now-playing files are small: a larger one is not read.
constexpr uint64_t kNowPlayingFileCap = 1 << 20;

// The reader of the now-playing file at the UTF-8 path; never fails to be
// made (the file is looked at only when reading). Its read fails with
// "cannot read <path>" when the file cannot be read, "<path> is larger than
// 1048576 bytes" past the cap, or "the file says the read fails".
std::unique_ptr<Provider> file_provider(std::string_view path);

// Which system interface this build reads: 0 none, 1 MPRIS (Linux), 2
// Windows media sessions. This build: 1.
int system_interface();
// The reader of the system interface, or none with the reason in *error.
std::unique_ptr<Provider> system_provider(std::string* error = nullptr);
// The MPRIS reader over the session bus (music/mpris.h), or none with why.
std::unique_ptr<Provider> mpris_provider(std::string* error = nullptr);
// None on this build: "Windows media sessions are a Windows interface".
std::unique_ptr<Provider> smtc_provider(std::string* error = nullptr);

// A name to show for an application identifier: what follows the last '!'
// and then the last '/' or '\', without a ".exe" ending (any case) or a
// "Microsoft." beginning; empty for eight or more hexadecimal digits; the
// first letter made upper case when it is a lower-case ASCII letter.
std::string app_name_from_id(std::string_view id);

// The index of the first playing player, else the first paused one, else -1.
int32_t choose_player(const std::vector<Player>& players);

}  // namespace q9nowplaying
