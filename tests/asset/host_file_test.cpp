/*
 * Checks reading, replacing and locking of files on the host against the real file system, by
 * comparing contents, exact error texts and the names left in a folder. NewFile splits a replacing
 * write into steps: create makes a temporary, write fills it and publish gives it the final name,
 * so a reader finds either the old or the new file. Calls that might block on a named pipe run in
 * run_guarded. Forked children play the concurrent or crashed process, and they end by _exit or a
 * signal so that the parent's cleanup does not run in them as well.
 */
#include "asset/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/guarded.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unreadable.h"

namespace fs = std::filesystem;
using q9asset::ReadFault;

namespace {

// Reads through the test helper and not through read_host_file, so that a check on a write does
// not lean on the reader under test.
std::string read_text(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// Names in the folder other than the ones given, in any order.
std::vector<std::string> other_names(const fs::path& folder, const std::vector<std::string>& known) {
    // An empty result is how the tests show that a write left no temporary behind.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
    }
    return out;
}

// ---------------------------------------------------------------- reading

TEST(HostRead, RefusesWhatIsNoRegularFileWithoutBlocking) {
    q9test::TempDir dir;
    // Opening a named pipe for reading normally waits until a writer opens it, which is the hang
    // this case would show.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // The link is followed and leads to a device that never ends, so a reader that trusted the
    // name would read until its limit.
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_directory(dir / "folder");
    // 100 bytes against the limit of 99 used below is one byte too many.
    q9test::write_bytes(dir / "big", std::string(100, 'x'));
    struct Case {
        const char* name;
        ReadFault fault;
        std::string reason;
    } cases[] = {
        {"pipe", ReadFault::not_regular, dir.file("pipe") + " is not a regular file"},
        {"zero", ReadFault::not_regular, dir.file("zero") + " is not a regular file"},
        {"folder", ReadFault::not_regular, dir.file("folder") + " is not a regular file"},
        {"big", ReadFault::too_large, dir.file("big") + " is larger than 99 bytes"},
        {"missing", ReadFault::cannot_open, "cannot open " + dir.file("missing") + " (No such file or directory)"},
    };
    for (const Case& c : cases) {
        // Run apart, so that a read that blocks fails here instead of hanging.
        const auto g = q9test::run_guarded([&] {
            // The output starts as "kept" to show that a refused read leaves the caller's string
            // alone.
            std::string out = "kept", err;
            ReadFault fault = ReadFault::none;
            const bool ok = q9asset::read_host_file(dir / c.name, out, 99, &err, &fault);
            return !ok && out == "kept" && fault == c.fault && err == c.reason;
        });
        EXPECT_EQ(g.outcome, q9test::Guarded::returned_true) << c.name;
        std::string err;
        ReadFault fault = ReadFault::none;
        std::vector<uint8_t> bytes;
        // Only a case that has been seen to return is repeated in this process, now through the
        // overload for byte vectors.
        if (g.outcome == q9test::Guarded::returned_true) {
            EXPECT_FALSE(q9asset::read_host_file(dir / c.name, bytes, 99, &err, &fault));
            EXPECT_EQ(err, c.reason);
        }
    }
    // The opener for positioned reads has the same rules.
    uint64_t size = 7;
    std::string err;
    // The size was set to 7 beforehand, so finding 7 afterwards shows that a refused open does not
    // write it.
    EXPECT_EQ(q9asset::open_host_file(dir / "zero", &size, &err), -1);
    EXPECT_EQ(err, dir.file("zero") + " is not a regular file");
    EXPECT_EQ(size, 7u);
    const int fd = q9asset::open_host_file(dir / "big", &size, &err);
    ASSERT_GE(fd, 0) << err;
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again for the reads
    // Close-on-exec keeps the descriptor from leaking into a program started while the file is
    // open.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
}

TEST(HostRead, ReadsWholeFilesHeadsAndFilesWithoutAStatedSize) {
    q9test::TempDir dir;
    const std::vector<uint8_t> body = q9test::pattern(300000, 4);
    q9test::write_bytes(dir / "body", body);
    std::vector<uint8_t> got;
    // The limit is inclusive: 300000 bytes pass with a limit of 300000 and fail with 299999.
    ASSERT_TRUE(q9asset::read_host_file(dir / "body", got, body.size()));
    EXPECT_EQ(got, body);
    EXPECT_FALSE(q9asset::read_host_file(dir / "body", got, body.size() - 1));
    q9test::write_bytes(dir / "empty", "");
    std::string text = "x";
    // An empty file is a success even with a limit of 0, and it replaces the old "x" with an empty
    // string.
    ASSERT_TRUE(q9asset::read_host_file(dir / "empty", text, 0));
    EXPECT_EQ(text, "");

    // A head is not a failure for a longer file.
    ASSERT_TRUE(q9asset::read_host_head(dir / "body", text, 10));
    EXPECT_EQ(text, std::string(body.begin(), body.begin() + 10));
    // Files of /proc state the size 0 and are read to their end.
    ASSERT_TRUE(q9asset::read_host_file("/proc/self/status", text, 1 << 20));
    EXPECT_NE(text.find("Name:"), std::string::npos);
    // The stated size of 0 would pass a limit of 10, so the limit has to be applied to the bytes
    // really read.
    EXPECT_FALSE(q9asset::read_host_file("/proc/self/status", text, 10));
    ASSERT_TRUE(q9asset::read_host_head("/proc/self/status", text, 5));
    EXPECT_EQ(text, "Name:");
}

// The modification time as `touch` set it, through a link too; a missing
// file leaves the caller's fallback.
TEST(HostRead, FileTimesInSecondsSince1970) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "file", "x");
    fs::create_directories(dir / "folder");
    // The link is never touched itself and keeps its time of creation, so the expected time can
    // only come from the file behind it.
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_TRUE(
        q9test::run_tool({"touch", "-d", "@1700000000.75", (dir / "file").string(), (dir / "folder").string()}));
    for (const char* name : {"file", "folder", "link"}) {
        int64_t t = 0;
        EXPECT_TRUE(q9asset::host_file_time(dir / name, t)) << name;
        // The time was set to 1700000000.75; the fraction is dropped, not rounded up to
        // 1700000001.
        EXPECT_EQ(t, 1700000000) << name;
    }
    int64_t t = 42;
    EXPECT_FALSE(q9asset::host_file_time(dir / "missing", t));
    EXPECT_EQ(t, 42);
}

