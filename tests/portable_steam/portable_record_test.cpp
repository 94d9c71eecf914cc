// The record of a move, the request file, the write test, the removal of a
// set-aside folder, the clean-up of a cut move and the saves-folder setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "portable_steam/portable_move.h"
#include "portable_steam/portable_record.h"
#include "portable_support.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;
using namespace q9launcher::portable;
using q9launcher::folder_writable;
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
        {"old = /a.moved-1\nstarted = 1 \n", true, "/a.moved-1", "", false, false},  // "1 " is not "1"
        {"started = 1\ndeclined = 1\n", false, "", "", false, false},               // no folder: no record
        {"aside = /h.aside-2\nold = \nstarted = 0\n", true, "", "/h.aside-2", false, false},
        {"old=/a\nold =/a\n = /a\n", false, "", "", false, false},  // no " = ", or nothing before it
        {"old = /first\nold = /last", true, "/last", "", false, false},  // the last one, no final line end
        {"# old = /x\nOLD = /y\nold  = /z\n", false, "", "", false, false},  // keys exactly
        {"old = /a = b\n", true, "/a = b", "", false, false},               // split at the first " = "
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

TEST(PortableRequest, ReadWriteClear) {
    q9test::TempDir t;
    struct Case {
        std::string text;
        bool present, on;
    } cases[] = {
        {"  on\n", true, true}, {"off\n", true, false}, {"\t\r\non", true, true}, {"on off", true, true},
        {"ON", false, false},   {"onx\n", false, false}, {"", false, false},     {" o n", false, false},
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

TEST(PortableWriteTest, WritableFoldersAndTheRest) {
    q9test::TempDir t;
    EXPECT_TRUE(folder_writable(t.path()));
    EXPECT_FALSE(fs::exists(t / ".q9port-write-test"));
    EXPECT_FALSE(folder_writable({}));
    EXPECT_FALSE(folder_writable(t / "missing"));
    q9test::write_bytes(t / "file", "x");
    EXPECT_FALSE(folder_writable(t / "file"));
    // A link of the test file's name is not written through, and goes.
    q9test::write_bytes(t / "victim", "keep");
    fs::create_symlink(t / "victim", t / ".q9port-write-test");
    EXPECT_FALSE(folder_writable(t.path()));
    EXPECT_EQ(text_of(t / "victim"), "keep");
    EXPECT_TRUE(folder_writable(t.path()));
    // A pipe of that name does not block it.
    ASSERT_EQ(sh("mkfifo " + q(t / ".q9port-write-test")).status, 0);
    EXPECT_FALSE(folder_writable(t.path()));

    // Root ignores the permission bits: a read-only bind mount is read-only
    // for root too. Checked in a mount namespace of its own.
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

}  // namespace
