// The self-check's journal as start-up reads it: outside input in a data
// folder that the launcher does not control. Real pipes, real links to real
// files outside the data folder, and journals whose bytes the tests craft;
// then the notice the player gets, from start-up in-process.
#include "app/check_journal.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/modal.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "tests/app/journal_support.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "ui/text.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
using q9test::folder_listing;
using q9test::kept_absent;
using q9test::kept_present;

// Checks what start-up does with a self-check journal it finds in the data folder. The tests
// encode a journal or craft its bytes, place it under kCheckJournalName, call
// put_back_check_journal and compare its result (found, files, failed) and the folders with the
// state before. Journals name links, foreign files and folders on purpose, so much of the checking
// is that something did not change. One test calls decode_check_journal directly for the reasons
// of refusal. The JournalNotice fixture goes through the whole start-up instead and reads the
// modal it leaves open.
std::string read_text(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Encodes the content as given, also entries that no run would write: the refusals under test
// happen when the journal is decoded, so the encoder must let them through.
void write_journal(const fs::path& data, const CheckJournalContent& content) {
    q9test::write_bytes(data / kCheckJournalName, encode_check_journal(content));
}

// A data folder and, beside it, a folder of the player's outside it.
struct Folders {
    // Declared first because the two paths below are built from it; members are initialised in the
    // order of their declaration. Both folders lie in the one temporary folder, so links between
    // them lead out of the data folder but not out of the test.
    q9test::TempDir dir;
    fs::path data = dir / "data";
    fs::path outside = dir / "outside";
    Folders() {
        fs::create_directories(data);
        fs::create_directories(outside);
    }
};

// put_back_check_journal in a child process; whether it ended by itself
// within a minute (a start-up blocked in open() never does).
bool puts_back_without_blocking(const fs::path& data) {
    // A blocked open() cannot be interrupted from the same thread, so the call runs in a child
    // that can be killed. The child leaves through _exit, which skips exit handlers and the
    // flushing of output buffers copied from the test process.
    const pid_t child = ::fork();
    if (child == 0) {
        put_back_check_journal(data);
        ::_exit(0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG, waitpid gives 0 as long as the child runs, so the loop polls every 10 ms and
    // ends soon after the child does. The steady clock keeps the minute right when the system time
    // is changed.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        // The second waitpid, without WNOHANG, collects the killed child, so that no zombie stays
        // behind and nothing still uses the folder when the test removes it.
        if (std::chrono::steady_clock::now() > until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that crashed was ended by a signal, so WIFEXITED is false and the crash fails the
    // test as a hang does.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CheckJournalAtStart, APipeInItsPlaceNeverBlocks) {
    // Runs once with the pipe under the journal's own name and once under that name with a suffix,
    // each time in fresh folders.
    for (const std::string& name : {std::string(kCheckJournalName), std::string(kCheckJournalName) + ".4242-0"}) {
        Folders f;
        // Opening a FIFO for reading waits until a writer opens it, and here none ever does. A
        // plain blocking open() would therefore hang start-up for good.
        ASSERT_EQ(::mkfifo((f.data / name).c_str(), 0644), 0);
        q9test::write_bytes(f.data / "launcher.ini", "game_dir = /games/v3\n");
        EXPECT_TRUE(puts_back_without_blocking(f.data)) << name;
        // Not one of the launcher's files: left where it is.
        struct stat st {};
        // lstat looks at the entry itself. Opening the path to check it would block the test just
        // as it would block start-up.
        EXPECT_TRUE(::lstat((f.data / name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << name;
        EXPECT_EQ(read_text(f.data / "launcher.ini"), "game_dir = /games/v3\n");
    }
}

TEST(CheckJournalAtStart, NothingIsWrittenOrRemovedThroughALinkItDidNotRecord) {
    Folders f;
    // The player's dotfile behind launcher.ini, and another file of theirs.
    q9test::write_bytes(f.outside / "launcher.ini", "game_dir = /games/v3\n");
    q9test::write_bytes(f.outside / "notes.txt", "mine\n");
    fs::permissions(f.outside / "notes.txt", fs::perms(0600));
    for (const fs::path& p : {f.outside / "launcher.ini", f.outside / "notes.txt"})
        fs::last_write_time(p, q9test::a_while_ago());
    fs::create_symlink(f.outside / "launcher.ini", f.data / "launcher.ini");
    fs::create_symlink(f.outside / "notes.txt", f.data / "evil");
    fs::create_symlink(f.outside / "notes.txt", f.data / "pc_settings.ini");
    const auto outside_before = folder_listing(f.outside);
    // Both listings are taken before the journal is written, so the journal itself is not part of
    // the expected state.
    const auto data_before = folder_listing(f.data);

    CheckJournalContent c;
    // Each entry would do other harm if its link were followed: "evil" would give notes.txt new
    // bytes, mode 04755 and another time, the absent launcher.ini asks for a removal, and
    // pc_settings.ini would overwrite notes.txt by a name the self-check does keep.
    c.files = {kept_present("evil", "replaced\n", 04755, fs::file_time_type{}), kept_absent("launcher.ini"),
               kept_present("pc_settings.ini", "frame_cap = 2\n")};
    write_journal(f.data, c);
    const JournalPutBack back = put_back_check_journal(f.data);
    EXPECT_TRUE(back.found);
    EXPECT_EQ(back.files, 0u);
    // Entries refused while decoding count as failed along with those refused at the link, hence 3
    // for three entries.
    EXPECT_EQ(back.failed, 3);
    EXPECT_EQ(folder_listing(f.outside), outside_before);
    // Takes the journal away if it is still there, so that the folder can equal the listing from
    // before it was written; removing a missing file is no error.
    std::filesystem::remove(f.data / kCheckJournalName);
    EXPECT_EQ(folder_listing(f.data), data_before) << "the links stay as the player made them";
}

TEST(CheckJournalAtStart, AJournalIsAppliedOnceEvenWhenPartOfItFails) {
    Folders f;
    q9test::write_bytes(f.data / "launcher.ini", "game_dir = /elsewhere\nsteam_cover = /check/cover.png\n");
    fs::create_directories(f.data / "mods.ini");  // a folder now: cannot be put back
    CheckJournalContent c;
    c.files = {kept_present("launcher.ini", "game_dir = /games/v3\n"), kept_present("mods.ini", "big-wheels = on\n")};
    write_journal(f.data, c);

    const JournalPutBack first = put_back_check_journal(f.data);
    EXPECT_EQ(first.files, 1u);
    // The folder at mods.ini fails its own entry only: launcher.ini is put back all the same, so
    // the result is one file and one failure.
    EXPECT_EQ(first.failed, 1);
    EXPECT_EQ(read_text(f.data / "launcher.ini"), "game_dir = /games/v3\n");
    // The journal goes although an entry failed. If it stayed, the next start would put the old
    // launcher.ini over what the player has set since.
    EXPECT_FALSE(fs::exists(f.data / kCheckJournalName));

    // The player changes their settings; the next starts leave them be.
    q9test::write_bytes(f.data / "launcher.ini", "game_dir = /games/new\n");
    for (int start = 0; start < 2; ++start) {
        EXPECT_FALSE(put_back_check_journal(f.data).found);
        EXPECT_EQ(read_text(f.data / "launcher.ini"), "game_dir = /games/new\n");
    }
    EXPECT_TRUE(fs::is_directory(f.data / "mods.ini"));
}

TEST(CheckJournalAtStart, AJournalLargerThanARunWritesIsRefusedUnread) {
    Folders f;
    q9test::write_bytes(f.data / "launcher.ini", "game_dir = /games/v3\n");
    // 15 whole entries of 16 MiB each, their bytes a hole of the sparse
    // file: 240 MiB that decode, more than any run keeps.
    const fs::path journal = f.data / kCheckJournalName;
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Gives the offset after the written bytes, or -1 on an error or a short write. The -1 is
    // carried through the checks below to the final assertion.
    const auto put = [fd](off_t at, const std::string& s) {
        return ::pwrite(fd, s.data(), s.size(), at) == ssize_t(s.size()) ? at + off_t(s.size()) : off_t(-1);
    };
    constexpr off_t kEntryBytes = off_t(16) << 20;
    off_t at = put(0, "q9launcher self-check journal 1\n");
    for (int i = 0; i < 15 && at >= 0; ++i) {
        // Traced for the first entry: the heading takes 32 bytes, this text 37 more, so the
        // content starts at 69. The newline goes to 69 + 16777216 = 16777285, and the next entry
        // starts at 16777286. Writing past the end leaves the hole between.
        at = put(at, "file 1 420 0 12 " + std::to_string(kEntryBytes) + "\nlauncher.ini");
        if (at >= 0) at = put(at + kEntryBytes, "\n");
    }
    if (at >= 0) at = put(at, "end\n");
    ::close(fd);
    // Fails when a write failed (-1) or the file came out short. 240 MiB are 251658240 bytes; the
    // headings and newlines bring the real size slightly above that.
    ASSERT_GE(at, off_t(240) << 20);

    const JournalPutBack back = put_back_check_journal(f.data);
    EXPECT_TRUE(back.found);
    EXPECT_EQ(back.files, 0u);
    // 21 is the length of "game_dir = /games/v3\n". Had an entry been applied, the file would hold
    // 16 MiB of zero bytes.
    EXPECT_EQ(fs::file_size(f.data / "launcher.ini"), 21u) << "not put back from the journal";
    // A refused journal is removed too, so later starts do not meet it again.
    EXPECT_FALSE(fs::exists(journal));
}

TEST(CheckJournalAtStart, OnlyEmptyFoldersARunMakesGo) {
    Folders f;
    // The player's empty folders, and those a run's steps made.
    for (const char* rel : {"replays", "music", "mods/empty", "screens/2024"}) fs::create_directories(f.data / rel);
    for (const char* rel : {"logs", "cars/custom"}) fs::create_directories(f.data / rel);
    // A link where a run makes a folder leads to the player's own.
    fs::create_directories(f.outside / "languages");
    fs::create_symlink(f.outside, f.data / "languages");
    CheckJournalContent c;
    // With the folders known and none listed, each folder in the data folder looks as if it came
    // after the run began. The player's empty ones are then kept only because a run does not make
    // folders of those names.
    c.folders_known = true;  // a data folder that was empty, or a crafted list
    write_journal(f.data, c);
    const auto outside_before = folder_listing(f.outside);

    EXPECT_TRUE(put_back_check_journal(f.data).found);
    for (const char* rel : {"replays", "music", "mods/empty", "screens/2024"})
        EXPECT_TRUE(fs::is_directory(f.data / rel)) << rel;
    EXPECT_FALSE(fs::exists(f.data / "logs"));
    // "cars" goes as well: it holds nothing once "cars/custom" is removed.
    EXPECT_FALSE(fs::exists(f.data / "cars"));
    EXPECT_TRUE(fs::is_symlink(f.data / "languages"));
    EXPECT_EQ(folder_listing(f.outside), outside_before);
}

TEST(CheckJournalAtStart, ScratchFoldersGoOnlyWithTheirMarkerAndNoLinkOnTheWay) {
    Folders f;
    // Makes a folder that passes the marker check, with a second file beside the marker, so that a
    // removal takes more than an empty folder.
    const auto marked = [](const fs::path& folder) {
        q9test::write_bytes(folder / kScratchMarker, "made by the launcher's self-check\n");
        q9test::write_bytes(folder / "kept.txt", "x");
    };
    // Outside: marked folders that links in the data folder lead to.
    marked(f.outside / "mods" / "verbatim-check");
    marked(f.outside / "packs" / "Some Pack");
    marked(f.outside / "dj-check");
    fs::create_symlink(f.outside / "mods", f.data / "mods");
    fs::create_directories(f.data / "cars");
    fs::create_symlink(f.outside / "packs", f.data / "cars" / "custom");
    fs::create_symlink(f.outside / "dj-check", f.data / "dj-check");
    const auto outside_before = folder_listing(f.outside);
    CheckJournalContent c;
    c.scratch = {"mods/verbatim-check", "cars/custom/*", "dj-check"};
    write_journal(f.data, c);
    EXPECT_TRUE(put_back_check_journal(f.data).found);
    EXPECT_EQ(folder_listing(f.outside), outside_before);

    // In the data folder itself: the marked ones go, the player's stay.
    Folders g;
    marked(g.data / "cars" / "custom" / "Test Pack");
    q9test::write_bytes(g.data / "cars" / "custom" / "Test Pack" / "COMP-CAR7" / "car.ini", "name = Car\n");
    q9test::write_bytes(g.data / "cars" / "custom" / "my-car" / "car.ini", "name = My Car\n");
    marked(g.data / "mods" / "verbatim-check");
    q9test::write_bytes(g.data / "dj-check" / "mine.txt", "the player's\n");
    write_journal(g.data, c);
    EXPECT_TRUE(put_back_check_journal(g.data).found);
    EXPECT_FALSE(fs::exists(g.data / "cars" / "custom" / "Test Pack"));
    EXPECT_FALSE(fs::exists(g.data / "mods" / "verbatim-check"));
    EXPECT_TRUE(fs::exists(g.data / "cars" / "custom" / "my-car" / "car.ini"));
    EXPECT_TRUE(fs::exists(g.data / "dj-check" / "mine.txt"));
}

TEST(CheckJournalAtStart, EntriesARunNeverWritesAreRefusedWithTheirReason) {
    const auto one = [](const JournalFile& f) {
        CheckJournalContent c;
        c.files = {f};
        return encode_check_journal(c);
    };
    JournalFile link;
    link.name = "launcher.ini";
    link.file.kept = link.file.present = link.file.link = true;
    link.file.link_target = "/home/me/dotfiles/launcher.ini";
    JournalFile evil_link = link;
    evil_link.name = "evil";
    CheckJournalContent twice;
    // The first entry of a name is accepted and the second refused, so this case expects one file
    // and one reason.
    twice.files = {kept_present("launcher.ini", "a"), kept_present("launcher.ini", "b")};
    CheckJournalContent scratch;
    scratch.scratch = {"saves"};
    struct Case {
        std::string bytes;
        size_t files;
        std::string refused;  // empty: nothing refused
    };
    // Among the modes, 0640 passes, while 0755 (executable), 04755 (set-user-ID) and 01644
    // (sticky) are refused. A link passes under a name the self-check keeps and is refused under
    // "evil".
    for (const Case& c : std::vector<Case>{
             {one(kept_present("launcher.ini", "x", 0640)), 1, ""},
             {one(link), 1, ""},
             {one(kept_present("evil", "x")), 0, "\"evil\", a file the self-check does not keep"},
             {one(evil_link), 0, "\"evil\", a file the self-check does not keep"},
             {one(kept_present("launcher.ini", "x", 04755)), 0, "launcher.ini with mode 04755, which"},
             {one(kept_present("pc_settings.ini", "x", 0755)), 0, "mode 0755"},
             {one(kept_present("mods.ini", "x", 01644)), 0, "mode 01644"},
             {one(kept_present("mods.ini", "x", 0644, fs::file_time_type(fs::file_time_type::duration(INT64_MAX)))), 0,
              "mods.ini with a time out of range"},
             {encode_check_journal(twice), 1, "launcher.ini named twice"},
             {encode_check_journal(scratch), 0, "a scratch folder \"saves\", which the self-check does not make"},
         }) {
        CheckJournalContent back;
        std::string why;
        // Decoding succeeds even when an entry is refused: refusals are listed in back.refused,
        // entry by entry, and do not make the journal unreadable.
        ASSERT_TRUE(decode_check_journal(c.bytes, back, &why)) << why << "\n" << c.bytes;
        EXPECT_EQ(back.files.size(), c.files) << c.bytes;
        if (c.refused.empty()) {
            EXPECT_TRUE(back.refused.empty()) << back.refused.front();
        } else {
            ASSERT_EQ(back.refused.size(), 1u) << c.bytes;
            // Looks for a part of the reason, so the words around it may change without breaking
            // the test.
            EXPECT_NE(back.refused[0].find(c.refused), std::string::npos) << back.refused[0];
        }
    }
}

// ---- The notice ----

class JournalNotice : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so start_and_take_notice never opens a
    // window without a display.
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
            GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        }
    }
    // The modal that start-up left open ("" for none).
    std::string start_and_take_notice(std::string* body = nullptr) {
        const ParsedCommandLine parsed = parse_command_line({"--pref", data_.string(), "--size", "320x200"}, false);
        App app;
        std::unique_ptr<Text> text;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string.
        EXPECT_TRUE(start_sdl()) << SDL_GetError();
        set_app_instance(&app);
        EXPECT_EQ(start_up(app, parsed.options, q9native::save::use_host_data_in_sandbox(), text), kGoOn);
        // Title and body are copied before shut_down, while the App still has the state start-up
        // left.
        const std::string title = app.modal_open ? app.modal.title : "";
        if (body) *body = app.modal.body;
        shut_down(app, text);
        return title;
    }

    // Comes before data_ and env_, whose initialisers use it. Home and the data folders point
    // below it, so the player's real ones are not touched.
    q9test::TempDir tmp_;
    fs::path data_ = tmp_ / "data";
    // No update check leaves the machine: the answer file is missing.
    q9test::ScopedEnv env_[4] = {{"Q9PORT_USER_DIR", nullptr},
                                 {"HOME", (tmp_ / "home").c_str()},
                                 {"XDG_DATA_HOME", (tmp_ / "xdg").c_str()},
                                 {"Q9LAUNCHER_UPDATE_FILE", (tmp_ / "no-update-answer.json").c_str()}};
};

TEST_F(JournalNotice, WhatCouldNotBePutBackIsShownOnce) {
    fs::create_directories(data_ / "mods.ini");
    CheckJournalContent c;
    c.files = {kept_present("mods.ini", "big-wheels = on\n")};
    write_journal(data_, c);
    std::string body;
    EXPECT_EQ(start_and_take_notice(&body), "Self-check not undone");
    EXPECT_EQ(body,
              journal_problems_body(
                  {"cannot put back mods.ini: " + (data_ / "mods.ini").string() + " is a folder: left alone"}, ""));
    // The comparison above builds its expected text with the same function that start-up uses, so
    // this fixed English part is checked separately.
    EXPECT_NE(body.find("could not be put back: cannot put back mods.ini: "), std::string::npos) << body;
    // The folder at mods.ini is still named at the next start, as a file that
    // cannot be read, but the journal is not applied or reported again.
    EXPECT_NE(start_and_take_notice(), "Self-check not undone") << "the journal was applied once";
    EXPECT_TRUE(fs::is_directory(data_ / "mods.ini"));
}

TEST_F(JournalNotice, TheBodyIsTranslatedSentenceBySentence) {
    const std::string body = journal_problems_body({"cannot put back mods.ini: x", "y"}, "GE");
    // The body's first byte is 1. On an empty body, index 0 of a std::string gives the zero byte,
    // so the assertion fails cleanly.
    ASSERT_EQ(body[0], '\x01');
    // Both reasons stay as they were passed, joined by "; ", while the sentences around them are
    // translated.
    EXPECT_NE(body.find("cannot put back mods.ini: x; y"), std::string::npos) << body;
    // Each of the two checks looks for the English opening of one sentence, so a translation that
    // reached only one of them fails.
    EXPECT_EQ(body.find("A self-check of the launcher"), std::string::npos) << body;
    EXPECT_EQ(body.find("The launcher does not try again"), std::string::npos) << body;
}

}  // namespace
}  // namespace q9launcher
