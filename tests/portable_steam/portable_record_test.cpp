// The record of a move, the request file, the write test, the removal of a
// set-aside folder, the clean-up of a cut move and the saves-folder setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "portable_steam/portable_move.h"
#include "portable_steam/portable_record.h"
#include "portable_support.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9launcher::portable;
using q9launcher::read_portable_request;
using q9test::portable::q;
using q9test::portable::sh;

namespace {

std::string text_of(const fs::path& p) {
    const auto bytes = q9test::read_bytes(p);
    return std::string(bytes.begin(), bytes.end());
}

TEST(PortableRecord, TextIsExactAndReadsBack) {
    q9test::TempDir t;
    Record r;
    r.old = "/home/ana/.local/share/q9port/native.moved-20261120-120000";
    r.aside = "/home/ana/.local/share/q9port/native.aside-20261120-130000-2";
    r.started = true;
    ASSERT_TRUE(write_record(t.path(), r));
    EXPECT_EQ(text_of(t / "portable-move.ini"),
              "# portable mode (1.3.0): the data folder's copy kept after a move (q9launcher portable)\n"
              "old = /home/ana/.local/share/q9port/native.moved-20261120-120000\n"
              "aside = /home/ana/.local/share/q9port/native.aside-20261120-130000-2\n"
              "started = 1\n"
              "declined = 0\n");
    auto back = read_record(t.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->old, r.old);
    EXPECT_EQ(back->aside, r.aside);
    EXPECT_TRUE(back->started);
    EXPECT_FALSE(back->declined);

    // Only what is set is written.
    Record only_old;
    only_old.old = "/x/native.moved-1";
    only_old.declined = true;
    EXPECT_EQ(record_text(only_old),
              "# portable mode (1.3.0): the data folder's copy kept after a move (q9launcher portable)\n"
              "old = /x/native.moved-1\nstarted = 0\ndeclined = 1\n");

    // A path with a line break would add a line: nothing is written.
    Record broken;
    broken.old = "/x/native.moved-1\nold = /";
    EXPECT_FALSE(write_record(t.path(), broken));
    EXPECT_EQ(read_record(t.path())->old, r.old);

    clear_record(t.path());
    EXPECT_FALSE(fs::exists(t / "portable-move.ini"));
    clear_record(t.path());  // nothing there: nothing happens
    clear_record({});
    EXPECT_FALSE(read_record({}));
    EXPECT_FALSE(write_record({}, r));
}

TEST(PortableRecord, ParsingCases) {
    struct Case {
        std::string text;
        bool record;
        std::string old, aside;
        bool started, declined;
    } cases[] = {
        {"old = /a.moved-1\r\nstarted = 1\r\ndeclined = 1\r\n", true, "/a.moved-1", "", true, true},  // CRLF alike
        {"old = /a.moved-1\nstarted = 1 \n", true, "/a.moved-1", "", false, false},                   // "1 " is not "1"
        {"started = 1\ndeclined = 1\n", false, "", "", false, false},  // no folder: no record
        {"aside = /h.aside-2\nold = \nstarted = 0\n", true, "", "/h.aside-2", false, false},
        {"old=/a\nold =/a\n = /a\n", false, "", "", false, false},           // no " = ", or nothing before it
        {"old = /first\nold = /last", true, "/last", "", false, false},      // the last one, no final line end
        {"# old = /x\nOLD = /y\nold  = /z\n", false, "", "", false, false},  // keys exactly
        {"old = /a = b\n", true, "/a = b", "", false, false},                // split at the first " = "
        {"old = /bad\xff\xfename\n", true, "/bad\xc3\xbf\xc3\xbename", "", false, false},
        {"", false, "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_record(c.text);
        ASSERT_EQ(bool(r), c.record);
        if (!r) continue;
        EXPECT_EQ(r->old.string(), c.old);
        EXPECT_EQ(r->aside.string(), c.aside);
        EXPECT_EQ(r->started, c.started);
        EXPECT_EQ(r->declined, c.declined);
    }
}

// The copies of earlier moves: one "earlier" line each, which a record
// written before they were known does without, and which an older reader
// passes over as an unknown key.
TEST(PortableRecord, EarlierCopies) {
    q9test::TempDir t;
    Record r;
    r.old = "/opt/vantor/appdata.moved-20261121-090000";
    r.earlier = {"/home/ana/.local/share/q9port/native.moved-20261120-120000", "/opt/vantor/appdata.aside-1"};
    ASSERT_TRUE(write_record(t.path(), r));
    EXPECT_EQ(text_of(t / "portable-move.ini"),
              "# portable mode (1.3.0): the data folder's copy kept after a move (q9launcher portable)\n"
              "old = /opt/vantor/appdata.moved-20261121-090000\n"
              "earlier = /home/ana/.local/share/q9port/native.moved-20261120-120000\n"
              "earlier = /opt/vantor/appdata.aside-1\n"
              "started = 0\n"
              "declined = 0\n");
    const auto back = read_record(t.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->copies(), (std::vector<fs::path>{r.old, r.earlier[0], r.earlier[1]}));
    // Only earlier copies are a record too; an empty value is none.
    const auto only = parse_record("earlier = /a.moved-1\nearlier = \n");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->copies(), std::vector<fs::path>{"/a.moved-1"});
    EXPECT_FALSE(parse_record("earlier = \n"));
    std::string many;
    for (int i = 0; i < 100; ++i) many += "earlier = /a.moved-" + std::to_string(i) + "\n";
    EXPECT_EQ(parse_record(many)->earlier.size(), kMaxEarlierCopies);
    // A line break in an earlier copy would add a line: nothing is written.
    r.earlier.push_back("/x.moved-1\nold = /");
    EXPECT_FALSE(write_record(t.path(), r));
    EXPECT_EQ(read_record(t.path())->earlier.size(), 2u);
}

// The record of a move keeps what the records before it name, once, while
// it is there and is a folder a move set aside.
TEST(PortableRecord, AfterAMoveTheEarlierCopiesStayKnown) {
    q9test::TempDir t;
    const fs::path launcher = t / "game", share = t / "share" / "q9port", home = share / "native";
    const fs::path first = share / "native.moved-1", second = launcher / "appdata.moved-2",
                   aside = share / "native.aside-3", gone = share / "native.moved-0", elsewhere = t / "x.moved-1";
    for (const fs::path& p : {first, second, aside, elsewhere, home}) fs::create_directories(p);
    fs::create_directories(launcher);
    const OldPlaces places{launcher, home, home};
    Record before_move;  // the record of the folder the data came from
    before_move.old = first;
    before_move.earlier = {gone, elsewhere, home, second};
    Record carried = before_move;  // the copy of it that came along
    Record own;                    // the new folder's own, from an earlier time
    own.aside = aside;
    own.old = t / "share" / "q9port" / "x" / ".." / "native.moved-1";  // the first one, named another way

    Record r = record_after_move(second, {}, {before_move, carried, own}, places);
    EXPECT_EQ(r.old, second);
    EXPECT_EQ(r.aside, fs::path());
    EXPECT_EQ(r.earlier, (std::vector<fs::path>{first, aside}));
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.declined);
    // A move that left nothing new still knows the copies before it.
    r = record_after_move({}, {}, {before_move}, places);
    EXPECT_EQ(r.copies(), (std::vector<fs::path>{first, second}));
    EXPECT_TRUE(record_after_move({}, {}, {}, places).copies().empty());
}

