/*
 * Turns what readers report about other music apps into a Track, and a Track into text for display
 * or storage. A read of the now-playing file goes through parse_now_playing_file, while
 * system_provider hands the work to the MPRIS reader. The parsing functions build their result
 * aside and assign it only once the input is accepted, so a failure leaves the caller's track
 * alone. The remaining functions are stateless helpers that pick a player, name an app or word a
 * message.
 */
#include "music/now_playing.h"

#include "asset/host_file.h"
#include "asset/utf8_clean.h"

namespace q9nowplaying {

namespace {

constexpr char kSep = '\x1F';

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

class FileProvider final : public Provider {
public:
    explicit FileProvider(std::string path) : path_(std::move(path)) {}
    const char* name() const override { return "file"; }

    // The file is opened afresh on each call, so nothing carries over between reads. Only a
    // too-large file passes on the reason given by read_host_file; other faults are reported with
    // the path as the caller wrote it, before utf8_clean_path.
    bool read(Track& track, std::string* error) override {
        std::string text;
        std::string why;
        q9asset::ReadFault fault = q9asset::ReadFault::none;
        if (!q9asset::read_host_file(q9asset::utf8_clean_path(path_), text, kNowPlayingFileCap, &why, &fault)) {
            set_error(error, fault == q9asset::ReadFault::too_large ? why : "cannot read " + path_);
            return false;
        }
        if (!parse_now_playing_file(text, track)) {
            set_error(error, "the file says the read fails");
            return false;
        }
        return true;
    }

private:
    std::string path_;
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// The order of the tests matters: "no session bus" also contains "session bus", so the missing bus
// has to be matched before the silent one.
std::string reader_problem(std::string_view reason) {
    // The MPRIS reader's reasons (music/mpris.cpp) start this way when there
    // is no bus to ask, or when the bus does not answer.
    if (reason.starts_with("no session bus") || reason.find("autolaunch:") != std::string_view::npos)
        return "Cannot see other music apps: no desktop session bus.";
    if (reason.find("session bus") != std::string_view::npos)
        return "Cannot see other music apps: the desktop session bus does not answer.";
    return "Cannot read what other music apps play.";
}

// Empty parts drop out together with their punctuation: a paused track with only app "Radio" and
// album "Live" gives "Radio: (no title) (Live), paused".
std::string describe(const Track& track) {
    if (track.state == 0) return "nothing playing";
    std::string text;
    if (!track.app.empty()) text += track.app + ": ";
    if (!track.artist.empty()) text += track.artist + " - ";
    text += track.title.empty() ? "(no title)" : track.title;
    if (!track.album.empty()) text += " (" + track.album + ")";
    text += track.state == 1 ? ", playing" : ", paused";
    return text;
}

// The state must be 0 to 2, as it becomes a single digit and decode takes no other.
std::string encode(const Track& track) {
    std::string out(1, char('0' + track.state));
    for (const std::string* field : {&track.title, &track.artist, &track.album, &track.app}) {
        out += kSep;
        out += *field;
    }
    return out;
}

// For "1", 0x1F, "Song" and three more 0x1F, the loop starts at index 1, cuts "Song", then three
// empty fields, the last one ending at the end of the text. A fifth separator is refused before it
// could write past fields, and a lone "0" fails because it holds no fields.
bool decode(std::string_view text, Track& track) {
    if (text.empty() || text[0] < '0' || text[0] > '2') return false;
    std::string_view fields[4];
    std::size_t count = 0;
    std::size_t at = 1;
    while (at < text.size()) {
        if (text[at] != kSep || count == 4) return false;
        std::size_t end = text.find(kSep, at + 1);
        if (end == std::string_view::npos) end = text.size();
        fields[count++] = text.substr(at + 1, end - at - 1);
        at = end;
    }
    if (count != 4) return false;
    track.state = text[0] - '0';
    track.title = fields[0];
    track.artist = fields[1];
    track.album = fields[2];
    track.app = fields[3];
    return true;
}

// Nothing is trimmed except one trailing carriage return, so spaces around '=' become part of the
// key or value. The split is at the first '=', so "title=a=b" gives the title "a=b". Without a
// state line the track stays at state 0, whatever texts were set.
bool parse_now_playing_file(std::string_view text, Track& track) {
    Track fresh;
    bool fail = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        if (key == "title") {
            fresh.title = value;
        } else if (key == "artist") {
            fresh.artist = value;
        } else if (key == "album") {
            fresh.album = value;
        } else if (key == "app") {
            fresh.app = value;
        } else if (key == "state") {
            fresh.state = value == "playing" ? 1 : value == "paused" ? 2 : 0;
        } else if (key == "fail") {
            fail = value == "1";
        }
    }
    // Checked after the loop because a later "fail=0" cancels an earlier "fail=1".
    if (fail) return false;
    track = std::move(fresh);
    return true;
}

// The path is copied into the provider, so the caller's view need not outlive this call.
std::unique_ptr<Provider> file_provider(std::string_view path) {
    return std::make_unique<FileProvider>(std::string(path));
}

int system_interface() { return 1; }

std::unique_ptr<Provider> system_provider(std::string* error) { return mpris_provider(error); }

std::unique_ptr<Provider> smtc_provider(std::string* error) {
    set_error(error, "Windows media sessions are a Windows interface");
    return nullptr;
}

// The cuts run from the outside in: "C:\Apps\player.EXE" loses its folders, then its ending, and
// becomes "Player". The views point into id until the copy into out.
std::string app_name_from_id(std::string_view id) {
    std::string_view s = id;
    if (const auto bang = s.rfind('!'); bang != std::string_view::npos) s.remove_prefix(bang + 1);
    if (const auto slash = s.find_last_of("/\\"); slash != std::string_view::npos) s.remove_prefix(slash + 1);
    // Needs five characters so that a bare ".exe" is not cut down to nothing.
    if (s.size() >= 5) {
        std::string tail(s.substr(s.size() - 4));
        for (char& c : tail) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        if (tail == ".exe") s.remove_suffix(4);
    }
    if (s.starts_with("Microsoft.")) s.remove_prefix(10);
    std::string out(s);
    // An identifier such as "308046B0" is no name to show, so the result is empty. Shorter words
    // made of hexadecimal letters, such as "Facade", are kept.
    if (out.size() >= 8) {
        bool hex = true;
        for (char c : out) hex = hex && is_hex(c);
        if (hex) return {};
    }
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out;
}

// The list is searched once for each state, so a playing entry at index 2 wins over a paused one
// at index 0; within a state the earliest entry wins.
int32_t choose_player(const std::vector<Player>& players) {
    for (int32_t want : {1, 2}) {
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (players[i].track.state == want) return int32_t(i);
        }
    }
    return -1;
}

}  // namespace q9nowplaying
