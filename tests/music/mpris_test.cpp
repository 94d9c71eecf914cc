// The MPRIS reader: its reply readers on messages built here, the choice of
// the bus address, and reads on a real session bus with stand-in players.
#include "music/mpris.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "bus_support.h"
#include "music/now_playing_poller.h"
#include "music_support.h"
#include "tests/common/scoped_env.h"

namespace q9nowplaying {
namespace {

// ---------------------------------------------------------------- reply readers

struct Unref {
    // dbus_message_new hands over one reference, and this gives it back when the Message goes out
    // of scope.
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, Unref>;

// A value of a variant in a dictionary built for a test. (The entries'
// initialiser keeps clang from asking whether a Value can be made while
// Value is still incomplete.)
struct Value;
using Entries = std::vector<std::pair<std::string, Value>>;
// `kind` decides which of the other members is read. An int64 carries no number of its own, as
// append_variant writes a fixed 42.
struct Value {
    enum Kind { string, strings, int64, dict } kind = string;
    std::string s;
    std::vector<std::string> list;
    Entries entries = Entries();
};
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}
Value str(std::string s) { return Value{Value::string, std::move(s), {}, {}}; }
Value strs(std::vector<std::string> l) { return Value{Value::strings, {}, std::move(l), {}}; }
Value num() { return Value{Value::int64, {}, {}, {}}; }
Value dict(std::vector<std::pair<std::string, Value>> e) { return Value{Value::dict, {}, {}, std::move(e)}; }

// Declared ahead because the two writers call each other: a dictionary holds variants, and a
// variant may hold a dictionary.
void append_dict(DBusMessageIter* it, const std::vector<std::pair<std::string, Value>>& entries);

// Writes one value wrapped in a variant. The signature given on opening must match exactly what is
// appended inside, so a new kind needs both a signature and a branch below.
void append_variant(DBusMessageIter* it, const Value& v) {
    const char* sig = v.kind == Value::string    ? "s"
                      : v.kind == Value::strings ? "as"
                      : v.kind == Value::int64   ? "x"
                                                 : "a{sv}";
    DBusMessageIter var;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, sig, &var);
    if (v.kind == Value::string) {
        // libdbus takes the address of the char pointer, not the pointer itself, hence the local
        // variable.
        const char* s = v.s.c_str();
        dbus_message_iter_append_basic(&var, DBUS_TYPE_STRING, &s);
    } else if (v.kind == Value::strings) {
        DBusMessageIter arr;
        dbus_message_iter_open_container(&var, DBUS_TYPE_ARRAY, "s", &arr);
        for (const std::string& item : v.list) {
            const char* s = item.c_str();
            dbus_message_iter_append_basic(&arr, DBUS_TYPE_STRING, &s);
        }
        dbus_message_iter_close_container(&var, &arr);
    } else if (v.kind == Value::int64) {
        dbus_int64_t n = 42;
        dbus_message_iter_append_basic(&var, DBUS_TYPE_INT64, &n);
    } else {
        append_dict(&var, v.entries);
    }
    // Containers close innermost first, so the array or dictionary inside is already closed by
    // now.
    dbus_message_iter_close_container(it, &var);
}

// Writes an a{sv}, the type of a property map. With no entries the array is still opened and
// closed, which gives a valid empty dictionary and not an empty message.
void append_dict(DBusMessageIter* it, const std::vector<std::pair<std::string, Value>>& entries) {
    DBusMessageIter arr;
    dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{sv}", &arr);
    for (const auto& [key, value] : entries) {
        DBusMessageIter entry;
        // A dictionary entry takes no signature of its own, so libdbus wants null here.
        dbus_message_iter_open_container(&arr, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* k = key.c_str();
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k);
        append_variant(&entry, value);
        dbus_message_iter_close_container(&arr, &entry);
    }
    dbus_message_iter_close_container(it, &arr);
}

// The message is only handed to the readers and never sent, so it needs no serial or destination.
Message reply_with_dict(const std::vector<std::pair<std::string, Value>>& entries) {
    Message m(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    DBusMessageIter it;
    dbus_message_iter_init_append(m.get(), &it);
    append_dict(&it, entries);
    return m;
}

// Builds the shape of a ListNames reply. The tests also use it as a body of the wrong type for the
// readers that want a dictionary or a variant.
Message reply_with_strings(const std::vector<std::string>& strings) {
    Message m(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    DBusMessageIter it, arr;
    dbus_message_iter_init_append(m.get(), &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &arr);
    for (const std::string& item : strings) {
        const char* s = item.c_str();
        dbus_message_iter_append_basic(&arr, DBUS_TYPE_STRING, &s);
    }
    dbus_message_iter_close_container(&it, &arr);
    return m;
}

// The first Track field is 1 for playing, 2 for paused and 0 for stopped or unknown. In the capped
// case the artists are 204 times the five bytes "abc, " plus "abc,", that is 1,020 + 4 = 1,024.
// The album is one byte plus 511 two-byte letters, 1,023 in all, since a 512th letter would end at
// 1,025 and must not be split.
TEST(MprisReplies, PlayerProperties) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, Value>> props;
        Track want;
    } cases[] = {
        {"playing, a list of artists",
         {{"PlaybackStatus", str("Playing")},
          {"Metadata", dict({{"xesam:title", str("Song")},
                             {"xesam:album", str("Album")},
                             {"xesam:artist", strs({"Band", "Guest"})},
                             {"mpris:length", num()}})},
          {"Volume", num()}},
         Track{1, "Song", "Band, Guest", "Album", ""}},
        {"paused, one artist as a string",
         {{"Metadata", dict({{"xesam:artist", str("Solo")}})}, {"PlaybackStatus", str("Paused")}},
         Track{2, "", "Solo", "", ""}},
        {"stopped",
         {{"PlaybackStatus", str("Stopped")}, {"Metadata", dict({{"xesam:title", str("Song")}})}},
         Track{0, "Song", "", "", ""}},
        {"values of other types are ignored",
         {{"PlaybackStatus", num()},
          {"Metadata", dict({{"xesam:title", num()}, {"xesam:album", strs({"x"})}, {"xesam:artist", num()}})}},
         Track{}},
        {"Metadata that is not a dictionary",
         {{"PlaybackStatus", str("Playing")}, {"Metadata", str("x")}},
         Track{1, "", "", "", ""}},
        {"an empty dictionary", {}, Track{}},
        // Any program on the bus sets these: each is cut to 1,024 bytes at a
        // code point, a list of names once joined.
        {"texts beyond the cap",
         {{"PlaybackStatus", str("Playing")},
          {"Metadata", dict({{"xesam:title", str(std::string(300'000, 't'))},
                             {"xesam:album", str("a" + repeat("\xC3\xA9", 600))},
                             {"xesam:artist", strs(std::vector<std::string>(100'000, "abc"))}})}},
         Track{1, std::string(1024, 't'), repeat("abc, ", 204) + "abc,", "a" + repeat("\xC3\xA9", 511), ""}},
        {"exactly the cap",
         {{"Metadata", dict({{"xesam:title", str(std::string(1024, 't'))}})}},
         Track{0, std::string(1024, 't'), "", "", ""}},
    };
    for (const Case& c : cases) {
        Message m = reply_with_dict(c.props);
        // The track starts full of old values so that a property absent from the reply shows up as
        // cleared and not as left over.
        Track t{2, "old", "old", "old", "old"};
        ASSERT_TRUE(mpris_read_player(m.get(), t)) << c.what;
        EXPECT_EQ(t, c.want) << c.what;
    }

    // A reply that cannot be read must return false and leave the track alone: a body of another
    // type, no body at all, an error reply and a null pointer.
    Track keep{2, "keep", "", "", ""};
    EXPECT_FALSE(mpris_read_player(reply_with_strings({"a"}).get(), keep));
    EXPECT_FALSE(mpris_read_player(Message(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN)).get(), keep));
    Message error(dbus_message_new(DBUS_MESSAGE_TYPE_ERROR));
    EXPECT_FALSE(mpris_read_player(error.get(), keep));
    EXPECT_FALSE(mpris_read_player(nullptr, keep));
    EXPECT_EQ(keep.title, "keep");
}

TEST(MprisReplies, NamesAndStrings) {
    std::vector<std::string> listed = {":1.7",
                                       "org.freedesktop.DBus",
                                       "org.mpris.MediaPlayer2.zz",
                                       "org.mpris.MediaPlayer2.",
                                       "org.mpris.MediaPlayer2.aa.instance3",
                                       "org.mpris.MediaPlayer2Extra"};
    // This adds p100 to p139. After sorting, aa.instance3 comes first and p100 to p130 fill the
    // other 31 places of the 32, so zz falls off the end. The bare prefix with nothing after its
    // dot would sort ahead of aa, so the front name also proves it was dropped.
    for (int i = 0; i < 40; ++i) listed.push_back("org.mpris.MediaPlayer2.p" + std::to_string(100 + i));
    std::vector<std::string> names;
    ASSERT_TRUE(mpris_player_names(reply_with_strings(listed).get(), names));
    ASSERT_EQ(names.size(), kMprisMaxPlayers);
    EXPECT_EQ(names.front(), "org.mpris.MediaPlayer2.aa.instance3");
    EXPECT_EQ(names.back(), "org.mpris.MediaPlayer2.p130");  // byte order, the first 32
    // A dictionary is an array too, but its elements are not strings, so it is refused.
    EXPECT_FALSE(mpris_player_names(reply_with_dict({}).get(), names));

    Message identity = reply_with_dict({});
    // The reply to a property Get holds a lone variant, so the message with a dictionary is
    // swapped for one with an empty body; reset also drops the reference to the first.
    identity.reset(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    DBusMessageIter it;
    dbus_message_iter_init_append(identity.get(), &it);
    append_variant(&it, str("Stand-in Player"));
    std::string value;
    ASSERT_TRUE(mpris_read_string(identity.get(), value));
    EXPECT_EQ(value, "Stand-in Player");
    // The string has to come inside a variant; a bare array of strings does not count.
    EXPECT_FALSE(mpris_read_string(reply_with_strings({"x"}).get(), value));

    // An app name of a million bytes is kept to the cap.
    Message long_name(dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN));
    // The iterator is used again, and this call ties it to the new message; without it the append
    // would go to the earlier one.
    dbus_message_iter_init_append(long_name.get(), &it);
    append_variant(&it, str(std::string(1'000'000, 'n')));
    ASSERT_TRUE(mpris_read_string(long_name.get(), value));
    EXPECT_EQ(value, std::string(kMaxNowPlayingText, 'n'));
}

TEST(MprisReplies, PlayerIds) {
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {
        {"org.mpris.MediaPlayer2.standin.instance42", "standin"},
        {"org.mpris.MediaPlayer2.vlc", "vlc"},
        {"org.mpris.MediaPlayer2.chromium.instance1234", "chromium"},
        {"org.mpris.MediaPlayer2.foo.instance", "foo.instance"},
        {"org.mpris.MediaPlayer2.foo.instance4x", "foo.instance4x"},
    };
    // The bus prefix goes, and so does an ending of ".instance" followed by digits alone. With no
    // digits, or with a letter after them as in "instance4x", the ending stays part of the id.
    for (const Case& c : cases) {
        EXPECT_EQ(mpris_player_id(c.name), c.id) << c.name;
    }
    // The two steps chained, as for a player that gives no identity: the id loses its instance
    // number and then gains a capital.
    EXPECT_EQ(app_name_from_id(mpris_player_id("org.mpris.MediaPlayer2.standin.instance42")), "Standin");
}

// ---------------------------------------------------------------- the bus address

// The reader's reasons name D-Bus and its variables; the player reads what
// is missing. The reasons here are the reader's own.
TEST(MprisAddress, FaultsInThePlayersWords) {
    q9test::TempDir runtime;
    std::string no_bus, autolaunch_only;
    // The runtime folder is empty, so neither the variable nor the fallback socket gives an
    // address and the reason is filled in.
    session_bus_address(nullptr, runtime.str().c_str(), &no_bus);
    session_bus_address("autolaunch:", nullptr, &autolaunch_only);
    std::string refused;
    // A well-formed address whose socket does not exist gets past the choice of address and fails
    // only on connecting, which is the third kind of reason.
    const std::string missing = "unix:path=" + (runtime / "none").string();
    {
        const q9test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", missing.c_str());
        EXPECT_EQ(mpris_provider(&refused), nullptr);
    }
    struct Case {
        std::string reason;
        const char* shown;
    };
    const Case cases[] = {
        {no_bus, "Cannot see other music apps: no desktop session bus."},
        {autolaunch_only, "Cannot see other music apps: no desktop session bus."},
        {refused, "Cannot see other music apps: the desktop session bus does not answer."},
        {"the session bus did not answer Hello",
         "Cannot see other music apps: the desktop session bus does not answer."},
        {"the read failed", "Cannot read what other music apps play."},
        {"", "Cannot read what other music apps play."},
    };
    // Both ways of having no address share one sentence, and a failed connection and an unanswered
    // Hello share another. A reason that is not recognised, the empty one included, gets the
    // general sentence.
    for (const Case& c : cases) EXPECT_EQ(reader_problem(c.reason), c.shown) << c.reason;
    // Checks that the raw reason was really filled in; an empty one would have been worded
    // differently above.
    EXPECT_NE(refused.find("session bus"), std::string::npos) << refused;
}

TEST(MprisAddress, FromTheEnvironment) {
    q9test::TempDir runtime;
    std::string why;
    // A usable variable is returned unchanged and wins over the runtime folder.
    EXPECT_EQ(session_bus_address("unix:path=/run/user/0/bus", runtime.str().c_str(), &why),
              "unix:path=/run/user/0/bus");
    // Autolaunch entries are taken out of the list wherever they stand, and the rest is kept. When
    // nothing is left, as in the next call, the result is empty and the reason names autolaunch.
    EXPECT_EQ(session_bus_address("autolaunch:;unix:path=/x;autolaunch:scope=y", nullptr, &why), "unix:path=/x");
    EXPECT_EQ(session_bus_address("autolaunch:", nullptr, &why), "");
    EXPECT_NE(why.find("autolaunch"), std::string::npos) << why;

    // Without the variable: the runtime folder's socket, when there is one.
    why.clear();
    EXPECT_EQ(session_bus_address(nullptr, runtime.str().c_str(), &why), "");
    EXPECT_EQ(why, "no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus)");
    // A variable set to nothing counts as not set, and a null runtime folder leaves nothing to
    // fall back on.
    EXPECT_EQ(session_bus_address("", nullptr, &why), "");
    // A plain file of the right name must not be taken for the bus: the fallback asks for a
    // socket. It is removed afterwards because bind fails on a path that exists.
    q9test::write_bytes(runtime / "bus", "not a socket");
    EXPECT_EQ(session_bus_address(nullptr, runtime.str().c_str(), &why), "");
    std::filesystem::remove(runtime / "bus");

    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string path = (runtime / "bus").string();
    // sun_path is a short fixed array. Strictly less leaves room for the terminating zero, which
    // the zeroed sa already holds.
    ASSERT_LT(path.size(), sizeof sa.sun_path);
    std::copy(path.begin(), path.end(), sa.sun_path);
    // bind alone creates the socket file. Nothing listens on it, yet the address is returned, so
    // choosing an address does not involve connecting.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(session_bus_address(nullptr, runtime.str().c_str(), &why), "unix:path=" + path);
    // A relative runtime folder gives no address.
    EXPECT_EQ(session_bus_address(nullptr, "relative/dir", &why), "");
    close(fd);
}

// ---------------------------------------------------------------- reads on a real bus

class MprisBus : public ::testing::Test {
protected:
    // Points the session variable at the test's own bus before a reader is made, so the reads
    // never reach the desktop's players. The bus must be up first, as its address is only then
    // known.
    void SetUp() override {
        ASSERT_TRUE(bus_.ok()) << bus_.error();
        env_ = std::make_unique<q9test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str());
    }

    // A reader made and read once.
    bool read_once(Track& t, std::string* why) {
        // No reader and a failed read both come back as false, with the cause in `why`.
        auto reader = system_provider(why);
        if (!reader) return false;
        EXPECT_STREQ(reader->name(), "mpris");
        return reader->read(t, why);
    }

    // Members are destroyed in reverse order, so the environment override goes before the bus it
    // points to.
    q9test::SessionBus bus_;
    std::unique_ptr<q9test::ScopedEnv> env_;
};

// An empty bus is a successful read, not a failure, and it must wipe the old track.
TEST_F(MprisBus, NoPlayerIsNothingPlaying) {
    Track t{1, "old", "", "", ""};
    std::string why;
    ASSERT_TRUE(read_once(t, &why)) << why;
    EXPECT_EQ(t, Track{});
}

// The app name comes from the player's identity, not from its bus name, and describe() puts all
// the fields into one line.
TEST_F(MprisBus, OnePlayingPlayer) {
    q9test::StandIn player("standin");
    player.title = "Song";
    player.album = "Album";
    player.artists = {"Band"};
    player.identity = "Stand-in Player";
    ASSERT_TRUE(bus_.add(player)) << bus_.error();
    Track t;
    std::string why;
    ASSERT_TRUE(read_once(t, &why)) << why;
    EXPECT_EQ(t, (Track{1, "Song", "Band", "Album", "Stand-in Player"}));
    EXPECT_EQ(describe(t), "Stand-in Player: Band - Song (Album), playing");
}

TEST_F(MprisBus, ThePlayingPlayerWinsOverAPausedOne) {
    // The paused player has the name that sorts first, so a reader that simply took the first
    // player would fail this test.
    q9test::StandIn paused("aaa");
    paused.status = "Paused";
    paused.title = "Paused song";
    paused.identity = "First";
    q9test::StandIn playing("zzz");
    playing.title = "Playing song";
    playing.artists = {"Band", "Guest"};
    playing.identity = "Second";
    ASSERT_TRUE(bus_.add(paused)) << bus_.error();
    ASSERT_TRUE(bus_.add(playing)) << bus_.error();
    Track t;
    std::string why;
    ASSERT_TRUE(read_once(t, &why)) << why;
    EXPECT_EQ(t, (Track{1, "Playing song", "Band, Guest", "", "Second"}));
}

TEST_F(MprisBus, WithoutIdentityTheNameShows) {
    // With no identity set, the app name is derived from the bus name: "standin.instance42"
    // becomes "standin" and then "Standin".
    q9test::StandIn player("standin.instance42");
    player.status = "Paused";
    player.title = "Song";
    player.artist = "Solo";
    ASSERT_TRUE(bus_.add(player)) << bus_.error();
    Track t;
    std::string why;
    ASSERT_TRUE(read_once(t, &why)) << why;
    EXPECT_EQ(t, (Track{2, "Song", "Solo", "", "Standin"}));
}

// A player that gives no reply is treated as if it were not there, so the read succeeds with
// nothing playing. The same reader is then used again, which shows that the unanswered call did
// not spoil its connection.
TEST_F(MprisBus, APlayerThatNeverAnswersIsLeftOut) {
    // This name sorts before "bbb", the player added later that does answer.
    q9test::StandIn silent("aaa.silent");
    silent.title = "Never";
    silent.silent = true;
    ASSERT_TRUE(bus_.add(silent)) << bus_.error();
    auto reader = system_provider();
    ASSERT_TRUE(reader);
    Track t{1, "old", "", "", ""};
    std::string why;
    ASSERT_TRUE(reader->read(t, &why)) << why;
    EXPECT_EQ(t, Track{});

    q9test::StandIn answers("bbb");
    answers.title = "Song";
    answers.identity = "Answers";
    ASSERT_TRUE(bus_.add(answers)) << bus_.error();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(reader->read(t, &why)) << why;
    EXPECT_EQ(t, (Track{1, "Song", "", "", "Answers"}));
    // The silent player costs one call's wait, not libdbus's 25 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// By default libdbus ends the process when a connection from dbus_bus_get is lost. Reaching the
// end of this test shows that the reader does not let that happen.
TEST_F(MprisBus, ABusThatGoesAwayFailsTheReadOnly) {
    q9test::StandIn player("standin");
    player.title = "Song";
    ASSERT_TRUE(bus_.add(player)) << bus_.error();
    auto reader = system_provider();
    ASSERT_TRUE(reader);
    Track t;
    std::string why;
    ASSERT_TRUE(reader->read(t, &why)) << why;
    EXPECT_EQ(t.title, "Song");

    bus_.kill_daemon();
    // Two reads, because the first may be the one that discovers the loss while the second starts
    // on a connection already known to be dead. Both must fail with a reason and leave the track
    // as it was.
    for (int i = 0; i < 2; ++i) {
        Track after = t;
        why.clear();
        EXPECT_FALSE(reader->read(after, &why));
        EXPECT_NE(why.find("session bus"), std::string::npos) << why;
        EXPECT_EQ(after, t);
    }
    // The process lives on; so does the reader, until it is destroyed.
    reader.reset();
    SUCCEED();
}

// ---------------------------------------------------------------- no bus

class NoBus : public ::testing::Test {
protected:
    void SetUp() override {
        // A dbus-launch on PATH that leaves a mark when anything runs it.
        const auto bin = dir_.path() / "bin";
        std::filesystem::create_directories(bin);
        // The runtime folder exists but stays empty, so the fallback finds no socket and cannot
        // pick up the real desktop's bus.
        std::filesystem::create_directories(dir_.path() / "runtime");
        q9test::write_bytes(bin / "dbus-launch", "#!/bin/sh\necho ran >> '" + mark() + "'\nexit 1\n");
        std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all);
        const char* old_path = getenv("PATH");
        path_ = std::make_unique<q9test::ScopedEnv>("PATH", (bin.string() + ":" + (old_path ? old_path : "")).c_str());
        runtime_ = std::make_unique<q9test::ScopedEnv>("XDG_RUNTIME_DIR", dir_.str("runtime").c_str());
    }
    // The path is written into the shell script between single quotes.
    std::string mark() const { return dir_.file("dbus-launch-ran"); }

    q9test::TempDir dir_;
    std::unique_ptr<q9test::ScopedEnv> path_;
    std::unique_ptr<q9test::ScopedEnv> runtime_;
};

TEST_F(NoBus, TheFactorySaysWhyAndStartsNothing) {
    {
        // Null leaves the variable unset, which together with the empty runtime folder is the
        // plain case of no bus.
        q9test::ScopedEnv unset("DBUS_SESSION_BUS_ADDRESS", nullptr);
        std::string why;
        EXPECT_FALSE(system_provider(&why));
        EXPECT_EQ(why, "no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no $XDG_RUNTIME_DIR/bus)");

        // Made without a thread of its own, so poll_once() does the single step here and the
        // snapshot can be read straight after it. The factory's reason must arrive unchanged as
        // the status, with no reader named.
        Poller poller(system_provider, std::chrono::milliseconds(1000), false);
        poller.set_enabled(true);
        poller.poll_once();
        EXPECT_EQ(poller.snapshot().status, why);
        EXPECT_EQ(poller.snapshot().reader, "");
    }
    {
        q9test::ScopedEnv autolaunch("DBUS_SESSION_BUS_ADDRESS", "autolaunch:");
        std::string why;
        EXPECT_FALSE(system_provider(&why));
        EXPECT_NE(why.find("autolaunch"), std::string::npos) << why;
    }
    {
        // The address is well formed, so the failure comes from connecting and carries a different
        // reason from the two cases above.
        q9test::ScopedEnv gone("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_.file("runtime/none")).c_str());
        std::string why;
        EXPECT_FALSE(system_provider(&why));
        EXPECT_NE(why.find("cannot connect to the session bus"), std::string::npos) << why;
    }
    // Checked last so that it covers all three ways of failing: in none of them may libdbus try to
    // launch a bus.
    EXPECT_FALSE(std::filesystem::exists(mark())) << "dbus-launch ran";
}

}  // namespace
}  // namespace q9nowplaying