// ---------------------------------------------------------------- writing

TEST(HostWrite, TwoProcessesWritingOneFileNeverLeaveATornFile) {
    q9test::TempDir dir;
    const fs::path target = dir / "pc_settings.ini";
    // Two complete versions of different lengths: a torn file is neither.
    const std::string a(70000, 'a'), b = std::string(50000, 'b') + "end\n";
    // The target exists before either writer starts, so the reader has a complete file to find
    // from its first try.
    ASSERT_TRUE(q9asset::write_host_file(target, a.data(), a.size(), false));
    constexpr int kWrites = 300;
    // Starts a child that writes one text over the target kWrites times and reports through its
    // exit status whether any write failed. The parent gets the child's pid, or -1 if the fork
    // failed.
    auto writer = [&](const std::string& text) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kWrites; ++i)
                if (!q9asset::write_host_file(target, text.data(), text.size(), false)) ++failed;
            ::_exit(failed == 0 ? 0 : 1);
        }
        return pid;
    };
    pid_t writers[2] = {writer(a), writer(b)};
    ASSERT_GT(writers[0], 0);
    ASSERT_GT(writers[1], 0);
    int reads = 0, torn = 0, running = 2, status = 0;
    while (running > 0) {
        std::string got;
        // The limit of 1048576 bytes is far above both lengths, so size is no reason for a read to
        // fail.
        if (q9asset::read_host_file(target, got, 1 << 20)) {
            ++reads;
            // A mixture, such as the 50004 bytes of b followed by the last 19996 of a, equals
            // neither text and counts as torn.
            if (got != a && got != b) ++torn;
        }
        for (pid_t& pid : writers) {
            // WNOHANG returns at once while the child still runs, so the reading goes on alongside
            // the writers. A child that has ended is marked -1 so that it is not waited for twice.
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
                pid = -1;
                --running;
            }
        }
    }
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // Without a single successful read, a torn count of 0 would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(other_names(dir.path(), {"pc_settings.ini"}), std::vector<std::string>{});
}

