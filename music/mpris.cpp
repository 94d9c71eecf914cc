/*
 * Asks the media players on the D-Bus session bus what they are playing and returns the track of
 * one of them. A read runs in three rounds: list the bus names, ask all players at once for their
 * properties, then ask the chosen one for its display name. Each round goes through exchange,
 * which pairs replies with calls by serial number within one shared time limit. The functions that
 * take a reply apart check every type before they step into it, since other programs fill these
 * messages. The private connection lives in the provider and is opened again by the next read
 * after it was lost.
 */
#include "music/mpris.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "music/tags.h"

static_assert(q9nowplaying::kMaxNowPlayingText == q9music::kMaxTagText, "now-playing texts are capped as song tags");

namespace q9nowplaying {

namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// Drops the one reference a Message owns, the one that comes with a newly made or popped message.
// A null Message, as from a failed allocation, never gets here, because unique_ptr skips its
// deleter then.
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A DBusError that frees itself.
struct Error {
    DBusError e;
    // libdbus requires an error to be initialised before it is passed to a call that may set it.
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    std::string text() const { return e.message ? e.message : e.name ? e.name : "unknown error"; }
};

// The variant's content when the iterator stands on a variant holding `type`.
bool variant_of(DBusMessageIter* it, int type, DBusMessageIter* inner) {
    // The type is tested first because libdbus allows recursing only into container values. After
    // a false the content of inner must not be used.
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_VARIANT) return false;
    dbus_message_iter_recurse(it, inner);
    return dbus_message_iter_get_arg_type(inner) == type;
}

std::string string_at(DBusMessageIter* it) {
    // libdbus hands out a pointer into the message, so the text is copied before the message can
    // go. The caller must have checked that a string stands here.
    const char* s = nullptr;
    dbus_message_iter_get_basic(it, &s);
    return s ? s : "";
}

// At most kMaxNowPlayingText bytes of the text, cut where a code point
// starts: any program on the bus sets these, at any length.
std::string capped(std::string_view text) {
    if (text.size() <= kMaxNowPlayingText) return std::string(text);
    // If a two-byte character has its lead byte at cap - 1 and its second byte at cap, text[cut]
    // is a continuation byte, cut moves back by one and the character is left out whole. text[cut]
    // exists because the text is longer than the cap.
    size_t cut = kMaxNowPlayingText;
    // Back to the lead byte of a sequence the cut would split (at most three
    // continuation bytes belong to one); without one, the bytes are cut.
    for (int k = 0; k < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++k) --cut;
    // Still a continuation byte after three steps back means that this is not UTF-8, so the full
    // cap is used again.
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = kMaxNowPlayingText;
    return std::string(text.substr(0, cut));
}

// The string the iterator stands on, capped, without copying more of it.
std::string capped_string_at(DBusMessageIter* it) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(it, &s);
    if (!s) return "";
    // Looking one byte past the cap is enough for capped to tell a text that just fits from one
    // that must be cut, however long the string is.
    return capped(std::string_view(s, strnlen(s, kMaxNowPlayingText + 1)));
}

// Calls `each(key, value iterator)` for every entry of an a{s...} dictionary
// the iterator stands on. False when it is not one.
template <typename Each>
bool for_each_entry(DBusMessageIter* it, Each each) {
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(it) != DBUS_TYPE_DICT_ENTRY) {
        return false;
    }
    DBusMessageIter array;
    dbus_message_iter_recurse(it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&array)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&array, &entry);
        // An entry without a string key is skipped and the walk goes on, so one odd entry does not
        // cost the rest.
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        const std::string key = string_at(&entry);
        if (!dbus_message_iter_next(&entry)) continue;
        each(key, &entry);
    }
    return true;
}

// A key that is missing or has an unexpected type leaves its field as it was, so the caller passes
// a fresh Track.
void read_metadata(DBusMessageIter* value, Track& track) {
    DBusMessageIter map;
    if (!variant_of(value, DBUS_TYPE_ARRAY, &map)) return;
    for_each_entry(&map, [&](const std::string& key, DBusMessageIter* v) {
        DBusMessageIter inner;
        if (key == "xesam:title" && variant_of(v, DBUS_TYPE_STRING, &inner)) {
            track.title = capped_string_at(&inner);
        } else if (key == "xesam:album" && variant_of(v, DBUS_TYPE_STRING, &inner)) {
            track.album = capped_string_at(&inner);
        } else if (key == "xesam:artist") {
            // A plain string is accepted beside the list of strings, for players that send the
            // artist that way.
            if (variant_of(v, DBUS_TYPE_STRING, &inner)) {
                track.artist = capped_string_at(&inner);
            } else if (variant_of(v, DBUS_TYPE_ARRAY, &inner) &&
                       dbus_message_iter_get_element_type(&inner) == DBUS_TYPE_STRING) {
                std::string joined;
                DBusMessageIter names;
                dbus_message_iter_recurse(&inner, &names);
                // The list ends where the cap would: a list of a million
                // names is not walked to its end.
                for (;
                     dbus_message_iter_get_arg_type(&names) == DBUS_TYPE_STRING && joined.size() <= kMaxNowPlayingText;
                     dbus_message_iter_next(&names)) {
                    if (!joined.empty()) joined += ", ";
                    joined += capped_string_at(&names);
                }
                track.artist = capped(joined);
            }
        }
    });
}

