/*
 * Drives the import, store, set-aside and recovery calls on real files in a temporary save folder
 * and checks both the files left behind and the exact error texts. Most tests put a profile or a
 * stray file in place, make one call with the fixed time kT, then compare bytes, names and
 * messages. A refused call must leave the profile as it was. Two tests keep a child process alive
 * and name it in game.lock, so that the folder counts as in use until the child is killed and
 * reaped.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "save/folder_lock.h"
#include "save/import.h"
#include "save/profile.h"
#include "save/psu_max.h"
#include "save/sav.h"
#include "save_fixtures.h"

// POSIX leaves it to the program to declare environ; the spawn calls below hand it to the child.
extern char** environ;

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

// Passed as the current time to nearly every call, which makes the stamp in file names and
// messages predictable: 20250314-093005.
constexpr int64_t kT = 1741944605;  // 2025-03-14 09:30:05 UTC

// A fresh folder for each test, with the save folder one level below it, so that import sources
// can lie outside the save folder.
class Imports : public testing::Test {
protected:
    // The zone is fixed so that kT reads as 09:30:05 in the expected names whatever the machine's
    // own zone is.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // The tests write profiles and lock files straight into this folder, so it has to exist
        // before the first call.
        fs::create_directories(saves);
    }
    // Must stay declared before saves, whose initializer uses it: members are initialized in order
    // of declaration.
    q9test::TempDir tmp;
    fs::path saves = tmp / "saves";
};

// Builds a game save whose content depends on the marker, so that game(1) and game(2) compare
// unequal. No checksum is redone after the marker is set, yet the tests expect these saves to
// import, so files[0] has to be a file that the damage check does not cover.
CardSaveDirectories game(uint8_t marker) {
    CardSaveDirectories d = q9test::game_directories(q9test::make_game_save());
    d[0].files[0].bytes[0] = marker;
    // Real dates, which an import keeps.
    const CardTimestamp when{2004, 9, 7, 12, 0, 0};
    // With the fixture's placeholder dates an import would put its own time here, and comparing
    // the stored profile with game(2) would fail.
    d[0].created = d[0].modified = when;
    for (auto& f : d[0].files) f.created = f.modified = when;
    return d;
}

// A date counts as a placeholder when it is exactly 2000-01-01 00:00:00; one second later is taken
// as real. The source is a .psu, so the way from another format into a stored .sav is covered as
// well.
TEST_F(Imports, PlaceholderDatesTakeTheImportTime) {
    CardSaveDirectories d = q9test::game_directories(q9test::make_game_save());  // dated 2000-01-01 00:00:00
    d[0].files[0].created = CardTimestamp{2000, 1, 1, 0, 0, 1};                  // not the placeholder: stays
    q9test::write_bytes(tmp / "in.psu", write_psu(d[0]));
    std::string err;
    ASSERT_TRUE(import_profile(saves, 2, tmp / "in.psu", kT, &err)) << err;
    auto stored = read_sav_file(profile_file(saves, 2), &err);
    ASSERT_TRUE(stored) << err;
    const CardTimestamp now = card_timestamp_from_unix(kT);
    EXPECT_EQ((*stored)[0].created, now);
    // files[1] was left at the placeholder, so it shows the replacement on a file, while files[0]
    // shows a date that is kept.
    EXPECT_EQ((*stored)[0].files[1].modified, now);
    EXPECT_EQ((*stored)[0].files[0].created, (CardTimestamp{2000, 1, 1, 0, 0, 1}));
    // Into an empty slot: no .bak and no backup.
    EXPECT_FALSE(fs::exists(saves / "profile-2.sav.bak"));
    EXPECT_TRUE(list_backups(saves, 2).empty());
}

// Replacing a profile leaves its old bytes in two places, the .bak beside it and the backups
// folder. The second half imports what is already stored and expects the profile file itself to be
// left alone.
TEST_F(Imports, OldProfileIsKeptTwice) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 1), game(1), &err)) << err;
    // Raw bytes are held rather than parsed directories, since both copies must equal the old file
    // byte for byte.
    const std::vector<uint8_t> old = q9test::read_bytes(profile_file(saves, 1));
    q9test::write_bytes(tmp / "new.sav", write_sav(game(2)));
    ASSERT_TRUE(import_profile(saves, 1, tmp / "new.sav", kT, &err)) << err;
    EXPECT_EQ(q9test::read_bytes(saves / "profile-1.sav.bak"), old);
    ASSERT_EQ(list_backups(saves, 1).size(), 1u);  // store_profile made no second one
    EXPECT_EQ(q9test::read_bytes(newest_backup(saves, 1)), old);
    EXPECT_EQ(*read_sav_file(profile_file(saves, 1)), game(2));

    // The same content again: .bak refreshed, no rewrite, no extra backup.
    struct stat before {};
    ::stat(profile_file(saves, 1).c_str(), &before);
    q9test::write_bytes(tmp / "same.sav", q9test::read_bytes(profile_file(saves, 1)));
    // One second later than the first import, so the second backup gets a stamp of its own.
    ASSERT_TRUE(import_profile(saves, 1, tmp / "same.sav", kT + 1, &err)) << err;
    struct stat after {};
    ::stat(profile_file(saves, 1).c_str(), &after);
    // Replacing the file by renaming a new one over it would change the inode number; an equal
    // number shows that this did not happen.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(q9test::read_bytes(saves / "profile-1.sav.bak"), q9test::read_bytes(profile_file(saves, 1)));
    // The first backup holds game(1), the second game(2).
    EXPECT_EQ(list_backups(saves, 1).size(), 2u);  // the current content was not in backups yet
}

// Each refused import must give its exact reason, and after all of them the profile, the .bak and
// the backups folder must look as if no import had been tried.
TEST_F(Imports, Refusals) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 1), game(1), &err)) << err;
    std::vector<uint8_t> damaged = q9test::make_game_save();
    // One flipped bit with no fix_checksum afterwards: the .sav around it is well formed, and just
    // the game's own checksum disagrees.
    damaged[100] ^= 1;
    q9test::write_bytes(tmp / "damaged.sav", write_sav(q9test::game_directories(damaged)));
    // A readable .sav with one empty directory of another name, so the refusal must come from
    // looking for the game's directory and not from parsing.
    CardSaveDirectories other(1);
    other[0].name = "OTHER";
    q9test::write_bytes(tmp / "other.sav", write_sav(other));
    struct Case {
        const char* what;
        fs::path source;
        fs::path folder;
        std::string want;
    } cases[] = {
        {"damaged", tmp / "damaged.sav", saves,
         "the save is damaged and the game would not load it (the game's save is damaged (its checksum does not "
         "match)): not imported"},
        {"not the game's", tmp / "other.sav", saves, "no Vantor 3 save (BASLUS-58291) in it (found: OTHER)"},
        {"unreadable", tmp / "missing.sav", saves,
         "cannot open " + (tmp / "missing.sav").string() + " (No such file or directory)"},
    };
    const std::vector<uint8_t> before = q9test::read_bytes(profile_file(saves, 1));
    for (const Case& c : cases) {
        EXPECT_FALSE(import_profile(c.folder, 1, c.source, kT, &err)) << c.what;
        EXPECT_EQ(err, c.want) << c.what;
    }
    EXPECT_EQ(q9test::read_bytes(profile_file(saves, 1)), before);
    EXPECT_FALSE(fs::exists(saves / "profile-1.sav.bak"));
    // A backups folder here would mean that the old profile was copied before the source had been
    // judged.
    EXPECT_FALSE(fs::exists(saves / "backups"));
}

// An empty string means that there is no problem to report, which holds for an empty slot and for
// a readable file without the game's save.
TEST_F(Imports, ProfileProblem) {
    EXPECT_EQ(profile_problem(saves, 1), "");  // empty slot
    q9test::write_bytes(profile_file(saves, 2), "not a save");
    EXPECT_EQ(profile_problem(saves, 2), profile_file(saves, 2).string() + ": not a .sav file");
    std::vector<uint8_t> bad = q9test::make_game_save();
    q9test::poke32(bad, 0, 15);
    // The checksum is made right again after the version is changed; otherwise the damage message
    // could hide the version message.
    q9test::fix_checksum(bad);
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 3), q9test::game_directories(bad), &err)) << err;
    EXPECT_EQ(profile_problem(saves, 3), "the game's save has an unknown version (15)");
    CardSaveDirectories other(1);
    other[0].name = "OTHER";
    ASSERT_TRUE(write_sav_file(profile_file(saves, 4), other, &err)) << err;
    EXPECT_EQ(profile_problem(saves, 4), "");  // readable, without the game's save
    EXPECT_EQ(profile_problem(saves, 9), "invalid slot 9");
}

// Setting aside renames both profile-1.sav and the folder profile-1. Each looks for a free name by
// itself: the .sav name of this second is taken, so the file gets -2, while the folder keeps the
// plain name.
TEST_F(Imports, SetAsideRenamesFileAndFolder) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 1), game(1), &err)) << err;
    fs::create_directories(saves / "profile-1" / "BASLUS-58291");
    q9test::write_bytes(saves / "profile-1-set-aside-20250314-093005.sav", "earlier, same second");
    const fs::path got = set_aside_profile(saves, 1, kT, &err);
    EXPECT_EQ(got, saves / "profile-1-set-aside-20250314-093005-2.sav") << err;
    EXPECT_TRUE(fs::is_directory(saves / "profile-1-set-aside-20250314-093005"));
    EXPECT_EQ(q9test::read_text(saves / "profile-1-set-aside-20250314-093005.sav"), "earlier, same second");
    EXPECT_FALSE(fs::exists(profile_file(saves, 1)));
    EXPECT_FALSE(fs::exists(saves / "profile-1"));

    // Both the file and the folder are gone by now, so a second call has nothing to rename and
    // says so.
    EXPECT_TRUE(set_aside_profile(saves, 1, kT, &err).empty());
    EXPECT_EQ(err, "file 1 is empty: nothing to set aside");
    EXPECT_TRUE(set_aside_profile(saves, 0, kT, &err).empty());
    EXPECT_EQ(err, "invalid slot 0");
}

// When no free name is left the call fails and the profile stays where it is; files that already
// carry such names are not replaced.
TEST_F(Imports, SetAsideRefusesRatherThanReplace) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 1), game(1), &err)) << err;
    const std::string base = "profile-1-set-aside-20250314-093005";
    q9test::write_bytes(saves / (base + ".sav"), "mine");
    // The plain name and the suffixes 2 to 99 make 99 taken names, which is every name the call
    // tries.
    for (int k = 2; k <= 99; ++k) q9test::write_bytes(saves / (base + "-" + std::to_string(k) + ".sav"), "mine");
    EXPECT_TRUE(set_aside_profile(saves, 1, kT, &err).empty());
    EXPECT_EQ(err, "cannot rename profile-1.sav: every set-aside name of this second is taken");
    EXPECT_EQ(q9test::read_text(saves / (base + "-99.sav")), "mine");
    EXPECT_TRUE(fs::exists(profile_file(saves, 1)));
}

// The lock names slot 2 while both calls work on slot 1: these two operations are refused for a
// game on any slot, unlike the import and store in the next test.
TEST_F(Imports, SetAsideAndUseUnsavedWaitForTheLockHolder) {
    pid_t pid = -1;
    const char* argv[] = {"sleep", "30", nullptr};
    // A real child process is needed, since the lock counts as held just while the process it
    // names is running.
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The record is written by hand with start=0, and the refusals below show that a lock without
    // a start time still counts as held.
    q9test::write_bytes(saves / "game.lock", "pid=" + std::to_string(pid) + "\nhost=" + lock_host_text() + "\nboot=" +
                                                 boot_id() + "\nstart=0\nslot=2\nsince=" + std::to_string(kT) + "\n");
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 1), game(1), &err)) << err;
    const std::string want =
        "another game on this computer (file 2, since 20250314-093005) plays from this save folder: quit it first";
    EXPECT_TRUE(set_aside_profile(saves, 1, kT, &err).empty());
    EXPECT_EQ(err, want);
    q9test::write_bytes(saves / "profile-1-unsaved-20250314-093005.sav", write_sav(game(2)));
    EXPECT_FALSE(use_unsaved(saves, 1, saves / "profile-1-unsaved-20250314-093005.sav", kT, &err));
    EXPECT_EQ(err, want);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The lock file is still there, but its process has been killed and reaped, so the same call
    // now goes through.
    ASSERT_TRUE(use_unsaved(saves, 1, saves / "profile-1-unsaved-20250314-093005.sav", kT, &err)) << err;
    EXPECT_EQ(*read_sav_file(profile_file(saves, 1)), game(2));
    // The recovered copy stays in the folder after use, and the profile it replaced is kept as
    // .bak.
    EXPECT_TRUE(fs::exists(saves / "profile-1-unsaved-20250314-093005.sav"));
    EXPECT_TRUE(fs::exists(saves / "profile-1.sav.bak"));
}

// Import and store are refused just for the slot that the running game plays; slots 2 and 3 can be
// written while the lock on slot 1 is held.
TEST_F(Imports, ImportAndStoreWaitForAGameOnTheSameSlot) {
    pid_t pid = -1;
    const char* argv[] = {"sleep", "30", nullptr};
    ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The complete record is written here, with the child's real start time, and with slot 1 as
    // the fifth value.
    q9test::write_bytes(saves / "game.lock",
                        format_folder_lock({pid, lock_host_text(), boot_id(), process_start_ticks(pid), 1, kT}));
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 1), game(1), &err)) << err;
    q9test::write_bytes(tmp / "new.sav", write_sav(game(2)));
    const std::vector<uint8_t> before = q9test::read_bytes(profile_file(saves, 1));
    const std::string want =
        "another game on this computer (file 1, since 20250314-093005) plays from this save folder: quit it first";
    EXPECT_FALSE(import_profile(saves, 1, tmp / "new.sav", kT, &err));
    EXPECT_EQ(err, want);
    EXPECT_FALSE(store_profile(saves, 1, game(2), &err, kT));
    EXPECT_EQ(err, want);
    EXPECT_EQ(q9test::read_bytes(profile_file(saves, 1)), before);
    EXPECT_FALSE(fs::exists(saves / "profile-1.sav.bak"));
    EXPECT_FALSE(fs::exists(saves / "backups"));
    // Other slots are free.
    ASSERT_TRUE(import_profile(saves, 2, tmp / "new.sav", kT, &err)) << err;
    ASSERT_TRUE(store_profile(saves, 3, game(3), &err, kT)) << err;

    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(import_profile(saves, 1, tmp / "new.sav", kT, &err)) << err;
    EXPECT_EQ(*read_sav_file(profile_file(saves, 1)), game(2));
}

// If the old save cannot be kept, it is not replaced.
TEST_F(Imports, NoBackupNoImport) {
    std::string err;
    ASSERT_TRUE(write_sav_file(profile_file(saves, 1), game(1), &err)) << err;
    const std::vector<uint8_t> before = q9test::read_bytes(profile_file(saves, 1));
    // A plain file at the folder's name makes it impossible to create or fill the backups folder.
    q9test::write_bytes(saves / "backups", "a file");
    q9test::write_bytes(tmp / "new.sav", write_sav(game(2)));
    EXPECT_FALSE(import_profile(saves, 1, tmp / "new.sav", kT, &err));
    EXPECT_EQ(err, "cannot keep the old save in " + (saves / "backups").string() + ": it is not a folder");
    EXPECT_EQ(q9test::read_bytes(profile_file(saves, 1)), before);
}

// Of the six entries two qualify: the name needs the right slot, a time stamp and the .sav ending,
// and the entry must be a file.
TEST_F(Imports, UnsavedCopiesNewestFirst) {
    for (const char* name :
         {"profile-1-unsaved-.sav", "profile-1-unsaved-20241231-235959.sav", "profile-1-unsaved-20250101-120000.sav",
          "profile-2-unsaved-20250101-120000.sav", "profile-1-unsaved-20250101-120000.txt"})
        q9test::write_bytes(saves / name, "x");
    // Its stamp is the newest of all, so it would come first in the list if folders were let
    // through.
    fs::create_directories(saves / "profile-1-unsaved-20260101-000000.sav");  // a folder
    const auto list = unsaved_saves(saves, 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].filename(), "profile-1-unsaved-20250101-120000.sav");
    EXPECT_EQ(list[1].filename(), "profile-1-unsaved-20241231-235959.sav");
}

// The copy is found again by content, not by time: the same garbage five seconds later gives back
// the first path, while other garbage in the same second gets a new name ending in -2.
TEST_F(Imports, KeepUnreadableKeepsOneCopy) {
    q9test::write_bytes(profile_file(saves, 1), "garbage");
    const fs::path a = keep_unreadable(saves, 1, kT);
    EXPECT_EQ(a, saves / "profile-1-unreadable-20250314-093005.sav");
    EXPECT_EQ(keep_unreadable(saves, 1, kT + 5), a);
    EXPECT_EQ(q9test::read_text(a), "garbage");
    q9test::write_bytes(profile_file(saves, 1), "other garbage");
    EXPECT_EQ(keep_unreadable(saves, 1, kT), saves / "profile-1-unreadable-20250314-093005-2.sav");
    // Slot 2 has no file, so there is nothing to copy and the path is empty.
    EXPECT_TRUE(keep_unreadable(saves, 2, kT).empty());
    EXPECT_TRUE(keep_unreadable(saves, 6, kT).empty());
}

// A name of 31 characters still fits, but a further file of 9 MiB does not, although write_sav
// stores it without complaint; the card's limits are applied by the import.
TEST_F(Imports, ImportGameSaveNeedsItToFitACard) {
    CardSaveDirectories d = game(1);
    d[0].files[0].name = std::string(31, 'n');
    q9test::write_bytes(tmp / "ok.sav", write_sav(d));
    std::string err;
    EXPECT_TRUE(import_game_save(tmp / "ok.sav", kT, &err)) << err;
    CardSaveFile big;
    big.name = "big";
    big.bytes.assign(9 * 1024 * 1024, 1);
    d[0].files.push_back(big);
    q9test::write_bytes(tmp / "big.sav", write_sav(d));
    EXPECT_FALSE(import_game_save(tmp / "big.sav", kT, &err));
    EXPECT_EQ(err, "the save does not fit a card: card full (file BASLUS-58291/big)");
}

}  // namespace