TEST(HostWrite, FixedTemporaryNamesAreNeverUsed) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "victim", "precious");
    // A link where the old fixed temporary was is not followed...
    fs::create_symlink(dir / "victim", dir / "launcher.ini.tmp");
    std::string err;
    // The content must reach launcher.ini by way of some other temporary name. Opening
    // launcher.ini.tmp for writing would follow the link and overwrite the victim.
    ASSERT_TRUE(q9asset::write_host_file(dir / "launcher.ini", "new", 3, true, &err)) << err;
    EXPECT_EQ(read_text(dir / "victim"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir / "launcher.ini.tmp"));
    EXPECT_EQ(read_text(dir / "launcher.ini"), "new");
    // ...and a named pipe there does not block the write.
    ASSERT_EQ(::mkfifo(dir.file("controls.ini.tmp").c_str(), 0600), 0);
    // Opening a pipe for writing normally waits for a reader, and there is none here, so the write
    // runs guarded.
    const auto g = q9test::run_guarded([&] { return q9asset::write_host_file(dir / "controls.ini", "keys", 4, true); });
    EXPECT_EQ(g.outcome, q9test::Guarded::returned_true);
    EXPECT_EQ(read_text(dir / "controls.ini"), "keys");
    EXPECT_EQ(fs::status(dir / "controls.ini.tmp").type(), fs::file_type::fifo);
}