bool is_reply(DBusMessage* m) { return m && dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN; }

// ---------------------------------------------------------------- the connection

struct ConnectionClose {
    // A private connection must be closed by its owner before the last reference is dropped;
    // libdbus does not do it on unref.
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

// Sends every call and collects the replies that arrive within `timeout`:
// replies[i] is null for a call that got an error or no answer in time.
// False, with the reason, only when the connection is lost or memory runs out.
bool exchange(DBusConnection* c, const std::vector<Message>& calls, std::vector<Message>& replies,
              std::chrono::milliseconds timeout, std::string* error) {
    using clock = std::chrono::steady_clock;
    replies.clear();
    // One slot per call, so replies[i] always belongs to calls[i]. With no calls the function
    // returns true at once.
    replies.resize(calls.size());
    std::vector<dbus_uint32_t> serials(calls.size(), 0);
    std::vector<bool> answered(calls.size(), false);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // Sending only queues the message and gives its serial. All calls go out before the first
        // wait, so several silent players together cost one timeout, not one each.
        if (!dbus_connection_send(c, calls[i].get(), &serials[i])) {
            set_error(error, "out of memory sending a message on the session bus");
            return false;
        }
    }
    std::size_t waiting = calls.size();
    const clock::time_point deadline = clock::now() + timeout;
    while (waiting > 0) {
        while (DBusMessage* raw = dbus_connection_pop_message(c)) {
            Message m(raw);
            const int type = dbus_message_get_type(raw);
            // Signals and calls from other programs arrive in the same queue. Nothing here
            // dispatches them, so they are dropped, and m releases them on the continue.
            if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR) continue;
            const dbus_uint32_t serial = dbus_message_get_reply_serial(raw);
            for (std::size_t i = 0; i < calls.size(); ++i) {
                // A reply that comes too late for an earlier exchange carries a serial that
                // matches none of these, so it is dropped and cannot be taken for a current
                // answer.
                if (answered[i] || serials[i] != serial) continue;
                answered[i] = true;
                --waiting;
                // An error reply counts as answered but leaves the slot null, so a player that
                // refuses the call does not hold the loop until the deadline.
                if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN) replies[i] = std::move(m);
                break;
            }
        }
        if (waiting == 0) break;
        // Tested only after the queue is drained, so replies that arrived before the connection
        // broke still count.
        if (!dbus_connection_get_is_connected(c)) {
            set_error(error, "the session bus went away");
            return false;
        }
        // Rounded up, because 0.4 ms left would otherwise become 0 and end the wait early. The
        // test below also keeps negative values from dbus_connection_read_write, which takes -1 as
        // waiting without limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) break;
        dbus_connection_read_write(c, int(left.count()));
    }
    return true;
}

Message method_call(const char* destination, const char* path, const char* interface, const char* method) {
    return Message(dbus_message_new_method_call(destination, path, interface, method));
}

bool append_strings(DBusMessage* m, std::initializer_list<const char*> values) {
    for (const char* v : values) {
        // For a string, libdbus wants the address of the pointer, not the pointer itself, and
        // copies the text into the message.
        if (!dbus_message_append_args(m, DBUS_TYPE_STRING, &v, DBUS_TYPE_INVALID)) return false;
    }
    return true;
}

