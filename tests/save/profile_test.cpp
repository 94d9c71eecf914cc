/*
 * Exercises the save slots on a real file system: loading, storing, backing up, pruning and
 * copying, each test in a temporary folder of its own. A store that would change a slot must first
 * keep the old file under backups, and when that fails the folder has to stay as it was. Times are
 * passed in as fixed seconds, so backup names can be written out in full. Disk-full and read-only
 * cases run in a child process with private mounts and report back as text, because a gtest
 * failure recorded in the child would not reach the parent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "save/profile.h"
#include "save/sav.h"
#include "save_fixtures.h"

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

// Backup names use local time; the tests fix it to UTC.
class Profiles : public testing::Test {
protected:
    // tzset makes the C library take up the new TZ; localtime_r alone is not required to look at
    // it again. The setting holds for the whole process and is not put back afterwards.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // gtest builds a new fixture for each test, so no test sees another's slots or backups.
    q9test::TempDir tmp;
    // The temporary folder itself is the save root, so slot files and the backups folder lie
    // directly in it.
    fs::path saves() const { return tmp.path(); }
};

// 2025-03-14 09:30:05 UTC
constexpr int64_t kT = 1741944605;

// Changes one byte of the first file. Tests rely on equal markers giving equal directories and
// different markers giving content that store_profile must treat as new.
CardSaveDirectories dirs_with(uint8_t marker) {
    CardSaveDirectories d = q9test::game_directories(q9test::make_game_save());
    d[0].files[0].bytes[0] = marker;
    return d;
}

// Keeps the order of list_backups, so comparing with a list checks the sorting as well as the
// names.
std::vector<std::string> backup_names(const fs::path& saves, int slot) {
    std::vector<std::string> out;
    for (const BackupEntry& e : list_backups(saves, slot)) out.push_back(fs::path(e.path).filename().string());
    return out;
}

// The source field tells where a slot came from: 0 for nothing there, 1 for the .sav file, 2 for a
// legacy folder. An absent slot is an empty profile, not an error.
TEST_F(Profiles, LoadProfileSources) {
    std::string err;
    EXPECT_FALSE(load_profile(saves(), 0, &err));
    EXPECT_EQ(err, "invalid slot 0");
    EXPECT_FALSE(load_profile(saves(), 6, &err));
    EXPECT_EQ(err, "invalid slot 6");
    auto empty = load_profile(saves(), 1, &err);
    ASSERT_TRUE(empty) << err;
    EXPECT_EQ(empty->source, 0);
    EXPECT_TRUE(empty->directories.empty());

    fs::create_directories(saves() / "profile-2" / "BASLUS-58291");
    q9test::write_bytes(saves() / "profile-2" / "BASLUS-58291" / "f", "x");
    // The last argument stands in for the current time, and the legacy file gets it as its
    // creation stamp; that keeps the check independent of the clock.
    auto legacy = load_profile(saves(), 2, &err, 1000);
    ASSERT_TRUE(legacy) << err;
    EXPECT_EQ(legacy->source, 2);
    EXPECT_EQ(legacy->directories[0].files[0].created, card_timestamp_from_unix(1000));

    // A folder named profile-2.sav is still read as the file, and fails.
    fs::create_directories(saves() / "profile-2.sav");
    // The legacy folder of slot 2 is still there and readable, yet the load must not fall back to
    // it once something named profile-2.sav exists.
    EXPECT_FALSE(load_profile(saves(), 2, &err));
    EXPECT_EQ(err, (saves() / "profile-2.sav").string() + " is not a regular file");

    ASSERT_TRUE(write_sav_file(profile_file(saves(), 3), dirs_with(3), &err)) << err;
    auto file = load_profile(saves(), 3, &err);
    ASSERT_TRUE(file) << err;
    EXPECT_EQ(file->source, 1);
    EXPECT_EQ(file->directories, dirs_with(3));
}

TEST_F(Profiles, StoreWritesOnlyNewContentAndBacksUpTheOld) {
    std::string err;
    // The first store finds no old file, so it succeeds without making a backup.
    ASSERT_TRUE(store_profile(saves(), 1, dirs_with(1), &err, kT)) << err;
    EXPECT_TRUE(list_backups(saves(), 1).empty());  // nothing to back up yet
    const std::vector<uint8_t> first = q9test::read_bytes(profile_file(saves(), 1));
    // The inode number is the witness: replacing the file by renaming another over it would give a
    // different one, even with equal bytes.
    struct stat before {};
    ::stat(profile_file(saves(), 1).c_str(), &before);

    // Same content one second later: neither the file nor the backups may change.
    ASSERT_TRUE(store_profile(saves(), 1, dirs_with(1), &err, kT + 1)) << err;
    struct stat after {};
    ::stat(profile_file(saves(), 1).c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);  // not rewritten
    EXPECT_TRUE(list_backups(saves(), 1).empty());

    ASSERT_TRUE(store_profile(saves(), 1, dirs_with(2), &err, kT + 2)) << err;
    // The stamp is the time of the store that replaced the content, kT + 2, not the time at which
    // the old content was written.
    EXPECT_EQ(backup_names(saves(), 1), (std::vector<std::string>{"profile-1-20250314-093007.sav"}));
    // Compared as raw bytes, so the backup must be an exact copy of the old file and not a
    // re-encoded one.
    EXPECT_EQ(q9test::read_bytes(newest_backup(saves(), 1)), first);
    EXPECT_EQ(*read_sav_file(profile_file(saves(), 1)), dirs_with(2));
    EXPECT_FALSE(fs::exists(saves() / "profile-1.sav.tmp"));

    // The newest backup already holds the old content: no second backup.
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(1), &err)) << err;
    // write_sav_file went around the store and put content 1 back without a backup. The newest
    // backup already holds those bytes, so the count stays at 1.
    ASSERT_TRUE(store_profile(saves(), 1, dirs_with(3), &err, kT + 3)) << err;
    EXPECT_EQ(list_backups(saves(), 1).size(), 1u);
}

TEST_F(Profiles, StoreRefusals) {
    std::string err;
    EXPECT_FALSE(store_profile(saves(), 0, {}, &err));
    EXPECT_EQ(err, "invalid slot 0");
    // A missing root is refused and not created: it may be a drive that is not mounted, and a
    // fresh folder there would hide the real saves.
    EXPECT_FALSE(store_profile(saves() / "gone", 1, {}, &err));
    EXPECT_EQ(err, "the save folder " + (saves() / "gone").string() +
                       " is not there (a drive or network folder not connected?)");
    EXPECT_FALSE(fs::exists(saves() / "gone"));
    EXPECT_FALSE(write_active_slot(saves() / "gone", 3, &err));
    EXPECT_EQ(err, "the save folder " + (saves() / "gone").string() +
                       " is not there (a drive or network folder not connected?)");
    q9test::write_bytes(saves() / "file", "");
    // A regular file stands where a parent folder is needed, so even with creation allowed this
    // must fail. Only the start of the message is compared, because the system's own reason
    // follows it.
    EXPECT_FALSE(saves_root_ready(saves() / "file" / "sub", true, &err));
    EXPECT_EQ(err.rfind("cannot make the save folder " + (saves() / "file" / "sub").string() + ": ", 0), 0u) << err;
    // With true, missing folders are made, several levels at once.
    EXPECT_TRUE(saves_root_ready(saves() / "new" / "sub", true, &err));
}

TEST_F(Profiles, ActiveSlotFile) {
    std::string err;
    ASSERT_TRUE(write_active_slot(saves(), 3, &err)) << err;
    EXPECT_EQ(q9test::read_text(saves() / "active-slot.txt"), "3\n");
}

// The first backup of a second has no suffix and counts as number 1; the next gets -2. Both share
// a stamp, so the number decides which is newer.
TEST_F(Profiles, BackupsInOneSecondGetNumbers) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(1), &err)) << err;
    EXPECT_EQ(backup_stamp(kT), "20250314-093005");
    const fs::path a = backup_profile(saves(), 1, kT, 8);
    const fs::path b = backup_profile(saves(), 1, kT, 8);
    EXPECT_EQ(a.filename(), "profile-1-20250314-093005.sav");
    EXPECT_EQ(b.filename(), "profile-1-20250314-093005-2.sav");
    const auto list = list_backups(saves(), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].number, 1);
    EXPECT_EQ(list[1].number, 2);
    EXPECT_EQ(newest_backup(saves(), 1), b);
    // An invalid slot and a slot without a file both give an empty path, the same sign of failure.
    EXPECT_TRUE(backup_profile(saves(), 6, kT, 8).empty());
    EXPECT_TRUE(backup_profile(saves(), 2, kT, 8).empty());  // no profile-2.sav
}

// Takes all 99 names of one second, the plain one and -2 to -99. The backup must then give up, not
// write over one of them.
TEST_F(Profiles, BackupNeverReplacesAnExistingBackup) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(1), &err)) << err;
    fs::create_directories(saves() / "backups");
    const std::string base = "profile-1-20250314-093005";
    q9test::write_bytes(saves() / "backups" / (base + ".sav"), "mine");
    for (int k = 2; k <= 99; ++k)
        q9test::write_bytes(saves() / "backups" / (base + "-" + std::to_string(k) + ".sav"), "mine");
    // The keep count of -1 turns pruning off, so the name search alone decides the outcome.
    EXPECT_TRUE(backup_profile(saves(), 1, kT, -1).empty());
    EXPECT_EQ(q9test::read_text(saves() / "backups" / (base + "-99.sav")), "mine");
}

// Backups 0 to 11 are a minute apart. The 8 newest are 4 to 11, number 0 stays as the day's first,
// and 1 to 3 go, which leaves 9.
TEST_F(Profiles, PruningKeepsTheNewestAndEachDaysFirst) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(1), &err)) << err;
    // Twelve on one day: the 8 newest and the day's first stay.
    for (int i = 0; i < 12; ++i) ASSERT_FALSE(backup_profile(saves(), 1, kT + i * 60, 8).empty());
    std::vector<std::string> want = {"profile-1-20250314-093005.sav"};
    for (int i = 4; i < 12; ++i) want.push_back("profile-1-" + backup_stamp(kT + i * 60) + ".sav");
    EXPECT_EQ(backup_names(saves(), 1), want);

    // A keep count of -1 removes nothing.
    ASSERT_FALSE(backup_profile(saves(), 1, kT + 3600, -1).empty());
    // The nine from before and the one just made.
    EXPECT_EQ(list_backups(saves(), 1).size(), 10u);
}

// A day's first backup is not kept for good: with backups on four days, the oldest day's one is
// dropped although it was that day's only backup.
TEST_F(Profiles, PruningOverFourDays) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(1), &err)) << err;
    const int64_t day = 86400;
    // Day 1: 1 backup, days 2-4: 4 each, 13 in all.
    std::vector<int64_t> times = {kT};
    // Index 0 is day 1, 1 to 4 are day 2, 5 to 8 day 3 and 9 to 12 day 4. The 8 newest are
    // therefore 5 to 12, which is where the loop for the expected names starts.
    for (int d = 1; d <= 3; ++d)
        for (int i = 0; i < 4; ++i) times.push_back(kT + d * day + i * 60);
    for (int64_t t : times) ASSERT_FALSE(backup_profile(saves(), 1, t, 8).empty());
    // The 8 newest are days 3 and 4; day 2's first stays; day 1's goes.
    std::vector<std::string> want = {"profile-1-" + backup_stamp(kT + day) + ".sav"};
    for (size_t i = 5; i < times.size(); ++i) want.push_back("profile-1-" + backup_stamp(times[i]) + ".sav");
    EXPECT_EQ(backup_names(saves(), 1), want);
}

// Entries are picked by name alone; contents and file type do not matter. The list is per slot, so
// the profile-2 entry must not appear.
TEST_F(Profiles, ListBackupsReadsNames) {
    fs::create_directories(saves() / "backups" / "profile-1-20250101-000000.sav");  // a folder is listed too
    q9test::write_bytes(saves() / "backups" / "profile-1-20250101-000000-x.sav", "");
    q9test::write_bytes(saves() / "backups" / "profile-1-20250101-000000-12.sav", "");
    q9test::write_bytes(saves() / "backups" / "profile-1-2025.sav", "");             // too short
    q9test::write_bytes(saves() / "backups" / "profile-1-20250101-000000.bak", "");  // not .sav
    q9test::write_bytes(saves() / "backups" / "profile-2-20250101-000000.sav", "");
    const auto list = list_backups(saves(), 1);
    // Equal stamps sort by number. Plain name order would differ: '-' comes before '.', so -12
    // would precede the name without a suffix.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, 0);  // "-x" reads as 0
    EXPECT_EQ(list[1].number, 1);
    EXPECT_EQ(list[2].number, 12);
    EXPECT_EQ(list[2].stamp, "20250101-000000");
}

// Every entry below the folder with its bytes, for "nothing changed" checks.
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> out;
    std::error_code ec;
    // With the error_code forms, a folder that cannot be read ends the loop instead of throwing.
    // Links to folders are not entered, so what lies behind one is not part of the snapshot.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), folder).string();
        // is_regular_file looks through a link, hence the second test. Folders and links are noted
        // with empty bytes, so their coming or going still shows.
        out[rel] = it->is_regular_file() && !it->is_symlink() ? q9test::read_bytes(it->path()) : std::vector<uint8_t>();
    }
    return out;
}

// Each case makes one good store, breaks the backups place, then stores other content. The store
// has to fail with its reason and leave every entry as it was, since the old save would otherwise
// be lost without a copy.
TEST_F(Profiles, NoBackupNoReplacedProfile) {
    q9test::write_bytes(saves() / "plain", "a file");
    const std::string base = "profile-1-20250314-093005";
    // what also serves as the folder name, so each case works in a folder of its own.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string why;
    } cases[] = {
        {"a file where backups should be", [](const fs::path& f) { q9test::write_bytes(f / "backups", "x"); },
         "it is not a folder"},
        {"backups a link to a place below a regular file",
         [this](const fs::path& f) { fs::create_directory_symlink(saves() / "plain" / "sub", f / "backups"); },
         "it is not a folder"},
        {"every backup name of the second taken",
         [&](const fs::path& f) {
             // Uses the stamp of kT, the same time the store below is given; another time would
             // find free names and the case would pass through.
             q9test::write_bytes(f / "backups" / (base + ".sav"), "mine");
             for (int k = 2; k <= 99; ++k)
                 q9test::write_bytes(f / "backups" / (base + "-" + std::to_string(k) + ".sav"), "mine");
         },
         "every backup name of this second is taken"},
    };
    for (const Case& c : cases) {
        const fs::path folder = saves() / c.what;
        fs::create_directories(folder);
        std::string err;
        // Nothing is there to back up yet, so this works before the case breaks the backups place.
        ASSERT_TRUE(store_profile(folder, 1, dirs_with(1), &err, kT)) << c.what << ": " << err;
        c.make(folder);
        const auto before = snapshot(folder);
        EXPECT_FALSE(store_profile(folder, 1, dirs_with(2), &err, kT)) << c.what;
        EXPECT_EQ(err, "cannot keep the old save in " + (folder / "backups").string() + ": " + c.why) << c.what;
        EXPECT_EQ(snapshot(folder), before) << c.what;
        // Cleared so that the next check sees fresh text: backup_profile gives the bare reason,
        // and store_profile puts the folder in front of it.
        err.clear();
        EXPECT_TRUE(backup_profile(folder, 1, kT, 8, &err).empty());
        EXPECT_EQ(err, c.why) << c.what;
    }
    std::string err;
    // The cases used subfolders only, so the root itself has no profile-1.sav.
    EXPECT_TRUE(backup_profile(saves(), 1, kT, 8, &err).empty());
    EXPECT_EQ(err, "no profile-1.sav to back up");
}

// Runs the body in a child process with mounts of its own, so that whatever
// it mounts goes with it. The body's text comes back, or "skip: " and the
// reason when this machine gives no mount namespace.
std::string with_own_mounts(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "skip: no pipe";
    // The child works on a copy of this process's memory: what the body changes in captured
    // variables is lost, and only the text in the pipe comes back.
    const pid_t pid = ::fork();
    if (pid < 0) return "skip: no fork";
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        // unshare alone is not enough: where "/" is a shared mount, new mounts would still spread
        // to the rest of the system. Marking the whole tree private stops that.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            out = std::string("skip: no mount namespace (") + std::strerror(errno) + ")";
        else
            out = body();
        // A pipe may take only part of the text at a time. After the loop _exit ends the child
        // without running destructors or exit handlers, so the parent's fixture and gtest state
        // are left to the parent.
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Ends when the last write end closes, which is why the parent closed its own copy first.
    // Reading comes before waitpid, as a child with more text than the pipe holds would otherwise
    // block while the parent waits for it.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return out;
}

// An empty string means mounted. The "skip: " at the start of any other result is what the callers
// look for to tell a machine without mounts from a failed test.
std::string mount_tmpfs(const fs::path& at, unsigned long flags, const char* options) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options) == 0) return {};
    return std::string("skip: cannot mount a tmpfs (") + std::strerror(errno) + ")";
}

// A skip here would hide a lost test in CI, where the tmpfs must work.
#define SKIP_OR_FAIL_IN_CI(text)                 \
    do {                                         \
        if (std::getenv("CI")) FAIL() << (text); \
        GTEST_SKIP() << (text);                  \
    } while (0)

TEST_F(Profiles, NoBackupOnAFullOrReadOnlyDiskNoReplacedProfile) {
    // A disk with no room left: the backup fails first, before anything is written.
    const fs::path full = saves() / "full";
    // Made before the child starts, because a mount needs an existing folder to sit on.
    fs::create_directories(full);
    // The body chains its results with '|' into one string, so a single comparison in the parent
    // covers every step and shows where it went wrong.
    const std::string on_full = with_own_mounts([&] {
        std::string why = mount_tmpfs(full, 0, "size=512k");
        if (!why.empty()) return why;
        std::string err;
        if (!store_profile(full, 1, dirs_with(1), &err, kT)) return "first store failed: " + err;
        const std::vector<uint8_t> first = q9test::read_bytes(profile_file(full, 1));
        {
            const int fd = ::open((full / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
            const std::vector<char> block(4096, 'f');
            // Writes until the system refuses, which leaves no free block whatever the tmpfs takes
            // for itself.
            while (::write(fd, block.data(), block.size()) > 0) {}
            ::close(fd);
        }
        // The folder exists already, so the store gets as far as the backup's temporary file, and
        // the expected message names that file.
        fs::create_directory(full / "backups");
        const auto before = snapshot(full);
        std::string out = store_profile(full, 1, dirs_with(2), &err, kT) ? "stored" : err;
        // Unchanged also means that no half-written .tmp file was left behind in backups.
        out += snapshot(full) == before ? "|unchanged" : "|changed";
        // With room again the same save goes through and keeps the old one.
        fs::remove(full / "filler");
        out += store_profile(full, 1, dirs_with(2), &err, kT) ? "|stored" : "|" + err;
        // The newest backup must hold the content of the first store, so the failed attempt in
        // between has cost nothing.
        out += q9test::read_bytes(newest_backup(full, 1)) == first ? "|kept" : "|not kept";
        return out;
    });
    // Must come before the comparison: a skip text would otherwise be reported as a wrong result.
    // With CI set in the environment it fails instead of skipping.
    if (on_full.rfind("skip: ", 0) == 0) SKIP_OR_FAIL_IN_CI(on_full);
    EXPECT_EQ(on_full, "cannot keep the old save in " + (full / "backups").string() + ": cannot write " +
                           (full / "backups" / "profile-1-20250314-093005.sav.tmp").string() +
                           " (No space left on device)|unchanged|stored|kept");

    // A backups folder on a read-only disk.
    const fs::path ro = saves() / "ro";
    fs::create_directories(ro / "backups");
    const std::string on_ro = with_own_mounts([&] {
        // Only backups is read-only; the slot file beside it can still be written. The first store
        // therefore works, and the second must stop at the backup although replacing the file
        // itself would succeed.
        std::string why = mount_tmpfs(ro / "backups", MS_RDONLY, "size=64k");
        if (!why.empty()) return why;
        std::string err;
        if (!store_profile(ro, 1, dirs_with(1), &err, kT)) return "first store failed: " + err;
        const auto before = snapshot(ro);
        std::string out = store_profile(ro, 1, dirs_with(2), &err, kT) ? "stored" : err;
        return out + (snapshot(ro) == before ? "|unchanged" : "|changed");
    });
    if (on_ro.rfind("skip: ", 0) == 0) SKIP_OR_FAIL_IN_CI(on_ro);
    // Here creating the temporary file already fails, while on the full disk it was the writing
    // that did.
    EXPECT_EQ(on_ro, "cannot keep the old save in " + (ro / "backups").string() + ": cannot create " +
                         (ro / "backups" / "profile-1-20250314-093005.sav.tmp").string() +
                         " (Read-only file system)|unchanged");
}

// By stamp alone the new backup is the oldest of all, so plain pruning would delete it at once and
// the old content would be gone after the store.
TEST_F(Profiles, TheBackupJustMadeOutlivesAClockSetBack) {
    std::string err;
    // Backups made over four days while the clock ran a year ahead.
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(9), &err)) << err;
    const int64_t ahead_by = 365 * 86400;
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(backup_profile(saves(), 1, kT + ahead_by + d * 86400 + i * 60, 8).empty());
    // What pruning left of the twelve; the later rounds must not remove any of these.
    const auto ahead = backup_names(saves(), 1);
    // Content 1 differs from the 9 in every backup so far. Were it equal to the newest backup, the
    // store would skip making one and the test would check nothing.
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(1), &err)) << err;
    // The clock is right again: each save's backup of the old content stays
    // although its stamp is the oldest, and the rotation of the others holds.
    for (int i = 1; i <= 3; ++i) {
        const std::vector<uint8_t> old = q9test::read_bytes(profile_file(saves(), 1));
        ASSERT_TRUE(store_profile(saves(), 1, dirs_with(uint8_t(1 + i)), &err, kT + i)) << err;
        const std::string made = "profile-1-" + backup_stamp(kT + i) + ".sav";
        EXPECT_EQ(q9test::read_bytes(saves() / "backups" / made), old) << i;
        // Only this round's backup joins the others. The one from the round before is no longer
        // the one just made, so its old stamp lets pruning remove it.
        std::vector<std::string> want = {made};
        want.insert(want.end(), ahead.begin(), ahead.end());
        EXPECT_EQ(backup_names(saves(), 1), want) << i;
    }
}

// The backup itself is still written through the link; only the deleting has to stop there, as the
// files behind it may belong to someone else.
TEST_F(Profiles, PruningNeverFollowsABackupsLink) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves(), 1), dirs_with(1), &err)) << err;
    const fs::path elsewhere = tmp / "elsewhere";
    // Twelve names that fit slot 1, all from the day before kT. With the new one that makes 13 for
    // a keep count of 8, so pruning would have files to delete if it went through the link.
    for (int i = 0; i < 12; ++i)
        q9test::write_bytes(elsewhere / ("profile-1-" + backup_stamp(kT - 86400 + i) + ".sav"), "not ours");
    const auto theirs = snapshot(elsewhere);
    fs::create_directory_symlink(elsewhere, saves() / "backups");
    const fs::path made = backup_profile(saves(), 1, kT, 8, &err);
    ASSERT_FALSE(made.empty()) << err;
    // Taking away the one new file must restore the exact earlier state; a pruned or altered file
    // would show.
    fs::remove(made);
    EXPECT_EQ(snapshot(elsewhere), theirs);
}

TEST_F(Profiles, CopySavesNeverReplaces) {
    std::string err;
    const fs::path from = saves() / "from", to = saves() / "to";
    fs::create_directories(from / "profile-2" / "BASLUS-58291");
    fs::create_directories(from / "backups");
    q9test::write_bytes(from / "profile-1.sav", "one");
    q9test::write_bytes(from / "profile-1.sav.bak", "old");
    q9test::write_bytes(from / "profile-2" / "BASLUS-58291" / "f", "legacy");
    q9test::write_bytes(from / "active-slot.txt", "2\n");
    q9test::write_bytes(from / "backups" / "profile-1-20250101-000000.sav", "b");
    q9test::write_bytes(from / "unrelated.txt", "not copied");
    fs::create_directories(to);
    q9test::write_bytes(to / "profile-1.sav", "theirs");
    // Starts at -1 so that a call which leaves it unset cannot pass for a count.
    int skipped = -1;
    EXPECT_EQ(copy_saves(from, to, &err, &skipped), 4) << err;
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(q9test::read_text(to / "profile-1.sav"), "theirs");
    EXPECT_EQ(q9test::read_text(to / "profile-1.sav.bak"), "old");
    EXPECT_EQ(q9test::read_text(to / "profile-2" / "BASLUS-58291" / "f"), "legacy");
    EXPECT_EQ(q9test::read_text(to / "active-slot.txt"), "2\n");
    EXPECT_TRUE(fs::exists(to / "backups" / "profile-1-20250101-000000.sav"));
    EXPECT_FALSE(fs::exists(to / "unrelated.txt"));

    q9test::write_bytes(saves() / "blocker", "");
    // The target lies below a regular file and cannot be made. -1 keeps this apart from 0, which
    // means that nothing needed copying.
    EXPECT_EQ(copy_saves(from, saves() / "blocker" / "x", &err), -1);
    EXPECT_EQ(err.rfind("cannot make the folder " + (saves() / "blocker" / "x").string(), 0), 0u) << err;
}

// Every file of a tree: its path below the folder and its bytes.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    // Holds files only, so empty folders do not show up in a comparison. Unlike snapshot, this
    // throws when the folder cannot be read.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = q9test::read_text(e.path());
    return out;
}

TEST_F(Profiles, CopySavesKeepsFilesNamedLikeTemporaries) {
    // The old copy wrote each file to "<name>.tmp" first: a source holding
    // "a" and "a.tmp" lost one of them, and a player's "notes.tmp" at the
    // target was taken for a temporary, while the count said all was copied.
    const fs::path from = saves() / "from", to = saves() / "to";
    const fs::path legacy = fs::path("profile-3") / "BASLUS-58291";
    q9test::write_bytes(from / legacy / "a.tmp", "the a.tmp file");
    q9test::write_bytes(from / legacy / "a", "the a file");
    q9test::write_bytes(from / legacy / "notes", "the notes");
    q9test::write_bytes(from / "backups" / "profile-3-20250101-000000.sav", "b");
    // Looks like the temporary of the backup beside it, but has to arrive as an ordinary file with
    // its own bytes.
    q9test::write_bytes(from / "backups" / "profile-3-20250101-000000.sav.tmp", "a player's file");
    // The source has notes but no notes.tmp, so a copy that passed through that name would destroy
    // this file.
    q9test::write_bytes(to / legacy / "notes.tmp", "the player's notes.tmp");
    std::string err;
    int skipped = -1;
    ASSERT_EQ(copy_saves(from, to, &err, &skipped), 5) << err;
    EXPECT_EQ(skipped, 0);
    // Everything from the source plus the player's one file; a temporary left at the target would
    // make the trees differ.
    std::map<std::string, std::string> want = tree_of(from);
    want[(legacy / "notes.tmp").string()] = "the player's notes.tmp";
    EXPECT_EQ(tree_of(to), want);

    // Copied again, everything is there and nothing is replaced.
    ASSERT_EQ(copy_saves(from, to, &err, &skipped), 0) << err;
    EXPECT_EQ(skipped, 5);
    EXPECT_EQ(tree_of(to), want);
}

// a and c have the same length and differ in the last byte, so comparing sizes is not enough. An
// empty path or a missing file makes the answer false, not an error.
TEST_F(Profiles, SameContent) {
    q9test::write_bytes(saves() / "a", "abc");
    q9test::write_bytes(saves() / "b", "abc");
    q9test::write_bytes(saves() / "c", "abd");
    EXPECT_TRUE(same_content(saves() / "a", saves() / "b"));
    EXPECT_FALSE(same_content(saves() / "a", saves() / "c"));
    EXPECT_FALSE(same_content(saves() / "a", ""));
    EXPECT_FALSE(same_content(saves() / "a", saves() / "missing"));
}

}  // namespace