TEST(HostWrite, ALinkedTargetIsWrittenAtItsDestinationAndStaysALink) {
    q9test::TempDir dir;
    fs::create_directories(dir / "dotfiles");
    q9test::write_bytes(dir / "dotfiles" / "pc_settings.ini", "old");
    // A relative link to a link to the file.
    fs::create_symlink("dotfiles/pc_settings.ini", dir / "middle");
    // The chain is pc_settings.ini to middle to dotfiles/pc_settings.ini. A relative link counts
    // from the folder that holds the link, not from the working directory.
    fs::create_symlink("middle", dir / "pc_settings.ini");
    std::string err;
    ASSERT_TRUE(q9asset::write_host_file(dir / "pc_settings.ini", "new", 3, true, &err)) << err;
    EXPECT_TRUE(fs::is_symlink(dir / "pc_settings.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "middle"));
    EXPECT_EQ(read_text(dir / "dotfiles" / "pc_settings.ini"), "new");
    // Nothing but the target may remain in the folder where the chain ends.
    EXPECT_EQ(other_names(dir / "dotfiles", {"pc_settings.ini"}), std::vector<std::string>{});

    // A link to nothing yet makes its destination.
    fs::create_symlink(dir / "dotfiles" / "controls.ini", dir / "controls.ini");
    // The link's destination does not exist yet, so the writer has to resolve the link without
    // relying on a file at its end.
    ASSERT_TRUE(q9asset::write_host_file(dir / "controls.ini", "keys", 4, false, &err)) << err;
    EXPECT_TRUE(fs::is_symlink(dir / "controls.ini"));
    EXPECT_EQ(read_text(dir / "dotfiles" / "controls.ini"), "keys");

    // A loop of links is refused.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    // No destination can be worked out from the loop, and the failure is reported as one of
    // creating the temporary.
    EXPECT_FALSE(q9asset::write_host_file(dir / "loop1", "x", 1, false, &err));
    EXPECT_EQ(err, "cannot create " + dir.file("loop1") + ".tmp (Too many levels of symbolic links)");
}

TEST(HostWrite, CrashedWritersTemporariesGoAndLiveOnesStay) {
    q9test::TempDir dir;
    // Both names have the full form, the target's name, ".tmp-" and 12 lower-case letters or
    // digits, so the name alone cannot tell the crashed writer's file from the live one.
    const std::string crashed = "run_state.ini.tmp-0123456789ab", live = "run_state.ini.tmp-livewriter00";
    q9test::write_bytes(dir / crashed, "left by a crash");
    q9test::write_bytes(dir / live, "being written");
    // Names that are not this writer's own temporaries: the player's files.
    const std::vector<std::string> players = {"run_state.ini.tmp", "run_state.ini.tmp-short", "notes.tmp-0123456789ab",
                                              "run_state.ini.tmp-0123456789AB"};
    for (const std::string& name : players) q9test::write_bytes(dir / name, "mine");
    // Another writer holds its temporary's lock while it works.
    const int held = ::open(dir.file(live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::string err;
    // The cleanup happens as part of an ordinary write to the target; no separate call is needed.
    // The lock must still be held here, so it is closed only afterwards.
    ASSERT_TRUE(q9asset::write_host_file(dir / "run_state.ini", "running = 0\n", 12, true, &err)) << err;
    ::close(held);
    EXPECT_FALSE(fs::exists(dir / crashed));
    EXPECT_TRUE(fs::exists(dir / live));
    for (const std::string& name : players) EXPECT_EQ(read_text(dir / name), "mine") << name;
    EXPECT_EQ(read_text(dir / "run_state.ini"), "running = 0\n");

    // A crash mid-write: the next write clears what it left.
    {
        q9asset::NewFile file;
        ASSERT_TRUE(file.create(dir / "launcher.ini", &err)) << err;
        ASSERT_TRUE(file.write("half", &err));
        EXPECT_TRUE(q9asset::is_temporary_name(file.temp_path().filename().string(), "launcher.ini"));
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The crash: this process's descriptors go without the publish.
            q9asset::NewFile stale;
            stale.create(dir / "launcher.ini");
            stale.write("half", 4);
            ::_exit(0);  // no destructor runs
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Removes the parent's own temporary, so that the one left over can only be the child's.
        file.discard();
    }
    // The four player files and the child's leftover make 5 names. The next write to launcher.ini
    // brings that down to 4.
    EXPECT_EQ(other_names(dir.path(), {live, "run_state.ini", "launcher.ini"}).size(), players.size() + 1);
    ASSERT_TRUE(q9asset::write_host_file(dir / "launcher.ini", "x", 1, false, &err)) << err;
    EXPECT_EQ(other_names(dir.path(), {live, "run_state.ini", "launcher.ini"}).size(), players.size());
}

TEST(HostWrite, PublishWithoutReplacing) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "a.sav", "theirs");
    std::string err;
    // With no_replace an existing target makes the write fail and keeps its content, and the
    // unused temporary is removed as well.
    EXPECT_FALSE(q9asset::write_host_file(dir / "a.sav", "ours", 4, true, &err, q9asset::Publish::no_replace));
    EXPECT_EQ(err, "cannot create " + dir.file("a.sav") + " (File exists)");
    EXPECT_EQ(read_text(dir / "a.sav"), "theirs");
    EXPECT_EQ(other_names(dir.path(), {"a.sav"}), std::vector<std::string>{});
    ASSERT_TRUE(q9asset::write_host_file(dir / "b.sav", "new", 3, true, &err, q9asset::Publish::no_replace)) << err;
    EXPECT_EQ(read_text(dir / "b.sav"), "new");

    // A refused publish keeps the temporary for another way.
    q9asset::NewFile file;
    ASSERT_TRUE(file.create(dir / "a.sav", &err));
    ASSERT_TRUE(file.write("second", &err));
    // Unlike write_host_file, a NewFile leaves the choice after a refusal to its caller:
    // error_number tells that the name was taken, and the temporary stays.
    EXPECT_FALSE(file.publish(q9asset::Publish::no_replace, false, &err));
    EXPECT_EQ(file.error_number(), EEXIST);
    // The second publish uses what was written before; nothing is written again. Once it succeeds
    // there is no temporary left, so temp_path is empty.
    ASSERT_TRUE(file.publish(q9asset::Publish::replace, false, &err)) << err;
    EXPECT_EQ(read_text(dir / "a.sav"), "second");
    EXPECT_TRUE(file.temp_path().empty());
    EXPECT_EQ(other_names(dir.path(), {"a.sav", "b.sav"}), std::vector<std::string>{});
}

TEST(HostWrite, ReasonsAndLongNames) {
    q9test::TempDir dir;
    std::string err;
    EXPECT_FALSE(q9asset::write_host_file(dir / "missing" / "x.ini", "x", 1, true, &err));
    // The text names the temporary only as far as ".tmp", without the random part, so the message
    // is the same on each run.
    EXPECT_EQ(err, "cannot create " + dir.file("missing/x.ini") + ".tmp (No such file or directory)");
    fs::create_directories(dir / "folder" / "inner");
    // The temporary can be made beside the folder, so the failure comes only when it is to take
    // the folder's place. It must then be removed again.
    EXPECT_FALSE(q9asset::write_host_file(dir / "folder", "x", 1, true, &err));
    EXPECT_EQ(err, "cannot replace " + dir.file("folder") + " (Is a directory)");
    EXPECT_EQ(other_names(dir.path(), {"folder"}), std::vector<std::string>{});
    // The temporary of a name of the longest length still fits.
    const std::string longest(NAME_MAX, 'n');
    ASSERT_TRUE(q9asset::write_host_file(dir / longest, "x", 1, false, &err)) << err;
    EXPECT_EQ(read_text(dir / longest), "x");
    // A NewFile that made no temporary neither writes nor publishes.
    q9asset::NewFile file;
    EXPECT_FALSE(file.write("x", &err));
    EXPECT_FALSE(file.publish(q9asset::Publish::replace, false, &err));
}

TEST(HostWrite, InPlaceWritesOnlyRegularFiles) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "link.part");
    std::string err;
    // Writing in place does not follow a link at the final name, whereas write_host_file writes to
    // the link's destination.
    EXPECT_FALSE(q9asset::write_host_file_in_place(dir / "link.part", "x", 1, true, &err));
    EXPECT_EQ(err, "cannot create " + dir.file("link.part") + " (Too many levels of symbolic links)");
    EXPECT_EQ(read_text(dir / "victim"), "precious");
    ASSERT_EQ(::mkfifo(dir.file("pipe.part").c_str(), 0600), 0);
    const auto g =
        q9test::run_guarded([&] { return q9asset::write_host_file_in_place(dir / "pipe.part", "x", 1, true); });
    // The pipe has to be refused promptly: a blocked open would give another outcome than
    // returned_false.
    EXPECT_EQ(g.outcome, q9test::Guarded::returned_false);
    q9test::write_bytes(dir / "file.part", "longer old text");
    // The old text has 15 characters and the new one 3, so the file must also be cut to the new
    // length or "ger old text" would remain.
    ASSERT_TRUE(q9asset::write_host_file_in_place(dir / "file.part", "new", 3, true, &err)) << err;
    EXPECT_EQ(read_text(dir / "file.part"), "new");
}