// A private connection to the session bus that has said Hello, or none with
// the reason. The Hello waits as long as a call of a read, not libdbus's 25
// seconds, so a hung bus cannot hold the poller's thread.
Connection connect_session_bus(std::string* error) {
    static std::once_flag threads;
    // Makes libdbus set up its locks before this code opens its first connection; call_once covers
    // several threads connecting at the same time.
    std::call_once(threads, [] { dbus_threads_init_default(); });

    const std::string address =
        session_bus_address(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"), error);
    if (address.empty()) return nullptr;
    Error err;
    Connection c(dbus_connection_open_private(address.c_str(), &err.e));
    if (!c) {
        set_error(error, "cannot connect to the session bus: " + err.text());
        return nullptr;
    }
    // libdbus ends the process when a bus connection is lost, unless told not to.
    dbus_connection_set_exit_on_disconnect(c.get(), FALSE);

    std::vector<Message> calls;
    // The bus accepts no other call before Hello. A connection opened by address, unlike one from
    // dbus_bus_get, does not send it by itself.
    calls.push_back(method_call(kBus, kBusPath, kBus, "Hello"));
    std::vector<Message> replies;
    if (!calls[0] || !exchange(c.get(), calls, replies, kMprisCallTimeout, error)) {
        // exchange has set its own reason when it fails; only a call that could not be made still
        // needs one.
        if (!calls[0]) set_error(error, "out of memory");
        return nullptr;
    }
    const char* unique = nullptr;
    // unique points into replies[0], so it is used while that reply is still held.
    if (!replies[0] ||
        !dbus_message_get_args(replies[0].get(), nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID) ||
        !dbus_bus_set_unique_name(c.get(), unique)) {
        set_error(error, "the session bus did not answer Hello");
        return nullptr;
    }
    return c;
}

class MprisProvider final : public Provider {
public:
    explicit MprisProvider(Connection c) : bus_(std::move(c)) {}
    const char* name() const override { return "mpris"; }

    // track is written only on the ways out that return true, so a failed read leaves the caller's
    // last track in place. Finding no suitable player is a success with an empty track.
    bool read(Track& track, std::string* error) override {
        if (!bus_ || !dbus_connection_get_is_connected(bus_.get())) {
            // Dropping the dead connection first leaves bus_ null when the new one fails, and the
            // next read then tries again.
            bus_.reset();
            std::string why;
            bus_ = connect_session_bus(&why);
            if (!bus_) {
                set_error(error, "the session bus went away (" + why + ")");
                return false;
            }
        }
        DBusConnection* c = bus_.get();

        std::vector<Message> calls;
        std::vector<Message> replies;
        calls.push_back(method_call(kBus, kBusPath, kBus, "ListNames"));
        if (!calls[0]) return out_of_memory(error);
        if (!exchange(c, calls, replies, kMprisCallTimeout, error)) return false;
        std::vector<std::string> names;
        if (!replies[0] || !mpris_player_names(replies[0].get(), names)) {
            set_error(error, "the session bus did not list its names");
            return false;
        }

        calls.clear();
        for (const std::string& n : names) {
            calls.push_back(method_call(n.c_str(), kPlayerPath, kProperties, "GetAll"));
            if (!calls.back() || !append_strings(calls.back().get(), {kPlayerInterface})) return out_of_memory(error);
        }
        // replies is sized anew to the calls, so replies[i] is the answer of names[i]. Without
        // players both are empty and choose_player gets an empty list.
        if (!exchange(c, calls, replies, kMprisCallTimeout, error)) return false;
        std::vector<Player> players;
        std::vector<std::size_t> name_of;  // players[i] answered for names[name_of[i]]
        for (std::size_t i = 0; i < names.size(); ++i) {
            Player p;
            // Players that did not answer are left out, which shifts the indexes: if names[1] of
            // three is silent, name_of is {0, 2} and players[1] stands for names[2].
            if (!replies[i] || !mpris_read_player(replies[i].get(), p.track)) continue;
            p.id = mpris_player_id(names[i]);
            players.push_back(std::move(p));
            name_of.push_back(i);
        }

        const int32_t chosen = choose_player(players);
        if (chosen < 0) {
            track = Track{};
            return true;
        }
        Player& p = players[std::size_t(chosen)];
        calls.clear();
        // Only the chosen player is asked for its name. The call needs the full bus name, as p.id
        // has lost its prefix and perhaps its instance number.
        calls.push_back(method_call(names[name_of[std::size_t(chosen)]].c_str(), kPlayerPath, kProperties, "Get"));
        if (!calls[0] || !append_strings(calls[0].get(), {kRootInterface, "Identity"})) return out_of_memory(error);
        if (!exchange(c, calls, replies, kMprisCallTimeout, error)) return false;
        std::string identity;
        // A missing or empty name is no failure: one made from the id takes its place.
        if (!replies[0] || !mpris_read_string(replies[0].get(), identity) || identity.empty()) {
            identity = app_name_from_id(p.id);
        }
        p.track.app = std::move(identity);
        track = std::move(p.track);
        return true;
    }

private:
    static bool out_of_memory(std::string* error) {
        set_error(error, "out of memory");
        return false;
    }

    Connection bus_;
};

}  // namespace