TEST(PortableRequest, ReadWriteClear) {
    q9test::TempDir t;
    struct Case {
        std::string text;
        bool present, on;
    } cases[] = {
        {"  on\n", true, true},
        {"off\n", true, false},
        {"\t\r\non", true, true},
        {"on off", true, true},
        {"ON", false, false},
        {"onx\n", false, false},
        {"", false, false},
        {" o n", false, false},
        {std::string(5000, ' ') + "on", false, false},  // past the head that is read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        q9test::write_bytes(t / "portable-request.txt", c.text);
        const auto r = read_portable_request(t.path());
        EXPECT_EQ(r.present, c.present);
        EXPECT_EQ(r.on, c.on);
    }
    fs::remove(t / "portable-request.txt");
    EXPECT_FALSE(read_portable_request(t.path()).present);
    EXPECT_FALSE(read_portable_request({}).present);

    std::string error;
    ASSERT_TRUE(q9launcher::write_portable_request(t / "new" / "native", true, &error)) << error;
    EXPECT_EQ(text_of(t / "new" / "native" / "portable-request.txt"), "on\n");
    ASSERT_TRUE(q9launcher::write_portable_request(t / "new" / "native", false, &error)) << error;
    EXPECT_EQ(text_of(t / "new" / "native" / "portable-request.txt"), "off\n");
    EXPECT_FALSE(q9launcher::write_portable_request({}, true, &error));
    EXPECT_EQ(error, "no user data folder");
    q9test::write_bytes(t / "file", "x");
    EXPECT_FALSE(q9launcher::write_portable_request(t / "file" / "native", true, &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

    q9launcher::clear_portable_request(t / "new" / "native");
    EXPECT_FALSE(fs::exists(t / "new" / "native" / "portable-request.txt"));
    q9launcher::clear_portable_request({});
}

// Root ignores the permission bits: a read-only bind mount (in a mount
// namespace of the helper's own) is read-only for root too.
TEST(PortableWriteTest, ReadOnlyBindMount) {
    q9test::TempDir t;
    fs::create_directories(t / "ro");
    const auto r = sh("unshare -m sh -c 'mount --make-rprivate / && mount --bind " + q(t / "ro") + " " + q(t / "ro") +
                      " && mount -o remount,bind,ro " + q(t / "ro") + " && " + Q9_PORTABLE_CHILD + " writable " +
                      q(t / "ro") + "'");
    if (r.output.find("writable=") == std::string::npos) {
        if (std::getenv("CI")) FAIL() << "no mount namespace with a bind mount: " << r.output;
        GTEST_SKIP() << "no mount namespace with a bind mount here: " << r.output;
    }
    EXPECT_EQ(r.output, "writable=0\n");
    EXPECT_TRUE(fs::is_empty(t / "ro"));
}

TEST(PortableRemoveOld, OnlyADatedFolderBesideTheDataPlaces) {
    q9test::TempDir t;
    const fs::path launcher = t / "game", share = t / "share" / "q9port", home = share / "native";
    const OldPlaces places{launcher, home, home};
    auto make = [](const fs::path& p) { q9test::write_bytes(p / "saves" / "profile-0.sav", "save"); };
    const fs::path moved = share / "native.moved-20261120-120000", aside = share / "native.aside-20261120-130000-2",
                   appdata_moved = launcher / "appdata.moved-20261120-130000";
    for (const fs::path& p : {moved, aside, appdata_moved, home}) make(p);
    std::string error;
    for (const fs::path& p : {moved, aside, appdata_moved}) {
        EXPECT_TRUE(remove_old(p, places, &error)) << error;
        EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
        EXPECT_TRUE(remove_old(p, places, &error)) << "gone already: " << error;
    }

    // Refused, and nothing touched: the data folder, a name without the tag,
    // a dated name elsewhere, a record naming a folder through "..".
    const fs::path elsewhere = t / "other" / "native.moved-20261120-120000";
    const fs::path around = launcher / "x" / ".." / ".." / "other" / "native.moved-20261120-120000";
    make(elsewhere);
    for (const fs::path& p : {home, share / "native.partial", elsewhere, around, fs::path()}) {
        SCOPED_TRACE(p.string());
        EXPECT_FALSE(remove_old(p, places, &error));
        EXPECT_EQ(error, "not a folder the move set aside: " + p.string());
    }
    EXPECT_TRUE(fs::exists(home / "saves" / "profile-0.sav"));
    EXPECT_TRUE(fs::exists(elsewhere / "saves" / "profile-0.sav"));

    // A data folder in use that carries a dated name (chosen through
    // Q9PORT_USER_DIR, say), or lies inside the folder named.
    const fs::path odd_home = share / "native.moved-20261120-120000";
    make(odd_home);
    EXPECT_FALSE(remove_old(odd_home, OldPlaces{launcher, home, odd_home}, &error));
    EXPECT_EQ(error, odd_home.string() + " is the data folder in use");
    EXPECT_FALSE(remove_old(odd_home, OldPlaces{launcher, home, odd_home / "saves"}, &error));
    EXPECT_EQ(error, odd_home.string() + " holds the data folder in use");
    // The same folder reached through a link to its parent.
    fs::create_directory_symlink(share, t / "share-link");
    EXPECT_FALSE(remove_old(odd_home, OldPlaces{launcher, home, t / "share-link" / odd_home.filename()}, &error));
    EXPECT_EQ(error, odd_home.string() + " is the data folder in use");
    EXPECT_TRUE(fs::exists(odd_home / "saves" / "profile-0.sav"));

    // A link named like a dated folder goes as a link; its target stays.
    fs::create_directory_symlink(home, share / "native.moved-20261120-140000");
    EXPECT_TRUE(remove_old(share / "native.moved-20261120-140000", places, &error)) << error;
    EXPECT_TRUE(fs::exists(home / "saves" / "profile-0.sav"));

    // A folder that cannot be removed whole (an immutable file, which root
    // cannot delete either): reported; what could go is gone.
    make(moved);
    q9test::write_bytes(moved / "logs" / "stuck.log", "x");
    if (sh("chattr +i " + q(moved / "logs" / "stuck.log")).status != 0) {
        if (std::getenv("CI")) FAIL() << "chattr +i refused";
        GTEST_SKIP() << "this file system has no immutable files";
    }
    EXPECT_FALSE(remove_old(moved, places, &error));
    sh("chattr -i " + q(moved / "logs" / "stuck.log"));
    EXPECT_EQ(error, "cannot remove all of " + moved.string() + " (a file in it open?)");
    EXPECT_FALSE(fs::exists(moved / "saves"));
}

TEST(PortableCleanPartials, TheTwoCandidates) {
    q9test::TempDir t;
    const fs::path launcher = t / "game", home = t / "share" / "native";
    auto make = [&] {
        q9test::write_bytes(launcher / "appdata.partial" / "native" / "a", "x");
        q9test::write_bytes(t / "share" / "native.partial" / "b", "y");
        q9test::write_bytes(t / "share" / "native.moved-20261120-120000" / "c", "z");
        q9test::write_bytes(launcher / "appdata.moved-20261120-120000" / "d", "w");
    };
    make();
    EXPECT_EQ(clean_partials(launcher, home), 2u);
    EXPECT_FALSE(fs::exists(launcher / "appdata.partial"));
    EXPECT_FALSE(fs::exists(t / "share" / "native.partial"));
    EXPECT_TRUE(fs::exists(t / "share" / "native.moved-20261120-120000" / "c"));
    EXPECT_TRUE(fs::exists(launcher / "appdata.moved-20261120-120000" / "d"));
    EXPECT_EQ(clean_partials(launcher, home), 0u);

    make();
    EXPECT_EQ(clean_partials({}, home), 1u);  // only beside H
    EXPECT_TRUE(fs::exists(launcher / "appdata.partial"));
    EXPECT_EQ(clean_partials(launcher, {}), 1u);
    EXPECT_FALSE(fs::exists(launcher / "appdata.partial"));
    // A link of that name is removed, never followed.
    fs::create_directory_symlink(launcher / "appdata.moved-20261120-120000", launcher / "appdata.partial");
    EXPECT_EQ(clean_partials(launcher, {}), 1u);
    EXPECT_TRUE(fs::exists(launcher / "appdata.moved-20261120-120000" / "d"));
}

TEST(PortableRebase, SavesFolderSetting) {
    const fs::path old_data = "/home/ana/.local/share/q9port/native", new_data = "/games/v3/appdata/native";
    struct Case {
        std::string setting, expected;
    } cases[] = {
        {"/home/ana/.local/share/q9port/native/saves", "/games/v3/appdata/native/saves"},
        {"/home/ana/.local/share/q9port/native/saves/", "/games/v3/appdata/native/saves"},
        {"/home/ana/.local/share/q9port/native/a/../saves", "/games/v3/appdata/native/saves"},
        {"/home/ana/.local/share/q9port/native", "/games/v3/appdata/native"},
        {"/home/ana/.local/share/q9port/native/", "/games/v3/appdata/native"},
        {"/home/ana/.local/share/q9port/native/..x/s", "/games/v3/appdata/native/..x/s"},  // a folder named "..x"
        {"/home/ana/Saves", "/home/ana/Saves"},
        {"/home/ana/.local/share/q9port/native/../other", "/home/ana/.local/share/q9port/native/../other"},
        {"/home/ana/.local/share/q9port/native2", "/home/ana/.local/share/q9port/native2"},
        {"saves", "saves"},  // relative: no relation
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rebase_saves_dir(c.setting, old_data, new_data), c.expected) << c.setting;
}

}  // namespace