TEST(HostWrite, CreatesOnlyNewFilesAndReadsWithoutFollowingLinks) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    std::string err;
    int error_number = 0;
    // Neither an existing file, nor a link (followed or dangling) is written.
    EXPECT_EQ(q9asset::create_host_file(dir / "victim", &err, &error_number), -1);
    EXPECT_EQ(err, "cannot create " + dir.file("victim") + " (File exists)");
    EXPECT_EQ(error_number, EEXIST);
    EXPECT_EQ(q9asset::create_host_file(dir / "link"), -1);
    // An open that creates without being exclusive would follow this link and make the file
    // "nowhere".
    EXPECT_EQ(q9asset::create_host_file(dir / "dangling"), -1);
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(read_text(dir / "victim"), "precious");
    const int fd = q9asset::create_host_file(dir / "new", &err);
    ASSERT_GE(fd, 0) << err;
    // The descriptor belongs to the caller, who writes through it and closes it.
    EXPECT_TRUE(q9asset::write_host_bytes(fd, "fresh", 5));
    ::close(fd);
    EXPECT_EQ(read_text(dir / "new"), "fresh");

    uint64_t size = 0;
    const int read_fd = q9asset::open_host_file_no_link(dir / "new", &size, &err);
    ASSERT_GE(read_fd, 0) << err;
    EXPECT_EQ(size, 5u);
    ::close(read_fd);
    // The size pointer may be null when the caller has no use for the size.
    EXPECT_EQ(q9asset::open_host_file_no_link(dir / "link", nullptr, &err), -1);
    EXPECT_EQ(err, "cannot open " + dir.file("link") + " (Too many levels of symbolic links)");
    // The same link opens with the plain opener, so refusing links is particular to the no_link
    // variant.
    const int followed = q9asset::open_host_file(dir / "link");
    EXPECT_GE(followed, 0);
    if (followed >= 0) ::close(followed);
}