std::string session_bus_address(const char* bus_address, const char* runtime_dir, std::string* error) {
    // A variable that is set decides alone: if nothing usable is left in it, the result is empty
    // and the runtime folder is not tried. "autolaunch:;A;;B" becomes "A;B", which keeps the order
    // in which libdbus tries the entries.
    if (bus_address && *bus_address) {
        std::string kept;
        std::string_view rest = bus_address;
        while (!rest.empty()) {
            const std::size_t semi = rest.find(';');
            const std::string_view entry = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            if (entry.empty() || entry.starts_with("autolaunch:")) continue;
            if (!kept.empty()) kept += ';';
            kept += entry;
        }
        if (kept.empty()) {
            set_error(error, "the session bus address names only autolaunch:, which would start a bus");
        }
        return kept;
    }
    struct stat st {};
    // Only an absolute folder is taken, since a relative one would depend on the working
    // directory.
    if (runtime_dir && runtime_dir[0] == '/') {
        const std::string socket = std::string(runtime_dir) + "/bus";
        if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            // Characters with a meaning in an address, such as ',' or ';', must be escaped or the
            // path would be split. The result belongs to libdbus's allocator, so dbus_free
            // releases it.
            char* escaped = dbus_address_escape_value(socket.c_str());
            if (!escaped) {
                set_error(error, "out of memory");
                return {};
            }
            std::string address = std::string("unix:path=") + escaped;
            dbus_free(escaped);
            return address;
        }
    }
    set_error(error, "no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus)");
    return {};
}

// Fills names only when the reply has the right shape and leaves it alone otherwise. The bare
// prefix with nothing behind it is not taken as a player.
bool mpris_player_names(DBusMessage* reply, std::vector<std::string>& names) {
    if (!is_reply(reply)) return false;
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&it) != DBUS_TYPE_STRING) {
        return false;
    }
    std::vector<std::string> found;
    DBusMessageIter array;
    dbus_message_iter_recurse(&it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING; dbus_message_iter_next(&array)) {
        std::string n = string_at(&array);
        if (n.size() > kMprisPrefix.size() && n.starts_with(kMprisPrefix)) found.push_back(std::move(n));
    }
    // Sorted before the cut, so which players are kept, and their order, does not depend on the
    // order in which the bus lists them.
    std::sort(found.begin(), found.end());
    if (found.size() > kMprisMaxPlayers) found.resize(kMprisMaxPlayers);
    names = std::move(found);
    return true;
}

// Collects into a fresh Track and hands it over at the end, so a reply that is no dictionary
// changes nothing and values of an earlier track cannot linger. A missing or unknown status gives
// state 0.
bool mpris_read_player(DBusMessage* reply, Track& track) {
    if (!is_reply(reply)) return false;
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply, &it)) return false;
    Track fresh;
    const bool dictionary = for_each_entry(&it, [&](const std::string& key, DBusMessageIter* value) {
        DBusMessageIter inner;
        if (key == "PlaybackStatus" && variant_of(value, DBUS_TYPE_STRING, &inner)) {
            const std::string status = string_at(&inner);
            fresh.state = status == "Playing" ? 1 : status == "Paused" ? 2 : 0;
        } else if (key == "Metadata") {
            read_metadata(value, fresh);
        }
    });
    if (!dictionary) return false;
    track = std::move(fresh);
    return true;
}

// Reads the reply of a property Get, which is a single variant; one holding anything but a string
// is refused and value stays as it was.
bool mpris_read_string(DBusMessage* reply, std::string& value) {
    if (!is_reply(reply)) return false;
    DBusMessageIter it;
    DBusMessageIter inner;
    if (!dbus_message_iter_init(reply, &it) || !variant_of(&it, DBUS_TYPE_STRING, &inner)) return false;
    value = capped_string_at(&inner);
    return true;
}

// After the prefix is removed, "foo.instance42" gives "foo", so the id stays the same across
// restarts of a player. "foo.instance" and "foo.instance4x" are kept whole, because only digits,
// and at least one, count as an instance number.
std::string mpris_player_id(std::string_view bus_name) {
    std::string_view id = bus_name;
    if (id.starts_with(kMprisPrefix)) id.remove_prefix(kMprisPrefix.size());
    constexpr std::string_view kInstance = ".instance";
    const std::size_t at = id.rfind(kInstance);
    if (at != std::string_view::npos && at + kInstance.size() < id.size()) {
        const std::string_view digits = id.substr(at + kInstance.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            id = id.substr(0, at);
        }
    }
    return std::string(id);
}

std::unique_ptr<Provider> mpris_provider(std::string* error) {
    // Connects at once, so a system without a session bus is reported here with its reason and not
    // at the first read.
    Connection c = connect_session_bus(error);
    if (!c) return nullptr;
    return std::make_unique<MprisProvider>(std::move(c));
}

}  // namespace q9nowplaying