TEST(HostWrite, TemporaryNamePattern) {
    struct Case {
        const char* name;
        const char* target;
        bool ours;
    } cases[] = {
        {"a.ini.tmp-0123456789az", "a.ini", true},
        {"a.ini.tmp-0123456789a", "a.ini", false},
        {"a.ini.tmp-0123456789azz", "a.ini", false},
        {"a.ini.tmp-0123456789aZ", "a.ini", false},
        {"a.ini.tmp", "a.ini", false},
        {"b.ini.tmp-0123456789az", "a.ini", false},
        {"a.ini.tmp_0123456789az", "a.ini", false},
        {".tmp-0123456789az", "", false},
    };
    // The suffix must have exactly 12 characters: "0123456789az" fits, while 11, 13 or a capital
    // letter do not. An empty target matches nothing, even with a correct suffix.
    for (const Case& c : cases) EXPECT_EQ(q9asset::is_temporary_name(c.name, c.target), c.ours) << c.name;
}

// ---------------------------------------------------------------- files read and written back

// Nothing at the name (also a link to nothing, or a file where a folder
// above should be) is a first start; every thing there that cannot be read
// is told apart, with the reader's reason, and may not be replaced.
TEST(HostKept, NothingThereIsToldFromWhatCannotBeRead) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "file", "x");
    fs::create_symlink(dir / "gone", dir / "dangling");
    struct Case {
        std::string name;
        q9asset::Found found;
    };
    // Looking up "file/below" fails because "file" is no folder, which counts as nothing there,
    // just like a missing name.
    std::vector<Case> cases = {
        {"file", q9asset::Found::file},
        {"missing", q9asset::Found::nothing},
        {"dangling", q9asset::Found::nothing},
        {"file/below", q9asset::Found::nothing},
    };
    // These cases come from the shared list, so a new kind of unreadable thing added there is
    // tested here as well.
    for (const q9test::Unreadable how : q9test::every_unreadable()) {
        const std::string name = "unreadable-" + std::to_string(int(how));
        ASSERT_TRUE(q9test::make_unreadable(dir / name, how, "x"));
        cases.push_back({name, q9asset::Found::unreadable});
    }
    for (const Case& c : cases) {
        const auto g = q9test::run_guarded([&] {
            std::string out = "kept", err;
            const q9asset::Found found = q9asset::read_host_file_found(dir / c.name, out, 1 << 20, &err);
            std::string refusal;
            const bool replaceable = q9asset::host_file_replaceable(dir / c.name, 1 << 20, &refusal);
            const bool read = found == q9asset::Found::file;
            // Four things must agree: the kind found, an output changed only by a successful read,
            // replacement refused only for the unreadable, and an error that names the path. A
            // refusal repeats the reader's reason and adds its own ending.
            return found == c.found && out == (read ? "x" : "kept") &&
                   replaceable == (found != q9asset::Found::unreadable) &&
                   (read || err.find(dir.file(c.name)) != std::string::npos) &&
                   (replaceable || refusal == err + ", so it is not replaced");
        });
        EXPECT_EQ(g.outcome, q9test::Guarded::returned_true) << c.name;
    }
    // A file of another account's, mode 0600 (one left by a run under sudo):
    // as the player, who cannot open it, it is there but cannot be read.
    q9test::write_bytes(dir / "root-only", "x");
    fs::permissions(dir / "root-only", fs::perms::owner_read | fs::perms::owner_write);
    // Other accounts must be able to search the folder, or the lookup would be denied before the
    // file's own mode came into play.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const auto as_player = q9test::run_guarded([&] {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. Giving up root cannot be undone, so this happens in the guarded run and not
        // in the test's own process.
        if (::getuid() != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return true;  // nobody to become
        std::string out, err, refusal;
        const std::string reason = "cannot open " + dir.file("root-only") + " (Permission denied)";
        return q9asset::read_host_file_found(dir / "root-only", out, 1 << 20, &err) == q9asset::Found::unreadable &&
               err == reason && !q9asset::host_file_replaceable(dir / "root-only", 1 << 20, &refusal) &&
               refusal == reason + ", so it is not replaced";
    });
    EXPECT_EQ(as_player.outcome, q9test::Guarded::returned_true);

    // The cap: a file over it cannot be read, and is not replaced.
    std::string out, err;
    // The file holds one byte, so a limit of 0 is enough to make it too large.
    EXPECT_EQ(q9asset::read_host_file_found(dir / "file", out, 0, &err), q9asset::Found::unreadable);
    EXPECT_EQ(err, dir.file("file") + " is larger than 0 bytes");
    EXPECT_FALSE(q9asset::host_file_replaceable(dir / "file", 0, &err));
    EXPECT_EQ(err, dir.file("file") + " is larger than 0 bytes, so it is not replaced");
}

// The lock of a file shared by processes: a second taker waits for the
// first and gives up after its bound with the reason; the holder removes
// the lock file; a lock file left by a killed holder is taken; and what is
// no regular file at the lock's name is refused without blocking.
TEST(HostKept, TheLockOfAFileIsSharedAndBounded) {
    q9test::TempDir dir;
    const fs::path target = dir / "pc_settings.ini";
    const fs::path lock_file = dir / "pc_settings.ini.lock";
    EXPECT_EQ(q9asset::FileLock::lock_path(target), lock_file);
    {
        // The lock is held for the lifetime of the object, and the destructor at the end of this
        // block releases it.
        const q9asset::FileLock held(target);
        ASSERT_TRUE(held.held()) << held.error();
        EXPECT_TRUE(fs::is_regular_file(lock_file));
        // Another process's writer.
        const auto g = q9test::run_guarded([&] {
            const auto start = std::chrono::steady_clock::now();
            // The bound is 100 ms, and the elapsed time is checked too, so a taker that gave up at
            // once would fail as well.
            const q9asset::FileLock second(target, std::chrono::milliseconds(100));
            const auto waited = std::chrono::steady_clock::now() - start;
            return !second.held() && waited >= std::chrono::milliseconds(100) &&
                   second.error() == "cannot lock " + target.string() + " (another program held " + lock_file.string() +
                                         " for 100 ms)";
        });
        EXPECT_EQ(g.outcome, q9test::Guarded::returned_true);
    }
    EXPECT_FALSE(fs::exists(lock_file)) << "the holder removes it before it lets go";

    // A holder killed while it held the lock leaves the file, not the lock.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // SIGKILL ends the child before the destructor can run, so nobody removes the lock file,
        // but the kernel drops the lock itself.
        const q9asset::FileLock held(target);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(fs::exists(lock_file));
    {
        // A bound of 0 is enough, since the lock is free and only its file is left. This holder
        // then removes the file when it ends.
        const q9asset::FileLock after(target, std::chrono::milliseconds(0));
        EXPECT_TRUE(after.held()) << after.error();
    }
    EXPECT_FALSE(fs::exists(lock_file));

    // A waiter takes the lock once the holder lets go.
    {
        // Kept by pointer so that it can be released in the middle of the block, while the waiter
        // is running.
        auto held = std::make_unique<q9asset::FileLock>(target);
        ASSERT_TRUE(held->held());
        const pid_t waiter = ::fork();
        ASSERT_GE(waiter, 0);
        if (waiter == 0) {
            // The FileLock is a temporary that ends with this statement, so the waiter has let go
            // and removed the lock file before it exits.
            const bool took = q9asset::FileLock(target, std::chrono::seconds(30)).held();
            ::_exit(took ? 0 : 1);
        }
        // The lock is released only after the fork. The waiter may find it free or have to wait,
        // and its bound of 30 seconds leaves ample room for either.
        held.reset();
        ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_FALSE(fs::exists(lock_file));

    // Each case puts something at the lock's name that is no regular file, and gives the reason
    // expected inside the error's brackets.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a named pipe", [&] { ::mkfifo(lock_file.c_str(), 0600); }, lock_file.string() + " is not a regular file"},
        {"a folder", [&] { fs::create_directory(lock_file); }, lock_file.string() + ": Is a directory"},
        {"a link", [&] { fs::create_symlink(dir / "elsewhere", lock_file); },
         lock_file.string() + ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        c.make();
        const auto g = q9test::run_guarded([&] {
            const q9asset::FileLock lock(target);
            return !lock.held() && lock.error() == "cannot lock " + target.string() + " (" + c.reason + ")";
        });
        EXPECT_EQ(g.outcome, q9test::Guarded::returned_true) << c.what;
        // Creating the lock file through the link would have made "elsewhere", so its absence
        // shows that the link was not followed.
        EXPECT_FALSE(fs::exists(dir / "elsewhere")) << c.what;
        // Clears the name for the next case. For a link this removes the link itself, not what it
        // points to.
        fs::remove(lock_file);
    }
}

}  // namespace
